// The OpenGL backend: draws the device's fixed-function pipeline with an OpenGL 2.1
// compatibility context on Mesa, headless (EGL surfaceless, no display needed) or in an SDL2
// window.
//
// Implements: clears, scenes, presents; every draw form over point, line and triangle lists and
// strips (and fans); vertex formats with XYZ, XYZRHW (and blend weights, which are skipped),
// NORMAL, PSIZE (skipped), DIFFUSE, SPECULAR and up to eight coordinate sets; row-vector
// transforms, depth 0..1 and Direct3D's pixel centres; two texture stages with DISABLE,
// SELECTARG1/2, MODULATE, ADD and SUBTRACT over DIFFUSE, CURRENT, TEXTURE, TFACTOR and SPECULAR
// (with COMPLEMENT and ALPHAREPLICATE); lighting with ambient, material colour sources and up to
// eight directional, point and spot lights; specular; linear, exp and exp2 fog, per vertex, per
// pixel or from the specular alpha; alpha test, blending with every factor and operation, depth
// test and write, depth bias, cull and fill modes, colour write masks, point size; point, linear
// and mip filters, wrap, mirror, clamp and border addressing; every texture format of the device,
// DXT ones sampled compressed. Textures and buffers are copied from their system-memory copies
// on the drawing thread and sent to GL only when their version changed; a level locked at draw
// time keeps the copy GL has. Indices are checked against the vertices they may name.
// Not implemented: stencil, flat shading, dithering, texture transforms and generated texture
// coordinates, point sprites and point scaling, vertex blending, clip planes, anisotropy, the
// other texture operations (they blend as MODULATE), multisampling, presenting parts of the
// back buffer or into another window than the presentation one. A 16-bit back buffer keeps 8 bits per channel.
//
// The context is current on the drawing thread only from BeginScene to EndScene (and for the
// length of a clear, present or read-back outside a scene); GL state the backend changes is
// saved when it takes the context and restored when it gives it back. Draws come on the thread
// that began the scene.
#pragma once

#include <string>

#include <cstdint>

#include "platform/d3d8/backend.h"

namespace plat::d3d8 {

enum class GlSurface {
  Headless,  // frames stay off-screen; read them back with ReadBackBuffer
  // Presented frames go on screen: over the presentation window's rectangle when the screen of the
  // user-interface layer is open and shows it, else in an SDL2 window of the back buffer's size.
  Window,
};

// Devices created while this factory is set draw through GL (SetBackendFactory). The factory
// gives null, and the creation fails with D3DERR_NOTAVAILABLE, when no context can be made.
BackendFactory GlBackendFactory(GlSurface surface);

// What a GL device has sent to GL so far.
struct GlBackendStats {
  std::uint64_t textureUploads = 0;  // a texture's levels sent after a change
  std::uint64_t bufferUploads = 0;
  std::uint64_t programBuilds = 0;
  std::uint64_t draws = 0;
  std::uint64_t directFrames = 0;  // presented frames drawn straight into the window's drawable
};
// False for a device that does not draw through GL.
bool GetGlBackendStats(IDirect3DDevice8* device, GlBackendStats* stats);

// The GL driver that draws: its maker, renderer and version texts as GL names them.
struct GlDriverIdentity {
  std::string vendor;
  std::string renderer;
  std::string version;
};
// The identity of the context the last GL device was made on; before any device, that of a
// context made for the question alone. False (and nothing filled) when no GL context can be made.
bool QueryGlDriverIdentity(GlDriverIdentity* identity);

}  // namespace plat::d3d8
