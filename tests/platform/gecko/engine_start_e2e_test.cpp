// Starts that fail, with stand-in programs in place of the engine: each fails with its reason
// within its bound and leaves no process behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/gecko/engine.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using plat::gecko::Engine;
using plat::gecko::EngineOptions;

std::string Script(const vektest::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  vektest::WriteFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0700);
  return path.string();
}

TEST(EngineStart, FailsWithItsReasonAndLeavesNoProcess) {
  vektest::TempDir dir;
  vektest::TestService service;  // answers HTTP, not the protocol
  const std::string port = std::to_string(service.Port());
  const struct {
    std::string program;
    const char* reason;
  } cases[] = {
      {"/nonexistent/firefox-esr", "engine program not found"},
      {"firefox-esr", "engine program must be an absolute path"},
      {Script(dir, "silent", "exec sleep 30\n"), "engine did not announce its port in time"},
      {Script(dir, "quits", "echo 'cannot start' >&2\nexit 1\n"), "engine ended before its remote protocol listened"},
      {Script(dir, "elsewhere", "echo 'WebDriver BiDi listening on ws://0.0.0.0:" + port + "' >&2\nexec sleep 30\n"),
       "engine did not announce its port in time"},
      {Script(dir, "not-bidi", "echo 'WebDriver BiDi listening on ws://127.0.0.1:" + port + "' >&2\nexec sleep 30\n"),
       "engine refused the protocol handshake"},
  };
  for (const auto& c : cases) {
    EngineOptions options;
    options.program = c.program;
    options.profileFolder = (dir / "profile").string();
    options.startBound = 1500ms;
    Engine engine(options, {});
    const auto started = std::chrono::steady_clock::now();
    const auto result = engine.Start();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s) << c.program;
    EXPECT_FALSE(result) << c.program;
    EXPECT_EQ(result.error.rfind(c.reason, 0), 0u) << c.program << ": " << result.error;
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(engine.ProcessId(), -1);
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << c.program;
  }
}

TEST(EngineStart, PreferencesSetBeforeAStartGoIntoItsProfile) {
  vektest::TempDir dir;
  EngineOptions options;
  options.program = Script(dir, "quits", "exit 1\n");
  options.profileFolder = (dir / "profile").string();
  Engine engine(options, {});
  EXPECT_EQ(engine.SetPref("browser.display.use_document_fonts", 0), plat::gecko::SettingEffect::AtStart);
  EXPECT_EQ(engine.SetPref("intl.accept_languages", std::string("en\"x")), plat::gecko::SettingEffect::AtStart);
  EXPECT_EQ(engine.SetPref("browser.display.use_document_fonts", 1), plat::gecko::SettingEffect::AtStart);
  EXPECT_FALSE(engine.Start());
  const std::string js = vektest::ReadFile(dir / "profile" / "user.js");
  EXPECT_NE(js.find("user_pref(\"browser.display.use_document_fonts\", 1);\n"), std::string::npos);
  EXPECT_EQ(js.find("user_pref(\"browser.display.use_document_fonts\", 0);"), std::string::npos);
  EXPECT_NE(js.find("user_pref(\"intl.accept_languages\", \"en\\\"x\");\n"), std::string::npos);
}

TEST(EngineStart, AWindowedEngineNeedsADisplay) {
  vektest::TempDir dir;
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  EngineOptions options;
  options.headless = false;
  options.profileFolder = (dir / "profile").string();
  Engine engine(options, {});
  const auto result = engine.Start();
  if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(result.error, "a windowed engine needs DISPLAY");
}

}  // namespace
