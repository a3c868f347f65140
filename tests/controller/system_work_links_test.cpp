#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "city/city3d.h"
#include "city/skin_table.h"
#include "controller/startup_work.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

namespace {

// The start-up work's desktop keys and web view profile, as the controller's neighbours write them.
TEST(SystemWorkLinksTest, DesktopKeysAndProfileAreWrittenByTheNeighbours) {
  namespace own = controller::SystemWorkOwn;
  vektest::TempDir home("vek-links-");
  const char* old = std::getenv("VEK_HOME");
  const std::optional<std::string> oldHome = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("VEK_HOME", home.str().c_str(), 1);

  (void)plat::RegDeleteTree(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Desktop");
  own::GeckoDesktopKeys();
  plat::RegKey key;
  std::wstring value;
  ASSERT_EQ(key.Open(plat::Hive::LocalMachine, L"SOFTWARE\\Mozilla\\Desktop"), ERROR_SUCCESS);
  ASSERT_EQ(key.QueryString(L"haveBeenSet", value, 0xFFFFFFFFu, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(value, L"1");

  own::CreateWebviewProfile(CString(L"/opt/vek/"));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "appdata" / "Mozilla" / "Webview" / "user.js"));
  // Without a city or a controller the city and statistics answers do nothing.
  own::WaitForCityWorkersIdle();
  own::StopCityLoading();
  own::SendVisitEnd();
  CSkinTable::GetInstance()->Add(41);
  CSkinInfo* record = nullptr;
  {
    // A current city's page slots point into the table: it stays.
    C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
    own::ClearLoadedCityItems();
    EXPECT_TRUE(FindLoadedCityItem(41, record));
  }
  own::ClearLoadedCityItems();
  EXPECT_FALSE(FindLoadedCityItem(41, record));

  if (oldHome)
    ::setenv("VEK_HOME", oldHome->c_str(), 1);
  else
    ::unsetenv("VEK_HOME");
}

}  // namespace
