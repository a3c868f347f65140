/*
 * Runs one HTTP transfer at a time and passes its events on to the listener. Start checks the
 * arguments, builds the request, applies the stored connect address and time limit to a new
 * transfer and starts it, then puts it in place of the old one. Abort takes the same lock as that
 * exchange, so it acts on either the old or the new transfer.
 */
#include "net/url_downloader.h"

#include <cstring>

CUrlDownloader::CUrlDownloader(HTTPRequestListener* listener) : m_listener(listener) {}

CUrlDownloader::~CUrlDownloader() { Abort(); }

HRESULT CUrlDownloader::Start(const char* url, const BYTE* body, ULONG bodyLength, const char* contentType) {
  // The body pointer, not its length, selects a POST, so a non-null body of length 0 is still
  // posted.
  if ((body == nullptr) != (contentType == nullptr)) return E_INVALIDARG;
  if (!url || !m_listener) return E_INVALIDARG;
  plat::HttpRequest request;
  request.url = url;
  if (body) {
    request.post = true;
    request.body.assign(reinterpret_cast<const char*>(body), bodyLength);
    request.contentType = contentType;
  }
  auto transfer = std::make_unique<plat::HttpTransfer>(static_cast<plat::HttpTransferListener*>(this));
  transfer->SetConnectAddress(m_connectAddress);
  transfer->SetTotalTimeout(std::chrono::seconds(m_totalTimeoutSeconds));
  const HRESULT hr = transfer->Start(std::move(request));
  // The new transfer takes the slot even when its start failed, so an earlier one is dropped
  // either way.
  std::lock_guard lock(m_lock);
  // The previous transfer (if any) is aborted as it goes.
  m_transfer = std::move(transfer);
  return hr;
}

HRESULT CUrlDownloader::StartText(const char* url, const char* text) {
  if (!text) return Start(url, nullptr, 0, nullptr);
  // The + 1 counts the terminating zero: "a=1" is sent as 4 bytes.
  return Start(url, reinterpret_cast<const BYTE*>(text), static_cast<ULONG>(std::strlen(text) + 1),
               "application/x-www-form-urlencoded");
}

void CUrlDownloader::SetConnectAddress(const char* address) { m_connectAddress = address ? address : ""; }

void CUrlDownloader::SetTotalTimeout(LONG seconds) { m_totalTimeoutSeconds = seconds > 0 ? seconds : 0; }

HRESULT CUrlDownloader::Abort() {
  std::lock_guard lock(m_lock);
  if (m_transfer) m_transfer->Abort();
  return 0;
}

// No null test is needed in these callbacks, as Start refuses to create a transfer without a
// listener.
void CUrlDownloader::OnHttpStarted(LONG status) { m_listener->OnStarted(status); }

void CUrlDownloader::OnHttpData(const BYTE* data, ULONG length) { m_listener->OnData(data, length); }

void CUrlDownloader::OnHttpProgress(ULONG progress, ULONG progressMax, ULONG statusCode, const std::wstring& text) {
  // The pointer refers to the caller's string, so a listener that needs the text later must copy
  // it.
  m_listener->OnProgress(progress, progressMax, statusCode, text.c_str());
}

void CUrlDownloader::OnHttpComplete(LONG status, HRESULT result) { m_listener->OnComplete(status, result); }

void SetUrlmonProxy(const char* proxy) { plat::SetSessionProxy(proxy ? proxy : ""); }

bool RefreshInternetSettings(DWORD) { return true; }

bool IsOfflineByUser() { return plat::IsOfflineByUser(); }

bool TryGoOnline(bool) {
  // Never offline here: nothing to leave and no question to ask.
  return false;
}
