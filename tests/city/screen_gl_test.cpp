// Screen overlays drawn headless through the OpenGL backend and read back.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "city/screen.h"
#include "city/world.h"
#include "engine/material.h"
#include "engine/sprite.h"
#include "platform/gdi/gdiplus.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3d8gltest;

// Red 0x20, green 0x40, blue 0xC0. The picture's blue is fixed at 77 and the band is grey, so
// reading this colour back means the overlay is transparent, hidden or absent at that pixel.
constexpr D3DCOLOR kUnder = 0xFF2040C0;

// What lies under the overlay: one colour over the whole view, in a layer drawn first.
class Backdrop : public C3DVisibleEntity {
public:
  // The corners are already in screen coordinates, in strip order, and cover the 1024 by 640 back
  // buffer that SetUp asks for. Blending, alpha test, texture and colour source are all set here,
  // so the result does not depend on what an earlier draw left behind.
  HRESULT Render(IDirect3DDevice8* device) override {
    const RhwVertex quad[4] = {{0, 0, 0.5f, 1, kUnder}, {1024, 0, 0.5f, 1, kUnder}, {0, 640, 0.5f, 1, kUnder},
                               {1024, 640, 0.5f, 1, kUnder}};
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetTexture(0, nullptr);
    // Passes the vertex colour through unchanged.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    if (FAILED(device->SetVertexShader(kRhwFvf))) return E_FAIL;
    return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwVertex));
  }
  // Nothing to forget: Render sets its states afresh on every call.
  void ResetStateCache() override {}
};

// The colour encodes the position, so a shifted or scaled picture fails the comparison. It repeats
// every 256 pixels: (799, 571) gives red 799 - 768 = 31 and green 571 - 512 = 59.
Gdiplus::Color PictureColour(int x, int y) { return Gdiplus::Color(255, x % 256, y % 256, 77); }

std::unique_ptr<Gdiplus::Bitmap> MakePicture(int width, int height) {
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap->SetPixel(x, y, PictureColour(x, y));
  return bitmap;
}

Rgba Expected(const Gdiplus::Color& c) { return Rgba{c.GetR(), c.GetG(), c.GetB(), 255}; }

// Holds one world and one screen on a headless device. The pixel positions in the tests assume the
// 1024 by 640 target, so this SetUp makes its own device and does not call the base one.
class ScreenGlTest : public GlDeviceTest {
protected:
  void SetUp() override {
    UseSoftwareRasterizer();
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    pp = SmallParameters(1024, 640);
    pp.BackBufferFormat = targetFormat;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
              D3D_OK);
    // Before the world exists: making it keeps the folder.
    SetTextureTempFolder((tmp.path() / "textures").wstring().c_str());
    world = C3DWorld::GetInstance();
    world->GetRenderQueue().AddItem(boost::make_shared<Backdrop>(), 1);
  }

  // The order matters: Clear works on the world's render queue and material managers, so it runs
  // while the world exists, and the world goes before the base class takes down the device.
  void TearDown() override {
    screen.Clear();
    world->GetLineManager().Invalidate();
    C3DWorld::DestroyInstance();
    GlDeviceTest::TearDown();
  }

  // Renders and presents one frame, then reads it back. The checks are EXPECT, so a failed step is
  // reported and the capture still happens.
  plat::d3d8::RgbaImage Draw() {
    EXPECT_EQ(world->RestoreRenderStates(device), S_OK);
    EXPECT_EQ(world->RenderFrame(device), S_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    return Capture();
  }

  // Destroyed with the fixture, after TearDown has removed the world that uses the folder.
  vektest::TempDir tmp;
  C3DWorld* world = nullptr;
  C3DScreen screen;
};

// The upper texture carries rows 0 to 511 and the lower one the rows from 512 on. The grey band
// starts at row 572, so the last 28 rows of a 600-row picture are covered.
TEST_F(ScreenGlTest, APictureShowsOverAGreyBandWithTheLowerTextureTransparentBesideIt) {
  const auto picture = MakePicture(800, 600);
  screen.SetImage(device, picture.get());
  C3DMaterialManager* manager = world->GetMaterialManagers().GetManager(C3DScreen::kMaterialManagerId);
  ASSERT_NE(manager, nullptr);
  // One material for each of the two textures.
  EXPECT_EQ(manager->GetEntryCount(), 2u);
  EXPECT_NE(screen.GetUpperMaterialId(), 0u);
  EXPECT_EQ(screen.GetUpperMaterial()->GetMinFilter(), 0u) << "point sampling";
  ASSERT_NE(screen.GetUpperMaterial()->GetTexture(), nullptr);
  ASSERT_NE(screen.GetLowerMaterial()->GetTexture(), nullptr);

  const plat::d3d8::RgbaImage image = Draw();
  const Rgba grey{0xA3, 0xA3, 0xA3, 255};
  // Column 900 lies beyond the 800 columns of the picture. In the upper texture that space is
  // filled grey; at row 530, in the lower one, it is left transparent.
  EXPECT_TRUE(ColorNear(PixelAt(image, 900, 100), grey, 2)) << "right of the picture, upper texture";
  EXPECT_TRUE(ColorNear(PixelAt(image, 100, 100), Expected(PictureColour(100, 100)), 2));
  EXPECT_TRUE(ColorNear(PixelAt(image, 100, 530), Expected(PictureColour(100, 530)), 2)) << "lower texture";
  // The last picture pixel in view: column 799 of 800, in the row just above the band.
  EXPECT_TRUE(ColorNear(PixelAt(image, 799, 571), Expected(PictureColour(799, 571)), 2));
  EXPECT_TRUE(ColorNear(PixelAt(image, 900, 530), FromColor(kUnder), 2)) << "the lower texture is transparent";
  for (UINT y : {572u, 600u, 639u})
    for (UINT x : {0u, 500u, 1019u}) EXPECT_TRUE(ColorNear(PixelAt(image, x, y), grey, 2)) << x << "," << y;
  EXPECT_TRUE(ColorNear(PixelAt(image, 1022, 100), FromColor(kUnder), 2)) << "1020 columns shown";

  // A picture of 512 rows or fewer leaves the lower texture's picture rows transparent.
  const auto wide = MakePicture(1024, 400);
  screen.SetImage(device, wide.get());
  EXPECT_EQ(manager->GetEntryCount(), 2u) << "the old materials are replaced";
  const plat::d3d8::RgbaImage second = Draw();
  // Row 530 is in the lower texture, which a 400-row picture never reaches. Row 450 is below the
  // picture but still in the upper texture, so it is grey, and row 600 belongs to the band.
  EXPECT_TRUE(ColorNear(PixelAt(second, 100, 530), FromColor(kUnder), 2));
  EXPECT_TRUE(ColorNear(PixelAt(second, 1000, 300), Expected(PictureColour(1000, 300)), 2));
  EXPECT_TRUE(ColorNear(PixelAt(second, 100, 450), grey, 2));
  EXPECT_TRUE(ColorNear(PixelAt(second, 100, 600), grey, 2));

  // Null hides both sprites and takes both materials out of manager 5.
  screen.SetImage(device, nullptr);
  EXPECT_EQ(manager->GetEntryCount(), 0u);
  EXPECT_EQ(screen.GetUpperMaterialId(), 0u);
  EXPECT_EQ(screen.GetLowerMaterialId(), 0u);
  // A null picture keeps the sprite objects and only drops their visible flag; Clear is what
  // removes them.
  ASSERT_TRUE(screen.GetUpperSprite());
  EXPECT_FALSE(screen.GetUpperSprite()->m_flags & C3DEntity::kVisible);
  EXPECT_FALSE(screen.GetLowerSprite()->m_flags & C3DEntity::kVisible);
  const plat::d3d8::RgbaImage hidden = Draw();
  EXPECT_TRUE(ColorNear(PixelAt(hidden, 100, 100), FromColor(kUnder), 2));
}

TEST_F(ScreenGlTest, ClearTakesTheSpritesOutAndDoesNothingOnAnEmptyScreen) {
  // Already counts the backdrop added in SetUp, so the checks below compare against this number
  // and not against 0.
  const std::uint32_t items = world->GetRenderQueue().GetItemCount();
  screen.Clear();
  EXPECT_EQ(world->GetRenderQueue().GetItemCount(), items);
  // Clear on an unused screen does not create the material manager; the first SetImage does.
  EXPECT_EQ(world->GetMaterialManagers().GetManager(C3DScreen::kMaterialManagerId), nullptr);

  const auto picture = MakePicture(64, 64);
  screen.SetImage(device, picture.get());
  // One queue item each for the upper and the lower sprite.
  EXPECT_EQ(world->GetRenderQueue().GetItemCount(), items + 2);
  screen.Hide();
  EXPECT_EQ(world->GetMaterialManagers().GetManager(5)->GetEntryCount(), 2u) << "hiding keeps the materials";
  screen.Clear();
  EXPECT_EQ(world->GetRenderQueue().GetItemCount(), items);
  // The manager itself stays registered after Clear, just empty.
  EXPECT_EQ(world->GetMaterialManagers().GetManager(5)->GetEntryCount(), 0u);
  EXPECT_FALSE(screen.GetUpperSprite());
  EXPECT_EQ(screen.GetUpperSpriteItemId(), 0u);

  // The singletons share the behaviour.
  C3DScreenCurrent::GetInstance()->SetImage(device, picture.get());
  EXPECT_EQ(world->GetMaterialManagers().GetManager(5)->GetEntryCount(), 2u);
  // Must happen here, while the world still exists: TearDown clears only the fixture's own screen.
  C3DScreenCurrent::DestroyInstance();
  EXPECT_EQ(world->GetMaterialManagers().GetManager(5)->GetEntryCount(), 0u);
}

}  // namespace
