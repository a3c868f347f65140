// The 2D web view against a stand-in web-view program on its own X server, and the bridge with
// fixture renderers.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/thread/message_loop.h"
#include "tests/support/test_support.h"
#include "tests/webview/heartbeat_test_support.h"
#include "webview/client_utilities.h"
#include "webview/main_view_link.h"
#include "tests/support/xvfb_child.h"

#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits while pumping this thread's messages, so calls from the web view arrive.
template <class F>
bool PumpUntil(F done, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (plat::MessageLoop* loop = plat::MessageLoop::Current()) loop->PumpPending();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct Return {
  int code;
  std::wstring url;
  RECT rect;
};

class RecordingRequester : public TwodBrowserListener {
public:
  void DoReturnToVekBrowser(int code, const wchar_t* url, RECT* rect) override {
    returns.push_back({code, url ? url : L"", rect ? *rect : RECT{}});
  }
  void WebviewShown(bool shown) override { shownCalls += shown ? 1 : 0; }
  std::vector<Return> returns;
  int shownCalls = 0;
};

// A web-view folder holding the stand-in as the web-view program.
fs::path WebviewFolder(bool second) {
  const fs::path folder = fs::path(std::getenv("VEK_HOME")) / ("webview-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::copy_file(vektest::BinaryDir() / "tests/webview/fake_webview", folder / "vekwebview",
                fs::copy_options::overwrite_existing);
  if (second) std::ofstream(folder / "second") << "1";
  return folder;
}

// Lines of the web view's log that start with one of the recorded calls.
std::vector<std::string> Calls(const fs::path& folder) {
  std::vector<std::string> out;
  std::istringstream in(vektest::ReadFile(folder / "webview.log"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("LoadURI", 0) == 0 || line.rfind("SetPosition", 0) == 0 || line.rfind("SwitchFocus", 0) == 0)
      out.push_back(line);
  return out;
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

struct WebviewBridge {
  explicit WebviewBridge(bool second) : folder(WebviewFolder(second)) {
    auto& lumo = bridge.proxy.lumoApplication();
    lumo.setHidePause(300);
    lumo.setProfileRoot(folder / "profiles");
  }
  plat::MessageLoop loop;  // before the bridge: the web view's calls come through it
  fs::path folder;
  webviewtest::Bridge bridge;
  RecordingRequester requester;
};

TEST(WebviewE2e, LoadPlacesShowsAndTheWebViewHandsTheUserBack) {
  if (vektest::RunUnderXvfb()) return;
  WebviewBridge b(false);
  BitmapSourceProxy& proxy = b.bridge.proxy;
  ASSERT_TRUE(proxy.StartHeartBeat(&b.bridge.watcher, L""));
  ASSERT_TRUE(proxy.init(0, nullptr, b.folder.wstring().c_str(), true));
  const RECT area{100, 50, 500, 350};
  ASSERT_TRUE(proxy.requestShow2dWebBrowser(&b.requester, L"http://example.test/page", area));
  EXPECT_TRUE(proxy.lumoApplication().attached());
  EXPECT_TRUE(proxy.webviewHasStarted());
  EXPECT_NE(vektest::ReadFile(b.folder / "webview.log").find("start -url about:blank"), std::string::npos);
  const std::vector<std::string> expected = {"LoadURI about:blank",       "SetPosition 100 50 400 300",
                                             "LoadURI http://example.test/page", "SetPosition 100 50 400 300",
                                             "SwitchFocusToMozilla"};
  EXPECT_EQ(Calls(b.folder), expected);
  EXPECT_EQ(b.requester.shownCalls, 1);

  CClientUtilities* utilities = CClientUtilities::GetInstance();
  const WebviewWindow main = utilities->FindMainWindow(CClientUtilities::kWebviewName);
  ASSERT_NE(main, 0u);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(Viewable(d, main));
  RECT rect{};
  ASSERT_TRUE(utilities->WindowRect(main, &rect));
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.top, 50);
  EXPECT_EQ(rect.right, 500);
  EXPECT_EQ(rect.bottom, 350);

  // A page asks for the 3D world, then for the map.
  std::ofstream(b.folder / "control") << "focus-app\n";
  ASSERT_TRUE(PumpUntil([&] { return b.requester.returns.size() == 1; }));
  EXPECT_EQ(b.requester.returns[0].code, 4);
  EXPECT_EQ(b.requester.returns[0].url, L"http://example.test/page");
  EXPECT_EQ(b.requester.returns[0].rect.left, 100);
  EXPECT_EQ(b.requester.returns[0].rect.bottom, 350);
  std::ofstream(b.folder / "control") << "map-view\n";
  ASSERT_TRUE(PumpUntil([&] { return b.requester.returns.size() == 2; }));
  EXPECT_EQ(b.requester.returns[1].code, 0);
  ASSERT_TRUE(PumpUntil([&] { return vektest::ReadFile(b.folder / "webview.log").find("called map-view 0") != std::string::npos; }));
  EXPECT_EQ(vektest::CountOccurrences(vektest::ReadFile(b.folder / "webview.log"), "LoadURI (null)"), 2);

  // Back in the 3D browser: the web view is hidden; hiding again finds nothing to hide.
  EXPECT_TRUE(proxy.VekraIsVisible());
  EXPECT_FALSE(Viewable(d, main));
  EXPECT_FALSE(utilities->ShowWebview(false, false));

  // Again without a URL: nothing new is loaded, the window is placed and shown.
  const std::size_t before = Calls(b.folder).size();
  ASSERT_TRUE(proxy.requestShow2dWebBrowser(&b.requester, L"", RECT{0, 0, 300, 200}));
  const std::vector<std::string> calls = Calls(b.folder);
  ASSERT_EQ(calls.size(), before + 3);
  EXPECT_EQ(calls[before], "SetPosition 0 0 300 200");
  EXPECT_EQ(calls[before + 2], "SwitchFocusToMozilla");
  EXPECT_TRUE(Viewable(d, main));
  XCloseDisplay(d);
}

// A freshly started web view asked to show no page loads the service's home page: the machine's
// setting, else the root of the service's host.
TEST(WebviewE2e, AFreshWebViewAskedForNoPageLoadsTheServicesHomePage) {
  if (vektest::RunUnderXvfb()) return;
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Browser"), ERROR_SUCCESS);
  struct Case {
    const wchar_t* homePage;  // nullptr: unset
    const wchar_t* host;
    const char* loaded;
  } cases[] = {{L"http://example.test/home", L"service.example.test", "LoadURI http://example.test/home"},
               {nullptr, L"service.example.test", "LoadURI http://service.example.test/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    if (c.homePage) ASSERT_EQ(key.SetString(L"WebViewHomePage", c.homePage), ERROR_SUCCESS);
    else (void)key.DeleteValue(L"WebViewHomePage");
    ASSERT_EQ(key.SetString(L"UniverseHost", c.host), ERROR_SUCCESS);
    WebviewBridge b(false);
    BitmapSourceProxy& proxy = b.bridge.proxy;
    ASSERT_TRUE(proxy.StartHeartBeat(&b.bridge.watcher, L""));
    ASSERT_TRUE(proxy.init(0, nullptr, b.folder.wstring().c_str(), true));
    const std::size_t before = Calls(b.folder).size();  // the log goes on from the case before
    ASSERT_TRUE(proxy.requestShow2dWebBrowser(&b.requester, L"", RECT{0, 0, 300, 200}));
    const std::vector<std::string> calls = Calls(b.folder);
    const std::vector<std::string> expected = {"SetPosition 0 0 300 200", c.loaded, "SetPosition 0 0 300 200",
                                               "SwitchFocusToMozilla"};
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(std::min(before, calls.size())), calls.end()),
              expected);
  }
  (void)key.DeleteValue(L"WebViewHomePage");
  (void)key.DeleteValue(L"UniverseHost");
}

TEST(WebviewE2e, AnotherWindowOfTheWebViewIsHiddenAndShownWithIt) {
  if (vektest::RunUnderXvfb()) return;
  WebviewBridge b(true);
  BitmapSourceProxy& proxy = b.bridge.proxy;
  ASSERT_TRUE(proxy.StartHeartBeat(&b.bridge.watcher, L""));
  ASSERT_TRUE(proxy.init(0, nullptr, b.folder.wstring().c_str(), true));
  ASSERT_TRUE(proxy.requestShow2dWebBrowser(&b.requester, L"http://example.test/", RECT{0, 0, 200, 100}));
  CClientUtilities* utilities = CClientUtilities::GetInstance();
  EXPECT_EQ(utilities->CountWebviewWindows(), 1);
  const pid_t pid = utilities->ProcessesNamed(CClientUtilities::kWebviewName).at(0);
  CMainWindowIterator visible(pid, 16, false);
  ASSERT_EQ(visible.Count(), 2u);  // the browser window and the dialog
  EXPECT_TRUE(proxy.VekraIsVisible());
  CMainWindowIterator afterHide(pid, 16, false);
  EXPECT_EQ(afterHide.Count(), 0u);
  EXPECT_TRUE(utilities->ShowWebview(true, false));
  CMainWindowIterator afterShow(pid, 16, false);
  EXPECT_EQ(afterShow.Count(), 2u);
}

// On a busy machine the web view started with the program may still be coming up when the first
// page is asked for: it is waited for, not started again (which killed it before it could show
// anything, so the page never showed). Once the user is back in the city, a web-view window that
// shows on its own (a browser whose window comes late) is hidden again.
TEST(WebviewE2e, AWebViewStillStartingIsWaitedForAndItsWindowStaysHiddenInTheCity) {
  if (vektest::RunUnderXvfb()) return;
  WebviewBridge b(false);
  std::ofstream(b.folder / "slow") << "6";
  BitmapSourceProxy& proxy = b.bridge.proxy;
  ASSERT_TRUE(proxy.StartHeartBeat(&b.bridge.watcher, L""));
  ASSERT_TRUE(proxy.init(0, nullptr, b.folder.wstring().c_str(), true));
  ASSERT_TRUE(proxy.requestShow2dWebBrowser(&b.requester, L"http://example.test/page", RECT{100, 50, 500, 350}));
  EXPECT_TRUE(proxy.lumoApplication().attached());
  const std::string log = vektest::ReadFile(b.folder / "webview.log");
  EXPECT_EQ(vektest::CountOccurrences(log, "start -url about:blank"), 1) << log;
  EXPECT_NE(log.find("LoadURI http://example.test/page"), std::string::npos) << log;

  CClientUtilities* utilities = CClientUtilities::GetInstance();
  const WebviewWindow window = utilities->FindMainWindow(CClientUtilities::kWebviewName);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(proxy.VekraIsVisible());
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(Viewable(d, window));
  XMapWindow(d, window);
  XSync(d, False);
  EXPECT_TRUE(PumpUntil([&] { return !Viewable(d, window); })) << "the web view's window stayed over the city";
  XCloseDisplay(d);
}

// What the main view was told, through the hooks the program installs.
struct MainViewRecord {
  std::vector<bool> openFailed;
  int hides = 0;
  int shownAgain = 0;
  std::vector<RECT> places;
};
MainViewRecord g_mainView;

struct MainViewHooksInstalled {
  MainViewHooksInstalled() {
    g_mainView = {};
    SetWebViewMainViewHooks({[](bool failed) { g_mainView.openFailed.push_back(failed); },
                             [] { ++g_mainView.hides; }, [] { ++g_mainView.shownAgain; },
                             [](const RECT& rect) { g_mainView.places.push_back(rect); }});
  }
  ~MainViewHooksInstalled() { SetWebViewMainViewHooks({}); }
};

TEST(WebviewE2e, TheMainViewLearnsOfTheOpeningTheHidingAndEachKindOfReturn) {
  if (vektest::RunUnderXvfb()) return;
  MainViewHooksInstalled installed;
  WebviewBridge b(false);
  BitmapSourceProxy& proxy = b.bridge.proxy;
  // A request before the renderers are ready waits for them (BridgeInit covers that wait).
  ASSERT_TRUE(proxy.StartHeartBeat(&b.bridge.watcher, L""));
  ASSERT_TRUE(proxy.init(0, nullptr, b.folder.wstring().c_str(), true));
  ASSERT_TRUE(proxy.requestShow2dWebBrowser(&b.requester, L"http://example.test/", RECT{100, 50, 500, 350}));
  EXPECT_EQ(g_mainView.openFailed, (std::vector<bool>{false}));
  EXPECT_EQ(g_mainView.hides, 1);

  struct Case {
    const char* what;
    std::function<void()> trigger;
    int code;
    bool placed;  // the web view's window was there to take its place from
  };
  const Case cases[] = {
      {"a page asks for the 3D world", [&] { std::ofstream(b.folder / "control") << "focus-app\n"; }, 4, true},
      {"a page asks for the map", [&] { std::ofstream(b.folder / "control") << "map-view\n"; }, 0, true},
      {"a second start asks for attention", [&] { proxy.DoReturnToVekBrowser(false, true); }, 1, true},
      {"the web view died", [&] { proxy.DoReturnToVekBrowser(true, false); }, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_mainView.places.clear();
    g_mainView.shownAgain = 0;
    const std::size_t before = b.requester.returns.size();
    c.trigger();
    ASSERT_TRUE(PumpUntil([&] { return b.requester.returns.size() == before + 1; }));
    EXPECT_EQ(b.requester.returns.back().code, c.code);
    ASSERT_EQ(g_mainView.places.size(), c.placed ? 1u : 0u);
    if (c.placed) {
      EXPECT_EQ(g_mainView.places[0].left, 100);
      EXPECT_EQ(g_mainView.places[0].top, 50);
    }
    EXPECT_EQ(g_mainView.shownAgain, c.placed ? 0 : 1);
  }

  // With the web view gone, a return cannot say where it was.
  CClientUtilities::GetInstance()->KillWebview();
  ASSERT_TRUE(PumpUntil([] { return CClientUtilities::GetInstance()->FindMainWindow(CClientUtilities::kWebviewName) == 0; }));
  g_mainView.places.clear();
  proxy.ReturnToVekWorld();
  EXPECT_TRUE(g_mainView.places.empty());
}

}  // namespace
