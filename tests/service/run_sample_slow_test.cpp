// tools/run-sample against a stand-in for `vek` (a shell script in a build folder of links to the
// real service and account tool): it writes the service's addresses and the sample account into
// the run's home before the browser starts, and with --exit-after-first-page stops the browser
// after its first page and city entry lines with status 0, or reports 1 when the browser ends
// without them. The user's
// own home is never written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

std::string RunSampleShell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  output += "status " + std::to_string(WEXITSTATUS(::pclose(pipe)));
  return output;
}

class RunSample : public ::testing::Test {
protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    for (const char* program :
         {"tests/service/vek-test-service", "tools/sample-account/vek-sample-account", "renderer_host/vekc"}) {
      fs::create_directories((build / program).parent_path());
      fs::create_symlink(vektest::BinaryDir() / program, build / program);
    }
    fs::create_directories(build / "program");
    fs::create_directories(dir / "user");
  }
  // The stand-in browser: its script, made executable.
  void Browser(const std::string& script) {
    vektest::WriteFile(build / "program" / "vek", "#!/bin/sh\n" + script);
    std::filesystem::permissions(build / "program" / "vek", std::filesystem::perms::owner_all);
  }
  std::string Run(const std::string& options) {
    return RunSampleShell("HOME='" + (dir / "user").string() + "' VEK_HOME= timeout 120 python3 '" +
                          (vektest::SourceDir() / "tools" / "run-sample").string() + "' --build '" + build.string() +
                          "' --home '" + home.string() + "' " + options + " 2>&1");
  }
  std::string Hive(const std::string& file, const std::string& name) {
    std::string out = RunSampleShell("sqlite3 '" + (home / "registry" / file).string() +
                                     "' \"SELECT data FROM reg_value WHERE name='" + name + "';\"");
    return out.substr(0, out.find('\n'));
  }

  vektest::TempDir dir;
  std::filesystem::path build = dir / "build";
  std::filesystem::path home = dir / "run-home";
};

TEST_F(RunSample, WritesTheHomeThenStopsTheBrowserAtItsFirstPage) {
  // The stand-in records what the home held when it started, logs its first page and would then
  // run on; a second stand-in never shows a page and ends with 3.
  Browser("echo \"home $VEK_HOME\"\nsleep 1\necho 'vek: 12.5 first page bitmap applied to quad 2'\n"
          "echo 'vek: city 1000 entered at monotonic 13.0 s'\nexec sleep 100\n");
  const std::string output = Run("--exit-after-first-page");
  EXPECT_NE(output.find("home " + home.string() + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("first page on a wall; stopping vek"), std::string::npos) << output;
  EXPECT_EQ(output.substr(output.rfind('\n') + 1), "status 0") << output;
  const std::string port = Hive("local_machine.db", "UniversePort");
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(Hive("local_machine.db", "UniverseHost"), "127.0.0.1");
  EXPECT_EQ(Hive("local_machine.db", "RegistrationServer"), "http://127.0.0.1:" + port);
  EXPECT_EQ(Hive("local_machine.db", "UtilityWebHost"), "http://127.0.0.1:" + port);
  // No key is built into the browser: the run gives it the sample pair's.
  std::string key = vektest::ReadFile(vektest::SourceDir() / "data/sample/keys/sample_public_spki.hex");
  key.erase(key.find_last_not_of("\r\n") + 1);
  EXPECT_EQ(Hive("local_machine.db", "ServerPublicKey"), key);
  EXPECT_EQ(Hive("current_user.db", "REmail"), "sample@vek.example");
  EXPECT_FALSE(std::filesystem::exists(dir / "user" / ".local" / "share" / "vek"));
  // The service ended with the run.
  EXPECT_NE(RunSampleShell("python3 -c \"import socket; socket.create_connection(('127.0.0.1', " + port +
                           "), timeout=5)\" 2>/dev/null"),
            "status 0");

  Browser("exit 3\n");
  const std::string failed = Run("--exit-after-first-page");
  EXPECT_NE(failed.find("vek ended before its first page"), std::string::npos) << failed;
  EXPECT_EQ(failed.substr(failed.rfind('\n') + 1), "status 1") << failed;
  // Without the option the browser's own status is the run's.
  const std::string plain = Run("");
  EXPECT_EQ(plain.substr(plain.rfind('\n') + 1), "status 3") << plain;
}

}  // namespace
