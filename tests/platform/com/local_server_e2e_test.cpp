// Local servers in child processes: activation, callbacks, and peers that die.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/com/runtime.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "tests/platform/com/test_interfaces.h"

// POSIX leaves this declaration to the program. posix_spawn takes it below so that the spawned
// client sees the same environment, VEK_HOME included.
extern char** environ;

namespace {

using namespace comtest;
using Clock = std::chrono::steady_clock;

// VEK_HOME must be set before the tests run, since a path cannot be built from the null that
// getenv would return. The processes under test leave their marker files in this folder.
std::filesystem::path Home() { return std::getenv("VEK_HOME"); }

// The text of a file once it exists, waiting up to `limit`.
std::optional<std::string> WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    std::ifstream in(path);
    std::string text;
    // An empty first line counts as not written yet, because a file exists before its writer has
    // filled it. Only the first line is returned, without its newline.
    if (in && std::getline(in, text) && !text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Signal 0 delivers nothing and only asks whether the pid exists. A process that has ended but has
// not been waited for still exists in this sense, so true means that it was reaped as well.
bool ProcessGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Writes COM_TEST_SERVER as the LocalServer32 command of both test classes, so that
// CoCreateInstance has a program to start. Whether two creations share a process is therefore up
// to the class, not to the registry. The keys are left in place after a test, and the next SetUp
// sets the same values again.
class LocalServer : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterTestInterfaces();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    for (const CLSID& clsid : {CLSID_TestSingle, CLSID_TestMulti}) {
      plat::RegKey key;
      ASSERT_EQ(key.Create(plat::Hive::ClassesRoot, L"CLSID\\" + plat::com::GuidToString(clsid) + L"\\LocalServer32"),
                ERROR_SUCCESS);
      ASSERT_EQ(key.SetString(L"", plat::Utf8ToWide(COM_TEST_SERVER)), ERROR_SUCCESS);
    }
  }
  void TearDown() override { CoUninitialize(); }

  // A failed creation is recorded but does not end the test, so the result can be null and callers
  // assert it before use. On success the caller owns one reference.
  ITestServer* Create(REFCLSID clsid, DWORD context = CLSCTX_LOCAL_SERVER) {
    ITestServer* server = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, context, IID_ITestServer, reinterpret_cast<void**>(&server)), S_OK);
    return server;
  }
  // The server answers with its own process id, so this has to be called while the proxy still
  // works, before Release.
  static LONG PidOf(ITestServer* server) {
    LONG pid = 0;
    EXPECT_EQ(server->GetPid(&pid), S_OK);
    return pid;
  }
  // The server ended through its shut-down monitor.
  static bool QuitByMonitor(LONG pid) {
    // The pid is part of the file name (pid 4711 gives server-4711.quit), so servers of different
    // tests in the same home are not mistaken for each other.
    return WaitForFile(Home() / ("server-" + std::to_string(pid) + ".quit"), std::chrono::seconds(5)).has_value();
  }
};

TEST_F(LocalServer, SingleUseStartsAProcessPerCreationMultipleUseOne) {
  ITestServer* a = Create(CLSID_TestSingle);
  // CLSCTX_ALL would also accept an in-process server, but SetUp writes only a LocalServer32 key,
  // so a process is started here too.
  ITestServer* b = Create(CLSID_TestSingle, CLSCTX_ALL);
  ASSERT_TRUE(a && b);
  // Read now because the pids name the quit files that are awaited after the proxies have been
  // released.
  const LONG pa = PidOf(a), pb = PidOf(b);
  EXPECT_NE(pa, pb);
  EXPECT_NE(pa, ::getpid());

  ITestServer* c = Create(CLSID_TestMulti);
  ITestServer* d = Create(CLSID_TestMulti);
  ASSERT_TRUE(c && d);
  // The second creation was served by the process that the first one had started.
  EXPECT_EQ(PidOf(c), PidOf(d));

  for (ITestServer* s : {a, b, c, d}) s->Release();
  // With every object released the servers' lock counts reach 0 and they end.
  EXPECT_TRUE(QuitByMonitor(pa));
  EXPECT_TRUE(QuitByMonitor(pb));
}

TEST_F(LocalServer, CallbackDuringACallRunsOnTheClientsThread) {
  ITestServer* server = Create(CLSID_TestSingle);
  ASSERT_TRUE(server);
  Sink* sink = new Sink;
  ASSERT_EQ(server->Advise(sink), S_OK);
  // Starts as a failure, so S_OK below can only have come back through the call.
  LONG sinkResult = E_FAIL;
  // The server calls the sink while this thread waits for Fire's reply.
  ASSERT_EQ(server->Fire(480048, &sinkResult), S_OK);
  EXPECT_EQ(sinkResult, S_OK);
  ASSERT_EQ(sink->bytes.size(), 480048u);
  EXPECT_EQ(HashBytes(sink->bytes.data(), sink->bytes.size()), sink->lastValue);
  EXPECT_EQ(sink->bytes, PatternBytes(480048));
  EXPECT_EQ(sink->thread, plat::GetCurrentThreadId());

  // A call from another thread: the callback still comes to this thread, in its message loop.
  plat::MessageLoop loop;
  // Taken on this thread before the other one starts, since it is the address to which WM_QUIT is
  // posted.
  const DWORD self = loop.ThreadId();
  std::thread other([&] {
    LONG r = E_FAIL;
    EXPECT_EQ(server->Fire(1000, &r), S_OK);
    EXPECT_EQ(r, S_OK);
    // Posted only after Fire has returned. Fire waits for the sink, and the sink runs in this
    // loop, so quitting earlier would leave the callback with nobody to run it.
    plat::PostThreadMessage(self, WM_QUIT, 0, 0);
  });
  loop.Run();
  // Joined before the sink is read, and before the locals that the lambda captured by reference go
  // away.
  other.join();
  EXPECT_EQ(sink->calls, 2);
  EXPECT_EQ(sink->bytes.size(), 1000u);
  EXPECT_EQ(sink->thread, self);

  // Characters of two, three and four UTF-8 bytes. The last one also needs a surrogate pair in
  // UTF-16, so a conversion that handles only single units would show up here.
  BSTR text = SysAllocString(L"\u00e9\u20ac\U0001D11E");
  ASSERT_EQ(server->Echo(text), S_OK);
  EXPECT_EQ(sink->lastText, std::wstring(text));
  SysFreeString(text);

  const LONG pid = PidOf(server);
  // Makes the server let go of the sink while the connection still stands, before either side
  // drops its last reference.
  server->Advise(nullptr);
  server->Release();
  sink->Release();
  EXPECT_TRUE(QuitByMonitor(pid));
}

TEST_F(LocalServer, ServerKilledDuringACallGivesDisconnectedAtOnce) {
  ITestServer* server = Create(CLSID_TestSingle);
  ASSERT_TRUE(server);
  const LONG pid = PidOf(server);
  // Written by the killer thread and read here only after the join, which orders the two accesses
  // without a lock.
  Clock::time_point killed;
  std::thread killer([&] {
    // Killed once the server is inside the call.
    EXPECT_TRUE(WaitForFile(Home() / "hanging", std::chrono::seconds(20)));
    killed = Clock::now();
    ::kill(pid, SIGKILL);
  });
  EXPECT_EQ(server->Hang(60000), RPC_E_DISCONNECTED);
  // Taken before the join, so that only the call itself is measured. The limit of 30 seconds below
  // is half of the 60000 ms that Hang was asked to wait, so it cannot be met by a call that ran
  // its full time.
  const auto returned = Clock::now();
  killer.join();
  // The call ends with the server, not with its minute; a later call fails without trying.
  EXPECT_LT(returned - killed, std::chrono::seconds(30));
  LONG p = 0;
  EXPECT_EQ(server->GetPid(&p), RPC_E_DISCONNECTED);
  server->Release();
  EXPECT_TRUE(ProcessGone(pid, std::chrono::seconds(20)));  // and reaped
}

TEST_F(LocalServer, ClientKilledReleasesItsReferencesAndTheServerQuits) {
  const std::string clsid = plat::WideToUtf8(plat::com::GuidToString(CLSID_TestSingle));
  // argv wants writable characters, hence the named strings, which must live until posix_spawn
  // returns. The same program that acts as server is run here in its client mode.
  std::string program = COM_TEST_SERVER, mode = "client";
  char* argv[] = {program.data(), mode.data(), const_cast<char*>(clsid.c_str()), nullptr};
  pid_t client = -1;
  ASSERT_EQ(::posix_spawn(&client, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const auto pidText = WaitForFile(Home() / "client.pid", std::chrono::seconds(10));
  // The assertion below leaves the test at once, so a client that never reported has to be killed
  // first or it would be left running.
  if (!pidText) ::kill(client, SIGKILL);
  ASSERT_TRUE(pidText);
  // Despite its name, client.pid holds the pid of the server that the client is using. The
  // client's own pid is the one from posix_spawn.
  const LONG server = std::stol(*pidText);
  ::kill(client, SIGKILL);
  // The client is a child of this process and is reaped here. The server is not, so the test can
  // only wait for its quit file and for its pid to vanish.
  int status = 0;
  ::waitpid(client, &status, 0);
  EXPECT_TRUE(QuitByMonitor(server));
  EXPECT_TRUE(ProcessGone(server, std::chrono::seconds(30)));
}

TEST_F(LocalServer, ServerThatNeverRegistersFailsAfterTheBoundAndIsReaped) {
  ::setenv("VEK_COM_TEST_NOREGISTER", "1", 1);
  // In milliseconds, and process-wide like the environment variable above. Both are put back
  // before the checks, so a failing check cannot leak them into a later test.
  plat::com::detail::SetServerStartTimeout(1500);
  const auto start = Clock::now();
  IUnknown* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestMulti, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestServer,
                             reinterpret_cast<void**>(&object)),
            CO_E_SERVER_EXEC_FAILURE);
  const auto took = Clock::now() - start;
  ::unsetenv("VEK_COM_TEST_NOREGISTER");
  plat::com::detail::SetServerStartTimeout(10'000);
  EXPECT_EQ(object, nullptr);
  // Ended by the bound: not before it, and not by the ten-second default either.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  // Nine seconds leaves slack for a slow machine and still lies below the default of 10'000 ms, so
  // a start that ignored the 1500 would fail here.
  EXPECT_LT(took, std::chrono::milliseconds(9000));
  // No object came back to ask for a pid, so the silent server's own file is the only way to learn
  // it.
  const auto pidText = WaitForFile(Home() / "silent.pid", std::chrono::seconds(10));
  ASSERT_TRUE(pidText);
  const pid_t pid = static_cast<pid_t>(std::stol(*pidText));
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped: no such process
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
