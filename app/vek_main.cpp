// The browser's entry point. The application shell is not built yet: it says who it is.
#include <cstdio>

#include "controller/request_hooks.h"

int main() {
  InstallRequestLayerHooks();
  std::printf("Vek %s\n", VEK_VERSION);
  return 0;
}
