/*
 * Checks which files the cache cleaning deletes and which it leaves, on real files in a temporary
 * folder. The fixture points the cache setting at a new folder and marks it; a test then fills it
 * with one-byte files, runs a cleaning function and compares the whole list of what remains, so a
 * file wrongly kept shows up as well as one wrongly deleted. The marker has to come before the
 * files, because a folder with content is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "controller/main_controller.h"
#include "controller/system/cache_files.h"
#include "core/settings.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

CString CacheCleanText(const fs::path& path) { return CString(plat::Utf8ToWide(path.string())); }

// Every file left under the folder, relative to it.
std::set<std::string> CacheCleanFilesLeft(const fs::path& root) {
  // A set gives a fixed order to compare, as the directory iterator promises none.
  std::set<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) left.insert(fs::relative(entry.path(), root).generic_string());
  return left;
}

class CacheCleanupTest : public ::testing::Test {
protected:
  void SetUp() override {
    cache = dir / "cache";
    CVekSettings::GetInstance()->SetText(VS_CacheFolder, CacheCleanText(cache));
    ASSERT_EQ(CVekSettings::GetInstance()->GetText(VS_CacheFolder), CacheCleanText(cache));
    ASSERT_TRUE(MarkCacheFolder(CacheCleanText(cache)));
  }
  // The settings object is shared by the whole process, so the folder must not stay set for later
  // tests.
  void TearDown() override { CVekSettings::GetInstance()->ClearText(VS_CacheFolder); }

  void Put(const std::string& relative) { vektest::WriteFile(cache / relative, "x"); }

  vektest::TempDir dir;
  fs::path cache;
};

TEST_F(CacheCleanupTest, TopLevelKindsSurviveInSubFoldersAndTheRestGoesEverywhere) {
  const std::string kinds[] = {"scf", "ctb", "ctp", "cto", "txt", "dds", "xml", "ooo",
                               "jpg", "scache", "old", "dat", "ttv", "rec", "res"};
  // a.ctb goes but sub/deeper/b.ctb stays, while for dds both copies go.
  const std::set<std::string> topLevelOnly = {"ctb", "ctp", "cto", "old", "dat", "ttv"};
  std::set<std::string> expected = {"vek-cache.marker", "keep.bin", "sub/deeper/keep.bin"};
  for (const std::string& kind : kinds) {
    Put("a." + kind);
    Put("sub/deeper/b." + kind);
    if (topLevelOnly.count(kind)) expected.insert("sub/deeper/b." + kind);
  }
  Put("keep.bin");
  Put("sub/deeper/keep.bin");
  // The .bin suffix is not a deletable kind, as keep.bin shows, so these files go because of their
  // folder: 0 to 7 are emptied, 8 and 9 are kept.
  for (unsigned i = 0; i <= 9; ++i) Put("CacheVek-28-" + std::to_string(i) + "/page/profile.bin");
  for (unsigned i = 8; i <= 9; ++i) expected.insert("CacheVek-28-" + std::to_string(i) + "/page/profile.bin");
  vektest::WriteFile(dir / "outside.dds", "x");

  DeleteAllCacheFilesIn(CacheCleanText(cache));

  EXPECT_EQ(CacheCleanFilesLeft(cache), expected);
  EXPECT_TRUE(fs::exists(dir / "outside.dds"));
  // Emptied folders are removed, the renderer folders 0 to 7 among them once their files are gone.
  EXPECT_FALSE(fs::exists(cache / "CacheVek-28-0" / "page"));
  // Still holds keep.bin, so it does not count as emptied.
  EXPECT_TRUE(fs::exists(cache / "sub" / "deeper"));
  EXPECT_TRUE(fs::exists(cache));
}

TEST_F(CacheCleanupTest, TheControllerDeletesByKindAndEmptiesOnlyItsRendererFolders) {
  Put("a.ttv");
  Put("sub/b.ttv");
  Put("c.dds");
  for (unsigned i = 0; i <= 8; ++i) Put("CacheVek-28-" + std::to_string(i) + "/x.js");
  CMainController* controller = CMainController::GetInstance();
  controller->DeleteTtvFiles();
  controller->DoClearRendererCacheFolders();
  // b.ttv lies below the top level, c.dds belongs to neither call, and folder 8 is past the last
  // renderer folder.
  EXPECT_EQ(CacheCleanFilesLeft(cache),
            (std::set<std::string>{"vek-cache.marker", "sub/b.ttv", "c.dds", "CacheVek-28-8/x.js"}));
  // Unlike the full cleaning, this call empties the folders and leaves them standing.
  for (unsigned i = 0; i < 8; ++i) EXPECT_TRUE(fs::is_directory(cache / ("CacheVek-28-" + std::to_string(i))));
  // An empty suffix matches nothing rather than everything.
  controller->DeleteCacheFiles(CString(), true);
  EXPECT_TRUE(fs::exists(cache / "c.dds"));
}

TEST_F(CacheCleanupTest, AFolderWithoutTheMarkerOrAnEmptySettingIsLeftAlone) {
  const fs::path foreign = dir / "documents";
  vektest::WriteFile(foreign / "letter.txt", "x");
  vektest::WriteFile(foreign / "CacheVek-28-0" / "a.bin", "x");
  EXPECT_FALSE(MarkCacheFolder(CacheCleanText(foreign)));  // not empty: never claimed
  // letter.txt has the suffix, so the missing marker alone accounts for the result of 0.
  EXPECT_EQ(DeleteCacheFilesIn(CacheCleanText(foreign), CString(L".txt"), true), 0);
  DeleteAllCacheFilesIn(CacheCleanText(foreign));
  EXPECT_EQ(CacheCleanFilesLeft(foreign), (std::set<std::string>{"CacheVek-28-0/a.bin", "letter.txt"}));

  Put("a.txt");
  // The folder still has its marker here, so the empty setting is what stops the deletion.
  CVekSettings::GetInstance()->SetText(VS_CacheFolder, CString());
  CMainController::GetInstance()->DeleteCacheFiles(CString(L".txt"), true);
  EXPECT_TRUE(fs::exists(cache / "a.txt"));
}

TEST_F(CacheCleanupTest, TheMarkerIsMadeOnlyInANewOrEmptyFolderAndNeverAtTheRootOrHome) {
  EXPECT_TRUE(MarkCacheFolder(CacheCleanText(dir / "new" / "cache")));
  EXPECT_TRUE(fs::exists(dir / "new" / "cache" / "vek-cache.marker"));
  fs::create_directories(dir / "empty");
  EXPECT_TRUE(MarkCacheFolder(CacheCleanText(dir / "empty")));
  EXPECT_TRUE(IsMarkedCacheFolder(CacheCleanText(dir / "empty")));
  EXPECT_FALSE(MarkCacheFolder(CacheCleanText("/")));
  EXPECT_FALSE(IsMarkedCacheFolder(CacheCleanText("/")));
  EXPECT_FALSE(MarkCacheFolder(CString()));

  const char* oldHome = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = oldHome ? oldHome : "";
  fs::create_directories(dir / "home");
  ::setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_FALSE(MarkCacheFolder(CacheCleanText(dir / "home")));
  // Even a marker put there by hand does not make the home folder a cache, and the trailing dot
  // must not hide that it is home.
  vektest::WriteFile(dir / "home" / "vek-cache.marker", "x");
  EXPECT_FALSE(IsMarkedCacheFolder(CacheCleanText(dir / "home" / ".")));
  ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
