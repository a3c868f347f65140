// vekregsvr register|unregister <library>: loads a component library and runs its
// DllRegisterServer or DllUnregisterServer, printing "hr=XXXXXXXX". Run by RunLibraryRegistration
// in a process of its own, so a faulty library cannot harm its caller.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/com/registration.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "register") != 0 && std::strcmp(argv[1], "unregister") != 0)) return 2;
  const bool unregister = std::strcmp(argv[1], "unregister") == 0;
  HRESULT hr = S_OK;
  void* library = ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  } else {
    using Entry = HRESULT (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(library, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    hr = entry ? entry() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  std::printf("hr=%08X\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  return 0;
}
