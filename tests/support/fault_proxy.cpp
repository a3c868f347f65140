#include "tests/support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vektest {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

std::size_t SendAll(int fd, const char* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

bool SendText(int fd, const std::string& text) { return SendAll(fd, text.data(), text.size()) == text.size(); }

// Reads until the blank line after the headers; the bytes after it stay in `rest`.
bool ReadHead(int fd, std::string& head, std::string& rest) {
  std::string buffer;
  char chunk[4096];
  while (buffer.find("\r\n\r\n") == std::string::npos) {
    if (buffer.size() > kMaxHead) return false;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t end = buffer.find("\r\n\r\n") + 4;
  head = buffer.substr(0, end);
  rest = buffer.substr(end);
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The head's lines after the first, without the connection-scoped ones, and the announced body
// length (0 without one).
std::string PlainHeaders(const std::string& head, std::size_t& contentLength) {
  contentLength = 0;
  std::string out;
  std::size_t at = head.find("\r\n") + 2;
  while (at < head.size()) {
    const std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string line = head.substr(at, end - at);
    at = end + 2;
    const std::string name = Lower(line.substr(0, line.find(':')));
    if (name == "content-length") contentLength = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    if (name == "connection" || name == "proxy-connection" || name == "keep-alive") continue;
    out += line + "\r\n";
  }
  return out;
}

int ConnectLoopback(const std::string& host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &address.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool IsLoopbackHost(const std::string& host) { return host == "localhost" || host.rfind("127.", 0) == 0; }

std::string Answer(unsigned status, const std::string& reason, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

FaultProxy::FaultProxy(std::uint16_t upstreamPort) : m_upstreamPort(upstreamPort) {
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) throw std::runtime_error("fault proxy: no socket");
  const int on = 1;
  ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listenFd, 64) != 0 ||
      ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(m_listenFd);
    throw std::runtime_error("fault proxy: cannot listen");
  }
  m_port = ntohs(address.sin_port);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

FaultProxy::~FaultProxy() { Stop(); }

void FaultProxy::SetFault(const std::string& path, FaultRule rule) {
  std::lock_guard lock(m_mutex);
  m_rules[path] = rule;
}

void FaultProxy::ClearFault(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_rules.erase(path);
}

void FaultProxy::ReleaseHung() {
  std::lock_guard lock(m_mutex);
  for (Connection& connection : m_connections) connection.hanging = false;
  m_changed.notify_all();
}

std::vector<FaultRecord> FaultProxy::Records() const {
  std::lock_guard lock(m_mutex);
  return m_records;
}

std::size_t FaultProxy::CountOf(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  return static_cast<std::size_t>(
      std::count_if(m_records.begin(), m_records.end(), [&](const FaultRecord& r) { return r.path == path; }));
}

bool FaultProxy::WaitForCount(const std::string& path, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(m_records.begin(), m_records.end(),
                                                  [&](const FaultRecord& r) { return r.path == path; })) >= count;
  });
}

void FaultProxy::Stop() {
  std::list<Connection> connections;
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_stopping = true;
    ::shutdown(m_listenFd, SHUT_RDWR);
    for (Connection& connection : m_connections) {
      if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
      if (connection.upstreamFd >= 0) ::shutdown(connection.upstreamFd, SHUT_RDWR);
    }
    m_changed.notify_all();
  }
  if (m_acceptThread.joinable()) m_acceptThread.join();
  ::close(m_listenFd);
  {
    std::lock_guard lock(m_mutex);
    connections.splice(connections.end(), m_connections);
  }
  for (Connection& connection : connections)
    if (connection.thread.joinable()) connection.thread.join();
}

void FaultProxy::AcceptLoop() {
  for (;;) {
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Reap();
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
      ::close(fd);
      return;
    }
    Connection& connection = m_connections.emplace_back();
    connection.fd = fd;
    connection.thread = std::thread([this, &connection] { Serve(connection); });
  }
}

void FaultProxy::Reap() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      const auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), m_connections, it);
      it = next;
    }
  }
  for (Connection& connection : finished) connection.thread.join();
}

FaultRule FaultProxy::TakeRule(const std::string& path) {
  std::lock_guard lock(m_mutex);
  const auto found = m_rules.find(path);
  if (found == m_rules.end()) return {};
  FaultRule rule = found->second;
  if (found->second.times > 0 && --found->second.times == 0) m_rules.erase(found);
  return rule;
}

std::size_t FaultProxy::AddRecord(FaultRecord record) {
  std::lock_guard lock(m_mutex);
  m_records.push_back(std::move(record));
  m_changed.notify_all();
  return m_records.size() - 1;
}

void FaultProxy::UpdateRecord(std::size_t index, std::size_t sent, bool finished) {
  std::lock_guard lock(m_mutex);
  m_records[index].bodyBytesSent = sent;
  m_records[index].finished = finished;
  m_changed.notify_all();
}

bool FaultProxy::WaitOrStop(std::chrono::milliseconds delay, Connection& connection, bool untilReleased) {
  std::unique_lock lock(m_mutex);
  if (untilReleased) {
    connection.hanging = true;
    m_changed.wait(lock, [&] { return m_stopping || !connection.hanging; });
  } else {
    m_changed.wait_for(lock, delay, [&] { return m_stopping; });
  }
  return !m_stopping;
}

void FaultProxy::Serve(Connection& connection) {
  std::string head, body;
  std::size_t record = 0;
  bool recorded = false;
  if (ReadHead(connection.fd, head, body)) {
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    const std::size_t space1 = requestLine.find(' '), space2 = requestLine.rfind(' ');
    const std::string method = requestLine.substr(0, space1);
    std::string target = space1 < space2 ? requestLine.substr(space1 + 1, space2 - space1 - 1) : std::string();
    std::size_t contentLength = 0;
    const std::string headers = PlainHeaders(head, contentLength);
    char chunk[4096];
    while (body.size() < contentLength) {
      const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      body.append(chunk, static_cast<std::size_t>(n));
    }
    std::string host = "127.0.0.1";
    std::uint16_t port = m_upstreamPort;
    bool allowed = port != 0;
    if (target.rfind("http://", 0) == 0) {
      const std::size_t slash = target.find('/', 7);
      const std::string authority = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
      target = slash == std::string::npos ? "/" : target.substr(slash);
      const std::size_t colon = authority.rfind(':');
      host = authority.substr(0, colon);
      port = colon == std::string::npos ? 80 : static_cast<std::uint16_t>(std::atoi(authority.c_str() + colon + 1));
      allowed = IsLoopbackHost(host);
    } else if (target.empty() || target[0] != '/') {
      allowed = false;  // CONNECT and the like: this proxy speaks plain HTTP to loopback only
    }
    const std::string path = target.substr(0, target.find('?'));
    const FaultRule rule = allowed ? TakeRule(path) : FaultRule{};
    record = AddRecord({method, path, rule.fault, 0, false});
    recorded = true;
    const std::string upstreamHead = method + " " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
    std::size_t sent = 0;
    if (!allowed) {
      (void)SendText(connection.fd, Answer(403, "Forbidden", "not through this proxy"));
    } else {
      switch (rule.fault) {
        case Fault::Refuse:
          break;
        case Fault::Reset: {
          const linger hard{1, 0};
          ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          break;
        }
        case Fault::Hang:
          (void)WaitOrStop({}, connection, true);
          break;
        case Fault::Garbage: {
          std::string noise(rule.bytes, '\0');
          std::uint32_t state = 0x2545F491u;
          for (char& c : noise) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            c = static_cast<char>(state & 0xFF);
          }
          if (SendText(connection.fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                          std::to_string(noise.size()) + "\r\nConnection: close\r\n\r\n"))
            sent = SendAll(connection.fd, noise.data(), noise.size());
          break;
        }
        case Fault::HttpError:
          (void)SendText(connection.fd, Answer(rule.status, "Fault", "fault injected"));
          break;
        case Fault::Oversize: {
          std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
          if (rule.announce) answer += "Content-Length: " + std::to_string(rule.bytes) + "\r\n";
          answer += "Connection: close\r\n\r\n";
          if (!SendText(connection.fd, answer)) break;
          const std::string block(64 * 1024, 'v');
          while (sent < rule.bytes) {
            const std::size_t n = std::min(block.size(), rule.bytes - sent);
            const std::size_t put = SendAll(connection.fd, block.data(), n);
            sent += put;
            if (put < n) break;
            if (sent % (1u << 20) == 0) UpdateRecord(record, sent, false);
          }
          break;
        }
        case Fault::Delay:
          if (!WaitOrStop(rule.delay, connection, false)) break;
          [[fallthrough]];
        case Fault::Pass:
        case Fault::Truncate: {
          const int upstream = ConnectLoopback(host, port);
          if (upstream < 0) {
            (void)SendText(connection.fd, Answer(502, "Bad Gateway", "upstream refused"));
            break;
          }
          {
            std::lock_guard lock(m_mutex);
            connection.upstreamFd = upstream;
            if (m_stopping) ::shutdown(upstream, SHUT_RDWR);
          }
          std::string answer;
          if (SendText(upstream, upstreamHead) && SendText(upstream, body)) {
            for (;;) {
              const ssize_t n = ::recv(upstream, chunk, sizeof chunk, 0);
              if (n < 0 && errno == EINTR) continue;
              if (n <= 0) break;
              answer.append(chunk, static_cast<std::size_t>(n));
            }
          }
          {
            std::lock_guard lock(m_mutex);
            connection.upstreamFd = -1;
            ::close(upstream);
          }
          const std::size_t end = answer.find("\r\n\r\n");
          if (end == std::string::npos) break;
          const std::string answerHead = answer.substr(0, end + 4);
          std::size_t announced = 0;
          std::string rewritten = answerHead.substr(0, answerHead.find("\r\n") + 2) +
                                  PlainHeaders(answerHead, announced) + "Connection: close\r\n\r\n";
          std::string answerBody = answer.substr(end + 4);
          if (rule.fault == Fault::Truncate) answerBody.resize(std::min(answerBody.size(), rule.bytes));
          if (SendText(connection.fd, rewritten)) sent = SendAll(connection.fd, answerBody.data(), answerBody.size());
          break;
        }
      }
    }
    UpdateRecord(record, sent, false);
  }
  std::lock_guard lock(m_mutex);
  ::close(connection.fd);
  connection.fd = -1;
  connection.done = true;
  if (recorded) m_records[record].finished = true;
  m_changed.notify_all();
}

}  // namespace vektest
