// One frame of the world through the OpenGL backend: three layers of overlapping coloured quads,
// one of them ordered by distance, compared with a small reference picture.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

using namespace d3d8gltest;

// A screen rectangle in one colour; its sort distance orders it within an ordered layer.
class ColourQuad : public C3DVisibleEntity {
public:
  ColourQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float distance = 0.0f)
      : m_rect{x0, y0, x1, y1}, m_colour(colour), m_distance(distance) {}

  HRESULT Render(IDirect3DDevice8* device) override {
    // The corners run top left, top right, bottom left, bottom right, the order in which a strip
    // of two triangles fills the rectangle. With z 0 and a reciprocal w of 1 the positions are
    // taken as screen pixels, and no matrix applies.
    const RhwVertex quad[4] = {{m_rect[0], m_rect[1], 0, 1, m_colour},
                               {m_rect[2], m_rect[1], 0, 1, m_colour},
                               {m_rect[0], m_rect[3], 0, 1, m_colour},
                               {m_rect[2], m_rect[3], 0, 1, m_colour}};
    if (FAILED(device->SetVertexShader(kRhwFvf))) return E_FAIL;
    // The vertices may live on the stack because DrawPrimitiveUP is done with the caller's memory
    // when it returns.
    return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwVertex));
  }
  void ResetStateCache() override {}
  float GetSortDistance() override { return m_distance; }

private:
  float m_rect[4];
  D3DCOLOR m_colour;
  float m_distance;
};

::testing::AssertionResult MatchesCityReference(const plat::d3d8::RgbaImage& image, const std::string& name,
                                                int tolerance, std::size_t outliers) {
  // The picture is saved before any comparison, so a missing reference or a mismatch still leaves
  // a file to look at.
  const std::filesystem::path actual = ActualPicturePath(name);
  std::filesystem::create_directories(actual.parent_path());
  if (!plat::d3d8::WritePng(actual.string(), image)) return ::testing::AssertionFailure() << "cannot write " << actual;
  plat::d3d8::RgbaImage reference;
  if (!plat::d3d8::ReadPng(vektest::FixturePath("city/" + name).string(), &reference))
    return ::testing::AssertionFailure() << "no reference " << name << "; this run's picture is " << actual;
  // The loop below reads both pictures at the same coordinates, so their sizes must agree first.
  if (reference.width != image.width || reference.height != image.height)
    return ::testing::AssertionFailure() << "size differs from the reference";
  std::size_t off = 0;
  for (UINT y = 0; y < image.height; ++y)
    for (UINT x = 0; x < image.width; ++x)
      if (!ColorNear(PixelAt(image, x, y), PixelAt(reference, x, y), tolerance)) ++off;
  // Two limits work together: a pixel counts as off when it is beyond the tolerance, and the
  // picture fails when more than the permitted number are off. With 8 and 16, the seventeenth such
  // pixel fails it.
  if (off > outliers) return ::testing::AssertionFailure() << off << " pixels differ (picture: " << actual << ")";
  return ::testing::AssertionSuccess();
}

class WorldGlTest : public GlDeviceTest {};

TEST_F(WorldGlTest, LayersDrawInKeyOrderAndTheOrderedLayerFarFirst) {
  C3DWorld world;
  CRenderQueue& queue = world.GetRenderQueue();
  // Added out of key order: layer 9 (ordered), then 2, then 5.
  queue.AddItem(boost::make_shared<ColourQuad>(20, 20, 44, 44, 0xFFFF0000, 10.0f), 9);  // near: on top
  queue.AddItem(boost::make_shared<ColourQuad>(28, 28, 60, 60, 0xFF00FF00, 30.0f), 9);  // far: first
  queue.AddItem(boost::make_shared<ColourQuad>(24, 4, 50, 36, 0xFFFFFF00, 20.0f), 9);
  queue.SetLayerOrdered(9, true);
  queue.AddItem(boost::make_shared<ColourQuad>(0, 0, 64, 32, 0xFF000080), 2);  // the back layer
  queue.AddItem(boost::make_shared<ColourQuad>(4, 8, 36, 56, 0xFF00FFFF), 5);

  ASSERT_EQ(world.RestoreRenderStates(device), S_OK);
  // RestoreRenderStates turns the depth test on, so these settings have to come after it. Without
  // depth test and culling, the drawing order alone decides which quad shows, and the colour stage
  // passes on the plain vertex colour.
  ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
  ASSERT_EQ(world.RenderFrame(device), S_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const plat::d3d8::RgbaImage image = Capture();
  // The line manager's buffers hold the device, so they are released while the test still has it.
  ASSERT_EQ(world.GetLineManager().Invalidate(), S_OK);

  // Spot checks that do not depend on the reference.
  EXPECT_TRUE(ColorNear(PixelAt(image, 60, 2), Rgba{0, 0, 128, 255}, 8)) << "back layer";
  EXPECT_TRUE(ColorNear(PixelAt(image, 10, 40), Rgba{0, 255, 255, 255}, 8)) << "layer 5 over layer 2";
  // All five quads cover this point, so it shows red only if layer 9 comes last and its distance
  // 10 last within it.
  EXPECT_TRUE(ColorNear(PixelAt(image, 30, 30), Rgba{255, 0, 0, 255}, 8)) << "the nearest quad last";
  EXPECT_TRUE(ColorNear(PixelAt(image, 30, 10), Rgba{255, 255, 0, 255}, 8)) << "the ordered layer over layer 5";
  // The red quad ends at x = 44, which leaves yellow at distance 20 over green at distance 30.
  EXPECT_TRUE(ColorNear(PixelAt(image, 47, 32), Rgba{255, 255, 0, 255}, 8)) << "nearer over farther";
  EXPECT_TRUE(ColorNear(PixelAt(image, 50, 50), Rgba{0, 255, 0, 255}, 8));
  // The cyan quad starts at x = 4 and the back layer ends at y = 32, so no quad reaches this
  // point.
  EXPECT_TRUE(ColorNear(PixelAt(image, 2, 60), Rgba{0, 0, 0, 255}, 8)) << "cleared to black";
  EXPECT_TRUE(MatchesCityReference(image, "world_layers.png", 8, 16));
}

}  // namespace
