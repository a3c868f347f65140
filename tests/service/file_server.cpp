/*
 * Serves generated files on the test service, so that a test can compute the expected body itself
 * with the same function. Each entry becomes one route: a status page, a fixed body, or a raw
 * reply that pauses halfway until its gate lets it go on. Gates are shared between the route
 * handlers and the server object, while request counts are worked out from the service's own
 * record. The object keeps a reference to the service, which must outlive it.
 */
#include "tests/service/file_server.h"

#include <cstdint>

namespace vektest {

std::string FileBytes(std::string_view name, std::size_t size) {
  std::uint32_t state = 2166136261u;  // FNV-1a of the name seeds the pattern
  for (const char c : name) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  std::string bytes(size, '\0');
  // Each byte is the top one of the state, since the low bits of such a generator repeat after a
  // few steps. The size does not enter the seed, so a shorter file is a prefix of a longer one of
  // the same name.
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

FileServer::FileServer(TestService& service, const std::vector<ServedFile>& files) : m_service(service) {
  for (const ServedFile& file : files) {
    const std::string path = std::string(kPrefix) + file.name;
    // Tested before the slow flag, so a failing file has no gate even when marked slow.
    if (file.status != 200) {
      service.RouteStatus(path, file.status, "status " + std::to_string(file.status));
      continue;
    }
    const std::string bytes = FileBytes(file.name, file.size);
    if (!file.slow) {
      service.RouteFixed(path, bytes);
      continue;
    }
    auto gate = service.NewGate();
    m_gates[file.name] = gate;
    // The gate and the bytes are captured by value because the handler runs after this loop's
    // variables are gone.
    service.Route(path, [gate, bytes](const ServiceRequest&, ServiceResponse& response) {
      response.raw = [gate, bytes](RawConnection& connection) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n";
        // The head has already announced the full length, so the client knows more is due. An odd
        // size puts the extra byte in the second half: 5 bytes go as 2, then 3.
        const std::size_t half = bytes.size() / 2;
        if (!connection.Write(head) || !connection.Write(std::string_view(bytes).substr(0, half))) return;
        if (connection.WaitFor(*gate)) connection.Write(std::string_view(bytes).substr(half));
      };
    });
  }
}

std::string FileServer::Url(std::string_view name) const {
  return m_service.Url(std::string(kPrefix) + std::string(name));
}

std::shared_ptr<Gate> FileServer::GateOf(const std::string& name) const {
  const auto it = m_gates.find(name);
  return it == m_gates.end() ? nullptr : it->second;
}

std::size_t FileServer::RequestCount(std::string_view name) const {
  const std::string path = std::string(kPrefix) + std::string(name);
  std::size_t count = 0;
  // The path must match exactly; requests answered with an error status count as well.
  for (const ServiceRequest& request : m_service.Requests()) {
    if (request.path == path) ++count;
  }
  return count;
}

FileServer AddFileServer(TestService& service, const std::vector<ServedFile>& files) {
  return FileServer(service, files);
}

}  // namespace vektest
