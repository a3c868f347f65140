/*
 * Turns a data folder's manifest into resource servers registered on the test service. The
 * manifest text is parsed into entries, entries that share a route gather in one setup, and the
 * setups are registered only after the last entry has been read, so a bad line or file throws
 * before any of these routes is added. The signing key is looked for first, and without one the
 * manifest is not even opened. The returned map shares its setups with the registered servers.
 */
#include "tests/service/data_folder_universe.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/service/data_folder.h"

namespace vektest {

namespace {

std::runtime_error ManifestError(std::size_t line, const std::string& what) {
  return std::runtime_error(std::string(kResourceManifest) + " line " + std::to_string(line) + ": " + what);
}

// The whole word must be the number: for "12x" the conversion stops at the "x", short of the end,
// and the result is false. A value too large for T, a leading "+" and an empty word fail as well.
template <typename T>
bool ManifestNumber(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path DataFolderKey(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  // The error code overloads keep a missing "keys" folder from throwing: the loop ends at once and
  // the empty path returned means no key.
  std::error_code error;
  std::vector<fs::path> keys;
  for (fs::directory_iterator walk(folder / "keys", error), end; !error && walk != end; walk.increment(error)) {
    const std::string name = walk->path().filename().string();
    // "_private.pem" is 12 characters long, so the size test demands at least one character before
    // it.
    if (walk->is_regular_file(error) && name.size() > 12 && name.ends_with("_private.pem")) keys.push_back(walk->path());
  }
  if (keys.empty()) return {};
  // The same key at every start, whatever order the folder lists them in.
  std::sort(keys.begin(), keys.end());
  return keys.front();
}

}  // namespace

std::vector<ManifestEntry> ParseResourceManifest(std::string_view text) {
  std::vector<ManifestEntry> entries;
  std::istringstream lines{std::string(text)};
  std::string line;
  // Blank and comment lines are counted too, so the number in an error is the one an editor shows.
  for (std::size_t number = 1; std::getline(lines, line); ++number) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // The first word has at least one character whenever there is one, so the emptiness test must
    // come first. A "#" further along a line is an ordinary word.
    if (words.empty() || words[0][0] == '#') continue;
    ManifestEntry entry;
    entry.route = words[0];
    if (entry.route[0] != '/' || entry.route.find("..") != std::string::npos)
      throw ManifestError(number, "the route must be an absolute path: " + entry.route);
    if (words.size() < 2 || !ManifestNumber(words[1], entry.type))
      throw ManifestError(number, "a resource type code must follow the route");
    // This form is complete with three words: "/r 5 unchanged" gives type 5 and leaves the id,
    // language, timestamp and file at their defaults.
    if (words.size() == 3 && words[2] == "unchanged") {
      entry.unchanged = true;
      entries.push_back(std::move(entry));
      continue;
    }
    // Words are split at white space, so a file name with a space in it makes seven words and the
    // line is refused.
    if (words.size() != 6 || !ManifestNumber(words[2], entry.id) || !ManifestNumber(words[3], entry.language) ||
        !ManifestNumber(words[4], entry.timestamp))
      throw ManifestError(number, "expected <route> <type> <id> <language> <timestamp> <file> or <route> <type> unchanged");
    const std::filesystem::path file(words[5]);
    // The checks need the normal form: "a/../../b" becomes "../b" and is refused by its first
    // component, "a/../keys/x" becomes "keys/x" and is recognised as lying under keys, while
    // "a/../b" is simply "b".
    const std::filesystem::path normal = file.lexically_normal();
    if (file.is_absolute() || normal.empty() || *normal.begin() == ".." || IsKeysFolderPath(normal))
      throw ManifestError(number, "the file must lie inside the folder, outside keys/: " + words[5]);
    entry.file = normal.generic_string();
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::map<std::string, std::shared_ptr<ResourceServerSetup>> AddDataFolderResources(
    TestService& service, const std::filesystem::path& folder, std::uint16_t groupsPort) {
  std::map<std::string, std::shared_ptr<ResourceServerSetup>> setups;
  const std::filesystem::path key = DataFolderKey(folder);
  if (key.empty()) return setups;
  // Finds the route's setup or creates it on first use; the reference into the map stores the new
  // one there. Calling it for the universe route before the manifest is read is what makes that
  // server exist without a line of its own.
  const auto setupOf = [&](const std::string& route) {
    auto& setup = setups[route];
    if (!setup) {
      setup = std::make_shared<ResourceServerSetup>();
      setup->privateKey = key;
      if (route == kUniverseServerPath) {
        // The browser verifies the universe's summary and resources with its configured server key.
        setup->security = EnvelopeSecurity::SignedAndEncrypted;
        setup->summarySecurity = EnvelopeSecurity::SignedAndEncrypted;
        setup->sendUnrequested = true;
      }
    }
    return setup;
  };
  (void)setupOf(kUniverseServerPath);

  const std::filesystem::path manifest = folder / kResourceManifest;
  std::error_code error;
  if (std::filesystem::exists(manifest, error)) {
    const std::string serviceAddress = service.Url("");
    // The entries own their strings, so they stay valid after the manifest's text, a temporary, is
    // gone.
    for (const ManifestEntry& entry : ParseResourceManifest(ReadWholeFile(manifest))) {
      auto setup = setupOf(entry.route);
      if (entry.unchanged) {
        setup->unchangedTypes.insert(entry.type);
        continue;
      }
      const std::filesystem::path file = folder / entry.file;
      if (std::filesystem::is_symlink(file, error) || FileHoldsPrivateKey(file))
        throw std::runtime_error(file.string() + " is a link or holds a private key: not served");
      // The content is read once, here, and kept in the setup: a later change to the file does not
      // reach the resource.
      ServedResource resource{entry.type, entry.id, entry.language, entry.timestamp, ReadWholeFile(file)};
      if (file.extension() == ".xml") FillPlaceholders(resource.data, serviceAddress, groupsPort);
      setup->resources.push_back(std::move(resource));
    }
  }
  for (const auto& [route, setup] : setups) AddResourceServer(service, route, setup);
  return setups;
}

std::shared_ptr<ResourceServerSetup> AddDataFolderUniverse(TestService& service, const std::filesystem::path& folder,
                                                           std::uint16_t groupsPort) {
  auto setups = AddDataFolderResources(service, folder, groupsPort);
  const auto found = setups.find(kUniverseServerPath);
  // With a key the universe route is always in the map, so null stands for a folder without one.
  return found == setups.end() ? nullptr : found->second;
}

}  // namespace vektest
