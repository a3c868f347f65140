// The file server of the test service: the files the browser downloads by URL (music, video,
// textures), with sizes of the test's choosing, slow files that wait on a gate, and failures
// by status code.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/service/test_service.h"

namespace vektest {

// `size` bytes that differ from one name to another, so that a file mixed up with another or cut
// short shows.
std::string FileBytes(std::string_view name, std::size_t size);

struct ServedFile {
  std::string name;       // served at /files/<name>
  std::size_t size = 0;   // the body is FileBytes(name, size)
  unsigned status = 200;  // any other status answers a short page instead of the file
  bool slow = false;      // sends the first half, then waits for the file's gate
};

class FileServer {
public:
  FileServer(TestService& service, const std::vector<ServedFile>& files);

  std::string Url(std::string_view name) const;
  // The gate of a slow file (null for any other).
  std::shared_ptr<Gate> GateOf(const std::string& name) const;
  // How many requests for the file the service has seen.
  std::size_t RequestCount(std::string_view name) const;

  static constexpr std::string_view kPrefix = "/files/";

private:
  TestService& m_service;
  std::map<std::string, std::shared_ptr<Gate>> m_gates;
};

// Registers the files on the service.
FileServer AddFileServer(TestService& service, const std::vector<ServedFile>& files);

}  // namespace vektest
