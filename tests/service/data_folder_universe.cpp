#include "tests/service/data_folder_universe.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace vektest {

std::shared_ptr<ResourceServerSetup> AddDataFolderUniverse(TestService& service, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> keys;
  for (fs::directory_iterator walk(folder / "keys", error), end; !error && walk != end; walk.increment(error)) {
    const std::string name = walk->path().filename().string();
    if (walk->is_regular_file(error) && name.size() > 12 && name.ends_with("_private.pem")) keys.push_back(walk->path());
  }
  if (keys.empty()) return nullptr;
  // The same key at every start, whatever order the folder lists them in.
  std::sort(keys.begin(), keys.end());
  auto setup = std::make_shared<ResourceServerSetup>();
  setup->privateKey = keys.front();
  // The browser asks for the universe without a key (it cannot verify a signature there), so the
  // answer travels as to a data request: in raw envelopes it reads without one.
  setup->security = EnvelopeSecurity::RawOnly;
  setup->summarySecurity = EnvelopeSecurity::RawOnly;
  AddResourceServer(service, kUniverseServerPath, setup);
  return setup;
}

}  // namespace vektest
