// Where the GL backend's context comes from: an EGL surfaceless context on Mesa (no display at
// all) or an SDL2 window with its own GL context. The backend renders into a framebuffer object
// in both cases; a window only receives finished frames.
#pragma once

#include <memory>
#include <string>

#include "platform/base/base.h"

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
};

// Whether a space-separated list of names, as GL and EGL give their extensions, holds `name`.
bool NameInList(const char* list, const char* name);

// Null with the reason in `error` when the platform cannot give one.
std::unique_ptr<GlContext> MakeEglSurfacelessContext(std::string* error);
std::unique_ptr<GlContext> MakeSdlWindowContext(UINT width, UINT height, std::string* error);

}  // namespace plat::d3d8
