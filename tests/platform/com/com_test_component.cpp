// A component library for the registration tests: DllRegisterServer leaves a file in $VEK_HOME
// (or hangs with VEK_COM_TEST_HANG set); DllUnregisterServer removes it and answers S_FALSE.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string Marker() {
  const char* home = std::getenv("VEK_HOME");
  return std::string(home ? home : ".") + "/component.registered";
}
}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t DllRegisterServer() {
  if (std::getenv("VEK_COM_TEST_HANG"))
    for (;;) ::pause();
  std::FILE* f = std::fopen(Marker().c_str(), "w");
  if (!f) return static_cast<std::int32_t>(0x80004005u);
  std::fputs("registered\n", f);
  std::fclose(f);
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DllUnregisterServer() {
  std::remove(Marker().c_str());
  return 1;
}
