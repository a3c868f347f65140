// Simple requests: one HTTP GET or POST each, whose whole reply body reaches the owner in one
// block when the transfer ends. A CSimpleRequest serves one owner and keeps its requests under
// the ids the caller chose (NextRequestId, net/request_ids.h) until the owner removes or
// cancels them. Before every transfer it sets the session proxy for the request's URL.
//
// A manager and its requests live on one thread, which must run a plat::MessageLoop: the owner's
// calls arrive there while it pumps. The owner may Remove or Cancel any request, the reporting
// one included, from inside its calls.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <map>
#include <memory>
#include <vector>

#include "net/http_proxy.h"
#include "net/url_downloader.h"
#include "platform/base/base.h"

// The owner of simple requests. Every call does nothing unless overridden.
class CSimpleRequestListenerFeedBack {
public:
  virtual ~CSimpleRequestListenerFeedBack() = default;
  virtual void OnSimpleConnectionStarted(LONG requestId, LONG responseCode);
  // The status last reported (0 if none) and the transfer's result. The body is the whole reply
  // of a successful transfer, exactly `length` bytes; null with length 0 for an empty reply and
  // for every failed transfer, even one that had received bytes.
  virtual void OnSimpleConnectionCompleted(LONG requestId, LONG responseCode, HRESULT result,
                                           std::unique_ptr<BYTE[]> body, ULONG length);
  virtual void OnSimpleConnectionProgress(LONG requestId, ULONG progress, ULONG progressMax, ULONG statusCode,
                                          const wchar_t* statusText);
};

// Collects the reply of one transfer and reports to the owner while it still exists.
class CSimpleRequestListener : public HTTPRequestListener {
public:
  CSimpleRequestListener(boost::weak_ptr<CSimpleRequestListenerFeedBack> feedback, LONG requestId);
  // Ends the transfer first, so that nothing reaches a listener that is going away.
  ~CSimpleRequestListener() override;
  CSimpleRequestListener(const CSimpleRequestListener&) = delete;
  CSimpleRequestListener& operator=(const CSimpleRequestListener&) = delete;

  void OnData(const BYTE* data, ULONG length) override;
  void OnStarted(LONG responseCode) override;
  void OnComplete(LONG responseCode, HRESULT result) override;
  void OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, const wchar_t* statusText) override;

  CUrlDownloader& Downloader() { return *m_downloader; }

private:
  boost::weak_ptr<CSimpleRequestListenerFeedBack> m_feedback;
  std::vector<BYTE> m_buffer;
  LONG m_requestId;
  std::unique_ptr<CUrlDownloader> m_downloader;
};

class CSimpleRequest {
public:
  explicit CSimpleRequest(const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback);
  // Ends every request still kept.
  virtual ~CSimpleRequest();
  CSimpleRequest(const CSimpleRequest&) = delete;
  CSimpleRequest& operator=(const CSimpleRequest&) = delete;

  // A POST of the body (content type "application/binary" unless one is given), or a GET without
  // a body. The request id when the transfer started; 0 when it could not start, and then the
  // owner hears nothing of it. A request still kept under the same id is cancelled first.
  LONG Send(LONG requestId, const wchar_t* url, const BYTE* body, ULONG bodyLength, const char* contentType);
  // Forgets the request; its transfer, if still running, ends without a further call.
  void Remove(LONG requestId);
  // Stops the transfer, then Remove.
  void Cancel(LONG requestId);
  bool HasRequest(LONG requestId) const { return m_requests.count(requestId) != 0; }

  // The proxy script address when `automatic`, else the fixed proxy ("%d.%d.%d.%d:%d"); null
  // keeps an empty text. The other text keeps its value.
  void SetProxy(const wchar_t* text, bool automatic);
  // Sets the session proxy for the URL from the proxy settings: direct when they give none.
  // Nothing for a null or empty URL.
  void ApplyProxyForUrl(const wchar_t* url);

private:
  Vekra::CHttpProxy m_proxy;
  boost::weak_ptr<CSimpleRequestListenerFeedBack> m_feedback;
  std::map<LONG, std::unique_ptr<CSimpleRequestListener>> m_requests;
};
