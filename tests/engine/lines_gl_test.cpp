// The debug lines, spheres and screen lines drawn by the OpenGL backend, compared with a small
// reference picture.
#include <gtest/gtest.h>

#include "engine/interface_lines.h"
#include "engine/line_manager.h"
#include "platform/d3d8/png_file.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3d8gltest;

class LinesGlTest : public GlDeviceTest {
protected:
  void TearDown() override {
    if (device != nullptr) {
      device->SetStreamSource(0, nullptr, 0);
      device->SetIndices(nullptr, 0);
    }
    GlDeviceTest::TearDown();
  }
};

::testing::AssertionResult LinesMatchEngineReference(const plat::d3d8::RgbaImage& image, const std::string& name,
                                                  int tolerance, std::size_t outliers) {
  const std::filesystem::path actual = ActualPicturePath(name);
  std::filesystem::create_directories(actual.parent_path());
  if (!plat::d3d8::WritePng(actual.string(), image)) return ::testing::AssertionFailure() << "cannot write " << actual;
  plat::d3d8::RgbaImage reference;
  if (!plat::d3d8::ReadPng(vektest::FixturePath("engine/" + name).string(), &reference)) {
    return ::testing::AssertionFailure() << "no reference " << name << "; this run's picture is " << actual;
  }
  if (reference.width != image.width || reference.height != image.height) {
    return ::testing::AssertionFailure() << "size differs from the reference";
  }
  std::size_t off = 0;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      if (!ColorNear(PixelAt(image, x, y), PixelAt(reference, x, y), tolerance)) ++off;
    }
  }
  if (off > outliers) return ::testing::AssertionFailure() << off << " pixels differ (picture: " << actual << ")";
  return ::testing::AssertionSuccess();
}

TEST_F(LinesGlTest, LinesSpheresAndScreenLines) {
  const D3DMATRIX view = Translation(0, 0, 5);  // the camera 5 units before the origin, looking along +z
  const D3DMATRIX projection = PerspectiveFovLH(3.14159265f / 2, 1.0f, 1.0f, 50.0f);
  ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
  ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);

  C3DLineManager lines;
  ASSERT_EQ(lines.Restore(device), S_OK);
  lines.AddLine(-4, -3, 0, 4, -3, 0, 0xFFFF0000u, 0, true, 0);  // red, across the lower part
  lines.AddLine(-3, -4, 0, -3, 4, 0, 0xFF00FF00u, 0, false, 0);  // green, up the left side
  lines.AddSphere({1.5f, 1.0f, 0}, 1.0f, 0xFF0000FFu, 0, true, true, false);  // solid blue

  C2DInterfaceLineManager screen;
  ASSERT_EQ(screen.RestoreAll(device), S_OK);
  CColorARGB white;
  white.Set(255, 255, 255, 255);
  screen.AddLine(CVector2(4, 60.5f), CVector2(60, 60.5f), white);
  ASSERT_EQ(screen.FrameMoveAll(device, 0.0f), S_OK);

  BeginFrame(0xFF000000);
  ASSERT_EQ(screen.RenderAll(device), S_OK);
  ASSERT_EQ(lines.Render(device), S_OK);
  const plat::d3d8::RgbaImage image = EndFrame();
  ASSERT_EQ(image.width, kSize);

  // Spot checks that do not depend on the reference: the screen line, the sphere's middle, the
  // world lines (x = −3 maps to column 12.8 and y = −3 to row 51.2 at this distance).
  EXPECT_TRUE(ColorNear(PixelAt(image, 32, 60), Rgba{255, 255, 255, 255}, 8));
  EXPECT_TRUE(ColorNear(PixelAt(image, 41, 25), Rgba{0, 0, 255, 255}, 8));
  EXPECT_TRUE(ColorNear(PixelAt(image, 32, 51), Rgba{255, 0, 0, 255}, 8));
  EXPECT_TRUE(ColorNear(PixelAt(image, 12, 32), Rgba{0, 255, 0, 255}, 8) ||
              ColorNear(PixelAt(image, 13, 32), Rgba{0, 255, 0, 255}, 8));
  EXPECT_TRUE(ColorNear(PixelAt(image, 2, 2), Rgba{0, 0, 0, 255}, 8));
  EXPECT_TRUE(LinesMatchEngineReference(image, "lines.png", 24, 12));
}

}  // namespace
