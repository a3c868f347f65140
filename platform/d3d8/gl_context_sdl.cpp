// The windowed context: an SDL2 window of the back buffer's size with a GL compatibility context.
// The window only shows finished frames; input and the rest of the window's life belong to the
// user-interface layer.
#include <SDL.h>

#include <cstdlib>

#include "platform/d3d8/gl_context.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace plat::d3d8 {
namespace {

// The window whose context a device left bound on this thread.
thread_local HWND t_boundWindow = nullptr;

// The last user of SDL ends it whole, so its helpers (the session bus among them) go too.
void QuitVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

class SdlContext final : public GlContext {
public:
  SdlContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}

  ~SdlContext() override {
    if (SDL_GL_GetCurrentContext() == m_context) ReleaseCurrent();
    SDL_GL_DeleteContext(m_context);
    SDL_DestroyWindow(m_window);
    QuitVideo();
  }

  bool MakeCurrent() override {
    LetWindowContextGo();
    return SDL_GL_MakeCurrent(m_window, m_context) == 0;
  }
  void ReleaseCurrent() override { SDL_GL_MakeCurrent(m_window, nullptr); }
  bool HasWindow() const override { return true; }
  void SwapWindow() override { SDL_GL_SwapWindow(m_window); }

  void ResizeWindow(UINT width, UINT height) override {
    SDL_SetWindowSize(m_window, static_cast<int>(width), static_cast<int>(height));
  }

  void WindowSize(int* width, int* height) const override { SDL_GL_GetDrawableSize(m_window, width, height); }

private:
  SDL_Window* m_window;
  SDL_GLContext m_context;
};

// A window of the user-interface layer: its top-level window's context, shared with the layer.
class ScreenWindowContext final : public GlContext {
public:
  explicit ScreenWindowContext(HWND window) : m_window(window) {}
  ~ScreenWindowContext() override {
    if (t_boundWindow == m_window) LetWindowContextGo();
    plat::screen::SetDeviceFrame(m_window, 0, 0, 0);
  }

  bool MakeCurrent() override {
    if (t_boundWindow != m_window) LetWindowContextGo();
    // Still bound, this asks nothing of the X server.
    return plat::screen::MakeWindowContextCurrent(m_window);
  }
  void ReleaseCurrent() override { t_boundWindow = m_window; }
  bool HasWindow() const override { return true; }

  bool ShowFrame(unsigned framebuffer, UINT width, UINT height, plat::screen::FrameSource source) override {
    plat::screen::SetDeviceFrame(m_window, framebuffer, static_cast<int>(width), static_cast<int>(height), source);
    plat::screen::PresentWindow(m_window);
    return true;
  }

  bool DirectArea(UINT width, UINT height, const plat::screen::DrawableNeeds& needs, int* left,
                  int* bottom) override {
    return plat::screen::DirectFrameArea(m_window, static_cast<int>(width), static_cast<int>(height), needs, left,
                                         bottom);
  }

  void RestoreDirectFrame() override { plat::screen::RestoreDirectFrame(m_window); }
  bool ClearWholeDrawable() override { return plat::screen::ClearWholeDrawable(m_window); }

private:
  HWND m_window;
};

}  // namespace

void LetWindowContextGo() {
  t_boundWindow = nullptr;
  // Whatever SDL has bound here goes, whoever bound it (the screen's own present leaves it bound)
  // and even when its window is gone: a context left behind would block or fool the next bind.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GL_GetCurrentContext() != nullptr)
    SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
}

std::unique_ptr<GlContext> MakeScreenWindowContext(HWND window, std::string* error) {
  if (!plat::screen::IsOpen() || !IsWindow(window)) {
    *error = "the window is not on a screen";
    return nullptr;
  }
  auto context = std::make_unique<ScreenWindowContext>(window);
  // The window's context is made now, so a device on a window of another thread fails here.
  if (!context->MakeCurrent()) {
    *error = "the window's GL context cannot be bound on this thread";
    return nullptr;
  }
  context->ReleaseCurrent();
  return context;
}

std::unique_ptr<GlContext> MakeSdlWindowContext(UINT width, UINT height, std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("SDL video: ") + SDL_GetError();
    return nullptr;
  }
  // Without a display SDL falls back to drivers that show nothing; a window is asked to be seen,
  // unless the user chose such a driver himself.
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    *error = "no display to show a window on";
    QuitVideo();
    return nullptr;
  }
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // Frames are drawn off-screen with their own depth buffer.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  // Letting the context go between the calls of a frame must not cut the frame's work in two.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RELEASE_BEHAVIOR, SDL_GL_CONTEXT_RELEASE_BEHAVIOR_NONE);
  SDL_Window* window = SDL_CreateWindow("Vek", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        static_cast<int>(width), static_cast<int>(height),
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (window == nullptr) {
    *error = std::string("SDL window: ") + SDL_GetError();
    QuitVideo();
    return nullptr;
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) {
    *error = std::string("SDL GL context: ") + SDL_GetError();
    SDL_DestroyWindow(window);
    QuitVideo();
    return nullptr;
  }
  // Presents never wait for the display's refresh.
  SDL_GL_SetSwapInterval(0);
  SDL_GL_MakeCurrent(window, nullptr);
  return std::make_unique<SdlContext>(window, context);
}

}  // namespace plat::d3d8
