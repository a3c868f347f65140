// The real pins program on a temporary install folder, VEK_HOME, profile and desktop data folder:
// its log compared byte for byte, its registry values read back by the sqlite3 shell, the desktop
// files checked by the desktop's own tools, and the registrations it starts.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "tests/platform/registry/home_support.h"
#include "tests/support/test_support.h"
#include "tests/zudo/pins_support.h"

namespace {

namespace fs = std::filesystem;
using vektest::RunChild;

using pinstest::ScopedEnv;

// Name of the account the tests run under; SetUp puts it in front of each cookie file name.
std::string UserName() { return ::getpwuid(::geteuid())->pw_name; }

// Runs the built program as a child process on throwaway folders. SetUp fills the install folder
// and the cookie folder, a test plants registry values through plat::RegKey, Pins() runs the
// program, and Sql() reads the hive files back from outside the registry code.
class PinsProgram : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path bin = vektest::BinaryDir();
    // The program is copied rather than run in place, because the log and the stored paths checked
    // below belong to the folder it is installed in.
    fs::copy_file(bin / "zudo" / "pins", m_install / "pins");
    fs::copy_file(bin / "renderer_host" / "vekc", m_install / "vekc");
    fs::create_directories(m_install / "components");
    fs::copy_file(bin / "remote_control" / "liblumoRemoteControl.so",
                  m_install / "components" / "liblumoRemoteControl.so");
    const fs::path cookies = m_profile / "Cookies";
    fs::create_directories(cookies);
    for (const auto& entry : fs::directory_iterator(vektest::SourceDir() / "tests/zudo/fixtures/cookies"))
      fs::copy_file(entry.path(), cookies / (UserName() + "@" + entry.path().filename().string()));
  }

  // Closes this process's hives first, because the child works on the same database files. Values
  // planted by a test must be written before this call.
  vektest::ChildResult Pins(const std::vector<std::string>& args = {}) {
    plat::CloseRegistryHives();
    std::vector<std::string> argv{(m_install / "pins").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunChild(argv);
  }

  // Asks the sqlite3 shell, so the check sees what is stored in the file and not what the registry
  // code reports. The shell ends each row with a line feed, which is why the expected texts end in
  // one.
  std::string Sql(plat::Hive hive, const std::string& query) {
    plat::CloseRegistryHives();
    const auto out = RunChild({"sqlite3", plat::HiveFile(hive).string(), query});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    return out.output;
  }

  // Ends in a slash, because the expected paths are made by adding a bare name such as vek to it.
  std::string Folder() const { return m_install.str() + "/"; }

  vektest::ScopedHome m_home;
  vektest::TempDir m_install{"vek-install-"};
  vektest::TempDir m_profile{"vek-profile-"};
  // The environment members must stay below m_profile: their initializers take its path, and as
  // members are destroyed in reverse order they go before the folder does.
  ScopedEnv m_homeEnv{"HOME", m_profile.str()};
  ScopedEnv m_dataEnv{"XDG_DATA_HOME", (m_profile.path() / "data").string()};
  // xdg-mime keeps the default handler in the configuration folder, so this has to point into the
  // profile as well, or the test would touch the real user's choice.
  ScopedEnv m_configEnv{"XDG_CONFIG_HOME", (m_profile.path() / "config").string()};
};

TEST_F(PinsProgram, APostInstallationRunLeavesTheGoldenLogTheSharedValuesAndTheDesktopFiles) {
  // The log is compared as a whole later, so this line surviving would fail the test.
  vektest::WriteFile(m_install / "VekInstallLog.txt", "a log of an earlier run\r\n");
  {
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::CurrentUser, L"SOFTWARE\\Vek\\Vek Browser"), ERROR_SUCCESS);
    // Neither this value nor the countdown is in the full list of values expected after the runs,
    // so the program has to remove both.
    ASSERT_EQ(key.SetDword(L"Used Count", 4), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"Demo run countdown", L"2"), ERROR_SUCCESS);
  }
  // The second run shows that repeating the installation starts the log afresh and leaves the same
  // values.
  for (int run = 0; run < 2; ++run) {
    const auto out = Pins();
    ASSERT_EQ(out.exitCode, 0) << out.output;
  }

  // The log of the second run alone, byte for byte (checked by cmp as well).
  std::string golden = vektest::ReadFile(vektest::SourceDir() / "tests/zudo/fixtures/VekInstallLog.golden");
  // The placeholder is 8 characters long. The search starts again from the front each time and
  // ends when no placeholder is left.
  for (std::size_t at = golden.find("@FOLDER@"); at != std::string::npos; at = golden.find("@FOLDER@"))
    golden.replace(at, 8, Folder());
  vektest::WriteFile(m_profile / "expected.txt", golden);
  const auto cmp = RunChild({"cmp", (m_profile / "expected.txt").string(), (m_install / "VekInstallLog.txt").string()});
  EXPECT_EQ(cmp.exitCode, 0) << cmp.output << vektest::ReadFile(m_install / "VekInstallLog.txt");

  // The doubled backslashes are for C++ only; SQLite sees single ones and gives them no special
  // meaning.
  EXPECT_EQ(Sql(plat::Hive::LocalMachine,
                "SELECT name || '=' || data FROM reg_value WHERE key = 'SOFTWARE\\Vek\\Vek Setup' ORDER BY name;"),
            "PATH=" + Folder() + "vek\nVERSION= version 3.11\n");
  // The trailing % also takes in the keys below Vek, so an unexpected value in bin or Extensions
  // would show here too.
  EXPECT_EQ(Sql(plat::Hive::LocalMachine,
                "SELECT key || ':' || name || '=' || data FROM reg_value WHERE key LIKE 'SOFTWARE\\Mozilla\\Vek%' "
                "ORDER BY key, name;"),
            "SOFTWARE\\Mozilla\\Vek:GeckoVer=1.0.1\nSOFTWARE\\Mozilla\\Vek\\bin:PathToExe=" + Folder() +
                "vekwebview\nSOFTWARE\\Mozilla\\Vek\\Extensions:Components=" + Folder() +
                "components\nSOFTWARE\\Mozilla\\Vek\\Extensions:Plugins=" + Folder() + "plugins\n");
  // An exact count after two runs, so the second run must not have added further values.
  EXPECT_EQ(Sql(plat::Hive::LocalMachine,
                "SELECT count(*) FROM reg_value WHERE key = 'SOFTWARE\\Mozilla\\Desktop';"), "10\n");
  // quote() makes the empty data visible as ''; without it an empty string and NULL would print
  // alike.
  EXPECT_EQ(Sql(plat::Hive::LocalMachine,
                "SELECT name || '=' || quote(data) || ' ' || type FROM reg_value WHERE key LIKE '%\\Post Platform';"),
            "Vek/3.11='' 1\n");
  // The complete list of values in the key. The planted values are gone, and the city and e-mail
  // values have been seeded.
  EXPECT_EQ(Sql(plat::Hive::CurrentUser,
                "SELECT name || '=' || data FROM reg_value WHERE key = 'SOFTWARE\\Vek\\Vek Browser' ORDER BY name;"),
            "DefaultCityID=0\nDefaultCityURLPath=HTTP://rooms.example/start.vkx\nREmail=player@vek.example\n");

  // The room-file document type in the classes hive, opened by the installed program.
  EXPECT_EQ(Sql(plat::Hive::ClassesRoot,
                "SELECT data FROM reg_value WHERE key = 'VKXFile\\Shell\\Open My File\\Command';"),
            Folder() + "vek \"%1\"\n");
  EXPECT_EQ(Sql(plat::Hive::ClassesRoot, "SELECT data FROM reg_value WHERE key = '.vkx';"), "VKXFile\n");

  // The page-renderer host and the component registered themselves from the install folder.
  EXPECT_NE(Sql(plat::Hive::ClassesRoot, "SELECT count(*) FROM reg_value WHERE data = '" + Folder() + "vekc';"), "0\n");
  EXPECT_EQ(Sql(plat::Hive::ClassesRoot, "SELECT count(*) FROM reg_key WHERE path = 'AppID\\LumoRemoteControl.EXE';"),
            "1\n");

  // The desktop files, read by the desktop's own tools.
  const fs::path data = m_profile / "data";
  const auto validate = RunChild({"desktop-file-validate", (data / "applications" / "vek.desktop").string()});
  EXPECT_EQ(validate.exitCode, 0) << validate.output;
  // globs2 and mimeinfo.cache are generated by the desktop's update tools, so these lines show
  // that the tools ran and accepted the files pins wrote.
  EXPECT_NE(vektest::ReadFile(data / "mime" / "globs2").find("application/x-vkx:*.vkx"), std::string::npos);
  EXPECT_NE(vektest::ReadFile(data / "applications" / "mimeinfo.cache").find("application/x-vkx=vek.desktop;"),
            std::string::npos);
  const auto handler = RunChild({"xdg-mime", "query", "default", "application/x-vkx"});
  EXPECT_EQ(handler.output, "vek.desktop\n");

  // The shared data folder exists for its owner only.
  EXPECT_EQ(vektest::FileMode(m_home.path() / "commonappdata" / "Vek") & 0777u, 0700u)
      << "shared data folder under " << m_home.path();
}

// The expected result depends on the account: run as root the browser must stay off, and under
// another account the same upgrade run must start it.
TEST_F(PinsProgram, AnUpgradeRunAsRootStartsNoBrowserAndDropsTheFlag) {
  // A stand-in browser that leaves a mark when it runs.
  const fs::path mark = m_profile / "started";
  // SetUp copies no vek into the install folder, so this script is what runs when pins starts the
  // browser.
  vektest::WriteFile(m_install / "vek", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
  fs::permissions(m_install / "vek", fs::perms::owner_all);
  {
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Setup"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"Upgrade", L"1"), ERROR_SUCCESS);
  }
  const auto out = Pins();
  ASSERT_EQ(out.exitCode, 0) << out.output;
  // Counts by value name alone, so the flag may not be left under any key of the machine hive.
  EXPECT_EQ(Sql(plat::Hive::LocalMachine, "SELECT count(*) FROM reg_value WHERE name = 'Upgrade';"), "0\n");
  // No warning box was asked in an upgrade run.
  EXPECT_EQ(out.output.find("minimum spec"), std::string::npos) << out.output;
  if (::geteuid() == 0) {
    // That something does not happen cannot be waited for, so a wrongly started browser gets 300
    // ms to leave its mark. The other branch can poll until the mark appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(mark));
  } else {
    EXPECT_TRUE(vektest::WaitUntil([&] { return fs::exists(mark); }));
  }
}

TEST_F(PinsProgram, UninstallRemovesTheLogTheDesktopFilesAndTheSetupKeys) {
  ASSERT_EQ(Pins().exitCode, 0);
  // Makes sure there is something to remove; otherwise the checks after the uninstall would pass
  // without proving anything.
  ASSERT_TRUE(fs::exists(m_profile / "data" / "applications" / "vek.desktop"));
  const auto out = Pins({"u"});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  // Without a display the question is told on stderr and answered with its default, Yes.
  EXPECT_NE(out.output.find("Do you want to keep your Vek preferences and cache?"), std::string::npos) << out.output;
  EXPECT_FALSE(fs::exists(m_install / "VekInstallLog.txt"));
  EXPECT_FALSE(fs::exists(m_profile / "data" / "applications" / "vek.desktop"));
  EXPECT_FALSE(fs::exists(m_profile / "data" / "mime" / "packages" / "vek-vkx.xml"));
  // Deleting the package file alone would leave the old line in globs2, so this shows that the
  // database was rebuilt after the removal.
  EXPECT_EQ(vektest::ReadFile(m_profile / "data" / "mime" / "globs2").find("x-vkx"), std::string::npos);
  // The trailing % counts the setup key and the keys below it.
  EXPECT_EQ(Sql(plat::Hive::LocalMachine, "SELECT count(*) FROM reg_key WHERE path LIKE 'SOFTWARE\\Vek\\Vek Setup%';"),
            "0\n");
  EXPECT_EQ(Sql(plat::Hive::LocalMachine, "SELECT count(*) FROM reg_value WHERE key LIKE '%\\Post Platform';"), "0\n");
}

TEST_F(PinsProgram, TheCacheRunLastsFiveSecondsAndDropsThePathValues) {
  const fs::path cache = m_profile / "VekCache";
  // The file lies one folder down, so the cache folder goes away only if it is deleted with
  // everything below it.
  vektest::WriteFile(cache / "sub" / "a.tcf", "x");
  {
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Browser"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"CachePath", plat::Utf8ToWide(cache.string())), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(L"MyPlacesPath", L"x"), ERROR_SUCCESS);
    // A value the cache run has no business with; it must be the one that remains.
    ASSERT_EQ(key.SetString(L"UseProxy", L"0"), ERROR_SUCCESS);
  }
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Pins({"S"}).exitCode, 0);
  // Only the lower bound is checked, so a slow machine cannot fail the test. The steady clock
  // keeps a change of the system time out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5000));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_EQ(Sql(plat::Hive::LocalMachine, "SELECT name FROM reg_value WHERE key = 'SOFTWARE\\Vek\\Vek Browser';"),
            "UseProxy\n");
  // This mode writes no installation log.
  EXPECT_FALSE(fs::exists(m_install / "VekInstallLog.txt"));
}

}  // namespace
