// The loopback test service: an HTTP/1.1 server on 127.0.0.1 and a free port that plays the
// servers the browser talks to. Tests register the routes they need; the program
// (vek-test-service) starts one with a few standing routes and prints its port.
//
// Each connection is served on a thread of its own with blocking Beast calls, so a handler may
// take its time (a slow body waits on a Gate). Stop() (also the destructor) opens every gate,
// breaks every connection and joins every thread.
//
// To add a server of your own (resources, registration, files): write a function that registers
// its routes on a TestService, e.g. `void AddFileServer(TestService&, const std::filesystem::path&)`,
// in a file of its own here; Route() with a handler is the one extension point.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vektest {

// A latch a handler waits on until the test opens it (or the service stops). Get one from
// TestService::NewGate, so that stopping the service releases its waiters.
class Gate {
public:
  void Open();
  // True when opened; false when the service stopped first.
  bool Wait();

private:
  friend class TestService;
  void Stop();
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  bool m_stopped = false;
};

struct ServiceRequest {
  std::string method;
  std::string target;  // as sent: origin form "/a?b", or absolute form through a proxy
  std::string path;    // the target's path without the query
  std::string query;   // without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  std::string localAddress;  // the service address the request came in on: "127.0.0.2"
  // The first header of that name (case ignored), or empty.
  std::string Header(std::string_view name) const;
};

// What a handler may do beyond a plain answer: write raw bytes and wait, on the connection.
class RawConnection {
public:
  virtual ~RawConnection() = default;
  // False once the peer is gone or the service stops.
  virtual bool Write(std::string_view bytes) = 0;
  // Blocks until the gate opens (true) or the service stops (false).
  virtual bool WaitFor(Gate& gate) = 0;
  // Blocks until the service stops.
  virtual void WaitForStop() = 0;
};

struct ServiceResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the service writes nothing itself: the function writes the whole answer, and the
  // connection closes after it returns.
  std::function<void(RawConnection&)> raw;
};

using Handler = std::function<void(const ServiceRequest&, ServiceResponse&)>;

// A request that passed through the forward proxy.
struct ProxyRecord {
  std::string method;
  std::string target;  // absolute: "http://127.0.0.1:port/path"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  unsigned status = 0;  // what the proxy answered
};

class TestService {
public:
  // Binds 127.0.0.1 on a free port and starts serving (std::runtime_error on failure).
  TestService();
  // Listens on each of these loopback addresses (127.0.0.0/8) at one free port, for a server
  // name that resolves to several addresses. std::invalid_argument for any other address.
  // A `port` other than 0 is the one port tried (std::runtime_error when it is taken): a later
  // run serves the same addresses as an earlier one.
  explicit TestService(const std::vector<std::string>& addresses, std::uint16_t port = 0);
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  std::uint16_t Port() const { return m_port; }
  // "http://<first address>:<port>" followed by `path`.
  std::string Url(std::string_view path) const;

  // A handler for one path (exact match, query ignored); a later registration replaces it.
  // Unknown paths answer 404.
  void Route(std::string path, Handler handler);
  std::shared_ptr<Gate> NewGate();

  // The same bytes every time.
  void RouteFixed(std::string path, std::string body, std::string contentType = "application/octet-stream");
  // The status with a short text body.
  void RouteStatus(std::string path, unsigned status, std::string body = "");
  // The request as received: request line, header lines, blank line, body; as text/plain.
  void RouteEcho(std::string path);
  // Announces first.size() + rest.size() bytes, sends `first`, waits on the returned gate, then
  // sends `rest`.
  std::shared_ptr<Gate> RouteSlow(std::string path, std::string first, std::string rest);
  // Reads the request and never answers.
  void RouteSilent(std::string path);
  // Announces `announced` bytes, sends `body` (fewer), then closes the connection.
  void RouteBroken(std::string path, std::size_t announced, std::string body);

  // In proxy mode a request with an absolute target ("GET http://127.0.0.1:p/x") is recorded and
  // forwarded to that loopback address; a target elsewhere is refused with 403 and recorded too.
  // Otherwise an absolute target is served by this service's own routes.
  void SetProxyMode(bool on);
  std::vector<ProxyRecord> ProxyRecords() const;
  // The requests served by this service's routes, in order.
  std::vector<ServiceRequest> Requests() const;

  void Stop();

private:
  struct Connection;
  void AcceptLoop(int listenFd);
  void Serve(Connection& connection);
  ServiceResponse Dispatch(const ServiceRequest& request);
  ServiceResponse Forward(const ServiceRequest& request, Connection& connection);
  void ReapFinished();

  std::vector<std::string> m_addresses;
  std::vector<int> m_listenFds;
  std::uint16_t m_port = 0;
  std::vector<std::thread> m_acceptThreads;

  mutable std::mutex m_mutex;
  std::condition_variable m_stopChanged;
  bool m_stopping = false;
  bool m_proxyMode = false;
  std::map<std::string, Handler> m_routes;
  std::vector<std::weak_ptr<Gate>> m_gates;
  std::vector<ServiceRequest> m_requests;
  std::vector<ProxyRecord> m_proxyRecords;
  std::list<std::unique_ptr<Connection>> m_connections;
};

}  // namespace vektest
