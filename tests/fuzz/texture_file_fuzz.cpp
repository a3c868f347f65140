// A texture-cache .tcf file (gzip or, as gzread allows, stored plain) read back for a record of
// the current city: first adopting the file's URL, then checked against it with the pixels read.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "net/texture_cache.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::uint32_t kCity = 12;
constexpr std::uint32_t kLargestRecord = 65536;

TextureCache& Cache() {
  static TextureCache* const cache = [] {
    auto* made = new TextureCache();
    const CString folder(plat::Utf8ToWide((vekfuzz::WorkFolder() / "textures").string()));
    bool created = false;
    if (!plat::CreateFolderTree(folder.str()) || !made->Open(folder, created) ||
        !made->SetCity(kCity, nullptr, false, 0, 0))
      __builtin_trap();
    return made;
  }();
  return *cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TextureCache& cache = Cache();
  const CString relative = cache.GetCityFolder() + L"\\1.tcf";
  const std::wstring full = cache.GetCacheFolder().str() + L"\\" + relative.str();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  CTextureRecord record;
  record.skinId = 1;
  if (!plat::WriteWholeFile(full, bytes)) __builtin_trap();
  record.cache.textureId = 1;
  record.cache.path = relative;
  std::vector<BYTE> buffer(4096);
  std::uint32_t read = 0;
  if (!cache.ReadTextureFile(&record, buffer, read, false, false)) return 0;

  // The record as a store of that file would have left it.
  if (!plat::WriteWholeFile(full, bytes)) __builtin_trap();
  record.cache.textureId = 1;
  record.cache.path = relative;
  record.cache.dataSize = std::min(record.cache.header[5], kLargestRecord);
  read = 0;
  if (cache.ReadTextureFile(&record, buffer, read, true, false) && read > buffer.size()) __builtin_trap();
  return 0;
}
