#include "controller/controller_host.h"

#include <cstdio>
#include <cstdlib>

#include "controller/host_slot.h"

namespace controller {

void HostMissing(const char* caller) {
  std::fprintf(stderr, "vek: %s was called before its host was installed\n", caller);
  std::abort();
}

Host* InstallHost(Host& host) { return HostSlot<Host>::Install(host); }

Host& TheHost() { return HostSlot<Host>::Get("the controller"); }

}  // namespace controller
