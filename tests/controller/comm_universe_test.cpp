// The disk check before the universe request: where the cache-path setting lies on disk, and the
// disk box asked until the check passes or the user quits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/controller/comm_layer_test_host.h"
#include "controller/interface_comm_layer.h"
#include "core/settings.h"
#include "dialogs/preferences.h"
#include "events/vek_event_mgr.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/ui/answerer.h"
#include "tests/support/test_support.h"

namespace {

class CacheFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = std::getenv("VEK_HOME");
    if (old) oldHome = old;
    hadHome = old != nullptr;
    home = dir.path() / "home";
    ::setenv("VEK_HOME", home.c_str(), 1);
    ResetCommLayerProcessState();
    CVekSettings::GetInstance()->Reset();
    vektest::TestCommLayerHost().textureCacheBytes = [] { return std::uint64_t{0}; };
  }
  void TearDown() override {
    ResetCommLayerProcessState();
    Vekra::CVekEventMgr::DestroyInstance();
    if (hadHome) ::setenv("VEK_HOME", oldHome.c_str(), 1);
    else ::unsetenv("VEK_HOME");
  }
  static CInterfaceCommunicationLayer& Layer() { return *g_interfaceCommunicationLayer; }

  vektest::TempDir dir;
  std::filesystem::path home;
  std::string oldHome;
  bool hadHome = false;
};

TEST_F(CacheFolderTest, SettingMapsToAFolderOnDisk) {
  const std::wstring root = plat::Utf8ToWide(dir.path().string());
  const std::wstring vekHome = plat::VekHome();
  struct Case {
    std::wstring setting, folder;
  };
  const Case cases[] = {
      {L"", L""},
      {root + L"\\a\\b", root + L"/a/b"},
      {root + L"/a/./b\\", root + L"/a/b/"},
      {L"cache\\here", vekHome + L"/cache/here"},
      {L"cache", vekHome + L"/cache"},
  };
  for (const Case& c : cases) EXPECT_EQ(CacheFolderOnDisk(CString(c.setting)), c.folder) << plat::WideToUtf8(c.setting);
}

// The start-up work makes the cache folder; the disk check does not: a folder missing by then
// fails the check like a full disk, and nothing is made under the home.
TEST_F(CacheFolderTest, AMissingDefaultCacheFolderAsksAndIsNotMade) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser | CVekSettings::kLocalMachine);
  const std::wstring setting = settings->GetText(VS_CachePath).str();
  ASSERT_NE(setting.find(L'\\'), std::wstring::npos) << "the default is a program path";

  answerer->QueueBoxAnswer(IDCANCEL);
  EXPECT_FALSE(Layer().DoEnsureFreeDiskSpace());
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(home / "commonappdata" / "Vek" / "Cache"));

  // Once there (as the start-up work leaves it), the check passes without a question.
  std::filesystem::create_directories(plat::NativePath(CacheFolderOnDisk(CString(setting))));
  vektest::TestCommLayerHost().textureCacheBytes = [] { return std::uint64_t{600} << 20; };
  EXPECT_TRUE(Layer().DoEnsureFreeDiskSpace());
  EXPECT_EQ(answerer->Boxes().size(), 1u);
}

TEST_F(CacheFolderTest, ShortDiskAsksAgainAfterEachVisitToThePreferencesUntilCancel) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  // A file in the folder's way: the folder can never be made.
  vektest::WriteFile(dir.path() / "blocked", "x");
  CVekSettings::GetInstance()->SetText(VS_CachePath, plat::Utf8ToWide((dir.path() / "blocked").string()).c_str());
  int preferences = 0;
  vektest::TestCommLayerHost().runPreferences = [&preferences](PreferencesValues&) { ++preferences; };
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueBoxAnswer(IDCANCEL);
  EXPECT_FALSE(Layer().DoEnsureFreeDiskSpace());
  EXPECT_EQ(answerer->Boxes().size(), 3u);
  EXPECT_EQ(preferences, 2);
}

}  // namespace
