/*
 * Prints the caller's name to standard error, then aborts the process.
 */
#include "core/host_slot.h"

#include <cstdio>
#include <cstdlib>

void HostMissing(const char* caller) {
  std::fprintf(stderr, "vek: %s was called before its host was installed\n", caller);
  std::abort();
}
