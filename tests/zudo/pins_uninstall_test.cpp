// The uninstall and cache clean-up in the test process, on fixture trees under VEK_HOME.
#include <gtest/gtest.h>

#include <string>

#include "controller/system/system_work.h"
#include "platform/time/time.h"
#include "tests/zudo/pins_support.h"
#include "zudo/pins_uninstall.h"
#include "zudo/wait_dlg.h"

namespace {

using pinstest::FilesBelow;
using pinstest::PinsFixture;
namespace fs = std::filesystem;

class PinsUninstall : public PinsFixture {
protected:
  // The application key as the program registers it.
  static std::wstring Application() { return std::wstring(L"Applications\\") + kProgramFileName; }
  // Writes 6, 6 and 12 files into the three trees; the upgrade test relies on the first and last
  // count. Folders such as "empty" and "q" hold just one file that is to be deleted, so they show
  // whether an emptied folder is removed too. Names recur at different depths and in different
  // letter case to pin down the matching rules.
  void MakeTrees() {
    for (const char* f : {"a.dll", "MyPlacesHistory.xml", "prefs.js", "sub/x.dll", "sub/cache.bin", "empty/gone.txt"})
      vektest::WriteFile(AppData() / "Webview" / f, "x");
    for (const char* f : {"bookmarks.html", "profiles.ini", "p/bookmarks.html", "p/lib.dll", "p/cookies.txt",
                          "q/profiles.ini.bak"})
      vektest::WriteFile(AppData() / "Mozilla" / "Webview" / f, "x");
    for (const char* f : {"a.tcf", "b.cto", "c.ctb", "d.cr", "TDB", "catalog.dat", "MyPlaces.xml", "other.bin",
                          "Cache/e.tcf", "Cache/f.tmp", "old/x.TCF", "z.dll"})
      vektest::WriteFile(Common() / "Vek" / f, "x");
  }
};

// Answers Yes to the question and checks the box itself, then what is left of each tree. The
// answer is queued before the call because the box is answered from the script while
// CleanProfileFolders runs.
TEST_F(PinsUninstall, KeepingLeavesThePreferencesAndCacheFilesAndTheirFolders) {
  MakeTrees();
  m_answers->QueueBoxAnswer(IDYES);
  CleanProfileFolders();
  ASSERT_EQ(m_answers->Boxes().size(), 1u);
  const auto box = m_answers->Boxes()[0].box;
  EXPECT_EQ(box.text, CString(L"Do you want to keep your Vek preferences and cache?"));
  EXPECT_EQ(box.caption, CString(L"Uninstalling Vek "));
  EXPECT_EQ(box.type, MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL | MB_SETFOREGROUND);

  // Three of six files stay. The folder "sub" survives through x.dll although its cache.bin is
  // deleted.
  EXPECT_EQ(FilesBelow(AppData() / "Webview"),
            (std::vector<std::string>{"MyPlacesHistory.xml", "a.dll", "sub/x.dll"}));
  // Only the first bookmarks.html and profiles.ini stay; the deeper copy goes.
  EXPECT_EQ(FilesBelow(AppData() / "Mozilla" / "Webview"),
            (std::vector<std::string>{"bookmarks.html", "p/lib.dll", "profiles.ini"}));
  // Eight of twelve files stay. z.dll goes here although libraries stay in the two profile trees,
  // and old/x.TCF goes while Cache/e.tcf stays.
  EXPECT_EQ(FilesBelow(Common() / "Vek"),
            (std::vector<std::string>{"Cache/e.tcf", "MyPlaces.xml", "TDB", "a.tcf", "b.cto", "c.ctb",
                                      "catalog.dat", "d.cr"}));
  EXPECT_FALSE(fs::exists(AppData() / "Webview" / "empty"));
  EXPECT_FALSE(fs::exists(AppData() / "Mozilla" / "Webview" / "q"));
  EXPECT_FALSE(fs::exists(Common() / "Vek" / "old"));
  EXPECT_TRUE(fs::exists(Common() / "Vek" / "Cache"));
  // The clean-up must leave no wait dialog behind, whichever one it may have shown.
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
}

// With No, the kept preference and cache files of the previous test go as well. Libraries remain
// in the profile trees, and with them the folders "sub" and "p".
TEST_F(PinsUninstall, NotKeepingLeavesOnlyTheLibrariesOfTheProfileFolders) {
  MakeTrees();
  m_answers->QueueBoxAnswer(IDNO);
  CleanProfileFolders();
  EXPECT_EQ(FilesBelow(AppData() / "Webview"), (std::vector<std::string>{"a.dll", "sub/x.dll"}));
  EXPECT_EQ(FilesBelow(AppData() / "Mozilla" / "Webview"), (std::vector<std::string>{"p/lib.dll"}));
  // The shared data folder has no library rule: it is emptied and removed.
  EXPECT_FALSE(fs::exists(Common() / "Vek"));
}

// Shows the batch size through the number of files still listed at each tick. 25 files go as 10,
// 10 and 5, leaving 15, 5 and 0; the fourth entry, again 0, is the closing tick after the last
// batch. The listing therefore has to shrink along with the deletions on disk.
TEST(PinsBatches, TwentyFiveFilesGoInThreeBatchesWithATickAfterEach) {
  vektest::TempDir dir;
  for (int i = 0; i < 25; ++i) vektest::WriteFile(dir / ("f" + std::to_string(i)), "x");
  CDirectoryListing listing;
  listing.SetFolder(CString(plat::Utf8ToWide(dir.str())), true);
  ASSERT_TRUE(listing.ScanFiles(L"*.*", false));
  std::vector<std::size_t> leftAtTick;
  DeleteListedFilesInBatches(listing, [&] { leftAtTick.push_back(listing.GetFiles().size()); });
  EXPECT_EQ(leftAtTick, (std::vector<std::size_t>{15, 5, 0, 0}));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // No files: only the closing tick.
  leftAtTick.clear();
  // A listing that was never scanned has no files. The callback pushes a constant, since just the
  // number of ticks matters here.
  CDirectoryListing none;
  DeleteListedFilesInBatches(none, [&] { leftAtTick.push_back(0); });
  EXPECT_EQ(leftAtTick.size(), 1u);
}

// Fills the keys an uninstall must remove next to neighbours it must spare, then runs it without
// an "Upgrade" value, so the question about the preferences is asked and needs a queued answer.
TEST_F(PinsUninstall, TheRegistryLosesTheSetupKeysTheFileTypeAndTheProductTokens) {
  SetString(plat::Hive::LocalMachine, kSetupKey, L"PATH", L"x");
  SetString(plat::Hive::CurrentUser, kSetupKey, L"PATH", L"x");
  SetString(plat::Hive::CurrentUser, kBrowserKey, L"Used Count", L"1");
  SetString(plat::Hive::CurrentUser, kBrowserKey, L"DefaultCityID", L"1");
  // Creating these deep keys also brings their parents into being. The checks further down look at
  // the top keys, which are gone only if everything beneath them went too.
  for (const std::wstring& key : {Application() + L"\\shell\\Open My File\\Command",
                                  Application() + L"\\shell\\Open\\ddeexec\\Application", std::wstring(L".VKX\\x"),
                                  std::wstring(L"VKXFile\\Shell")})
    SetString(plat::Hive::ClassesRoot, key.c_str(), L"", L"v");
  SetString(plat::Hive::ClassesRoot, L".other", L"", L"kept");
  SetString(plat::Hive::CurrentUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.VKX",
            L"Application", L"Vek.exe");
  // Here the value's name is the token and its data is empty. The four names fix the match: "Vek"
  // counts anywhere in the name, as in "MyVekToken", but with exact letter case, so "vek/2" stays.
  for (const wchar_t* name : {L"Vek/3.11", L"MyVekToken", L"vek/2", L"Other"})
    SetString(plat::Hive::LocalMachine, kPostPlatformKey, name, L"");
  m_answers->QueueBoxAnswer(IDYES);
  RunUninstall();

  EXPECT_FALSE(HasKey(plat::Hive::LocalMachine, kSetupKey));
  EXPECT_FALSE(HasKey(plat::Hive::CurrentUser, kSetupKey));
  // Just the one value goes: DefaultCityID in the same key survives, so the browser key must not
  // be deleted as a whole.
  EXPECT_FALSE(HasValue(plat::Hive::CurrentUser, kBrowserKey, L"Used Count"));
  EXPECT_TRUE(HasValue(plat::Hive::CurrentUser, kBrowserKey, L"DefaultCityID"));
  for (const std::wstring& key : {Application(), std::wstring(L".VKX"), std::wstring(L"VKXFile")})
    EXPECT_FALSE(HasKey(plat::Hive::ClassesRoot, key.c_str())) << plat::WideToUtf8(key);
  EXPECT_TRUE(HasKey(plat::Hive::ClassesRoot, L".other"));
  EXPECT_FALSE(HasValue(plat::Hive::CurrentUser,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.VKX", L"Application"));
  // The test never creates OpenWithList, so its presence shows that the run itself makes this key.
  EXPECT_TRUE(HasKey(plat::Hive::CurrentUser,
                     L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.VKX\\OpenWithList"));
  EXPECT_FALSE(HasValue(plat::Hive::LocalMachine, kPostPlatformKey, L"Vek/3.11"));
  EXPECT_FALSE(HasValue(plat::Hive::LocalMachine, kPostPlatformKey, L"MyVekToken"));
  EXPECT_TRUE(HasValue(plat::Hive::LocalMachine, kPostPlatformKey, L"vek/2"));
  EXPECT_TRUE(HasValue(plat::Hive::LocalMachine, kPostPlatformKey, L"Other"));
}

// Each listed key goes on its own: one that still holds another program's subkeys stays with them.
TEST_F(PinsUninstall, KeysHoldingOtherSubkeysStay) {
  const std::wstring fileExts = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.VKX";
  // Two verbs share the application key. The run may take Open with its command, but Edit belongs
  // to another program, so Edit and the parents above it have to stay. Deleting the whole
  // application tree at once would fail this test.
  SetString(plat::Hive::ClassesRoot, (Application() + L"\\shell\\Open\\command").c_str(), L"", L"v");
  SetString(plat::Hive::ClassesRoot, (Application() + L"\\shell\\Edit\\command").c_str(), L"", L"other");
  SetString(plat::Hive::CurrentUser, (fileExts + L"\\UserChoice").c_str(), L"Progid", L"other");
  m_answers->QueueBoxAnswer(IDYES);
  RunUninstall();

  EXPECT_FALSE(HasKey(plat::Hive::ClassesRoot, (Application() + L"\\shell\\Open").c_str()));
  EXPECT_TRUE(HasKey(plat::Hive::ClassesRoot, (Application() + L"\\shell\\Edit\\command").c_str()));
  EXPECT_TRUE(HasKey(plat::Hive::CurrentUser, (fileExts + L"\\UserChoice").c_str()));
}

// The value "Upgrade" = "1" in the machine's setup key makes the run an upgrade. No answer is
// queued, because no box may appear. The file counts equal those written by MakeTrees, so nothing
// in those two trees was deleted.
TEST_F(PinsUninstall, DuringAnUpgradeTheSetupKeysAndTheUserFoldersStayAndNothingIsAsked) {
  MakeTrees();
  SetString(plat::Hive::LocalMachine, kSetupKey, L"Upgrade", L"1");
  SetString(plat::Hive::CurrentUser, kSetupKey, L"PATH", L"x");
  vektest::WriteFile(m_install.path() / "VekInstallLog.txt", "old");
  vektest::WriteFile(m_install.path() / "components" / "xpti.dat", "x");
  RunUninstall();
  EXPECT_TRUE(m_answers->Boxes().empty());
  EXPECT_TRUE(HasKey(plat::Hive::LocalMachine, kSetupKey));
  EXPECT_TRUE(HasKey(plat::Hive::CurrentUser, kSetupKey));
  EXPECT_EQ(FilesBelow(AppData() / "Webview").size(), 6u);
  EXPECT_EQ(FilesBelow(Common() / "Vek").size(), 12u);
  // The install folder's generated files go in every uninstall run.
  EXPECT_FALSE(fs::exists(m_install.path() / "VekInstallLog.txt"));
  EXPECT_FALSE(fs::exists(m_install.path() / "components" / "xpti.dat"));
}

// Runs the cache clean-up once for each stored path. The folder's fate depends on the path's
// ending, while the five seconds and the removal of the four path values apply to every case,
// cleaned or not.
TEST_F(PinsFixture, TheCacheRunCleansOnlyAFolderNamedCacheAndAlwaysTakesFiveSeconds) {
  const fs::path root = m_profile.path() / "caches";
  // The stored path must end in "cache" in any letter case: VekCache and VEKCACHE are cleaned,
  // VekCached is not. A trailing slash also prevents the cleaning, though it names the same folder
  // as the first case. Without a stored value the default folder under the common data folder is
  // used.
  struct Case {
    std::string stored;  // empty: no CachePath value
    fs::path folder;     // the folder that holds a file before the run
    bool cleaned;
  } cases[] = {
      {(root / "VekCache").string(), root / "VekCache", true},
      {(root / "VEKCACHE").string(), root / "VEKCACHE", true},
      {(root / "VekCached").string(), root / "VekCached", false},
      {(root / "VekCache").string() + "/", root / "VekCache", false},
      {"", Common() / "Vek" / "Cache", true},
  };
  for (const Case& c : cases) {
    // The file lies one level down, so the folder can vanish only if the clean-up goes into
    // subfolders.
    vektest::WriteFile(c.folder / "deep" / "t.tcf", "x");
    SetString(plat::Hive::LocalMachine, kBrowserKey, L"MozillaPath", L"m");
    SetString(plat::Hive::LocalMachine, kBrowserKey, L"LanguagesPath", L"l");
    SetString(plat::Hive::LocalMachine, kBrowserKey, L"MyPlacesPath", L"p");
    // The last case needs CachePath to be absent. It is, because each earlier run had to delete
    // the value, which the loop checks at its end.
    if (!c.stored.empty()) SetString(plat::Hive::LocalMachine, kBrowserKey, L"CachePath", plat::Utf8ToWide(c.stored));
    // Time is simulated, so the test does not really wait. Each case gets a new clock, declared
    // before its scope so that it outlives it. The bound is 5000 ms times 1,000,000, or
    // 5,000,000,000 ns.
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    const std::uint64_t before = clock.MonotonicNanos();
    EXPECT_EQ(RunPins(L"s"), 0);
    EXPECT_GE(clock.MonotonicNanos() - before, 5000ull * 1'000'000ull);
    EXPECT_EQ(!fs::exists(c.folder), c.cleaned) << c.stored;
    for (const wchar_t* name : {L"CachePath", L"MozillaPath", L"LanguagesPath", L"MyPlacesPath"})
      EXPECT_FALSE(HasValue(plat::Hive::LocalMachine, kBrowserKey, name));
    // Removes what an uncleaned case leaves behind, so that no case starts with another's files;
    // two of them share the folder VekCache.
    fs::remove_all(c.folder);
  }
}

// The first second already gives two dots, so the dialog starts from one. After three it goes back
// to one, which gives 2, 3, 1, 2, 3 over five seconds. The second tick at an unchanged clock shows
// that elapsed time counts, not the number of calls.
TEST(PinsWaitDialog, EachSecondAddsADotUpToThree) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  CWaitDlg* dialog = ShowWaitDialog();
  ASSERT_NE(dialog, nullptr);
  CString text;
  dialog->GetWindowText(text);
  EXPECT_EQ(text, CString(L"Vek Installation"));
  dialog->GetDlgItemText(CWaitDlg::IDC_WaitText, text);
  EXPECT_EQ(text, CString(L"Please wait a few moments"));
  std::vector<std::wstring> dots;
  for (int i = 0; i < 5; ++i) {
    clock.AdvanceMs(1000);
    TickWaitDialog();
    TickWaitDialog();  // within the same second: no change
    dialog->GetDlgItemText(CWaitDlg::IDC_Dots, text);
    dots.push_back(text.str());
  }
  EXPECT_EQ(dots, (std::vector<std::wstring>{L"..", L"...", L".", L"..", L"..."}));
  CloseWaitDialog();
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
}

}  // namespace
