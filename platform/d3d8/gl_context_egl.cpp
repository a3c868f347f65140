// The headless context: Mesa's surfaceless EGL platform, which needs no display server; on a
// machine without a GPU it runs on llvmpipe.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/d3d8/gl_context.h"

namespace plat::d3d8 {
namespace {

// One surfaceless display for the whole process, opened on first use and never terminated:
// terminating it would end the contexts of every other device, and reloading the driver for
// each device gains nothing.
EGLDisplay SharedDisplay(std::string* error) {
  static std::mutex lock;
  static EGLDisplay display = EGL_NO_DISPLAY;
  std::scoped_lock guard(lock);
  if (display != EGL_NO_DISPLAY) return display;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!NameInList(client, "EGL_MESA_platform_surfaceless") || !NameInList(client, "EGL_EXT_platform_base")) {
    *error = "EGL has no surfaceless platform";
    return EGL_NO_DISPLAY;
  }
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getDisplay == nullptr) {
    *error = "eglGetPlatformDisplayEXT is missing";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay opened = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0;
  EGLint minor = 0;
  if (opened == EGL_NO_DISPLAY || eglInitialize(opened, &major, &minor) != EGL_TRUE) {
    *error = "the surfaceless EGL display does not initialise";
    return EGL_NO_DISPLAY;
  }
  display = opened;
  return display;
}

class EglContext final : public GlContext {
public:
  EglContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}

  ~EglContext() override {
    if (eglGetCurrentContext() == m_context) ReleaseCurrent();
    eglDestroyContext(m_display, m_context);
  }

  bool MakeCurrent() override {
    LetWindowContextGo();
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
  }

  void ReleaseCurrent() override { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

  bool HasWindow() const override { return false; }

private:
  EGLDisplay m_display;
  EGLContext m_context;
};

}  // namespace

bool NameInList(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + length, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

std::unique_ptr<GlContext> MakeEglSurfacelessContext(std::string* error) {
  EGLDisplay display = SharedDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!NameInList(extensions, "EGL_KHR_surfaceless_context") || eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    *error = "EGL cannot make desktop GL contexts without a surface";
    return nullptr;
  }
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!NameInList(extensions, "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count == 0) {
      *error = "no EGL configuration renders desktop GL";
      return nullptr;
    }
  }
  std::vector<EGLint> attributes{EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT};
  // The backend lets the context go between the calls of a frame (after a clear, say); that must
  // not cut the frame's work in two.
  if (NameInList(extensions, "EGL_KHR_context_flush_control")) {
    attributes.insert(attributes.end(), {EGL_CONTEXT_RELEASE_BEHAVIOR_KHR, EGL_CONTEXT_RELEASE_BEHAVIOR_NONE_KHR});
  }
  attributes.push_back(EGL_NONE);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes.data());
  if (context == EGL_NO_CONTEXT) {
    *error = "eglCreateContext failed";
    return nullptr;
  }
  return std::make_unique<EglContext>(display, context);
}

}  // namespace plat::d3d8
