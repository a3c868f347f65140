// The real engine killed under a waiting command, and started again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/platform/gecko/engine_fixture.h"

namespace {

using namespace vektest::gecko;

// No process of the engine's group is left (zombies of it would still count).
bool GroupGone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

TEST_F(EngineE2E, AKilledEngineFailsTheWaitingCommandLeavesNoProcessAndStartsAgain) {
  std::string context;
  ASSERT_TRUE(engine->CreateContext(context));
  ASSERT_TRUE(engine->Navigate(context, service.Url("/never")));
  const pid_t pid = engine->ProcessId();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(engine->SetPref("general.useragent.override", std::string("VekTest/1")),
            plat::gecko::SettingEffect::NextStart);

  std::atomic<std::chrono::steady_clock::time_point> killedAt{};
  std::atomic<bool> evaluating{false};
  std::thread killer([&] {
    // The script asks for /evaluating: the engine is then inside the command.
    evaluating = vektest::WaitUntil([&] {
      const auto requests = service.Requests();
      return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/evaluating"; });
    }, 60s);
    killedAt = std::chrono::steady_clock::now();
    ::kill(pid, SIGKILL);
  });
  // Waits on a promise the page never settles, until the engine dies.
  const std::string script = "new Image().src = '" + service.Url("/evaluating") + "'; new Promise(() => {})";
  const auto result = engine->Evaluate(context, script, true);
  const auto failedAt = std::chrono::steady_clock::now();
  killer.join();
  EXPECT_TRUE(evaluating) << "the script did not run";
  EXPECT_FALSE(result);
  // The death ends the wait, not the command's own 30 s bound (a loaded machine may take a while).
  EXPECT_LT(failedAt - killedAt.load(), 10s);

  ASSERT_TRUE(PumpUntil(loop, [&] { return events.Count(EngineEventKind::Gone, "") == 1; }, 5s));
  EXPECT_FALSE(engine->IsRunning());
  EXPECT_FALSE(engine->CreateContext(context));
  EXPECT_TRUE(PumpUntil(loop, [&] { return GroupGone(pid); }, 5s));
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // The owner may start it again; the preference set while it ran takes effect now.
  const auto restarted = engine->Start();
  ASSERT_TRUE(restarted) << restarted.error;
  ASSERT_TRUE(engine->CreateContext(context));
  Load(context, "/block.html");
  nlohmann::json agent;
  ASSERT_TRUE(engine->Evaluate(context, "navigator.userAgent", false, &agent));
  EXPECT_EQ(agent.value("value", std::string()), "VekTest/1");
}

}  // namespace
