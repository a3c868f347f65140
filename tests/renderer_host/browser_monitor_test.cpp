// The browser and its load watching on a scripted engine browser, with the clock in the test's
// hands: when each load ends, how it is reported, the snapshot, the chrome and the window count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "platform/time/time.h"
#include "renderer_host/browser.h"
#include "renderer_host/capture_jobs.h"
#include "renderer_host/interface/interfaces.h"
#include "renderer_host/picture_stream.h"
#include "renderer_host/session.h"
#include "renderer_host/trace.h"
#include "renderer_host/web_browser_chrome.h"
#include "tests/renderer_host/host_test_support.h"
#include "tests/support/test_support.h"

namespace {

using plat::gecko::EngineEvent;
using plat::gecko::EngineEventKind;
using vekc::Browser;
using vekc::ContentTimeout;

// An engine browser that does what the test says and reports like the engine.
class ScriptedBrowser;
// Shared by the fixture and the browsers made from it: the tests set the switches, the browsers
// read them and write down what was asked. It outlives the browsers, so a test can still read
// `destroyed` after its browser is gone. Nothing resets it between loads of one test.
struct Script {
  ScriptedBrowser* browser = nullptr;  // the newest
  std::vector<std::string> urls;
  int stops = 0;
  bool refuse = false;
  bool stopEnds = true;  // a stop ends the load (as window.stop() does)
  bool capture = true;
  int captureWidth = 0, captureHeight = 0;  // the picture's size when not the viewport's
  bool destroyed = false;
  int width = 0, height = 0;
  bool offThread = false;               // captures on a job of its own
  std::shared_future<void> captureGate;  // such a capture waits for it when set
};

// The page: blue everywhere.
plat::gecko::Picture BluePage(int width, int height) {
  plat::gecko::Picture picture;
  picture.width = width;
  picture.height = height;
  // The cast comes before the multiplication, so the byte count is worked out in size_t and not in
  // int.
  picture.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
  // A pixel is four bytes beginning with blue, so every fourth byte is set: a picture of 2 by 1
  // has 8 bytes, of which 0 and 4 become 255.
  for (std::size_t i = 0; i < picture.bgra.size(); i += 4) picture.bgra[i] = 255;
  return picture;
}

// Makes no events of its own: Navigate and Stop only record the request and give the scripted
// answer, and the test then fires what an engine would report. That leaves the order and the
// moment of each event to the test.
class ScriptedBrowser final : public vekc::WebBrowser {
public:
  explicit ScriptedBrowser(Script& script) : m_script(script) { m_script.browser = this; }
  ~ScriptedBrowser() override {
    // An older browser may go after a newer one was made; the pointer to the newer one must then
    // stay.
    if (m_script.browser == this) m_script.browser = nullptr;
  }
  // Opens the inherited Notify to the tests. With `topDocument` false the event counts as a
  // frame's.
  void Fire(const EngineEvent& event, bool topDocument) { Notify(event, topDocument); }
  bool Navigate(const std::string& url, std::string& navigation, std::string& why) override {
    // A refusal leaves before the address is recorded, so the names count accepted navigations
    // only: the first is nav1, the third nav3. Tests build the name of the current load from
    // urls.size() in the same way.
    if (m_script.refuse) {
      why = "refused";
      return false;
    }
    m_script.urls.push_back(url);
    navigation = "nav" + std::to_string(m_script.urls.size());
    return true;
  }
  bool Stop() override {
    ++m_script.stops;
    return m_script.stopEnds;
  }
  bool SetSize(int width, int height) override {
    // The size is kept even when the call fails, and both ways of capturing take their picture's
    // size from it.
    m_script.width = width;
    m_script.height = height;
    return !m_script.destroyed;
  }
  bool Capture(plat::gecko::Picture& picture) override {
    if (!m_script.capture) return false;
    // Width and height are replaced separately, and 0 means the size last set.
    picture = BluePage(m_script.captureWidth ? m_script.captureWidth : m_script.width,
                       m_script.captureHeight ? m_script.captureHeight : m_script.height);
    return true;
  }
  Capturer OffThreadCapturer() override {
    // An empty capturer says that this browser can't capture on another thread; such tests get
    // their pictures through Capture.
    if (!m_script.offThread) return {};
    // Size and gate are copied into the closure. The job may still be waiting when the browser is
    // destroyed, so it must not reach back to the browser or the script. It also means that the
    // gate has to be in the script before the capturer is asked for.
    return [width = m_script.width, height = m_script.height, gate = m_script.captureGate](
               plat::gecko::Picture& picture) {
      // A default-made future has no state and must not be waited on; without a gate the capture
      // runs straight through.
      if (gate.valid()) gate.wait();
      picture = BluePage(width, height);
      return true;
    };
  }
  void Destroy() override { m_script.destroyed = true; }
  bool IsDestroyed() const override { return m_script.destroyed; }

private:
  // Held by reference, so the script must live longer than each browser made on it.
  Script& m_script;
};

// One call of the listener, with the picture reduced to what the tests compare.
struct Report {
  ULONG httpResponse;
  HRESULT status;
  ULONG loadingID;
  bool picture;
  // The colour of the bottom-right pixel; it stays 0, as the width does, when there was no picture
  // or it was too short to read.
  COLORREF corner;
  int width;
  // The tick count at the report, taken from the test's clock, so that differences between two of
  // them are exact.
  DWORD at;
};

class Recorder final : public vekc::BrowserListener {
public:
  void OnFinishedRendering(ULONG httpResponse, HRESULT status, ULONG loadingID, IStream* picture) override {
    Report report{httpResponse, status, loadingID, picture != nullptr, 0, 0, plat::TickCount()};
    if (picture) {
      // The rows run bottom-up after the header: the bottom-right pixel ends the first row.
      const std::vector<BYTE> bytes = hosttest::StreamBytes(picture);
      LONG width = 0;
      // The width is read from byte 4 of the header. A stream shorter than the header leaves it 0,
      // and the check below then skips the pixel.
      if (bytes.size() >= vekc::kPictureHeaderBytes) std::memcpy(&width, &bytes[4], sizeof width);
      // A row needs no padding at four bytes a pixel: with a width of 64 the last pixel starts 63
      // * 4 = 252 bytes after the header. For a width of 0 the result is meaningless and is thrown
      // away by the next condition.
      const std::size_t corner = vekc::kPictureHeaderBytes + static_cast<std::size_t>(width - 1) * 4;
      if (width > 0 && bytes.size() >= corner + 4) {
        report.width = width;
        // The bytes lie blue, green, red, and RGB takes them the other way round.
        report.corner = RGB(bytes[corner + 2], bytes[corner + 1], bytes[corner]);
      }
    }
    reports.push_back(report);
  }
  std::vector<Report> reports;
};

// Gives each test one Browser on a ScriptedBrowser, a clock that moves only when told and a
// recorder of the reports. A test starts a load, fires the engine's events by hand, advances the
// clock and looks at what was reported.
class BrowserMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The factory has to be in place before the Browser is made, as that is when the engine
    // browser is created. The earlier factory is kept for TearDown.
    previous = vekc::SetWebBrowserFactory([this] { return std::make_unique<ScriptedBrowser>(script); });
    browser = std::make_unique<Browser>(&recorder, true);
    ASSERT_TRUE(browser->created());
  }
  void TearDown() override {
    // The Browser goes while its script and recorder still exist. A test that has already reset it
    // loses nothing by the second reset.
    browser.reset();
    vekc::WaitForCaptureJobs();  // a case's snapshot threads end with it
    vekc::SetWebBrowserFactory(previous);
  }

  void Event(EngineEventKind kind, const std::string& navigation, const std::string& url = "http://a.test/",
             int status = 0, const std::string& mime = "") {
    EngineEvent e;
    e.kind = kind;
    e.context = "ctx";
    e.navigation = navigation;
    e.url = url;
    e.status = status;
    e.mimeType = mime;
    // Goes to the newest browser as an event of the top document. When a test makes a second one,
    // the fixture's own browser no longer hears these events.
    script.browser->Fire(e, true);
  }
  // The engine's notifications of a whole load of navigation `n`.
  void Loaded(const std::string& n, int status = 200, const std::string& mime = "text/html") {
    Event(EngineEventKind::NavigationStarted, n);
    Event(EngineEventKind::Response, n, "http://a.test/", status, mime);
    Event(EngineEventKind::Load, n);
  }
  void Advance(DWORD ms) {
    // Moving the clock alone fires nothing: due timers are delivered by the pump. This is why
    // tests can step to one millisecond before a deadline, find no report, and take the last step.
    clock.AdvanceMs(ms);
    loop.PumpPending();
  }
  void Repaint() { Event(EngineEventKind::Repaint, ""); }

  // The order matters for the teardown, which runs backwards: the loop goes before the clock it
  // reads, and the script and the recorder are still there when the browser goes.
  plat::ManualClock clock;
  plat::ScopedClock useClock{clock};
  plat::MessageLoop loop;
  Script script;
  Recorder recorder;
  vekc::WebBrowserFactory previous;
  std::unique_ptr<Browser> browser;
};

// The entry has to be the beginning of the page's type, not the reverse: a partial text/html takes
// text/htmlx, while an exact text/html refuses both text/htmlx and the shorter text/htm.
TEST(ContentTimeouts, MatchIgnoringCaseExactlyOrByTheirBeginning) {
  const struct {
    const char* type;
    bool partial;
    const char* contentType;
    bool matches;
  } cases[] = {
      {"text/plain", false, "text/plain", true}, {"image/", true, "IMAGE/PNG", true},
      {"image/", true, "text/html", false},      {"text/html", false, "TEXT/HTML", true},
      {"text/html", false, "text/htmlx", false}, {"text/html", true, "text/htmlx", true},
      {"text/html", false, "text/htm", false},
  };
  for (const auto& c : cases) {
    // The third value is the entry's delay, which plays no part in matching.
    EXPECT_EQ(vekc::ContentTypeMatches({c.type, c.partial, 0}, c.contentType), c.matches)
        << c.type << (c.partial ? " partial " : " exact ") << c.contentType;
  }
}

TEST(TimerMap, HoldsAHundredTimersAndHandsEachBackOnce) {
  // Never started; the map only needs an address to hand back.
  vekc::BrowserMonitor monitor;
  for (UINT_PTR id = 1; id <= vekc::timer_map::kMaxTimers; ++id) EXPECT_TRUE(vekc::timer_map::Add(id, &monitor));
  // The map is full, so one more id is refused, and the refused id is not found afterwards.
  EXPECT_FALSE(vekc::timer_map::Add(1000, &monitor));
  EXPECT_EQ(vekc::timer_map::Take(1000), nullptr);
  // Take removes what it returns, so a second Take of the same id finds nothing.
  EXPECT_EQ(vekc::timer_map::Take(7), &monitor);
  EXPECT_EQ(vekc::timer_map::Take(7), nullptr);
  vekc::timer_map::Remove(100);
  // Two entries are gone from the full map: 7 was taken and 100 removed.
  EXPECT_EQ(vekc::timer_map::Count(), vekc::timer_map::kMaxTimers - 2);
  // The map is shared by the whole process, so it is emptied for the tests that follow. Ids 7 and
  // 100 are already out, and removing them again changes nothing.
  for (UINT_PTR id = 1; id <= vekc::timer_map::kMaxTimers; ++id) vekc::timer_map::Remove(id);
  EXPECT_EQ(vekc::timer_map::Count(), 0u);
}

// A timer whose monitor is gone is killed when it fires, and nothing else happens.
TEST_F(BrowserMonitorTest, AnUnmappedTimerIsKilledWhenItFires) {
  ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 1000, 1), S_OK);
  // Takes the time-out's entry out behind the browser's back. The timer itself still runs, so it
  // fires with no monitor to find.
  for (UINT_PTR id = 1; id < 1000; ++id) vekc::timer_map::Remove(id);
  Advance(1000);
  // The second turn shows that the timer doesn't bring a late report. The load is now without its
  // time-out and runs on until it is stopped.
  Advance(1000);
  EXPECT_TRUE(recorder.reports.empty());
  EXPECT_TRUE(browser->IsLoading());
  browser->StopLoading();
  EXPECT_EQ(recorder.reports.size(), 1u);
}

TEST_F(BrowserMonitorTest, AStaticPageSettlesAfterTheQuietDelayWithItsStatusAndPicture) {
  // A time-out of 0 means none, so no time-out timer runs; 7 is the loading id that must come back
  // in the report.
  ASSERT_EQ(browser->SyncLoadURL(640, 480, "http://a.test/", 0, 7), S_OK);
  EXPECT_EQ(script.width, 640);
  EXPECT_FALSE(browser->monitor().timeoutTimerRuns());
  EXPECT_TRUE(browser->IsLoading());
  Loaded("nav1");
  EXPECT_TRUE(browser->monitor().restartOnRepaint());
  const DWORD loadEnd = plat::TickCount();
  // The quiet delay is 600 ms from the load's end: nothing at 599, the report at 600.
  Advance(599);
  EXPECT_TRUE(recorder.reports.empty());
  Advance(1);
  ASSERT_EQ(recorder.reports.size(), 1u);
  const Report& r = recorder.reports[0];
  EXPECT_EQ(r.httpResponse, 200u);
  EXPECT_EQ(r.status, S_OK);
  EXPECT_EQ(r.loadingID, 7u);
  EXPECT_TRUE(r.picture);
  EXPECT_EQ(r.width, 640);
  // Blue shows that the engine's picture went through the whole stream, and not the red used where
  // there is none.
  EXPECT_EQ(r.corner, RGB(0, 0, 255));
  EXPECT_EQ(r.at - loadEnd, 600u);
  EXPECT_FALSE(browser->IsLoading());
  // Notifications after the end report nothing more.
  Repaint();
  Event(EngineEventKind::Load, "nav1");
  Advance(1000);
  EXPECT_EQ(recorder.reports.size(), 1u);
}

TEST_F(BrowserMonitorTest, RepaintsPutTheEndOffUntilTheMaximumSettleTime) {
  const struct {
    // What the engine reports, then what the listener must get. A good page that never comes to
    // rest is reported with 100 in place of its 200, still as a success with a picture.
    int status;
    ULONG httpResponse;
    HRESULT result;
    bool picture;
  } cases[] = {
      {200, 100, S_OK, true},
      {404, 404, BITMAPBROWSER_E_LOADERROR, false},  // an error page stays an error page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    recorder.reports.clear();
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 1), S_OK);
    // The browser is used again for each row, so the navigation's number goes on counting.
    const std::string n = "nav" + std::to_string(script.urls.size());
    Repaint();  // before the load end: nothing to put off
    Loaded(n, c.status);
    const DWORD loadEnd = plat::TickCount();
    // A repaint every 100 ms restarts the 600 ms delay before it can run out, so only the maximum
    // can end the load. The limit of 5000 ms keeps a failure from looping forever.
    while (recorder.reports.empty() && plat::TickCount() - loadEnd < 5000) {
      Advance(100);
      Repaint();
    }
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].httpResponse, c.httpResponse);
    EXPECT_EQ(recorder.reports[0].status, c.result);
    EXPECT_EQ(recorder.reports[0].picture, c.picture);
    // Counted from the load's end, not from the last repaint.
    EXPECT_EQ(recorder.reports[0].at - loadEnd, 1800u);
  }
  {
    SCOPED_TRACE("one late repaint restarts the quiet delay");
    recorder.reports.clear();
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 1), S_OK);
    Loaded("nav" + std::to_string(script.urls.size()));
    const DWORD loadEnd = plat::TickCount();
    Advance(400);
    Repaint();
    Advance(599);
    EXPECT_TRUE(recorder.reports.empty());
    Advance(1);
    ASSERT_EQ(recorder.reports.size(), 1u);
    // The repaint at 400 restarts the delay, which ends at 400 + 600 = 1000. That is below the
    // maximum of 1800, so the page counts as settled and keeps its 200.
    EXPECT_EQ(recorder.reports[0].at - loadEnd, 1000u);
    EXPECT_EQ(recorder.reports[0].httpResponse, 200u);
  }
}

TEST_F(BrowserMonitorTest, ContentTimeoutsChooseTheDelayAndIgnoreRepaints) {
  EXPECT_TRUE(browser->AddContentTimeout({"text/plain", false, 0}));
  // Partial, so it takes image/png as well, and being entered earlier it gives 300 and not the
  // 5000 of the exact entry below.
  EXPECT_TRUE(browser->AddContentTimeout({"image/", true, 300}));
  EXPECT_TRUE(browser->AddContentTimeout({"image/png", false, 5000}));  // the first entry wins
  const struct {
    const char* mime;
    ULONG delay;
  } cases[] = {{"text/plain", 0}, {"image/png", 300}, {"text/html", 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mime);
    recorder.reports.clear();
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 1), S_OK);
    Loaded("nav" + std::to_string(script.urls.size()), 200, c.mime);
    const DWORD loadEnd = plat::TickCount();
    EXPECT_EQ(browser->monitor().currentDelay(), c.delay);
    // Pumps without moving the clock, so that a delay of 0 is reported at the very tick of the
    // load's end.
    loop.PumpPending();
    while (recorder.reports.empty() && plat::TickCount() - loadEnd < 5000) {
      Advance(100);
      // Types with an entry must keep their delay in spite of repaints: image/png ends at 300
      // although it repaints at 100 and 200. text/html has no entry and would be put off, so it
      // gets none and ends after the usual 600.
      if (c.delay != 600) Repaint();
    }
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].at - loadEnd, c.delay == 0 ? 0u : c.delay);
  }
}

TEST_F(BrowserMonitorTest, StatusesOfDocumentsNotFetchedOverHttpFailuresAndLocationChanges) {
  {
    SCOPED_TRACE("a data: document finishes with status 0");
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "data:text/html,x", 0, 1), S_OK);
    Event(EngineEventKind::NavigationStarted, "nav1", "data:text/html,x");
    // No Response event was fired for this document, so there is no status to report and 0 stands.
    Event(EngineEventKind::Load, "nav1", "data:text/html,x");
    Advance(600);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].httpResponse, 0u);
    EXPECT_EQ(recorder.reports[0].status, S_OK);
  }
  {
    SCOPED_TRACE("a fetch error is a load error without a picture");
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 2), S_OK);
    Event(EngineEventKind::NavigationStarted, "nav1");  // stale: started before this load
    Event(EngineEventKind::NavigationStarted, "nav2");
    // An error ends the load through the same quiet delay as a good page, hence the 600 ms before
    // the report.
    Event(EngineEventKind::FetchError, "nav2");
    Advance(600);
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1].status, BITMAPBROWSER_E_LOADERROR);
    EXPECT_EQ(recorder.reports[1].httpResponse, 0u);
    EXPECT_FALSE(recorder.reports[1].picture);
  }
  {
    SCOPED_TRACE("the engine's end fails the load under way");
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 9), S_OK);
    const std::string n = "nav" + std::to_string(script.urls.size());
    Event(EngineEventKind::NavigationStarted, n);
    // The event names no navigation, yet it has to fail whichever load is running.
    Event(EngineEventKind::Gone, "");
    Advance(600);
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[2].status, BITMAPBROWSER_E_LOADERROR);
    EXPECT_EQ(recorder.reports[2].loadingID, 9u);
    // Drops this report so that the counts in the blocks below go on from two.
    recorder.reports.pop_back();
  }
  {
    SCOPED_TRACE("a location change kills the settle timer; the next document end settles the page");
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 3), S_OK);
    Loaded("nav" + std::to_string(script.urls.size()));
    Advance(300);
    // Comes 300 ms into the quiet delay and cancels it. The 2000 ms that follow bring no report,
    // though the load is still running.
    Event(EngineEventKind::FragmentNavigated, "fragment", "http://a.test/#b");
    EXPECT_FALSE(browser->monitor().pageLoadedTimerRuns());
    Advance(2000);
    EXPECT_EQ(recorder.reports.size(), 2u);
    // This name was never given out by Navigate, but the page started it while the load was
    // running, so its end and its status 201 finish the load.
    Loaded("own", 201);  // a navigation of the page itself
    Advance(600);
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[2].httpResponse, 201u);
  }
  {
    SCOPED_TRACE("an about: document ends only by its time-out");
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "about:blank", 1000, 4), S_OK);
    const std::string n = "nav" + std::to_string(script.urls.size());
    Event(EngineEventKind::NavigationStarted, n, "about:blank");
    Event(EngineEventKind::Load, n, "about:blank");
    // A normal page would have been reported after 600 ms; here nothing comes until the time-out
    // at 1000.
    Advance(999);
    EXPECT_EQ(recorder.reports.size(), 3u);
    Advance(1);
    ASSERT_EQ(recorder.reports.size(), 4u);
    EXPECT_EQ(recorder.reports[3].status, BITMAPBROWSER_E_TIMEOUT);
  }
}

TEST_F(BrowserMonitorTest, TimeOutsStopsRefusalsAndSecondLoads) {
  {
    SCOPED_TRACE("the time-out stops the load and reports it with a picture");
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 5000, 1), S_OK);
    EXPECT_TRUE(browser->monitor().timeoutTimerRuns());
    Event(EngineEventKind::NavigationStarted, "nav1");
    // Only one load at a time: the second is refused before it reaches the engine, so no address
    // is recorded, and the first goes on with its own id and time-out.
    EXPECT_EQ(browser->SyncLoadURL(100, 100, "http://b.test/", 0, 2), E_UNEXPECTED);
    EXPECT_EQ(script.urls.size(), 1u);
    Advance(4999);
    EXPECT_TRUE(recorder.reports.empty());
    Advance(1);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].httpResponse, 0u);
    EXPECT_EQ(recorder.reports[0].status, BITMAPBROWSER_E_TIMEOUT);
    EXPECT_EQ(recorder.reports[0].loadingID, 1u);
    EXPECT_TRUE(recorder.reports[0].picture);
    EXPECT_FALSE(browser->IsLoading());
    // The engine's late end of a load already reported must not report it again.
    Event(EngineEventKind::Load, "nav1");
    Advance(2000);
    EXPECT_EQ(recorder.reports.size(), 1u);
  }
  {
    SCOPED_TRACE("a stop reports the cancel once, before it returns, also with a content time-out of 0");
    // With a delay of 0 the page could settle the moment its load ends, so this checks that a stop
    // isn't reported as a finished page.
    ASSERT_TRUE(browser->AddContentTimeout({"text/html", false, 0}));
    ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 3), S_OK);
    Event(EngineEventKind::NavigationStarted, "nav2");
    Event(EngineEventKind::Response, "nav2", "http://a.test/", 200, "text/html");
    EXPECT_EQ(browser->StopLoading(), S_OK);
    // Checked without pumping the loop: the report is made inside StopLoading itself.
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1].status, BITMAPBROWSER_E_CANCELLED);
    EXPECT_EQ(recorder.reports[1].loadingID, 3u);
    EXPECT_FALSE(recorder.reports[1].picture);
    // With no load under way a stop succeeds and reports nothing.
    EXPECT_EQ(browser->StopLoading(), S_OK);
    Event(EngineEventKind::Load, "nav2");
    Advance(1000);
    EXPECT_EQ(recorder.reports.size(), 2u);
  }
  {
    SCOPED_TRACE("a refused address leaves the browser idle; the next load starts");
    script.refuse = true;
    // The load fails in the call itself, so no report follows, and the time-out of 1000 asked for
    // must not be left running.
    EXPECT_EQ(browser->SyncLoadURL(100, 100, "bad:", 1000, 4), E_FAIL);
    EXPECT_FALSE(browser->IsLoading());
    EXPECT_FALSE(browser->monitor().timeoutTimerRuns());
    script.refuse = false;
    EXPECT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 5), S_OK);
    // While a load runs, that is the answer even for a width of 0; only an idle browser gets as
    // far as refusing the size.
    EXPECT_EQ(browser->SyncLoadURL(0, 100, "http://a.test/", 0, 5), E_UNEXPECTED);
    browser->StopLoading();
    EXPECT_EQ(browser->SyncLoadURL(0, 100, "http://a.test/", 0, 6), E_FAIL);  // no size
  }
  // Settling, time-out, stop and refusal have each taken their timers out of the shared map.
  EXPECT_EQ(vekc::timer_map::Count(), 0u);
}

// A browser that captures off the host's thread: the load is reported once its snapshot is ready
// and counts as running until then; a stop or the Browser's end meanwhile drops the snapshot.
TEST_F(BrowserMonitorTest, ASnapshotTakenOffTheHostsThreadIsReportedWhenReady) {
  script.offThread = true;
  // A delay of 0 lets the snapshot follow the load's end without moving the clock.
  browser->AddContentTimeout({"text/html", false, 0});
  auto loadUntilSnapshot = [&](const std::string& navigation, ULONG id, std::promise<void>& gate) {
    // Must be set before the load, as the capturer copies the gate when it is made. Sharing the
    // future lets that copy and the script wait on the same promise.
    script.captureGate = gate.get_future().share();
    ASSERT_EQ(browser->SyncLoadURL(64, 32, "http://a.test/", 0, id), S_OK);
    Loaded(navigation);
    EXPECT_TRUE(browser->IsLoading());
  };
  {
    // If a check leaves the block early, destroying the promise also makes its future ready, so a
    // waiting job ends and TearDown doesn't hang.
    std::promise<void> gate;
    loadUntilSnapshot("nav1", 7, gate);
    EXPECT_TRUE(recorder.reports.empty());
    // The page has loaded, but the load isn't over until its snapshot is reported.
    EXPECT_EQ(browser->SyncLoadURL(64, 32, "http://b.test/", 0, 8), E_UNEXPECTED);
    gate.set_value();
    // The job runs on a real thread, so this waits in real time; the pumping lets its result reach
    // this thread.
    EXPECT_TRUE(vektest::WaitUntil([&] {
      loop.PumpPending();
      return !recorder.reports.empty();
    }));
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].httpResponse, 200u);
    EXPECT_EQ(recorder.reports[0].status, S_OK);
    EXPECT_EQ(recorder.reports[0].loadingID, 7u);
    EXPECT_EQ(recorder.reports[0].width, 64);
    EXPECT_EQ(recorder.reports[0].corner, RGB(0, 0, 255));
    EXPECT_FALSE(browser->IsLoading());
  }
  {
    SCOPED_TRACE("a stop while the snapshot is taken reports the cancel at once");
    std::promise<void> gate;
    loadUntilSnapshot("nav2", 9, gate);
    EXPECT_EQ(browser->StopLoading(), S_OK);
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1].status, BITMAPBROWSER_E_CANCELLED);
    EXPECT_EQ(recorder.reports[1].loadingID, 9u);
    EXPECT_FALSE(recorder.reports[1].picture);
    EXPECT_FALSE(browser->IsLoading());
    // The job now finishes a picture nobody wants. Waiting for it and then pumping gives a wrong
    // second report its chance to arrive before the count is checked.
    gate.set_value();
    vekc::WaitForCaptureJobs();
    loop.PumpPending();
    EXPECT_EQ(recorder.reports.size(), 2u);
  }
  {
    SCOPED_TRACE("the Browser's end drops a snapshot still being taken");
    std::promise<void> gate;
    loadUntilSnapshot("nav3", 10, gate);
    auto other = std::make_unique<Browser>(&recorder, true);  // keeps the loop from quitting
    // Goes while the job still waits at the gate. The count below stays at two: neither the
    // picture nor a cancel is reported for a Browser that ends.
    browser.reset();
    gate.set_value();
    vekc::WaitForCaptureJobs();
    EXPECT_TRUE(loop.PumpPending());
    EXPECT_EQ(recorder.reports.size(), 2u);
  }
}

// A client that calls the session back from LoadCompleted: a page that settled is still loading
// then, so a new load is refused; after a time-out the load has ended and a new one starts.
TEST_F(BrowserMonitorTest, InsideLoadCompletedASettledPageIsStillLoading) {
  script.offThread = true;  // as the host's engine captures
  // Making the session makes a browser through the same factory and script, so the events fired
  // below go to the session's browser and not to the fixture's.
  auto* session = new vekc::CacheVekSession;  // its browser is the newest scripted one
  auto* callback = new hosttest::RecordingCallback;
  ASSERT_EQ(session->put_Callback(callback), S_OK);
  struct Seen {
    HRESULT status;
    VARIANT_BOOL loading;
    HRESULT load;
  };
  std::vector<Seen> seen;
  BSTR next = SysAllocString(L"http://next.test/");
  // Runs from within the client's LoadCompleted and tries both questions there: whether the
  // session is loading, and whether it takes a new load.
  callback->during = [&](HRESULT status) {
    // Starts from S_FALSE, which is neither of the two results expected of LoadURL.
    Seen s{status, VARIANT_FALSE, S_FALSE};
    EXPECT_EQ(session->get_IsLoading(&s.loading), S_OK);
    s.load = session->LoadURL(64, 32, next, 0, 99);
    seen.push_back(s);
  };
  BSTR url = SysAllocString(L"http://a.test/");
  BSTR html = SysAllocString(L"text/html");
  // With no delay for text/html the page settles without the clock being moved.
  session->SetContentTimeout(html, VARIANT_FALSE, 0);
  SysFreeString(html);
  ASSERT_EQ(session->LoadURL(64, 32, url, 0, 7), S_OK);
  // The fixture's browser has loaded nothing, so the session's first navigation is nav1.
  Loaded("nav1");
  ASSERT_TRUE(vektest::WaitUntil([&] {
    loop.PumpPending();
    return !seen.empty();
  }));
  EXPECT_EQ(seen[0].status, S_OK);
  EXPECT_EQ(seen[0].loading, VARIANT_TRUE);
  EXPECT_EQ(seen[0].load, E_UNEXPECTED);
  // Asked again after the callback has returned: by then the load is over.
  VARIANT_BOOL loading = VARIANT_TRUE;
  EXPECT_EQ(session->get_IsLoading(&loading), S_OK);
  EXPECT_EQ(loading, VARIANT_FALSE);

  // A time-out has left the load before the report: the load asked for from it starts.
  ASSERT_EQ(session->LoadURL(64, 32, url, 500, 8), S_OK);
  Advance(500);
  ASSERT_TRUE(vektest::WaitUntil([&] {
    loop.PumpPending();
    return seen.size() == 2u;
  }));
  EXPECT_EQ(seen[1].status, BITMAPBROWSER_E_TIMEOUT);
  EXPECT_EQ(seen[1].loading, VARIANT_FALSE);
  EXPECT_EQ(seen[1].load, S_OK);
  // The load refused in the first callback never reached the engine, so this address is there only
  // because of the second one.
  EXPECT_EQ(script.urls.back(), "http://next.test/");
  SysFreeString(url);
  SysFreeString(next);
  // The load started from the callback is still running, and the hook uses the session and this
  // test's locals. It is taken away first so that a report made while the session goes can't run
  // it.
  callback->during = nullptr;
  session->Release();
  callback->Release();
}

TEST_F(BrowserMonitorTest, AnEngineThatDoesNotStopIsAbandonedAfterTenSeconds) {
  script.stopEnds = false;
  ASSERT_EQ(browser->SyncLoadURL(100, 100, "http://a.test/", 0, 1), S_OK);
  Event(EngineEventKind::NavigationStarted, "nav1");
  std::atomic<bool> stop{false};
  // StopLoading blocks this thread while it waits for the engine, so another thread has to move
  // the clock. At 500 ms for each 5 ms of sleep, ten seconds pass in 20 steps, about a tenth of a
  // second.
  std::thread ticker([&] {
    while (!stop) {
      clock.AdvanceMs(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const DWORD start = plat::TickCount();
  EXPECT_EQ(browser->StopLoading(), S_OK);
  stop = true;
  ticker.join();
  // At least, not exactly: the ticker moves in steps of 500 ms and may step again before it is
  // stopped.
  EXPECT_GE(plat::TickCount() - start, vekc::BrowserMonitor::kStopGiveUpMs);
  ASSERT_EQ(script.urls.size(), 2u);
  // Having given up on the stop, the monitor sends the engine to a blank page and still reports
  // the cancel.
  EXPECT_EQ(script.urls[1], "about:blank");
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.reports[0].status, BITMAPBROWSER_E_CANCELLED);
}

TEST_F(BrowserMonitorTest, SnapshotIsTheBrowsersSizeAndRedWhereTheEngineGaveNothing) {
  // Only gives the browser its size of 80 by 60, which stays after the stop; the snapshots below
  // are taken with no load running.
  ASSERT_EQ(browser->SyncLoadURL(80, 60, "http://a.test/", 0, 1), S_OK);
  browser->StopLoading();
  const struct {
    bool capture;
    int width, height;  // of the engine's picture, 0: the viewport's
  } cases[] = {{true, 0, 0}, {false, 0, 0}, {true, 50, 40}};
  for (const auto& c : cases) {
    script.capture = c.capture;
    script.captureWidth = c.width;
    script.captureHeight = c.height;
    HBITMAP bitmap = browser->CopySnapshot(false, false);
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 80);
    EXPECT_EQ(info.bmHeight, 60);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Blue where the engine's picture reaches, red elsewhere.
    const int pageWidth = !c.capture ? 0 : c.width ? c.width : 80;
    const int pageHeight = !c.capture ? 0 : c.height ? c.height : 60;
    // Counted and checked once, so that a wrong picture gives one failure and not thousands.
    int wrong = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x)
        wrong += GetPixel(dc, x, y) != (x < pageWidth && y < pageHeight ? RGB(0, 0, 255) : RGB(255, 0, 0));
    EXPECT_EQ(wrong, 0) << c.capture << " " << c.width;
    // GDI doesn't delete a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
}

TEST_F(BrowserMonitorTest, TheLastBrowserWindowGoneEndsTheLoop) {
  EXPECT_EQ(vekc::WebBrowserChromeUI::WindowCount(), 1);
  auto second = std::make_unique<Browser>(&recorder, true);
  EXPECT_EQ(vekc::WebBrowserChromeUI::WindowCount(), 2);
  second.reset();
  EXPECT_TRUE(loop.PumpPending());  // no quit while a window lives
  browser.reset();
  EXPECT_EQ(vekc::WebBrowserChromeUI::WindowCount(), 0);
  EXPECT_TRUE(script.destroyed);
  // False means that the quit message was found; Run then returns at once with the exit code 0.
  EXPECT_FALSE(loop.PumpPending());
  EXPECT_EQ(loop.Run(), 0);
}

// The chrome hears its browser's progress besides the monitor: each end of the top document's
// network activity, and a document's end, which shows the window only of a browser opened as
// chrome that nobody sized. Frames' notifications are not its own.
TEST_F(BrowserMonitorTest, TheChromeHearsTheTopDocumentsProgress) {
  std::vector<std::string> lines;
  // The sink writes into a local list, so the old one has to be put back before the test ends.
  const vekc::TraceSink old = vekc::SetTraceSink([&lines](int, const std::string& text) { lines.push_back(text); });
  // Compares whole lines, so the newline that ends each trace text belongs to the expected string.
  const auto count = [&lines](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
  vekc::WebBrowserChrome* chrome = browser->chrome();
  ASSERT_NE(chrome, nullptr);
  ASSERT_EQ(browser->SyncLoadURL(64, 32, "http://a.test/", 0, 1), S_OK);
  Loaded("nav1");
  EXPECT_EQ(count("WebBrowserChromeUI::UpdateNetworkStopped\n"), 1);
  EXPECT_EQ(count("WebBrowserChromeUI::ShowWindow\n"), 0);  // the host's flags never show it

  // Now one of the two conditions for showing the window holds by flag, and the other because
  // nobody has sized the browser yet.
  ASSERT_EQ(chrome->SetChromeFlags(vekc::kBrowserChromeFlags | vekc::CHROME_OPENAS_CHROME), vekc::NS_OK);
  EngineEvent frame;
  frame.kind = EngineEventKind::Load;
  // A frame's load end, so the count of one from the first load must not move.
  script.browser->Fire(frame, false);
  EXPECT_EQ(count("WebBrowserChromeUI::UpdateNetworkStopped\n"), 1);
  Event(EngineEventKind::Load, "nav1");
  EXPECT_EQ(count("WebBrowserChromeUI::ShowWindow\n"), 1);
  EXPECT_EQ(count("WebBrowserChromeUI::UpdateNetworkStopped\n"), 2);
  // A failed fetch ends the network activity, which goes from 2 to 3, but it is no document's end
  // and doesn't show the window again.
  Event(EngineEventKind::FetchError, "nav1");
  EXPECT_EQ(count("WebBrowserChromeUI::ShowWindow\n"), 1);
  EXPECT_EQ(count("WebBrowserChromeUI::UpdateNetworkStopped\n"), 3);
  // Once sized, a document's end no longer shows it.
  ASSERT_EQ(chrome->SizeBrowserTo(64, 32), vekc::NS_OK);
  Event(EngineEventKind::Load, "nav1");
  EXPECT_EQ(count("WebBrowserChromeUI::ShowWindow\n"), 1);
  vekc::SetTraceSink(old);
}

TEST_F(BrowserMonitorTest, ChromeAnswersTheEngineAndTeardownClosesTheBrowserButNotItsWindow) {
  vekc::WebBrowserChrome* chrome = browser->chrome();
  ASSERT_NE(chrome, nullptr);
  std::uint32_t flags = 0;
  EXPECT_EQ(chrome->GetChromeFlags(&flags), vekc::NS_OK);
  EXPECT_EQ(flags, vekc::kBrowserChromeFlags);
  bool answer = true;
  const struct {
    const char* what;
    vekc::nsresult result;
    // A braced list is evaluated from left to right, so this holds the answer just after the call
    // in the same row.
    bool proceed;
  } history[] = {
      {"back", chrome->OnHistoryGoBack("u", &answer), answer},
      {"forward", chrome->OnHistoryGoForward("u", &answer), answer},
      {"reload", chrome->OnHistoryReload("u", 0, &answer), answer},
      {"index", chrome->OnHistoryGotoIndex(1, "u", &answer), answer},
  };
  for (const auto& h : history) {
    EXPECT_EQ(h.result, vekc::NS_OK) << h.what;
    EXPECT_TRUE(h.proceed) << h.what;
  }
  EXPECT_EQ(chrome->OnHistoryPurge(3, &answer), vekc::NS_OK);
  // Unlike the other history calls, a purge is answered with no, though the call itself succeeds.
  EXPECT_FALSE(answer);
  EXPECT_EQ(chrome->OnHistoryPurge(3, nullptr), vekc::NS_ERROR_NULL_POINTER);
  int x = 5, y = 5, cx = 5, cy = 5;
  EXPECT_EQ(chrome->GetDimensions(vekc::DIM_FLAGS_POSITION, &x, &y, &cx, &cy), vekc::NS_ERROR_NOT_IMPLEMENTED);
  // The position isn't supported, yet x and y are set to 0. The size wasn't asked for, so cx and
  // cy keep their 5 each.
  EXPECT_EQ(x + y, 0);
  EXPECT_EQ(cx + cy, 10);
  EXPECT_EQ(chrome->GetVisibility(nullptr), vekc::NS_ERROR_NULL_POINTER);
  EXPECT_EQ(chrome->SizeBrowserTo(500, 400), vekc::NS_OK);
  EXPECT_EQ(script.width, 500);
  EXPECT_TRUE(chrome->sizeSet());

  // Another topic is accepted and ignored; only the teardown below closes the browser.
  EXPECT_EQ(chrome->Observe("quit-application"), vekc::NS_OK);
  EXPECT_FALSE(script.destroyed);
  const int stops = script.stops;
  EXPECT_EQ(chrome->Observe("profile-change-teardown"), vekc::NS_OK);
  EXPECT_TRUE(script.destroyed);
  // The teardown stops the engine before the browser is gone, even with no load running.
  EXPECT_EQ(script.stops, stops + 1);
  EXPECT_FALSE(chrome->continueModalLoop());
  EXPECT_EQ(vekc::WebBrowserChromeUI::WindowCount(), 1);  // until the chrome itself goes
  // The window is still counted, so closing its browser must not end the loop.
  EXPECT_TRUE(loop.PumpPending());
}

}  // namespace
