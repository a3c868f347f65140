// A session's off-screen browser as the session sees it: it loads one page at a time and reports
// the end of each load to its listener with a bitmap of the page. The session's load settings (the
// quiet delay, the maximum settle time, the content time-outs) are kept here for the loads.
//
// Not built yet: the engine-side browser and its load watching. Until then no browser is created,
// so a load is refused with E_FAIL and there is nothing to copy.
#pragma once

#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/gdi/wingdi.h"

namespace vekc {

class BrowserListener {
public:
  // The end of a load; `bitmap` (may be null) is handed over to the listener.
  virtual void OnFinishedRendering(ULONG httpResponse, HRESULT status, ULONG loadingID, HBITMAP bitmap) = 0;

protected:
  ~BrowserListener() = default;
};

struct ContentTimeout {
  std::string contentType;
  bool matchPartial = false;
  ULONG timeout = 0;
};

class Browser {
public:
  static constexpr std::size_t kMaxContentTimeouts = 10;

  Browser(BrowserListener* listener, bool hidden);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // True when the engine's browser was created.
  bool created() const { return m_created; }
  // S_OK when the load started; E_UNEXPECTED while one runs; E_FAIL without a browser or when
  // the engine refuses the URL.
  HRESULT SyncLoadURL(int width, int height, const std::string& url, ULONG loadingTimeout, ULONG loadingID);
  // Ends a running load with BITMAPBROWSER_E_CANCELLED before it returns.
  void StopLoading();
  bool IsLoading() const { return m_loading; }
  void SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay);
  // False (and nothing kept) once ten are kept.
  bool AddContentTimeout(ContentTimeout entry);
  // A bitmap of the current page, or null; the caller deletes it.
  HBITMAP CopySnapshot(bool copyTopScrollbars, bool copySubScrollbars);

  ULONG quietDelay() const { return m_delay; }
  ULONG maxSettleDelay() const { return m_maxDelay; }
  const std::vector<ContentTimeout>& contentTimeouts() const { return m_contentTimeouts; }

private:
  BrowserListener* m_listener;
  bool m_created = false;
  bool m_loading = false;
  ULONG m_loadingID = 0;
  ULONG m_delay = 600;
  ULONG m_maxDelay = 1800;
  std::vector<ContentTimeout> m_contentTimeouts;
};

}  // namespace vekc
