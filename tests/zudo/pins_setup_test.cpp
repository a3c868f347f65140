// The post-installation steps run in the test process: cookies, seeding, the hardware warnings and
// the registry values shared with the main program.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/time/time.h"
#include "tests/zudo/pins_support.h"

namespace {

using pinstest::PinsFixture;
namespace fs = std::filesystem;

// One IE text cookie record: name, value, host/path, flags, expiry low/high, creation low/high.
std::string CookieRecord(const std::string& name, const std::string& value, unsigned long long expiry) {
  return name + "\n" + value + "\nvek/\n1024\n" + std::to_string(expiry & 0xFFFFFFFFull) + "\n" +
         std::to_string(expiry >> 32) + "\n0\n0\n*\n";
}

// FILETIME of a Unix time.
unsigned long long FileTimeOf(long long unixSeconds) {
  // FILETIME counts steps of 100 ns from 1601, which is 11644473600 seconds before 1970. Unix time
  // 0 therefore gives 116444736000000000. Times before 1970 work as long as the sum stays
  // positive.
  return static_cast<unsigned long long>(unixSeconds + 11644473600LL) * 10'000'000ULL;
}

// Each row gives the bytes of a cookie file and what a search for lastvkx must return. When the
// record is not found, the value is empty and both expiry halves are 0.
TEST(CookieParse, FindsTheNamedRecordAndItsExpiry) {
  // The wanted record comes second, so the parser has to step over another one first. It is stored
  // as LastVKX and asked for as lastvkx, so the name is matched without regard to case.
  const std::string text = CookieRecord("other", "x", 5) + CookieRecord("LastVKX", "http://a/b", 0x100000002ull);
  struct Case {
    std::string bytes;
    std::wstring value;
    DWORD low, high;
  } cases[] = {
      {text, L"http://a/b", 2, 1},
      {CookieRecord("other", "x", 5), L"", 0, 0},
      {"", L"", 0, 0},
      // A line that fills the reader's buffer ends the parse before the record.
      {std::string(4095, 'a') + "\n*\n" + CookieRecord("lastvkx", "v", 7), L"", 0, 0},
      // CR LF line ends are cut like LF.
      {"lastvkx\r\nhttp://c\r\nh\r\n1\r\n9\r\n0\r\n0\r\n0\r\n*\r\n", L"http://c", 9, 0},
  };
  for (const Case& c : cases) {
    const CookieValue got = ParseCookieText(c.bytes, L"lastvkx");
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.expiryLow, c.low);
    EXPECT_EQ(got.expiryHigh, c.high);
  }
  // A file that cannot be read gives the same empty value as a file without the record.
  EXPECT_EQ(ParseCookieFile(L"/no/such/cookie.txt", L"lastvkx").value, L"");
}

// Writes cookie files into the temporary profile and reads the installation log, whose lines tell
// which cookies were tried and why each was passed over.
class PinsCookies : public PinsFixture {
protected:
  // Builds names of the form user@site[n].txt, so site vek with n = 2 gives user@vek[2].txt. The
  // number sets the order in which a test expects the files to be tried.
  void WriteCookie(const std::string& site, int n, const std::string& records) {
    const std::string user = plat::WideToUtf8(UserNameForTest());
    vektest::WriteFile(m_profile.path() / "Cookies" / (user + "@" + site + "[" + std::to_string(n) + "].txt"), records);
  }
  static std::wstring UserNameForTest();
  std::string Log() { return vektest::ReadFile(plat::NativePath(InstallLogPath())); }
};

// Looks the name up by the effective user id, so the cookie files carry the name of whichever
// account runs the tests.
std::wstring PinsCookies::UserNameForTest() {
  const passwd* pw = ::getpwuid(::geteuid());
  return plat::Utf8ToWide(pw->pw_name);
}

// Cookie 1 for vek is expired, cookie 2 has no http scheme, cookie 3 is usable and cookie 4 must
// not be reached. The log then has to show three rounds for the village address and two for the
// e-mail.
TEST_F(PinsCookies, SeedsFromTheFirstUsableCookieAndKeepsWhatIsThere) {
  // Fixes the time, so that expired and not expired do not depend on the day the test runs. The
  // clock takes milliseconds; now below is the same moment in seconds.
  plat::ManualClock clock(1'800'000'000'000LL);
  plat::ScopedClock scoped(clock);
  const long long now = 1'800'000'000LL;
  WriteCookie("vek", 1, CookieRecord("lastvkx", "http://expired/x.vkx", FileTimeOf(now - 10)));
  // Still valid in time, so the log says "not expired", but nothing is saved and the search goes
  // on to the next file.
  WriteCookie("vek", 2, CookieRecord("lastvkx", "www.vek.example/bare.vkx", FileTimeOf(now + 1000)));
  // The blanks around the address are cut off, and the scheme is accepted in capitals and stored
  // as written.
  WriteCookie("vek", 3, CookieRecord("lastvkx", "  HTTP://vek.example/room.vkx ", FileTimeOf(now + 1000)));
  // Just as usable as cookie 3. Its address being absent and the log ending after the third round
  // show that the search stops at the first good one.
  WriteCookie("vek", 4, CookieRecord("lastvkx", "http://later/x.vkx", FileTimeOf(now + 1000)));
  // Before 1970 but after 1900: no local time, the file is skipped as invalid.
  WriteCookie("vekcommunity", 1, CookieRecord("last-register", "a@b", FileTimeOf(-100000)));
  // The %40 has to be decoded to @ before the address is stored.
  WriteCookie("vekcommunity", 2, CookieRecord("last-register", "me%40vek.example", FileTimeOf(now + 5)));

  DoUpdateLastVKXUrlFromIECookie(InstallLogPath());
  DoUpdateEmailAddressFromIECookie(InstallLogPath());
  EXPECT_EQ(GetString(plat::Hive::CurrentUser, kBrowserKey, L"DefaultCityURLPath"), L"HTTP://vek.example/room.vkx");
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::CurrentUser, kBrowserKey), ERROR_SUCCESS);
  // Starts at a value other than the expected 0, so a query that stored nothing would be noticed.
  DWORD id = 7;
  ASSERT_EQ(key.QueryDword(L"DefaultCityID", id), ERROR_SUCCESS);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(GetString(plat::Hive::CurrentUser, kBrowserKey, L"REmail"), L"me@vek.example");
  // The whole log is compared, which fixes the order of the files, the reason given for each one,
  // and that the village address is handled before the e-mail.
  EXPECT_EQ(Log(),
            "Start extracting village url cookie values...\r\nChecking if village url cookie is not expired...\r\n"
            "Village url cookie expired - won't use\r\n"
            "Start extracting village url cookie values...\r\nChecking if village url cookie is not expired...\r\n"
            "Village url cookie not expired\r\n"
            "Start extracting village url cookie values...\r\nChecking if village url cookie is not expired...\r\n"
            "Village url cookie not expired\r\nSaving village url cookie to registry...\r\n"
            "Start extracting email cookie values...\r\nChecking if email cookie is not expired...\r\n"
            "Email cookie was invalid - caused exception - won't use\r\n"
            "Start extracting email cookie values...\r\nChecking if email cookie is not expired...\r\n"
            "Email cookie not expired\r\nSaving email cookie to registry...\r\n");

  // Values that exist are never replaced, and DefaultCityID is left as it stands.
  SetDword(plat::Hive::CurrentUser, kBrowserKey, L"DefaultCityID", 42);
  SetString(plat::Hive::CurrentUser, kBrowserKey, L"DefaultCityURLPath", L"http://mine/");
  // The seeding functions are called directly here, so it is their own check for an existing value
  // that protects the stored ones and not the cookie search.
  SeedDefaultCity(L"http://other/");
  SeedRegisterEmail(L"other@x");
  EXPECT_EQ(GetString(plat::Hive::CurrentUser, kBrowserKey, L"DefaultCityURLPath"), L"http://mine/");
  EXPECT_EQ(GetString(plat::Hive::CurrentUser, kBrowserKey, L"REmail"), L"me@vek.example");
  // The key opened before the value was changed is used again and has to see the new 42.
  ASSERT_EQ(key.QueryDword(L"DefaultCityID", id), ERROR_SUCCESS);
  EXPECT_EQ(id, 42u);
}

// Stores another site name in the setup key; from then on only cookie files of that site may be
// used.
TEST_F(PinsCookies, TheSiteNamesComeFromTheMachineSettings) {
  SetString(plat::Hive::LocalMachine, kSetupKey, kCookieSiteValue, L"rooms");
  // This expiry lies in the year 2096, because the test sets no fixed clock of its own.
  WriteCookie("rooms", 1, CookieRecord("lastvkx", "http://rooms/x.vkx", FileTimeOf(4'000'000'000LL)));
  // A usable cookie under the name vek, which must be ignored once another name is set.
  WriteCookie("vek", 1, CookieRecord("lastvkx", "http://vek/x.vkx", FileTimeOf(4'000'000'000LL)));
  DoUpdateLastVKXUrlFromIECookie(InstallLogPath());
  EXPECT_EQ(GetString(plat::Hive::CurrentUser, kBrowserKey, L"DefaultCityURLPath"), L"http://rooms/x.vkx");
  // A name that would reach outside the cookie folder is no site.
  SetString(plat::Hive::LocalMachine, kSetupKey, kCommunityCookieSiteValue, L"../x");
  DoUpdateEmailAddressFromIECookie(InstallLogPath());
  // Not even the line that starts an e-mail search is there, so no cookie file was tried.
  EXPECT_EQ(Log().find("email"), std::string::npos);
}

// Sets the hardware readings through the fixture's fields and counts the message boxes each check
// adds.
TEST_F(PinsFixture, TheHardwareWarningsFollowTheirThresholds) {
  // The limit is 24000 * 1024 = 24576000 bytes: exactly that much passes and one byte less warns.
  // Without a display there is no warning even at 0 bytes, and an upgrade run does not warn even
  // at 1024 bytes.
  struct Gfx {
    std::uint64_t bytes;
    bool display;
    bool upgrade;
    bool warns;
  } gfx[] = {
      {24000ull * 1024, true, false, false},
      {24000ull * 1024 - 1, true, false, true},
      {23999ull * 1024, true, false, true},
      {0, false, false, false},
      {1024, true, true, false},
  };
  for (const Gfx& c : gfx) {
    m_videoBytes = c.bytes;
    m_haveDisplay = c.display;
    if (c.upgrade) SetString(plat::Hive::LocalMachine, kSetupKey, L"Upgrade", L"1");
    // The list of boxes grows over the whole test, so each row looks only at what it added.
    const std::size_t before = m_answers->Boxes().size();
    DoCheckGFXMemoryWithWarn();
    ASSERT_EQ(m_answers->Boxes().size() - before, c.warns ? 1u : 0u) << c.bytes;
    if (c.warns) {
      const auto box = m_answers->Boxes().back().box;
      EXPECT_EQ(box.caption, PinsString(IDS_MinSpecCaption));
      EXPECT_EQ(box.text, PinsString(IDS_GFXMemoryWarning));
      EXPECT_EQ(box.type, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    }
    // Clears the flag after each row, so an upgrade row cannot silence the ones that follow; it
    // also makes the check after the loop hold.
    DoRemoveUpgradeKey();
  }
  EXPECT_FALSE(IsUpgrade());

  // The limit is 600 MHz: 599 warns and 600 does not. A speed of 0 counts as unknown and gives no
  // warning, whether it comes from the registry or from measuring.
  struct Cpu {
    bool inRegistry;
    double mhz;
    bool upgrade;
    bool warns;
  } cpu[] = {
      {true, 599, false, true}, {true, 600, false, false}, {true, 0, false, false},
      {false, 599, false, true}, {false, 0, false, false}, {true, 300, true, false},
  };
  for (const Cpu& c : cpu) {
    (void)plat::RegDeleteTree(plat::Hive::LocalMachine, kProcessorKey);
    // A fast measured speed is the default, so in the registry rows a box can come only from the
    // registry value. With 599 in the registry, a check that measured instead would see 1000 and
    // stay quiet.
    m_measuredMHz = 1000;
    if (c.inRegistry)
      SetDword(plat::Hive::LocalMachine, kProcessorKey, L"~MHz", static_cast<DWORD>(c.mhz));
    else
      m_measuredMHz = c.mhz;
    const std::size_t before = m_answers->Boxes().size();
    // The processor check is told about the upgrade by its argument, while the graphics check
    // above finds the flag in the registry.
    DoCheckProcessorWithWarn(c.upgrade);
    ASSERT_EQ(m_answers->Boxes().size() - before, c.warns ? 1u : 0u) << c.mhz;
    if (c.warns) {
      EXPECT_EQ(m_answers->Boxes().back().box.text, PinsString(IDS_ProcessorWarning));
      EXPECT_EQ(m_answers->Boxes().back().box.type, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL | MB_TOPMOST);
    }
  }
}

TEST_F(PinsFixture, AnUpgradeRunWarnsOfNothingStartsTheBrowserAndDropsTheFlag) {
  // Both readings are far below their limits, so the missing boxes are due to the upgrade flag
  // alone; the plain run further down warns twice with the same readings.
  m_videoBytes = 1024;
  m_measuredMHz = 100;
  // Other tests store 1 here; the text yes turns the upgrade on as well.
  SetString(plat::Hive::LocalMachine, kSetupKey, L"Upgrade", L"yes");
  RunPostInstallation();
  EXPECT_TRUE(m_answers->Boxes().empty());
  EXPECT_FALSE(IsUpgrade());
  bool startedBrowser = false;
  // The browser must be started without arguments and with a wait of 0, so that the installation
  // does not stay open behind it.
  for (const auto& s : m_started)
    if (s.program == Install() + L"vek") startedBrowser = s.args.empty() && s.waitMs == 0;
  EXPECT_TRUE(startedBrowser);

  // The next run is a plain one: both warnings, and no browser.
  m_started.clear();
  RunPostInstallation();
  EXPECT_EQ(m_answers->Boxes().size(), 2u);
  for (const auto& s : m_started) EXPECT_NE(s.program, Install() + L"vek");
}

// Plants leftovers of an earlier installation, runs the steps in this process, and checks files,
// registry values and the recorded program starts.
TEST_F(PinsFixture, APostInstallationRunWritesTheSharedValuesAndStartsTheRegistrations) {
  SetString(plat::Hive::CurrentUser, kBrowserKey, L"Demo run countdown", L"3");
  SetDword(plat::Hive::CurrentUser, kBrowserKey, L"flags", 1);
  SetDword(plat::Hive::CurrentUser, kBrowserKey, L"Used Count", 2);
  // Its name differs from the planted flags value only by the digit and the capital. It must
  // survive, so old values are removed by their full name and not by how the name begins.
  SetDword(plat::Hive::CurrentUser, kBrowserKey, L"Flags2", 2);
  // Files and folders an earlier installation may leave behind; the run has to delete all three.
  vektest::WriteFile(m_install.path() / "components" / "compreg.dat", "x");
  vektest::WriteFile(m_install.path() / "xpicleanup.dat", "x");
  fs::create_directories(m_install.path() / "extensions");
  RunPostInstallation();

  EXPECT_FALSE(fs::exists(m_install.path() / "components" / "compreg.dat"));
  EXPECT_FALSE(fs::exists(m_install.path() / "xpicleanup.dat"));
  EXPECT_FALSE(fs::exists(m_install.path() / "extensions"));
  EXPECT_EQ(GetString(plat::Hive::LocalMachine, kSetupKey, L"PATH"), Install() + L"vek");
  EXPECT_EQ(GetString(plat::Hive::LocalMachine, kSetupKey, L"VERSION"), L" version 3.11");
  EXPECT_EQ(GetString(plat::Hive::LocalMachine, kPostPlatformKey, L"Vek/3.11"), L"");
  EXPECT_EQ(GetString(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Vek", L"GeckoVer"), L"1.0.1");
  EXPECT_EQ(GetString(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Vek\\bin", L"PathToExe"), Install() + L"vekwebview");
  EXPECT_EQ(GetString(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Vek\\Extensions", L"Plugins"), Install() + L"plugins");
  EXPECT_EQ(GetString(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Desktop", L"haveBeenSet"), L"1");
  for (const wchar_t* gone : {L"Demo run countdown", L"flags", L"Used Count"})
    EXPECT_FALSE(HasValue(plat::Hive::CurrentUser, kBrowserKey, gone)) << plat::WideToUtf8(gone);
  EXPECT_TRUE(HasValue(plat::Hive::CurrentUser, kBrowserKey, L"Flags2"));

  // The shared data folder is the owner's alone.
  CSharedDataFolder shared(L"Vek");
  EXPECT_EQ(vektest::FileMode(plat::NativePath(shared.GetPath())), 0700u);

  // The desktop side of the file type, and the programs that bring the databases up to date.
  const std::string entry = vektest::ReadFile(plat::NativePath(DesktopEntryPath()));
  EXPECT_NE(entry.find("MimeType=application/x-vkx;\n"), std::string::npos);
  EXPECT_NE(vektest::ReadFile(plat::NativePath(MimePackagePath())).find("<glob pattern=\"*.vkx\"/>"), std::string::npos);
  // The fixture records program starts in order, and comparing whole lists also catches an extra
  // program or a changed order.
  std::vector<std::wstring> programs;
  for (const auto& s : m_started) programs.push_back(s.program);
  const std::vector<std::wstring> expected = {L"update-mime-database", L"update-desktop-database", L"xdg-mime",
                                              Install() + L"vekc"};
  // The component is registered through a separate path that the fixture records in m_registered,
  // so it does not appear among the started programs.
  EXPECT_EQ(m_registered, std::vector<std::wstring>{Install() + L"components/liblumoRemoteControl.so"});
  EXPECT_EQ(programs, expected);
  // The last start is the page-renderer host, which registers itself and is given up to 5000 ms to
  // finish.
  EXPECT_EQ(m_started.back().args, std::vector<std::wstring>{L"/RegServer"});
  EXPECT_EQ(m_started.back().waitMs, 5000u);
}

// Two layers of escaping meet here. The quoted Exec argument needs a backslash before $ and the
// double quote, and the desktop file format doubles that backslash, so $dir is written as \\$dir.
// A percent sign is doubled, which turns 100% into 100%%. The %f stays outside the quotes, since
// there it must work as a field code.
TEST(PinsDesktopEntry, TheProgramPathIsQuotedForTheExecLine) {
  EXPECT_NE(DesktopEntryText(L"/opt/vek/vek").find("Exec=\"/opt/vek/vek\" %f\n"), std::string::npos);
  // Blanks stay inside the quotes; `$`, `"` and `%` cannot start an expansion or a field code.
  EXPECT_NE(DesktopEntryText(L"/opt/my $dir \"x\" 100%/vek").find(
                "Exec=\"/opt/my \\\\$dir \\\\\"x\\\\\" 100%%/vek\" %f\n"),
            std::string::npos);
}

// Only the bare letter, small or capital, chooses the uninstall. A leading blank or slash, or
// another letter such as x, still gives a post-installation run.
TEST_F(PinsFixture, TheCommandLineChoosesTheMode) {
  struct Case {
    const wchar_t* line;
    bool postInstallation;
  } cases[] = {{L"", true}, {L" U", true}, {L"/U", true}, {L"x", true}, {L"u", false}, {L"U", false}};
  for (const Case& c : cases) {
    (void)plat::DeleteFile(InstallLogPath());
    RunPins(c.line);
    // The log serves as the sign of the mode: a post-installation run writes it and an uninstall
    // leaves none. It is deleted before each row, so that a log of the row before cannot count.
    EXPECT_EQ(plat::FileExists(InstallLogPath()), c.postInstallation) << plat::WideToUtf8(c.line);
  }
}

// The preference folder is not stored anywhere; it is worked out from the Plugins value of each
// browser key, so that .../ff/Plugins leads to .../ff/defaults/pref.
TEST_F(PinsFixture, FirefoxPreferenceFoldersGetTheVersionFile) {
  const fs::path pref = m_profile.path() / "ff" / "defaults" / "pref";
  fs::create_directories(pref);
  // The source file in the install folder that is copied into each browser's preference folder.
  vektest::WriteFile(m_install.path() / "defaults" / "pref" / "local-ver.js", "pref(1);\n");
  const fs::path nightly = m_profile.path() / "nightly" / "defaults" / "pref";
  fs::create_directories(nightly);
  // This path ends in Plugins and the next one in plugins; both spellings have to lead to the
  // folder beside them.
  SetString(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Mozilla Firefox\\Extensions", L"Plugins",
            plat::Utf8ToWide((m_profile.path() / "ff" / "Plugins").string()));
  // Any browser key whose name holds the word, found by listing the keys, not only the known ones;
  // the name is compared with its case.
  SetString(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Firefox Nightly 3\\Extensions", L"Plugins",
            plat::Utf8ToWide((m_profile.path() / "nightly" / "plugins").string()));
  // The word is in small letters here, so this key must not be listed.
  SetString(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\firefox-lower\\Extensions", L"Plugins",
            plat::Utf8ToWide((m_profile.path() / "lower" / "plugins").string()));
  const std::vector<std::wstring> folders = ListFirefoxPrefFolders();
  // Stops the test if the listing is wrong, before anything is copied on the strength of it.
  ASSERT_EQ(folders.size(), 2u);
  DoAddFirefoxUserAgent();
  EXPECT_EQ(vektest::ReadFile(pref / "local-ver.js"), "pref(1);\n");
  EXPECT_EQ(vektest::ReadFile(nightly / "local-ver.js"), "pref(1);\n");
  // Finds the same folders again and takes the copied file out of both.
  RemoveFirefoxUserAgent();
  EXPECT_FALSE(fs::exists(pref / "local-ver.js"));
  EXPECT_FALSE(fs::exists(nightly / "local-ver.js"));
}

}  // namespace
