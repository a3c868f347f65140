// One off-screen browser of the host, handed to the client as ICacheVekSession. It forwards to its
// Browser and turns each finished load into one LoadCompleted with a picture stream.
#pragma once

#include <atomic>
#include <memory>

#include "renderer_host/browser.h"
#include "platform/com/counted_unknown.h"
#include "renderer_host/interface/interfaces.h"

namespace vekc {

class CacheVekSession final : public plat::com::CountedUnknown<CacheVekSession, plat::com::DispatchImpl<ICacheVekSession>,
                                                                IID_IDispatch, IID_ICacheVekSession>,
                              public BrowserListener {
public:
  CacheVekSession();

  HRESULT LoadURL(LONG width, LONG height, BSTR url, ULONG loadingTimeout, ULONG loadingID) override;
  HRESULT StopLoading() override;
  HRESULT get_IsLoading(VARIANT_BOOL* pVal) override;
  HRESULT SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay) override;
  HRESULT SetContentTimeout(BSTR contentType, VARIANT_BOOL matchPartial, ULONG timeout) override;
  HRESULT CopySnapshot(VARIANT_BOOL copyTopScrollbars, VARIANT_BOOL copySubScrollBars,
                       IUnknown** pictureStream) override;
  HRESULT get_Callback(ICacheVekCallback** pVal) override;
  HRESULT put_Callback(ICacheVekCallback* newVal) override;

  // Without a callback the report goes nowhere.
  void OnFinishedRendering(ULONG httpResponse, HRESULT status, ULONG loadingID, IStream* picture) override;

  Browser& browser() { return *m_browser; }

private:
  template <class, class, const IID&...>
  friend class plat::com::CountedUnknown;
  ~CacheVekSession();

  std::unique_ptr<Browser> m_browser;
  ICacheVekCallback* m_callback = nullptr;
};

// UTF-8 text of a BSTR ("ANSI" is UTF-8 here); a null BSTR gives the empty text.
std::string NarrowText(BSTR text);

}  // namespace vekc
