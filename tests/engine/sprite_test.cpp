// Screen sprites: what Render asks of the device, and the texels it puts on screen headless.
#include "engine/sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <boost/make_shared.hpp>

#include "engine/material.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

// A line counts only when "Draw" stands at its very start, since find must return 0. An empty log
// gives false.
bool AnySpriteDraw(const std::vector<std::string>& log) {
  return std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.find("Draw") == 0; });
}

class SpriteTest : public d3d8test::DeviceTest {
protected:
  // Hands the caller the only strong reference. A sprite's m_material observes without owning, so
  // a test that does not keep the result has an expired material. The check is an EXPECT because
  // ASSERT macros return without a value and cannot be used in a function that returns one.
  boost::shared_ptr<C3DMaterial> Material() {
    auto material = boost::make_shared<C3DMaterial>();
    EXPECT_EQ(material->CreateTexture(device, 16, 16, D3DFMT_A8R8G8B8, true), S_OK);
    material->SetDiffuseColor(0xFFFFFFFF);
    return material;
  }
};

TEST_F(SpriteTest, AnExpiredMaterialFailsOnlyAVisibleSprite) {
  C3DSprite sprite;
  // With the utility sprite present, the E_FAIL below can come only from the expired material.
  ASSERT_EQ(sprite.CreateD3DXSprite(device), S_OK);
  sprite.m_material = Material();  // expires at once
  ASSERT_TRUE(sprite.m_material.expired());
  // Drops the calls logged during setup, so the emptiness check further down covers just the two
  // Render calls.
  recorder->TakeLog();
  EXPECT_EQ(sprite.Render(device), S_OK) << "hidden";
  sprite.SetVisible(true);
  EXPECT_EQ(sprite.Render(device), E_FAIL);
  EXPECT_TRUE(recorder->TakeLog().empty()) << "nothing is sent for a failed sprite";
  sprite.SetVisible(false);
  EXPECT_EQ(sprite.m_flags & C3DEntity::kVisible, 0u);
}

TEST_F(SpriteTest, AVisibleSpriteDrawsAndLeavesItsStatesInPlace) {
  // Held for the whole test, because the sprite would not keep the material alive by itself.
  const boost::shared_ptr<C3DMaterial> material = Material();
  C3DSprite sprite;
  sprite.m_material = material;
  sprite.m_sourceRect = RECT{0, 0, 16, 16};
  sprite.SetScale(D3DXVECTOR3(1, 1, 0));
  sprite.SetVisible(true);
  recorder->TakeLog();
  EXPECT_EQ(sprite.Render(device), S_OK) << "without its utility sprite the sprite skips the draw";
  EXPECT_FALSE(AnySpriteDraw(recorder->TakeLog()));

  // From here the sprite has everything it needs, so the same Render call that skipped the draw
  // above must now log one.
  ASSERT_EQ(sprite.CreateD3DXSprite(device), S_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(sprite.Render(device), S_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_TRUE(AnySpriteDraw(recorder->TakeLog()));
  struct State {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  // Read back after EndScene: Render does not put the earlier states back, so whatever draws next
  // has to set the states it depends on.
  const State states[] = {{D3DRS_ZENABLE, FALSE},        {D3DRS_ZWRITEENABLE, FALSE},
                          {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                          {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_ALPHATESTENABLE, TRUE},
                          {D3DRS_ALPHAREF, 1},            {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
                          {D3DRS_LIGHTING, FALSE},        {D3DRS_CULLMODE, D3DCULL_NONE},
                          {D3DRS_AMBIENT, 0xFFFFFFFF}};
  for (const State& s : states) {
    DWORD value = 0;
    ASSERT_EQ(device->GetRenderState(s.state, &value), D3D_OK);
    EXPECT_EQ(value, s.value) << "state " << s.state;
  }
  DWORD filter = 0;
  ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_MAGFILTER, &filter), D3D_OK);
  EXPECT_EQ(filter, DWORD(D3DTEXF_LINEAR));
  // Invalidate, Restore and Delete all succeed without giving up the utility sprite, which is why
  // the pointer is still set after Delete.
  EXPECT_EQ(sprite.Invalidate(device), S_OK);
  EXPECT_EQ(sprite.Restore(device), S_OK);
  EXPECT_EQ(sprite.Delete(device), S_OK);
  EXPECT_NE(sprite.GetD3DXSprite(), nullptr) << "the utility sprite lives until the destructor";
}

TEST_F(SpriteTest, ACopySharesTheUtilitySpriteAndObservesTheSameMaterial) {
  const boost::shared_ptr<C3DMaterial> material = Material();
  // Allocated with new and not deleted here: AddCopy takes the address of the pointer, destroys
  // this object and leaves the pointer on the copy that the table owns.
  auto* sprite = new C3DSprite;
  ASSERT_EQ(sprite->CreateD3DXSprite(device), S_OK);
  sprite->m_material = material;
  sprite->m_rotation = 0.5f;
  sprite->SetPosition(D3DXVECTOR3(3, 4, 0));
  CTDxManager<C3DSprite> table;
  const std::uint32_t id = table.AddCopy(&sprite);
  ASSERT_NE(id, 0u);
  // The copy took its own reference to the utility sprite and the destroyed original released its
  // one, so the count goes from 1 to 2 and back to 1.
  EXPECT_EQ(d3d8test::RefCount(sprite->GetD3DXSprite()), 1u) << "the caller's object was destroyed";
  EXPECT_EQ(sprite->m_material.lock(), material);
  EXPECT_FLOAT_EQ(sprite->m_rotation, 0.5f);
  EXPECT_FLOAT_EQ(sprite->m_position.y, 4.0f);
  boost::shared_ptr<C3DSprite> shared;
  ASSERT_TRUE(table.GetShared(id, &shared));
  // The object hands out a pointer to itself that equals the one the table gave for its id.
  EXPECT_EQ(shared->GetShared(), shared);
}

// Runs on the GL fixture, whose frames can be read back as pixels, where SpriteTest looks at
// logged calls and device states.
class SpriteGlTest : public d3d8gltest::GlDeviceTest {};

TEST_F(SpriteGlTest, TheSourceRectangleIsScaledToItsPlaceAndAZeroRectangleDrawsNothing) {
  // Left half red, right half green.
  IDirect3DTexture8* texture =
      MakeTexture(16, 16, [](UINT, UINT x, UINT) -> DWORD { return x < 8 ? 0xFFFF0000u : 0xFF00FF00u; });
  ASSERT_NE(texture, nullptr);
  auto material = boost::make_shared<C3DMaterial>();
  // Same size and format as the source texture, so the rows can be copied as raw bytes.
  ASSERT_EQ(material->CreateTexture(device, 16, 16, D3DFMT_A8R8G8B8, true), S_OK);
  {
    D3DLOCKED_RECT from, to;
    ASSERT_EQ(texture->LockRect(0, &from, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(material->GetTexture()->LockRect(0, &to, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 16; ++y) {
      // 64 bytes are 16 texels of 4 bytes. Each side steps by its own Pitch, because a locked row
      // may be longer than its texels.
      std::copy_n(static_cast<BYTE*>(from.pBits) + y * from.Pitch, 64, static_cast<BYTE*>(to.pBits) + y * to.Pitch);
    }
    material->GetTexture()->UnlockRect(0);
    texture->UnlockRect(0);
    texture->Release();
  }
  material->SetDiffuseColor(0xFFFFFFFF);

  C3DSprite sprite;
  ASSERT_EQ(sprite.CreateD3DXSprite(device), S_OK);
  sprite.m_material = material;
  sprite.m_sourceRect = RECT{8, 0, 16, 16};  // the green half
  sprite.SetPosition(D3DXVECTOR3(10, 20, 0));
  // The source is 8 x 16 texels, so 8 * 4 and 16 * 2 give 32 pixels each way. From position (10,
  // 20) the sprite covers x 10 to 41 and y 20 to 51.
  sprite.SetScale(D3DXVECTOR3(4, 2, 0));  // 32 x 32 pixels
  sprite.SetVisible(true);
  BeginFrame();
  ASSERT_EQ(sprite.Render(device), S_OK);
  plat::d3d8::RgbaImage image = EndFrame();
  using d3d8gltest::ColorNear;
  using d3d8gltest::PixelAt;
  // (26, 36) is the middle of the covered area. Red here would mean that the left half of the
  // texture was sampled.
  EXPECT_TRUE(ColorNear(PixelAt(image, 26, 36), {0, 255, 0, 255}, 8));
  EXPECT_TRUE(ColorNear(PixelAt(image, 34, 44), {0, 255, 0, 255}, 8));
  // The three outside points lie two or more pixels beyond an edge, so filtering at the border
  // cannot colour them: 8 against 10, 44 against 41 and 54 against 51.
  EXPECT_TRUE(ColorNear(PixelAt(image, 8, 36), {0, 0, 0, 255}, 8)) << "left of the sprite";
  EXPECT_TRUE(ColorNear(PixelAt(image, 44, 36), {0, 0, 0, 255}, 8)) << "right of the sprite";
  EXPECT_TRUE(ColorNear(PixelAt(image, 26, 54), {0, 0, 0, 255}, 8)) << "below the sprite";

  // An empty rectangle is no error: Render still returns S_OK, and the whole frame has to stay
  // black.
  sprite.m_sourceRect = RECT{0, 0, 0, 0};
  BeginFrame();
  ASSERT_EQ(sprite.Render(device), S_OK);
  image = EndFrame();
  int lit = 0;
  for (UINT y = 0; y < image.height; ++y) {
    // Adds 1 for each pixel that is further than the tolerance from opaque black.
    for (UINT x = 0; x < image.width; ++x) lit += !ColorNear(PixelAt(image, x, y), {0, 0, 0, 255}, 8);
  }
  EXPECT_EQ(lit, 0);
}

}  // namespace
