// The browser's entry point. The application shell is not built yet: it says who it is.
#include <cstdio>

#include "program/program_globals.h"
#include "program/program_hooks.h"

int main() {
  ProgramSingletonExitOrderRegistered();  // links the singletons' exit order into the program
  InstallProgramHooks();
  std::printf("Vek %s\n", VEK_VERSION);
  return 0;
}
