/*
 * Checks the work that ties the program to its system: registry entries for the document type, the
 * install path, the web view and the user agent, the default sound, and the facts gathered about
 * processor and disk. The tests prepare registry values or settings, call the function and read
 * the result back through the platform's registry layer, which stores its hives as SQLite files.
 * Some functions depend on what an earlier call left in the settings, such as the saved sound or
 * the processor clock, so the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdlib>
#include <set>
#include <string>

#include "controller/system/system_work.h"
#include "core/settings.h"
#include "core/system_info.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "tests/platform/registry/home_support.h"
#include "tests/support/test_support.h"

namespace {

constexpr const wchar_t* kPostPlatform =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\Post Platform";
constexpr const wchar_t* kSound = L"AppEvents\\Schemes\\Apps\\.Default\\.Default\\.Current";

// Returns "<missing>" when the key or the value cannot be read, which keeps an absent value apart
// from one that exists but is empty. The type is left as it was if the key does not open.
std::wstring ReadText(plat::Hive hive, const wchar_t* path, const wchar_t* name, DWORD* type = nullptr) {
  plat::RegKey key;
  std::wstring text = L"<missing>";
  if (key.Open(hive, path) == ERROR_SUCCESS) {
    std::wstring value;
    if (key.QueryString(name, value, 0xFFFFFFFFu, type) == ERROR_SUCCESS) text = value;
  }
  return text;
}

DWORD ReadDword(plat::Hive hive, const wchar_t* path, const wchar_t* name) {
  plat::RegKey key;
  // A start value other than 0 keeps a key that does not open from looking like a stored 0.
  DWORD value = 0xDEADBEEF;
  if (key.Open(hive, path) == ERROR_SUCCESS) (void)key.QueryDword(name, value);
  return value;
}

class SystemWorkTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only the first entry spells out std::pair; the list takes its element type from it and the
    // others convert. The results are ignored because a key that does not exist yet is fine here.
    for (const auto& [hive, path] : {std::pair{plat::Hive::ClassesRoot, L".vkx"}, {plat::Hive::ClassesRoot, L"VKXFile"},
                                     {plat::Hive::LocalMachine, kPostPlatform}, {plat::Hive::CurrentUser, kSound},
                                     {plat::Hive::LocalMachine, L"Hardware\\Description\\System\\CentralProcessor\\0"}})
      (void)plat::RegDeleteTree(hive, path);
    // A sound saved by an earlier test would otherwise still be there for DoRestoreDefaultSound to
    // write back.
    CVekSettings::GetInstance()->ClearText(VS_SavedSystemSound);
  }
};

TEST_F(SystemWorkTest, DocumentTypeIsWrittenOnceAndRewrittenForAnotherFolder) {
  // Nothing is registered at this point, so the association is written even without force.
  DoRegisterDocumentType(CString(L"/opt/vek/"), false);
  EXPECT_EQ(ReadText(plat::Hive::ClassesRoot, L".vkx", L""), L"VKXFile");
  EXPECT_EQ(ReadText(plat::Hive::ClassesRoot, L"VKXFile", L""), L"Vek File");
  EXPECT_EQ(ReadDword(plat::Hive::ClassesRoot, L"VKXFile", L"BrowserFlags"), 8u);
  EXPECT_EQ(ReadDword(plat::Hive::ClassesRoot, L"VKXFile", L"EditFlags"), 0x10000u);
  EXPECT_EQ(ReadText(plat::Hive::ClassesRoot, L"VKXFile\\DefaultIcon", L""), L"/opt/vek/logo.ico");
  EXPECT_EQ(ReadText(plat::Hive::ClassesRoot, L"VKXFile\\Shell\\Open My File\\Command", L""), L"/opt/vek/vek \"%1\"");
  EXPECT_EQ(ReadText(plat::Hive::ClassesRoot, L"VKXFile\\Shell\\Open My File", L""), L"Open with Vek");
  // The two commands quote differently: "Open My File" puts the quotes around the document, "Open"
  // around the program.
  EXPECT_EQ(ReadText(plat::Hive::ClassesRoot, L"VKXFile\\Shell\\Open\\command", L""), L"\"/opt/vek/vek\" %1");
  // The sqlite3 shell, another process, reads the open command with its quoted path from the hive.
  const auto stored = vektest::RunChild(
      {"sqlite3", plat::HiveFile(plat::Hive::ClassesRoot).string(),
       "SELECT data FROM reg_value WHERE key = 'VKXFile\\Shell\\Open\\command' COLLATE NOCASE AND name = '';"});
  EXPECT_EQ(stored.exitCode, 0) << stored.output;
  EXPECT_EQ(stored.output, "\"/opt/vek/vek\" %1\n");
  EXPECT_EQ(ReadText(plat::Hive::CurrentUser, L"Software\\Classes\\Applications\\vek\\shell\\open\\command", L""),
            L"\"/opt/vek/vek\" \"%1\"");
  EXPECT_EQ(ReadText(plat::Hive::CurrentUser,
                     L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.VKX", L"Application"),
            L"vek");

  // A current association is not rewritten, with or without force; another folder's is.
  ASSERT_TRUE(SetRegistryDword(HKEY_CLASSES_ROOT, L"VKXFile", L"BrowserFlags", 0));
  // BrowserFlags, now 0, is the marker, since a rewrite would put 8 back. Another folder without
  // force and the same folder with force both leave it at 0; it takes another folder together with
  // force to rewrite the keys.
  DoRegisterDocumentType(CString(L"/elsewhere/"), false);
  DoRegisterDocumentType(CString(L"/opt/vek/"), true);
  EXPECT_EQ(ReadDword(plat::Hive::ClassesRoot, L"VKXFile", L"BrowserFlags"), 0u);
  DoRegisterDocumentType(CString(L"/elsewhere/"), true);
  EXPECT_EQ(ReadDword(plat::Hive::ClassesRoot, L"VKXFile", L"BrowserFlags"), 8u);
  EXPECT_EQ(ReadText(plat::Hive::ClassesRoot, L"VKXFile\\Shell\\Open My File\\Command", L""), L"/elsewhere/vek \"%1\"");
}

TEST_F(SystemWorkTest, InstallPathAndWebViewKeysNameTheProgramFolder) {
  // DoSaveInstallPath takes no argument and reads the folder from this setting, so it must be set
  // first; DoSetGeckoKeys is given the folder directly.
  CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString(L"/opt/vek/"));
  DoSaveInstallPath();
  EXPECT_EQ(ReadText(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Setup", L"PATH"), L"/opt/vek/vek");
  DoSetGeckoKeys(CString(L"/opt/vek/"));
  EXPECT_EQ(ReadText(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Vek\\bin", L"PathToExe"), L"/opt/vek/vekwebview");
  CString profile;
  ASSERT_TRUE(GetWebviewProfileFolder(&profile));
  EXPECT_EQ(profile, CString(plat::KnownFolderPath(plat::KnownFolder::AppData) + L"/Mozilla/Webview"));
}

TEST_F(SystemWorkTest, OlderUserAgentTokensAreRemovedBeforeTheCurrentOne) {
  // The tokens are value names with empty data: one starts with "Vek", one has it in the middle,
  // one differs in case and one is unrelated. The first two have to go, so the match looks inside
  // the whole name.
  for (const wchar_t* name : {L"Vek/2.0", L"MyVekTool", L"vek-lower", L"Other/1.0"})
    ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, kPostPlatform, name, L""));
  DoRemoveUserAgentTokens();
  // Must follow the removal: the current token, "Vek/3.11", contains "Vek" too and would be
  // removed with the older ones.
  DoSetUserAgentToken();
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::LocalMachine, kPostPlatform), ERROR_SUCCESS);
  std::vector<plat::RegValueInfo> values;
  ASSERT_EQ(key.EnumValues(values), ERROR_SUCCESS);
  // A set makes the comparison independent of the order in which the values are listed.
  std::set<std::wstring> names;
  for (const auto& value : values) names.insert(value.name);
  // The match keeps its case, so "vek-lower" stays.
  EXPECT_EQ(names, (std::set<std::wstring>{L"Other/1.0", L"Vek/3.11", L"vek-lower"}));
}

TEST_F(SystemWorkTest, DefaultSoundIsQuietWhileRunningAndRestoredUnlessTooLong) {
  // A null name here and the empty name in ReadText both mean the key's default value.
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kSound, nullptr, L"%SystemRoot%\\media\\ding.wav"));
  DoMuteDefaultSound();
  // The type matters as much as the text: readers expand %SystemRoot% in a REG_EXPAND_SZ value,
  // but not in a plain REG_SZ one.
  DWORD type = 0;
  EXPECT_EQ(ReadText(plat::Hive::CurrentUser, kSound, L"", &type), L"");
  EXPECT_EQ(type, REG_EXPAND_SZ);
  DoRestoreDefaultSound();
  EXPECT_EQ(ReadText(plat::Hive::CurrentUser, kSound, L"", &type), L"%SystemRoot%\\media\\ding.wav");
  EXPECT_EQ(type, REG_EXPAND_SZ);

  // 1023 characters and the NUL are 2048 bytes: left alone, and nothing to restore later.
  const std::wstring longSound(1023, L'x');
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kSound, nullptr, longSound.c_str()));
  DoMuteDefaultSound();
  EXPECT_EQ(ReadText(plat::Hive::CurrentUser, kSound, L""), longSound);
  // Altered by hand after the mute that did nothing, so a restore that wrote any sound would show.
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kSound, nullptr, L"changed"));
  DoRestoreDefaultSound();
  EXPECT_EQ(ReadText(plat::Hive::CurrentUser, kSound, L""), L"changed");
}

TEST_F(SystemWorkTest, ProcessorClockFromTheRegistryOrMeasuredOnceAndKept) {
  CVekSettings* settings = CVekSettings::GetInstance();
  CSystemInfo& info = *CSystemInfo::GetInstance();
  // With no stored clock, and the processor key deleted in SetUp, the clock has to be measured;
  // the result is then kept in the setting.
  settings->SetValue(VS_CPUSpeed, 0.0f);
  DoReadProcessorInfo();
  EXPECT_GT(info.processorMHz, 0.0f);
  EXPECT_EQ(settings->GetValue(VS_CPUSpeed), info.processorMHz);
  EXPECT_EQ(info.processorVendor, CString(L"Unknown"));

  // A measurement would hardly give exactly 1234, so reading it back shows that a stored clock is
  // used without measuring again.
  settings->SetValue(VS_CPUSpeed, 1234.0f);
  DoReadProcessorInfo();
  EXPECT_EQ(info.processorMHz, 1234.0f);

  const wchar_t* cpu = L"Hardware\\Description\\System\\CentralProcessor\\0";
  ASSERT_TRUE(SetRegistryDword(HKEY_LOCAL_MACHINE, cpu, L"~MHz", 2400));
  ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, cpu, L"VendorIdentifier", L"GenuineTest"));
  // The registry's clock takes precedence over the stored 1234 and replaces it in the setting.
  DoReadProcessorInfo();
  EXPECT_EQ(info.processorMHz, 2400.0f);
  EXPECT_EQ(settings->GetValue(VS_CPUSpeed), 2400.0f);
  EXPECT_EQ(info.processorVendor, CString(L"GenuineTest"));
  // No name value was written to the key, so the name is empty; a missing vendor becomes "Unknown"
  // instead, as checked above.
  EXPECT_EQ(info.processorName, CString());
}

TEST_F(SystemWorkTest, DiskSpaceAndNames) {
  vektest::TempDir folder("vek-disk-");
  DoCollectSystemInfo(CString(folder.str()));
  const CSystemInfo& info = *CSystemInfo::GetInstance();
  struct statvfs fsinfo {};
  ASSERT_EQ(::statvfs(folder.str().c_str(), &fsinfo), 0);
  EXPECT_EQ(info.bytesPerSector, 512u);
  // Clusters are expressed in sectors of 512 bytes: a block size of 4096 gives 8 sectors, and 8 *
  // 512 is 4096 again. The cast makes the product 64 bits wide.
  EXPECT_EQ(static_cast<std::uint64_t>(info.sectorsPerCluster) * 512, fsinfo.f_frsize);
  EXPECT_GT(info.totalClusters, 0u);
  // Free KiB rounds the cluster count down to a multiple of 1024 first.
  EXPECT_EQ(info.freeSpaceKB % (info.bytesPerSector * info.sectorsPerCluster), 0u);
  EXPECT_FALSE(info.computerName.IsEmpty());
  EXPECT_FALSE(info.userName.IsEmpty());

  // info refers to the one shared object, so it shows this second reading. A folder that cannot be
  // queried sets the figures to 0 and does not leave the previous disk's values standing.
  DoReadDiskSpace(CString(L"/no/such/folder/here"));
  EXPECT_EQ(info.totalClusters, 0u);
  EXPECT_EQ(info.freeSpaceKB, 0u);
}

}  // namespace
