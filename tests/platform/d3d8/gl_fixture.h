// A small headless device on the GL backend, vertex records, and ways to look at its pixels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device_gl.h"
#include "platform/d3d8/png_file.h"
#include "tests/support/test_support.h"

namespace d3d8gltest {

// An arbitrary non-null handle with no window behind it, which is enough because the backend is
// headless.
inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000)); }

// The fields must follow the order the vertex format code prescribes, without padding, because the
// draw calls pass the raw bytes with sizeof as the stride. Here that is 16 + 4 = 20 bytes.
// Positions are already in pixels, so no matrices apply to them.
struct RhwVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  D3DCOLOR color;
};
inline constexpr DWORD kRhwFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct RhwTexVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
inline constexpr DWORD kRhwTexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Specular follows diffuse directly, giving 16 + 4 + 4 = 24 bytes.
struct RhwSpecularVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR
  float x, y, z, rhw;
  D3DCOLOR color;
  D3DCOLOR specular;
};
inline constexpr DWORD kRhwSpecularFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

// An untransformed position of 16 bytes with its colour; it passes through the world, view and
// projection matrices, unlike the Rhw kinds.
struct ColorVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
  float x, y, z;
  D3DCOLOR color;
};
inline constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// The normal must stand between position and colour: 12 + 12 + 4 + 8 = 36 bytes.
struct LitVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, the engine's textured kind
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR color;
  float u, v;
};
inline constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Rgba {
  int r, g, b, a;
};

inline Rgba PixelAt(const plat::d3d8::RgbaImage& image, UINT x, UINT y) {
  const BYTE* p = image.At(x, y);
  return Rgba{p[0], p[1], p[2], p[3]};
}

// D3DCOLOR packs alpha, red, green and blue from the top byte down, so 0xFF102030 becomes {16, 32,
// 48, 255}.
inline Rgba FromColor(D3DCOLOR color) {
  return Rgba{static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
              static_cast<int>(color & 0xFF), static_cast<int>(color >> 24)};
}

// Colour channels within `tolerance`; alpha is not compared (the back buffer has none).
inline ::testing::AssertionResult ColorNear(const Rgba& actual, const Rgba& expected, int tolerance) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b
                                       << "), expected (" << expected.r << ", " << expected.g << ", " << expected.b
                                       << ") within " << tolerance;
}

// Where a test leaves the pictures it made, to look at them.
inline std::filesystem::path ActualPicturePath(const std::string& name) {
  const std::filesystem::path folder = vektest::BinaryDir() / "d3d8-pictures";
  // A failure to create the folder is not reported here; it shows up when the picture cannot be
  // written.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // the first test to write may be any
  return folder / name;
}

// Compares with the reference tests/fixtures/d3d8/<name>: every colour channel within
// `tolerance`, except at most `outliers` pixels (edges that rasterisers may place differently).
inline ::testing::AssertionResult MatchesReference(const plat::d3d8::RgbaImage& image, const std::string& name,
                                                   int tolerance, std::size_t outliers = 0) {
  const std::filesystem::path actual = ActualPicturePath(name);
  std::filesystem::create_directories(actual.parent_path());
  // Written before the reference is even opened, so a missing reference, a wrong size or differing
  // pixels still leave a picture to look at.
  if (!plat::d3d8::WritePng(actual.string(), image)) return ::testing::AssertionFailure() << "cannot write " << actual;
  plat::d3d8::RgbaImage reference;
  if (!plat::d3d8::ReadPng(vektest::FixturePath("d3d8/" + name).string(), &reference)) {
    return ::testing::AssertionFailure() << "no reference " << name << "; this run's picture is " << actual;
  }
  // The loop below uses the same coordinates in both images, so the sizes must agree first.
  if (reference.width != image.width || reference.height != image.height) {
    return ::testing::AssertionFailure() << "size " << image.width << "x" << image.height << ", reference "
                                         << reference.width << "x" << reference.height;
  }
  std::size_t off = 0;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      if (!ColorNear(PixelAt(image, x, y), PixelAt(reference, x, y), tolerance)) ++off;
    }
  }
  if (off > outliers) {
    return ::testing::AssertionFailure() << off << " pixels differ from " << name << " (picture: " << actual << ")";
  }
  return ::testing::AssertionSuccess();
}

inline D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// A left-handed perspective projection with Direct3D's depth 0..1.
inline D3DMATRIX PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
  // At depth z the result is z' = z * _33 + _43 with w = z. For z = zNear that gives 0, and for z
  // = zFar it gives zFar / zFar = 1 after the divide. The two distances must differ, and a field
  // of view of 90 degrees makes yScale 1.
  const float yScale = 1.0f / std::tan(fovY / 2.0f);
  D3DMATRIX m{};
  m._11 = yScale / aspect;
  m._22 = yScale;
  m._33 = zFar / (zFar - zNear);
  m._34 = 1.0f;
  m._43 = -zNear * zFar / (zFar - zNear);
  return m;
}

// Direct3D multiplies a row vector from the left, so the offset belongs in the fourth row, not the
// fourth column.
inline D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = Identity();
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

// With row vectors, a quarter turn takes +Z to +X.
inline D3DMATRIX RotationY(float angle) {
  D3DMATRIX m = Identity();
  m._11 = std::cos(angle);
  m._13 = -std::sin(angle);
  m._31 = std::sin(angle);
  m._33 = std::cos(angle);
  return m;
}

// With row vectors, a quarter turn takes +Y to +Z.
inline D3DMATRIX RotationX(float angle) {
  D3DMATRIX m = Identity();
  m._22 = std::cos(angle);
  m._23 = std::sin(angle);
  m._32 = -std::sin(angle);
  m._33 = std::cos(angle);
  return m;
}

// The left matrix acts first: Multiply(RotationY(a), Translation(x, y, z)) turns an object about
// its own origin and then moves it. The product must start at zero because the loop accumulates
// into it.
inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX product{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      for (int k = 0; k < 4; ++k) product.m[row][column] += a.m[row][k] * b.m[k][column];
    }
  }
  return product;
}

inline D3DPRESENT_PARAMETERS SmallParameters(UINT width, UINT height) {
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = FakeWindow();
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24X8;
  return pp;
}

// Renders the same on every machine: the software rasteriser, never a GPU that may be there.
inline void UseSoftwareRasterizer() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }

// A 64x64 headless device on the GL backend.
class GlDeviceTest : public ::testing::Test {
protected:
  static constexpr UINT kSize = 64;

  // The order matters: the rasteriser choice and the backend factory must be in place before
  // CreateDevice uses them. An ASSERT that fails leaves this function early, which is why TearDown
  // tests both pointers.
  void SetUp() override {
    UseSoftwareRasterizer();
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    pp = SmallParameters(kSize, kSize);
    pp.BackBufferFormat = targetFormat;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
              D3D_OK);
  }

  // The device goes first because it holds a reference to the Direct3D object; in the other order
  // the second count would not reach zero. The factory is shared between tests and is reset last.
  void TearDown() override {
    if (device != nullptr) {
      EXPECT_EQ(device->Release(), 0u) << "the test left references to the device";
    }
    if (d3d != nullptr) {
      EXPECT_EQ(d3d->Release(), 0u);
    }
    plat::d3d8::SetBackendFactory({});
  }

  // Clears to `color` and opens a scene with lighting off, as screen-space drawing wants.
  void BeginFrame(D3DCOLOR color = 0xFF000000) {
    // Depth is cleared to 1.0, the far end, so that later drawing at smaller depths passes a
    // less-or-equal test. An ASSERT here leaves just this helper, not the calling test.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  }

  // Returns a value, and ASSERT works only in functions returning void, so the checks are EXPECT
  // and the capture goes ahead after a failure.
  plat::d3d8::RgbaImage EndFrame() {
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    return Capture();
  }

  // Can also be called by itself, without ending the scene or presenting.
  plat::d3d8::RgbaImage Capture() {
    plat::d3d8::RgbaImage image;
    EXPECT_EQ(plat::d3d8::ReadBackBuffer(device, &image), D3D_OK);
    return image;
  }

  // A screen rectangle as a two-triangle strip, corners top-left, top-right, bottom-left, bottom-right.
  void DrawRect(float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
    // The strip forms its two triangles from corners 0, 1, 2 and 1, 2, 3. An rhw of 1 means no
    // perspective correction.
    const RhwVertex quad[4] = {{x0, y0, z, 1.0f, color}, {x1, y0, z, 1.0f, color}, {x0, y1, z, 1.0f, color},
                               {x1, y1, z, 1.0f, color}};
    // In Direct3D 8 a vertex format code is passed where a shader handle would go. It stays
    // selected after the call.
    ASSERT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwVertex)), D3D_OK);
  }

  // The texture runs from (0, 0) at the top left to (u1, v1) at the bottom right. Values above 1
  // leave the texture's range, where the sampler's address mode decides the result.
  void DrawTexturedRect(float x0, float y0, float x1, float y1, D3DCOLOR color, float u1 = 1.0f, float v1 = 1.0f) {
    const RhwTexVertex quad[4] = {{x0, y0, 0.0f, 1.0f, color, 0.0f, 0.0f},
                                  {x1, y0, 0.0f, 1.0f, color, u1, 0.0f},
                                  {x0, y1, 0.0f, 1.0f, color, 0.0f, v1},
                                  {x1, y1, 0.0f, 1.0f, color, u1, v1}};
    ASSERT_EQ(device->SetVertexShader(kRhwTexFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwTexVertex)), D3D_OK);
  }

  // A managed texture whose level `level` is filled by `texel(x, y)` (A8R8G8B8 unless given).
  template <class Fill>
  IDirect3DTexture8* MakeTexture(UINT width, UINT height, Fill texel, UINT levels = 1,
                                 D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &texture), D3D_OK);
    // EXPECT does not stop the function, so this keeps a failed creation from being dereferenced
    // below.
    if (texture == nullptr) return nullptr;
    // Fills exactly the requested number of levels, so pass an explicit count; 0 would leave the
    // contents unset.
    for (UINT level = 0; level < levels; ++level) {
      D3DLOCKED_RECT locked;
      EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
      // The shorter side reaches zero first and must stay at one texel: an 8x2 texture at level 2
      // is 2x1, since 2 >> 2 is 0.
      const UINT w = std::max(1u, width >> level);
      const UINT h = std::max(1u, height >> level);
      for (UINT y = 0; y < h; ++y) {
        // Pitch is in bytes and may exceed the width of a row, so the step is taken on a byte
        // pointer before the cast. Each texel is stored as a 32-bit DWORD, so the format must have
        // four bytes per texel.
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < w; ++x) row[x] = texel(level, x, y);
      }
      EXPECT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    // The caller owns the returned reference and must release it before TearDown checks the
    // device's count.
    return texture;
  }

  // SetUp reads this, so a derived fixture must set it in its constructor or before calling the
  // base SetUp.
  D3DFORMAT targetFormat = D3DFMT_X8R8G8B8;  // a derived fixture may ask for alpha
  // Both start as null so that TearDown can tell how far SetUp came.
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  D3DPRESENT_PARAMETERS pp;
};

}  // namespace d3d8gltest
