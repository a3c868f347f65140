#include "tests/service/test_service.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

namespace vektest {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::uint64_t kBodyLimit = 64u << 20;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsAbsolute(std::string_view target) {
  return target.substr(0, 7) == "http://" || target.substr(0, 8) == "https://";
}

// Splits "http://host:port/rest" into its host, port and origin-form rest.
bool SplitAbsolute(std::string_view target, std::string& host, std::uint16_t& port, std::string& rest) {
  const std::size_t start = target.find("://");
  if (start == std::string_view::npos) return false;
  const std::string_view scheme = target.substr(0, start);
  std::string_view after = target.substr(start + 3);
  const std::size_t slash = std::min(after.find_first_of("/?"), after.size());
  std::string_view authority = after.substr(0, slash);
  rest = after.substr(slash);
  if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
  port = scheme == "https" ? 443 : 80;
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    unsigned value = 0;
    for (const char c : authority.substr(colon + 1)) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) return false;
    }
    port = static_cast<std::uint16_t>(value);
    authority = authority.substr(0, colon);
  }
  host = authority;
  return !host.empty();
}

std::string TextOf(http::verb verb, const http::request<http::string_body>& req) {
  return verb == http::verb::unknown ? std::string(req.method_string()) : std::string(http::to_string(verb));
}

}  // namespace

// ---- Gate ----

void Gate::Open() {
  {
    std::lock_guard lock(m_mutex);
    m_open = true;
  }
  m_changed.notify_all();
}

void Gate::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
  }
  m_changed.notify_all();
}

bool Gate::Wait() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_open || m_stopped; });
  return m_open;
}

std::string ServiceRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualNoCase(key, name)) return value;
  }
  return std::string();
}

// ---- connections ----

struct TestService::Connection : RawConnection {
  Connection(TestService& service, tcp::socket s) : owner(service), socket(std::move(s)) {}

  bool Write(std::string_view bytes) override {
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }
  bool WaitFor(Gate& gate) override { return gate.Wait(); }
  void WaitForStop() override {
    std::unique_lock lock(owner.m_mutex);
    owner.m_stopChanged.wait(lock, [&] { return owner.m_stopping; });
  }

  // Breaks blocking calls on the connection's sockets (from Stop).
  void Break() {
    std::lock_guard lock(fdMutex);
    if (!closed) ::shutdown(socket.native_handle(), SHUT_RDWR);
    if (upstreamFd >= 0) ::shutdown(upstreamFd, SHUT_RDWR);
  }
  void Close() {
    std::lock_guard lock(fdMutex);
    boost::system::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
    closed = true;
  }

  TestService& owner;
  tcp::socket socket;
  std::thread thread;
  std::atomic<bool> done{false};
  std::mutex fdMutex;
  bool closed = false;
  int upstreamFd = -1;
};

namespace {
asio::io_context& Io() {
  // Blocking calls only: the context is never run, so one for the process serves all sockets.
  static asio::io_context io;
  return io;
}
}  // namespace

namespace {

// Listening sockets on every address at one port (`requested`, or a free one); empty when that
// port is taken on one of them.
std::vector<int> ListenAll(const std::vector<asio::ip::address_v4>& addresses, std::uint16_t requested,
                           std::uint16_t& port) {
  std::vector<int> fds;
  port = requested;
  for (const auto& address : addresses) {
    tcp::acceptor acceptor(Io());
    boost::system::error_code ec;
    const tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), ec);
    // The connections of an earlier run on a requested port may still wait out their close.
    if (!ec && requested != 0) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    // Bound: the connections accepted from here on carry the option too, so that a later run
    // asking for this port is not kept out by those still closing (a page engine that outlives
    // this service holds its half open a while).
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      for (const int fd : fds) ::close(fd);
      if (ec == asio::error::address_in_use && port != 0) return {};
      throw std::runtime_error("test service: cannot listen on " + address.to_string() + ": " + ec.message());
    }
    port = acceptor.local_endpoint().port();
    fds.push_back(acceptor.release());
  }
  return fds;
}

}  // namespace

TestService::TestService() : TestService(std::vector<std::string>{"127.0.0.1"}) {}

TestService::TestService(const std::vector<std::string>& addresses, std::uint16_t port) : m_addresses(addresses) {
  std::vector<asio::ip::address_v4> parsed;
  for (const std::string& text : addresses) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v4(text, ec);
    // The service never listens beyond this machine.
    if (ec || !address.is_loopback()) throw std::invalid_argument("test service: not a loopback address: " + text);
    parsed.push_back(address);
  }
  if (parsed.empty()) throw std::invalid_argument("test service: no address");
  // The free port of the first address may be taken on another one: try a few ports.
  for (int attempt = 0; attempt < (port != 0 ? 1 : 20) && m_listenFds.empty(); ++attempt)
    m_listenFds = ListenAll(parsed, port, m_port);
  if (m_listenFds.empty()) throw std::runtime_error("test service: no port free on every address");
  for (const int fd : m_listenFds) m_acceptThreads.emplace_back([this, fd] { AcceptLoop(fd); });
}

TestService::~TestService() { Stop(); }

std::string TestService::Url(std::string_view path) const {
  return "http://" + m_addresses.front() + ":" + std::to_string(m_port) + std::string(path);
}

void TestService::AcceptLoop(int listenFd) {
  tcp::acceptor acceptor(Io(), tcp::v4(), listenFd);
  for (;;) {
    tcp::socket socket(Io());
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    std::lock_guard lock(m_mutex);
    if (m_stopping) break;
    if (ec) continue;
    ReapFinished();
    auto connection = std::make_unique<Connection>(*this, std::move(socket));
    Connection* raw = connection.get();
    m_connections.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] {
      Serve(*raw);
      raw->Close();
      raw->done = true;
    });
  }
  boost::system::error_code ignored;
  acceptor.close(ignored);
}

void TestService::ReapFinished() {
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
}

void TestService::Stop() {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_stopping = true;
    for (auto& weak : m_gates) {
      if (auto gate = weak.lock()) gate->Stop();
    }
  }
  m_stopChanged.notify_all();
  for (const int fd : m_listenFds) ::shutdown(fd, SHUT_RDWR);
  for (std::thread& thread : m_acceptThreads) thread.join();
  // The accept loops have ended: the list no longer changes.
  for (auto& connection : m_connections) connection->Break();
  for (auto& connection : m_connections) connection->thread.join();
  m_connections.clear();
}

void TestService::Serve(Connection& connection) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    boost::system::error_code ec;
    http::read(connection.socket, buffer, parser, ec);
    if (ec) {
      if (ec != http::error::end_of_stream && ec != asio::error::eof) {
        http::response<http::string_body> bad{http::status::bad_request, 11};
        bad.body() = "bad request";
        bad.keep_alive(false);
        bad.prepare_payload();
        http::write(connection.socket, bad, ec);
      }
      return;
    }
    const auto& req = parser.get();
    ServiceRequest request;
    request.method = TextOf(req.method(), req);
    request.target = std::string(req.target());
    for (const auto& field : req) request.headers.emplace_back(field.name_string(), field.value());
    request.body = req.body();
    {
      boost::system::error_code local;
      request.localAddress = connection.socket.local_endpoint(local).address().to_string();
    }
    std::string pathAndQuery = request.target;
    if (IsAbsolute(request.target)) {
      std::string host;
      std::uint16_t port = 0;
      if (!SplitAbsolute(request.target, host, port, pathAndQuery)) pathAndQuery = "/";
    }
    const std::size_t question = pathAndQuery.find('?');
    request.path = pathAndQuery.substr(0, question);
    if (question != std::string::npos) request.query = pathAndQuery.substr(question + 1);

    bool proxy = false;
    {
      std::lock_guard lock(m_mutex);
      proxy = m_proxyMode && IsAbsolute(request.target);
    }
    ServiceResponse response = proxy ? Forward(request, connection) : Dispatch(request);
    if (response.raw) {
      response.raw(connection);
      return;
    }
    http::response<http::string_body> res;
    res.version(11);
    res.result(response.status);
    for (const auto& [name, value] : response.headers) res.insert(name, value);
    res.body() = std::move(response.body);
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    http::write(connection.socket, res, ec);
    if (ec || !res.keep_alive()) return;
  }
}

ServiceResponse TestService::Dispatch(const ServiceRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    const auto it = m_routes.find(request.path);
    if (it != m_routes.end()) handler = it->second;
  }
  ServiceResponse response;
  if (handler) {
    handler(request, response);
  } else {
    response.status = 404;
    response.body = "not found";
    response.headers.emplace_back("Content-Type", "text/plain");
  }
  return response;
}

ServiceResponse TestService::Forward(const ServiceRequest& request, Connection& connection) {
  ProxyRecord record{request.method, request.target, request.headers, request.body, 0};
  ServiceResponse response;
  std::string host;
  std::uint16_t port = 0;
  std::string rest;
  const bool split = SplitAbsolute(request.target, host, port, rest);
  if (!split || request.target.substr(0, 7) != "http://" || (host != "127.0.0.1" && host != "localhost")) {
    // The proxy never reaches past this machine.
    response.status = 403;
    response.body = "the test proxy forwards to 127.0.0.1 only";
  } else {
    tcp::socket upstream(Io());
    boost::system::error_code ec;
    upstream.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
    if (!ec) {
      std::lock_guard lock(connection.fdMutex);
      connection.upstreamFd = upstream.native_handle();
    }
    http::request<http::string_body> out;
    if (!ec) {
      out.method_string(request.method);
      out.target(rest);
      out.version(11);
      for (const auto& [name, value] : request.headers) {
        if (EqualNoCase(name, "Proxy-Connection") || EqualNoCase(name, "Proxy-Authorization") ||
            EqualNoCase(name, "Connection")) {
          continue;
        }
        out.insert(name, value);
      }
      out.body() = request.body;
      out.keep_alive(false);
      out.prepare_payload();
      http::write(upstream, out, ec);
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    if (!ec) {
      boost::beast::flat_buffer buffer;
      http::read(upstream, buffer, parser, ec);
    }
    {
      std::lock_guard lock(connection.fdMutex);
      connection.upstreamFd = -1;
    }
    if (ec) {
      response.status = 502;
      response.body = "the test proxy could not reach " + request.target;
    } else {
      const auto& res = parser.get();
      response.status = res.result_int();
      for (const auto& field : res) {
        if (field.name() == http::field::transfer_encoding || field.name() == http::field::content_length ||
            field.name() == http::field::connection) {
          continue;
        }
        response.headers.emplace_back(field.name_string(), field.value());
      }
      response.body = res.body();
    }
  }
  record.status = response.status;
  std::lock_guard lock(m_mutex);
  m_proxyRecords.push_back(std::move(record));
  return response;
}

// ---- routes ----

void TestService::Route(std::string path, Handler handler) {
  std::lock_guard lock(m_mutex);
  m_routes[std::move(path)] = std::move(handler);
}

std::shared_ptr<Gate> TestService::NewGate() {
  auto gate = std::make_shared<Gate>();
  std::lock_guard lock(m_mutex);
  if (m_stopping) gate->Stop();
  m_gates.push_back(gate);
  return gate;
}

void TestService::RouteFixed(std::string path, std::string body, std::string contentType) {
  Route(std::move(path), [body = std::move(body), contentType = std::move(contentType)](const ServiceRequest&,
                                                                                        ServiceResponse& response) {
    response.headers.emplace_back("Content-Type", contentType);
    response.body = body;
  });
}

void TestService::RouteStatus(std::string path, unsigned status, std::string body) {
  Route(std::move(path), [status, body = std::move(body)](const ServiceRequest&, ServiceResponse& response) {
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = body;
  });
}

void TestService::RouteEcho(std::string path) {
  Route(std::move(path), [](const ServiceRequest& request, ServiceResponse& response) {
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : request.headers) text += name + ": " + value + "\r\n";
    text += "\r\n" + request.body;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::move(text);
  });
}

std::shared_ptr<Gate> TestService::RouteSlow(std::string path, std::string first, std::string rest) {
  auto gate = NewGate();
  Route(std::move(path), [gate, first = std::move(first), rest = std::move(rest)](const ServiceRequest&,
                                                                                 ServiceResponse& response) {
    response.raw = [gate, first, rest](RawConnection& connection) {
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               std::to_string(first.size() + rest.size()) + "\r\nConnection: close\r\n\r\n";
      if (!connection.Write(head) || !connection.Write(first)) return;
      if (connection.WaitFor(*gate)) connection.Write(rest);
    };
  });
  return gate;
}

void TestService::RouteSilent(std::string path) {
  Route(std::move(path), [](const ServiceRequest&, ServiceResponse& response) {
    response.raw = [](RawConnection& connection) { connection.WaitForStop(); };
  });
}

void TestService::RouteBroken(std::string path, std::size_t announced, std::string body) {
  Route(std::move(path), [announced, body = std::move(body)](const ServiceRequest&, ServiceResponse& response) {
    response.raw = [announced, body](RawConnection& connection) {
      connection.Write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(announced) + "\r\nConnection: close\r\n\r\n" + body);
    };
  });
}

void TestService::SetProxyMode(bool on) {
  std::lock_guard lock(m_mutex);
  m_proxyMode = on;
}

std::vector<ProxyRecord> TestService::ProxyRecords() const {
  std::lock_guard lock(m_mutex);
  return m_proxyRecords;
}

std::vector<ServiceRequest> TestService::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

}  // namespace vektest
