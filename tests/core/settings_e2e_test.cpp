/*
 * Runs the start-up sequence on an empty home and then reads the hive files with a separate
 * sqlite3 process, so the values are seen as stored and not as held in memory. The settings object
 * is destroyed before the reading starts.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "tests/platform/registry/home_support.h"

namespace {

// The sqlite3 shell, a process of its own, reads what the start-up wrote.
std::string Stored(plat::Hive hive, const char* name) {
  // Gives the type and the data in one line, with binary data reduced to the word "blob"; a
  // missing value gives no output at all.
  const std::string sql =
      std::string("SELECT type || ' ' || CASE typeof(data) WHEN 'blob' THEN 'blob' ELSE data END FROM reg_value"
                  " WHERE key = 'SOFTWARE\\Vek\\Vek Browser' AND name = '") +
      name + "';";
  const auto out = vektest::RunChild({"sqlite3", plat::HiveFile(hive).string(), sql});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  return out.output;
}

TEST(SettingsProcesses, StartUpOnAnEmptyHomeIsReadByAnotherProcess) {
  vektest::ScopedHome home;
  CVekSettings::DestroyInstance();
  CVekSettings* s = CVekSettings::GetInstance();
  bool needsSaving = false;
  s->ResetSettingsToDefaults(CVekSettings::kNotStored);
  s->LoadAllSettings(&needsSaving);
  ASSERT_TRUE(s->SaveAllSettings(false));
  CVekSettings::DestroyInstance();

  // The leading 4, 1 and 3 are REG_DWORD, REG_SZ and REG_BINARY.
  EXPECT_EQ(Stored(plat::Hive::CurrentUser, "PrefsVersion"), "4 18\n");
  EXPECT_EQ(Stored(plat::Hive::LocalMachine, "PrefsVersion"), "4 18\n");
  EXPECT_EQ(Stored(plat::Hive::LocalMachine, "CacheSizeLimit"), "4 4000000\n");
  EXPECT_EQ(Stored(plat::Hive::CurrentUser, "PasswordHint"), "1 No hint set.\n");
  EXPECT_EQ(Stored(plat::Hive::CurrentUser, "Password"), "3 blob\n");
  EXPECT_EQ(Stored(plat::Hive::LocalMachine, "UserMoveSpeed"), "");
}

}  // namespace
