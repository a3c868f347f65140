// The engine's thumbnails on a headless GL device: made in manager 1 at the level's width, saved
// as PNG and read back through the cache file.
#include <gtest/gtest.h>

#include <vector>

#include "city/page_texture.h"
#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "platform/image/image.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Makes a PNG with a red left half and a magenta right half. Pixels are in blue, green, red, alpha
// order, so only byte 0 differs between the halves.
std::vector<BYTE> ThumbGlPng(UINT width, UINT height) {
  plat::image::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      BYTE* p = picture.Row(y) + x * 4;
      p[0] = x < width / 2 ? 0 : 255;  // blue on the right half
      p[2] = 255;
      p[3] = 255;
    }
  std::vector<BYTE> png;
  EXPECT_EQ(plat::image::Encode(picture, plat::image::Format::Png, {}, &png), plat::image::Error::None);
  return png;
}

// The page texture options and the manager map are globals pointing at this fixture's device and
// managers. TearDown empties the managers and clears both pointers before the base class takes the
// device down.
class ThumbnailGlTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    PageTextureOptions().device = device;
    managers.AddManager(kThumbnailManagerId);
    SetMaterialManagerMap(&managers);
    CSkinTable::GetInstance()->Clear();
    // Level 3 means a width of 128.
    SetThumbnailLevel(3);
  }
  void TearDown() override {
    managers.RemoveAll();
    SetMaterialManagerMap(nullptr);
    PageTextureOptions().device = nullptr;
    CSkinTable::GetInstance()->Clear();
    GlDeviceTest::TearDown();
  }

  // Gives the width of the texture really stored for a quad, or 0 when its material, texture or
  // description is missing. Materials are keyed by textures.base plus the quad id.
  UINT StoredWidth(int quadId) {
    C3DMaterial* material = nullptr;
    if (!managers.GetManager(kThumbnailManagerId)->Get(textures.base + quadId, &material)) return 0;
    D3DSURFACE_DESC desc{};
    if (!material->GetTexture() || FAILED(material->GetTexture()->GetLevelDesc(0, &desc))) return 0;
    return desc.Width;
  }

  C3DMaterialManagerMap managers;
  CEngineThumbnailTextures textures;
};

TEST_F(ThumbnailGlTest, ThumbnailsAreMadeAtTheLevelWidthAndSurviveTheCacheFile) {
  CSkinTable::GetInstance()->Add(4);
  CSkinTable::GetInstance()->Add(5);
  EXPECT_TRUE(textures.IsEmpty());
  CThumbnailCache cache(textures);
  // 512 by 256 is reduced by four to 128 by 64, the size the decoded PNG is checked for below.
  const auto wide = ThumbGlPng(512, 256);
  const auto narrow = ThumbGlPng(100, 50);
  cache.ApplyThumbnailResource(4, 1, wide.data(), wide.size());
  cache.ApplyThumbnailResource(5, 1, narrow.data(), narrow.size());
  EXPECT_EQ(StoredWidth(4), 128u);
  EXPECT_EQ(StoredWidth(5), 128u);  // the device's size for 100 pixels, not skipped
  EXPECT_FALSE(textures.IsEmpty());

  // An image that cannot be read leaves nothing behind.
  const std::vector<BYTE> junk(64, 7);
  // Create has to report the failure and also leave no entry for quad 6.
  EXPECT_FALSE(textures.Create(6, junk.data(), junk.size(), 0, false));
  EXPECT_FALSE(textures.Has(6));

  std::vector<BYTE> saved;
  ASSERT_TRUE(textures.Save(4, saved));
  plat::image::Picture decoded;
  ASSERT_EQ(plat::image::Decode(saved.data(), saved.size(), &decoded), plat::image::Error::None);
  EXPECT_EQ(decoded.width, 128u);
  EXPECT_EQ(decoded.height, 64u);
  // The left half red, the right half magenta, as sent.
  EXPECT_NEAR(decoded.Row(32)[8 * 4 + 0], 0, 8);
  EXPECT_NEAR(decoded.Row(32)[120 * 4 + 0], 255, 8);
  EXPECT_NEAR(decoded.Row(32)[8 * 4 + 2], 255, 8);

  vektest::TempDir dir;
  cache.SetFolder(dir.path().wstring());
  cache.SetCityId(3);
  cache.primaryFileOnly = true;
  ASSERT_TRUE(cache.SaveThumbnails());

  // Textures and flags are both wiped, so whatever the checks find afterwards must have come from
  // the file.
  managers.GetManager(kThumbnailManagerId)->Clear();
  CSkinTable::GetInstance()->ForEach([](CSkinInfo& skin) { skin.flags = 0; });
  ASSERT_TRUE(cache.LoadThumbnails(false, 3, nullptr));
  EXPECT_EQ(StoredWidth(4), 128u);
  EXPECT_EQ(StoredWidth(5), 128u);  // the device's size for 100 pixels, not skipped
  CSkinInfo* skin = nullptr;
  ASSERT_TRUE(FindLoadedCityItem(4, skin));
  EXPECT_EQ(skin->flags & kItemFlagHasThumbnail, kItemFlagHasThumbnail);
}

}  // namespace
