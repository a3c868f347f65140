// Preloaded into `vek` by bench/first_light for its second run: every window swap becomes
// glFinish, so each frame is drawn and finished but never put into the window. The difference
// between the two runs is what showing a frame costs (on llvmpipe under Xvfb: the put of the
// frame into the window, the wait for the X server, and the drawable's query after each swap).
#define _GNU_SOURCE
#include <dlfcn.h>

void SDL_GL_SwapWindow(void* window) {
  (void)window;
  static void (*finish)(void);
  if (!finish) finish = (void (*)(void))dlsym(RTLD_DEFAULT, "glFinish");
  if (finish) finish();
}
