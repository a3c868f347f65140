// Pages loaded through a real vekc with headless firefox-esr from the loopback test service: when
// each load ends, with which status, and the picture it carries.
#include <signal.h>

#include "tests/renderer_host/host_test_support.h"
#include "tests/renderer_host/vekc_fixture.h"
#include "tests/service/test_service.h"

namespace {

using namespace hosttest;
using namespace std::chrono_literals;

// Four quadrants: green, blue / yellow, white (no red: red is what the engine did not paint).
constexpr const char* kQuadPage =
    "<!doctype html><html><body style='margin:0;overflow:hidden'>"
    "<div style='position:fixed;left:0;top:0;width:50%;height:50%;background:#00ff00'></div>"
    "<div style='position:fixed;right:0;top:0;width:50%;height:50%;background:#0000ff'></div>"
    "<div style='position:fixed;left:0;bottom:0;width:50%;height:50%;background:#ffff00'></div>"
    "<div style='position:fixed;right:0;bottom:0;width:50%;height:50%;background:#ffffff'></div>"
    "</body></html>";

// A green page taller than its window with a blue frame taller than its box: both have a
// vertical scroll bar, the page's at the right edge, the frame's at x 230 to 250.
constexpr const char* kScrollingPage =
    "<!doctype html><html><body style='margin:0;background:#00ff00'><div style='height:3000px'></div>"
    "<iframe style='position:absolute;left:50px;top:50px;width:200px;height:150px;border:0'"
    " srcdoc=\"<body style='margin:0;background:#0000ff'><div style='height:2000px'></div></body>\"></iframe>"
    "</body></html>";

// Sixty entries pushed onto the page's session history, then one step back: green once the step
// back arrived with every entry kept, blue when the engine dropped some, red before the step.
constexpr const char* kHistoryPage =
    "<!doctype html><html><body style='margin:0;background:#ff0000'><script>"
    "for (let i = 1; i <= 60; ++i) history.pushState({i}, '');"
    "addEventListener('popstate', () => { document.body.style.background ="
    " history.length == 61 ? '#00ff00' : '#0000ff'; });"
    "history.back();</script></body></html>";

// A page that asks to move and shrink its window: green while it keeps the session's 400 x 300,
// blue once it did not; red before it looked.
constexpr const char* kResizingPage =
    "<!doctype html><html><body style='margin:0;background:#ff0000'><script>"
    "window.resizeTo(120, 90); window.moveTo(50, 50);"
    "setTimeout(() => { document.body.style.background ="
    " innerWidth == 400 && innerHeight == 300 ? '#00ff00' : '#0000ff'; }, 200);</script></body></html>";

constexpr const char* kAnimatedPage =
    "<!doctype html><html><body style='margin:0'><div id='d' style='width:100px;height:100px'></div>"
    "<script>let n = 0; setInterval(() => { document.getElementById('d').style.background ="
    " (++n % 2) ? '#00f' : '#ff0'; }, 100);</script></body></html>";

// The quiet delay and the maximum of the cases that tell the two apart. The animated page
// repaints every 100 ms; a busy machine may hold firefox-esr back for several of them, so the
// quiet delay is twenty repaints and a page that settled is told by its time from a page that
// never did.
constexpr ULONG kQuietMs = 2000;
constexpr ULONG kMaximumMs = 4000;

void AddPages(vektest::TestService& service) {
  service.RouteFixed("/quad.html", kQuadPage, "text/html");
  service.RouteFixed("/animated.html", kAnimatedPage, "text/html");
  service.RouteFixed("/history.html", kHistoryPage, "text/html");
  service.RouteFixed("/resizing.html", kResizingPage, "text/html");
  service.RouteFixed("/scrolling.html", kScrollingPage, "text/html");
  service.RouteFixed("/plain.txt", "just text", "text/plain");
  const auto status = [](unsigned code, std::string body) {
    return [code, body](const vektest::ServiceRequest&, vektest::ServiceResponse& r) {
      r.status = code;
      r.headers.emplace_back("Content-Type", "text/html");
      r.body = body;
    };
  };
  service.Route("/animated404.html", status(404, kAnimatedPage));
  service.Route("/missing.html", status(404, "<html><body>gone</body></html>"));
  service.Route("/moved", [](const vektest::ServiceRequest&, vektest::ServiceResponse& r) {
    r.status = 302;
    r.headers.emplace_back("Location", "/quad.html");
  });
}

// BGRA of a pixel (x, y from the top) of a picture stream of `width` x `height` at 32 bits.
struct Pixel {
  int b, g, r;
};
Pixel At(const std::vector<BYTE>& stream, int width, int height, int x, int y) {
  const std::size_t at = 48 + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
  return {stream[at], stream[at + 1], stream[at + 2]};
}
bool Near(Pixel p, int r, int g, int b) {
  return std::abs(p.r - r) <= 8 && std::abs(p.g - g) <= 8 && std::abs(p.b - b) <= 8;
}

// The header fields of a picture stream: width, height, bits, n.
std::tuple<int, int, int, int> Header(const std::vector<BYTE>& stream) {
  if (stream.size() < 48) return {};
  int w, h, n;
  std::uint16_t bits;
  std::memcpy(&w, &stream[4], 4);
  std::memcpy(&h, &stream[8], 4);
  std::memcpy(&bits, &stream[14], 2);
  std::memcpy(&n, &stream[44], 4);
  return {w, h, bits, n};
}

class BrowserSlow : public VekcServer {
protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/firefox-esr")) GTEST_SKIP() << "firefox-esr is not installed";
    AddPages(service);
    ASSERT_NO_FATAL_FAILURE(Start(""));
    app = CreateApp();
    ASSERT_NE(app, nullptr);
    host = *ProcessesOf(vekc.exe()).begin();
    ASSERT_EQ(app->SetProviderPath(userProfile, Bstr(L"profile")), S_OK);
    ASSERT_EQ(app->CreateSession(&session), S_OK);
    callback = new RecordingCallback;
    ASSERT_EQ(session->put_Callback(callback), S_OK);
  }
  void TearDown() override {
    if (session) session->Release();
    if (app) app->Release();
    if (callback) callback->Release();
    VekcServer::TearDown();
  }

  HRESULT Load(const std::string& path, ULONG timeout, ULONG id, int width = 400, int height = 300) {
    started = Clock::now();
    return session->LoadURL(width, height, Bstr(plat::Utf8ToWide(service.Url(path)).c_str()), timeout, id);
  }
  // Waits for the load's one LoadCompleted; its call.
  RecordingCallback::Call Finish(std::size_t before, std::chrono::milliseconds limit = 20s) {
    EXPECT_TRUE(PumpUntil([&] { return callback->calls.size() > before; }, limit));
    if (callback->calls.size() <= before) return {};
    return callback->calls[before];
  }
  long MsSinceStart(const RecordingCallback::Call& call) const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(call.at - started).count());
  }

  vektest::TestService service;
  ICacheVekApp* app = nullptr;
  ICacheVekSession* session = nullptr;
  RecordingCallback* callback = nullptr;
  pid_t host = -1;
  Clock::time_point started;
};

// CopySnapshot leaves out the scroll bars it is told to: the top document's, the frames', or
// both; what is left out stays red. The picture of a finished load has both.
TEST_F(BrowserSlow, CopySnapshotLeavesOutTheScrollBarsItIsToldTo) {
  ASSERT_EQ(Load("/scrolling.html", 0, 1), S_OK);
  const auto call = Finish(0);
  ASSERT_EQ(call.status, S_OK);
  ASSERT_EQ(call.picture.size(), 48u + 400 * 300 * 4);
  const auto red = [](const std::vector<BYTE>& picture, int x, int y) { return Near(At(picture, 400, 300, x, y), 255, 0, 0); };
  EXPECT_FALSE(red(call.picture, 398, 150));
  EXPECT_FALSE(red(call.picture, 248, 120));
  EXPECT_TRUE(Near(At(call.picture, 400, 300, 20, 20), 0, 255, 0));
  EXPECT_TRUE(Near(At(call.picture, 400, 300, 100, 100), 0, 0, 255));
  const struct {
    VARIANT_BOOL top, sub;
    bool topRed, frameRed;
  } cases[] = {
      {VARIANT_TRUE, VARIANT_TRUE, false, false},
      {VARIANT_FALSE, VARIANT_TRUE, true, false},
      {VARIANT_TRUE, VARIANT_FALSE, false, true},
      {VARIANT_FALSE, VARIANT_FALSE, true, true},
      {1, 1, true, true},  // only VARIANT_TRUE counts as true
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.sub));
    IUnknown* stream = nullptr;
    ASSERT_EQ(session->CopySnapshot(c.top, c.sub, &stream), S_OK);
    const auto picture = StreamBytes(stream);
    stream->Release();
    ASSERT_EQ(picture.size(), 48u + 400 * 300 * 4);
    EXPECT_EQ(red(picture, 398, 150), c.topRed);
    EXPECT_EQ(red(picture, 248, 120), c.frameRed);
    // The documents themselves are there whatever the flags.
    EXPECT_TRUE(Near(At(picture, 400, 300, 20, 20), 0, 255, 0));
    EXPECT_TRUE(Near(At(picture, 400, 300, 100, 100), 0, 0, 255));
  }
}

// What a page asks of its window: a move back in its session history works and the engine purges
// none of the entries; a move or resize of the window is refused, the page keeps the session's size.
TEST_F(BrowserSlow, APageMovesInItsHistoryButNotItsWindow) {
  ULONG id = 5;
  for (const char* path : {"/history.html", "/resizing.html"}) {
    SCOPED_TRACE(path);
    const std::size_t before = callback->calls.size();
    ASSERT_EQ(Load(path, 0, ++id), S_OK);
    const auto call = Finish(before);
    ASSERT_EQ(call.status, S_OK);
    ASSERT_EQ(call.picture.size(), 48u + 400 * 300 * 4);
    const Pixel p = At(call.picture, 400, 300, 200, 150);
    EXPECT_TRUE(Near(p, 0, 255, 0)) << p.r << " " << p.g << " " << p.b;
  }
}

TEST_F(BrowserSlow, LoadsSettleAfterTheQuietDelayOrTheMaximumAndReportTheirStatus) {
  {
    SCOPED_TRACE("a static page: 200 with its picture, after the quiet delay");
    ASSERT_EQ(Load("/quad.html", 0, 11), S_OK);
    VARIANT_BOOL loading = VARIANT_FALSE;
    EXPECT_EQ(session->get_IsLoading(&loading), S_OK);
    EXPECT_EQ(loading, VARIANT_TRUE);
    const auto call = Finish(0);
    EXPECT_EQ(call.httpResponse, 200u);
    EXPECT_EQ(call.status, S_OK);
    EXPECT_EQ(call.loadingID, 11u);
    EXPECT_GE(MsSinceStart(call), 600);
    ASSERT_EQ(call.picture.size(), 48u + 400 * 300 * 4);
    EXPECT_EQ(Header(call.picture), std::make_tuple(400, 300, 32, 400 * 300 * 4));
    const struct {
      int x, y, r, g, b;
    } quadrants[] = {{100, 75, 0, 255, 0}, {300, 75, 0, 0, 255}, {100, 225, 255, 255, 0}, {300, 225, 255, 255, 255}};
    for (const auto& q : quadrants) {
      const Pixel p = At(call.picture, 400, 300, q.x, q.y);
      EXPECT_TRUE(Near(p, q.r, q.g, q.b)) << q.x << "," << q.y << ": " << p.r << " " << p.g << " " << p.b;
    }
    EXPECT_EQ(session->get_IsLoading(&loading), S_OK);
    EXPECT_EQ(loading, VARIANT_FALSE);
  }
  ASSERT_EQ(session->SetPageRenderingTimeouts(kQuietMs, kMaximumMs), S_OK);
  const struct {
    const char* path;
    ULONG httpResponse;
    HRESULT status;
    bool picture;
    long atLeastMs;
  } cases[] = {
      {"/animated.html", 100, S_OK, true, kMaximumMs},
      {"/animated404.html", 404, BITMAPBROWSER_E_LOADERROR, false, kMaximumMs},
      {"/missing.html", 404, BITMAPBROWSER_E_LOADERROR, false, kQuietMs},
      {"/moved", 200, S_OK, true, kQuietMs},
  };
  ULONG id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t before = callback->calls.size();
    ASSERT_EQ(Load(c.path, 0, ++id), S_OK);
    const auto call = Finish(before);
    EXPECT_EQ(call.httpResponse, c.httpResponse);
    EXPECT_EQ(call.status, c.status);
    EXPECT_EQ(call.loadingID, id);
    EXPECT_EQ(call.hadPicture, c.picture);
    EXPECT_GE(MsSinceStart(call), c.atLeastMs);
    // Exactly one report per load.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(callback->calls.size(), before + 1);
  }
  {
    SCOPED_TRACE("text/plain with a content time-out of 0 does not wait for quiet");
    ASSERT_EQ(session->SetPageRenderingTimeouts(30000, 60000), S_OK);
    ASSERT_EQ(session->SetContentTimeout(Bstr(L"TEXT/PLAIN"), VARIANT_FALSE, 0), S_OK);
    const std::size_t before = callback->calls.size();
    ASSERT_EQ(Load("/plain.txt", 0, 40), S_OK);
    const auto call = Finish(before, 90s);
    EXPECT_EQ(call.httpResponse, 200u);
    EXPECT_EQ(call.status, S_OK);
    EXPECT_TRUE(call.hadPicture);
    EXPECT_LT(MsSinceStart(call), 30000);
  }
}

// A green page with a frame of `src` in its top left 200 x 150.
std::string FramedPage(const std::string& src) {
  return "<!doctype html><html><body style='margin:0;background:#00ff00'>"
         "<iframe src='" + src + "' style='position:fixed;left:0;top:0;width:200px;height:150px;border:0'>"
         "</iframe></body></html>";
}

TEST_F(BrowserSlow, FramesCountInTheirPageButTheTopDocumentDecidesItsLoad) {
  service.RouteFixed("/frame-blue.html", "<!doctype html><html><body style='background:#0000ff'></body></html>",
                     "text/html");
  service.RouteFixed("/framed.html", FramedPage("/frame-blue.html"), "text/html");
  service.RouteFixed("/framed-missing.html", FramedPage("/missing.html"), "text/html");
  service.RouteFixed("/framed-animated.html", FramedPage("/animated.html"), "text/html");
  // The repainting document two frames down.
  service.RouteFixed("/framed-twice.html", FramedPage("/framed-animated.html"), "text/html");
  ASSERT_EQ(session->SetPageRenderingTimeouts(kQuietMs, kMaximumMs), S_OK);
  const struct {
    const char* path;
    ULONG httpResponse;
    long atLeastMs;  // a page settled by its quiet delay says 200, one that never settled 100
    bool blueFrame;
  } cases[] = {
      // The frame's document loads and paints inside the page's picture; its load is not the page's.
      {"/framed.html", 200, kQuietMs, true},
      // A frame's 404 is not the page's status.
      {"/framed-missing.html", 200, kQuietMs, false},
      // A frame that keeps repainting keeps the page from settling, however deep it sits.
      {"/framed-animated.html", 100, kMaximumMs, false},
      {"/framed-twice.html", 100, kMaximumMs, false},
  };
  ULONG id = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t before = callback->calls.size();
    ASSERT_EQ(Load(c.path, 0, ++id), S_OK);
    const auto call = Finish(before);
    EXPECT_EQ(call.httpResponse, c.httpResponse);
    EXPECT_EQ(call.status, S_OK);
    EXPECT_EQ(call.loadingID, id);
    EXPECT_GE(MsSinceStart(call), c.atLeastMs);
    ASSERT_EQ(call.picture.size(), 48u + 400 * 300 * 4);
    const Pixel outside = At(call.picture, 400, 300, 300, 225);
    EXPECT_TRUE(Near(outside, 0, 255, 0)) << outside.r << " " << outside.g << " " << outside.b;
    if (c.blueFrame) {
      const Pixel frame = At(call.picture, 400, 300, 100, 75);
      EXPECT_TRUE(Near(frame, 0, 0, 255)) << frame.r << " " << frame.g << " " << frame.b;
    }
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(callback->calls.size(), before + 1);
  }
}

TEST_F(BrowserSlow, TimeOutsStopsAndReleasesEndLoadsAsTheClientExpects) {
  // An HTML page whose end the service holds back until the gate opens.
  const auto gate = service.NewGate();
  service.Route("/held.html", [gate](const vektest::ServiceRequest&, vektest::ServiceResponse& response) {
    response.raw = [gate](vektest::RawConnection& connection) {
      const std::string first =
          "<!doctype html><html><head><meta charset='utf-8'></head><body style='margin:0;background:#00ff00'>"
          "<div style='width:50px;height:50px;background:#0000ff'></div>";
      const std::string rest = "</body></html>";
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(first.size() + rest.size()) + "\r\nConnection: close\r\n\r\n";
      if (!connection.Write(head) || !connection.Write(first)) return;
      if (connection.WaitFor(*gate)) connection.Write(rest);
    };
  });
  {
    SCOPED_TRACE("a response held open times out with the page as far as it got");
    ASSERT_EQ(Load("/held.html", 5000, 1), S_OK);
    const auto call = Finish(0, 30s);
    EXPECT_EQ(call.httpResponse, 0u);
    EXPECT_EQ(call.status, BITMAPBROWSER_E_TIMEOUT);
    EXPECT_GE(MsSinceStart(call), 5000);
    EXPECT_LT(MsSinceStart(call), 15000);
    ASSERT_TRUE(call.hadPicture);
    ASSERT_EQ(call.picture.size(), 48u + 400 * 300 * 4);
    const Pixel below = At(call.picture, 400, 300, 200, 200);
    const Pixel block = At(call.picture, 400, 300, 10, 10);
    EXPECT_TRUE(Near(below, 0, 255, 0)) << below.r << " " << below.g << " " << below.b;
    EXPECT_TRUE(Near(block, 0, 0, 255)) << block.r << " " << block.g << " " << block.b;
  }
  {
    SCOPED_TRACE("a second load while one runs is refused; a stop ends the first at once");
    ASSERT_EQ(Load("/held.html", 0, 2), S_OK);
    EXPECT_EQ(Load("/quad.html", 0, 3), E_UNEXPECTED);
    VARIANT_BOOL loading = VARIANT_FALSE;
    EXPECT_EQ(session->get_IsLoading(&loading), S_OK);
    EXPECT_EQ(loading, VARIANT_TRUE);
    PumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(callback->calls.size(), 1u);
    EXPECT_EQ(session->StopLoading(), S_OK);
    ASSERT_EQ(callback->calls.size(), 2u);  // before StopLoading returned
    EXPECT_EQ(callback->calls[1].httpResponse, 0u);
    EXPECT_EQ(callback->calls[1].status, BITMAPBROWSER_E_CANCELLED);
    EXPECT_EQ(callback->calls[1].loadingID, 2u);
    EXPECT_FALSE(callback->calls[1].hadPicture);
    EXPECT_EQ(session->StopLoading(), S_OK);
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(callback->calls.size(), 2u);
  }
  {
    SCOPED_TRACE("without a callback the load ends unseen");
    ASSERT_EQ(session->put_Callback(nullptr), S_OK);
    ASSERT_EQ(session->SetContentTimeout(Bstr(L"text/html"), VARIANT_FALSE, 0), S_OK);
    ASSERT_EQ(Load("/quad.html", 0, 4, 800, 600), S_OK);
    VARIANT_BOOL loading = VARIANT_TRUE;
    EXPECT_TRUE(PumpUntil([&] { return session->get_IsLoading(&loading) == S_OK && loading == VARIANT_FALSE; }, 20s));
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(callback->calls.size(), 2u);
  }
  {
    SCOPED_TRACE("with the engine killed the snapshot is the session's size in pure red");
    IUnknown* picture = nullptr;
    ASSERT_EQ(session->CopySnapshot(VARIANT_TRUE, VARIANT_TRUE, &picture), S_OK);
    const auto live = StreamBytes(picture);
    picture->Release();
    ASSERT_EQ(live.size(), 48u + 800 * 600 * 4);
    EXPECT_TRUE(Near(At(live, 800, 600, 200, 150), 0, 255, 0));

    const auto engines = ProcessesMentioning((vekc.folder() / "profile/default").string());
    ASSERT_FALSE(engines.empty());
    for (pid_t engine : engines) ::kill(engine, SIGKILL);
    for (pid_t engine : engines) EXPECT_TRUE(WaitGone(engine, 10s).has_value());
    // The host ends once it sees its engine gone; until then a snapshot is pure red.
    picture = nullptr;
    const HRESULT copied = session->CopySnapshot(VARIANT_FALSE, VARIANT_FALSE, &picture);
    if (copied == S_OK) {
      const auto red = StreamBytes(picture);
      picture->Release();
      ASSERT_EQ(red.size(), 48u + 800 * 600 * 4);
      EXPECT_EQ(Header(red), std::make_tuple(800, 600, 32, 800 * 600 * 4));
      std::size_t notRed = 0;
      for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) notRed += !Near(At(red, 800, 600, x, y), 255, 0, 0);
      EXPECT_EQ(notRed, 0u);
    } else {
      EXPECT_EQ(copied, RPC_E_DISCONNECTED);
    }
  }
  {
    SCOPED_TRACE("a host whose engine died ends by itself");
    EXPECT_TRUE(WaitGone(host, 10s).has_value());
    session->Release();
    session = nullptr;
  }
  gate->Open();
}

}  // namespace
