// A real vekc over its lifetime: one process per creation and its end after the last release,
// and the COM surface with the real engine started.
#include <fstream>

#include "tests/renderer_host/host_test_support.h"
#include "tests/renderer_host/vekc_fixture.h"

namespace {

using namespace hosttest;
using namespace std::chrono_literals;

TEST_F(VekcServer, EachCreationStartsAProcessThatEndsFiveSecondsAfterItsRelease) {
  ASSERT_NO_FATAL_FAILURE(Start(MissingEngine()));
  ICacheVekApp* first = CreateApp();
  ASSERT_NE(first, nullptr);
  const std::set<pid_t> before = ProcessesOf(vekc.exe());
  ASSERT_EQ(before.size(), 1u);
  ICacheVekApp* second = CreateApp();
  ASSERT_NE(second, nullptr);
  std::set<pid_t> both = ProcessesOf(vekc.exe());
  ASSERT_EQ(both.size(), 2u);
  both.erase(*before.begin());
  const pid_t secondPid = *both.begin();

  second->Release();
  // It lingers five seconds; its browser engine's own shutdown comes on top and, on a loaded
  // machine, has taken more than ten.
  const auto took = WaitGone(secondPid, 60s);
  ASSERT_TRUE(took.has_value());
  EXPECT_GE(took->count(), 5000);
  EXPECT_LE(took->count(), 30000);
  EXPECT_FALSE(Gone(*before.begin()));
  LONG challenge = 1;
  EXPECT_EQ(first->Ping(&challenge), E_FAIL);  // the first host still answers
  first->Release();
  EXPECT_TRUE(WaitGone(*before.begin(), 10s).has_value());
}

// The network.proxy lines of a user.js, in order.
std::vector<std::string> ProxyLines(const std::filesystem::path& userJs) {
  std::ifstream in(userJs);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.find("network.proxy.") != std::string::npos) lines.push_back(line);
  return lines;
}

TEST_F(VekcServer, RealEngineStartsOnceAndEndsWithTheHost) {
  if (!std::filesystem::exists("/usr/bin/firefox-esr")) GTEST_SKIP() << "firefox-esr is not installed";
  ASSERT_NO_FATAL_FAILURE(Start(""));
  ICacheVekApp* app = CreateApp();
  ASSERT_NE(app, nullptr);
  const pid_t host = *ProcessesOf(vekc.exe()).begin();
  ASSERT_EQ(app->SetProviderPath(userProfile, Bstr(L"profile")), S_OK);

  LONG challenge = 12;
  ASSERT_EQ(app->Ping(&challenge), S_OK);
  EXPECT_EQ(challenge, 13);
  EXPECT_EQ(app->Ping(nullptr), S_OK);
  EXPECT_EQ(app->SetProviderPath(defaultPrefs, Bstr(L"/tmp")), E_UNEXPECTED);
  const std::filesystem::path profile = vekc.folder() / "profile/default";
  const std::set<pid_t> engines = ProcessesMentioning(profile.string());
  EXPECT_FALSE(engines.empty());

  // The proxy: the preferences in order for the next start, and the live change.
  EXPECT_EQ(app->SetProxy(Bstr(L"proxy.test"), 8080), S_OK);
  EXPECT_EQ(ProxyLines(profile / "user.js"),
            (std::vector<std::string>{"user_pref(\"network.proxy.http\", \"proxy.test\");",
                                      "user_pref(\"network.proxy.http_port\", 8080);",
                                      "user_pref(\"network.proxy.type\", 1);"}));
  EXPECT_EQ(app->SetProxy(Bstr(L"http://pac.test/p.pac"), 65536), S_OK);  // ports are taken modulo 65536
  auto lines = ProxyLines(profile / "user.js");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "user_pref(\"network.proxy.type\", 2);");
  EXPECT_EQ(lines[3], "user_pref(\"network.proxy.autoconfig_url\", \"http://pac.test/p.pac\");");
  EXPECT_EQ(app->SetProxy(nullptr, 8080), S_OK);
  EXPECT_EQ(ProxyLines(profile / "user.js")[2], "user_pref(\"network.proxy.type\", 0);");
  EXPECT_EQ(app->SetBoolPref(Bstr(L"t.bool"), VARIANT_TRUE), S_OK);
  EXPECT_EQ(app->SetStringPref(Bstr(L"t.text"), Bstr(L"\u00e9t\u00e9")), S_OK);
  const std::string prefs = vektest::ReadFile(profile / "user.js");
  EXPECT_NE(prefs.find("user_pref(\"t.bool\", true);"), std::string::npos);
  EXPECT_NE(prefs.find("user_pref(\"t.text\", \"\xc3\xa9t\xc3\xa9\");"), std::string::npos);

  ICacheVekSession* session = nullptr;
  ASSERT_EQ(app->CreateSession(&session), S_OK);
  ASSERT_NE(session, nullptr);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(session->SetContentTimeout(Bstr(L"image/"), VARIANT_TRUE, 100), S_OK);
  EXPECT_EQ(session->CopySnapshot(VARIANT_FALSE, VARIANT_FALSE, nullptr), E_INVALIDARG);
  VARIANT_BOOL loading = VARIANT_TRUE;
  EXPECT_EQ(session->get_IsLoading(&loading), S_OK);
  EXPECT_EQ(loading, VARIANT_FALSE);
  auto* callback = new RecordingCallback;
  EXPECT_EQ(session->put_Callback(callback), S_OK);
  EXPECT_EQ(session->StopLoading(), S_OK);
  EXPECT_TRUE(callback->calls.empty());
  session->Release();
  app->Release();

  // The host ends after its last object; the engine goes with it.
  EXPECT_TRUE(WaitGone(host, 15s).has_value());
  for (pid_t engine : engines) EXPECT_TRUE(WaitGone(engine, 5s).has_value()) << engine;
  // The references the host held on the callback are given back once it has gone.
  EXPECT_TRUE(PumpUntil([&] { return callback->refs == 1; }, 5s));
  callback->Release();
}

// An engine start that failed (as one that timed out on a loaded machine does) is tried again by
// the next call, in the same profile, and the host then serves pages.
TEST_F(VekcServer, AnEngineStartThatFailedIsTriedAgainByTheNextCall) {
  if (!std::filesystem::exists("/usr/bin/firefox-esr")) GTEST_SKIP() << "firefox-esr is not installed";
  // Fails its first start, then is the real engine.
  const std::filesystem::path engine = vekc.dir() / "engine-failing-once";
  vektest::WriteFile(engine, "#!/bin/sh\nif [ ! -e \"$0.tried\" ]; then : > \"$0.tried\"; exit 1; fi\n"
                             "exec /usr/bin/firefox-esr \"$@\"\n");
  std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(Start(engine.string()));
  ICacheVekApp* app = CreateApp();
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(app->SetProviderPath(userProfile, Bstr(L"profile")), S_OK);
  LONG challenge = 12;
  EXPECT_EQ(app->Ping(&challenge), E_FAIL);
  ASSERT_TRUE(std::filesystem::exists(engine.string() + ".tried"));
  EXPECT_EQ(app->Ping(&challenge), S_OK);
  EXPECT_EQ(challenge, 13);
  EXPECT_FALSE(ProcessesMentioning((vekc.folder() / "profile/default").string()).empty());
  ICacheVekSession* session = nullptr;
  ASSERT_EQ(app->CreateSession(&session), S_OK);
  session->Release();
  app->Release();
}

}  // namespace
