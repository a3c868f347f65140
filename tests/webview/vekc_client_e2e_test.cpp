// The page-renderer client against a real vekc started through COM: its registration run and a
// host whose engine cannot start (the engine itself is the slow suite's).
#include "tests/webview/vekc_client_fixture.h"

namespace {

using namespace webtest;

TEST_F(VekcClientE2e, UnregisteredHostIsRegisteredFromTheHostFolderAndReportsItsEngineMissing) {
  UseEngine((vekc.dir() / "no-engine").string());
  ASSERT_TRUE(client.Start(1, Profile(), &listener));
  EXPECT_EQ(listener.WaitAvailability(1, 30s), false);
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::ClassesRoot, L"CLSID\\{624D5EEE-C730-47F5-9A58-23789700C220}\\LocalServer32"),
            ERROR_SUCCESS);
  std::wstring server;
  ASSERT_EQ(key.QueryString(L"", server), ERROR_SUCCESS);
  EXPECT_EQ(server, vekc.exe().wstring());
  PageRequest request{1, L"http://127.0.0.1:9/", 64, 64, 1000, 0, 0};
  EXPECT_EQ(client.Submit(1, &request), E_FAIL);
  EXPECT_NE(client.state(), CVekcClient::kReady);
}

}  // namespace
