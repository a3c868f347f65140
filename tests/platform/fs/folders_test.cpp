/*
 * Checks where the platform layer puts its folders and what it reports as the running program. The
 * home folder comes from VEK_HOME or, when that is unset, from a path below HOME, and the known
 * folders lie directly inside it. The environment belongs to the whole process, so ScopedEnv
 * changes it for one block only and the tests after it see the old values.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Sets (or clears) an environment variable for the scope, then puts the old value back.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied before setenv can invalidate the pointer. An empty m_old means the
    // variable was not set, and the destructor then unsets it.
    if (const char* old = std::getenv(name)) m_old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

mode_t ModeOf(const std::wstring& p) {
  struct stat st {};
  EXPECT_EQ(stat(plat::WideToUtf8(p).c_str(), &st), 0);
  // Keeps the permission bits and drops the file type. After a failed stat the result is 0.
  return st.st_mode & 07777;
}

}  // namespace

TEST(FsFolders, EveryKnownFolderLiesUnderVekHome) {
  const std::wstring home = plat::VekHome();
  // Needs VEK_HOME set for the test run and without a trailing slash, since VekHome drops one.
  ASSERT_EQ(plat::WideToUtf8(home), std::getenv("VEK_HOME"));
  std::set<std::wstring> seen;
  for (plat::KnownFolder kind : {plat::KnownFolder::AppData, plat::KnownFolder::LocalAppData,
                                 plat::KnownFolder::CommonAppData, plat::KnownFolder::Temp}) {
    const std::wstring path = plat::KnownFolderPath(kind);
    EXPECT_EQ(plat::ParentOf(path), home);
    EXPECT_TRUE(plat::FolderExists(path));
    EXPECT_EQ(ModeOf(path), 0700u);
    seen.insert(path);
  }
  EXPECT_EQ(seen.size(), 4u);
  // A product folder made one level below, as callers do, works at once.
  EXPECT_TRUE(plat::CreateFolder(plat::KnownFolderPath(plat::KnownFolder::CommonAppData) + L"\\Vek"));
}

TEST(FsFolders, HomeIsCreatedPrivateOnFirstUse) {
  vektest::TempDir dir;
  {
    // None of the three levels exists yet, and the trailing slash must not appear in the result.
    ScopedEnv vekHome("VEK_HOME", (dir.str() + "/deep/er/vek/").c_str());
    EXPECT_EQ(plat::VekHome(), plat::Utf8ToWide(dir.str() + "/deep/er/vek"));
    EXPECT_EQ(ModeOf(plat::VekHome()), 0700u);
  }
  {
    ScopedEnv vekHome("VEK_HOME", nullptr);
    ScopedEnv userHome("HOME", dir.str().c_str());
    const std::wstring expected = plat::Utf8ToWide(dir.str() + "/.local/share/vek");
    EXPECT_EQ(plat::VekHome(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);
    EXPECT_EQ(plat::ParentOf(plat::KnownFolderPath(plat::KnownFolder::Temp)), expected);
  }
  {
    // A plain file where the home folder should be gives empty paths, for the home and for the
    // folders below it.
    vektest::WriteFile(dir / "a-file", "");
    ScopedEnv vekHome("VEK_HOME", (dir.str() + "/a-file").c_str());
    EXPECT_TRUE(plat::VekHome().empty());
    EXPECT_TRUE(plat::KnownFolderPath(plat::KnownFolder::AppData).empty());
  }
}

TEST(FsFolders, ModulePathIsThisProgram) {
  const std::wstring path = plat::ModulePath();
  EXPECT_EQ(plat::FileNameOf(path), L"platform_fs_unit_tests");
  const std::wstring folder = plat::ModuleFolder();
  // The final empty part gives the expected path a trailing separator. ModuleFolder keeps its own,
  // so folder and file name join without adding one.
  EXPECT_EQ(fs::path(plat::WideToUtf8(folder)), vektest::BinaryDir() / "tests" / "platform" / "fs" / "");
  EXPECT_EQ(folder + plat::FileNameOf(path), path);
}
