// Registry hive files as another program or a damaged disk may leave them: the bytes become the
// machine hive, which is then opened and read the way the browser reads its settings and its
// server key. Every read answers a value or an error code.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "net/server_key.h"
#include "platform/registry/registry.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vekfuzz::WorkFolder();  // VEK_HOME first: it places the hive
  plat::CloseRegistryHives();
  const std::filesystem::path file = plat::HiveFile(plat::Hive::LocalMachine);
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  (void)GetServerPublicKey();
  plat::RegKey key;
  if (key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath) == ERROR_SUCCESS) {
    std::vector<plat::RegValueInfo> values;
    if (key.EnumValues(values) == ERROR_SUCCESS) {
      for (const plat::RegValueInfo& value : values) {
        std::wstring text;
        std::vector<BYTE> bytes;
        DWORD number = 0;
        ULONGLONG wide = 0;
        (void)key.QueryString(value.name, text);
        (void)key.QueryBinary(value.name, bytes, 1u << 20);
        (void)key.QueryDword(value.name, number);
        (void)key.QueryQword(value.name, wide);
      }
    }
    // Writes go to the damaged file too, as a settings save would.
    (void)key.SetString(L"UniverseHost", L"127.0.0.1");
  }
  plat::CloseRegistryHives();
  return 0;
}
