// The page-renderer client against a real vekc with its engine: sessions, a load, the host's death
// and a worker that must be abandoned.
#include "tests/service/test_service.h"
#include "tests/webview/vekc_client_fixture.h"

namespace {

using namespace webtest;

TEST_F(VekcClientE2e, HostKilledIsReplacedOnRecheck) {
  if (!HaveEngine()) GTEST_SKIP() << "firefox-esr is not installed";
  ASSERT_TRUE(StartReady(2));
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
      120s));
  EXPECT_EQ(client.state(), CVekcClient::kReady);
  const std::optional<pid_t> second = HostPid();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  EXPECT_EQ(CVekcThread::LiveWorkers(), 1);
}

TEST_F(VekcClientE2e, WorkerStuckOnAHungHostIsAbandonedAndEndsByItself) {
  if (!HaveEngine()) GTEST_SKIP() << "firefox-esr is not installed";
  ASSERT_TRUE(StartReady(1));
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

TEST_F(VekcClientE2e, PagesArriveAsBitmapsAndEndByStopOrTimeout) {
  if (!HaveEngine()) GTEST_SKIP() << "firefox-esr is not installed";
  vektest::TestService service;
  service.RouteFixed("/page.html",
                     "<!doctype html><html><body style='margin:0;background:#3366cc'></body></html>", "text/html");
  service.RouteSilent("/silent.html");
  ASSERT_TRUE(StartReady(1));

  auto url = [&](const char* path) {
    const std::string text = service.Url(path);
    return std::wstring(text.begin(), text.end());
  };
  PageRequest page{11, url("/page.html"), 256, 256, 20000, 200, 1000};
  ASSERT_EQ(client.Submit(1, &page), S_OK);
  ASSERT_TRUE(listener.WaitPages(1, 30s));
  Heard heard = listener.pages()[0];
  EXPECT_EQ(heard.status, S_OK);
  EXPECT_EQ(heard.http, 200);
  EXPECT_TRUE(heard.picture);
  EXPECT_EQ(heard.centre, RGB(0x33, 0x66, 0xCC));
  EXPECT_EQ(heard.loadingId, 11);

  // What the listener heard last for a loading id, once it has heard it.
  auto heardFor = [&](std::int32_t id) -> std::optional<Heard> {
    if (!listener.WaitFor(
            [id](const std::vector<Heard>& pages, const auto&) {
              for (const Heard& h : pages)
                if (h.loadingId == id) return true;
              return false;
            },
            30s))
      return std::nullopt;
    std::optional<Heard> last;
    for (const Heard& h : listener.pages())
      if (h.loadingId == id) last = h;
    return last;
  };

  // A second request on the slot ends the first, which never answers, as cancelled.
  PageRequest silent{12, url("/silent.html"), 256, 256, 20000, 200, 1000};
  ASSERT_EQ(client.Submit(1, &silent), S_OK);
  // The second comes while the first waits at the server.
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& request : service.Requests())
          if (request.path == "/silent.html") return true;
        return false;
      },
      30s));
  PageRequest again{14, url("/page.html"), 256, 256, 20000, 200, 1000};
  ASSERT_EQ(client.Submit(1, &again), S_OK);
  std::optional<Heard> stopped = heardFor(12);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->status, BITMAPBROWSER_E_CANCELLED);
  EXPECT_FALSE(stopped->picture);
  std::optional<Heard> second = heardFor(14);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->status, S_OK);
  EXPECT_EQ(second->centre, RGB(0x33, 0x66, 0xCC));

  // A page that does not come within its time-out arrives without a picture.
  PageRequest late{13, url("/silent.html"), 256, 256, 2000, 200, 1000};
  ASSERT_EQ(client.Submit(1, &late), S_OK);
  std::optional<Heard> timedOut = heardFor(13);
  ASSERT_TRUE(timedOut.has_value());
  EXPECT_EQ(timedOut->status, BITMAPBROWSER_E_TIMEOUT);
  EXPECT_FALSE(timedOut->picture);
}

}  // namespace
