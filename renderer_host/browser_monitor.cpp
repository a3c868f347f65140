/*
 * Decides when a page has finished loading and takes pictures of it. LoadURI starts a navigation
 * and an optional time-out; engine events then track the top document in m_request until its end
 * passes through NetworkStopped to DoPageLoaded, which starts a quiet timer. Repaints restart that
 * timer, and when it runs out OnFinishedRendering reports the page and calls Stop to clear up. A
 * time-out or cancel enters at Stop and is reported by NotifyAborted. m_reported silences further
 * finish reports, while m_done keeps an abort from following another end report. The timers depend
 * on the thread's message loop and find their monitor through a process-wide map.
 */
#include "renderer_host/browser_monitor.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/time/time.h"
#include "renderer_host/trace.h"

namespace vekc {

using plat::gecko::EngineEvent;
using plat::gecko::EngineEventKind;

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  // Besides ruling out a match, this keeps std::equal from reading past the end of text.
  if (prefix.size() > text.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](unsigned char a, unsigned char b) {
    return std::tolower(a) == std::tolower(b);
  });
}

bool IsHttp(const std::string& url) { return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"); }

}  // namespace

// A partial entry matches as a prefix: "image/" fits "IMAGE/png". A full entry "text/html" does
// not fit "text/html; charset=utf-8", as the lengths differ. A partial entry with no text fits
// every type.
bool ContentTypeMatches(const ContentTimeout& entry, const std::string& contentType) {
  if (entry.matchPartial) return StartsWithNoCase(contentType, entry.contentType);
  return contentType.size() == entry.contentType.size() && StartsWithNoCase(contentType, entry.contentType);
}

namespace timer_map {
namespace {

// Timers made without a window carry no pointer to their owner, so the static timer procedures
// look it up here by timer id. The mutex guards the pairs only, not the monitors they point to.
struct Map {
  std::mutex mutex;
  std::vector<std::pair<UINT_PTR, BrowserMonitor*>> pairs;
};

Map& TheMap() {
  static Map map;
  return map;
}

}  // namespace

bool Add(UINT_PTR id, BrowserMonitor* monitor) {
  Map& map = TheMap();
  std::scoped_lock lock(map.mutex);
  if (map.pairs.size() >= kMaxTimers) return false;
  map.pairs.emplace_back(id, monitor);
  return true;
}

void Remove(UINT_PTR id) {
  Map& map = TheMap();
  std::scoped_lock lock(map.mutex);
  std::erase_if(map.pairs, [id](const auto& pair) { return pair.first == id; });
}

// Looks up and removes in one step under the lock, so one timer id yields its monitor once. A null
// result means that the timer was killed or was not mapped.
BrowserMonitor* Take(UINT_PTR id) {
  Map& map = TheMap();
  std::scoped_lock lock(map.mutex);
  const auto it = std::find_if(map.pairs.begin(), map.pairs.end(), [id](const auto& pair) { return pair.first == id; });
  if (it == map.pairs.end()) return nullptr;
  // Read before the last pair is copied over this slot; the order of the pairs does not matter.
  BrowserMonitor* monitor = it->second;
  *it = map.pairs.back();
  map.pairs.pop_back();
  return monitor;
}

std::size_t Count() {
  Map& map = TheMap();
  std::scoped_lock lock(map.mutex);
  return map.pairs.size();
}

}  // namespace timer_map

BrowserMonitor::~BrowserMonitor() { Detach(); }

// The callback is not owned and must stay alive until Detach or another Attach replaces it.
void BrowserMonitor::Attach(std::shared_ptr<WebBrowser> webBrowser, BrowserMonitorCallback* callback) {
  if (m_webBrowser) m_webBrowser->RemoveListener(this);
  m_webBrowser = std::move(webBrowser);
  m_callback = callback;
  if (m_webBrowser) m_webBrowser->AddListener(this);
}

void BrowserMonitor::Detach() {
  // Comes first, while browser and callback are still set, so that a running load is stopped in
  // the engine and its cancel is reported.
  Stop(StopCancel);
  if (m_webBrowser) m_webBrowser->RemoveListener(this);
  m_webBrowser.reset();
  m_callback = nullptr;
  // Stop has killed both timers already, and killing id 0 does nothing; this catches a timer
  // started from within the abort report.
  KillTimer(m_pageLoadedTimer);
  KillTimer(m_timeoutTimer);
}

HRESULT BrowserMonitor::LoadURI(const std::string& url, ULONG timeout) {
  Trace(0, "BrowserMonitor::LoadURI(\"%s\", %ld)\n", url.c_str(), static_cast<long>(timeout));
  Stop(StopCancel);
  m_stopped = false;
  m_loading = true;
  m_reported = false;
  m_done = false;
  m_request.reset();
  m_navigation.clear();
  // Until the engine announces the navigation that Navigate returned, starts of other navigations
  // are ignored, so the tail of an earlier page is not taken for this load.
  m_awaitingOwnStart = true;
  std::string navigation;
  std::string why;
  if (!m_webBrowser || !m_webBrowser->Navigate(url, navigation, why)) {
    // A refused address must not leave the session loading with nothing to end it.
    Trace(2, "The engine refused \"%s\": %s\n", url.c_str(), why.c_str());
    m_loading = false;
    m_awaitingOwnStart = false;
    return E_FAIL;
  }
  m_navigation = navigation;
  // Zero means no time limit. The timer starts only after the engine took the address, so a
  // refused load leaves none behind.
  if (timeout > 0) {
    m_timeoutTimer = StartTimer(timeout, TimeoutTimerProc);
    Trace(0, "Setting timer for TimeoutTimerProc, id = %d, timeout = %ldms\n", static_cast<int>(m_timeoutTimer),
          static_cast<long>(timeout));
  }
  return S_OK;
}

bool BrowserMonitor::IsBusy() const {
  if (!m_request) return false;
  // A destroyed browser counts as idle, so Stop does not wait for an end event from it.
  return m_webBrowser && !m_webBrowser->IsDestroyed();
}

void BrowserMonitor::SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay) {
  m_delay = delay;
  m_maxDelay = maxDelay;
}

void BrowserMonitor::AddContentTimeout(const std::string& type, bool matchPartial, ULONG timeout) {
  // Entries keep the order in which they were added, and DoPageLoaded uses the first match. A
  // special type must therefore be added before a broader partial one.
  if (m_contentTimeouts.size() >= kMaxContentTimeouts) return;
  m_contentTimeouts.push_back({type, matchPartial, timeout});
}

UINT_PTR BrowserMonitor::StartTimer(ULONG ms, TIMERPROC proc) {
  const UINT elapse = static_cast<UINT>(std::min<ULONG>(ms, USER_TIMER_MAXIMUM));
  const UINT_PTR id = plat::SetTimer(nullptr, 0, elapse, proc);
  if (id == 0) {
    Trace(2, "ERROR - SetTimer returned 0 timer!!!!\n");
    return 0;
  }
  // The id is returned even when the map is full, so that KillTimer can still end the timer.
  if (!timer_map::Add(id, this)) Trace(2, "The timer map is full; timer %ld stays unmapped\n", static_cast<long>(id));
  return id;
}

// Takes the member by reference and sets it to 0, the value that other methods read as no timer
// running. With the pair removed, a late call of the timer procedure finds no monitor.
void BrowserMonitor::KillTimer(UINT_PTR& id) {
  if (id == 0) return;
  Trace(0, "KillTimer(%ld)\n", static_cast<long>(id));
  plat::KillTimer(nullptr, id);
  timer_map::Remove(id);
  id = 0;
}

void BrowserMonitor::PageLoadedTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  Trace(0, "BrowserMonitor::PageLoadedTimerProc(%ld)\n", static_cast<long>(id));
  BrowserMonitor* monitor = timer_map::Take(id);
  // A Windows timer repeats until it is killed; this makes it fire once.
  plat::KillTimer(nullptr, id);
  if (!monitor) {
    Trace(3, "HELP! Something is seriously wrong. PageLoadedTimerProc (id=%ld) fired when there was no mapping\n",
          static_cast<long>(id));
    return;
  }
  // Cleared before the report so that the dead id is not killed again. The comparison spares a
  // newer timer that the monitor may have started since.
  if (monitor->m_pageLoadedTimer == id) monitor->m_pageLoadedTimer = 0;
  monitor->OnFinishedRendering(monitor->m_httpResponse, monitor->m_outcome);
  Trace(0, "<- BrowserMonitor::PageLoadedTimerProc()\n");
}

void BrowserMonitor::TimeoutTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  Trace(0, "-> BrowserMonitor::TimeoutTimerProc(%ld)\n", static_cast<long>(id));
  BrowserMonitor* monitor = timer_map::Take(id);
  plat::KillTimer(nullptr, id);
  if (!monitor) {
    Trace(3, "HELP! Something is seriously wrong. TimeoutTimerProc (id=%ld) fired when there was no mapping\n",
          static_cast<long>(id));
    return;
  }
  Trace(0, "Page loading Timer has expired, stopping loading\n");
  if (monitor->m_timeoutTimer == id) monitor->m_timeoutTimer = 0;
  // Stop ends the load and reports StopTimeout, unless an end has been reported already.
  monitor->Stop(StopTimeout);
  Trace(0, "<- BrowserMonitor::TimeoutTimerProc()\n");
}

void BrowserMonitor::OnEngineEvent(const EngineEvent& event, bool topDocument) {
  switch (event.kind) {
    case EngineEventKind::NavigationStarted:
      if (!topDocument) return;
      if (m_awaitingOwnStart && event.navigation != m_navigation) return;  // started before our load
      m_awaitingOwnStart = false;
      // Replaces the request of any earlier document. Later events must carry this navigation's
      // id, so a late response or load end of the old document changes nothing.
      m_request = Request{event.navigation, event.url, {}, {}, 0, false};
      // A new document has views of its own: repaints count again after its load end.
      m_compositeAttached = false;
      if (m_pageLoadedTimer) {
        // The earlier document had loaded and was settling when the page moved on. Its timer must
        // not report it; the new document's load end starts another.
        Trace(1, "Killing page loaded timer %ld as a new document is being loaded\n",
              static_cast<long>(m_pageLoadedTimer));
        KillTimer(m_pageLoadedTimer);
      }
      return;
    case EngineEventKind::Response:
      if (topDocument && m_request && event.navigation == m_request->navigation) {
        m_request->status = event.status;
        m_request->contentType = event.mimeType;
        m_request->responseUrl = event.url;
        m_request->responded = true;
      }
      return;
    case EngineEventKind::Redirect:
      if (topDocument && m_request && event.navigation == m_request->navigation) DoPageLocationChange(event.url);
      return;
    case EngineEventKind::FragmentNavigated:
      if (topDocument) DoPageLocationChange(event.url);
      return;
    case EngineEventKind::Load:
    case EngineEventKind::FetchError:
      if (topDocument && m_request && event.navigation == m_request->navigation) {
        NetworkStopped(event.kind == EngineEventKind::FetchError);
      }
      return;
    case EngineEventKind::Gone:
      // The end of the browser is not matched to a navigation: any open request fails with it. If
      // the document had already loaded, its quiet timer simply runs on.
      if (m_request) NetworkStopped(true);
      return;
    case EngineEventKind::Repaint:
      // Repaints before a successful load end are ignored, since no quiet timer depends on them
      // yet.
      if (m_compositeAttached) DidRefresh();
      return;
    default:
      return;
  }
}

void BrowserMonitor::NetworkStopped(bool failed) {
  // Copied because m_request is emptied below while its content type is still needed. The callers
  // check that a request is open.
  const Request request = *m_request;
  if (m_stopped && m_loading) {
    // The end of a load this monitor is stopping: Stop reports it. Settling it as a page could
    // finish it unreported (a content time-out of 0 after StopLoading marked it reported).
    m_request.reset();
    return;
  }
  LoadOutcome outcome = LoadSucceeded;
  // m_stopped stays set until the next LoadURI, so a navigation the page starts by itself after a
  // stop ends as stopped.
  if (m_stopped) {
    outcome = LoadStopped;
  } else if (failed) {
    outcome = LoadFailed;
  } else {
    m_compositeAttached = true;
  }
  // Without a response over http the document came from elsewhere: status 0.
  const bool http = request.responded && IsHttp(request.responseUrl.empty() ? request.url : request.responseUrl);
  const ULONG httpResponse = http ? static_cast<ULONG>(request.status) : 0;
  // This also takes in the about:blank that Stop loads when it gives up on a page.
  if (StartsWithNoCase(request.url, "about:")) {
    // Such documents end only by time-out or stop.
    m_request.reset();
    return;
  }
  // Emptied first, because with a delay of 0 DoPageLoaded runs straight into Stop, which would
  // otherwise see a navigation under way and ask the engine to stop it.
  m_request.reset();
  DoPageLoaded(request.contentType, httpResponse, outcome);
}

void BrowserMonitor::DidRefresh() {
  if (m_reported) return;
  Trace(0, "BrowserMonitorCompositeListener::DidRefreshRect\n");
  if (m_compositeDisabled) return;
  OnDisplayUpdate();
}

void BrowserMonitor::DoPageLoaded(const std::string& contentType, ULONG httpResponse, LoadOutcome outcome) {
  Trace(0, "BrowserMonitor::DoPageLoaded(\"%s\", %d, %d)\n", contentType.c_str(), static_cast<int>(httpResponse),
        static_cast<int>(outcome));
  m_currentDelay = m_delay;
  // Without a matching content type the delay is a quiet time that repaints restart. A matching
  // entry sets a fixed wait: with 5000 the page is reported 5000 ms after its load end however
  // much it repaints, and with 0 at once.
  m_restartOnRepaint = true;
  if (!m_contentTimeouts.empty() && !contentType.empty()) {
    Trace(0, " ... looking up content type \"%s\" in timeout list...\n", contentType.c_str());
    for (const ContentTimeout& entry : m_contentTimeouts) {
      if (!ContentTypeMatches(entry, contentType)) continue;
      Trace(0, " ... content type timeout \"%s\" matches, delay = %ld...\n", entry.contentType.c_str(),
            static_cast<long>(entry.timeout));
      m_currentDelay = entry.timeout;
      m_restartOnRepaint = false;
      break;
    }
  }
  if (m_currentDelay == 0) {
    OnFinishedRendering(httpResponse, outcome);
    return;
  }
  Trace(0, " ... Setting loaded timer to %ld ms ...\n", static_cast<long>(m_currentDelay));
  // The limit for restarts is measured from here; OnDisplayUpdate does not move it when it
  // restarts the timer.
  m_loadEndTime = plat::TickCount();
  m_outcome = outcome;
  m_httpResponse = httpResponse;
  // A timer still running would lose its id to the assignment below and could no longer be killed.
  KillTimer(m_pageLoadedTimer);
  m_pageLoadedTimer = StartTimer(m_currentDelay, PageLoadedTimerProc);
  Trace(0, "Setting timer for PageLoadedTimerProc, id = %d, timeout = %ldms\n", static_cast<int>(m_pageLoadedTimer),
        static_cast<long>(m_currentDelay));
}

void BrowserMonitor::OnDisplayUpdate() {
  Trace(0, "BrowserMonitor::OnDisplayUpdate(%d)\n", m_loading ? 1 : 0);
  if (m_loading && m_currentDelay > 0 && m_pageLoadedTimer && m_restartOnRepaint) {
    Trace(0, " ... But page loading timer %ld is running so killing it...\n", static_cast<long>(m_pageLoadedTimer));
    KillTimer(m_pageLoadedTimer);
    // With a delay of 600 and a limit of 1800, a repaint 500 ms after the load end moves the
    // report to 1100, and one at 1500 moves it to 2100. A repaint at 1900 is past the limit and
    // reports the page immediately. The last restart can come at 1799, so the wait ends by about
    // 2400.
    if (plat::TickCount() - m_loadEndTime < m_maxDelay) {
      Trace(0, " ... Resetting page timer ...\n");
      m_pageLoadedTimer = StartTimer(m_currentDelay, PageLoadedTimerProc);
      Trace(0, "Setting timer for PageLoadedTimerProc, id = %d, timeout = %ldms\n",
            static_cast<int>(m_pageLoadedTimer), static_cast<long>(m_currentDelay));
    } else {
      // A status below 400, such as 200, is replaced by 100 here, so the listener sees that the
      // page was cut short while still repainting.
      Trace(0, " ... Page timer has exceeded timeout - sending refresh ...\n");
      // An error page that keeps repainting is still an error page: its status is reported.
      OnFinishedRendering(m_httpResponse >= 400 ? m_httpResponse : 100, m_outcome);
    }
    return;
  }
  if (m_callback) m_callback->OnLoadingChanged(m_loading);
}

void BrowserMonitor::OnFinishedRendering(ULONG httpResponse, LoadOutcome outcome) {
  Trace(0, "-> BrowserMonitor::OnFinishedRendering(%d, %d)\n", static_cast<int>(httpResponse),
        static_cast<int>(outcome));
  // Runs while m_loading is still true, so a load asked for from inside the report is refused by
  // Browser::SyncLoadURL.
  if (m_callback && !m_reported) m_callback->OnRenderingFinished(httpResponse, outcome);
  // Must be set before the Stop below, whose NotifyAborted would otherwise report the finished
  // page as cancelled too.
  m_done = true;
  m_reported = true;
  if (m_loading) {
    Trace(0, " .... Stopping page loading ....\n");
    Stop(StopCancel);
  }
  Trace(0, "Killing Page Loaded Timer Id %ld\n", static_cast<long>(m_pageLoadedTimer));
  KillTimer(m_pageLoadedTimer);
  Trace(0, "<- BrowserMonitor::OnFinishedRendering()\n");
}

void BrowserMonitor::Stop(StopReason reason) {
  // Remembered because the wait below pumps messages, and a nested Stop may clear m_loading before
  // this one gets to its report.
  const bool wasLoading = m_loading;
  if (m_loading) {
    Trace(0, "BrowserMonitor::Stop(%d)\n", static_cast<int>(reason));
    // From here NetworkStopped only drops the request and does not settle it as a page.
    m_stopped = true;
  }
  // Only a navigation under way needs the engine's stop: a document that has loaded (or a browser
  // that is idle) would only cost a round trip.
  const bool underWay = m_request || (wasLoading && m_awaitingOwnStart);
  // If the engine confirms the stop and the request is still open, it is closed here and the wait
  // below is skipped.
  if (m_webBrowser && underWay && m_webBrowser->Stop() && m_request) NetworkStopped(false);
  Trace(0, "Killing Page Loaded Timer Id %ld and Timeout Timer %ld\n", static_cast<long>(m_pageLoadedTimer),
        static_cast<long>(m_timeoutTimer));
  KillTimer(m_pageLoadedTimer);
  KillTimer(m_timeoutTimer);
  // The end event arrives through this thread's messages, so they must be pumped for m_request to
  // clear. On a thread without a message loop the wait is skipped.
  if (IsBusy()) {
    Trace(0, " ... Waiting for browser to stop loading ...\n");
    const DWORD start = plat::TickCount();
    while (plat::MessageLoop* loop = plat::MessageLoop::Current()) {
      loop->WaitForWork(kStopPollMs);
      if (!loop->PumpPending()) break;  // a quit ends the wait at once
      if (plat::TickCount() - start >= kStopGiveUpMs) {
        Trace(2, " ...Page is taking too long to stop loading, so giving up and hoping for the best\n");
        std::string navigation;
        std::string why;
        // Dropping the request makes the monitor idle whatever the engine does, and the blank page
        // takes the place of the one that would not stop.
        m_request.reset();
        if (m_webBrowser) (void)m_webBrowser->Navigate("about:blank", navigation, why);
        break;
      }
      if (!IsBusy()) break;
    }
  }
  // Cleared only after the wait, since NetworkStopped needs it to recognise the stopped load, and
  // before the report, so that the monitor is idle when the callback runs.
  m_loading = false;
  if (wasLoading) NotifyAborted(reason);
}

void BrowserMonitor::NotifyAborted(StopReason reason) {
  if (!m_callback || m_done) return;
  // A stop nested in this one's wait has reported already.
  m_done = true;
  m_callback->OnRenderingAborted(reason);
}

// A redirect means that the document is still on its way, so a quiet timer left from earlier must
// not report it; the load end that follows starts a new one.
void BrowserMonitor::DoPageLocationChange(const std::string& location) {
  Trace(0, "BrowserMonitor::DoPageLocationChange(%s)\n", location.c_str());
  if (m_pageLoadedTimer) {
    Trace(1, "Killing page loaded timer %ld\n", static_cast<long>(m_pageLoadedTimer));
    KillTimer(m_pageLoadedTimer);
  }
}

HBITMAP BrowserMonitor::CopySnapshot(int width, int height, bool copyTopScrollbars, bool copySubScrollBars) {
  plat::gecko::Picture picture;
  if (!SnapshotPicture(width, height, picture, copyTopScrollbars, copySubScrollBars)) return nullptr;
  // SnapshotPicture returns exactly width by height pixels, so the buffer holds the four bytes per
  // pixel that CreateBitmap reads.
  return CreateBitmap(width, height, 1, 32, picture.bgra.data());
}

// True means that out holds a picture of the asked size, not that the page was captured: after a
// failed capture it is red all over. On false out is empty.
bool BrowserMonitor::SnapshotPicture(int width, int height, plat::gecko::Picture& out, bool copyTopScrollbars,
                                     bool copySubScrollBars) {
  Trace(0, "-> BrowserMonitor::CopySnapshot/1()\n");
  if (m_loading) Trace(0, " ... CopySnapshot while loading ...\n");
  out = plat::gecko::Picture{};
  if (!m_webBrowser || !SnapshotSizeFits(width, height)) return false;
  plat::gecko::Picture page;
  const bool captured = CapturePage(page, copyTopScrollbars, copySubScrollBars);
  FitSnapshot(captured, std::move(page), width, height, out);
  Trace(0, "<- BrowserMonitor::CopySnapshot/1()\n");
  return true;
}

// Both ways of taking a snapshot check this before FitSnapshot, which allocates width * height * 4
// bytes without a test of its own.
bool SnapshotSizeFits(int width, int height) {
  return width > 0 && height > 0 && width <= plat::gecko::kMaxPictureSide && height <= plat::gecko::kMaxPictureSide;
}

void FitSnapshot(bool captured, plat::gecko::Picture&& page, int width, int height, plat::gecko::Picture& out) {
  // The page covers the whole picture: nothing red could show through.
  if (captured && page.width == width && page.height == height) {
    out = std::move(page);
    return;
  }
  out = plat::gecko::Picture{};
  out.width = width;
  out.height = height;
  out.bgra.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < out.bgra.size(); i += 4) {
    out.bgra[i + 2] = 255;  // blue and green stay 0
    out.bgra[i + 3] = 255;
  }
  if (captured) {
    // Copies the part both pictures share. A 300 by 200 page in a 400 by 300 picture gives 200
    // rows of 1200 bytes, each written 1600 bytes after the last; the right 100 columns and the
    // lower 100 rows stay red.
    const std::size_t row = static_cast<std::size_t>(std::min(width, page.width)) * 4;
    for (int y = 0; y < std::min(height, page.height); ++y)
      std::memcpy(&out.bgra[static_cast<std::size_t>(y) * width * 4], page.At(0, y), row);
  }
}

// Draws the capture at its own size, with no fitting or red filling to a given size, and leaves
// the device context untouched when nothing was captured.
void BrowserMonitor::CopySnapshot(HDC dc, bool copyTopScrollbars, bool copySubScrollBars) {
  Trace(0, "-> BrowserMonitor::CopySnapshot/2()\n");
  plat::gecko::Picture picture;
  if (CapturePage(picture, copyTopScrollbars, copySubScrollBars)) DrawPicture(dc, picture);
  Trace(0, "<- BrowserMonitor::CopySnapshot/2()\n");
}

bool BrowserMonitor::CapturePage(plat::gecko::Picture& picture, bool copyTopScrollbars, bool copySubScrollBars) {
  // Painting for the picture is no page activity.
  m_compositeDisabled = true;
  const bool captured = m_webBrowser && m_webBrowser->Capture(picture) && picture.width > 0 && picture.height > 0;
  // The flags are negated because the engine is asked for the bars to leave out. With both kinds
  // kept the list stays empty and PaintRed changes nothing.
  std::vector<WebBrowser::Area> leftOut;
  if (captured && (!copyTopScrollbars || !copySubScrollBars) &&
      !m_webBrowser->ScrollbarAreas(!copyTopScrollbars, !copySubScrollBars, leftOut))
    Trace(2, "The page's scroll bars could not be found; the picture keeps them\n");
  // Switched back on after the scroll bar lookup too, so repaints reported during either call do
  // not restart the quiet timer.
  m_compositeDisabled = false;
  if (captured) PaintRed(picture, leftOut);
  return captured;
}

void PaintRed(plat::gecko::Picture& picture, const std::vector<WebBrowser::Area>& areas) {
  for (const WebBrowser::Area& area : areas) {
    // Clipped to the picture, with right and bottom exclusive: an area from 285 to 320 in a
    // picture 300 wide paints columns 285 to 299. An area wholly outside gives an empty loop.
    const int left = std::max(area.left, 0), right = std::min(area.right, picture.width);
    const int top = std::max(area.top, 0), bottom = std::min(area.bottom, picture.height);
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        std::uint8_t* pixel = &picture.bgra[(static_cast<std::size_t>(y) * picture.width + x) * 4];
        pixel[0] = 0;
        pixel[1] = 0;
        pixel[2] = 255;
        pixel[3] = 255;
      }
    }
  }
}

void BrowserMonitor::DrawPicture(HDC dc, const plat::gecko::Picture& picture) {
  HBITMAP page = CreateBitmap(picture.width, picture.height, 1, 32, picture.bgra.data());
  HDC source = CreateCompatibleDC(dc);
  if (page && source) {
    HGDIOBJ old = SelectObject(source, page);
    if (!BitBlt(dc, 0, 0, picture.width, picture.height, source, 0, 0, SRCCOPY)) {
      Trace(2, "Error - GrabWidget, BitBlt failed!\n");
    }
    // The old object goes back first, because GDI does not delete a bitmap that is still selected
    // into a device context.
    SelectObject(source, old);
  } else {
    Trace(2, "Error - GrabWidget, CreateBitmap failed!\n");
  }
  if (source) DeleteDC(source);
  if (page) DeleteObject(page);
}

}  // namespace vekc
