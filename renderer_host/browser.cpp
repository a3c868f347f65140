#include "renderer_host/browser.h"

#include "renderer_host/interfaces.h"
#include "renderer_host/trace.h"

namespace vekc {

Browser::Browser(BrowserListener* listener, bool) : m_listener(listener) {}

Browser::~Browser() { StopLoading(); }

HRESULT Browser::SyncLoadURL(int, int, const std::string& url, ULONG, ULONG loadingID) {
  if (m_loading) return E_UNEXPECTED;
  if (!m_created) {
    Trace(2, "No browser to load \"%s\"\n", url.c_str());
    return E_FAIL;
  }
  m_loading = true;
  m_loadingID = loadingID;
  return S_OK;
}

void Browser::StopLoading() {
  if (!m_loading) return;
  m_loading = false;
  if (m_listener) m_listener->OnFinishedRendering(0, BITMAPBROWSER_E_CANCELLED, m_loadingID, nullptr);
}

void Browser::SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay) {
  m_delay = delay;
  m_maxDelay = maxDelay;
}

bool Browser::AddContentTimeout(ContentTimeout entry) {
  if (m_contentTimeouts.size() >= kMaxContentTimeouts) return false;
  m_contentTimeouts.push_back(std::move(entry));
  return true;
}

HBITMAP Browser::CopySnapshot(bool, bool) { return nullptr; }

}  // namespace vekc
