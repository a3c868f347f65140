// The page-renderer client against a real vekc with its engine: sessions, a load, the host's death
// and a worker that must be abandoned.
#include "tests/webview/vekc_client_fixture.h"

namespace {

using namespace webtest;

TEST_F(VekcClientE2e, HostKilledIsReplacedOnRecheck) {
  if (!HaveEngine()) GTEST_SKIP() << "firefox-esr is not installed";
  ASSERT_TRUE(client.Start(2, Profile(), &listener));
  ASSERT_EQ(listener.WaitAvailability(1, 60s), true);
  EXPECT_EQ(client.state(), CVekcClient::kReady);
  const std::optional<pid_t> first = HostPid();
  ASSERT_TRUE(first.has_value());

  // A page from a port where nothing listens fails, either at once or as a completion.
  PageRequest request{5, L"http://127.0.0.1:9/", 64, 64, 3000, 0, 0};
  const HRESULT submitted = client.Submit(2, &request);
  if (SUCCEEDED(submitted)) {
    ASSERT_TRUE(listener.WaitPages(1, 30s));
    EXPECT_LT(listener.pages()[0].status, 0);
    EXPECT_FALSE(listener.pages()[0].picture);
  }

  const std::size_t heard = listener.availability().size();
  KillHost(*first);
  // The worker's own ping may notice first (a load was asked for); the re-check does otherwise.
  client.Recheck();
  EXPECT_TRUE(listener.WaitFor(
      [heard](const auto&, const std::vector<bool>& a) {
        for (std::size_t i = heard; i < a.size(); ++i)
          if (!a[i])
            for (std::size_t j = i + 1; j < a.size(); ++j)
              if (a[j]) return true;
        return false;
      },
      90s));
  EXPECT_EQ(client.state(), CVekcClient::kReady);
  const std::optional<pid_t> second = HostPid();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  EXPECT_EQ(CVekcThread::LiveWorkers(), 1);
}

TEST_F(VekcClientE2e, WorkerStuckOnAHungHostIsAbandonedAndEndsByItself) {
  if (!HaveEngine()) GTEST_SKIP() << "firefox-esr is not installed";
  ASSERT_TRUE(client.Start(1, Profile(), &listener));
  ASSERT_EQ(listener.WaitAvailability(1, 60s), true);
  const std::optional<pid_t> host = HostPid();
  ASSERT_TRUE(host.has_value());
  ASSERT_EQ(CVekcThread::LiveWorkers(), 1);

  ASSERT_EQ(::kill(*host, SIGSTOP), 0);
  client.Recheck();  // the worker now waits for a ping that never comes back
  std::this_thread::sleep_for(300ms);
  client.Stop();
  client.Watch();  // still running 200 ms later: abandoned
  EXPECT_FALSE(client.IsThreadAlive());
  EXPECT_TRUE(Eventually([] { return CVekcThread::LiveWorkers() == 0; }, 3s));
  EXPECT_TRUE(client.IsStopped());

  KillHost(*host);
}

}  // namespace
