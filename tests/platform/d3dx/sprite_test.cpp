// The sprite drawn headless on llvmpipe, and the device states it leaves behind.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx/d3dx8.h"
#include "platform/image/image.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/platform/d3dx/d3dx_fixture.h"

namespace {

using d3d8gltest::FromColor;
using d3d8gltest::Rgba;

// Texel (x, y) of the 4x4 test texture: a distinct opaque colour each.
D3DCOLOR Texel(UINT x, UINT y) { return D3DCOLOR_XRGB(40 + 60 * x, 40 + 60 * y, 200 - 40 * x); }

// The pixel tests share one order: BeginFrame, point filters, the draws between the sprite's Begin
// and End, then Saved, which ends the frame and returns what was drawn.
class D3DXSpriteGl : public d3d8gltest::GlDeviceTest {
protected:
  void SetUp() override {
    // The base class provides the device, so it goes first here and last in TearDown. If an
    // assertion stops SetUp early, the pointers not yet filled stay null and TearDown skips them.
    GlDeviceTest::SetUp();
    ASSERT_NE(device, nullptr);
    texture = MakeTexture(4, 4, [](UINT, UINT x, UINT y) { return Texel(x, y); });
    ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
  }
  void TearDown() override {
    if (sprite != nullptr) {
      // A count of zero shows that nothing else kept a reference to the sprite.
      EXPECT_EQ(sprite->Release(), 0u);
    }
    if (texture != nullptr) texture->Release();
    GlDeviceTest::TearDown();
  }

  // The frame saved as PNG and read back with the image codecs.
  plat::image::Picture Saved(const std::string& name) {
    const plat::d3d8::RgbaImage frame = EndFrame();
    const std::filesystem::path file = d3d8gltest::ActualPicturePath("d3dx-" + name);
    std::filesystem::create_directories(file.parent_path());
    // EXPECT instead of ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_TRUE(plat::d3d8::WritePng(file.string(), frame));
    plat::image::Picture picture;
    EXPECT_EQ(plat::image::DecodeFile(file.string(), &picture), plat::image::Error::None);
    return picture;
  }

  static Rgba At(const plat::image::Picture& p, UINT x, UINT y) {
    // A pixel takes four bytes in the order blue, green, red, alpha, so red and blue change
    // places. x and y are not checked against the picture size.
    const BYTE* q = p.Row(y) + x * 4;
    return Rgba{q[2], q[1], q[0], q[3]};
  }

  void UsePointFilters() {
    // With point filtering each magnified texel becomes a block of one colour. Linear filtering
    // would mix neighbours at the block edges and miss the small tolerances of the comparisons.
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  }

  IDirect3DTexture8* texture = nullptr;
  ID3DXSprite* sprite = nullptr;
};

TEST_F(D3DXSpriteGl, ScaledSourceRectangleLandsOnItsPixels) {
  BeginFrame(0xFF000000);
  UsePointFilters();
  // Two by two texels scaled by 4 cover 8x8 pixels. The translation is in screen pixels and is not
  // scaled, so the first sprite fills x 10 to 17 and y 20 to 27.
  const RECT source{0, 0, 2, 2};
  const D3DXVECTOR2 scaling(4, 4), translation(10, 20);
  ASSERT_EQ(sprite->Begin(), D3D_OK);
  ASSERT_EQ(sprite->Draw(texture, &source, &scaling, nullptr, 0.0f, &translation, 0xFFFFFFFF), D3D_OK);
  // The same texels at half intensity, tinted by the colour.
  const D3DXVECTOR2 second(30, 20);
  // Each colour channel is multiplied by 0x80/0xFF and alpha stays full. Texel (1, 0) is 100, 40,
  // 160 and becomes 50, 20, 80.
  ASSERT_EQ(sprite->Draw(texture, &source, &scaling, nullptr, 0.0f, &second, 0xFF808080), D3D_OK);
  ASSERT_EQ(sprite->End(), D3D_OK);
  const plat::image::Picture picture = Saved("sprite-scaled.png");
  ASSERT_EQ(picture.width, kSize);
  for (UINT y = 0; y < 8; ++y) {
    for (UINT x = 0; x < 8; ++x) {
      // Integer division maps pixels 0 to 3 to texel 0 and 4 to 7 to texel 1; pixel (5, 2) shows
      // texel (1, 0).
      const Rgba want = FromColor(Texel(x / 4, y / 4));
      EXPECT_TRUE(d3d8gltest::ColorNear(At(picture, 10 + x, 20 + y), want, 2)) << x << "," << y;
      const Rgba half{want.r * 128 / 255, want.g * 128 / 255, want.b * 128 / 255, 255};
      EXPECT_TRUE(d3d8gltest::ColorNear(At(picture, 30 + x, 20 + y), half, 3)) << x << "," << y;
    }
  }
  // One pixel beyond the left, right, top and bottom edge. The tolerance is zero because the clear
  // colour must be untouched there.
  for (const auto& [x, y] : {std::pair{9u, 20u}, {18u, 20u}, {10u, 19u}, {10u, 28u}}) {
    EXPECT_TRUE(d3d8gltest::ColorNear(At(picture, x, y), Rgba{0, 0, 0, 255}, 0)) << x << "," << y;
  }
}

TEST_F(D3DXSpriteGl, RotationTurnsAboutTheCentre) {
  BeginFrame(0xFF000000);
  UsePointFilters();
  // The whole texture doubled to 8x8 at (20, 20), turned a quarter clockwise about its middle:
  // the top-left texel moves to the top-right corner.
  const D3DXVECTOR2 scaling(2, 2), centre(4, 4), translation(20, 20);
  ASSERT_EQ(sprite->Begin(), D3D_OK);
  // A null source rectangle means the whole texture. The centre is given in scaled pixels: (4, 4)
  // is the middle of the 8x8 result, not of the 4x4 texture.
  ASSERT_EQ(sprite->Draw(texture, nullptr, &scaling, &centre, D3DX_PI / 2, &translation, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite->End(), D3D_OK);
  const plat::image::Picture picture = Saved("sprite-rotated.png");
  // Relative to the centre a quarter turn takes (x, y) to (-y, x), with y pointing down. The
  // top-left pixel at (-3.5, -3.5) lands at (3.5, -3.5), which is pixel (27, 20). Three corners
  // are needed to tell a turn from a mirror image.
  EXPECT_TRUE(d3d8gltest::ColorNear(At(picture, 27, 20), FromColor(Texel(0, 0)), 2));
  EXPECT_TRUE(d3d8gltest::ColorNear(At(picture, 20, 20), FromColor(Texel(0, 3)), 2));
  EXPECT_TRUE(d3d8gltest::ColorNear(At(picture, 27, 27), FromColor(Texel(3, 0)), 2));
}

// Saved states and call counts need no picture, so this suite uses the fixture whose recorder logs
// the device calls.
class D3DXSpriteStates : public d3dxtest::D3DXDeviceTest {};

TEST_F(D3DXSpriteStates, EndRestoresWhatBeginChanged) {
  // What the caller sets before Begin.
  const std::pair<D3DRENDERSTATETYPE, DWORD> render[] = {
      {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
      {D3DRS_ALPHATESTENABLE, TRUE},  {D3DRS_ALPHAREF, 1},                 {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
      {D3DRS_CULLMODE, D3DCULL_CW},   {D3DRS_ZENABLE, TRUE},                {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_LIGHTING, TRUE},         {D3DRS_FOGENABLE, TRUE},              {D3DRS_FILLMODE, D3DFILL_WIREFRAME},
  };
  const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stage[] = {
      {D3DTSS_COLOROP, D3DTOP_SELECTARG2}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {D3DTSS_ALPHAOP, D3DTOP_DISABLE},
      {D3DTSS_MINFILTER, D3DTEXF_LINEAR},  {D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
  };
  for (const auto& [state, value] : render) ASSERT_EQ(device->SetRenderState(state, value), D3D_OK);
  for (const auto& [type, value] : stage) ASSERT_EQ(device->SetTextureStageState(0, type, value), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
  // Two textures, so that reading stage 0 after End tells the caller's texture from the one the
  // sprite drew.
  IDirect3DTexture8* bound = MakeTexture(2, 2, 1, D3DFMT_X8R8G8B8);
  IDirect3DTexture8* drawn = MakeTexture(2, 2, 1, D3DFMT_A8R8G8B8);
  ASSERT_EQ(device->SetTexture(0, bound), D3D_OK);

  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->Begin(), D3D_OK);
  // A second Begin is refused. It must not save the sprite's own states over the caller's, or the
  // checks after End would fail.
  EXPECT_EQ(sprite->Begin(), D3DERR_INVALIDCALL);
  DWORD value = 0;
  // These two reads prove that Begin really changed something; otherwise the comparison after End
  // would also pass for a Begin that does nothing.
  device->GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DZB_FALSE));
  device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
  const RECT empty{1, 1, 1, 1};
  // Drops the calls logged so far, so the next TakeLog holds only those of the empty Draw.
  recorder->TakeLog();
  EXPECT_EQ(sprite->Draw(drawn, &empty, nullptr, nullptr, 0, nullptr, 0xFFFFFFFF), D3D_OK);
  EXPECT_TRUE(recorder->TakeLog().empty()) << "an empty rectangle draws nothing";
  EXPECT_EQ(sprite->Draw(drawn, nullptr, nullptr, nullptr, 0, nullptr, 0xFFFFFFFF), D3D_OK);
  // Losing and resetting the device between Begin and End is accepted, and End must still restore
  // the caller's states.
  EXPECT_EQ(sprite->OnLostDevice(), D3D_OK);
  EXPECT_EQ(sprite->OnResetDevice(), D3D_OK);
  ASSERT_EQ(sprite->End(), D3D_OK);
  EXPECT_EQ(sprite->End(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->EndScene(), D3D_OK);

  for (const auto& [state, want] : render) {
    device->GetRenderState(state, &value);
    EXPECT_EQ(value, want) << "render state " << state;
  }
  for (const auto& [type, want] : stage) {
    device->GetTextureStageState(0, type, &value);
    EXPECT_EQ(value, want) << "stage state " << type;
  }
  device->GetVertexShader(&value);
  EXPECT_EQ(value, D3DFVF_XYZ | D3DFVF_DIFFUSE);
  IDirect3DBaseTexture8* now = nullptr;
  // GetTexture adds a reference, as GetDevice does below; both are given back, or the objects
  // would outlive the test.
  device->GetTexture(0, &now);
  EXPECT_EQ(now, bound);
  if (now != nullptr) now->Release();

  IDirect3DDevice8* owner = nullptr;
  ASSERT_EQ(sprite->GetDevice(&owner), D3D_OK);
  EXPECT_EQ(owner, device);
  owner->Release();
  EXPECT_EQ(sprite->Release(), 0u);
  // A bound texture is referenced by the device, so it is unbound before the test releases its own
  // reference.
  device->SetTexture(0, nullptr);
  bound->Release();
  drawn->Release();
}

}  // namespace
