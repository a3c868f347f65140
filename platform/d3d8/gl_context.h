// Where the GL backend's context comes from: an EGL surfaceless context on Mesa (no display at
// all), an SDL2 window with its own GL context, or the context of a window the user-interface
// layer shows. The backend renders into a framebuffer object, or, on the last where the screen
// allows, straight into the window's default framebuffer.
#pragma once

#include <memory>
#include <string>

#include "platform/base/base.h"

// The screen's side of a frame shown in a window (platform/ui/screen.h).
namespace plat::screen {
enum class FrameSource;
struct DrawableNeeds;
}  // namespace plat::screen

namespace plat::d3d8 {

class GlContext {
public:
  virtual ~GlContext() = default;

  // Binds the context to the calling thread; false when another thread holds it.
  virtual bool MakeCurrent() = 0;
  virtual void ReleaseCurrent() = 0;

  // A window shows frames through the default framebuffer of the context.
  virtual bool HasWindow() const = 0;
  // Shows what was drawn into the default framebuffer. The context is current.
  virtual void SwapWindow() {}
  // Brings the window's inner size to the back buffer's.
  virtual void ResizeWindow(UINT /*width*/, UINT /*height*/) {}
  // The size of the window's default framebuffer in pixels.
  virtual void WindowSize(int* width, int* height) const { *width = *height = 0; }
  // Shows a finished frame (a framebuffer of this context, top row first, or the default
  // framebuffer where DirectArea said) by the context's own means; false when the backend is to
  // show it through the default framebuffer itself.
  virtual bool ShowFrame(unsigned /*framebuffer*/, UINT /*width*/, UINT /*height*/,
                         plat::screen::FrameSource /*source*/) {
    return false;
  }
  // Where a frame of the back buffer's size may be drawn straight into the default framebuffer,
  // rows from the bottom (plat::screen::DirectFrameArea); false: into the backend's own
  // framebuffer. The context is current.
  virtual bool DirectArea(UINT /*width*/, UINT /*height*/, const plat::screen::DrawableNeeds& /*needs*/,
                          int* /*left*/, int* /*bottom*/) {
    return false;
  }
  // Makes the default framebuffer hold the last frame drawn into it as drawn, without what its
  // window laid over it when showing it (plat::screen::RestoreDirectFrame). The context is current.
  virtual void RestoreDirectFrame() {}
  // Whether a clear of a whole frame drawn into the default framebuffer may clear all of it
  // (plat::screen::ClearWholeDrawable). The context is current.
  virtual bool ClearWholeDrawable() { return false; }
};

// A window's context stays bound to the display thread between a device's calls (binding it again
// costs round trips to the X server); a context of another kind, or another window's, lets it go
// first, and so does an SDL context anything else left bound on this thread. Called by every
// context's MakeCurrent.
void LetWindowContextGo();

// Whether a space-separated list of names, as GL and EGL give their extensions, holds `name`.
bool NameInList(const char* list, const char* name);

// Null with the reason in `error` when the platform cannot give one.
std::unique_ptr<GlContext> MakeEglSurfacelessContext(std::string* error);
std::unique_ptr<GlContext> MakeSdlWindowContext(UINT width, UINT height, std::string* error);
// The context of the on-screen top-level window that holds `window` (the window itself or a
// child, such as a view's viewport): frames are shown over that window's rectangle, within the
// top-level window's own GDI face. Null when the window is not one the screen can show.
std::unique_ptr<GlContext> MakeScreenWindowContext(HWND window, std::string* error);

}  // namespace plat::d3d8
