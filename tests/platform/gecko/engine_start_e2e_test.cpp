// Starts that fail, with stand-in programs in place of the engine: each fails with its reason
// within its bound and leaves no process behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gecko/engine.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using plat::gecko::Engine;
using plat::gecko::EngineOptions;

// Writes an executable shell script into the test's folder and returns its full path, as the
// engine program must be given by an absolute path.
std::string Script(const vektest::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  vektest::WriteFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0700);
  return path.string();
}

TEST(EngineStart, FailsWithItsReasonAndLeavesNoProcess) {
  vektest::TempDir dir;
  vektest::TestService service;  // answers HTTP, not the protocol
  const std::string port = std::to_string(service.Port());
  // Two cases never leave the wait for the port: one prints nothing, the other announces an
  // address that is not loopback. The last one announces a port where a server does listen, so it
  // gets as far as the handshake.
  const struct {
    std::string program;
    const char* reason;
  } cases[] = {
      {"/nonexistent/firefox-esr", "engine program not found"},
      {"firefox-esr", "engine program must be an absolute path"},
      {Script(dir, "silent", "exec sleep 30\n"), "engine did not announce its port in time"},
      {Script(dir, "quits", "echo 'cannot start' >&2\nexit 1\n"), "engine ended before its remote protocol listened"},
      {Script(dir, "elsewhere", "echo 'WebDriver BiDi listening on ws://0.0.0.0:" + port + "' >&2\nexec sleep 30\n"),
       "engine did not announce its port in time"},
      {Script(dir, "not-bidi", "echo 'WebDriver BiDi listening on ws://127.0.0.1:" + port + "' >&2\nexec sleep 30\n"),
       "engine refused the protocol handshake"},
  };
  for (const auto& c : cases) {
    EngineOptions options;
    options.program = c.program;
    options.profileFolder = (dir / "profile").string();
    // The cases that never announce a usable port use up this bound; the 8 s limit below leaves
    // time for ending the script, yet is far less than its 30 s sleep.
    options.startBound = 1500ms;
    Engine engine(options, {});
    const auto started = std::chrono::steady_clock::now();
    const auto result = engine.Start();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s) << c.program;
    EXPECT_FALSE(result) << c.program;
    // rfind from position 0 tests for a prefix, so the error may go on with details after the
    // reason.
    EXPECT_EQ(result.error.rfind(c.reason, 0), 0u) << c.program << ": " << result.error;
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(engine.ProcessId(), -1);
    int status = 0;
    // With WNOHANG, 0 would mean a child still running and a pid one that nobody had reaped. Only
    // -1 says that this process has no children left.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << c.program;
  }
}

// Another process holding the profile's lock, as an engine still ending there does, until released.
class ProfileHolder {
public:
  // Returns once the child has the lock or has failed. The child writes one byte when it holds the
  // lock; if it exits before that, the pipe closes, read returns 0 and m_held stays false.
  explicit ProfileHolder(const std::string& folder) {
    // Built before the fork, because the child must not allocate memory.
    const std::string lockFile = folder + "/.parentlock";
    int held[2];
    if (::pipe(held) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      // Only async-signal-safe calls in the child of a threaded process.
      ::close(held[0]);
      // The lock is taken in a process of its own because fcntl locks belong to a process: they
      // would not conflict with the test's own, and they vanish when the holder dies.
      const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
      // Start and length stay zero, which covers the whole file however long it grows.
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0) ::_exit(1);
      (void)!::write(held[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(held[1]);
    char byte = 0;
    m_held = m_pid > 0 && ::read(held[0], &byte, 1) == 1;
    ::close(held[0]);
  }
  ~ProfileHolder() { Release(); }
  void Release() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // Makes a second call do nothing, so the destructor may follow an explicit Release and no
    // reused pid is ever killed. The wait before it ensures that the lock is gone on return.
    m_pid = -1;
  }
  bool held() const { return m_held; }
  pid_t pid() const { return m_pid; }

private:
  pid_t m_pid = -1;
  bool m_held = false;
};

TEST(EngineStart, AProfileAnotherProcessHoldsIsWaitedForAndNotStartedOn) {
  vektest::TempDir dir;
  const auto profile = dir / "profile";
  std::string why;
  // Creates the folder first, as the holder can only make its lock file in one that exists.
  ASSERT_TRUE(plat::gecko::PrepareProfile(profile.string(), false, {}, why)) << why;
  ProfileHolder holder(profile.string());
  ASSERT_TRUE(holder.held());
  // The script creates this file as its first act, so its presence tells whether the program was
  // run at all.
  const auto ran = dir / "ran";
  EngineOptions options;
  options.program = Script(dir, "records", "touch '" + ran.string() + "'\nexit 1\n");
  options.profileFolder = profile.string();
  options.freshProfile = false;
  options.profileBound = 300ms;
  Engine engine(options, {});
  auto result = engine.Start();
  EXPECT_EQ(result.error, "the profile is in use by process " + std::to_string(holder.pid()));
  EXPECT_FALSE(std::filesystem::exists(ran)) << "an engine was started on a profile in use";
  // Its holder gone, the profile is the engine's.
  holder.Release();
  result = engine.Start();
  // The script exits without announcing a port, so this start fails too, but for that reason: it
  // got past the lock and ran the program.
  EXPECT_EQ(result.error.rfind("engine ended before its remote protocol listened", 0), 0u) << result.error;
  EXPECT_TRUE(std::filesystem::exists(ran));
}

TEST(EngineStart, PreferencesSetBeforeAStartGoIntoItsProfile) {
  vektest::TempDir dir;
  EngineOptions options;
  options.program = Script(dir, "quits", "exit 1\n");
  options.profileFolder = (dir / "profile").string();
  Engine engine(options, {});
  EXPECT_EQ(engine.SetPref("browser.display.use_document_fonts", 0), plat::gecko::SettingEffect::AtStart);
  EXPECT_EQ(engine.SetPref("intl.accept_languages", std::string("en\"x")), plat::gecko::SettingEffect::AtStart);
  // The same name again: the later value must replace the earlier one, so user.js has the line
  // with 1 and none with 0.
  EXPECT_EQ(engine.SetPref("browser.display.use_document_fonts", 1), plat::gecko::SettingEffect::AtStart);
  // The program only exits, so the start fails; the preferences must be in the profile all the
  // same, as they are written before it runs.
  EXPECT_FALSE(engine.Start());
  const std::string js = vektest::ReadFile(dir / "profile" / "user.js");
  EXPECT_NE(js.find("user_pref(\"browser.display.use_document_fonts\", 1);\n"), std::string::npos);
  EXPECT_EQ(js.find("user_pref(\"browser.display.use_document_fonts\", 0);"), std::string::npos);
  EXPECT_NE(js.find("user_pref(\"intl.accept_languages\", \"en\\\"x\");\n"), std::string::npos);
}

TEST(EngineStart, AWindowedEngineNeedsADisplay) {
  vektest::TempDir dir;
  const char* display = std::getenv("DISPLAY");
  // Copied, as the pointer from getenv may not stay valid once the variable is unset.
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  EngineOptions options;
  options.headless = false;
  options.profileFolder = (dir / "profile").string();
  Engine engine(options, {});
  const auto result = engine.Start();
  if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(result.error, "a windowed engine needs DISPLAY");
}

}  // namespace
