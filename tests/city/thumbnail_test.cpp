/*
 * Tests the thumbnail cache from header bytes up to the order in which its files are saved and
 * loaded, with a fake texture store in place of a device. SaveThumbnails writes the store's images
 * to a file for the city; LoadThumbnails picks a valid copy among primary, alternate and backup
 * and puts the images back on their quads. ApplyThumbnailResource is the other way in, for
 * received images. Skin table, level and saving switch are global, so the fixture resets them
 * before each test, and message boxes are recorded to tell silent failures from reported ones.
 */
#include "city/thumbnail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "city/city_resource_loader_targets.h"
#include "city/skin_table.h"
#include "platform/ui/answerer.h"
#include "tests/city/thumbnail_test_support.h"
#include "tests/support/test_support.h"

namespace {

using thumbtest::AddThumbnailItems;
using thumbtest::FakeThumbnailTextures;
using thumbtest::ItemFlags;

// Builds a file in memory, with the body first because the header needs its size. The deltas make
// the header disagree with the body: two records with countDelta 1 claim three, and sizeDelta -1
// claims one byte too few. Each record's stamp is its id times 1000.
std::string ThumbFileBytes(const std::vector<std::pair<int, std::string>>& records, int countDelta = 0,
                           int sizeDelta = 0) {
  std::string body;
  for (const auto& [id, data] : records) {
    const auto header = EncodeThumbnailRecordHeader({id * 1000LL, id, static_cast<std::uint32_t>(data.size())});
    body.append(reinterpret_cast<const char*>(header.data()), header.size()).append(data);
  }
  CThumbnailFileHeader header;
  header.version = kThumbnailFileVersion;
  // A negative delta wraps when cast to unsigned, and the wrapping addition then subtracts it, so
  // -1 still yields one byte less.
  header.totalSize = kThumbnailHeaderBytes + body.size() + static_cast<std::uint64_t>(sizeDelta);
  header.recordCount = static_cast<std::uint32_t>(static_cast<int>(records.size()) + countDelta);
  const auto bytes = EncodeThumbnailHeader(header);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + body;
}

// Members are built in declaration order: textures before the cache that is constructed from it,
// and answers before the scope that installs it.
class ThumbnailTest : public ::testing::Test {
protected:
  void SetUp() override {
    CSkinTable::GetInstance()->Clear();
    SetThumbnailLevel(kThumbnailLevelBeforeFirstCity);
    // The switch is handed out by reference and outlives a test, so it is put back here in case an
    // earlier one left it on.
    CThumbnailCache::SavingSuppressed() = false;
    cache.SetFolder(dir.path().wstring());
    cache.SetCityId(7);
  }
  void TearDown() override { CSkinTable::GetInstance()->Clear(); }

  std::filesystem::path PathOf(const wchar_t* ext) const {
    return std::filesystem::path(ThumbnailFilePath(dir.path().wstring(), 7, ext));
  }
  std::vector<std::wstring> BoxTexts() const {
    std::vector<std::wstring> texts;
    for (const auto& box : answers->Boxes()) texts.push_back(box.box.text.GetString());
    return texts;
  }

  vektest::TempDir dir;
  FakeThumbnailTextures textures;
  CThumbnailCache cache{textures};
  std::shared_ptr<plat::ScriptedAnswerer> answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answers};
};

// In these rows the level stays between 3 and 5. Turning the switch on lowers it by one, from 4 to
// 3 for m 6 and from 5 to 4 for m 1 with 3000 items, but m 0 without items stays at 5.
TEST(ThumbnailLevelTest, TableAndWidths) {
  struct Case {
    int m;
    std::size_t items;
    bool on;
    int level;
  } cases[] = {
      {6, 100, false, 4}, {6, 100, true, 3}, {6, 2250, false, 4}, {6, 2249, true, 3}, {0, 0, true, 5},
      {1, 3000, false, 5}, {1, 3000, true, 4}, {7, 10, false, 3}, {15, 5000, true, 3}, {-2, 0, false, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseThumbnailLevel(c.m, c.items, c.on), c.level) << c.m << " " << c.items << " " << c.on;

  // The widths are 1024 halved once per level: 1024 / 8 = 128 at level 3, 1 at level 10, and
  // nothing left at 11.
  EXPECT_EQ(ThumbnailWidthOfLevel(3), 128);
  EXPECT_EQ(ThumbnailWidthOfLevel(10), 1);
  EXPECT_EQ(ThumbnailWidthOfLevel(11), 0);
  EXPECT_EQ(StoredThumbnailWidth(512, 3), 128);
  // 512 needs two halvings to reach 128. An image no wider than the level's width keeps its own,
  // so 100 stays 100.
  EXPECT_EQ(ThumbnailSkipLevels(512, 3), 2);
  EXPECT_EQ(StoredThumbnailWidth(100, 3), 100);
  EXPECT_EQ(StoredThumbnailWidth(128, 3), 128);
  EXPECT_EQ(StoredThumbnailWidth(1024, 5), 32);
}

TEST(ThumbnailLevelTest, PathIsTheCityFileInTheFolder) {
  EXPECT_EQ(ThumbnailFilePath(L"/tmp/cache", 42, kThumbnailAlternateExt), L"/tmp/cache/thumbnails_42.cto");
}

TEST_F(ThumbnailTest, WrittenThumbnailsReadBackOntoTheSameQuads) {
  AddThumbnailItems({1, 2, 3, 4});
  // Of the four items only 1 and 3 get a record: 2 is flagged out of the cache and 4 has no image.
  // Image 9 has no item and is left out as well. The header's item count still covers all four.
  CSkinTable::GetInstance()->Update(2, [](CSkinInfo& skin) { skin.flags |= kItemFlagNoThumbnailCache; });
  textures.images = {{1, "one"}, {2, "two"}, {3, "three"}, {9, "orphan"}};
  cache.ApplyThumbnailResource(9, 77000, nullptr, 0);  // only the stamp counts
  cache.primaryFileOnly = true;
  ASSERT_TRUE(cache.SaveThumbnails());

  CThumbnailFileHeader header;
  ASSERT_TRUE(ReadThumbnailHeader(PathOf(kThumbnailPrimaryExt).wstring(), header));
  EXPECT_EQ(header.version, kThumbnailFileVersion);
  EXPECT_EQ(header.recordCount, 2u);
  EXPECT_EQ(header.itemCount, 4u);
  EXPECT_EQ(header.newestStamp, 77000);
  EXPECT_EQ(header.totalSize, std::filesystem::file_size(PathOf(kThumbnailPrimaryExt)));

  // An empty store shows that the images come from the file. The skin table is shared by both
  // caches, so the flags checked below are set by this load.
  FakeThumbnailTextures fresh;
  CThumbnailCache reader(fresh);
  reader.SetFolder(dir.path().wstring());
  reader.SetCityId(7);
  ASSERT_TRUE(reader.LoadThumbnails(false, 7, nullptr));
  EXPECT_EQ(fresh.images, (std::map<int, std::string>{{1, "one"}, {3, "three"}}));
  EXPECT_EQ(fresh.shown, (std::set<int>{1, 3}));
  EXPECT_EQ(ItemFlags(1) & kItemFlagHasThumbnail, kItemFlagHasThumbnail);
  EXPECT_EQ(ItemFlags(3) & kItemFlagHasThumbnail, kItemFlagHasThumbnail);
  EXPECT_EQ(ItemFlags(4) & kItemFlagHasThumbnail, 0u);
  EXPECT_TRUE(answers->Boxes().empty());

  // Read again: quads that already show their thumbnail are not made again.
  fresh.images[1] = "kept";
  ASSERT_TRUE(ReadThumbnailFile(fresh, PathOf(kThumbnailPrimaryExt).wstring()));
  EXPECT_EQ(fresh.images[1], "kept");
}

TEST_F(ThumbnailTest, UnreadableImagesAndUnsavableTexturesAreLeftOut) {
  AddThumbnailItems({1, 2, 3});
  textures.images = {{1, "one"}, {2, "two"}, {3, "BAD image"}};
  // The fake refuses to save quad 2 and does not accept an image beginning with BAD. Neither makes
  // the save or the load fail as a whole; the remaining quad comes through.
  textures.unsavable = {2};
  cache.primaryFileOnly = true;
  ASSERT_TRUE(cache.SaveThumbnails());
  FakeThumbnailTextures fresh;
  ASSERT_TRUE(ReadThumbnailFile(fresh, PathOf(kThumbnailPrimaryExt).wstring()));
  EXPECT_EQ(fresh.images, (std::map<int, std::string>{{1, "one"}}));
  EXPECT_EQ(ItemFlags(3) & kItemFlagHasThumbnail, 0u);
}

TEST_F(ThumbnailTest, SavingGoesToTheAlternateFileAndDropsThePrimary) {
  AddThumbnailItems({1});
  textures.images = {{1, "one"}};
  vektest::WriteFile(PathOf(kThumbnailPrimaryExt), ThumbFileBytes({{1, "old"}}));
  int released = 0;
  // Runs once for each save.
  cache.beforeSave = [&released] { ++released; };
  ASSERT_TRUE(cache.SaveThumbnails());
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(std::filesystem::exists(PathOf(kThumbnailPrimaryExt)));
  EXPECT_TRUE(std::filesystem::exists(PathOf(kThumbnailAlternateExt)));
  // The data is written under this temporary name first, so a leftover would mean the new file
  // never took its final place.
  EXPECT_FALSE(std::filesystem::exists(PathOf(L".cto.new")));

  // Without a city there is no file to write, and the save reports false.
  cache.SetCityId(0);
  EXPECT_FALSE(cache.SaveThumbnails());
}

// Three reasons for not saving: no images, a file that cannot be made, and the switch. Each must
// return false and leave the existing copies byte for byte as they were; in particular the primary
// may not be dropped before the new file is complete.
TEST_F(ThumbnailTest, NothingToSaveOrAFailedWriteKeepsTheOldFile) {
  AddThumbnailItems({1});
  const std::string old = ThumbFileBytes({{1, "old"}});
  vektest::WriteFile(PathOf(kThumbnailPrimaryExt), old);
  vektest::WriteFile(PathOf(kThumbnailAlternateExt), old);
  // Manager 1 empty.
  EXPECT_FALSE(cache.SaveThumbnails());
  EXPECT_EQ(vektest::ReadFile(PathOf(kThumbnailAlternateExt)), old);
  EXPECT_EQ(vektest::ReadFile(PathOf(kThumbnailPrimaryExt)), old);

  // The new file cannot be made.
  textures.images = {{1, "new"}};
  // A directory under the temporary name makes opening it for writing fail.
  std::filesystem::create_directory(dir.path() / "thumbnails_7.cto.new");
  EXPECT_FALSE(cache.SaveThumbnails());
  EXPECT_EQ(vektest::ReadFile(PathOf(kThumbnailAlternateExt)), old);
  EXPECT_EQ(vektest::ReadFile(PathOf(kThumbnailPrimaryExt)), old);

  // Saving switched off.
  std::filesystem::remove(dir.path() / "thumbnails_7.cto.new");
  // The image is still in the store and the obstacle is gone, so only the switch can stop this
  // save.
  CThumbnailCache::SavingSuppressed() = true;
  EXPECT_FALSE(cache.SaveThumbnails());
  CThumbnailCache::SavingSuppressed() = false;
  EXPECT_EQ(vektest::ReadFile(PathOf(kThumbnailAlternateExt)), old);
}

// The order is primary, alternate, backup. A load from the alternate refreshes the backup, and a
// load from the backup restores the alternate, so one good copy is enough to recover.
TEST_F(ThumbnailTest, LoadOrderFallsBackAndRepairsTheCopies) {
  AddThumbnailItems({1, 2});
  // Primary one byte short of its header's size: skipped silently.
  vektest::WriteFile(PathOf(kThumbnailPrimaryExt), ThumbFileBytes({{1, "primary"}}, 0, 1));
  vektest::WriteFile(PathOf(kThumbnailAlternateExt), ThumbFileBytes({{1, "alternate"}}));
  // City id 0 falls back to the id given to SetCityId, here 7.
  ASSERT_TRUE(cache.LoadThumbnails(false, 0, nullptr));
  EXPECT_EQ(textures.images[1], "alternate");
  EXPECT_EQ(vektest::ReadFile(PathOf(kThumbnailBackupExt)), vektest::ReadFile(PathOf(kThumbnailAlternateExt)));
  EXPECT_TRUE(answers->Boxes().empty());

  // Only the backup: loaded and copied back.
  std::filesystem::remove(PathOf(kThumbnailPrimaryExt));
  std::filesystem::remove(PathOf(kThumbnailAlternateExt));
  FakeThumbnailTextures fresh;
  CThumbnailCache second(fresh);
  second.SetFolder(dir.path().wstring());
  second.SetCityId(7);
  ASSERT_TRUE(second.LoadThumbnails(false, 0, nullptr));
  EXPECT_EQ(fresh.images[1], "alternate");
  EXPECT_TRUE(std::filesystem::exists(PathOf(kThumbnailAlternateExt)));

  // Skip-primary reads past a good primary.
  vektest::WriteFile(PathOf(kThumbnailPrimaryExt), ThumbFileBytes({{2, "primary"}}));
  FakeThumbnailTextures third;
  CThumbnailCache skipping(third);
  skipping.SetFolder(dir.path().wstring());
  skipping.SetCityId(7);
  skipping.skipPrimary = true;
  ASSERT_TRUE(skipping.LoadThumbnails(false, 0, nullptr));
  EXPECT_EQ(third.images.count(2), 0u);

  // Header only, for another city id.
  CThumbnailFileHeader header;
  // A city id other than 0 takes precedence over the cache's own 7. There are no files for 8, so
  // this fails while 7 succeeds.
  EXPECT_FALSE(cache.LoadThumbnails(true, 8, &header));
  ASSERT_TRUE(cache.LoadThumbnails(true, 7, &header));
  EXPECT_EQ(header.recordCount, 1u);
}

// Each case goes through ValidateThumbnailFile and ReadThumbnailHeader. Wrong counts, sizes and
// versions fail silently; a read that breaks off inside a record also shows a box.
TEST_F(ThumbnailTest, ValidationFailures) {
  const std::wstring path = PathOf(kThumbnailPrimaryExt).wstring();
  struct Case {
    const char* name;
    std::string bytes;
    const wchar_t* box;  // null: no box
  };
  std::string badVersion = ThumbFileBytes({{1, "x"}});
  // The version is stored low byte first, so this turns 10015 (0x271F) into 10016 (0x2720).
  badVersion[0] = 0x20;
  // A record header cut after 8 of its 16 bytes.
  std::string shortHeader = ThumbFileBytes({{1, "abc"}});
  // Removes the 3 payload bytes and half of the record header, leaving 40 + 8 = 48 bytes while the
  // header still claims 59.
  shortHeader.resize(shortHeader.size() - 3 - 8);
  std::string shortHeaderFixed = shortHeader;
  {
    CThumbnailFileHeader h = DecodeThumbnailHeader(reinterpret_cast<const BYTE*>(shortHeader.data()));
    // With the size corrected to 48 the size check passes, and the failure comes from reading the
    // record header itself.
    h.totalSize = shortHeader.size();
    const auto bytes = EncodeThumbnailHeader(h);
    shortHeaderFixed.replace(0, bytes.size(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // A payload length near 4 GiB that the file does not hold: no allocation, a failed data read.
  std::string hugePayload = ThumbFileBytes({{1, "abc"}});
  const auto huge = EncodeThumbnailRecordHeader({1, 1, 0xFFFFFFF0u});
  // Overwrites the record header right after the file header. The file keeps its length, so the
  // total size still agrees and only the payload read can fail.
  hugePayload.replace(kThumbnailHeaderBytes, huge.size(), reinterpret_cast<const char*>(huge.data()), huge.size());
  const Case cases[] = {
      {"one record short", ThumbFileBytes({{1, "a"}, {2, "b"}}, 1), nullptr},
      {"size off by one", ThumbFileBytes({{1, "a"}}, 0, -1), nullptr},
      {"version", badVersion, nullptr},
      {"empty file", "", nullptr},
      {"truncated record header", shortHeaderFixed, L" ( 1.5696 )"},
      {"payload past the end", hugePayload, L" ( 1.5725 )"},
  };
  std::size_t boxes = 0;
  for (const Case& c : cases) {
    vektest::WriteFile(PathOf(kThumbnailPrimaryExt), c.bytes);
    CThumbnailFileReader reader(path);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_FALSE(ValidateThumbnailFile(reader.File())) << c.name;
    CThumbnailFileHeader header;
    // Set to a value the file does not contain, to show that a failed read clears the header
    // instead of leaving old numbers in it.
    header.recordCount = 99;
    EXPECT_FALSE(ReadThumbnailHeader(path, header)) << c.name;
    EXPECT_EQ(header.recordCount, 0u);
    const auto texts = BoxTexts();
    if (c.box) {
      // Both calls above validate the file, so a reported failure adds two boxes.
      ASSERT_EQ(texts.size(), boxes + 2) << c.name;
      EXPECT_EQ(texts.back(), c.box) << c.name;
      boxes += 2;
    } else {
      EXPECT_EQ(texts.size(), boxes) << c.name;
    }
  }
  // An empty body with a count of 0 is valid.
  vektest::WriteFile(PathOf(kThumbnailPrimaryExt), ThumbFileBytes({}));
  CThumbnailFileHeader header;
  EXPECT_TRUE(ReadThumbnailHeader(path, header));
  EXPECT_FALSE(ReadThumbnailHeader(PathOf(L".none").wstring(), header));
}

// The load hook's consumer hands a received resource to the cache under its quad and stamp.
TEST_F(ThumbnailTest, TheLoadersConsumerAppliesAResourceToItsQuad) {
  AddThumbnailItems({5});
  const auto consume = ThumbnailConsumer(cache);
  auto resource = std::make_unique<ResourceCPS>();
  resource->id = 5;
  resource->timestamp = 4242;
  const std::string image = "png";
  // The resource owns this array, and the consumer takes the whole resource over by move.
  resource->data.data.reset(new BYTE[image.size()]);
  std::memcpy(resource->data.data.get(), image.data(), image.size());
  resource->data.length = static_cast<LONG>(image.size());
  consume(std::move(resource));
  // A null resource is ignored: image, flag and stamp from the call before must still stand.
  consume(nullptr);
  EXPECT_EQ(textures.images[5], "png");
  EXPECT_EQ(ItemFlags(5) & kItemFlagHasThumbnail, kItemFlagHasThumbnail);
  EXPECT_EQ(cache.NewestStamp(), 4242);
}

// Follows received images through ApplyThumbnailResource: the first one for a quad makes the
// texture, at the width of the current level, and later ones only count for their stamp.
TEST_F(ThumbnailTest, ReceivedThumbnailsAreMadeOncePerQuadAtTheLevelWidth) {
  AddThumbnailItems({5, 6, 7});
  // 6's page is in a generation slot (sent through renderer slot 0); 7's went through renderer
  // slot 1 once and has no generation slot now.
  CSkinTable::GetInstance()->Update(6, [](CSkinInfo& skin) {
    // A job id other than 0 is what marks the page as being in a generation slot. Quad 7 has a
    // slot index but job id 0, so its thumbnail may be shown.
    skin.jobId = 3;
    skin.slotIndex = 0;
  });
  CSkinTable::GetInstance()->Update(7, [](CSkinInfo& skin) {
    skin.jobId = 0;
    skin.slotIndex = 1;
  });
  const std::string image = "png";
  const auto* data = reinterpret_cast<const BYTE*>(image.data());
  cache.ApplyThumbnailResource(5, 100, data, image.size());
  EXPECT_EQ(textures.widths[5], 128);
  EXPECT_EQ(ItemFlags(5) & kItemFlagHasThumbnail, kItemFlagHasThumbnail);
  EXPECT_EQ(cache.AppliedCount(), 1);

  // A second one only moves the newest stamp.
  const std::string other = "other";
  cache.ApplyThumbnailResource(5, 300, reinterpret_cast<const BYTE*>(other.data()), other.size());
  EXPECT_EQ(textures.images[5], "png");
  EXPECT_EQ(cache.NewestStamp(), 300);
  EXPECT_EQ(cache.AppliedCount(), 1);

  // A quad whose page sits in a slot gets the texture but not on the quad; an unknown quad
  // gets the texture and no item flag; an unreadable image nothing.
  SetThumbnailLevel(5);
  cache.ApplyThumbnailResource(6, 50, data, image.size());
  EXPECT_EQ(textures.widths[6], 32);
  EXPECT_EQ(textures.shown.count(6), 0u);
  cache.ApplyThumbnailResource(7, 50, data, image.size());
  EXPECT_EQ(textures.shown.count(7), 1u) << "no generation slot: the thumbnail goes on the quad";
  cache.ApplyThumbnailResource(77, 50, data, image.size());
  EXPECT_TRUE(textures.Has(77));
  const std::string bad = "BAD";
  cache.ApplyThumbnailResource(8, 50, reinterpret_cast<const BYTE*>(bad.data()), bad.size());
  EXPECT_FALSE(textures.Has(8));
  // The images after 300 carried stamp 50; the newest stamp only rises.
  EXPECT_EQ(cache.NewestStamp(), 300);
  // Quads 5, 6, 7 and 77 all got a texture, yet the count is 3, so it is not the number of
  // textures made.
  EXPECT_EQ(cache.AppliedCount(), 3);

  cache.SetCityId(9);
  // City 9 has no file, and the step still returns true. It also chooses the level anew, from 5
  // back to 3, as the level table gives for 6 with few items and the switch on.
  EXPECT_TRUE(cache.LoadThumbnailsStep(6, true));
  EXPECT_EQ(GetThumbnailLevel(), 3);
}

}  // namespace
