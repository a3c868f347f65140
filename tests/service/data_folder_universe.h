// The resource servers of a data folder ("--data <folder>"). The folder's "resources.txt" names
// what they serve, one resource a line:
//
//   <route> <type code> <id> <language> <timestamp> <file>   a resource read from the file
//   <route> <type code> unchanged                             a type named as not updated
//
// ("#" starts a comment line). Every route is a resource server signed with the folder's service
// key ("keys/*_private.pem", never served); without a key there are none. The placeholders of
// data_folder.h in an .xml file are filled in.
//
// The universe server "/UniverseFES/server" is always there (empty without a manifest line). The
// browser asks for the universe without a key, so that reply's summary travels in a raw envelope
// (its resources are signed like the others), and like the service's universe server it sends
// every resource of its route whether asked for or not.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/service/data_folder.h"
#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"

namespace vektest {

inline constexpr const char* kUniverseServerPath = "/UniverseFES/server";
inline constexpr const char* kResourceManifest = "resources.txt";

struct ManifestEntry {
  std::string route;
  LONG type = 0;
  bool unchanged = false;
  LONG id = 0;
  LONG language = 0;
  LONGLONG timestamp = 0;
  std::string file;  // relative, inside the folder
};

// The manifest's lines; std::runtime_error naming the line for a malformed one, a route that is
// not an absolute path, or a file that leaves the folder.
std::vector<ManifestEntry> ParseResourceManifest(std::string_view text);

// Registers the folder's resource servers; their setups by route (empty without a key).
// std::runtime_error for a bad manifest or a file it names that cannot be read.
std::map<std::string, std::shared_ptr<ResourceServerSetup>> AddDataFolderResources(
    TestService& service, const std::filesystem::path& folder, std::uint16_t groupsPort = 0);

// The same; the universe server's setup (null without a key).
std::shared_ptr<ResourceServerSetup> AddDataFolderUniverse(TestService& service, const std::filesystem::path& folder,
                                                           std::uint16_t groupsPort = 0);

}  // namespace vektest
