/*
 * Checks the plain functions around an engine start, with no process started: the argument list,
 * the environment and the parser of the line that announces the port. Arguments are compared as
 * whole vectors, so their order counts, while environment entries are only counted, so their order
 * is free. The parser is run over a table of accepted and rejected lines. The tests share no state
 * and can run in any order.
 */
#include "platform/gecko/engine_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace plat::gecko;

TEST(EngineProcess, ArgumentsForHeadlessAndWindowed) {
  EXPECT_EQ(EngineArguments(true, "/p f"),
            (std::vector<std::string>{"--headless", "--no-remote", "--profile", "/p f", "--remote-debugging-port", "0"}));
  EXPECT_EQ(EngineArguments(false, "/p"),
            (std::vector<std::string>{"--no-remote", "--profile", "/p", "--remote-debugging-port", "0"}));
  // The third argument adds its switch after all others, so looking at the last one is enough.
  EXPECT_EQ(EngineArguments(false, "/p", true).back(), "--remote-allow-system-access");
}

TEST(EngineProcess, EnvironmentSetsTheEnginesVariablesOnce) {
  // One variable comes with another value, one comes empty, and CVekAPPX merely begins with the
  // name of one that is set. The counts show that old entries are replaced rather than joined by a
  // second one, and that names are compared whole.
  const auto env = EngineEnvironment({"HOME=/h", "MOZ_FORCE_PAINT_AFTER_ONLOAD=0", "CVekAPP=", "CVekAPPX=1"});
  const auto count = [&](const std::string& entry) { return std::count(env.begin(), env.end(), entry); };
  EXPECT_EQ(count("HOME=/h"), 1);
  EXPECT_EQ(count("CVekAPPX=1"), 1);
  EXPECT_EQ(count("MOZ_FORCE_PAINT_AFTER_ONLOAD=1"), 1);
  EXPECT_EQ(count("MOZ_FORCE_PAINT_AFTER_ONLOAD=0"), 0);
  EXPECT_EQ(count("CVekAPP=1"), 1);
  EXPECT_EQ(count("CVekAPP="), 0);
  // What the engine keeps in a home goes under the program's, whatever the caller's variables say.
  const std::string engine = std::string(std::getenv("VEK_HOME")) + "/engine";
  const auto withUserFolders = EngineEnvironment({"HOME=/h", "XDG_CONFIG_HOME=/h/.config", "XDG_CACHE_HOME=/h/.cache"});
  const auto countIn = [&](const std::string& entry) { return std::count(withUserFolders.begin(), withUserFolders.end(), entry); };
  EXPECT_EQ(countIn("XDG_CONFIG_HOME=" + engine + "/config"), 1);
  EXPECT_EQ(countIn("XDG_CACHE_HOME=" + engine + "/cache"), 1);
  EXPECT_EQ(countIn("XDG_DATA_HOME=" + engine + "/data"), 1);
  EXPECT_EQ(countIn("XDG_STATE_HOME=" + engine + "/state"), 1);
  EXPECT_EQ(countIn("XDG_CONFIG_HOME=/h/.config"), 0);
  EXPECT_EQ(countIn("HOME=/h"), 1);
}

// Port 0 stands for a line that is not accepted. A prefix, a trailing carriage return and a path
// after the port are allowed; 65536 is one above the highest port, and 12x fails because the
// digits must end the number.
TEST(EngineProcess, ReadsThePortOfTheLoopbackListeningLineOnly) {
  const struct {
    const char* line;
    int port;
  } cases[] = {
      {"WebDriver BiDi listening on ws://127.0.0.1:36331", 36331},
      {"1734 WebDriver BiDi listening on ws://127.0.0.1:9222\r", 9222},
      {"WebDriver BiDi listening on ws://127.0.0.1:9222/session", 9222},
      {"WebDriver BiDi listening on ws://0.0.0.0:9222", 0},
      {"WebDriver BiDi listening on ws://127.0.0.1.evil:9222", 0},
      {"WebDriver BiDi listening on ws://127.0.0.1:", 0},
      {"WebDriver BiDi listening on ws://127.0.0.1:65536", 0},
      {"WebDriver BiDi listening on ws://127.0.0.1:0", 0},
      {"WebDriver BiDi listening on ws://127.0.0.1:12x", 0},
      {"*** You are running in headless mode.", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseListeningLine(c.line), c.port) << c.line;
}

}  // namespace
