#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/support/test_support.h"

namespace vekfuzz {

const std::filesystem::path& WorkFolder() {
  // Static, so the folder goes when the process exits normally; libFuzzer ends with exit(). In
  // memory where the system offers it: the caches' SQLite indexes sync on every change.
  static const auto folder = [] {
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
    auto dir = std::make_unique<vektest::TempDir>("vek-fuzz-");
    const std::filesystem::path home = dir->path() / "home";
    std::filesystem::create_directories(home);
    setenv("VEK_HOME", home.c_str(), 1);
    setenv("VEK_TEST", "1", 1);
    return dir;
  }();
  return folder->path();
}

std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = WorkFolder() / name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

const std::string& TestKeyText() {
  static const std::string text = [] {
    std::string hex = vektest::ReadFile(vektest::FixturePath("keys/test_public_spki.hex"));
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
  }();
  return text;
}

}  // namespace vekfuzz
