// The new password as another process (the sqlite3 shell) reads it from the user's hive: neither
// the password nor its digest lies there in the clear.
#include "app/password_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/settings.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/ui/answerer.h"
#include "tests/platform/registry/home_support.h"

namespace {

// Asks the sqlite3 command line tool for the saved row, so the test judges what lies in the hive
// and not what the settings object holds in memory. The reply is the SQLite type, a blank and the
// bytes in hex, such as "blob 0A1B"; a child that fails is reported with its output.
std::string StoredPasswordHex() {
  const std::string sql =
      "SELECT typeof(data) || ' ' || hex(data) FROM reg_value WHERE key = 'SOFTWARE\\Vek\\Vek Browser' AND "
      "name = 'Password';";
  const auto out = vektest::RunChild({"sqlite3", plat::HiveFile(plat::Hive::CurrentUser).string(), sql});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  return out.output;
}

// Gives upper-case digits, as SQLite's hex() does, so a plain substring search can compare the
// two: "co" becomes "636F".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a signed byte from 0x80 up would shift to a negative index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(PasswordProcesses, TheSavedPasswordIsNoClearText) {
  vektest::ScopedHome home;
  // Settings built before this home was in place must not be reused.
  CVekSettings::DestroyInstance();
  CVekSettings* settings = CVekSettings::GetInstance();
  bool needsSaving = false;
  settings->ResetSettingsToDefaults(CVekSettings::kNotStored);
  settings->LoadAllSettings(&needsSaving);

  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  plat::DialogValues values;
  values.texts[L"1169"] = L"correcthorse";
  values.texts[L"1170"] = L"correcthorse";
  values.texts[L"1171"] = L"a stable";
  answerer->QueueDialogAnswer(IDOK, values);
  ASSERT_TRUE(ShowNewPasswordDialog());
  const std::string digest = plat::WideToUtf8(settings->GetText(VS_Password).GetString());
  ASSERT_EQ(digest.rfind("pbkdf2-sha256$100000$", 0), 0u) << digest;

  const std::string stored = StoredPasswordHex();
  EXPECT_EQ(stored.rfind("blob ", 0), 0u) << stored;
  // The explicit length 14 keeps the zero bytes: it is "correct" in UTF-16LE, the form a wide
  // string would leave behind.
  for (const std::string& clear : {std::string("correcthorse"), std::string("c\0o\0r\0r\0e\0c\0t\0", 14), digest})
    EXPECT_EQ(stored.find(Hex(clear)), std::string::npos) << clear;

  // Read back by a fresh start, it still accepts the password.
  CVekSettings::DestroyInstance();
  settings = CVekSettings::GetInstance();
  settings->ResetSettingsToDefaults(CVekSettings::kNotStored);
  settings->LoadAllSettings(&needsSaving);
  EXPECT_TRUE(PasswordMatches(settings->GetText(VS_Password), L"correcthorse"));
  CVekSettings::DestroyInstance();
}

}  // namespace
