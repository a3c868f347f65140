// The workers' page jobs on a headless GL device: the page texture, its levels and thumbnail from
// a record's buffer, and a page's round trip through the real texture cache with its statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/page_texture.h"
#include "city/skin_table.h"
#include "engine/material.h"
#include "events/stats_manager.h"
#include "net/texture_cache.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3d8gltest;

// The fixture page, 800 x 512, four bands from the top: red, green, blue, white; the leftmost
// 100 columns yellow.
constexpr int kTexturePageWidth = 800;
constexpr int kTexturePageHeight = 512;

// Packs 8-bit channels into 5 bits each by dropping the low three: 255 becomes 31, so yellow is 31
// << 10 | 31 << 5 = 0x7FE0. The top bit stays 0.
WORD TextureX555(int r, int g, int b) { return static_cast<WORD>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); }

WORD FixtureColour(int x, int yFromTop) {
  if (x < 100) return TextureX555(255, 255, 0);
  // Bands are 128 rows high: row 300 gives 300 / 128 = 2, blue. The yellow strip is tested first
  // and so crosses all four bands.
  switch (yFromTop / 128) {
    case 0: return TextureX555(255, 0, 0);
    case 1: return TextureX555(0, 255, 0);
    case 2: return TextureX555(0, 0, 255);
    default: return TextureX555(255, 255, 255);
  }
}

void FillFixturePage(CGenerateQuadSlot& item, int width, int height) {
  BYTE* pixels = item.buffer.get() + kPageHeaderBytes;
  for (int row = 0; row < height; ++row) {
    const int yFromTop = height - 1 - row;  // the buffer is bottom-up
    for (int x = 0; x < width; ++x) {
      const WORD p = FixtureColour(x, yFromTop);
      std::memcpy(pixels + (static_cast<std::size_t>(row) * width + x) * 2, &p, 2);
    }
  }
}

struct Rgb {
  int r, g, b;
};

// A texel of an R5G6B5 level as 8-bit channels.
Rgb Texel565(IDirect3DTexture8* texture, UINT level, UINT x, UINT y) {
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  WORD p;
  // Rows are stepped by Pitch and not by width x 2, since a locked level may have padding at the
  // end of each row.
  std::memcpy(&p, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 2, 2);
  texture->UnlockRect(level);
  // Scales each channel by its own maximum, 31 for five bits and 63 for the six of green, so that
  // full intensity gives 255 in all three.
  return Rgb{((p >> 11) & 31) * 255 / 31, ((p >> 5) & 63) * 255 / 63, (p & 31) * 255 / 31};
}

::testing::AssertionResult Near(Rgb got, Rgb want) {
  // One step of a 5-bit channel is about 8, so 24 allows some three steps for rounding and
  // filtering. The fixture's colours differ by 255 in at least one channel and stay distinct.
  if (std::abs(got.r - want.r) <= 24 && std::abs(got.g - want.g) <= 24 && std::abs(got.b - want.b) <= 24)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.r << ", " << got.g << ", " << got.b << ") not near (" << want.r
                                       << ", " << want.g << ", " << want.b << ")";
}

class PageTextureTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    PageTextureOptions().device = device;
    PageTextureOptions().thumbnailSkipLevels = 4;
    PageTextureOptions().thumbnailLevels = 1;
    skin.skinId = 7;
    skin.width = kTexturePageWidth;
    skin.height = kTexturePageHeight;
    // The texture is wider than the page: (1024 - 800) / 2 = 112 texels are left over on each
    // side.
    skin.textureWidth = 1024;
    skin.textureHeight = 512;
    item.item = &skin;
    item.quad = &quad;
    item.pageMaterial = boost::make_shared<C3DMaterial>();
    item.thumbnailPending = 1;
    FillFixturePage(item, kTexturePageWidth, kTexturePageHeight);
  }
  void TearDown() override {
    // The item is a member and would outlive the base class's TearDown. Its materials hold
    // textures of the device, so they are released before that runs.
    item.pageMaterial.reset();
    item.thumbnailMaterial.reset();
    PageTextureOptions().device = nullptr;
    GlDeviceTest::TearDown();
  }

  CSkinInfo skin;
  CPageQuad quad;
  CGenerateQuadSlot item;
};

TEST_F(PageTextureTest, BuildsTheCentredPageItsLevelsAndThumbnail) {
  ASSERT_TRUE(BuildQuadTexture(item));
  EXPECT_EQ(item.noLargeTexture, 0);
  EXPECT_EQ(item.thumbnailPending, 0);
  IDirect3DTexture8* page = item.pageMaterial->GetTexture();
  ASSERT_NE(page, nullptr);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(page->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 1024u);
  EXPECT_EQ(desc.Height, 512u);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
  // Six levels run from 1024 x 512 down to 32 x 16.
  EXPECT_EQ(page->GetLevelCount(), 6u);
  EXPECT_EQ(item.pageMaterial->GetDiffuseColor() & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(item.pageMaterial->GetAmbientColor() & 0xFFFFFF, 0xFFFFFFu);

  // The page sits 112 texels from the left; the margins repeat its edge columns.
  const struct {
    // Counted from the texture's edge: 112 + 50 is page column 50, in the yellow strip. The page
    // covers 112 to 911, so 5 and 1020 lie in the margins and show the yellow left edge and the
    // banded right edge.
    UINT x, y;
    Rgb colour;
  } spots[] = {{112 + 50, 10, {255, 255, 0}}, {112 + 400, 10, {255, 0, 0}},   {112 + 400, 200, {0, 255, 0}},
               {112 + 400, 300, {0, 0, 255}}, {112 + 700, 500, {255, 255, 255}}, {5, 300, {255, 255, 0}},
               {1020, 300, {0, 0, 255}},      {1020, 60, {255, 0, 0}}};
  for (const auto& spot : spots) EXPECT_TRUE(Near(Texel565(page, 0, spot.x, spot.y), spot.colour)) << spot.x << "," << spot.y;

  ASSERT_TRUE(item.thumbnailMaterial);
  IDirect3DTexture8* thumb = item.thumbnailMaterial->GetTexture();
  ASSERT_NE(thumb, nullptr);
  ASSERT_EQ(thumb->GetLevelDesc(0, &desc), D3D_OK);
  // An eighth of the page texture, 1024 / 8 by 512 / 8, which is three halvings where
  // thumbnailSkipLevels is 4. A single-view quad gets all four, and so 64 x 32.
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Height, 64u);
  // Thumbnail texel (64, 8) stands for (512, 64) in the page texture, page column 400 in the red
  // band. Row 40 stands for row 320, in the blue one.
  EXPECT_TRUE(Near(Texel565(thumb, 0, 64, 8), {255, 0, 0}));
  EXPECT_TRUE(Near(Texel565(thumb, 0, 64, 40), {0, 0, 255}));
}

TEST_F(PageTextureTest, ThumbnailSizeFollowsTheQuadAndIsSkippedWhenNotAsked) {
  quad.singleView = true;
  ASSERT_TRUE(BuildQuadTexture(item));
  D3DSURFACE_DESC desc;
  ASSERT_TRUE(item.thumbnailMaterial);
  ASSERT_EQ(item.thumbnailMaterial->GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 32u);

  // A low-priority page without a request keeps the thumbnail it has.
  const auto kept = item.thumbnailMaterial;
  skin.flags |= kSkinFlagLowPriority;
  ASSERT_TRUE(BuildQuadTexture(item));
  EXPECT_EQ(item.thumbnailMaterial, kept);
  EXPECT_EQ(item.pageMaterial->GetTexture()->GetLevelCount(), 6u);
  // Asked again, it is made anew.
  item.thumbnailPending = 1;
  ASSERT_TRUE(BuildQuadTexture(item));
  EXPECT_NE(item.thumbnailMaterial, kept);
}

TEST_F(PageTextureTest, RefusesWhatItCannotBuild) {
  struct Case {
    const char* name;
    int width, height;
    bool material, skinned;
  } cases[] = {{"no page material", 800, 512, false, true},
               {"no skin", 800, 512, true, false},
               {"page larger than the buffer", 2000, 2000, true, true},
               {"empty page", 0, 512, true, true}};
  for (const Case& c : cases) {
    CGenerateQuadSlot other;
    CSkinInfo otherSkin = skin;
    otherSkin.width = c.width;
    otherSkin.height = c.height;
    other.item = c.skinned ? &otherSkin : nullptr;
    other.quad = &quad;
    if (c.material) other.pageMaterial = boost::make_shared<C3DMaterial>();
    // Given to each record up front, so that a refused build can be seen to drop an old thumbnail;
    // this is checked where both material and skin are present.
    other.thumbnailMaterial = boost::make_shared<C3DMaterial>();
    EXPECT_FALSE(BuildQuadTexture(other)) << c.name;
    EXPECT_EQ(other.noLargeTexture, 1) << c.name;
    if (c.material && c.skinned) {
      EXPECT_FALSE(other.thumbnailMaterial) << c.name;
    }
  }
  // Without a device nothing is built.
  PageTextureOptions().device = nullptr;
  EXPECT_FALSE(BuildQuadTexture(item));
}

// Runs against the real texture cache in a temporary directory. The directory is a member and so
// outlives the cache instance, which TearDown destroys first.
class CachedPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    InstallSkinTableInTextureCache();
    bool created = false;
    ASSERT_TRUE(TextureCache::GetInstance()->Open(CString(dir.str().c_str()), created));
    ASSERT_TRUE(TextureCache::GetInstance()->SetCity(31, nullptr, false, 0, 0));
    CSkinInfo& added = CSkinTable::GetInstance()->Add(5);
    added.url = L"http://pages.test/five.html";
    added.width = 40;
    added.height = 30;
    added.timestamp = 1234;
    // Storing demands a skin that needs its page. This flag fulfils that, and a successful store
    // clears it, which is why storing twice fails.
    added.flags = kSkinFlagImageArrived;
    skin = &added;
    writer.item = skin;
    // 40 x 30 x 2 = 2400 bytes. The pattern repeats every 256 bytes while a row has 80, so
    // neighbouring rows differ and an image shifted by a row would not compare equal.
    for (std::size_t i = 0; i < 40 * 30 * 2; ++i) writer.buffer[kPageHeaderBytes + i] = static_cast<BYTE>(i * 7 + 3);
    writer.regenerate = 1;
    quad.id = 500;
    quad.centre[0] = 3;
    quad.centre[2] = 4;
  }
  void TearDown() override {
    CSkinTable::GetInstance()->Clear();
    TextureCache::DestroyInstance();
  }

  vektest::TempDir dir;
  CSkinInfo* skin = nullptr;
  CGenerateQuadSlot writer;
  CPageQuad quad;
};

TEST_F(CachedPageTest, StoredPageComesBackIntoAnotherRecordAndIsCounted) {
  ASSERT_TRUE(StorePageImageInCache(writer));
  EXPECT_EQ(writer.regenerate, 0);
  EXPECT_EQ(skin->flags & (kSkinFlagImageArrived | kSkinFlagInTexture), kSkinFlagInTexture);
  // The skin now needs no page: a second store is refused.
  EXPECT_FALSE(StorePageImageInCache(writer));

  StatsState& state = CStatsManager::GetInstance()->State();
  // The counters belong to the whole process and may already be above 0, so the checks compare
  // with the value from before.
  const LONG loadsBefore = state.cacheLoads;
  CGenerateQuadSlot reader;
  reader.item = skin;
  reader.quad = &quad;
  ASSERT_TRUE(LoadCachedPage(reader));
  EXPECT_EQ(std::memcmp(reader.buffer.get() + kPageHeaderBytes, writer.buffer.get() + kPageHeaderBytes, 40 * 30 * 2),
            0);
  // The loaded record also has its bitmap header: the signature's first letter, then the low bytes
  // of width (18) and height (22).
  EXPECT_EQ(reader.buffer[0], 'B');
  EXPECT_EQ(reader.buffer[18], 40);
  EXPECT_EQ(reader.buffer[22], 30);
  EXPECT_EQ(state.cacheLoads, loadsBefore + 1);

  // A skin laid out larger than what the cache holds gets no page and no count.
  skin->height = 31;
  CGenerateQuadSlot shorter;
  shorter.item = skin;
  EXPECT_FALSE(LoadCachedPage(shorter));
  EXPECT_EQ(state.cacheLoads, loadsBefore + 1);
}

TEST_F(CachedPageTest, MissingPageAndMissingSkinFail) {
  CGenerateQuadSlot reader;
  reader.item = skin;
  EXPECT_FALSE(LoadCachedPage(reader));
  CGenerateQuadSlot none;
  EXPECT_FALSE(LoadCachedPage(none));
  EXPECT_FALSE(StorePageImageInCache(none));
}

TEST(PageGenerationStats, RecordFollowsTheGeneration) {
  CSkinInfo skin;
  skin.skinId = 44;
  skin.flags = kSkinFlagRefresh | kSkinFlagComplete | kSkinFlagMarked | kSkinFlagInTexture;
  CPageQuad quad;
  quad.id = 9;
  CGenerateQuadSlot item;
  item.item = &skin;
  item.quad = &quad;
  StartPageGenerationStats(item, 3);
  // Starting clears the refresh, complete and marked flags of the previous round and keeps the
  // in-texture flag.
  EXPECT_EQ(skin.flags, kSkinFlagInTexture);
  EXPECT_EQ(skin.selectionState, 2);
  EXPECT_EQ(item.stats.id1, 44);
  EXPECT_EQ(item.stats.quadId, 9);
  EXPECT_EQ(item.stats.code1, 3);

  StatsState& state = CStatsManager::GetInstance()->State();
  const LONG generations = state.generations;
  const LONG successes = state.successfulGenerations;
  // The argument tells that the generation failed: true gives result 2 and raises just the total,
  // while false gives result 1 and raises the successes as well.
  FinishPageGenerationStats(item, true);
  EXPECT_EQ(item.stats.result, 2);
  EXPECT_EQ(state.generations, generations + 1);
  EXPECT_EQ(state.successfulGenerations, successes);
  FinishPageGenerationStats(item, false);
  EXPECT_EQ(item.stats.result, 1);
  EXPECT_EQ(state.successfulGenerations, successes + 1);

  CGenerateQuadSlot bare;  // no skin, no quad
  // With neither skin nor quad the record still starts, and both ids are 0.
  StartPageGenerationStats(bare, 1);
  EXPECT_EQ(bare.stats.id1, 0);
  EXPECT_EQ(bare.stats.quadId, 0);
}

}  // namespace
