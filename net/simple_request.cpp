/*
 * Passes a request from Send to a downloader and gathers the reply in a listener until completion
 * hands it over as one block. The manager's map owns the listeners; each listener owns its
 * downloader but holds the owner weakly, so a report after the owner's end is dropped. Reports may
 * come back into the manager and change the map, so an entry must be looked up again after a call
 * that can report.
 */
#include "net/simple_request.h"

#include <cstring>
#include <string>

#include "platform/text/convert.h"

void CSimpleRequestListenerFeedBack::OnSimpleConnectionStarted(LONG, LONG) {}

void CSimpleRequestListenerFeedBack::OnSimpleConnectionCompleted(LONG, LONG, HRESULT, std::unique_ptr<BYTE[]>, ULONG) {}

void CSimpleRequestListenerFeedBack::OnSimpleConnectionProgress(LONG, ULONG, ULONG, ULONG, const wchar_t*) {}

// ---- CSimpleRequestListener ----

CSimpleRequestListener::CSimpleRequestListener(boost::weak_ptr<CSimpleRequestListenerFeedBack> feedback, LONG requestId)
    : m_feedback(std::move(feedback)), m_requestId(requestId), m_downloader(std::make_unique<CUrlDownloader>(this)) {}

// The downloader was given this listener as its target, so it goes while the buffer and the other
// members still exist.
CSimpleRequestListener::~CSimpleRequestListener() { m_downloader.reset(); }

void CSimpleRequestListener::OnData(const BYTE* data, ULONG length) {
  if (!data) return;
  m_buffer.insert(m_buffer.end(), data, data + length);
}

// Each report to the owner is the listener's last act: the owner may delete the listener in it.

void CSimpleRequestListener::OnStarted(LONG responseCode) {
  if (const auto owner = m_feedback.lock()) owner->OnSimpleConnectionStarted(m_requestId, responseCode);
}

void CSimpleRequestListener::OnComplete(LONG responseCode, HRESULT result) {
  std::unique_ptr<BYTE[]> body;
  ULONG length = 0;
  if (SUCCEEDED(result) && !m_buffer.empty()) {
    length = static_cast<ULONG>(m_buffer.size());
    body = std::make_unique<BYTE[]>(length);
    std::memcpy(body.get(), m_buffer.data(), length);
  }
  // Swapping with an empty vector gives the memory back, which clear() would not. It happens
  // before the report because the listener may be gone afterwards.
  std::vector<BYTE>().swap(m_buffer);
  if (const auto owner = m_feedback.lock()) {
    owner->OnSimpleConnectionCompleted(m_requestId, responseCode, result, std::move(body), length);
  }
}

void CSimpleRequestListener::OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                        const wchar_t* statusText) {
  if (const auto owner = m_feedback.lock()) {
    owner->OnSimpleConnectionProgress(m_requestId, progress, progressMax, statusCode, statusText);
  }
}

// ---- CSimpleRequest ----

CSimpleRequest::CSimpleRequest(const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback)
    : m_feedback(feedback) {}

CSimpleRequest::~CSimpleRequest() {
  // Stops all transfers before the first listener is destroyed.
  for (auto& [id, listener] : m_requests) listener->Downloader().Abort();
  m_requests.clear();
}

LONG CSimpleRequest::Send(LONG requestId, const wchar_t* url, const BYTE* body, ULONG bodyLength,
                          const char* contentType) {
  // emplace keeps an existing entry, so without this an old listener under the same id would be
  // started a second time.
  Cancel(requestId);
  CSimpleRequestListener* const listener =
      m_requests.emplace(requestId, std::make_unique<CSimpleRequestListener>(m_feedback, requestId))
          .first->second.get();
  // The proxy belongs to the session, not to one request, so it is set anew right before the
  // start.
  ApplyProxyForUrl(url);
  const std::string narrowUrl = url ? plat::WideToUtf8(url) : std::string();
  const char* const urlText = url ? narrowUrl.c_str() : nullptr;
  const HRESULT hr =
      body ? listener->Downloader().Start(urlText, body, bodyLength, contentType ? contentType : "application/binary")
           : listener->Downloader().StartText(urlText, nullptr);
  // The owner may have removed this id, or sent a new request under it, while the start ran. The
  // pointer comparison tells a newer listener from this one; in both cases this call must not
  // touch the entry.
  const auto it = m_requests.find(requestId);
  if (it == m_requests.end() || it->second.get() != listener) return 0;
  if (SUCCEEDED(hr)) return requestId;
  Cancel(requestId);
  return 0;
}

void CSimpleRequest::Remove(LONG requestId) {
  const auto it = m_requests.find(requestId);
  if (it == m_requests.end()) return;
  // Out of the map before it goes, in case its end reaches back here.
  std::unique_ptr<CSimpleRequestListener> listener = std::move(it->second);
  m_requests.erase(it);
}

void CSimpleRequest::Cancel(LONG requestId) {
  const auto it = m_requests.find(requestId);
  if (it == m_requests.end()) return;
  it->second->Downloader().Abort();
  Remove(requestId);
}

void CSimpleRequest::SetProxy(const wchar_t* text, bool automatic) { m_proxy.SetProxy(text, automatic); }

void CSimpleRequest::ApplyProxyForUrl(const wchar_t* url) {
  if (!url || !*url) return;
  CString proxy;
  if (m_proxy.GetProxyForUrl(CString(url), proxy)) {
    SetUrlmonProxy(plat::WideToUtf8(proxy.GetString()).c_str());
  } else {
    SetUrlmonProxy(nullptr);
  }
}
