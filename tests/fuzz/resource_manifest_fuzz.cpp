// A data folder's resource manifest: any text either parses or is refused with an error, and no
// entry it accepts names a file outside the folder or under keys/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "tests/service/data_folder.h"
#include "tests/service/data_folder_universe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto entries = vektest::ParseResourceManifest(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& entry : entries) {
      if (entry.route.empty() || entry.route[0] != '/') std::abort();
      if (entry.unchanged) continue;
      const std::filesystem::path file(entry.file);
      if (file.is_absolute() || (!file.empty() && *file.begin() == "..") || vektest::IsKeysFolderPath(file))
        std::abort();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
