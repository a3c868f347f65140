/*
 * Reads a fixed set of GL state into a plain record and writes such a record back. Capture queries
 * GL field by field, and Apply sends the whole record without comparing it with what GL holds. The
 * two mirror each other, so a state added to one needs its counterpart in the other. Both work on
 * the context current on the calling thread. The record keeps the names of programs, buffers,
 * textures and framebuffers, not the objects, so these must still exist when Apply binds them
 * again.
 */
#include "platform/d3d8/gl_state.h"

namespace plat::d3d8 {

// Leaves GL as it found it: the one state it changes is the active texture unit, which is put back
// after the texture loop.
GlState GlState::Capture() {
  GlState state;
  // Has room for one GLint, so it serves only names that yield a single value.
  const auto integer = [](GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
  };
  const auto unsignedInteger = [&](GLenum name) { return static_cast<GLuint>(integer(name)); };
  const auto enumeration = [&](GLenum name) { return static_cast<GLenum>(integer(name)); };
  state.program = unsignedInteger(GL_CURRENT_PROGRAM);
  state.arrayBuffer = unsignedInteger(GL_ARRAY_BUFFER_BINDING);
  state.elementBuffer = unsignedInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING);
  state.renderbuffer = unsignedInteger(GL_RENDERBUFFER_BINDING);
  state.readFramebuffer = unsignedInteger(GL_READ_FRAMEBUFFER_BINDING);
  state.drawFramebuffer = unsignedInteger(GL_DRAW_FRAMEBUFFER_BINDING);
  state.activeUnit = enumeration(GL_ACTIVE_TEXTURE);
  // The 2D binding query answers for the active unit, so each unit is selected first. Only units 0
  // and 1 (kGlStages) are kept; bindings on higher units are not in the record.
  for (int unit = 0; unit < kGlStages; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    state.textures[unit] = unsignedInteger(GL_TEXTURE_BINDING_2D);
  }
  glActiveTexture(state.activeUnit);
  for (GLuint i = 0; i < kGlMaxAttributes; ++i) {
    Attribute& a = state.attributes[i];
    GLint value = 0;
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    a.enabled = value != 0;
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
    a.buffer = static_cast<GLuint>(value);
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
    a.type = static_cast<GLenum>(value);
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
    a.normalized = value != 0 ? GL_TRUE : GL_FALSE;
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
    // With a buffer bound this is a byte offset into it, otherwise a client memory address; an
    // integer holds either, and Apply casts it back.
    void* pointer = nullptr;
    glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    a.pointer = reinterpret_cast<std::uintptr_t>(pointer);
    // Attribute 0 is the position and has no current value.
    if (i != 0) glGetVertexAttribfv(i, GL_CURRENT_VERTEX_ATTRIB, a.current.data());
  }
  state.depthTest = glIsEnabled(GL_DEPTH_TEST) != GL_FALSE;
  state.depthFunc = enumeration(GL_DEPTH_FUNC);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &state.depthMask);
  state.blend = glIsEnabled(GL_BLEND) != GL_FALSE;
  state.blendSource = enumeration(GL_BLEND_SRC_RGB);
  state.blendDestination = enumeration(GL_BLEND_DST_RGB);
  state.blendSourceAlpha = enumeration(GL_BLEND_SRC_ALPHA);
  state.blendDestinationAlpha = enumeration(GL_BLEND_DST_ALPHA);
  state.blendEquation = enumeration(GL_BLEND_EQUATION_RGB);
  state.blendEquationAlpha = enumeration(GL_BLEND_EQUATION_ALPHA);
  state.cull = glIsEnabled(GL_CULL_FACE) != GL_FALSE;
  state.cullFace = enumeration(GL_CULL_FACE_MODE);
  // GL_POLYGON_MODE yields two values, front then back, so the single-value helper above has no
  // room for it.
  GLint modes[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, modes);
  state.polygonMode = static_cast<GLenum>(modes[0]);
  state.polygonModeBack = static_cast<GLenum>(modes[1]);
  state.offsetFill = glIsEnabled(GL_POLYGON_OFFSET_FILL) != GL_FALSE;
  state.offsetLine = glIsEnabled(GL_POLYGON_OFFSET_LINE) != GL_FALSE;
  state.offsetPoint = glIsEnabled(GL_POLYGON_OFFSET_POINT) != GL_FALSE;
  glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &state.offsetFactor);
  glGetFloatv(GL_POLYGON_OFFSET_UNITS, &state.offsetUnits);
  glGetBooleanv(GL_COLOR_WRITEMASK, state.colorMask.data());
  glGetFloatv(GL_POINT_SIZE, &state.pointSize);
  glGetIntegerv(GL_VIEWPORT, state.viewport.data());
  glGetFloatv(GL_DEPTH_RANGE, state.depthRange.data());
  state.scissorTest = glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
  glGetIntegerv(GL_SCISSOR_BOX, state.scissor.data());
  state.stencilTest = glIsEnabled(GL_STENCIL_TEST) != GL_FALSE;
  state.alphaTest = glIsEnabled(GL_ALPHA_TEST) != GL_FALSE;
  state.dither = glIsEnabled(GL_DITHER) != GL_FALSE;
  glGetFloatv(GL_COLOR_CLEAR_VALUE, state.clearColor.data());
  glGetDoublev(GL_DEPTH_CLEAR_VALUE, &state.clearDepth);
  state.clearStencil = integer(GL_STENCIL_CLEAR_VALUE);
  // GL reads an all-ones mask back clamped to the largest signed value.
  state.stencilWriteMask = unsignedInteger(GL_STENCIL_WRITEMASK) & 0xFF;
  state.unpackAlignment = integer(GL_UNPACK_ALIGNMENT);
  state.unpackRowLength = integer(GL_UNPACK_ROW_LENGTH);
  state.packAlignment = integer(GL_PACK_ALIGNMENT);
  state.packRowLength = integer(GL_PACK_ROW_LENGTH);
  return state;
}

// Functions, masks and factors are sent even where their test or blending is off, so that whoever
// enables it later finds the captured values.
void GlState::Apply() const {
  const auto enable = [](GLenum capability, bool on) {
    if (on) {
      glEnable(capability);
    } else {
      glDisable(capability);
    }
  };
  glUseProgram(program);
  for (GLuint i = 0; i < kGlMaxAttributes; ++i) {
    const Attribute& a = attributes[i];
    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the call,
    // so the attribute's own buffer is bound first. With attribute 1 in buffer 7 and attribute 2
    // in buffer 9, binding only once would tie both to the same buffer.
    glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
    glVertexAttribPointer(i, a.size, a.type, a.normalized, a.stride, reinterpret_cast<const void*>(a.pointer));
    if (a.enabled) {
      glEnableVertexAttribArray(i);
    } else {
      glDisableVertexAttribArray(i);
    }
    // Skipped for attribute 0, whose value Capture does not read.
    if (i != 0) glVertexAttrib4fv(i, a.current.data());
  }
  // Comes after the loop, which leaves the last attribute's buffer bound.
  glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  // Bound through separate targets, since GL_FRAMEBUFFER would set the read and the draw binding
  // to one name.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
  for (int unit = 0; unit < kGlStages; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, textures[unit]);
  }
  // Comes after the loop, which leaves the highest unit active.
  glActiveTexture(activeUnit);
  enable(GL_DEPTH_TEST, depthTest);
  glDepthFunc(depthFunc);
  glDepthMask(depthMask);
  enable(GL_BLEND, blend);
  glBlendFuncSeparate(blendSource, blendDestination, blendSourceAlpha, blendDestinationAlpha);
  glBlendEquationSeparate(blendEquation, blendEquationAlpha);
  enable(GL_CULL_FACE, cull);
  glCullFace(cullFace);
  glPolygonMode(GL_FRONT, polygonMode);
  glPolygonMode(GL_BACK, polygonModeBack);
  enable(GL_POLYGON_OFFSET_FILL, offsetFill);
  enable(GL_POLYGON_OFFSET_LINE, offsetLine);
  enable(GL_POLYGON_OFFSET_POINT, offsetPoint);
  glPolygonOffset(offsetFactor, offsetUnits);
  glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
  glPointSize(pointSize);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glDepthRange(depthRange[0], depthRange[1]);
  enable(GL_SCISSOR_TEST, scissorTest);
  glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  enable(GL_STENCIL_TEST, stencilTest);
  enable(GL_ALPHA_TEST, alphaTest);
  enable(GL_DITHER, dither);
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  glClearDepth(clearDepth);
  glClearStencil(clearStencil);
  glStencilMask(stencilWriteMask);
  // These govern later texture uploads and pixel reads, so a leftover row length would misplace
  // the rows of the next transfer.
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
}

}  // namespace plat::d3d8
