// A real vekc: its registration read back with the sqlite3 shell, and its COM surface with an
// engine that cannot start (the engine itself is the slow suite's).
#include <cstdlib>

#include "platform/registry/registry.h"
#include "tests/renderer_host/vekc_fixture.h"

namespace {

using namespace hosttest;
using namespace std::chrono_literals;

// Reads the class hive's file through a separate sqlite3 process, so the check does not depend on
// the registry code that wrote it. Queries are joined from plain text, so a key must not contain a
// single quote.
std::string Sql(const std::string& query) {
  return ProgramOutput({"sqlite3", plat::HiveFile(plat::Hive::ClassesRoot).string(), query});
}

// The default value of a key, as the sqlite3 shell reads it.
std::string Default(const std::string& key) {
  // The default value is the row with an empty name. A missing row prints nothing, while an empty
  // value prints a bare line end.
  return Sql("select data from reg_value where key = '" + key + "' and name = ''");
}

TEST(VekcRegistration, RegServerWritesTheKeysAndUnregServerRemovesThemButTheRoots) {
  VekcCopy vekc;
  // Registration uses the slash form and removal below the dash form, so both prefixes are tried
  // on the real program.
  ASSERT_EQ(vekc.Run("/regserver"), 0);
  plat::CloseRegistryHives();
  const std::string clsid = "CLSID\\{624D5EEE-C730-47F5-9A58-23789700C220}";
  // The LocalServer32 and win32 entries must hold the path of this very copy of the program, so
  // they are taken from the fixture.
  const std::pair<std::string, std::string> defaults[] = {
      {"AppID\\{40E13FFD-A7E0-42E1-BA82-4B957F54D355}", "cvek"},
      {"cvek.CacheVekApp.1", "CacheVekApp Class"},
      {"cvek.CacheVekApp.1\\CLSID", "{624D5EEE-C730-47F5-9A58-23789700C220}"},
      {"cvek.CacheVekApp", "CacheVekApp Class"},
      {"cvek.CacheVekApp\\CLSID", "{624D5EEE-C730-47F5-9A58-23789700C220}"},
      {"cvek.CacheVekApp\\CurVer", "cvek.CacheVekApp.1"},
      {clsid, "CacheVekApp Class"},
      {clsid + "\\ProgID", "cvek.CacheVekApp.1"},
      {clsid + "\\VersionIndependentProgID", "cvek.CacheVekApp"},
      {clsid + "\\LocalServer32", vekc.exe().string()},
      {clsid + "\\TypeLib", "{15687EC7-3184-4CB0-8977-3A2FD44E7DD8}"},
      {"TypeLib\\{15687EC7-3184-4CB0-8977-3A2FD44E7DD8}\\1.0", "cvek 1.0 Type Library"},
      {"TypeLib\\{15687EC7-3184-4CB0-8977-3A2FD44E7DD8}\\1.0\\409\\win32", vekc.exe().string()},
  };
  for (const auto& [key, value] : defaults) EXPECT_EQ(Default(key), value + "\n") << key;
  // The AppID is a named value here, which Default would not find.
  EXPECT_EQ(Sql("select data from reg_value where key = 'AppID\\cvek.EXE' and name = 'AppID'"),
            "{40E13FFD-A7E0-42E1-BA82-4B957F54D355}\n");
  EXPECT_EQ(Sql("select data from reg_value where key = '" + clsid + "' and name = 'AppID'"),
            "{40E13FFD-A7E0-42E1-BA82-4B957F54D355}\n");
  // This key is checked by its presence in reg_key, not by a value.
  EXPECT_EQ(Sql("select count(*) from reg_key where path = '" + clsid + "\\Programmable'"), "1\n");
  // Only the type library's own key: no Interface keys.
  EXPECT_EQ(Sql("select count(*) from reg_key where path like 'Interface%'"), "0\n");

  ASSERT_EQ(vekc.Run("-UnregServer"), 0);
  // The backslash before the percent sign limits these patterns to subkeys, as SQLite's LIKE has
  // no escape character by default. The bare roots CLSID and AppID do not match and are checked
  // separately below.
  EXPECT_EQ(Sql("select count(*) from reg_key where path like 'cvek.%' or path like 'CLSID\\%' or "
                "path like 'AppID\\%' or path like 'TypeLib\\%'"),
            "0\n");
  EXPECT_EQ(Sql("select count(*) from reg_value"), "0\n");
  EXPECT_EQ(Sql("select path from reg_key where path in ('AppID', 'CLSID') order by path"), "AppID\nCLSID\n");
}

TEST_F(VekcServer, CallsAgainstAHostWhoseEngineCannotStart) {
  // A fatal failure inside Start would only leave Start itself; the macro ends the test as well.
  ASSERT_NO_FATAL_FAILURE(Start(MissingEngine()));
  ICacheVekApp* app = CreateApp();
  ASSERT_NE(app, nullptr);
  const Bstr relative(L"profile");
  EXPECT_EQ(app->SetProviderPath(static_cast<ProviderType>(3), relative), E_INVALIDARG);
  EXPECT_EQ(app->SetProviderPath(userProfile, relative), S_OK);
  // A null out pointer is a bad argument, told apart from the E_FAIL that a valid one gets below
  // when the engine cannot start.
  EXPECT_EQ(app->CreateSession(nullptr), E_INVALIDARG);

  LONG challenge = 12;
  EXPECT_EQ(app->Ping(&challenge), E_FAIL);
  // A failed Ping leaves the caller's number as it was.
  EXPECT_EQ(challenge, 12);
  EXPECT_EQ(app->Ping(nullptr), E_FAIL);
  ICacheVekSession* session = reinterpret_cast<ICacheVekSession*>(1);
  EXPECT_EQ(app->CreateSession(&session), E_FAIL);
  EXPECT_EQ(session, nullptr);
  // The same call succeeded above; after the Ping and CreateSession attempts the provider path can
  // no longer be changed.
  EXPECT_EQ(app->SetProviderPath(userProfile, relative), E_UNEXPECTED);
  // Preference calls say nothing of the engine.
  EXPECT_EQ(app->SetProxy(nullptr, 0), S_OK);
  EXPECT_EQ(app->SetIntPref(Bstr(L"a.b"), 3), S_OK);

  // The relative path named the profile root below the program's folder.
  const auto userJs = vekc.folder() / "profile/default/user.js";
  ASSERT_TRUE(std::filesystem::exists(userJs));
  // The test still holds the app here, so the preference calls must have reached the file without
  // waiting for the client to let go.
  const std::string prefs = vektest::ReadFile(userJs);
  // The null proxy with port 0 was stored as type 0, meaning no proxy.
  EXPECT_NE(prefs.find("user_pref(\"network.proxy.type\", 0);"), std::string::npos);
  EXPECT_NE(prefs.find("user_pref(\"a.b\", 3);"), std::string::npos);
  app->Release();
}

}  // namespace
