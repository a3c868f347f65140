/*
 * Takes a record of GL state from a context full of unusual settings, applies a
 * default-constructed record over it, then puts the first one back. After either apply, a fresh
 * capture must equal the record just applied, so a value that is captured but not applied, or the
 * reverse, breaks the comparison. The context has to be current before the first GL call and stay
 * so until the objects are deleted.
 */
#include "platform/d3d8/gl_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/d3d8/gl_context.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

using plat::d3d8::GlState;

// A context whose holder set a good deal of state the backend also sets: taking the record,
// putting the backend's starting state in place and giving the record back must leave every
// value where the holder had it.
TEST(GlStateTest, CaptureAndApplyCoverEveryValue) {
  d3d8gltest::UseSoftwareRasterizer();
  std::string error;
  std::unique_ptr<plat::d3d8::GlContext> context = plat::d3d8::MakeEglSurfacelessContext(&error);
  ASSERT_TRUE(context) << error;
  ASSERT_TRUE(context->MakeCurrent());

  GLuint textures[2];
  glGenTextures(2, textures);
  GLuint buffers[2];
  glGenBuffers(2, buffers);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  const GLuint program = glCreateProgram();
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  const char* source = "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n";
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  glAttachShader(program, shader);
  glLinkProgram(program);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  // Unit 1 is filled before unit 0, so unit 0 ends up active and a capture that looked at the
  // active unit alone would miss textures[1].
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  // The attribute takes its buffer from GL_ARRAY_BUFFER at this call, so buffers[0] must be bound
  // first; binding buffers[1] afterwards makes the two differ. The last argument is a byte offset
  // into that buffer, hence the expected pointer of 8.
  glVertexAttribPointer(2, 3, GL_UNSIGNED_BYTE, GL_TRUE, 12, reinterpret_cast<const void*>(8));
  glEnableVertexAttribArray(2);
  glVertexAttrib4f(5, 1.0f, 2.0f, 3.0f, 4.0f);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_GREATER);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_DST_COLOR);
  glBlendEquationSeparate(GL_MAX, GL_FUNC_SUBTRACT);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT);
  glPolygonMode(GL_BACK, GL_LINE);
  glEnable(GL_POLYGON_OFFSET_LINE);
  glPolygonOffset(1.5f, -2.0f);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glPointSize(3.0f);
  glViewport(3, 4, 50, 60);
  glDepthRange(0.25, 0.75);
  glEnable(GL_SCISSOR_TEST);
  glScissor(1, 2, 7, 9);
  glEnable(GL_ALPHA_TEST);
  glDisable(GL_DITHER);
  glClearColor(0.5f, 0.25f, 0.125f, 1.0f);
  glClearDepth(0.5);
  glClearStencil(7);
  glStencilMask(0x0F);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glPixelStorei(GL_PACK_ROW_LENGTH, 16);
  // GL keeps an error until it is read. Checking here proves the set-up was accepted and leaves
  // the last check to speak for Capture and Apply alone.
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const GlState host = GlState::Capture();
  EXPECT_EQ(host.program, program);
  EXPECT_EQ(host.textures[1], textures[1]);
  EXPECT_EQ(host.readFramebuffer, framebuffer);
  EXPECT_TRUE(host.attributes[2].enabled);
  EXPECT_EQ(host.attributes[2].pointer, 8u);
  EXPECT_EQ(host.attributes[5].current[3], 4.0f);
  EXPECT_EQ(host.polygonModeBack, static_cast<GLenum>(GL_LINE));
  EXPECT_EQ(host.scissor[3], 9);

  const GlState start;
  start.Apply();
  EXPECT_TRUE(GlState::Capture() == start) << "a value the record names is not applied or not read";
  // The objects must still exist here, since this binds their names again.
  host.Apply();
  EXPECT_TRUE(GlState::Capture() == host) << "the holder's state did not come back";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The program is current again, so GL puts off its deletion until it no longer is.
  glDeleteProgram(program);
  glDeleteShader(shader);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteBuffers(2, buffers);
  glDeleteTextures(2, textures);
  context->ReleaseCurrent();
}

}  // namespace
