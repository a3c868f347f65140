// The web view with the real browser on its own X server: vekwebview started as the main program
// starts it, driven through the component's class object, its pages calling back through the page
// global.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/com/com.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/remote_control/child.h"
#include "tests/remote_control/fakes.h"
#include "tests/service/test_service.h"
#include "tests/support/on_screen.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last: its macros (Bool, None, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace {

using namespace std::chrono_literals;
using rctest::Child;
using rctest::FakeApplication;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  std::string name;
};

// The largest viewable top-level window: the browser's, the only program on this server.
std::optional<Geometry> BrowserWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<Geometry> best;
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
      if (best && a.width * a.height <= best->width * best->height) continue;
      Geometry g{a.x, a.y, a.width, a.height, {}};
      XTextProperty name{};
      if (XGetWMName(display, children[i], &name) && name.value) {
        g.name.assign(reinterpret_cast<const char*>(name.value), name.nitems);
        XFree(name.value);
      }
      best = g;
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return best;
}

// Pumps this thread's loop until `done` or the limit.
bool Eventually(plat::MessageLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    loop.PumpPending();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A cursor's shape: its size and hot spot. Its pixels are left out, as a themed wait cursor is
// animated.
struct CursorLook {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  bool operator==(const CursorLook&) const = default;
};

// The cursor the server shows now.
CursorLook ShownCursor(Display* display) {
  CursorLook look;
  if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
    look = {image->width, image->height, image->xhot, image->yhot};
    XFree(image);
  }
  return look;
}

// The cursor the server shows with the pointer moved to (x, y) of the screen.
CursorLook CursorAt(Display* display, int x, int y) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
  return ShownCursor(display);
}

// The system's wait cursor as the server shows it, over a small window of our own.
CursorLook WaitCursor(Display* display) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.cursor = XCreateFontCursor(display, XC_watch);
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 32, 32, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWCursor, &attributes);
  XMapRaised(display, window);
  // The server shows the window's cursor once the window is viewable and the pointer's move has
  // been taken: two like looks in a row, not the blank one of no window.
  CursorLook look = CursorAt(display, 16, 16);
  (void)vektest::WaitUntil(
      [&] {
        const CursorLook again = CursorAt(display, 16, 16);
        const bool settled = again == look && look.width > 1;
        look = again;
        return settled;
      },
      10s, 20ms);
  XDestroyWindow(display, window);
  XFreeCursor(display, attributes.cursor);
  XSync(display, False);
  return look;
}

int Count(const vektest::TestService& service, const std::string& path) {
  int n = 0;
  for (const auto& r : service.Requests()) n += r.path == path;
  return n;
}

TEST(WebViewBrowser, PagesReachTheMainProgramAndTheDriverMovesStopsAndFocusesTheView) {
  if (vektest::RunUnderXvfb(240)) return;
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  plat::com::RegisterLumoInterfaces();
  plat::MessageLoop loop;
  FakeApplication sink;
  const auto eventually = [&](const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return Eventually(loop, done, limit);
  };

  vektest::TestService service;
  // Once loaded (the browser sets its own cursor as a load ends), the page asks for the map, then
  // goes back once its history has grown by the back page.
  service.RouteFixed("/first",
                     "<!DOCTYPE html><html><head><title>First</title></head><body>first<script>\n"
                     "const start = history.length;\n"
                     "addEventListener('load', () => setTimeout(() => LumoRemoteControl.switchToApplicationMapView()));\n"
                     "const grown = setInterval(() => {\n"
                     "  if (history.length > start) { clearInterval(grown); history.back(); }\n"
                     "}, 50);\n"
                     "</script></body></html>",
                     "text/html");
  auto gate = service.NewGate();
  auto restWritten = std::make_shared<std::atomic<bool>>(false);
  // The page says when its first half has run, then asks for /tick on a timer of its own.
  service.Route("/slow", [gate, restWritten](const vektest::ServiceRequest&, vektest::ServiceResponse& response) {
    response.raw = [gate, restWritten](vektest::RawConnection& connection) {
      const std::string first =
          "<!DOCTYPE html><html><body>slow<script>addEventListener('load', () => fetch('/loaded'));\n"
          "fetch('/parsed'); setInterval(() => fetch('/tick'), 100);</script>";
      const std::string rest = "</body></html>";
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(first.size() + rest.size()) + "\r\nConnection: close\r\n\r\n";
      if (connection.Write(head) && connection.Write(first) && connection.WaitFor(*gate)) connection.Write(rest);
      *restWritten = true;
    };
  });
  for (const char* path : {"/loaded", "/parsed", "/tick"}) service.RouteFixed(path, "", "text/plain");

  Child webview;
  ASSERT_TRUE(webview.Start({(vektest::BinaryDir() / "remote_control/vekwebview").string(), "-url", "about:blank"}));
  ILumoMozilla* driver = nullptr;
  ASSERT_TRUE(eventually([&] {
    return CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_ALL, IID_ILumoMozilla,
                            reinterpret_cast<void**>(&driver)) == S_OK;
  }, 60s));
  ASSERT_EQ(driver->put_LumoApplication(&sink), S_OK);

  // The pointer rests over the view from before the page comes: the browser sets its own cursor
  // as the pointer moves, as a system does.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const CursorLook wait = WaitCursor(display);
  EXPECT_GT(wait.width, 1);
  const auto view = BrowserWindow();
  ASSERT_TRUE(view.has_value());
  const CursorLook before = CursorAt(display, view->x + view->width / 2, view->y + view->height / 2);
  BSTR first = SysAllocString(plat::Utf8ToWide(service.Url("/first")).c_str());
  EXPECT_EQ(driver->LoadURI(first), S_OK);
  SysFreeString(first);
  EXPECT_TRUE(eventually([&] { return sink.mapView == 1; })) << "the page's call did not arrive";
  // The call showed the wait cursor over the view.
  EXPECT_FALSE(before == wait);
  EXPECT_TRUE(eventually([&] { return ShownCursor(display) == wait; }, 10s));
  XCloseDisplay(display);

  // Going back from the page shows the back page, which is entered without a second load of the
  // page.
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  EXPECT_TRUE(eventually([&] {
    const auto window = BrowserWindow();
    return window && window->name.find("Back to Vek") != std::string::npos;
  })) << (BrowserWindow() ? BrowserWindow()->name : "no window");
  EXPECT_EQ(Count(service, "/first"), 1);

  EXPECT_EQ(driver->SetPosition(10, 20, 640, 480), S_OK);
  EXPECT_TRUE(eventually([&] {
    const auto window = BrowserWindow();
    return window && window->x == 10 && window->y == 20 && window->width == 640 && window->height == 480;
  }, 10s));

  BSTR slow = SysAllocString(plat::Utf8ToWide(service.Url("/slow")).c_str());
  EXPECT_EQ(driver->LoadURI(slow), S_OK);
  SysFreeString(slow);
  ASSERT_TRUE(eventually([&] { return Count(service, "/parsed") == 1; }));
  EXPECT_EQ(driver->LoadURI(nullptr), S_OK);
  gate->Open();
  // The page's timer goes on after the stop: two of its turns after the rest of the page was sent,
  // a page that was not stopped would have had its load event.
  ASSERT_TRUE(eventually([&] { return restWritten->load(); }));
  const int ticks = Count(service, "/tick");
  EXPECT_TRUE(eventually([&] { return Count(service, "/tick") >= ticks + 2; }));
  EXPECT_EQ(Count(service, "/loaded"), 0) << "the stopped page finished loading";

  ::kill(webview.pid(), SIGTERM);
  EXPECT_EQ(webview.Wait(30s, [&] { loop.PumpPending(); }), 0);
  EXPECT_EQ(sink.exiting, 1);
  // The references the web view held come back to this thread.
  EXPECT_TRUE(eventually([&] { return sink.refs() == 0; }, 10s));
  driver->Release();
  CoUninitialize();
}

// The main program may load a page the moment the driver is published; the view's own start page
// must not cut that load off. Each round starts a fresh view and loads at the earliest moment.
TEST(WebViewBrowser, ALoadSentTheMomentTheDriverIsPublishedIsNotCutOffByTheStartPage) {
  if (vektest::RunUnderXvfb(300)) return;
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  plat::com::RegisterLumoInterfaces();
  plat::MessageLoop loop;
  const auto eventually = [&](const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return Eventually(loop, done, limit);
  };
  vektest::TestService service;
  service.RouteFixed("/early",
                     "<!DOCTYPE html><html><body>early<script>"
                     "LumoRemoteControl.switchToApplicationMapView();</script></body></html>",
                     "text/html");

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FakeApplication sink;
    Child webview;
    ASSERT_TRUE(webview.Start({(vektest::BinaryDir() / "remote_control/vekwebview").string(), "-url", "about:blank"}));
    ILumoMozilla* driver = nullptr;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_ALL, IID_ILumoMozilla,
                            reinterpret_cast<void**>(&driver)) != S_OK &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->put_LumoApplication(&sink), S_OK);
    BSTR early = SysAllocString(plat::Utf8ToWide(service.Url("/early")).c_str());
    EXPECT_EQ(driver->LoadURI(early), S_OK);
    SysFreeString(early);
    EXPECT_TRUE(eventually([&] { return sink.mapView == 1; })) << "the first load did not reach its page";

    ::kill(webview.pid(), SIGTERM);
    EXPECT_EQ(webview.Wait(30s, [&] { loop.PumpPending(); }), 0);
    EXPECT_TRUE(eventually([&] { return sink.refs() == 0; }, 10s));
    driver->Release();
  }
  CoUninitialize();
}

// The page asked for shows before its back page can go in, so a user may go back from it first
// (here the page itself, a moment after it showed) and be on the blank page before it. The back
// page then takes the blank page's place and shows, as going back would have shown it (before, the
// blank page stayed and the back page went in after it, in place of the page).
TEST(WebViewBrowser, GoingBackBeforeTheBackPageIsInStillShowsIt) {
  if (vektest::RunUnderXvfb(240)) return;
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  plat::com::RegisterLumoInterfaces();
  plat::MessageLoop loop;
  const auto eventually = [&](const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return Eventually(loop, done, limit);
  };
  vektest::TestService service;
  service.RouteFixed("/quick",
                     "<!DOCTYPE html><html><head><title>Quick</title></head><body>quick<script>"
                     "addEventListener('load', () => setTimeout(() => history.back(), 2000));</script></body></html>",
                     "text/html");
  FakeApplication sink;
  Child webview;
  ASSERT_TRUE(webview.Start({(vektest::BinaryDir() / "remote_control/vekwebview").string(), "-url", "about:blank"}));
  ILumoMozilla* driver = nullptr;
  ASSERT_TRUE(eventually([&] {
    return CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_ALL, IID_ILumoMozilla,
                            reinterpret_cast<void**>(&driver)) == S_OK;
  }, 60s));
  ASSERT_EQ(driver->put_LumoApplication(&sink), S_OK);
  const auto title = [] {
    const auto window = BrowserWindow();
    return window ? window->name : std::string();
  };
  BSTR quick = SysAllocString(plat::Utf8ToWide(service.Url("/quick")).c_str());
  EXPECT_EQ(driver->LoadURI(quick), S_OK);
  SysFreeString(quick);
  ASSERT_TRUE(eventually([&] { return title().find("Quick") != std::string::npos; })) << title();
  ASSERT_TRUE(eventually([&] { return title().find("Quick") == std::string::npos; })) << "the page did not go back";

  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  EXPECT_TRUE(eventually([&] { return title().find("Back to Vek") != std::string::npos; })) << title();
  EXPECT_EQ(Count(service, "/quick"), 1);

  ::kill(webview.pid(), SIGTERM);
  EXPECT_EQ(webview.Wait(30s, [&] { loop.PumpPending(); }), 0);
  EXPECT_TRUE(eventually([&] { return sink.refs() == 0; }, 10s));
  driver->Release();
  CoUninitialize();
}

// A web view whose class object cannot be registered (its home's folder of published objects is
// open to others) says so in a box of OK alone, on screen when it can show one, and goes on.
TEST(WebViewRegistration, AFailureIsShownInABoxAndTheViewGoesOn) {
  if (vektest::RunUnderXvfb(120)) return;
  vektest::TempDir dir("vek-rc-box-");
  std::filesystem::create_directories(dir.path() / "home/run/com");
  std::filesystem::permissions(dir.path() / "home/run/com", std::filesystem::perms::owner_all |
                                                                std::filesystem::perms::group_read |
                                                                std::filesystem::perms::others_read);
  const auto start = [&](Child& webview, const std::string& test) {
    const std::string command = "VEK_HOME='" + (dir.path() / "home").string() + "' VEK_TEST=" + test + " exec '" +
                                (vektest::BinaryDir() / "tests/remote_control/recording_webview").string() + "' '" +
                                (vektest::BinaryDir() / "remote_control/liblumoRemoteControl.so").string() + "' '" +
                                (dir.path() / "commands.jsonl").string() + "' 2>'" + (dir.path() / "err").string() + "'";
    return webview.Start({"/bin/sh", "-c", command});
  };
  {
    SCOPED_TRACE("nobody to ask");
    Child webview;
    ASSERT_TRUE(start(webview, "1"));
    EXPECT_EQ(webview.ReadLine(20s), "ready");
    EXPECT_NE(vektest::ReadFile(dir.path() / "err").find(
                  "message box \"Error\": \"Could not register IMozilla\" [OK] -> OK"),
              std::string::npos)
        << vektest::ReadFile(dir.path() / "err");
    webview.Send("quit");
    EXPECT_EQ(webview.ReadLine(20s), "ended");
    EXPECT_EQ(webview.Wait(20s), 0);
  }
  {
    SCOPED_TRACE("on screen");
    vektest::XScreen screen;
    ASSERT_TRUE(screen.Open());
    Child webview;
    ASSERT_TRUE(start(webview, "0"));
    ASSERT_TRUE(screen.WaitFor([&](const auto&) { return screen.Named("Error").has_value(); }, 30s))
        << vektest::ReadFile(dir.path() / "err");
    screen.Key(XK_Return);
    EXPECT_EQ(webview.ReadLine(30s), "ready");
    EXPECT_TRUE(screen.WaitFor([&](const auto&) { return !screen.Named("Error").has_value(); }, 30s));
    webview.Send("quit");
    EXPECT_EQ(webview.ReadLine(20s), "ended");
    EXPECT_EQ(webview.Wait(20s), 0);
  }
}

}  // namespace
