/*
 * Checks the settings object against registry hives kept in a temporary home: defaults, loading,
 * saving, number conversion, protected passwords and folder paths. The settings are a singleton,
 * so the fixture destroys it around each test, and a test that wants to prove something was stored
 * destroys it once more and loads again. Many tests write raw registry values first, load them
 * through the settings and then compare both memory and hive. Each setting has a mask that names
 * the hives it belongs to, and some belong to none.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/protect/protect.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "tests/platform/registry/home_support.h"

namespace {

using plat::Hive;

class Settings : public testing::Test {
protected:
  void SetUp() override {
    // An instance left over from earlier code would still hold its old values, so it goes before a
    // new one is made.
    CVekSettings::DestroyInstance();
    s = CVekSettings::GetInstance();
  }
  void TearDown() override { CVekSettings::DestroyInstance(); }

  // What the main view does at start-up.
  void StartUp(bool* needsSaving) {
    // Only settings that live in no hive get their defaults here. Stored ones are filled by the
    // load, which supplies defaults for missing values, and the save then writes them out.
    s->ResetSettingsToDefaults(CVekSettings::kNotStored);
    s->LoadAllSettings(needsSaving);
    ASSERT_TRUE(s->SaveAllSettings(false));
  }

  static plat::RegKey Key(Hive hive) {
    plat::RegKey key;
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
    EXPECT_EQ(key.Create(hive, CVekSettings::kKeyPath), ERROR_SUCCESS);
    return key;
  }
  static DWORD Dword(Hive hive, const wchar_t* name) {
    // A marker that shows up in the comparison if the query fails and leaves v alone.
    DWORD v = 0xBAD;
    EXPECT_EQ(Key(hive).QueryDword(name, v), ERROR_SUCCESS) << plat::WideToUtf8(name);
    return v;
  }
  static DWORD TypeOf(Hive hive, const wchar_t* name) {
    DWORD type = REG_NONE, size = 0;
    // A missing value reports REG_NONE, so tests can use this to check for absence too.
    return Key(hive).QueryInfo(name, type, size) == ERROR_SUCCESS ? type : REG_NONE;
  }
  static std::set<std::wstring> Names(Hive hive) {
    std::vector<plat::RegValueInfo> values;
    EXPECT_EQ(Key(hive).EnumValues(values), ERROR_SUCCESS);
    std::set<std::wstring> names;
    for (const auto& v : values) names.insert(v.name);
    return names;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the settings object
  // never outlives the home it stores into.
  vektest::ScopedHome home;
  CVekSettings* s = nullptr;
};

TEST_F(Settings, FirstStartWritesEveryStoredValueOfEachHive) {
  bool needsSaving = false;
  StartUp(&needsSaving);
  // The request comes from the absent CompressedTextures; in the user's hive a missing
  // PrefsVersion alone asks for nothing, as later tests show.
  EXPECT_TRUE(needsSaving);

  EXPECT_EQ(Dword(Hive::CurrentUser, L"PrefsVersion"), 18u);
  EXPECT_EQ(Dword(Hive::LocalMachine, L"PrefsVersion"), 18u);
  EXPECT_EQ(Dword(Hive::LocalMachine, L"CacheSizeLimit"), 4000000u);
  EXPECT_EQ(Dword(Hive::LocalMachine, L"GFXSetting"), 100u);
  EXPECT_EQ(Dword(Hive::CurrentUser, L"Flags"), 5u);
  EXPECT_EQ(Dword(Hive::CurrentUser, L"DefaultCityID"), 1000u);
  // 26 numbers, 3 64-bit values and 9 texts for the user; 19, 2 and 2 for the machine, which never
  // gets TestingVek. Values that are not stored appear in neither.
  const auto user = Names(Hive::CurrentUser);
  const auto machine = Names(Hive::LocalMachine);
  EXPECT_EQ(user.size(), 38u);
  EXPECT_EQ(machine.size(), 23u);
  for (const wchar_t* name : {L"Used Count", L"Demo run countdown", L"RUID", L"UserNickname", L"Password"})
    EXPECT_TRUE(user.count(name)) << plat::WideToUtf8(name);
  for (const wchar_t* name : {L"CPUSpeed", L"LastFromServer", L"DefaultXMLPath", L"ProxyConfigFileUrl"})
    EXPECT_TRUE(machine.count(name)) << plat::WideToUtf8(name);
  for (const wchar_t* name : {L"TestingVek", L"FOV", L"CachePath", L"Language LCID"})
    EXPECT_FALSE(user.count(name) || machine.count(name)) << plat::WideToUtf8(name);

  // A second start finds everything in place and has nothing to report.
  CVekSettings::DestroyInstance();
  // A new instance has nothing in memory, so what it finds must come from the hives.
  s = CVekSettings::GetInstance();
  needsSaving = false;
  StartUp(&needsSaving);
  EXPECT_FALSE(needsSaving);
  // Stored as 4000000 and divided by 1000 on loading.
  EXPECT_EQ(s->GetValue(VS_CacheSizeLimit), 4000.0f);
}

TEST_F(Settings, OldPrefsVersionResetsOnlyThatHive) {
  auto user = Key(Hive::CurrentUser);
  // 17 differs from the current 18, so the whole user hive falls back to defaults: the speed of
  // 3000, the nickname and the password are all dropped.
  ASSERT_EQ(user.SetDword(L"PrefsVersion", 17), ERROR_SUCCESS);
  ASSERT_EQ(user.SetDword(L"UserMoveSpeed", 3000), ERROR_SUCCESS);
  ASSERT_EQ(user.SetString(L"UserNickname", L"bob"), ERROR_SUCCESS);
  ASSERT_EQ(user.SetString(L"Password", L"old-password"), ERROR_SUCCESS);
  auto machine = Key(Hive::LocalMachine);
  ASSERT_EQ(machine.SetDword(L"PrefsVersion", 18), ERROR_SUCCESS);
  ASSERT_EQ(machine.SetDword(L"CacheSizeLimit", 1234000), ERROR_SUCCESS);

  bool needsSaving = false;
  s->LoadAllSettings(&needsSaving);
  EXPECT_TRUE(needsSaving);
  EXPECT_EQ(s->GetValue(VS_PrefsVersion), 18.0f);
  EXPECT_EQ(s->GetValue(VS_UserMoveSpeed), 2.0f);
  EXPECT_EQ(s->GetText(VS_UserNickname), L"");
  EXPECT_EQ(s->GetText(VS_Password), L"");
  // The machine's hive has the current version, so its 1234000 is kept and read as 1234.
  EXPECT_EQ(s->GetValue(VS_CacheSizeLimit), 1234.0f);

  // The user's hive was written back with its defaults at once; the machine's was not touched.
  EXPECT_EQ(Dword(Hive::CurrentUser, L"PrefsVersion"), 18u);
  EXPECT_EQ(Dword(Hive::CurrentUser, L"UserMoveSpeed"), 2000u);
  std::wstring nick = L"?";
  EXPECT_EQ(Key(Hive::CurrentUser).QueryString(L"UserNickname", nick), ERROR_SUCCESS);
  EXPECT_EQ(nick, L"");
  // Even the empty default password is stored in the protected binary form.
  EXPECT_EQ(TypeOf(Hive::CurrentUser, L"Password"), REG_BINARY);
  // Just the two values this test wrote: loading a current hive does not add the missing ones to
  // it.
  EXPECT_EQ(Names(Hive::LocalMachine).size(), 2u);
}

TEST_F(Settings, MissingPrefsVersionKeepsStoredValues) {
  auto user = Key(Hive::CurrentUser);
  ASSERT_EQ(user.SetDword(L"UserMoveSpeed", 2500), ERROR_SUCCESS);
  ASSERT_EQ(user.SetString(L"UserNickname", L"ann"), ERROR_SUCCESS);
  bool needsSaving = false;
  // No PrefsVersion was written. A missing version is treated as current, unlike a different one,
  // so the stored values survive.
  s->LoadSettingsFromHive(HKEY_CURRENT_USER, &needsSaving);
  EXPECT_FALSE(needsSaving);
  EXPECT_EQ(s->GetValue(VS_PrefsVersion), 18.0f);
  EXPECT_EQ(s->GetValue(VS_UserMoveSpeed), 2.5f);
  EXPECT_EQ(s->GetText(VS_UserNickname), L"ann");
  EXPECT_EQ(s->GetText(VS_PasswordHint), L"No hint set.");  // missing, so its default
}

TEST_F(Settings, MissingCompressedTexturesAsksForASave) {
  // The absent case has to come first: both rounds share one home, and the value written in the
  // second would still be there.
  for (const bool present : {false, true}) {
    auto machine = Key(Hive::LocalMachine);
    ASSERT_EQ(machine.SetDword(L"PrefsVersion", 18), ERROR_SUCCESS);
    if (present) {
      ASSERT_EQ(machine.SetDword(L"CompressedTextures", 1000), ERROR_SUCCESS);
    }
    bool needsSaving = false;
    s->LoadSettingsFromHive(HKEY_LOCAL_MACHINE, &needsSaving);
    EXPECT_EQ(needsSaving, !present);
  }
  s->LoadSettingsFromHive(HKEY_CLASSES_ROOT, nullptr);  // no hive bit: nothing happens
  EXPECT_FALSE(s->SaveSettingsToHive(HKEY_CLASSES_ROOT, false));
}

TEST_F(Settings, StoredNumbersReadWithScaleAndSign) {
  // Scaled settings are stored in thousandths, and the DWORD is read as signed: 0xFFFFF830 is
  // -2000 and gives -2.0, while 0xFFFFFFF8 in an unscaled setting is -8.
  const struct {
    int index;
    DWORD stored;
    float value;
  } cases[] = {
      {VS_UserMoveSpeed, 2500, 2.5f},         // scaled
      {VS_GFXSetting, 80, 80.0f},             // as stored
      {VS_TLPosX, 0xFFFFFFF8u, -8.0f},        // a window left of the screen
      {VS_CacheSizeLimit, 4000000, 4000.0f},  //
      {VS_DefaultCityID, 0xFFFFF830u, -2.0f}, // scaled and negative
      {VS_UserMoveSpeed, 320, 0.32f},         // the nearest float to the stored thousandths
  };
  for (const auto& c : cases) {
    // The raw value must go into the hive that the setting belongs to, since the load below reads
    // from there.
    const bool user = CVekSettings::MaskOf(c.index) & CVekSettings::kCurrentUser;
    ASSERT_EQ(Key(user ? Hive::CurrentUser : Hive::LocalMachine).SetDword(CVekSettings::NameOf(c.index), c.stored),
              ERROR_SUCCESS);
    EXPECT_TRUE(s->LoadSettingFromHive(c.index, user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE));
    EXPECT_EQ(s->GetValue(c.index), c.value) << c.index << " " << c.stored;
  }
}

TEST_F(Settings, NumbersAreStoredSignedAndRounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Scaled settings are multiplied by 1000 and rounded: -0.0016 becomes -1.6, then -2, stored as
  // 0xFFFFFFFE. 3.0e6 becomes 3000000000, above the signed limit of 2147483647, so the limit is
  // stored. NaN is stored as 0.
  const struct {
    int index;
    float value;
    DWORD stored;
  } cases[] = {
      {VS_CameraHeight, 0.32f, 320},           // scaled: to the nearest, not truncated to 319
      {VS_UserMoveSpeed, 0.0016f, 2},          // to the nearest thousandth, either sign
      {VS_DefaultCityID, -0.0016f, 0xFFFFFFFEu},
      {VS_TLPosX, -8.0f, 0xFFFFFFF8u},         // as is
      {VS_TLPosY, 2.7f, 2},                    // values stored as is keep their integer part
      {VS_CacheSizeLimit, 3.0e6f, 0x7FFFFFFFu},  // beyond the signed range: clamped
      {VS_CacheSizeLimit, -3.0e6f, 0x80000000u},
      {VS_CacheSizeLimit, nan, 0},
  };
  for (const auto& c : cases) {
    s->SetValue(c.index, c.value);
    // The single-value save ignores the hive mask, so even a value that is never stored can be
    // written for this check.
    ASSERT_TRUE(s->SaveSettingToHive(HKEY_CURRENT_USER, c.index));
    EXPECT_EQ(Dword(Hive::CurrentUser, CVekSettings::NameOf(c.index)), c.stored) << c.index << " " << c.value;
  }

  // A window position of -8 comes back as -8 through the program's own save and load.
  s->SetValue(VS_TLPosX, -8.0f);
  ASSERT_TRUE(s->SaveSetting(VS_TLPosX));
  // Overwritten in memory, so only the load can bring the -8 back.
  s->SetValue(VS_TLPosX, 0.0f);
  EXPECT_TRUE(s->LoadSetting(VS_TLPosX));
  EXPECT_EQ(s->GetValue(VS_TLPosX), -8.0f);
}

TEST_F(Settings, UserValuesOnlySaveSkipsOtherNumbersButWritesTexts) {
  // Fills in the texts as well; a text that was never set would not be written by the save.
  s->ResetSettingsToDefaults(CVekSettings::kCurrentUser | CVekSettings::kLocalMachine);
  // The argument narrows the numbers, not the hives: CacheSizeLimit still goes to the machine's
  // hive, while PrefsVersion is left out of the user's. Texts are written regardless of it.
  ASSERT_TRUE(s->SaveAllSettings(true));
  const auto user = Names(Hive::CurrentUser);
  const auto machine = Names(Hive::LocalMachine);
  EXPECT_TRUE(user.count(L"UserMoveSpeed"));
  EXPECT_TRUE(machine.count(L"CacheSizeLimit"));
  EXPECT_TRUE(user.count(L"SessionID"));
  EXPECT_FALSE(machine.count(L"CPUSpeed"));
  EXPECT_FALSE(machine.count(L"GFXSetting"));
  EXPECT_FALSE(user.count(L"PrefsVersion"));
  EXPECT_TRUE(user.count(L"PasswordHint"));
  EXPECT_TRUE(machine.count(L"DefaultXMLPath"));
}

TEST_F(Settings, SingleValueLoadAndSaveFollowTheirHives) {
  // PrefsVersion lives in both hives; the single save writes both.
  s->SetValue(VS_PrefsVersion, 17.0f);
  ASSERT_TRUE(s->SaveSetting(VS_PrefsVersion));
  EXPECT_EQ(Dword(Hive::LocalMachine, L"PrefsVersion"), 17u);
  // Cleared so that the 17 seen afterwards must have been read from the hive.
  s->SetValue(VS_PrefsVersion, 0.0f);
  // For PrefsVersion the result tells whether the version is current, not whether the read worked.
  EXPECT_FALSE(s->LoadSettingFromHive(VS_PrefsVersion, HKEY_CURRENT_USER));  // not 18
  EXPECT_EQ(s->GetValue(VS_PrefsVersion), 17.0f);                           // but kept

  // A machine-only value: the answer is false even though the value was read.
  ASSERT_EQ(Key(Hive::LocalMachine).SetDword(L"CacheSizeLimit", 5000000), ERROR_SUCCESS);
  // A caller cannot take this false to mean that the setting is unchanged.
  EXPECT_FALSE(s->LoadSetting(VS_CacheSizeLimit));
  EXPECT_EQ(s->GetValue(VS_CacheSizeLimit), 5000.0f);

  // Writes to the hive at once, with no separate save; the query below finds -5 as its 64-bit
  // two's complement.
  s->SetBrowserIDSetting(-5);
  ULONGLONG raw = 0;
  EXPECT_EQ(Key(Hive::CurrentUser).QueryQword(L"BrowserID", raw), ERROR_SUCCESS);
  EXPECT_EQ(raw, 0xFFFFFFFFFFFFFFFBull);
  // SetValue64 changes memory only, which is why the load can still return -5.
  s->SetValue64(VS_BrowserID, 0);
  EXPECT_TRUE(s->LoadSetting(VS_BrowserID));
  EXPECT_EQ(s->GetValue64(VS_BrowserID), -5);

  // A text without a member of its own in the store, an unused slot, an index past the table.
  for (const int index : {int{VS_CachePath}, 112, 113, 119, 120, int{VS_Count}, -1}) {
    // Both directions answer false for such an index, even for -1 or one past the end.
    EXPECT_FALSE(s->SaveSettingToHive(HKEY_CURRENT_USER, index)) << index;
    EXPECT_FALSE(s->LoadSettingFromHive(index, HKEY_CURRENT_USER)) << index;
  }
  // A text that was never set is not written.
  EXPECT_FALSE(s->SaveSetting(VS_UserNickname));
}

TEST_F(Settings, PasswordsAreStoredOnlyProtected) {
  // A distinctive text, so that finding it in a file can only mean the password itself was written
  // there.
  const std::string legacy = "legacy-pw-4e1d77";
  auto user = Key(Hive::CurrentUser);
  ASSERT_EQ(user.SetDword(L"PrefsVersion", 18), ERROR_SUCCESS);
  // Written as plain REG_SZ, a form that loading still accepts. The save at the end of StartUp
  // replaces it with the protected one.
  ASSERT_EQ(user.SetString(L"Password", plat::Utf8ToWide(legacy)), ERROR_SUCCESS);
  ASSERT_EQ(user.SetString(L"REmail", L"ann@example.org"), ERROR_SUCCESS);

  bool needsSaving = false;
  StartUp(&needsSaving);
  EXPECT_EQ(s->GetText(VS_Password), plat::Utf8ToWide(legacy));
  EXPECT_EQ(TypeOf(Hive::CurrentUser, L"Password"), REG_BINARY);
  // RPassword was not stored before; its default is written in binary form too. REmail, an
  // ordinary text, stays REG_SZ.
  EXPECT_EQ(TypeOf(Hive::CurrentUser, L"RPassword"), REG_BINARY);
  EXPECT_EQ(TypeOf(Hive::CurrentUser, L"REmail"), REG_SZ);

  // No file under VEK_HOME holds the text, in UTF-8 or UTF-16, journals included.
  const std::string wide = plat::WideToUtf16LeBytes(plat::Utf8ToWide(legacy));
  const auto files = vektest::FilesUnder(home.path());
  ASSERT_GE(files.size(), 3u);  // two hives and the key
  for (const auto& [path, bytes] : files) {
    EXPECT_EQ(bytes.find(legacy), std::string::npos) << path;
    EXPECT_EQ(bytes.find(wide), std::string::npos) << path;
  }
  EXPECT_EQ(vektest::FileMode(plat::HiveFile(Hive::CurrentUser)), 0600u);
  EXPECT_EQ(vektest::FileMode(plat::HiveFile(Hive::LocalMachine)), 0600u);
  EXPECT_EQ(vektest::FileMode(plat::ProtectKeyFile()), 0600u);

  // The protected form reads back as the text.
  CVekSettings::DestroyInstance();
  // Starts from empty memory, so the password has to come out of the protected value.
  s = CVekSettings::GetInstance();
  s->LoadAllSettings(nullptr);
  EXPECT_EQ(s->GetText(VS_Password), plat::Utf8ToWide(legacy));
  // The accented letter checks that text outside ASCII survives protection and reading back.
  s->SetText(VS_RPassword, L"second \u00e9");
  ASSERT_TRUE(s->SaveSetting(VS_RPassword));
  ASSERT_TRUE(s->LoadSetting(VS_RPassword));
  EXPECT_EQ(s->GetText(VS_RPassword), L"second \u00e9");
}

TEST_F(Settings, PasswordIsNotWrittenWhenItCannotBeProtected) {
  // A key file with unusable content makes protecting fail, and the password must then be left out
  // instead of being stored as plain text.
  vektest::WriteFile(plat::ProtectKeyFile(), "not a key");
  s->SetText(VS_Password, L"plain-7c2b");
  EXPECT_FALSE(s->SaveSettingToHive(HKEY_CURRENT_USER, VS_Password));
  // Gives the other user settings values to save. It also resets the password, which is why the
  // next line sets it again.
  s->ResetSettingsToDefaults(CVekSettings::kCurrentUser);
  s->SetText(VS_Password, L"plain-7c2b");
  // Saving a whole hive still reports success when the password is skipped, unlike the single save
  // above, so the result does not show that it is missing.
  EXPECT_TRUE(s->SaveSettingsToHive(HKEY_CURRENT_USER, false));  // the rest is written
  EXPECT_EQ(TypeOf(Hive::CurrentUser, L"Password"), REG_NONE);
  EXPECT_EQ(TypeOf(Hive::CurrentUser, L"UserNickname"), REG_SZ);
  for (const auto& [path, bytes] : vektest::FilesUnder(home.path()))
    EXPECT_EQ(bytes.find("7c2b"), std::string::npos) << path;
}

TEST_F(Settings, FoldersFollowTheirRules) {
  // A stored TestingVek must have no effect: it reads as empty after start-up and after a direct
  // load, although that load returns true.
  ASSERT_EQ(Key(Hive::LocalMachine).SetString(L"TestingVek", L"qa"), ERROR_SUCCESS);
  bool needsSaving = false;
  StartUp(&needsSaving);

  // The setting keeps backslashes after the base folder, while on disk Vek is a real subdirectory,
  // as the is_directory checks below confirm.
  const CString common = CString(home.path().wstring()) + L"/commonappdata\\Vek\\";
  EXPECT_EQ(s->GetText(VS_TestingVek), L"");
  EXPECT_EQ(s->GetText(VS_CachePath), common + L"Cache");
  EXPECT_EQ(s->GetText(VS_CacheFolder), common + L"Cache");
  // "Languages.xml" is appended straight to the cache folder's path with no separator, so the file
  // lies beside the folder and not in it.
  EXPECT_EQ(s->GetText(VS_LanguagesPath), common + L"CacheLanguages.xml");
  EXPECT_EQ(s->GetText(VS_MyPlacesPath), CString(home.path().wstring()) + L"/appdata\\Vek\\MyPlaces.xml");
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "commonappdata" / "Vek"));
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "appdata" / "Vek"));
  EXPECT_TRUE(s->LoadSettingFromHive(VS_TestingVek, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(s->GetText(VS_TestingVek), L"");

  // A TestingVek text held in memory names its own cache folder, and the languages path follows.
  s->SetText(VS_TestingVek, L"qa");
  // The paths are worked out during this reset, so the text has to be set before it.
  s->ResetSettingsToDefaults(CVekSettings::kNotStored);
  EXPECT_EQ(s->GetText(VS_CacheFolder), common + L"Cache-qa");
  EXPECT_EQ(s->GetText(VS_LanguagesPath), common + L"Cache-qaLanguages.xml");

  CString folder = L"x";
  // Start-up already made the folder, so it is removed first; otherwise the call that only names
  // it could not be told from one that makes it.
  std::filesystem::remove_all(home.path() / "appdata");
  EXPECT_TRUE(CVekSettings::GetUserProductFolder(folder, false));  // named, not made
  EXPECT_FALSE(std::filesystem::exists(home.path() / "appdata" / "Vek"));
  vektest::WriteFile(home.path() / "appdata" / "Vek", "a file in the way");
  // A file already has the folder's name, so the directory cannot be made: the call fails and
  // empties the path it was given.
  EXPECT_FALSE(CVekSettings::GetUserProductFolder(folder, true));
  EXPECT_EQ(folder, L"");
}

TEST_F(Settings, FlagsAndAdult) {
  s->ResetSettingsToDefaults(CVekSettings::kCurrentUser);
  // The float is cut to an integer and its low 16 bits are tested. 65537 is 0x10001 and leaves 1,
  // 65536 leaves 0, 1.9 becomes 1 and so lacks bit 2, and -1 has each bit set. 1e20 is beyond
  // 64-bit integers and yields no flags.
  const struct {
    float flags;
    WORD mask;
    bool expected;
  } cases[] = {
      {5, 1, true}, {5, 2, false}, {5, 4, true},  // the default Flags
      {65537, 1, true}, {65536, 0xFFFF, false},   // only the low 16 bits count
      {1.9f, 2, false},                           // truncated, not rounded
      {-1, 0x8000, true}, {1e20f, 0xFFFF, false},
  };
  for (const auto& c : cases) {
    s->SetValue(VS_Flags, c.flags);
    EXPECT_EQ(s->HasFlag(c.mask), c.expected) << c.flags << " " << c.mask;
  }
  EXPECT_FALSE(s->IsAdult());
  s->SetAdult(true);
  EXPECT_TRUE(s->IsAdult());
  // Only exactly 1 counts as adult; a value that is merely close or nonzero does not.
  s->SetValue(VS_IsAdult, 1.001f);
  EXPECT_FALSE(s->IsAdult());
}

TEST_F(Settings, ResetEmptiesEverything) {
  s->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser | CVekSettings::kLocalMachine);
  s->SetText(VS_ProgramFolder, L"/opt/vek/");
  EXPECT_EQ(s->GetValue(VS_FOV), 45.0f);
  EXPECT_EQ(s->GetValue(VS_DistanceToViewQuads), 0.6171f);
  EXPECT_EQ(s->GetText(VS_RecFile), L"lastrecording.rec");
  // Unlike a reset to defaults, this one sets numbers to 0 and leaves texts unset.
  s->Reset();
  EXPECT_EQ(s->GetValue(VS_FOV), 0.0f);
  EXPECT_FALSE(s->IsTextSet(VS_RecFile));
  EXPECT_FALSE(s->IsTextSet(VS_ProgramFolder));
  // An unset text reads as empty, so only IsTextSet tells the two apart. Saving depends on the
  // difference: an empty text is written, an unset one is not.
  EXPECT_EQ(s->GetText(VS_RecFile), L"");
}

}  // namespace
