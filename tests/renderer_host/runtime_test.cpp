// The directory provider, the provider paths and command line of the host, and the runtime's
// preferences and profile with an engine that cannot start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "renderer_host/app.h"
#include "renderer_host/directory_provider.h"
#include "renderer_host/registration.h"
#include "renderer_host/runtime.h"
#include "renderer_host/trace.h"
#include "tests/support/test_support.h"

namespace {

// Collects trace lines with their level for as long as it lives, then puts the former sink back.
// The sink captures this object's address, so a recorder must not be copied or moved, and nested
// recorders must end in reverse order.
struct TraceRecorder {
  TraceRecorder() {
    old = vekc::SetTraceSink([this](int level, const std::string& text) { lines.emplace_back(level, text); });
  }
  ~TraceRecorder() { vekc::SetTraceSink(old); }
  vekc::TraceSink old;
  std::vector<std::pair<int, std::string>> lines;
};

TEST(DirectoryProvider, DefaultsBelowTheProgramFolderAndTheEngineFolder) {
  vektest::TempDir dir;
  // This folder does not exist yet; the check further down relies on the provider having made it.
  const std::string program = (dir / "app").string();
  vekc::DirectoryServiceProvider provider(program, "/engine");
  ASSERT_TRUE(provider.HasDefaults());
  // The first three keys lie below the program folder's Vekc subfolder, the other three below the
  // engine's defaults folder, where two keys share one path.
  const std::pair<const char*, std::string> cases[] = {
      {"AppRegD", program + "/Vekc"},
      {"AppRegF", program + "/Vekc/registry.dat"},
      {"DefProfRt", program + "/Vekc/profiles"},
      {"PrfDef", "/engine/defaults/prefcache"},
      {"profDef", "/engine/defaults/profilecache"},
      {"ProfDefNoLoc", "/engine/defaults/profilecache"},
  };
  for (const auto& [key, expected] : cases) {
    std::string path;
    EXPECT_EQ(provider.GetFile(key, path), S_OK) << key;
    EXPECT_EQ(path, expected) << key;
  }
  // The program folder is made; its subfolder is not.
  EXPECT_TRUE(std::filesystem::is_directory(program));
  EXPECT_FALSE(std::filesystem::exists(program + "/Vekc"));

  // The recorder starts only now, so the two lines counted below come from the two failing
  // lookups.
  TraceRecorder trace;
  std::string path;
  EXPECT_EQ(provider.GetFile("ProfD", path), E_FAIL);
  EXPECT_EQ(provider.GetFile("appregd", path), E_FAIL);  // keys are case-sensitive
  ASSERT_EQ(trace.lines.size(), 2u);
  EXPECT_EQ(trace.lines[0].second, "DirectoryServiceProvider unhandled type \"ProfD\"\n");
}

// Covers the table of set paths: a key set twice keeps one entry with the later value, and a full
// table refuses new keys but still updates known ones.
TEST(DirectoryProvider, SetPathsWinReplaceByKeyAndStopAtTwenty) {
  vektest::TempDir dir;
  vekc::DirectoryServiceProvider provider(dir.str(), "");
  ASSERT_EQ(provider.SetPath("PrfDef", "/a", true), S_OK);
  ASSERT_EQ(provider.SetPath("PrfDef", "/b", true), S_OK);
  EXPECT_EQ(provider.count(), 1u);
  std::string path;
  ASSERT_EQ(provider.GetFile("PrfDef", path), S_OK);
  EXPECT_EQ(path, "/b");
  // Without an engine folder the defaults folder cannot be had.
  EXPECT_EQ(provider.GetFile("profDef", path), E_FAIL);

  // PrfDef already takes one place, so k1 to k19 fill the table to exactly 20.
  for (int i = 1; i < 20; ++i) ASSERT_EQ(provider.SetPath("k" + std::to_string(i), "/x", false), S_OK);
  EXPECT_EQ(provider.SetPath("one-more", "/x", false), E_FAIL);
  EXPECT_EQ(provider.SetPath("k3", "/y", false), S_OK);  // a known key still replaces
  EXPECT_EQ(provider.count(), 20u);
}

TEST(ProviderPath, RelativePathsHangBelowTheProgramFolder) {
  const std::wstring exe = L"/opt/app/vekc";
  // Relative values start in /opt/app, as the program's file name is dropped. Backslashes count as
  // separators, dot and dot-dot parts are resolved, and doubled or trailing slashes vanish:
  // ..\data\.\p climbs from /opt/app to /opt and ends as /opt/data/p.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"profile", L"/opt/app/profile"},
      {L"..\\data\\.\\p", L"/opt/data/p"},
      {L"a//b/", L"/opt/app/a/b"},
      {L"/var/p/", L"/var/p"},
      {L"/var/../p", L"/p"},
  };
  for (const auto& [value, expected] : cases) {
    std::wstring full;
    EXPECT_EQ(vekc::ResolveProviderPath(value, exe, full), S_OK);
    EXPECT_EQ(full, expected);
  }
  std::wstring full;
  // An absolute path of 261 characters is one too long.
  EXPECT_EQ(vekc::ResolveProviderPath(L"/" + std::wstring(260, L'a'), exe, full), E_FAIL);
  // The program path has 13 characters, so 247 letters pass and 248 fail, although the joined
  // results are only 256 and 257 long. The bound counts the whole program path, file name
  // included, plus the value.
  EXPECT_EQ(vekc::ResolveProviderPath(std::wstring(260 - exe.size(), L'a'), exe, full), S_OK);
  EXPECT_EQ(vekc::ResolveProviderPath(std::wstring(261 - exe.size(), L'a'), exe, full), E_FAIL);
}

TEST(CommandLine, SwitchesTakeEitherPrefixAndAnyCase) {
  using vekc::CommandLineAction;
  // A switch needs its prefix: a bare RegServer serves, and so does an unrelated switch such as
  // -Embedding.
  const std::pair<std::vector<const char*>, CommandLineAction> cases[] = {
      {{"vekc", "/regserver"}, CommandLineAction::Register},
      {{"vekc", "-RegServer"}, CommandLineAction::Register},
      {{"vekc", "-UnregServer"}, CommandLineAction::Unregister},
      {{"vekc", "/UNREGSERVER"}, CommandLineAction::Unregister},
      {{"vekc", "-Embedding"}, CommandLineAction::Serve},
      {{"vekc", "RegServer"}, CommandLineAction::Serve},
      {{"vekc"}, CommandLineAction::Serve},
  };
  for (const auto& [args, expected] : cases) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(vekc::ParseCommandLine(static_cast<int>(argv.size()), argv.data()), expected) << args.back();
  }
}

// The network.proxy lines of a user.js, in order.
std::vector<std::string> ProxyLines(const std::filesystem::path& userJs) {
  std::ifstream in(userJs);
  std::vector<std::string> lines;
  // A file that cannot be opened yields an empty list, so a missing user.js fails the comparisons.
  // getline drops the line end, which is why the expected lines have none.
  for (std::string line; std::getline(in, line);)
    if (line.find("network.proxy.") != std::string::npos) lines.push_back(line);
  return lines;
}

// Startup makes the profile folder and user.js even though it then fails on the engine, and later
// preference calls still write to that file.
TEST(Runtime, EngineThatCannotStartLeavesTheProfileAndItsPreferencesForTheNextStart) {
  vektest::TempDir dir;
  TraceRecorder trace;
  GeckoEmbed::Runtime runtime((dir / "app").string(), (dir / "no-engine").string());
  EXPECT_EQ(GeckoEmbed::Runtime::Instance(), &runtime);
  EXPECT_EQ(runtime.Startup(), E_FAIL);
  EXPECT_EQ(runtime.engine(), nullptr);
  const std::filesystem::path profile = dir / "app/Vekc/profiles/default";
  EXPECT_EQ(runtime.profileFolder(), profile.string());
  ASSERT_TRUE(std::filesystem::exists(profile / "user.js"));

  EXPECT_EQ(runtime.SetProxy("proxy.test", 8080), S_OK);
  EXPECT_EQ(ProxyLines(profile / "user.js"),
            (std::vector<std::string>{"user_pref(\"network.proxy.http\", \"proxy.test\");",
                                      "user_pref(\"network.proxy.http_port\", 8080);",
                                      "user_pref(\"network.proxy.type\", 1);"}));
  // The type line stays at index 2 and changes from 1 to 2 while the script's address is added
  // after it, hence four lines.
  EXPECT_EQ(runtime.SetProxy("http://pac.test/p.pac", 0), S_OK);
  auto lines = ProxyLines(profile / "user.js");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "user_pref(\"network.proxy.type\", 2);");
  EXPECT_EQ(lines[3], "user_pref(\"network.proxy.autoconfig_url\", \"http://pac.test/p.pac\");");
  EXPECT_EQ(runtime.ClearProxy(), S_OK);
  EXPECT_EQ(ProxyLines(profile / "user.js")[2], "user_pref(\"network.proxy.type\", 0);");

  EXPECT_EQ(runtime.SetBoolPref("a.bool", true), S_OK);
  // A null text is stored as an empty string, not refused.
  EXPECT_EQ(runtime.SetStringPref("a.text", nullptr), S_OK);
  const std::string text = vektest::ReadFile(profile / "user.js");
  EXPECT_NE(text.find("user_pref(\"a.bool\", true);"), std::string::npos);
  EXPECT_NE(text.find("user_pref(\"a.text\", \"\");"), std::string::npos);

  // A second start of a host with the same folder finds the profile with its preferences.
  GeckoEmbed::Runtime second((dir / "app").string(), (dir / "no-engine").string());
  ASSERT_FALSE(trace.lines.empty());
  // The warning is checked before anything else is called on the second runtime, since further
  // trace lines would take the last place.
  EXPECT_EQ(trace.lines.back().first, 3);
  EXPECT_EQ(trace.lines.back().second, "More than one GeckoEmbed::Runtime created. This is bad news");
  // Starting the profile again must leave user.js byte for byte as the first runtime wrote it.
  EXPECT_EQ(second.StartProfile(), S_OK);
  EXPECT_EQ(vektest::ReadFile(profile / "user.js"), text);
}

TEST(Runtime, DirectoryKeysMemoryAndTheWrongThread) {
  vektest::TempDir dir;
  GeckoEmbed::Runtime runtime((dir / "app").string(), "/nonexistent/engine");
  // Set before StartProfile, this path replaces the default profile root, and the profile becomes
  // its default subfolder.
  EXPECT_EQ(runtime.SetDirectoryKey("DefProfRt", (dir / "mine").string().c_str(), true), S_OK);
  EXPECT_EQ(runtime.StartProfile(), S_OK);
  EXPECT_EQ(runtime.profileFolder(), (dir / "mine/default").string());
  bool low = false;
  // The null pointer is reported first; with a valid one the same call gives E_UNEXPECTED, as no
  // engine has been started.
  EXPECT_EQ(runtime.IsLowMemory(nullptr), E_INVALIDARG);
  EXPECT_EQ(runtime.IsLowMemory(&low), E_UNEXPECTED);
  EXPECT_EQ(runtime.InstallWindowCreator(), E_FAIL);

  TraceRecorder trace;
  HRESULT other = S_OK;
  // Joining at once lets the result and the recorded lines be read without a race. The call from
  // the foreign thread must be refused and leave one trace line of level 2.
  std::thread([&] { other = runtime.FlushMemory(); }).join();
  EXPECT_EQ(other, E_UNEXPECTED);
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_EQ(trace.lines[0].first, 2);

  // Without its program folder the runtime has no provider.
  GeckoEmbed::Runtime bare("", "/nonexistent/engine");
  // This runtime is built after the trace count was checked, because creating a second one while
  // the first lives adds a warning line.
  EXPECT_EQ(bare.SetDirectoryKey("PrfDef", "/x", true), E_UNEXPECTED);
  EXPECT_EQ(bare.StartProfile(), E_FAIL);
}

}  // namespace
