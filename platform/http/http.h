// Asynchronous HTTP transfers over libcurl's multi interface, the session-wide proxy, and a
// synchronous download into a file.
//
// One engine thread drives every transfer; what it receives is handed to the thread that started
// the transfer through that thread's MessageLoop, so every listener call runs there, while it
// pumps. The listener sees: OnHttpStarted once the final response's headers are in, the body in
// chunks of at most 8,192 bytes, OnHttpComplete last. A status of 400 or more is reported to
// OnHttpStarted, its body is not delivered, and the transfer ends with INET_E_DOWNLOAD_FAILURE.
// Abort (from any thread) returns once no listener call of the transfer runs, and none follows.
// Redirects are followed (http and https only). No environment proxy variable is honoured: the
// session proxy decides.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/base.h"

// The urlmon result codes a transfer reports.
inline constexpr HRESULT MK_S_ASYNCHRONOUS = 0x000401E8;
inline constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002u);
inline constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004u);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);
inline constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000Bu);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000Du);
inline constexpr HRESULT INET_E_SECURITY_PROBLEM = static_cast<HRESULT>(0x800C000Eu);
inline constexpr HRESULT INET_E_REDIRECT_FAILED = static_cast<HRESULT>(0x800C0014u);

// urlmon's progress status codes, as the listener's progress call passes them.
inline constexpr ULONG BINDSTATUS_BEGINDOWNLOADDATA = 4;
inline constexpr ULONG BINDSTATUS_DOWNLOADINGDATA = 5;
inline constexpr ULONG BINDSTATUS_ENDDOWNLOADDATA = 6;

namespace plat {

class HttpTransferListener {
public:
  virtual ~HttpTransferListener() = default;
  virtual void OnHttpStarted(LONG status) = 0;
  // `length` is never 0.
  virtual void OnHttpData(const BYTE* data, ULONG length) = 0;
  // Bytes delivered so far, the announced length (0 when unknown), a BINDSTATUS_ code, the URL.
  virtual void OnHttpProgress(ULONG progress, ULONG progressMax, ULONG statusCode, const std::wstring& text) = 0;
  // The status reported to OnHttpStarted (0 when none), and S_OK or an INET_E_ code.
  virtual void OnHttpComplete(LONG status, HRESULT result) = 0;
};

struct HttpRequest {
  std::string url;
  bool post = false;
  std::string body;         // bytes of a POST
  std::string contentType;  // sent as "Content-Type" with a POST; never with a GET
};

namespace detail {
struct TransferState;
}

// One transfer. Destroying it aborts what still runs.
class HttpTransfer {
public:
  explicit HttpTransfer(HttpTransferListener* listener);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Before Start: the transfer connects to this numeric address (IPv4 or IPv6) instead of
  // resolving the URL's host. The host name stays in the URL, the Host header and the
  // certificate check; redirects to another host or port are resolved as usual. A transfer
  // through the session proxy ignores the address: the proxy is asked for the host name.
  // Empty: the host is resolved.
  void SetConnectAddress(std::string address) { m_connectAddress = std::move(address); }
  // Before Start: the whole transfer, connection and body, ends with INET_E_CONNECTION_TIMEOUT
  // once it has run this long, however steadily data comes. 0: no such bound.
  void SetTotalTimeout(std::chrono::seconds total) { m_totalTimeout = total; }

  // On a thread that has a MessageLoop (E_UNEXPECTED otherwise), once (E_UNEXPECTED the second
  // time). MK_S_ASYNCHRONOUS when the transfer runs; INET_E_INVALID_URL for a URL that does not
  // split, INET_E_UNKNOWN_PROTOCOL for a scheme other than http and https, E_INVALIDARG for a
  // content type with a line break or a connect address that is not a numeric address.
  [[nodiscard]] HRESULT Start(HttpRequest request);
  // From any thread. Does nothing when the transfer has not started or has ended. Called from the
  // transfer's own thread (within a listener call too) it does not wait.
  void Abort();

private:
  HttpTransferListener* const m_listener;
  std::string m_connectAddress;
  std::chrono::seconds m_totalTimeout{0};
  std::shared_ptr<detail::TransferState> m_state;
};

// The proxy of every transfer that starts after the call: "host:port", or empty for a direct
// connection. Safe from any thread.
void SetSessionProxy(std::string_view proxy);
std::string SessionProxy();

struct HttpTimeouts {
  std::chrono::milliseconds connect{60000};
  // A transfer that receives nothing for this long ends with INET_E_CONNECTION_TIMEOUT.
  std::chrono::seconds idle{60};
  // The whole transfer; 0: unbounded (HttpTransfer::SetTotalTimeout sets it per transfer).
  std::chrono::seconds total{0};
};
// For transfers that start after the call (tests shorten them).
void SetHttpTimeouts(const HttpTimeouts& timeouts);
HttpTimeouts GetHttpTimeouts();

// The longest body a transfer takes. A longer one ends the transfer with INET_E_DOWNLOAD_FAILURE
// as soon as it is announced or, without an announced length, once that many bytes have come;
// the rest is never read. The default leaves room for the largest record a resource stream may
// hold (CpsMaxLength, about 98 MiB) with its envelope.
inline constexpr std::uint64_t kDefaultMaxHttpBody = 128ull << 20;
// For transfers that start after the call.
void SetHttpMaxBody(std::uint64_t bytes);
std::uint64_t GetHttpMaxBody();

// Fetches `url` directly (never through a proxy) into the existing file `path`, replacing its
// content. S_OK, an INET_E_ code, INET_E_DOWNLOAD_FAILURE for a status of 400 or more or a body
// longer than `maxBytes`. Blocks the calling thread.
[[nodiscard]] HRESULT DownloadToFile(const std::string& url, const std::string& path, std::size_t maxBytes);

// The machine counts as always online: the user cannot be in offline mode.
bool IsOfflineByUser();

}  // namespace plat
