// The GL state the backend sets, in one record: what it last set (so a draw sends only what
// differs) and, when it takes a context, what the context's holder had (so that goes back).
#pragma once

#include <array>
#include <cstdint>

#include "platform/d3d8/gl_api.h"
#include "platform/d3d8/gl_pipeline.h"

namespace plat::d3d8 {

struct GlState {
  GLuint program = 0;
  GLuint arrayBuffer = 0;
  GLuint elementBuffer = 0;
  GLuint renderbuffer = 0;
  GLuint readFramebuffer = 0;
  GLuint drawFramebuffer = 0;
  GLenum activeUnit = GL_TEXTURE0;
  std::array<GLuint, kGlStages> textures{};
  struct Attribute {
    bool enabled = false;
    GLuint buffer = 0;
    std::uintptr_t pointer = 0;
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
    GLsizei stride = 0;
    std::array<float, 4> current{0.0f, 0.0f, 0.0f, 1.0f};
    friend bool operator==(const Attribute&, const Attribute&) = default;
  };
  std::array<Attribute, kGlMaxAttributes> attributes{};
  bool depthTest = false;
  GLenum depthFunc = GL_LESS;
  GLboolean depthMask = GL_TRUE;
  bool blend = false;
  GLenum blendSource = GL_ONE, blendDestination = GL_ZERO, blendSourceAlpha = GL_ONE, blendDestinationAlpha = GL_ZERO;
  GLenum blendEquation = GL_FUNC_ADD, blendEquationAlpha = GL_FUNC_ADD;
  bool cull = false;
  GLenum cullFace = GL_BACK;
  GLenum polygonMode = GL_FILL, polygonModeBack = GL_FILL;
  bool offsetFill = false, offsetLine = false, offsetPoint = false;
  float offsetFactor = 0.0f, offsetUnits = 0.0f;
  std::array<GLboolean, 4> colorMask{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  float pointSize = 1.0f;
  std::array<GLint, 4> viewport{};
  std::array<float, 2> depthRange{0.0f, 1.0f};
  bool scissorTest = false;
  std::array<GLint, 4> scissor{};
  bool stencilTest = false, alphaTest = false, dither = false;
  std::array<float, 4> clearColor{};
  double clearDepth = 1.0;
  GLint clearStencil = 0;
  GLuint stencilWriteMask = 0xFF;  // of the 8 bits a stencil buffer has
  GLint unpackAlignment = 1, unpackRowLength = 0, packAlignment = 1, packRowLength = 0;

  friend bool operator==(const GlState&, const GlState&) = default;

  // What GL holds now.
  static GlState Capture();
  // Sets GL to these values.
  void Apply() const;
};

}  // namespace plat::d3d8
