// The component across processes: the test is the main program, recording_webview the web view that
// has loaded liblumoRemoteControl.so with a session that records the browser commands.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/registration.h"
#include "platform/gecko/session_history.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "remote_control/main_program.h"
#include "tests/net/sqlite_shell.h"
#include "tests/remote_control/child.h"
#include "tests/remote_control/fakes.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using rctest::Child;
using rctest::FakeApplication;

std::string Library() { return (vektest::BinaryDir() / "remote_control/liblumoRemoteControl.so").string(); }

// A copy of a long sleeper under `name`, so that the process carries that name.
bool StartNamedSleeper(Child& child, const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  const auto copy = folder / name;
  std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
  return child.Start({copy.string(), "60"});
}

class WebView : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    plat::com::RegisterLumoInterfaces();
    loop = std::make_unique<plat::MessageLoop>();
    record = dir / "commands.jsonl";
  }
  void TearDown() override {
    if (driver) driver->Release();
    driver = nullptr;
    webview.reset();
    loop.reset();
    CoUninitialize();
  }

  void Pump() { loop->PumpPending(); }
  std::function<void()> Pumper() {
    return [this] { Pump(); };
  }

  void StartWebView() {
    webview = std::make_unique<Child>();
    ASSERT_TRUE(webview->Start({(vektest::BinaryDir() / "tests/remote_control/recording_webview").string(), Library(),
                                record.string()}));
    ASSERT_EQ(webview->ReadLine(20s), "ready");
  }

  void CreateDriver() {
    ASSERT_EQ(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_ALL, IID_ILumoMozilla,
                               reinterpret_cast<void**>(&driver)),
              S_OK);
  }

  // Ends the web view and waits for it, serving its calls to our sink meanwhile.
  void EndWebView() {
    webview->Send("quit");
    EXPECT_EQ(webview->ReadLine(20s, Pumper()), "ended");
    EXPECT_EQ(webview->Wait(20s, Pumper()), 0);
    // The references it held on our sink come back to this thread once its connection is seen
    // to close.
    EXPECT_TRUE(Eventually([&] { return sink.refs() == 0; }));
  }

  // The recorded commands but the look-ups of the page the user sees.
  std::vector<json> Actions() {
    std::vector<json> out;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
      const json c = json::parse(line);
      if (c["method"] == "browsingContext.getTree") continue;
      if (c["method"] == "script.evaluate" && c["params"]["expression"] == "document.visibilityState") continue;
      out.push_back(c);
    }
    return out;
  }

  bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Pump();
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // A main program in an install folder named by the setup key; it writes its path and argument
  // count beside itself.
  std::filesystem::path InstallStub() {
    const auto program = dir / "install dir" / "vek";
    vektest::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > \"$0.started\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    plat::RegKey key;
    EXPECT_EQ(key.Create(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Setup"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetString(L"PATH", plat::Utf8ToWide(program.string())), ERROR_SUCCESS);
    return program;
  }

  // Outlives every reference the web view's end hands back to this thread.
  FakeApplication sink;
  FakeApplication plain{false};  // an object without the callback interface
  vektest::TempDir dir{"vek-rc-"};
  std::filesystem::path record;
  std::unique_ptr<plat::MessageLoop> loop;
  std::unique_ptr<Child> webview;
  ILumoMozilla* driver = nullptr;
};

TEST_F(WebView, TheDriverReachesTheSessionAndTheSinkHearsThePages) {
  ILumoMozilla* early = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_ALL, IID_ILumoMozilla,
                             reinterpret_cast<void**>(&early)),
            REGDB_E_CLASSNOTREG);
  StartWebView();
  CreateDriver();
  EXPECT_EQ(driver->Ping(), S_OK);
  EXPECT_EQ(driver->ApplicationIsExiting(), S_OK);
  EXPECT_EQ(driver->put_LumoApplication(&plain), S_OK);  // kept as no sink
  EXPECT_EQ(driver->put_LumoApplication(&sink), S_OK);
  EXPECT_EQ(driver->SetPosition(10, 20, 640, 480), S_OK);
  BSTR url = SysAllocString(L"http://127.0.0.1:4321/a");
  EXPECT_EQ(driver->LoadURI(url), S_OK);
  SysFreeString(url);
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  EXPECT_EQ(driver->LoadURI(nullptr), S_OK);

  const auto actions = Actions();
  ASSERT_EQ(actions.size(), 6u);
  EXPECT_EQ(actions[0]["method"], "script.addPreloadScript");
  const json activate = {{"method", "browsingContext.activate"}, {"params", {{"context", "ctx-1"}}}};
  EXPECT_EQ(actions[1], (json{{"method", "browsingContext.navigate"},
                              {"params", {{"context", "ctx-1"}, {"url", "http://127.0.0.1:4321/a"}, {"wait", "none"}}}}));
  // The back page lies beside the library; it goes before the page asked for, not the one the fake
  // still shows, and nothing is loaded for it.
  const std::string back = "file://" + (vektest::BinaryDir() / "remote_control/backtoVek.html").string();
  EXPECT_EQ(actions[2], (json{{"method", "script.callFunction"},
                              {"params", plat::gecko::AddHistoryEntryParams("window-1", "ctx-1", back,
                                                                            "http://127.0.0.1:4321/a")}}));
  EXPECT_EQ(actions[3], activate);
  EXPECT_EQ(actions[4], activate);
  EXPECT_EQ(actions[5]["params"]["expression"], "window.stop()");

  webview->Send("page switchToApplicationMapView");
  EXPECT_TRUE(Eventually([&] { return sink.mapView == 1; }));
  EndWebView();
  EXPECT_EQ(sink.exiting, 1);
  EXPECT_EQ(sink.focus, 0);
  // The driver's calls now fail at once: the web view is gone.
  EXPECT_EQ(driver->SwitchFocusToMozilla(), RPC_E_DISCONNECTED);
}

TEST_F(WebView, WithoutASinkSwitchToApplicationStartsTheMainProgramByItsFullPath) {
  const auto stub = InstallStub();
  StartWebView();
  webview->Send("page switchToApplication");
  const std::string marker = stub.string() + ".started";
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(marker) && vektest::ReadFile(marker).size() > 2; }));
  EXPECT_EQ(vektest::ReadFile(marker), stub.string() + "\n0\n");
  EndWebView();
}

// The web view looks for the main program among every process of the user, and other tests of
// this machine start and end the real one at any time. The case therefore runs again in a process
// namespace of its own whose /proc shows only its own processes: its web view and its sleepers.
bool InOwnProcessNamespace() { return std::getenv("VEK_RC_OWN_PIDS") != nullptr; }

// Runs the current case of this program in a new user and process namespace; its exit status, or
// -1 where this machine makes no namespaces for an unprivileged user.
int RunCurrentCaseInOwnProcessNamespace() {
  const auto run = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  const std::vector<std::string> unshare{"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"};
  auto probe = unshare;
  probe.push_back("true");
  if (run(probe) != 0) return -1;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto inner = unshare;
  inner.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  inner.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
  ::setenv("VEK_RC_OWN_PIDS", "1", 1);
  const int status = run(inner);
  ::unsetenv("VEK_RC_OWN_PIDS");
  return status;
}

// One test for both, as the first would otherwise see the other's main program.
TEST_F(WebView, SwitchToApplicationCallsTheSinkOnlyWhenAProgramNamedExactlyVekRuns) {
  if (!InOwnProcessNamespace()) {
    const int status = RunCurrentCaseInOwnProcessNamespace();
    if (status < 0) GTEST_SKIP() << "no process namespace of its own on this machine";
    EXPECT_EQ(status, 0) << "the case in its own process namespace failed (its output is above)";
    return;
  }
  ASSERT_FALSE(lumo::FindProcessByName("vek"));
  const auto stub = InstallStub();
  const std::string marker = stub.string() + ".started";
  Child other;
  ASSERT_TRUE(StartNamedSleeper(other, dir / "bin", "Vek"));
  ASSERT_TRUE(Eventually([] { return lumo::FindProcessByName("Vek"); }));
  StartWebView();
  CreateDriver();
  ASSERT_EQ(driver->put_LumoApplication(&sink), S_OK);
  webview->Send("page switchToApplication");
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(marker) || sink.focus > 0; }));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(sink.focus, 0);

  std::filesystem::remove(marker);
  Child mainProgram;
  ASSERT_TRUE(StartNamedSleeper(mainProgram, dir / "bin", "vek"));
  ASSERT_TRUE(Eventually([] { return lumo::FindProcessByName("vek"); }));
  webview->Send("page switchToApplication");
  EXPECT_TRUE(Eventually([&] { return sink.focus == 1; }));
  EndWebView();
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(WebView, TheMapMethodNeverStartsTheMainProgram) {
  const auto stub = InstallStub();
  StartWebView();
  webview->Send("page switchToApplicationMapView");
  EndWebView();  // the page's call has run before the component ends
  EXPECT_FALSE(std::filesystem::exists(stub.string() + ".started"));
}

TEST(MainProgram, APathThatIsNoExecutableFileFallsBackToTheLibraryFolder) {
  vektest::TempDir dir("vek-rc-");
  const auto beside = dir / "vek";
  vektest::WriteFile(beside, "#!/bin/sh\n");
  std::filesystem::permissions(beside, std::filesystem::perms::owner_all);
  vektest::WriteFile(dir / "plain", "text");
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Setup"), ERROR_SUCCESS);
  for (const std::string& value : {std::string("vek"), (dir / "plain").string(), dir.str(), std::string()}) {
    ASSERT_EQ(key.SetString(L"PATH", plat::Utf8ToWide(value)), ERROR_SUCCESS);
    EXPECT_EQ(lumo::MainProgramPath(dir.str()), beside.string()) << value;
  }
  EXPECT_EQ(lumo::MainProgramPath((dir / "elsewhere").string()), "");
  EXPECT_FALSE(lumo::StartProgram("vek"));
  EXPECT_FALSE(lumo::StartProgram((dir / "plain").string()));
}

TEST(Registration, TheLibraryWritesAndRemovesItsAppIdKeys) {
  const std::string hive = plat::HiveFile(plat::Hive::ClassesRoot).string();
  ASSERT_EQ(plat::com::RunLibraryRegistration(plat::Utf8ToWide(Library()), false, 20000), S_OK);
  auto keys = vektest::RunSqliteShell(hive, "SELECT path FROM reg_key WHERE path LIKE 'AppID%' ORDER BY path;");
  ASSERT_EQ(keys.exitCode, 0) << keys.output;
  EXPECT_EQ(keys.output,
            "AppID\nAppID\\LumoRemoteControl.EXE\nAppID\\{F0DBD5B3-0532-4A37-B32E-6D7F0D59F354}\n");
  auto values = vektest::RunSqliteShell(
      hive, "SELECT key, name, type, data FROM reg_value WHERE key LIKE 'AppID%' ORDER BY key, name;");
  EXPECT_EQ(values.output,
            "AppID\\LumoRemoteControl.EXE|AppID|1|{F0DBD5B3-0532-4A37-B32E-6D7F0D59F354}\n"
            "AppID\\{F0DBD5B3-0532-4A37-B32E-6D7F0D59F354}||1|LumoRemoteControl\n");

  ASSERT_EQ(plat::com::RunLibraryRegistration(plat::Utf8ToWide(Library()), true, 20000), S_OK);
  keys = vektest::RunSqliteShell(hive, "SELECT path FROM reg_key WHERE path LIKE 'AppID%' ORDER BY path;");
  EXPECT_EQ(keys.output, "AppID\n");
  values = vektest::RunSqliteShell(hive, "SELECT count(*) FROM reg_value WHERE key LIKE 'AppID%';");
  EXPECT_EQ(values.output, "0\n");
}

TEST(Registration, TheLibraryHandsOutNoClassObjectAndMayBeUnloadedWhenIdle) {
  void* library = ::dlopen(Library().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
  using CanUnload = HRESULT (*)();
  auto get = reinterpret_cast<GetClassObject>(::dlsym(library, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<CanUnload>(::dlsym(library, "DllCanUnloadNow"));
  ASSERT_TRUE(get && canUnload);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(get(CLSID_LumoMozilla, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
