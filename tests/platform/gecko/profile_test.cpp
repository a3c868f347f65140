/*
 * Checks how an engine profile folder is prepared and how its user.js text is built. The first two
 * tests look at pure string functions, one quoting a value and one assembling the preference
 * lines. The last runs the folder step against real directories and reads back the user.js it
 * wrote. That test is a sequence on one profile folder, so each step relies on what the step
 * before left on disk.
 */
#include "platform/gecko/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"

namespace {

using namespace plat::gecko;

TEST(EngineProfile, QuotesPreferenceStrings) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"line\nbreak\x01", R"("line\u000abreak\u0001")"},
      {"\");evil(\"", R"("\");evil(\"")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotePrefString(c.in), c.out);
}

TEST(EngineProfile, UserJsHasTheQuietPreferencesThenTheOwnersOnes) {
  // The second name holds a quote, so names must be escaped like values.
  const std::string js = UserJs({{"network.proxy.type", 1}, {"x\"y", std::string("v")}, {"b", false}});
  EXPECT_NE(js.find("user_pref(\"dom.send_after_paint_to_content\", true);\n"), std::string::npos);
  EXPECT_NE(js.find("user_pref(\"app.update.auto\", false);\n"), std::string::npos);
  EXPECT_NE(js.find("user_pref(\"toolkit.telemetry.enabled\", false);\n"), std::string::npos);
  EXPECT_NE(js.find("user_pref(\"network.captive-portal-service.enabled\", false);\n"), std::string::npos);
  const auto own = js.find("user_pref(\"network.proxy.type\", 1);\n");
  ASSERT_NE(own, std::string::npos);
  // Firefox lets the last line for a name win, so the owner's lines must follow the built-in ones
  // to override them.
  EXPECT_GT(own, js.find("dom.send_after_paint_to_content"));
  EXPECT_NE(js.find("user_pref(\"x\\\"y\", \"v\");\n"), std::string::npos);
  EXPECT_NE(js.find("user_pref(\"b\", false);\n"), std::string::npos);
}

TEST(EngineProfile, PreparesOnlyItsOwnFolders) {
  vektest::TempDir dir;
  // The parent folder "home" is not created here, so PrepareProfile has to make the whole path.
  const auto profile = dir / "home" / "engine-profile";
  std::string why;
  ASSERT_TRUE(PrepareProfile(profile.string(), true, {}, why)) << why;
  struct stat st {};
  ASSERT_EQ(::stat(profile.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must give access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(vektest::ReadFile(profile / "user.js").find("dom.send_after_paint_to_content"), std::string::npos);
  // Downloads go to the program's home, not a folder of the user's.
  const std::string home = std::getenv("VEK_HOME");
  EXPECT_NE(vektest::ReadFile(profile / "user.js").find("user_pref(\"browser.download.dir\", \"" + home + "/downloads\");"),
            std::string::npos)
      << vektest::ReadFile(profile / "user.js");
  EXPECT_NE(vektest::ReadFile(profile / "user.js").find("user_pref(\"browser.download.folderList\", 2);"), std::string::npos);

  // A fresh start empties what an earlier start left; a kept profile keeps it.
  vektest::WriteFile(profile / "cache" / "left", "x");
  // False as the second argument keeps the folder's content, true empties it first.
  ASSERT_TRUE(PrepareProfile(profile.string(), false, {}, why)) << why;
  EXPECT_TRUE(std::filesystem::exists(profile / "cache" / "left"));
  ASSERT_TRUE(PrepareProfile(profile.string(), true, {}, why)) << why;
  EXPECT_FALSE(std::filesystem::exists(profile / "cache"));
  EXPECT_TRUE(std::filesystem::exists(profile / "user.js"));

  // A folder with files of someone else is never emptied or written into.
  const auto foreign = dir / "foreign";
  vektest::WriteFile(foreign / "precious", "keep");
  // Even a fresh start must refuse here, before deleting or writing anything.
  EXPECT_FALSE(PrepareProfile(foreign.string(), true, {}, why));
  EXPECT_EQ(why, "profile folder holds files this program did not write");
  EXPECT_TRUE(std::filesystem::exists(foreign / "precious"));
  EXPECT_FALSE(std::filesystem::exists(foreign / "user.js"));

  EXPECT_FALSE(PrepareProfile("relative/profile", true, {}, why));
}

}  // namespace
