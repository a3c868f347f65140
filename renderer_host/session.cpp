/*
 * Turns client calls on a session into calls on the one Browser it owns, converting BSTR text to
 * UTF-8 and VARIANT_BOOL flags to bool on the way. A std::exception raised while loading, stopping
 * or taking a snapshot ends here as E_UNEXPECTED. A finished load travels the other way:
 * OnFinishedRendering passes it to the callback set at that moment. The session owns one reference
 * to that callback, given back by put_Callback or the destructor.
 */
#include "renderer_host/session.h"

#include <exception>

#include "platform/text/convert.h"
#include "renderer_host/picture_stream.h"
#include "renderer_host/trace.h"

namespace vekc {

// The length comes from the BSTR itself, so text after an embedded null character is kept.
std::string NarrowText(BSTR text) {
  return text ? plat::WideToUtf8(std::wstring_view(text, SysStringLen(text))) : std::string();
}

CacheVekSession::CacheVekSession() : m_browser(std::make_unique<Browser>(this, true)) { plat::com::LockModule(); }

CacheVekSession::~CacheVekSession() {
  // No LoadCompleted may reach the client once it has let go of the session.
  if (m_callback) m_callback->Release();
  m_callback = nullptr;
  // The browser holds this session as its listener, so it goes while the other members still
  // exist; a report during its teardown finds m_callback null and returns.
  m_browser.reset();
  plat::com::UnlockModule();
}

HRESULT CacheVekSession::LoadURL(LONG width, LONG height, BSTR url, ULONG loadingTimeout, ULONG loadingID) {
  try {
    return m_browser->SyncLoadURL(width, height, NarrowText(url), loadingTimeout, loadingID);
  } catch (const std::exception& e) {
    Trace(3, "LoadURL() Exception Caught : %s\n", e.what());
    return E_UNEXPECTED;
  }
}

HRESULT CacheVekSession::StopLoading() {
  try {
    m_browser->StopLoading();
    return S_OK;
  } catch (const std::exception& e) {
    Trace(3, "StopLoading() Exception Caught : %s\n", e.what());
    return E_UNEXPECTED;
  }
}

HRESULT CacheVekSession::get_IsLoading(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_browser->IsLoading() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CacheVekSession::SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay) {
  m_browser->SetPageRenderingTimeouts(delay, maxDelay);
  return S_OK;
}

HRESULT CacheVekSession::SetContentTimeout(BSTR contentType, VARIANT_BOOL matchPartial, ULONG timeout) {
  // Past ten entries the call is ignored, as the client expects.
  m_browser->AddContentTimeout({NarrowText(contentType), matchPartial == VARIANT_TRUE, timeout});
  return S_OK;
}

HRESULT CacheVekSession::CopySnapshot(VARIANT_BOOL copyTopScrollbars, VARIANT_BOOL copySubScrollBars,
                                      IUnknown** pictureStream) {
  if (!pictureStream) return E_INVALIDARG;
  *pictureStream = nullptr;
  try {
    plat::gecko::Picture picture;
    if (!m_browser->SnapshotPicture(picture, copyTopScrollbars == VARIANT_TRUE, copySubScrollBars == VARIANT_TRUE))
      return E_FAIL;
    IStream* stream = nullptr;
    // The new stream's reference passes to the caller, so no AddRef follows.
    if (FAILED(MakePictureStream(picture, &stream)) || !stream) return E_FAIL;
    *pictureStream = stream;
    return S_OK;
  } catch (const std::exception& e) {
    Trace(3, "CopySnapshot() Exception Caught : %s\n", e.what());
    return E_UNEXPECTED;
  }
}

HRESULT CacheVekSession::get_Callback(ICacheVekCallback** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_callback;
  if (m_callback) m_callback->AddRef();
  return S_OK;
}

HRESULT CacheVekSession::put_Callback(ICacheVekCallback* newVal) {
  // Taking the new reference first makes setting the same callback again harmless: a count of 1
  // goes to 2 and back to 1, not through 0.
  if (newVal) newVal->AddRef();
  ICacheVekCallback* old = m_callback;
  m_callback = newVal;
  if (old) old->Release();
  return S_OK;
}

void CacheVekSession::OnFinishedRendering(ULONG httpResponse, HRESULT status, ULONG loadingID, IStream* picture) {
  if (!m_callback) return;
  // The client may call back into the session or release it meanwhile.
  ICacheVekCallback* callback = m_callback;
  callback->AddRef();
  // Keeps the session alive if the client drops its last reference inside LoadCompleted. The
  // matching Release may delete the session, so it comes last.
  AddRef();
  callback->LoadCompleted(httpResponse, status, loadingID, picture);
  callback->Release();
  Release();
}

}  // namespace vekc
