#include "controller/controller_host.h"

#include <cstdio>
#include <cstdlib>

namespace controller {

namespace {

Host* Installed = nullptr;

}  // namespace

Host* InstallHost(Host& host) {
  Host* const previous = Installed;
  Installed = &host;
  return previous;
}

Host& TheHost() {
  if (Installed == nullptr) {
    std::fputs("vek: the controller was called before its host was installed\n", stderr);
    std::abort();
  }
  return *Installed;
}

}  // namespace controller
