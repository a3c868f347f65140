// The browser's entry point. The application shell is not built yet: it says who it is.
#include <cstdio>

int main() {
  std::printf("Vek %s\n", VEK_VERSION);
  return 0;
}
