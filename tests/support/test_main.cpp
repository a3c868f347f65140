// The main of every test executable: each run gets a fresh VEK_HOME, so no test touches the
// user's real data, and the folder is removed afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/sanitizers.h"
#include "tests/support/test_support.h"

#if defined(VEK_ADDRESS_SANITIZER)
// The libraries' own memory kept for the process (the list of core/xml_parser.cpp, whose weak
// definition this one replaces): fontconfig's caches, SDL's D-Bus connection; and the GL
// driver's, whose current context only its thread-local data holds (the check no longer reads
// that data, below).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:swrast_dri.so\n";
}

// The runtimes of gcc 12 and clang 14 can take a dynamic TLS block of a loaded library (the GL
// driver's) for an old glibc's and read the words before it as its bounds; the leak check's
// tracer then dies at exit after every case passed. Without the interception the check does not
// scan such blocks, hence the driver's line above.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  vektest::TempDir home("vek-home-");
  setenv("VEK_HOME", home.path().c_str(), 1);
  setenv("VEK_TEST", "1", 1);
  // The interpreter the build found, before any launcher the PATH names (tests/support/CMakeLists.txt).
  const std::filesystem::path tools = vektest::BinaryDir() / "test-path";
  if (std::filesystem::exists(tools / "python3")) {
    const char* path = std::getenv("PATH");
    setenv("PATH", (tools.string() + (path && *path ? ":" + std::string(path) : std::string())).c_str(), 1);
  }
  return RUN_ALL_TESTS();
}
