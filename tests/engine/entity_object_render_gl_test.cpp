// Objects of each strip kind drawn by the OpenGL backend, compared with a reference picture, and
// an object whose effect failed to make drawn like one without an effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/entity_object.h"
#include "engine/material.h"
#include "engine/vertex_shader.h"
#include "platform/d3d8/png_file.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3d8gltest;

class ObjectRenderGlTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // The state cache and the filter cache outlive a test. Left as they were, they could hold back
    // states that this new device has not received.
    GetRenderStateCache() = C3DRenderStateCache();
    C3DMaterial::ResetFilterStateCache();
    // The camera at the origin looking along +z; at z = 5 the picture spans −5..5 both ways.
    const D3DMATRIX view = Identity();
    const D3DMATRIX projection = PerspectiveFovLH(3.14159265f / 2, 1.0f, 1.0f, 50.0f);
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early, so there may be no device.
    if (device != nullptr) {
      // The device holds references to whatever is bound, so the bindings are dropped before the
      // materials and the device go.
      device->SetStreamSource(0, nullptr, 0);
      device->SetTexture(0, nullptr);
      device->SetTexture(1, nullptr);
    }
    materials.clear();
    GlDeviceTest::TearDown();
  }

  // A material whose texture's left half is `left` and right half `right`.
  C3DMaterial* Material(D3DCOLOR left, D3DCOLOR right) {
    auto material = std::make_unique<C3DMaterial>();
    EXPECT_EQ(material->CreateTexture(device, 4, 4, D3DFMT_A8R8G8B8, true), S_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(material->GetTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      // Pitch counts bytes and may be larger than the 16 bytes of a row, so the step is taken on a
      // byte pointer before the cast.
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < 4; ++x) row[x] = x < 2 ? left : right;
    }
    material->GetTexture()->UnlockRect(0);
    // Point sampling keeps the edge between the halves sharp; linear filtering would mix the two
    // colours around it.
    material->SetFilters(C3DMaterial::kFilterPoint, C3DMaterial::kFilterPoint, C3DMaterial::kFilterPoint);
    materials.push_back(std::move(material));
    return materials.back().get();
  }

  std::vector<std::unique_ptr<C3DMaterial>> materials;
};

// A strip quad at depth 5 over x0..x1, y0..y1 (world units).
template <class V>
void Quad(V* out, float x0, float y0, float x1, float y1, D3DCOLOR colour) {
  // The order is lower left, upper left, lower right, upper right: a strip of two triangles, the
  // first clockwise as the camera sees it. The v coordinate runs from 1 at the bottom to 0 at the
  // top.
  const float xs[4] = {x0, x0, x1, x1};
  const float ys[4] = {y0, y1, y0, y1};
  const float us[4] = {0, 0, 1, 1};
  const float vs[4] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    // Zeroes what is not set below, such as the sideways parts of the normal.
    out[i] = V{};
    out[i].x = xs[i];
    out[i].y = ys[i];
    out[i].z = 5;
    // The normal points back at the camera, which looks along +z.
    out[i].nz = -1;
    out[i].diffuse = colour;
    // These compile-time checks let one template fill vertex types with no, one or two sets of
    // texture coordinates.
    if constexpr (requires { out[i].u; }) {
      out[i].u = us[i];
      out[i].v = vs[i];
    }
    if constexpr (requires { out[i].u0; }) {
      out[i].u0 = out[i].u1 = us[i];
      out[i].v0 = out[i].v1 = vs[i];
    }
  }
}

::testing::AssertionResult MatchesEngineReference(const plat::d3d8::RgbaImage& image, const std::string& name,
                                                  int tolerance, std::size_t outliers) {
  const std::filesystem::path actual = ActualPicturePath(name);
  std::filesystem::create_directories(actual.parent_path());
  // Written before the reference is read, so a missing or differing reference still leaves a
  // picture to look at.
  if (!plat::d3d8::WritePng(actual.string(), image)) return ::testing::AssertionFailure() << "cannot write " << actual;
  plat::d3d8::RgbaImage reference;
  if (!plat::d3d8::ReadPng(vektest::FixturePath("engine/" + name).string(), &reference)) {
    return ::testing::AssertionFailure() << "no reference " << name << "; this run's picture is " << actual;
  }
  // Has to come before the loop, which reads both pictures at the same coordinates.
  if (reference.width != image.width || reference.height != image.height) {
    return ::testing::AssertionFailure() << "size differs from the reference";
  }
  std::size_t off = 0;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      if (!ColorNear(PixelAt(image, x, y), PixelAt(reference, x, y), tolerance)) ++off;
    }
  }
  // A pixel counts when it is outside the tolerance. With a limit of 16, sixteen such pixels pass
  // and seventeen fail.
  if (off > outliers) return ::testing::AssertionFailure() << off << " pixels differ (picture: " << actual << ")";
  return ::testing::AssertionSuccess();
}

TEST_F(ObjectRenderGlTest, KindsOneTwoFourAndFive) {
  C3DObject screen, coloured, textured, dual;
  // Already in screen space: x and y are pixels with y pointing down, so the camera does not
  // affect this quad. It fills columns 4 to 28 and rows 36 to 60, the lower left.
  const C3DVertexTD screenQuad[4] = {{4, 36, 0, 1, 0xFFFF0000},
                                     {28, 36, 0, 1, 0xFFFF0000},
                                     {4, 60, 0, 1, 0xFFFF0000},
                                     {28, 60, 0, 1, 0xFFFF0000}};
  ASSERT_EQ(screen.SetVerticesTransformedDiffuse(device, screenQuad, 4, false, true), S_OK);
  C3DVertexND colouredQuad[4];
  Quad(colouredQuad, -4, 0.5f, -0.5f, 4, 0xFF00FF00);
  ASSERT_EQ(coloured.SetVerticesNormalDiffuse(device, colouredQuad, 4, false, false), S_OK);
  C3DVertexNDT1 texturedQuad[4];
  // A world x lands on column 32 + 6.4x, so the quad spans columns 35.2 to 57.6 and the texture's
  // halves meet at 46.4. The samples at columns 40 and 52 lie on either side.
  Quad(texturedQuad, 0.5f, 0.5f, 4, 4, 0xFFFFFFFF);
  ASSERT_EQ(textured.SetVerticesNormalDiffuseTex1(device, texturedQuad, 4, false, true), S_OK);
  textured.SetTexture(Material(0xFF0000FF, 0xFFFFFF00), 0);
  C3DVertexNDT2 dualQuad[4];
  Quad(dualQuad, 0.5f, -4, 4, -0.5f, 0xFFFFFFFF);
  ASSERT_EQ(dual.SetVerticesNormalDiffuseTex2(device, dualQuad, 4, false, true), S_OK);
  // The stages add up: 800000 plus 000080 gives (128, 0, 128) on the left, and 800000 plus 008000
  // gives (128, 128, 0) on the right.
  dual.SetTexture(Material(0xFF800000, 0xFF800000), 0);
  dual.SetTexture(Material(0xFF000080, 0xFF008000), 1);

  BeginFrame(0xFF202020);
  // The quads sit in separate quarters, so the order of drawing does not show in the picture.
  for (C3DObject* object : {&screen, &coloured, &textured, &dual}) ASSERT_EQ(object->Render(device), S_OK);
  const plat::d3d8::RgbaImage image = EndFrame();
  ASSERT_EQ(image.width, kSize);

  // Spot checks independent of the reference: x = ±2.25 lands on columns 17.6 and 46.4.
  EXPECT_TRUE(ColorNear(PixelAt(image, 16, 48), Rgba{255, 0, 0, 255}, 8)) << "kind 1: screen red";
  EXPECT_TRUE(ColorNear(PixelAt(image, 18, 18), Rgba{0, 255, 0, 255}, 8)) << "kind 2: vertex green";
  EXPECT_TRUE(ColorNear(PixelAt(image, 40, 18), Rgba{0, 0, 255, 255}, 8)) << "kind 4: texture's left half";
  EXPECT_TRUE(ColorNear(PixelAt(image, 52, 18), Rgba{255, 255, 0, 255}, 8)) << "kind 4: right half";
  EXPECT_TRUE(ColorNear(PixelAt(image, 40, 46), Rgba{128, 0, 128, 255}, 8)) << "kind 5: stage 0 + stage 1";
  EXPECT_TRUE(ColorNear(PixelAt(image, 52, 46), Rgba{128, 128, 0, 255}, 8)) << "kind 5: right half";
  EXPECT_TRUE(ColorNear(PixelAt(image, 32, 2), Rgba{32, 32, 32, 255}, 4)) << "background";
  EXPECT_TRUE(MatchesEngineReference(image, "object_kinds.png", 8, 16));
}

TEST_F(ObjectRenderGlTest, FailedEffectDrawsLikeNoEffect) {
  const char bad[] = "texture Tex0; technique T { pass P { Texture[0] = Tex0; Lighting = Maybe; } }";
  C3DVertexShader resource;
  // Maybe is no value for Lighting, so the load is refused. The length leaves out the terminating
  // null.
  ASSERT_EQ(resource.LoadFromMemory(device, bad, sizeof bad - 1), D3DXERR_INVALIDDATA);
  C3DMaterial* material = Material(0xFF0000FF, 0xFFFFFF00);

  // Draws one frame with an object of its own. The caches are emptied first, so each frame sends
  // its states again and does not lean on the one before.
  auto frame = [&](bool withEffect) {
    GetRenderStateCache() = C3DRenderStateCache();
    C3DMaterial::ResetFilterStateCache();
    C3DObject object;
    C3DVertexNDT1 quad[4];
    Quad(quad, -3, -3, 3, 3, 0xFFFFFFFF);
    EXPECT_EQ(object.SetVerticesNormalDiffuseTex1(device, quad, 4, false, true), S_OK);
    object.SetMaterial(material);
    if (withEffect) {
      EXPECT_EQ(object.SetEffect(device, &resource), D3DXERR_INVALIDDATA);
    }
    BeginFrame(0xFF202020);
    EXPECT_EQ(object.Render(device), S_OK);
    plat::d3d8::RgbaImage image = EndFrame();
    // The object dies when the lambda returns, so its buffer is unbound first.
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    return image;
  };
  frame(false);  // both compared frames start from the same device state
  const plat::d3d8::RgbaImage plain = frame(false);
  const plat::d3d8::RgbaImage failed = frame(true);
  ASSERT_EQ(plain.width, failed.width);
  // Compared without tolerance, because both frames come from the same backend and should involve
  // the same calls.
  ASSERT_EQ(plain.pixels, failed.pixels);
  EXPECT_TRUE(plat::d3d8::WritePng(ActualPicturePath("object_failed_effect.png").string(), failed));
  // Two empty frames would also be equal. Column 20 is x = -1.875, inside the left half of the
  // quad, so it has to be blue.
  EXPECT_TRUE(ColorNear(PixelAt(plain, 20, 32), Rgba{0, 0, 255, 255}, 8)) << "the object was drawn";
}

}  // namespace
