/*
 * Checks the global skin table as a store looked up by skin id and as the set of skins that the
 * texture cache fills in when a city is entered. The second test opens a cache in a temporary
 * folder, adds rows through the sqlite shell and calls SetCity, which writes texture id, path and
 * city into each matching skin. Table and cache are singletons, so TearDown resets both.
 */
#include "city/skin_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/net/sqlite_shell.h"
#include "tests/support/test_support.h"

namespace {

class SkinTableTest : public ::testing::Test {
protected:
  void TearDown() override {
    CSkinTable::GetInstance()->Clear();
    TextureCache::DestroyInstance();
  }
};

TEST_F(SkinTableTest, FindsRecordsByIdAndKeepsThemWhereTheyAre) {
  CSkinInfo& added = CSkinTable::GetInstance()->Add(345);
  EXPECT_EQ(added.skinId, 345);
  EXPECT_EQ(added.layoutTimeout, -1);
  EXPECT_EQ(added.layoutMaxTimeout, -1);
  EXPECT_EQ(added.flags, 0u);
  EXPECT_EQ(added.cache.textureId, 0);
  // Ninety-nine more records give the table reason to grow. The reference must stay valid, and
  // adding 345 again must return the existing record.
  for (int id = 1; id < 100; ++id) CSkinTable::GetInstance()->Add(id);
  EXPECT_EQ(&CSkinTable::GetInstance()->Add(345), &added);

  CSkinInfo* found = nullptr;
  ASSERT_TRUE(FindLoadedCityItem(345, found));
  EXPECT_EQ(found, &added);
  EXPECT_FALSE(FindLoadedCityItem(346, found));
  CSkinTable::GetInstance()->Remove(345);
  EXPECT_FALSE(FindLoadedCityItem(345, found));
}

// Entering a city gives the skins of the table the files the cache holds for them, by skin id
// and, for a skin without one, by its page.
TEST_F(SkinTableTest, TheTextureCacheFindsAndWalksTheSkins) {
  vektest::TempDir dir;
  InstallSkinTableInTextureCache();
  TextureCache* cache = TextureCache::GetInstance();
  bool created = false;
  ASSERT_TRUE(cache->Open(CString(dir.str().c_str()), created));
  ASSERT_EQ(vektest::RunSqliteShell((dir / "TDB").string(),
                                    "insert into texturetable values (2, 8, 8, 0, 50, 128, 12, 7, 9, 1, 'c12\\7.tcf', "
                                    "'http://x/a');"
                                    "insert into texturetable values (3, 16, 4, 0, 60, 128, 5, 1, 9, 1, 'c5\\1.tcf', "
                                    "'http://x/b');")
                .exitCode,
            0);
  CSkinTable::GetInstance()->Add(7).url = L"http://x/a";
  // Row 2 is for city 12 and skin 7, so skin 7 matches by id. No row names skin 8; it gets row 3
  // because page, width 16 and height 4 agree, and keeps that row's city 5.
  CSkinInfo& byPage = CSkinTable::GetInstance()->Add(8);
  byPage.url = L"http://x/b";
  byPage.width = 16;
  byPage.height = 4;
  ASSERT_TRUE(cache->SetCity(12, nullptr, false, 0, 0));

  CSkinInfo* skin = nullptr;
  ASSERT_TRUE(FindLoadedCityItem(7, skin));
  EXPECT_EQ(skin->cache.textureId, 2);
  EXPECT_EQ(skin->cache.path, L"c12\\7.tcf");
  EXPECT_EQ(byPage.cache.textureId, 3);
  EXPECT_EQ(byPage.cache.cityId, 5u);
}

}  // namespace
