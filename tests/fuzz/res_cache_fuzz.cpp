// A resource-cache file as the cache finds it in its folder when a set is opened and when a
// resource is looked up; checked as signed and encrypted under the test key.
#include <cstdint>
#include <string>
#include <vector>

#include "net/res_cache.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "serialization/connection_manager_wrapper.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr LONG kSet = 4;
constexpr LONG kType = 30;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::wstring root = [] {
    CpsSetPublicKey(plat::Utf8ToWide(vekfuzz::TestKeyText()));
    return plat::Utf8ToWide((vekfuzz::WorkFolder() / "rescache").string());
  }();
  ResCache cache;
  cache.SetRootFolder(root);
  if (!plat::CreateFolderTree(cache.SetFolder(kSet, false)) ||
      !plat::WriteWholeFile(cache.ResourcePath(kSet, 0, kType, 1, false),
                            std::string_view(reinterpret_cast<const char*>(data), size)))
    __builtin_trap();

  (void)cache.OpenSet(kSet);
  std::vector<const ResourceCPS*> all;
  cache.ListAll(all, true);
  std::vector<LONG> types;
  std::vector<LONGLONG> base, language;
  cache.GetTypeSummary(0, types, base, language);
  ResCache closed;
  closed.SetRootFolder(root);
  (void)closed.FindResource(kSet, 0, kType, 1);
  cache.ClearAll();
  return 0;
}
