// The desktop-integration values as another process (the sqlite3 shell) reads them from the hive.
#include "dialogs/folder_services.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/registry/home_support.h"

namespace {

TEST(FolderServicesProcesses, TheDesktopValuesAreWrittenInOrderToTheMachineHive) {
  vektest::ScopedHome home;
  DoRegisterMozillaValues();
  DoRegisterMozillaValues();  // a second run changes nothing
  // The hives are closed before the child process opens the file, so it reads what was stored and
  // not what this process still holds.
  plat::CloseRegistryHives();
  // Row order is insertion order here, so the list also fixes the order of writing. A line is
  // name=data and then the type: "showDialog=0 1" is data 0 with type 1.
  const auto out = vektest::RunChild(
      {"sqlite3", plat::HiveFile(plat::Hive::LocalMachine).string(),
       "SELECT name || '=' || data || ' ' || type FROM reg_value WHERE key = 'SOFTWARE\\Mozilla\\Desktop' ORDER BY rowid;"});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(out.output,
            "haveBeenSet=1 1\nshowDialog=0 1\nisHandlingHTTP=1 1\nisHandlingHTTPS=1 1\nisHandlingFTP=1 1\n"
            "isHandlingCHROME=1 1\nisHandlingHTML=1 1\nisHandlingXML=1 1\nisHandlingXHTML=1 1\nisHandlingXUL=1 1\n");
  // The list above has ten values, so a count of ten here would point to them having gone to the
  // user's hive.
  const auto user = vektest::RunChild(
      {"sqlite3", plat::HiveFile(plat::Hive::CurrentUser).string(), "SELECT count(*) FROM reg_value;"});
  EXPECT_NE(user.output, "10\n");
}

}  // namespace
