// A loopback HTTP proxy that puts faults between the browser and the test service, chosen per
// request path. It serves both forms of request: as the browser's configured proxy ("GET
// http://127.0.0.1:<port>/path", forwarded to that loopback address; any other host is refused
// with 403) and in front of one service ("GET /path", forwarded to the upstream port given).
//
// Every request is answered on a connection of its own: the proxy closes it after the answer, so
// that each request meets its path's fault afresh. A path without a fault passes through.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vektest {

enum class Fault {
  Pass,      // forwarded unchanged
  Refuse,    // the connection is closed before anything is answered
  Reset,     // the connection is reset (RST) before anything is answered
  Delay,     // forwarded after `delay`
  Hang,      // never answered; the connection stays open until ReleaseHung or the proxy stops
  Garbage,   // "200 OK" with `bytes` bytes of noise as the body
  Truncate,  // the upstream answer with its headers whole and only `bytes` bytes of its body
  Oversize,  // "200 OK" with a body of `bytes` bytes, announced or not (`announce`)
  HttpError, // the status `status` with a short text body
};

struct FaultRule {
  Fault fault = Fault::Pass;
  std::chrono::milliseconds delay{0};
  std::size_t bytes = 4096;
  bool announce = true;
  unsigned status = 500;
  // How many requests of the path meet the fault before it passes them again; -1: all.
  int times = -1;
};

struct FaultRecord {
  std::string method;
  std::string path;   // without the query
  Fault fault = Fault::Pass;
  std::size_t bodyBytesSent = 0;  // of the answer's body, as far as the peer took them
  bool finished = false;          // the proxy is done with the connection
};

class FaultProxy {
public:
  // Listens on 127.0.0.1 at a free port. `upstreamPort`: where requests in origin form go (0:
  // they are refused with 502).
  explicit FaultProxy(std::uint16_t upstreamPort = 0);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::uint16_t Port() const { return m_port; }

  // The fault of one path (exact match, query ignored); a later call replaces it.
  void SetFault(const std::string& path, FaultRule rule);
  void ClearFault(const std::string& path);
  // Ends the hanging connections (they close without an answer).
  void ReleaseHung();

  std::vector<FaultRecord> Records() const;
  // Requests of the path received so far.
  std::size_t CountOf(const std::string& path) const;
  // Waits until `count` requests of the path have arrived; false when `limit` passed first.
  bool WaitForCount(const std::string& path, std::size_t count, std::chrono::milliseconds limit) const;

  void Stop();

private:
  struct Connection {
    int fd = -1;
    int upstreamFd = -1;
    bool hanging = false;
    bool done = false;
    std::thread thread;
  };
  void AcceptLoop();
  void Serve(Connection& connection);
  FaultRule TakeRule(const std::string& path);
  std::size_t AddRecord(FaultRecord record);
  void UpdateRecord(std::size_t index, std::size_t sent, bool finished);
  bool Forward(Connection& connection, const std::string& host, std::uint16_t port, const std::string& head,
               const std::string& body, const FaultRule& rule, std::size_t record);
  bool WaitOrStop(std::chrono::milliseconds delay, Connection& connection, bool untilReleased);
  void Reap();

  std::uint16_t m_upstreamPort = 0;
  std::uint16_t m_port = 0;
  int m_listenFd = -1;
  std::thread m_acceptThread;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stopping = false;
  std::map<std::string, FaultRule> m_rules;
  std::vector<FaultRecord> m_records;
  std::list<Connection> m_connections;
};

}  // namespace vektest
