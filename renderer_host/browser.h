// A session's off-screen browser: the engine's browser, made through its chrome, and the monitor
// that watches each load. It sizes the browser to each load's picture size, loads one page at a
// time, and reports the end of each load to its listener, with a snapshot of the page when the
// load succeeded or timed out. The snapshot of a finished load is taken off the host's thread when
// the engine's browser allows it; the load counts as running until it is reported.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/com/stream.h"
#include "platform/gdi/wingdi.h"
#include "renderer_host/browser_monitor.h"

namespace vekc {

class WebBrowserChrome;

class BrowserListener {
public:
  // The end of a load, with the page's picture stream (MakePictureStream's layout) when there is
  // one; the caller keeps its reference.
  virtual void OnFinishedRendering(ULONG httpResponse, HRESULT status, ULONG loadingID, IStream* picture) = 0;

protected:
  ~BrowserListener() = default;
};

// The chrome flags a Browser gives its chrome: every kind of chrome.
inline constexpr std::uint32_t kBrowserChromeFlags = 0xFFE;

class Browser {
public:
  static constexpr std::size_t kMaxContentTimeouts = BrowserMonitor::kMaxContentTimeouts;

  // Makes the engine's browser at once; without an engine the Browser refuses every load.
  Browser(BrowserListener* listener, bool hidden);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // True when the engine's browser was created.
  bool created() const { return m_webBrowser != nullptr; }
  // S_OK when the load started; E_UNEXPECTED while one runs; E_FAIL without a browser, when it
  // cannot take the size, or when the engine refuses the URL.
  HRESULT SyncLoadURL(int width, int height, const std::string& url, ULONG loadingTimeout, ULONG loadingID);
  // Ends a running load with BITMAPBROWSER_E_CANCELLED before it returns; so also a finished
  // load whose snapshot is still being taken.
  HRESULT StopLoading();
  // Also while a settled page is being reported: the listener's report comes from inside the load.
  bool IsLoading() const { return m_monitor.IsLoading() || m_pending || m_reportingSettled; }
  void SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay);
  // False (and nothing kept) once ten are kept.
  bool AddContentTimeout(ContentTimeout entry);
  // A bitmap of the current page at the browser's size, or null; the caller deletes it.
  HBITMAP CopySnapshot(bool copyTopScrollbars, bool copySubScrollbars);
  // The same as 32-bit rows top to bottom; false when there is none.
  bool SnapshotPicture(plat::gecko::Picture& out, bool copyTopScrollbars = true, bool copySubScrollbars = true);

  ULONG quietDelay() const { return m_monitor.delay(); }
  ULONG maxSettleDelay() const { return m_monitor.maxDelay(); }
  const std::vector<ContentTimeout>& contentTimeouts() const { return m_monitor.contentTimeouts(); }
  SIZE size() const { return m_size; }
  BrowserMonitor& monitor() { return m_monitor; }
  WebBrowserChrome* chrome() const { return m_chrome; }

  // The process-wide hidden-window flag (the last constructor's argument).
  static bool HiddenWindows();

private:
  // The monitor's reports, turned into the listener's.
  struct MonitorCallback final : BrowserMonitorCallback {
    explicit MonitorCallback(Browser& owner) : browser(owner) {}
    void OnRenderingFinished(ULONG httpResponse, LoadOutcome outcome) override;
    void OnRenderingAborted(StopReason reason) override;
    void OnLoadingChanged(bool) override {}
    Browser& browser;
  };

  // A finished load waiting for its snapshot.
  struct PendingReport {
    ULONG httpResponse;
    HRESULT status;
    ULONG loadingID;
  };

  HRESULT Init();
  HRESULT CreateBrowser();
  void DestroyBrowser();
  void OnFinishedRendering(ULONG httpResponse, HRESULT status);
  // Takes the snapshot on a capture job and reports when it is ready; false when the browser
  // captures only here.
  bool ReportWithSnapshotLater(ULONG httpResponse, HRESULT status);
  void DeliverPending(const std::shared_ptr<PendingReport>& report, IStream* picture);
  // 0 on success.
  HRESULT Resize(SIZE size);

  BrowserMonitor m_monitor;
  BrowserListener* m_listener;
  ULONG m_loadingID = 0;
  SIZE m_size{0, 0};
  std::recursive_mutex m_lock;
  std::shared_ptr<WebBrowser> m_webBrowser;
  WebBrowserChrome* m_chrome = nullptr;
  std::unique_ptr<MonitorCallback> m_callback;
  std::shared_ptr<PendingReport> m_pending;
  bool m_reportingSettled = false;
};

}  // namespace vekc
