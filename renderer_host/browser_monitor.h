// Watches each load of one browser and decides when its page is ready for the picture: after the
// engine's load end the page must stay quiet (no repaint) for a delay that may depend on its
// content type, or a maximum settle time passes, or the load time-out expires, or the load is
// stopped. Each end is reported once to the owner through BrowserMonitorCallback.
//
// The engine's notifications stand in for the progress listener's: a navigation of the top
// document starting is the network start, its load event (with the status and type of its
// response) the network stop, a fetch error or the engine's end a failed stop, a redirect or
// fragment navigation a location change, and a paint of the page or of a frame in it a repaint
// (counted only after a successful load end, until the next document starts). Documents of
// "about:" addresses never finish by their load end: they end by time-out or stop.
//
// The snapshot is the engine's screenshot of the viewport over a red picture. The engine draws
// the page's scroll bars into it; those that CopySnapshot leaves out (the top document's, or the
// frames') are painted red again where the page says they lie.
//
// Timers are thread timers of the main thread's plat::MessageLoop, found again through a
// process-wide map of at most 100 timers. Main thread only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/gdi/wingdi.h"
#include "platform/thread/message_loop.h"
#include "renderer_host/web_browser.h"

namespace vekc {

enum StopReason { StopTimeout = 0, StopCancel = 1 };
enum LoadOutcome { LoadStopped = 0, LoadSucceeded = 1, LoadFailed = 2 };

class BrowserMonitorCallback {
public:
  virtual void OnRenderingFinished(ULONG httpResponse, LoadOutcome outcome) = 0;
  virtual void OnRenderingAborted(StopReason reason) = 0;
  virtual void OnLoadingChanged(bool loading) = 0;

protected:
  ~BrowserMonitorCallback() = default;
};

struct ContentTimeout {
  std::string contentType;
  bool matchPartial = false;
  ULONG timeout = 0;
};

// Whether `contentType` matches an entry: equal ignoring ASCII case, or with `matchPartial`
// beginning with the entry's type.
bool ContentTypeMatches(const ContentTimeout& entry, const std::string& contentType);

// A snapshot size the engine's pictures can have.
bool SnapshotSizeFits(int width, int height);
// The snapshot of a `width` x `height` browser from the engine's picture of its page (`captured`
// false: none): pure red where the page does not reach.
void FitSnapshot(bool captured, plat::gecko::Picture&& page, int width, int height, plat::gecko::Picture& out);
// Pure red over each area (clipped to the picture).
void PaintRed(plat::gecko::Picture& picture, const std::vector<WebBrowser::Area>& areas);

class BrowserMonitor;

// The process-wide map from a thread timer to its monitor.
namespace timer_map {
inline constexpr std::size_t kMaxTimers = 100;
// False when the map is full (the timer then fires unmapped and is killed).
bool Add(UINT_PTR id, BrowserMonitor* monitor);
void Remove(UINT_PTR id);
// The monitor of `id`, removing the pair; null when unmapped.
BrowserMonitor* Take(UINT_PTR id);
std::size_t Count();
}  // namespace timer_map

class BrowserMonitor final : private WebBrowserListener {
public:
  static constexpr std::size_t kMaxContentTimeouts = 10;
  // How long Stop waits for the engine to stop loading before it gives up.
  static constexpr DWORD kStopGiveUpMs = 10000;
  static constexpr DWORD kStopPollMs = 100;

  BrowserMonitor() = default;
  ~BrowserMonitor();
  BrowserMonitor(const BrowserMonitor&) = delete;
  BrowserMonitor& operator=(const BrowserMonitor&) = delete;

  void Attach(std::shared_ptr<WebBrowser> webBrowser, BrowserMonitorCallback* callback);
  // Stops a running load (reported as cancelled) and lets go of the browser and the callback.
  void Detach();
  // The engine's refusal is returned (a failure HRESULT) and leaves the monitor idle.
  HRESULT LoadURI(const std::string& url, ULONG timeout);
  void Stop(StopReason reason);
  bool IsLoading() const { return m_loading; }
  // A navigation of the top document started and its load has not ended.
  bool IsBusy() const;
  void SetReported(bool value) { m_reported = value; }
  void SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay);
  void AddContentTimeout(const std::string& type, bool matchPartial, ULONG timeout);
  // A picture of the page at `width` x `height`: pure red where the engine painted nothing; null
  // without a browser. The caller deletes it.
  HBITMAP CopySnapshot(int width, int height, bool copyTopScrollbars, bool copySubScrollBars);
  // The same picture as 32-bit rows, top to bottom; false without a browser or for a size beyond
  // the engine's pictures.
  // A scroll bar left out stays red, as nothing else paints there.
  bool SnapshotPicture(int width, int height, plat::gecko::Picture& out, bool copyTopScrollbars = true,
                       bool copySubScrollBars = true);
  // Draws the page into `dc` at (0, 0).
  void CopySnapshot(HDC dc, bool copyTopScrollbars, bool copySubScrollBars);

  void DoPageLoaded(const std::string& contentType, ULONG httpResponse, LoadOutcome outcome);
  void DoPageLocationChange(const std::string& location);
  void OnFinishedRendering(ULONG httpResponse, LoadOutcome outcome);
  void NotifyAborted(StopReason reason);
  // A repaint of the page was reported.
  void OnDisplayUpdate();

  ULONG delay() const { return m_delay; }
  ULONG maxDelay() const { return m_maxDelay; }
  const std::vector<ContentTimeout>& contentTimeouts() const { return m_contentTimeouts; }
  ULONG currentDelay() const { return m_currentDelay; }
  bool restartOnRepaint() const { return m_restartOnRepaint; }
  bool pageLoadedTimerRuns() const { return m_pageLoadedTimer != 0; }
  bool timeoutTimerRuns() const { return m_timeoutTimer != 0; }

private:
  // The top document's navigation in progress (the progress listener's current request).
  struct Request {
    std::string navigation;
    std::string url;
    std::string responseUrl;
    std::string contentType;
    int status = 0;
    bool responded = false;
  };

  void OnEngineEvent(const plat::gecko::EngineEvent& event, bool topDocument) override;
  void NetworkStopped(bool failed);
  void DidRefresh();
  bool CapturePage(plat::gecko::Picture& picture, bool copyTopScrollbars, bool copySubScrollBars);
  void DrawPicture(HDC dc, const plat::gecko::Picture& picture);
  UINT_PTR StartTimer(ULONG ms, TIMERPROC proc);
  void KillTimer(UINT_PTR& id);
  static void PageLoadedTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
  static void TimeoutTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

  std::shared_ptr<WebBrowser> m_webBrowser;
  bool m_loading = false;
  bool m_reported = false;
  bool m_done = false;
  bool m_stopped = false;
  BrowserMonitorCallback* m_callback = nullptr;
  std::optional<Request> m_request;
  // The navigation LoadURI started; notifications of other navigations are stale until it starts.
  std::string m_navigation;
  bool m_awaitingOwnStart = false;
  // Repaints count (the composite listener is attached to the document tree).
  bool m_compositeAttached = false;
  bool m_compositeDisabled = false;
  UINT_PTR m_timeoutTimer = 0;
  UINT_PTR m_pageLoadedTimer = 0;
  ULONG m_delay = 600;
  ULONG m_maxDelay = 1800;
  ULONG m_currentDelay = 0;
  bool m_restartOnRepaint = true;
  LoadOutcome m_outcome = LoadStopped;
  ULONG m_httpResponse = 0;
  DWORD m_loadEndTime = 0;
  std::vector<ContentTimeout> m_contentTimeouts;
};

}  // namespace vekc
