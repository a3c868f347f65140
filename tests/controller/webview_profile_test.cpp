#include "controller/system/webview_profile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class WebviewProfileTest : public ::testing::Test {
protected:
  vektest::TempDir dir{"vek-profile-"};
  fs::path profile = dir.path() / "Mozilla" / "Webview";
  fs::path keep = dir.path() / "Mozilla" / "Webview_temp";
};

TEST_F(WebviewProfileTest, BookmarksSurviveTheNewProfileAndTheRestIsDropped) {
  vektest::WriteFile(profile / "abc.default" / "bookmarks.html", "<dl>mine</dl>");
  vektest::WriteFile(profile / "abc.default" / "prefs.js", "old");
  vektest::WriteFile(keep / "stale.txt", "from an earlier start");
  ASSERT_TRUE(CreateWebviewProfileIn(profile));
  EXPECT_EQ(vektest::ReadFile(profile / "abc.default" / "bookmarks.html"), "<dl>mine</dl>");
  EXPECT_FALSE(fs::exists(profile / "abc.default" / "prefs.js"));
  EXPECT_TRUE(fs::exists(profile / "user.js"));  // the new profile
  EXPECT_FALSE(fs::exists(keep));
}

TEST_F(WebviewProfileTest, WithoutBookmarksFilesStayAndEmptyFoldersGo) {
  vektest::WriteFile(profile / ".vek-engine-profile", "");  // made by an earlier start
  vektest::WriteFile(profile / "cache" / "entry", "x");
  fs::create_directories(profile / "empty" / "deeper");
  ASSERT_TRUE(CreateWebviewProfileIn(profile));
  EXPECT_TRUE(fs::exists(profile / "cache" / "entry"));
  EXPECT_FALSE(fs::exists(profile / "empty"));
  EXPECT_TRUE(fs::exists(profile / "user.js"));
  // A first start: no profile at all.
  fs::remove_all(profile);
  ASSERT_TRUE(CreateWebviewProfileIn(profile));
  EXPECT_TRUE(fs::exists(profile / "user.js"));
  // A folder of someone else's files is not taken over.
  fs::remove_all(profile);
  vektest::WriteFile(profile / "notes.txt", "the user's");
  EXPECT_FALSE(CreateWebviewProfileIn(profile));
  EXPECT_TRUE(fs::exists(profile / "notes.txt"));
}

// A start that ended with the bookmarks still aside: they are the only copy and go back.
TEST_F(WebviewProfileTest, BookmarksLeftAsideByAnEarlierStartGoBack) {
  vektest::WriteFile(keep / "abc.default" / "bookmarks.html", "<dl>kept</dl>");
  ASSERT_TRUE(CreateWebviewProfileIn(profile));
  EXPECT_EQ(vektest::ReadFile(profile / "abc.default" / "bookmarks.html"), "<dl>kept</dl>");
  EXPECT_FALSE(fs::exists(keep));
}

}  // namespace
