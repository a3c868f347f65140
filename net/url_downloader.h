// One asynchronous HTTP GET or POST whose reply streams to a listener, and the session-wide
// helpers around transfers (proxy, settings refresh, offline mode).
//
// Every listener call runs on the thread that called Start, while that thread pumps its message
// queue. Abort may come from any thread: it returns once no listener call of the transfer runs,
// and none follows it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/base/base.h"
#include "platform/http/http.h"

class HTTPRequestListener {
public:
  // A chunk of the reply body (never empty, at most 8,192 bytes).
  virtual void OnData(const BYTE* data, ULONG length) = 0;
  // The server answered with this HTTP status.
  virtual void OnStarted(LONG responseCode) = 0;
  // The transfer ended: the status last reported to OnStarted (0 if none) and S_OK or an INET_E_
  // code. A status of 400 or more ends with INET_E_DOWNLOAD_FAILURE and delivers no data.
  virtual void OnComplete(LONG responseCode, HRESULT result) = 0;
  virtual void OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, const wchar_t* statusText) = 0;
  virtual ~HTTPRequestListener() = default;
};

class CUrlDownloader : private plat::HttpTransferListener {
public:
  // The listener is not owned; it must outlive the transfer or its Abort.
  explicit CUrlDownloader(HTTPRequestListener* listener);
  // Aborts a transfer that still runs, so that no call reaches a listener that is going away.
  virtual ~CUrlDownloader();

  // A GET when body and content type are both null, a POST when both are given; one without the
  // other is E_INVALIDARG. MK_S_ASYNCHRONOUS when the transfer runs, else the failure. A second
  // Start abandons the first transfer.
  virtual HRESULT Start(const char* url, const BYTE* body, ULONG bodyLength, const char* contentType);
  // With text: a form POST of the text and its terminating zero byte; without: a GET.
  virtual HRESULT StartText(const char* url, const char* text);
  // For the transfers started after the call: connect to this numeric address (the server
  // address the round robin chose) instead of resolving the URL's host, which stays in the URL,
  // the Host header and the certificate check. Through a proxy the address is not used. Null or
  // empty: resolve the host. A start with an address that is not numeric fails with E_INVALIDARG.
  void SetConnectAddress(const char* address);
  // For the transfers started after the call: a transfer still running after this many seconds
  // ends as timed out (INET_E_CONNECTION_TIMEOUT). 0 or less: no bound but the idle one.
  void SetTotalTimeout(LONG seconds);
  // Always 0; harmless when nothing runs.
  virtual HRESULT Abort();

private:
  void OnHttpStarted(LONG status) override;
  void OnHttpData(const BYTE* data, ULONG length) override;
  void OnHttpProgress(ULONG progress, ULONG progressMax, ULONG statusCode, const std::wstring& text) override;
  void OnHttpComplete(LONG status, HRESULT result) override;

  HTTPRequestListener* const m_listener;
  std::string m_connectAddress;
  LONG m_totalTimeoutSeconds = 0;
  std::unique_ptr<plat::HttpTransfer> m_transfer;
  std::mutex m_lock;  // serialises Abort with Start
};

// The proxy of every transfer started after the call: "host:port", or null or empty for a direct
// connection. Safe from any thread.
void SetUrlmonProxy(const char* proxy);
// Transfers read the settings afresh each time: nothing to refresh. Always true.
bool RefreshInternetSettings(DWORD value);
// Whether the user put the machine in offline mode: never here.
bool IsOfflineByUser();
// Leaves the user's offline mode: false, as the user is never offline here.
bool TryGoOnline(bool onlySetConnectedState);
