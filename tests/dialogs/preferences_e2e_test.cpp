// What the Preferences pages change, saved as the controller saves it, read back from the hive by
// another process (the sqlite3 shell).
#include "dialogs/preferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/settings.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/preferences_test_host.h"
#include "tests/platform/registry/home_support.h"

namespace {

// Asks a separate sqlite3 process for one value. Its output ends with a line break, which is why
// the expected texts do too; a missing value gives an empty string and fails the comparison.
std::string Stored(const char* name) {
  // The doubled backslashes are C++ escapes. SQLite gets single ones and takes them literally.
  const std::string sql = std::string("SELECT data FROM reg_value WHERE key = 'SOFTWARE\\Vek\\Vek Browser' AND name = '") +
                          name + "';";
  const auto out = vektest::RunChild({"sqlite3", plat::HiveFile(plat::Hive::LocalMachine).string(), sql});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  return out.output;
}

TEST(PreferencesProcesses, TheChangedValuesLandInTheMachineHive) {
  vektest::ScopedHome home;
  CVekSettings::DestroyInstance();
  CVekSettings& settings = *CVekSettings::GetInstance();
  // Starts from the defaults in all three groups, so the values read back can only come from the
  // dialog.
  settings.ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser | CVekSettings::kLocalMachine);
  (void)vektest::FreshPreferencesTestHost();
  auto driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
  PreferencesValues values;
  CPreferences dialog(values);
  driver->Then([&](HWND, const plat::DialogRequest&) {
    const HWND page = dialog.m_tabCtrl.GetPage(1)->m_hWnd;
    // Below the minimum, so 500 is kept, and with it a reduction of 15 percent, 75. Times 1000
    // these are the 500000 and 75000 expected below.
    SetDlgItemTextW(page, CPreferencesTabAdvanced::IDC_CACHE_SIZE, L"200");
    SendDlgItemMessageW(page, CPreferencesTabAdvanced::IDC_MANUAL_PROXY, BM_CLICK, 0, 0);
    SetDlgItemTextW(page, CPreferencesTabAdvanced::IDC_PROXY_PORT, L"8080");
    return plat::DialogAnswer{IDOK, {}};
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  ASSERT_TRUE(settings.SaveAllSettings(false));
  // The hives are closed first, so that the other process reads what was written and does not meet
  // an open database.
  plat::CloseRegistryHives();
  EXPECT_EQ(Stored("CacheSizeLimit"), "500000\n");  // stored times 1000
  EXPECT_EQ(Stored("CacheSizeReduction"), "75000\n");
  EXPECT_EQ(Stored("UseProxy"), "1000\n");
  EXPECT_EQ(Stored("ProxyPort"), "8080000\n");
  CVekSettings::DestroyInstance();
}

}  // namespace
