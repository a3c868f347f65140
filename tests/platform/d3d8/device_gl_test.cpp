#include "platform/base/sanitizers.h"
#include "platform/d3d8/device_gl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/d3d8/device_record.h"
#include "tests/platform/d3d8/gl_fixture.h"

#if defined(VEK_THREAD_SANITIZER)
// Mesa, and the LLVM that compiles its rasteriser's code, are not built for the race detector:
// their threads meet through atomics the detector cannot see, so what Mesa's own code does with
// its own locks and memory is left out. The calls into Mesa from this code are still watched.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:swrast_dri.so\n"
         "called_from_lib:libEGL_mesa.so.0\n"
         "called_from_lib:libglapi.so.0\n"
         "called_from_lib:libLLVM-15.so.1\n"
         // LLVM registers the unwind tables of the code it makes under the runtime's own lock.
         "deadlock:__register_frame_info_bases\n"
         "deadlock:__deregister_frame_info_bases\n";
}
#endif

namespace d3d8gltest {
namespace {

using plat::d3d8::RgbaImage;

DWORD FloatBits(float value) { return std::bit_cast<DWORD>(value); }

int Channel(D3DCOLOR color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

// ---- screen-space geometry ----

// Left to right red rises from 0 to 255 over 64 pixels, top to bottom green: both are linear, so
// each pixel's expected value is the value at its centre, which sits on whole coordinates.
TEST_F(GlDeviceTest, ScreenSpaceGradientHitsPixelCentres) {
  BeginFrame(0xFF0000FF);
  const RhwVertex quad[4] = {{0.0f, 0.0f, 0.5f, 1.0f, 0xFF000000},
                             {64.0f, 0.0f, 0.5f, 1.0f, 0xFFFF0000},
                             {0.0f, 64.0f, 0.5f, 1.0f, 0xFF00FF00},
                             {64.0f, 64.0f, 0.5f, 1.0f, 0xFFFFFF00}};
  ASSERT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwVertex)), D3D_OK);
  const RgbaImage image = EndFrame();
  ASSERT_EQ(image.width, kSize);
  ASSERT_EQ(image.height, kSize);
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      const Rgba expected{static_cast<int>(std::lround(255.0 * x / 64.0)),
                          static_cast<int>(std::lround(255.0 * y / 64.0)), 0, 255};
      ASSERT_TRUE(ColorNear(PixelAt(image, x, y), expected, 1)) << "at " << x << ", " << y;
    }
  }
}

// A pixel belongs to a rectangle when its centre (whole coordinates) lies inside, left and top
// edges included.
TEST_F(GlDeviceTest, ScreenRectanglesCoverThePixelsWhoseCentresTheyHold) {
  struct Case {
    float x0, y0, x1, y1;
  };
  const Case cases[] = {
      {8.0f, 8.0f, 24.0f, 24.0f},     // edges on centres: left and top in, right and bottom out
      {10.5f, 3.25f, 20.5f, 9.75f},   // edges between centres
      {0.0f, 0.0f, 1.0f, 1.0f},       // one pixel
      {60.0f, 61.0f, 70.0f, 70.0f},   // partly off the target
      {30.2f, 30.2f, 30.8f, 30.8f},   // holds no centre
  };
  for (const Case& c : cases) {
    BeginFrame(0xFF000000);
    DrawRect(c.x0, c.y0, c.x1, c.y1, 0.0f, 0xFFFFFFFF);
    const RgbaImage image = EndFrame();
    for (UINT y = 0; y < kSize; ++y) {
      for (UINT x = 0; x < kSize; ++x) {
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        ASSERT_EQ(PixelAt(image, x, y).r, inside ? 255 : 0)
            << "pixel " << x << ", " << y << " of " << c.x0 << ", " << c.y0 << " - " << c.x1 << ", " << c.y1;
      }
    }
  }
}

// The same rule for transformed geometry: a quad at depth 4 under a 90 degree projection whose
// edges land a quarter pixel off the centres.
TEST_F(GlDeviceTest, TransformedEdgesFollowTheSamePixelCentres) {
  BeginFrame(0xFF000000);
  const D3DMATRIX projection = PerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f);
  ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  const float z = 4.0f;
  const float left = 10.25f, right = 40.75f, top = 5.75f, bottom = 33.25f;  // screen pixels
  const auto worldX = [&](float screen) { return (screen / 32.0f - 1.0f) * z; };
  const auto worldY = [&](float screen) { return (1.0f - screen / 32.0f) * z; };
  const ColorVertex quad[4] = {{worldX(left), worldY(top), z, 0xFFFFFFFF},
                               {worldX(right), worldY(top), z, 0xFFFFFFFF},
                               {worldX(left), worldY(bottom), z, 0xFFFFFFFF},
                               {worldX(right), worldY(bottom), z, 0xFFFFFFFF}};
  ASSERT_EQ(device->SetVertexShader(kColorFvf), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), D3D_OK);
  const RgbaImage image = EndFrame();
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      const bool inside = x >= left && x < right && y >= top && y < bottom;
      ASSERT_EQ(PixelAt(image, x, y).r, inside ? 255 : 0) << "pixel " << x << ", " << y;
    }
  }
}

TEST_F(GlDeviceTest, ClearCoversTheViewportOrItsRectangles) {
  D3DVIEWPORT8 viewport{8, 16, 32, 16, 0.0f, 1.0f};
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  // The second rectangle reaches past the viewport and is cut at its edge.
  const D3DRECT rects[2] = {{0, 0, 4, 4}, {36, 20, 60, 24}};
  ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  const RgbaImage image = Capture();
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      Rgba expected{0, 0, 255, 255};
      if (x >= 8 && x < 40 && y >= 16 && y < 32) expected = {0, 255, 0, 255};
      if (x >= 36 && x < 40 && y >= 20 && y < 24) expected = {255, 0, 0, 255};
      ASSERT_TRUE(ColorNear(PixelAt(image, x, y), expected, 0)) << "at " << x << ", " << y;
    }
  }
}

// A viewport 32x16 at (8, 16): transformed geometry fills it from corner to corner, and
// screen-space vertices keep their target coordinates but are cut at its edges.
TEST_F(GlDeviceTest, ViewportPlacesAndCutsDrawing) {
  BeginFrame(0xFF000000);
  const D3DVIEWPORT8 viewport{8, 16, 32, 16, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
  const ColorVertex corners[4] = {{-1.0f, 1.0f, 0.5f, 0xFF00FF00},
                                  {1.0f, 1.0f, 0.5f, 0xFF00FF00},
                                  {-1.0f, -1.0f, 0.5f, 0xFF00FF00},
                                  {1.0f, -1.0f, 0.5f, 0xFF00FF00}};
  ASSERT_EQ(device->SetVertexShader(kColorFvf), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(ColorVertex)), D3D_OK);
  DrawRect(0.0f, 0.0f, 12.0f, 20.0f, 0.0f, 0xFFFF0000);
  const RgbaImage image = EndFrame();
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      Rgba expected{0, 0, 0, 255};
      if (x >= 8 && x < 40 && y >= 16 && y < 32) expected = (x < 12 && y < 20) ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
      ASSERT_TRUE(ColorNear(PixelAt(image, x, y), expected, 0)) << "at " << x << ", " << y;
    }
  }
}

// A clear writes every channel and the depth whatever the write masks say, and leaves the
// masks in force for the draws after it, in the same scene.
TEST_F(GlDeviceTest, ClearInsideASceneLeavesTheWriteMasks) {
  BeginFrame(0xFF000000);
  ASSERT_EQ(device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN), D3D_OK);
  DrawRect(0.0f, 0.0f, 8.0f, 8.0f, 0.0f, 0xFFFFFFFF);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
  // Without depth writes the near quad leaves nothing that hides the far one.
  DrawRect(0.0f, 0.0f, 64.0f, 64.0f, 0.2f, 0xFFFF0000);
  DrawRect(0.0f, 0.0f, 64.0f, 64.0f, 0.5f, 0xFF00FF00);
  const RgbaImage image = EndFrame();
  // Red and green come from the quads (the far one last), blue stays from the clear.
  EXPECT_TRUE(ColorNear(PixelAt(image, 32, 32), Rgba{0, 255, 255, 255}, 0));
  EXPECT_TRUE(ColorNear(PixelAt(image, 4, 4), Rgba{0, 255, 255, 255}, 0));
}

// ---- depth ----

// A red quad whose depth runs from 0 at the left edge to 1 at the right one, then a green one at
// depth 0.5 over everything: at pixel column x the red depth is x / 64.
TEST_F(GlDeviceTest, DepthTestComparesInterpolatedDepth) {
  struct Case {
    const char* name;
    DWORD zenable, zwriteOnRed, zfunc;
    int greenFrom, greenTo;  // columns where green wins, outside column 32 where both are equal
  };
  const Case cases[] = {
      {"less", D3DZB_TRUE, TRUE, D3DCMP_LESS, 33, 64},
      {"greater", D3DZB_TRUE, TRUE, D3DCMP_GREATER, 0, 32},
      {"never", D3DZB_TRUE, TRUE, D3DCMP_NEVER, 0, 0},
      {"always", D3DZB_TRUE, TRUE, D3DCMP_ALWAYS, 0, 64},
      {"depth off", D3DZB_FALSE, TRUE, D3DCMP_NEVER, 0, 64},
      {"red left no depth", D3DZB_TRUE, FALSE, D3DCMP_LESS, 0, 64},
  };
  for (const Case& c : cases) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, c.zenable), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZWRITEENABLE, c.zwriteOnRed), D3D_OK);
    const RhwVertex ramp[4] = {{0.0f, 0.0f, 0.0f, 1.0f, 0xFFFF0000},
                               {64.0f, 0.0f, 1.0f, 1.0f, 0xFFFF0000},
                               {0.0f, 64.0f, 0.0f, 1.0f, 0xFFFF0000},
                               {64.0f, 64.0f, 1.0f, 1.0f, 0xFFFF0000}};
    ASSERT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ramp, sizeof(RhwVertex)), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, c.zfunc), D3D_OK);
    DrawRect(0.0f, 0.0f, 64.0f, 64.0f, 0.5f, 0xFF00FF00);
    const RgbaImage image = EndFrame();
    for (UINT x = 0; x < kSize; ++x) {
      if (x == 32) continue;
      const bool green = static_cast<int>(x) >= c.greenFrom && static_cast<int>(x) < c.greenTo;
      ASSERT_TRUE(ColorNear(PixelAt(image, x, 20), green ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255}, 0))
          << c.name << " at column " << x;
    }
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
  }
}

// Camera at the origin looking along +z, near plane 1, far plane 100. Depth runs 0..1 between
// the planes: a quad before the near plane or past the far one is cut away, and a farther quad
// drawn later stays behind a nearer one.
TEST_F(GlDeviceTest, PerspectiveDepthSpansNearToFarPlane) {
  BeginFrame(0xFF000000);
  const D3DMATRIX projection = PerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f);
  ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(kColorFvf), D3D_OK);
  const auto drawScreenFilling = [&](float z, D3DCOLOR color) {
    const ColorVertex quad[4] = {{-z, z, z, color}, {z, z, z, color}, {-z, -z, z, color}, {z, -z, z, color}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), D3D_OK);
  };
  drawScreenFilling(0.75f, 0xFFFF0000);  // before the near plane
  drawScreenFilling(50.0f, 0xFF00FF00);
  drawScreenFilling(60.0f, 0xFF0000FF);  // behind the green one
  ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS), D3D_OK);
  drawScreenFilling(150.0f, 0xFFFFFFFF);  // past the far plane
  const RgbaImage image = EndFrame();
  for (UINT y = 0; y < kSize; y += 7) {
    for (UINT x = 0; x < kSize; x += 7) {
      ASSERT_TRUE(ColorNear(PixelAt(image, x, y), Rgba{0, 255, 0, 255}, 0)) << "at " << x << ", " << y;
    }
  }
}

TEST_F(GlDeviceTest, DepthBiasLiftsACoplanarPrimitive) {
  for (const DWORD bias : {0u, 1u}) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZBIAS, 0), D3D_OK);
    DrawRect(0.0f, 0.0f, 64.0f, 64.0f, 0.5f, 0xFFFF0000);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZBIAS, bias), D3D_OK);
    DrawRect(16.0f, 16.0f, 48.0f, 48.0f, 0.5f, 0xFF00FF00);
    const RgbaImage image = EndFrame();
    EXPECT_TRUE(ColorNear(PixelAt(image, 32, 32), bias != 0 ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255}, 0))
        << "bias " << bias;
  }
}

// ---- fog ----

// Three white bands at view depths 2, 5 and 8 under linear fog from 1 to 9: the fog factor is
// (9 - z) / 8, and each pixel is factor * white + (1 - factor) * fog colour.
TEST_F(GlDeviceTest, LinearVertexFogFollowsViewDepth) {
  BeginFrame(0xFF000000);
  const D3DMATRIX projection = PerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f);
  ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  // The view moves the world 1 unit away: the bands sit at world depths 1, 4 and 7.
  const D3DMATRIX view = Translation(0.0f, 0.0f, 1.0f);
  ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_FOGSTART, FloatBits(1.0f)), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_FOGEND, FloatBits(9.0f)), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(kColorFvf), D3D_OK);
  struct Band {
    float viewDepth;
    float top, bottom;  // in y / z, which the projection maps straight to the screen
    UINT row;
  };
  const Band bands[] = {{2.0f, 1.0f, 0.5f, 8}, {5.0f, 0.25f, -0.25f, 32}, {8.0f, -0.5f, -1.0f, 56}};
  for (const Band& band : bands) {
    const float z = band.viewDepth;
    const float worldZ = z - 1.0f;
    const ColorVertex quad[4] = {{-z, band.top * z, worldZ, 0xFFFFFFFF},
                                 {z, band.top * z, worldZ, 0xFFFFFFFF},
                                 {-z, band.bottom * z, worldZ, 0xFFFFFFFF},
                                 {z, band.bottom * z, worldZ, 0xFFFFFFFF}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), D3D_OK);
  }
  const RgbaImage image = EndFrame();
  for (const Band& band : bands) {
    const double f = (9.0 - band.viewDepth) / 8.0;
    const int grey = static_cast<int>(std::lround(255.0 * f));
    for (UINT x = 4; x < kSize; x += 12) {
      EXPECT_TRUE(ColorNear(PixelAt(image, x, band.row), Rgba{grey, grey, 255, 255}, 2))
          << "depth " << band.viewDepth << " column " << x;
    }
  }
}

// Screen-space vertices bring their fog factor in the specular alpha; without fog it is ignored.
TEST_F(GlDeviceTest, ScreenSpaceVerticesCarryTheirFogInSpecularAlpha) {
  for (const BOOL fog : {FALSE, TRUE}) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetRenderState(D3DRS_FOGENABLE, fog), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000), D3D_OK);
    const RhwSpecularVertex quad[4] = {{0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0x40000000},
                                       {64.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0x40000000},
                                       {0.0f, 64.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0x40000000},
                                       {64.0f, 64.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0x40000000}};
    ASSERT_EQ(device->SetVertexShader(kRhwSpecularFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwSpecularVertex)), D3D_OK);
    const RgbaImage image = EndFrame();
    const int grey = fog ? 0x40 : 255;
    EXPECT_TRUE(ColorNear(PixelAt(image, 32, 32), Rgba{grey, grey, grey, 255}, 1)) << "fog " << fog;
  }
}

// ---- blending and alpha test ----

// Opaque blue under a red primitive of alpha 0x80, colour and alpha taken from the vertex.
TEST_F(GlDeviceTest, BlendingCombinesSourceAndDestination) {
  struct Case {
    const char* name;
    BOOL enable;
    DWORD source, destination, op;
    Rgba expected;
  };
  const double a = 128.0 / 255.0;
  const int mixedRed = static_cast<int>(std::lround(255 * a));
  const int mixedBlue = static_cast<int>(std::lround(255 * (1 - a)));
  const Case cases[] = {
      {"off", FALSE, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, {255, 0, 0, 255}},
      {"alpha", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, {mixedRed, 0, mixedBlue, 255}},
      {"both alpha", TRUE, D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, {mixedRed, 0, mixedBlue, 255}},
      {"additive", TRUE, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, {255, 0, 255, 255}},
      {"one, inverse alpha", TRUE, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, {255, 0, mixedBlue, 255}},
      {"multiply", TRUE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, {0, 0, 0, 255}},
      {"reverse subtract", TRUE, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, {0, 0, 255, 255}},
      {"max", TRUE, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, {255, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    BeginFrame(0xFF0000FF);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.enable), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, c.source), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_DESTBLEND, c.destination), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_BLENDOP, c.op), D3D_OK);
    DrawRect(0.0f, 0.0f, 64.0f, 64.0f, 0.0f, 0x80FF0000);
    const RgbaImage image = EndFrame();
    EXPECT_TRUE(ColorNear(PixelAt(image, 32, 32), c.expected, 1)) << c.name;
  }
}

// A texture of eight bands of 8 texels with alpha 0, 32, ..., 224, point-sampled one texel per
// pixel: the alpha test keeps the bands whose alpha byte passes the comparison with the reference.
TEST_F(GlDeviceTest, AlphaTestComparesTheAlphaByteWithTheReference) {
  IDirect3DTexture8* texture = MakeTexture(64, 1, [](UINT, UINT x, UINT) { return ((x / 8) * 32u) << 24 | 0xFFFFFF; });
  ASSERT_NE(texture, nullptr);
  struct Case {
    BOOL enable;
    DWORD func, ref;
    bool (*passes)(DWORD alpha);
  };
  const Case cases[] = {
      {TRUE, D3DCMP_GREATEREQUAL, 128, [](DWORD a) { return a >= 128; }},
      {TRUE, D3DCMP_LESS, 64, [](DWORD a) { return a < 64; }},
      {TRUE, D3DCMP_EQUAL, 96, [](DWORD a) { return a == 96; }},
      {TRUE, D3DCMP_NOTEQUAL, 0, [](DWORD a) { return a != 0; }},
      {TRUE, D3DCMP_NEVER, 0, [](DWORD) { return false; }},
      {FALSE, D3DCMP_NEVER, 0, [](DWORD) { return true; }},
      // Only the low byte of the reference counts.
      {TRUE, D3DCMP_GREATER, 0x1C0, [](DWORD a) { return a > 0xC0; }},
  };
  for (const Case& c : cases) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAFUNC, c.func), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAREF, c.ref), D3D_OK);
    DrawTexturedRect(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFF);
    const RgbaImage image = EndFrame();
    for (DWORD band = 0; band < 8; ++band) {
      const int expected = c.passes(band * 32) ? 255 : 0;
      EXPECT_EQ(PixelAt(image, band * 8 + 4, 10).r, expected)
          << "func " << c.func << " ref " << c.ref << " band alpha " << band * 32;
    }
  }
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

// ---- texture stages ----

// Solid colours through one or two stages; every expected value is the stage arithmetic done
// here on bytes.
class GlStageTest : public GlDeviceTest {
protected:
  GlStageTest() { targetFormat = D3DFMT_A8R8G8B8; }
};

TEST_F(GlStageTest, StagesBlendTheirArguments) {
  constexpr D3DCOLOR kTexel = 0xA0C86432;     // a 160, r 200, g 100, b 50
  constexpr D3DCOLOR kSecond = 0x40102030;    // a 64, r 16, g 32, b 48
  constexpr D3DCOLOR kDiffuse = 0x8064C8FA;   // a 128, r 100, g 200, b 250
  constexpr D3DCOLOR kFactor = 0x280A141E;    // a 40, r 10, g 20, b 30
  using Op = int (*)(int, int);
  const Op modulate = [](int x, int y) { return x * y / 255; };
  const Op add = [](int x, int y) { return std::min(x + y, 255); };
  const Op subtract = [](int x, int y) { return std::max(x - y, 0); };
  const auto each = [](D3DCOLOR x, D3DCOLOR y, Op op) {
    return Rgba{op(Channel(x, 16), Channel(y, 16)), op(Channel(x, 8), Channel(y, 8)), op(Channel(x, 0), Channel(y, 0)),
                op(Channel(x, 24), Channel(y, 24))};
  };
  struct Setup {
    DWORD op, arg1, arg2;
  };
  struct Case {
    const char* name;
    Setup color0, alpha0, color1, alpha1;
    Rgba expected;
  };
  const Rgba texel = FromColor(kTexel);
  const Rgba diffuse = FromColor(kDiffuse);
  const Rgba modulated = each(kTexel, kDiffuse, modulate);
  const Rgba withFactor = each(kFactor, kDiffuse, modulate);
  constexpr Setup kOff{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT};
  const Case cases[] = {
      {"modulate", {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
       kOff, kOff, modulated},
      {"select texture", {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
       {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE}, kOff, kOff, texel},
      {"select diffuse", {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
       {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE}, kOff, kOff, diffuse},
      {"add", {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE}, kOff, kOff,
       each(kTexel, kDiffuse, add)},
      {"subtract", {D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE},
       kOff, kOff,
       Rgba{subtract(200, 100), subtract(100, 200), subtract(50, 250), subtract(128, 160)}},
      {"factor", {D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE}, {D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE},
       kOff, kOff, withFactor},
      {"complement and replicate", {D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE},
       {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE}, kOff, kOff,
       Rgba{(255 - 200) * 128 / 255, (255 - 100) * 128 / 255, (255 - 50) * 128 / 255, 255 - 160}},
      // CURRENT in the first stage is the diffuse colour.
      {"current first", {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE},
       kOff, kOff, Rgba{200, 100, 50, 128}},
      // Alpha switched off in a stage passes the alpha before it on.
      {"alpha off", {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE}, kOff, kOff, kOff,
       Rgba{200, 100, 50, 128}},
      {"second stage adds", {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
       {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR},
       {D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TFACTOR},
       Rgba{add(modulated.r, 10), add(modulated.g, 20), add(modulated.b, 30), modulated.a}},
      {"second texture", {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
       {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT},
       {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT},
       Rgba{add(16, modulated.r), add(32, modulated.g), add(48, modulated.b), 64}},
      // A disabled first stage ends the cascade: the second is not looked at.
      {"first stage off", kOff, kOff, {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT},
       {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT}, diffuse},
  };
  IDirect3DTexture8* texture = MakeTexture(4, 4, [](UINT, UINT, UINT) { return kTexel; });
  IDirect3DTexture8* second = MakeTexture(4, 4, [](UINT, UINT, UINT) { return kSecond; });
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(second, nullptr);
  const auto set = [&](DWORD stage, const Setup& color, const Setup& alpha) {
    ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_COLOROP, color.op), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_COLORARG1, color.arg1), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_COLORARG2, color.arg2), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alpha.op), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alpha.arg1), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alpha.arg2), D3D_OK);
  };
  for (const Case& c : cases) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTexture(1, second), D3D_OK);
    set(0, c.color0, c.alpha0);
    set(1, c.color1, c.alpha1);
    // Both stages read the one coordinate set of the vertices.
    ASSERT_EQ(device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0), D3D_OK);
    DrawTexturedRect(0.0f, 0.0f, 64.0f, 64.0f, kDiffuse);
    const RgbaImage image = EndFrame();
    const Rgba got = PixelAt(image, 32, 32);
    EXPECT_TRUE(ColorNear(got, c.expected, 2)) << c.name;
    EXPECT_NEAR(got.a, c.expected.a, 2) << c.name;
  }
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  ASSERT_EQ(device->SetTexture(1, nullptr), D3D_OK);
  texture->Release();
  second->Release();
}

// One texel of each stored format, read through a stage that selects the texture: channels
// widen to bytes, and the formats without alpha read as opaque.
TEST_F(GlStageTest, EveryTextureFormatSamplesItsChannels) {
  struct Case {
    D3DFORMAT format;
    std::vector<BYTE> texel;  // as it lies in memory
    Rgba expected;
  };
  const Case cases[] = {
      {D3DFMT_R8G8B8, {0x30, 0x60, 0x90}, {0x90, 0x60, 0x30, 255}},
      {D3DFMT_A8R8G8B8, {0x20, 0x40, 0x90, 0x80}, {0x90, 0x40, 0x20, 0x80}},
      {D3DFMT_X8R8G8B8, {0x20, 0x40, 0x90, 0x00}, {0x90, 0x40, 0x20, 255}},
      {D3DFMT_R5G6B5, {0x08, 0x84}, {132, 130, 66, 255}},       // 16, 32, 8
      {D3DFMT_X1R5G5B5, {0x10, 0x7C}, {255, 0, 132, 255}},      // 31, 0, 16, top bit clear
      {D3DFMT_A1R5G5B5, {0x10, 0x7C}, {255, 0, 132, 0}},
      {D3DFMT_A1R5G5B5, {0x10, 0xFC}, {255, 0, 132, 255}},
      {D3DFMT_A4R4G4B4, {0x3C, 0x8F}, {0xFF, 0x33, 0xCC, 0x88}},
      {D3DFMT_A8, {0x80}, {0, 0, 0, 0x80}},
      {D3DFMT_L8, {0x80}, {0x80, 0x80, 0x80, 255}},
  };
  for (const Case& c : cases) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * c.texel.size(), c.texel.data(),
                    c.texel.size());
      }
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    DrawTexturedRect(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFF);
    const RgbaImage image = EndFrame();
    const Rgba got = PixelAt(image, 32, 32);
    EXPECT_TRUE(ColorNear(got, c.expected, 2)) << "format " << c.format;
    EXPECT_NEAR(got.a, c.expected.a, 2) << "format " << c.format;
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    texture->Release();
  }
}

// Without a texture, MODULATE with TEXTURE leaves the diffuse colour as it is.
TEST_F(GlDeviceTest, StageWithoutTextureReadsWhite) {
  BeginFrame(0xFF000000);
  DrawRect(0.0f, 0.0f, 64.0f, 64.0f, 0.0f, 0xFF336699);
  const RgbaImage image = EndFrame();
  EXPECT_TRUE(ColorNear(PixelAt(image, 10, 10), FromColor(0xFF336699), 0));
}

// ---- sampling ----

// A 2x2 texture, red, green / blue, white, stretched over the target.
TEST_F(GlDeviceTest, AddressingAndFilteringPickTexels) {
  IDirect3DTexture8* texture = MakeTexture(2, 2, [](UINT, UINT x, UINT y) {
    static constexpr D3DCOLOR kTexels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
    return kTexels[y][x];
  });
  ASSERT_NE(texture, nullptr);
  struct Case {
    const char* name;
    DWORD address, filter;
    float coordinates;  // texture coordinates run from 0 to this across the target
    UINT x, y;
    Rgba expected;
  };
  const Case cases[] = {
      {"point", D3DTADDRESS_WRAP, D3DTEXF_POINT, 1.0f, 48, 16, {0, 255, 0, 255}},
      {"point lower left", D3DTADDRESS_WRAP, D3DTEXF_POINT, 1.0f, 16, 48, {0, 0, 255, 255}},
      // At a texel centre linear filtering gives the texel; between all four, their average.
      {"linear at a centre", D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 1.0f, 16, 16, {255, 0, 0, 255}},
      {"linear between", D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 1.0f, 32, 32, {128, 128, 128, 255}},
      // Column 40 reads u = 1.25.
      {"wrap", D3DTADDRESS_WRAP, D3DTEXF_POINT, 2.0f, 40, 8, {255, 0, 0, 255}},
      {"clamp", D3DTADDRESS_CLAMP, D3DTEXF_POINT, 2.0f, 40, 8, {0, 255, 0, 255}},
      {"mirror", D3DTADDRESS_MIRROR, D3DTEXF_POINT, 2.0f, 40, 8, {0, 255, 0, 255}},
      {"border", D3DTADDRESS_BORDER, D3DTEXF_POINT, 2.0f, 40, 8, {255, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ADDRESSU, c.address), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ADDRESSV, c.address), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFFFFFF00), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_MINFILTER, c.filter), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_MAGFILTER, c.filter), D3D_OK);
    DrawTexturedRect(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFF, c.coordinates, c.coordinates);
    const RgbaImage image = EndFrame();
    EXPECT_TRUE(ColorNear(PixelAt(image, c.x, c.y), c.expected, 1)) << c.name;
  }
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

// A 16x16 texture with a red level 0 and a green level 1, drawn at half size (one level down).
TEST_F(GlDeviceTest, MipFilterChoosesTheLevel) {
  IDirect3DTexture8* texture =
      MakeTexture(16, 16, [](UINT level, UINT, UINT) { return level == 0 ? 0xFFFF0000u : 0xFF00FF00u; }, 2);
  ASSERT_NE(texture, nullptr);
  struct Case {
    DWORD mip, maxLevel;
    float size;
    Rgba expected;
  };
  const Case cases[] = {
      {D3DTEXF_NONE, 0, 8.0f, {255, 0, 0, 255}},
      {D3DTEXF_POINT, 0, 8.0f, {0, 255, 0, 255}},
      {D3DTEXF_LINEAR, 0, 8.0f, {0, 255, 0, 255}},
      {D3DTEXF_POINT, 0, 16.0f, {255, 0, 0, 255}},
      // The most detailed level allowed is level 1.
      {D3DTEXF_POINT, 1, 16.0f, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_MIPFILTER, c.mip), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, c.maxLevel), D3D_OK);
    DrawTexturedRect(0.0f, 0.0f, c.size, c.size, 0xFFFFFFFF);
    const RgbaImage image = EndFrame();
    EXPECT_TRUE(ColorNear(PixelAt(image, 3, 3), c.expected, 1))
        << "mip " << c.mip << " max level " << c.maxLevel << " size " << c.size;
  }
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

// An 8x8 DXT1 texture of four blocks between red (c0) and blue (c1), each block with one index
// throughout: c0, c1, then the colours a third and two thirds of the way. A fifth texture uses
// the three-colour mode, whose index 3 is transparent black.
TEST_F(GlDeviceTest, DxtTexturesAreSampled) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture), D3D_OK);
  // A block: c0, c1 (R5G6B5, little-endian), then 2 bits per texel, all texels the same index.
  const auto block = [](WORD c0, WORD c1, BYTE index, BYTE* out) {
    out[0] = static_cast<BYTE>(c0 & 0xFF);
    out[1] = static_cast<BYTE>(c0 >> 8);
    out[2] = static_cast<BYTE>(c1 & 0xFF);
    out[3] = static_cast<BYTE>(c1 >> 8);
    const BYTE row = static_cast<BYTE>(index | index << 2 | index << 4 | index << 6);
    for (int i = 4; i < 8; ++i) out[i] = row;
  };
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  auto* bits = static_cast<BYTE*>(locked.pBits);
  block(0xF800, 0x001F, 0, bits);
  block(0xF800, 0x001F, 1, bits + 8);
  block(0xF800, 0x001F, 2, bits + locked.Pitch);
  block(0xF800, 0x001F, 3, bits + locked.Pitch + 8);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

  BeginFrame(0xFF00FF00);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  DrawTexturedRect(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFF);
  RgbaImage image = EndFrame();
  EXPECT_TRUE(ColorNear(PixelAt(image, 16, 16), Rgba{255, 0, 0, 255}, 3));
  EXPECT_TRUE(ColorNear(PixelAt(image, 48, 16), Rgba{0, 0, 255, 255}, 3));
  EXPECT_TRUE(ColorNear(PixelAt(image, 16, 48), Rgba{170, 0, 85, 255}, 3));
  EXPECT_TRUE(ColorNear(PixelAt(image, 48, 48), Rgba{85, 0, 170, 255}, 3));

  // c0 <= c1: index 2 is the middle colour, index 3 transparent, which the alpha test drops.
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  bits = static_cast<BYTE*>(locked.pBits);
  block(0x001F, 0xF800, 2, bits);
  block(0x001F, 0xF800, 3, bits + 8);
  block(0x001F, 0xF800, 3, bits + locked.Pitch);
  block(0x001F, 0xF800, 3, bits + locked.Pitch + 8);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  BeginFrame(0xFF00FF00);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAREF, 1), D3D_OK);
  DrawTexturedRect(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFF);
  image = EndFrame();
  EXPECT_TRUE(ColorNear(PixelAt(image, 16, 16), Rgba{128, 0, 128, 255}, 3));
  EXPECT_TRUE(ColorNear(PixelAt(image, 48, 16), Rgba{0, 255, 0, 255}, 0));
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

// ---- culling, fill, points and lines ----

TEST_F(GlDeviceTest, CullModesDropTheFacesTheyName) {
  // Clockwise as seen on the screen (rows counted downwards), and the same triangle reversed.
  const RhwVertex clockwise[3] = {{4, 4, 0, 1, 0xFFFFFFFF}, {60, 4, 0, 1, 0xFFFFFFFF}, {4, 60, 0, 1, 0xFFFFFFFF}};
  const RhwVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    DWORD cull;
    bool clockwiseDrawn, counterDrawn;
  };
  const Case cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  for (const Case& c : cases) {
    for (const RhwVertex* triangle : {clockwise, counter}) {
      BeginFrame(0xFF000000);
      ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, c.cull), D3D_OK);
      ASSERT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(RhwVertex)), D3D_OK);
      const RgbaImage image = EndFrame();
      const bool drawn = triangle == clockwise ? c.clockwiseDrawn : c.counterDrawn;
      EXPECT_EQ(PixelAt(image, 20, 20).r, drawn ? 255 : 0)
          << "cull " << c.cull << (triangle == clockwise ? " clockwise" : " counter-clockwise");
    }
  }
}

TEST_F(GlDeviceTest, WireframeDrawsEdgesOnly) {
  BeginFrame(0xFF000000);
  ASSERT_EQ(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3D_OK);
  DrawRect(8.0f, 8.0f, 56.0f, 56.0f, 0.0f, 0xFFFFFFFF);
  const RgbaImage image = EndFrame();
  EXPECT_EQ(PixelAt(image, 30, 8).r, 255);  // top edge
  EXPECT_EQ(PixelAt(image, 8, 30).r, 255);  // left edge
  EXPECT_EQ(PixelAt(image, 20, 40).r, 0);   // inside, off the diagonal
  EXPECT_EQ(PixelAt(image, 40, 20).r, 0);
}

// Points light the pixel they sit on; a line lights the pixels from its start up to, not
// including, its end.
TEST_F(GlDeviceTest, PointsAndLinesLightTheirPixels) {
  BeginFrame(0xFF000000);
  ASSERT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
  const RhwVertex points[3] = {{5, 5, 0, 1, 0xFFFF0000}, {10, 20, 0, 1, 0xFFFF0000}, {63, 63, 0, 1, 0xFFFF0000}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 3, points, sizeof(RhwVertex)), D3D_OK);
  const RhwVertex lines[4] = {{4, 30, 0, 1, 0xFF00FF00}, {20, 30, 0, 1, 0xFF00FF00},   // across
                              {40, 2, 0, 1, 0xFF0000FF}, {40, 12, 0, 1, 0xFF0000FF}};  // down
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(RhwVertex)), D3D_OK);
  const RhwVertex strip[3] = {{50, 40, 0, 1, 0xFFFFFFFF}, {60, 40, 0, 1, 0xFFFFFFFF}, {60, 50, 0, 1, 0xFFFFFFFF}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, strip, sizeof(RhwVertex)), D3D_OK);
  const RgbaImage image = EndFrame();
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      Rgba expected{0, 0, 0, 255};
      if ((x == 5 && y == 5) || (x == 10 && y == 20) || (x == 63 && y == 63)) expected = {255, 0, 0, 255};
      if (y == 30 && x >= 4 && x < 20) expected = {0, 255, 0, 255};
      if (x == 40 && y >= 2 && y < 12) expected = {0, 0, 255, 255};
      if ((y == 40 && x >= 50 && x < 60) || (x == 60 && y >= 40 && y < 50)) expected = {255, 255, 255, 255};
      ASSERT_TRUE(ColorNear(PixelAt(image, x, y), expected, 0)) << "at " << x << ", " << y;
    }
  }
}

// ---- lighting ----

// A quad facing the camera at depth 3 under one light; material white with ambient white, the
// ambient render state 0x202020. Expected: ambient + diffuse * N.L * attenuation, per channel.
TEST_F(GlDeviceTest, LightsFollowTheirType) {
  struct Case {
    const char* name;
    D3DLIGHT8 light;
    float expectedLight;  // the factor on the light's diffuse colour (0.8, 0.4, 0.2)
  };
  const auto directional = [](float x, float y, float z) {
    D3DLIGHT8 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {x, y, z};
    return light;
  };
  const auto point = [](float range, float a0, float a1) {
    D3DLIGHT8 light;
    light.Type = D3DLIGHT_POINT;
    light.Position = {0.0f, 0.0f, -1.0f};  // 4 units before the quad
    light.Range = range;
    light.Attenuation0 = a0;
    light.Attenuation1 = a1;
    return light;
  };
  const Case cases[] = {
      {"straight on", directional(0.0f, 0.0f, 1.0f), 1.0f},
      {"at sixty degrees", directional(0.0f, std::sin(1.0471976f), std::cos(1.0471976f)), 0.5f},
      {"from behind", directional(0.0f, 0.0f, -1.0f), 0.0f},
      {"point, constant", point(10.0f, 1.0f, 0.0f), 1.0f},
      {"point, linear attenuation", point(10.0f, 0.0f, 0.5f), 0.5f},
      {"point out of range", point(3.5f, 1.0f, 0.0f), 0.0f},
  };
  D3DMATERIAL8 material;
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  const D3DMATRIX projection = PerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f);
  for (Case c : cases) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_AMBIENT, 0x00202020), D3D_OK);
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    c.light.Diffuse = {0.8f, 0.4f, 0.2f, 1.0f};
    ASSERT_EQ(device->SetLight(0, &c.light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
    // Normals point at the camera; the vertex colour is not a material source by default for
    // ambient, and lit vertices without COLOR1 use the material's diffuse.
    const LitVertex quad[4] = {{-0.2f, 0.2f, 3.0f, 0, 0, -1, 0xFF000000, 0, 0},
                               {0.2f, 0.2f, 3.0f, 0, 0, -1, 0xFF000000, 1, 0},
                               {-0.2f, -0.2f, 3.0f, 0, 0, -1, 0xFF000000, 0, 1},
                               {0.2f, -0.2f, 3.0f, 0, 0, -1, 0xFF000000, 1, 1}};
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORVERTEX, FALSE), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(kLitFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
    const RgbaImage image = EndFrame();
    const auto channel = [&](float light) {
      return static_cast<int>(std::lround(std::min(1.0, 32.0 / 255.0 + light * c.expectedLight) * 255.0));
    };
    EXPECT_TRUE(ColorNear(PixelAt(image, 32, 32), Rgba{channel(0.8f), channel(0.4f), channel(0.2f), 255}, 2))
        << c.name;
  }
}

// The specular colour is added after the stages, only while SPECULARENABLE is on: from the
// vertex for screen-space vertices, from the lights for lit ones (a light and a distant viewer
// straight on: N.H is 1 whatever the power).
TEST_F(GlDeviceTest, SpecularIsAddedAfterTheStages) {
  for (const BOOL specular : {FALSE, TRUE}) {
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetRenderState(D3DRS_SPECULARENABLE, specular), D3D_OK);
    const RhwSpecularVertex quad[4] = {{0.0f, 0.0f, 0.0f, 1.0f, 0xFF404040, 0xFF208000},
                                       {32.0f, 0.0f, 0.0f, 1.0f, 0xFF404040, 0xFF208000},
                                       {0.0f, 64.0f, 0.0f, 1.0f, 0xFF404040, 0xFF208000},
                                       {32.0f, 64.0f, 0.0f, 1.0f, 0xFF404040, 0xFF208000}};
    ASSERT_EQ(device->SetVertexShader(kRhwSpecularFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwSpecularVertex)), D3D_OK);

    const D3DMATRIX projection = PerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORVERTEX, FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LOCALVIEWER, FALSE), D3D_OK);
    D3DMATERIAL8 material;
    material.Diffuse = {0.25f, 0.25f, 0.25f, 1.0f};
    material.Specular = {0.5f, 0.25f, 0.0f, 1.0f};
    material.Power = 12.0f;
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    D3DLIGHT8 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
    // The right half of the target, facing the camera at depth 3.
    const LitVertex lit[4] = {{0.0f, 3.0f, 3.0f, 0, 0, -1, 0, 0, 0},
                              {3.0f, 3.0f, 3.0f, 0, 0, -1, 0, 0, 0},
                              {0.0f, -3.0f, 3.0f, 0, 0, -1, 0, 0, 0},
                              {3.0f, -3.0f, 3.0f, 0, 0, -1, 0, 0, 0}};
    ASSERT_EQ(device->SetVertexShader(kLitFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, lit, sizeof(LitVertex)), D3D_OK);
    const RgbaImage image = EndFrame();
    EXPECT_TRUE(ColorNear(PixelAt(image, 16, 32), specular ? Rgba{0x60, 0xC0, 0x40, 255} : Rgba{0x40, 0x40, 0x40, 255}, 1))
        << "specular " << specular;
    EXPECT_TRUE(ColorNear(PixelAt(image, 48, 32), specular ? Rgba{191, 128, 64, 255} : Rgba{64, 64, 64, 255}, 2))
        << "specular " << specular;
  }
}

// With COLORVERTEX on and the diffuse source COLOR1, the vertex colour stands in for the
// material's diffuse; emissive adds to everything.
TEST_F(GlDeviceTest, MaterialSourcesAndEmissive) {
  BeginFrame(0xFF000000);
  const D3DMATRIX projection = PerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f);
  ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
  D3DMATERIAL8 material;
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Emissive = {0.0f, 0.0f, 0.25f, 0.0f};
  ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
  D3DLIGHT8 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  ASSERT_EQ(device->SetLight(3, &light), D3D_OK);
  ASSERT_EQ(device->LightEnable(3, TRUE), D3D_OK);
  const D3DCOLOR green = 0xFF008000;
  const LitVertex quad[4] = {{-0.2f, 0.2f, 3.0f, 0, 0, -1, green, 0, 0},
                             {0.2f, 0.2f, 3.0f, 0, 0, -1, green, 1, 0},
                             {-0.2f, -0.2f, 3.0f, 0, 0, -1, green, 0, 1},
                             {0.2f, -0.2f, 3.0f, 0, 0, -1, green, 1, 1}};
  ASSERT_EQ(device->SetVertexShader(kLitFvf), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
  const RgbaImage image = EndFrame();
  EXPECT_TRUE(ColorNear(PixelAt(image, 32, 32), Rgba{0, 128, 64, 255}, 2));
}

// ---- buffers and indices ----

TEST_F(GlDeviceTest, IndexedDrawsUseTheBaseVertexAndRefuseIndicesPastTheVertices) {
  // Eight vertices: a red quad at the left, a green one at the right.
  IDirect3DVertexBuffer8* vertices = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(RhwVertex), D3DUSAGE_WRITEONLY, kRhwFvf, D3DPOOL_MANAGED, &vertices),
            D3D_OK);
  BYTE* data = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
  const RhwVertex quads[8] = {{0, 0, 0, 1, 0xFFFF0000},  {32, 0, 0, 1, 0xFFFF0000},  {0, 64, 0, 1, 0xFFFF0000},
                              {32, 64, 0, 1, 0xFFFF0000}, {32, 0, 0, 1, 0xFF00FF00}, {64, 0, 0, 1, 0xFF00FF00},
                              {32, 64, 0, 1, 0xFF00FF00}, {64, 64, 0, 1, 0xFF00FF00}};
  std::memcpy(data, quads, sizeof quads);
  ASSERT_EQ(vertices->Unlock(), D3D_OK);
  IDirect3DIndexBuffer8* indices = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(8 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices),
            D3D_OK);
  ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
  const WORD list[8] = {0, 1, 2, 2, 1, 3, 0, 7};  // two triangles, then a pair that reaches vertex 7
  std::memcpy(data, list, sizeof list);
  ASSERT_EQ(indices->Unlock(), D3D_OK);

  BeginFrame(0xFF000000);
  ASSERT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(0, vertices, sizeof(RhwVertex)), D3D_OK);
  ASSERT_EQ(device->SetIndices(indices, 0), D3D_OK);
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  ASSERT_EQ(device->SetIndices(indices, 4), D3D_OK);
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  // Base 4 and index 7 would read vertex 11 of 8: refused, nothing drawn.
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_LINELIST, 0, 4, 6, 1), D3DERR_INVALIDCALL);
  // The user-pointer form checks its indices against the vertices it was given.
  const WORD outside[3] = {0, 1, 9};
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, outside, D3DFMT_INDEX16, quads,
                                           sizeof(RhwVertex)),
            D3DERR_INVALIDCALL);
  const DWORD inside[6] = {4, 5, 6, 6, 5, 7};
  const RhwVertex* whiteQuad = quads;  // indices 4..7 of eight red and green vertices
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 4, 4, 2, inside, D3DFMT_INDEX32, whiteQuad,
                                           sizeof(RhwVertex)),
            D3D_OK);
  const RgbaImage image = EndFrame();
  EXPECT_TRUE(ColorNear(PixelAt(image, 10, 30), Rgba{255, 0, 0, 255}, 0));
  EXPECT_TRUE(ColorNear(PixelAt(image, 50, 30), Rgba{0, 255, 0, 255}, 0));
  ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
  ASSERT_EQ(device->SetIndices(nullptr, 0), D3D_OK);
  indices->Release();
  vertices->Release();
}

// ---- uploads ----

// An 8x8 texture with two levels: drawn 64 pixels wide it shows level 0, 4 pixels wide level 1.
TEST_F(GlDeviceTest, TexturesGoToGlOnlyWhenTheyChanged) {
  IDirect3DTexture8* texture = MakeTexture(8, 8, [](UINT, UINT, UINT) { return 0xFFFF0000u; }, 2);
  ASSERT_NE(texture, nullptr);
  const auto frame = [&](float size) {
    BeginFrame(0xFF000000);
    EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
    EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT), D3D_OK);
    for (int i = 0; i < 10; ++i) DrawTexturedRect(0.0f, 0.0f, size, size, 0xFFFFFFFF);
    return PixelAt(EndFrame(), 1, 1);
  };
  const auto uploads = [&] {
    plat::d3d8::GlBackendStats stats;
    EXPECT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
    return stats.textureUploads;
  };
  // Leaves the level locked.
  const auto fill = [&](UINT level, D3DCOLOR color) {
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < (8u >> level); ++y) {
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < (8u >> level); ++x) row[x] = color;
    }
  };
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};

  EXPECT_TRUE(ColorNear(frame(64.0f), red, 0));
  EXPECT_TRUE(ColorNear(frame(4.0f), red, 0));
  EXPECT_EQ(uploads(), 1u);
  // Level 0 changed while level 1 is being written: draws get the new level 0 and keep the old
  // level 1 until it is unlocked.
  fill(0, 0xFF00FF00);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  fill(1, 0xFF0000FF);
  EXPECT_TRUE(ColorNear(frame(64.0f), green, 0));
  EXPECT_TRUE(ColorNear(frame(4.0f), red, 0));
  ASSERT_EQ(texture->UnlockRect(1), D3D_OK);
  EXPECT_TRUE(ColorNear(frame(4.0f), blue, 0));
  // Nothing changes: nothing is sent, not even after a lock that only read.
  const std::uint64_t settled = uploads();
  EXPECT_TRUE(ColorNear(frame(64.0f), green, 0));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  EXPECT_TRUE(ColorNear(frame(4.0f), blue, 0));
  EXPECT_EQ(uploads(), settled);

  plat::d3d8::GlBackendStats stats;
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
  EXPECT_EQ(stats.programBuilds, 1u);
  EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

// A worker fills a texture again as each frame starts, while the drawing thread draws it: every
// frame shows one whole fill, never parts of two, and once the worker is done the last fill.
TEST_F(GlDeviceTest, TextureFilledOnAWorkerThreadIsDrawn) {
  constexpr int kFrames = 30;
  const auto colorOf = [](int round) { return D3DCOLOR_XRGB(round * 8, 255 - round * 8, 0); };
  IDirect3DTexture8* texture = nullptr;
  std::atomic<bool> ready{false};
  std::atomic<int> frameStarted{-1};
  const auto fill = [&](int round) {
    D3DLOCKED_RECT locked;
    if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) return;
    for (int y = 0; y < 32; ++y) {
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < 32; ++x) row[x] = colorOf(round);
    }
    texture->UnlockRect(0);
  };
  std::thread worker([&] {
    const bool made = device->CreateTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture) == D3D_OK;
    if (made) fill(0);
    ready = true;
    ready.notify_all();
    // Round r is written while frame r - 1 is being drawn.
    for (int round = 1; made && round <= kFrames; ++round) {
      for (int started = frameStarted.load(); started < round - 1; started = frameStarted.load()) {
        frameStarted.wait(started);
      }
      fill(round);
    }
  });
  ready.wait(false);
  if (texture == nullptr) {
    worker.join();
    FAIL() << "no texture";
  }
  for (int frame = 0; frame < kFrames; ++frame) {
    frameStarted = frame;
    frameStarted.notify_all();
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    DrawTexturedRect(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFF);
    const RgbaImage image = EndFrame();
    const Rgba first = PixelAt(image, 0, 0);
    EXPECT_EQ(first.r + first.g, 255) << "frame " << frame;
    EXPECT_LE(first.r, (frame + 1) * 8) << "frame " << frame;
    for (UINT y = 0; y < kSize; y += 7) {
      for (UINT x = 0; x < kSize; x += 7) ASSERT_TRUE(ColorNear(PixelAt(image, x, y), first, 0)) << "frame " << frame;
    }
  }
  worker.join();
  BeginFrame(0xFF000000);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  DrawTexturedRect(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(PixelAt(EndFrame(), 32, 32), FromColor(colorOf(kFrames)), 0));
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

// ---- device life ----

class GlLostDeviceTest : public GlDeviceTest {
protected:
  RgbaImage DrawScene() {
    BeginFrame(0xFF202020);
    DrawRect(8.0f, 8.0f, 40.0f, 40.0f, 0.5f, 0xFFFF8000);
    DrawRect(24.0f, 24.0f, 56.0f, 56.0f, 0.25f, 0x800080FF);
    return EndFrame();
  }
};

TEST_F(GlLostDeviceTest, ALostAndResetDeviceRendersTheSameImage) {
  const RgbaImage before = DrawScene();
  ASSERT_EQ(plat::d3d8::SetCooperativeLevel(device, D3DERR_DEVICELOST), D3D_OK);
  BeginFrame(0xFFFFFFFF);
  DrawRect(0.0f, 0.0f, 64.0f, 64.0f, 0.0f, 0xFF00FF00);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  RgbaImage unused;
  EXPECT_EQ(plat::d3d8::ReadBackBuffer(device, &unused), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);
  ASSERT_EQ(plat::d3d8::SetCooperativeLevel(device, D3DERR_DEVICENOTRESET), D3D_OK);
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  ASSERT_EQ(device->TestCooperativeLevel(), D3D_OK);
  const RgbaImage after = DrawScene();
  ASSERT_EQ(after.pixels.size(), before.pixels.size());
  EXPECT_TRUE(after.pixels == before.pixels);
}

TEST_F(GlDeviceTest, ResetTakesTheNewBackBufferSize) {
  D3DPRESENT_PARAMETERS bigger = SmallParameters(96, 48);
  ASSERT_EQ(device->Reset(&bigger), D3D_OK);
  BeginFrame(0xFF000000);
  DrawRect(80.0f, 40.0f, 96.0f, 48.0f, 0.0f, 0xFFFFFFFF);
  const RgbaImage image = EndFrame();
  ASSERT_EQ(image.width, 96u);
  ASSERT_EQ(image.height, 48u);
  EXPECT_EQ(PixelAt(image, 90, 45).r, 255);
  EXPECT_EQ(PixelAt(image, 70, 45).r, 0);
}

TEST(GlBackendTest, TheRecordingBackendHasNoPixelsToRead) {
  plat::d3d8::SetBackendFactory({});
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp = SmallParameters(16, 16);
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                              &pp, &device),
            D3D_OK);
  RgbaImage image;
  EXPECT_EQ(plat::d3d8::ReadBackBuffer(device, &image), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(plat::d3d8::ReadBackBuffer(nullptr, &image), D3DERR_INVALIDCALL);
  plat::d3d8::GlBackendStats stats;
  EXPECT_FALSE(plat::d3d8::GetGlBackendStats(device, &stats));
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

// Two devices live side by side, each with its own context, created and destroyed on other
// threads than the one drawing.
TEST(GlBackendTest, DevicesMadeAndEndedOnOtherThreads) {
  UseSoftwareRasterizer();
  plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3DDevice8* devices[2] = {};
  std::thread maker([&] {
    for (IDirect3DDevice8*& device : devices) {
      D3DPRESENT_PARAMETERS pp = SmallParameters(16, 16);
      EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
                D3D_OK);
    }
  });
  maker.join();
  ASSERT_NE(devices[0], nullptr);
  ASSERT_NE(devices[1], nullptr);
  const D3DCOLOR colors[2] = {0xFFFF0000, 0xFF0000FF};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(devices[i]->Clear(0, nullptr, D3DCLEAR_TARGET, colors[i], 1.0f, 0), D3D_OK);
  for (int i = 0; i < 2; ++i) {
    RgbaImage image;
    ASSERT_EQ(plat::d3d8::ReadBackBuffer(devices[i], &image), D3D_OK);
    EXPECT_TRUE(ColorNear(PixelAt(image, 8, 8), FromColor(colors[i]), 0));
  }
  std::thread ender([&] {
    for (IDirect3DDevice8* device : devices) EXPECT_EQ(device->Release(), 0u);
  });
  ender.join();
  EXPECT_EQ(d3d->Release(), 0u);
  plat::d3d8::SetBackendFactory({});
}

// ---- reference pictures, checked by eye once ----

// A strip of four quads across the target with a checker texture: the left half MODULATE with
// a vertex colour that turns from yellow to cyan, the right half SELECTARG1 (texture only).
TEST_F(GlDeviceTest, TexturedStripMatchesItsReference) {
  IDirect3DTexture8* texture = MakeTexture(8, 8, [](UINT, UINT x, UINT y) {
    return ((x / 2 + y / 2) % 2 == 0) ? 0xFFFFFFFFu : 0xFF8040C0u;
  });
  ASSERT_NE(texture, nullptr);
  BeginFrame(0xFF000000);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
  const RhwTexVertex left[6] = {{0, 8, 0, 1, 0xFFFFFF00, 0.0f, 0.0f},  {0, 56, 0, 1, 0xFFFFFF00, 0.0f, 1.0f},
                                {16, 4, 0, 1, 0xFF80FF80, 0.5f, 0.0f}, {16, 60, 0, 1, 0xFF80FF80, 0.5f, 1.0f},
                                {32, 8, 0, 1, 0xFF00FFFF, 1.0f, 0.0f}, {32, 56, 0, 1, 0xFF00FFFF, 1.0f, 1.0f}};
  ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(kRhwTexFvf), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, left, sizeof(RhwTexVertex)), D3D_OK);
  RhwTexVertex right[6];
  for (int i = 0; i < 6; ++i) {
    right[i] = left[i];
    right[i].x += 32.0f;
  }
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, right, sizeof(RhwTexVertex)), D3D_OK);
  const RgbaImage image = EndFrame();
  EXPECT_TRUE(MatchesReference(image, "textured_strip.png", 3, 16));
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();
}

// Lines at several slopes, a strip and a fan outline, drawn as lists and strips.
TEST_F(GlDeviceTest, LineListMatchesItsReference) {
  BeginFrame(0xFF000000);
  ASSERT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
  std::vector<RhwVertex> lines;
  for (int i = 0; i < 8; ++i) {
    const float angle = static_cast<float>(i) * 0.3926991f;  // steps of 22.5 degrees
    const D3DCOLOR color = D3DCOLOR_XRGB(255 - i * 30, i * 30, 128);
    lines.push_back({20.0f, 20.0f, 0.0f, 1.0f, color});
    lines.push_back({20.0f + 18.0f * std::cos(angle), 20.0f + 18.0f * std::sin(angle), 0.0f, 1.0f, color});
  }
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 8, lines.data(), sizeof(RhwVertex)), D3D_OK);
  const RhwVertex zigzag[5] = {{4, 60, 0, 1, 0xFFFFFFFF}, {16, 44, 0, 1, 0xFFFF0000}, {28, 60, 0, 1, 0xFFFFFFFF},
                               {40, 44, 0, 1, 0xFF00FF00}, {60, 52, 0, 1, 0xFF0000FF}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINESTRIP, 4, zigzag, sizeof(RhwVertex)), D3D_OK);
  const RgbaImage image = EndFrame();
  EXPECT_TRUE(MatchesReference(image, "line_list.png", 8, 12));
}

// A cube turned to show three faces, lit by a directional light and the ambient light, with a
// vertex-coloured material.
TEST_F(GlDeviceTest, LitCubeMatchesItsReference) {
  BeginFrame(0xFF101030);
  const D3DMATRIX projection = PerspectiveFovLH(0.9f, 1.0f, 1.0f, 20.0f);
  const D3DMATRIX world = Multiply(Multiply(RotationY(0.6f), RotationX(0.5f)), Translation(0.0f, 0.0f, 4.0f));
  ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_AMBIENT, 0x00303030), D3D_OK);
  D3DMATERIAL8 material;
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
  D3DLIGHT8 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 0.95f, 0.8f, 1.0f};
  light.Direction = {-0.4f, -0.6f, 0.7f};
  ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
  ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
  // Six faces, each two triangles in a list.
  struct Face {
    float nx, ny, nz;
    D3DCOLOR color;
  };
  const Face faces[6] = {{0, 0, -1, 0xFFE04040}, {0, 0, 1, 0xFF40E040}, {-1, 0, 0, 0xFF4040E0},
                         {1, 0, 0, 0xFFE0E040}, {0, 1, 0, 0xFF40E0E0}, {0, -1, 0, 0xFFE040E0}};
  std::vector<LitVertex> triangles;
  for (const Face& f : faces) {
    // Seen from outside, v points up and u = n x v to the right: the corners run clockwise.
    const float n[3] = {f.nx, f.ny, f.nz};
    float u[3] = {0, 0, 0};
    float v[3] = {0, 0, 0};
    if (f.nx != 0) {
      u[2] = f.nx;
      v[1] = 1;
    } else if (f.ny != 0) {
      u[0] = 1;
      v[2] = f.ny;
    } else {
      u[0] = f.nz < 0 ? 1.0f : -1.0f;
      v[1] = 1;
    }
    const auto corner = [&](float a, float b) {
      return LitVertex{n[0] * 0.5f + (u[0] * a + v[0] * b) * 0.5f, n[1] * 0.5f + (u[1] * a + v[1] * b) * 0.5f,
                       n[2] * 0.5f + (u[2] * a + v[2] * b) * 0.5f, n[0], n[1], n[2], f.color, 0, 0};
    };
    const LitVertex tl = corner(-1, 1), tr = corner(1, 1), bl = corner(-1, -1), br = corner(1, -1);
    for (const LitVertex& vertex : {tl, tr, bl, bl, tr, br}) triangles.push_back(vertex);
  }
  ASSERT_EQ(device->SetVertexShader(kLitFvf), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, triangles.data(), sizeof(LitVertex)), D3D_OK);
  const RgbaImage image = EndFrame();
  EXPECT_TRUE(MatchesReference(image, "lit_cube.png", 3, 16));
}

}  // namespace
}  // namespace d3d8gltest
