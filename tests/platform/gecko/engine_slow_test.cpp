// The real engine on pages: status, type, prompts, windows, repaints, pixels and the live proxy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/platform/gecko/engine_fixture.h"

namespace {

using namespace vektest::gecko;

// One engine and one context serve all the blocks below, and the events of earlier blocks stay in
// the list. Each block therefore looks up its own navigation id, counts from a remembered point,
// or waits for a kind of event that no earlier block causes.
TEST_F(EngineE2E, PagesReportStatusTypePromptsWindowsRepaintsAndPixels) {
  std::string context;
  ASSERT_TRUE(engine->CreateContext(context));
  ASSERT_TRUE(engine->SetViewport(context, 400, 300));
  // Events reach the list while the loop is pumped, so the creation is waited for even though the
  // command has already returned.
  ASSERT_TRUE(PumpUntil(loop, [&] { return events.Count(EngineEventKind::ContextCreated, context) == 1; }, 5s));
  for (const EngineEvent& e : events.all) EXPECT_FALSE(e.refused) << "the engine's own first tab or ours";

  {
    SCOPED_TRACE("a red page with a green block: status, type and pixels");
    const std::string navigation = Load(context, "/block.html");
    const EngineEvent* response = events.Find(EngineEventKind::Response, navigation);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->mimeType, "text/html");
    EXPECT_NE(events.Find(EngineEventKind::NavigationStarted, navigation), nullptr);
    Picture picture;
    const auto shot = engine->CaptureScreenshot(context, picture);
    ASSERT_TRUE(shot) << shot.error;
    ASSERT_EQ(picture.width, 400);
    ASSERT_EQ(picture.height, 300);
    // Allows a small difference in colour: for an expected 255, 247 passes and 246 does not.
    const auto near = [](int value, int expected) { return std::abs(value - expected) <= 8; };
    // Bytes are in the order blue, green, red. Green is thus 0, 255, 0, and the red page further
    // down has its 255 in the third byte.
    const std::uint8_t* green = picture.At(10, 10);
    EXPECT_TRUE(near(green[0], 0) && near(green[1], 255) && near(green[2], 0))
        << int(green[0]) << "," << int(green[1]) << "," << int(green[2]);
    // Right of the block's 200 pixels and below its 150, so this is the page's background.
    const std::uint8_t* red = picture.At(300, 250);
    EXPECT_TRUE(near(red[0], 0) && near(red[1], 0) && near(red[2], 255))
        << int(red[0]) << "," << int(red[1]) << "," << int(red[2]);
  }
  {
    SCOPED_TRACE("status and type of other answers");
    const struct {
      const char* path;
      int status;
      const char* mime;
    } cases[] = {{"/missing.html", 404, "text/html"}, {"/plain.txt", 200, "text/plain"}};
    // An error page is still a page: Load expects the load event for the 404 as well as for the
    // plain text.
    for (const auto& c : cases) {
      const std::string navigation = Load(context, c.path);
      const EngineEvent* response = events.Find(EngineEventKind::Response, navigation);
      ASSERT_NE(response, nullptr) << c.path;
      EXPECT_EQ(response->status, c.status) << c.path;
      EXPECT_EQ(response->mimeType, c.mime) << c.path;
    }
  }
  {
    SCOPED_TRACE("a redirect names where it went");
    const std::string navigation = Load(context, "/moved");
    const EngineEvent* redirect = events.Find(EngineEventKind::Redirect, navigation);
    ASSERT_NE(redirect, nullptr);
    // The event carries the target as an absolute address, although the service sent only a path
    // in Location.
    EXPECT_EQ(redirect->url, service.Url("/block.html"));
  }
  {
    SCOPED_TRACE("a fragment of the page is a navigation of its own");
    Load(context, "/block.html");
    // The page is already loaded, so only the fragment differs. Load is not used here, as the
    // event to wait for is FragmentNavigated rather than a load.
    ASSERT_TRUE(engine->Navigate(context, service.Url("/block.html#below")));
    EXPECT_TRUE(PumpUntil(loop, [&] { return events.Count(EngineEventKind::FragmentNavigated, context) == 1; }, 10s));
  }
  {
    SCOPED_TRACE("stopping ends a load the server never answers");
    std::string navigation;
    // The command must succeed with no answer from the server, which leaves the load open for
    // StopLoad to end. The end then shows up as a FetchError with this navigation's id.
    ASSERT_TRUE(engine->Navigate(context, service.Url("/never"), &navigation));
    const auto stopped = engine->StopLoad(context);
    EXPECT_TRUE(stopped) << stopped.error;
    EXPECT_TRUE(PumpUntil(
        loop, [&] { return events.Find(EngineEventKind::FetchError, navigation) != nullptr; }, 10s));
  }
  {
    SCOPED_TRACE("alert and confirm are dismissed and the page loads");
    // Only events from here on are searched, so the list of prompts holds just those of this page.
    const std::size_t before = events.all.size();
    Load(context, "/prompts.html");
    std::vector<std::string> prompts;
    for (std::size_t i = before; i < events.all.size(); ++i) {
      const EngineEvent& e = events.all[i];
      if (e.kind == EngineEventKind::PromptOpened && e.context == context) {
        EXPECT_EQ(e.handler, "dismiss");
        prompts.push_back(e.promptType);
      }
    }
    EXPECT_EQ(prompts, (std::vector<std::string>{"alert", "confirm"}));
    nlohmann::json answer;
    ASSERT_TRUE(engine->Evaluate(context, "window.answer", false, &answer));
    // The default is true, so an answer without a value fails the check instead of passing for a
    // dismissed confirm.
    EXPECT_EQ(answer.value("value", true), false);
  }
  {
    SCOPED_TRACE("a window the page opens is closed at once");
    Load(context, "/popup.html");
    ASSERT_TRUE(PumpUntil(
        loop,
        [&] {
          // Searches the whole list, which works because no refused context was there at the start
          // of the test; an earlier block that opened a window would satisfy this too soon.
          for (const EngineEvent& e : events.all) {
            if (e.kind == EngineEventKind::ContextCreated && e.refused) return true;
          }
          return false;
        },
        10s));
    std::vector<std::string> contexts;
    ASSERT_TRUE(PumpUntil(
        loop,
        [&] {
          contexts.clear();
          // The window may still be listed when its event arrives, so the list is asked for again
          // until it has shrunk. The exact count after the wait also catches a list that is too
          // short.
          return engine->ListContexts(contexts) && contexts.size() <= 2;
        },
        10s));
    // Ours and the engine's first tab, nothing else.
    EXPECT_EQ(contexts.size(), 2u);
    EXPECT_NE(std::find(contexts.begin(), contexts.end(), context), contexts.end());
  }
  {
    SCOPED_TRACE("a page that changes every 100 ms repaints; a static one does not");
    Load(context, "/animated.html");
    // The condition is never true, so this pumps for the full second. It keeps the repaints of the
    // load itself out of the count that follows.
    PumpUntil(loop, [] { return false; }, 1s);
    const int before = events.Count(EngineEventKind::Repaint, context);
    PumpUntil(loop, [] { return false; }, 1s);
    // A change every 100 ms makes about ten in the second; asking for five leaves room for a slow
    // machine.
    EXPECT_GE(events.Count(EngineEventKind::Repaint, context) - before, 5);

    Load(context, "/block.html");
    PumpUntil(loop, [] { return false; }, 1s);
    // Taken a second after the load, when its own repaints are over. From then on a static page
    // must add none.
    const int settled = events.Count(EngineEventKind::Repaint, context);
    PumpUntil(loop, [] { return false; }, 1s);
    EXPECT_EQ(events.Count(EngineEventKind::Repaint, context), settled);
  }
  {
    SCOPED_TRACE("a proxy set live reaches the proxy");
    service.SetProxyMode(true);
    plat::gecko::EngineResult set;
    const auto effect = engine->SetProxy({plat::gecko::ProxySettings::Mode::Manual,
                                          "127.0.0.1:" + std::to_string(service.Port())},
                                         &set);
    ASSERT_TRUE(set) << set.error;
    EXPECT_EQ(effect, plat::gecko::SettingEffect::Live);
    std::string proxied;
    ASSERT_TRUE(engine->CreateContext(proxied));
    // Names under .invalid never resolve, so the request can be recorded only if the engine hands
    // the whole address to the proxy.
    ASSERT_TRUE(engine->Navigate(proxied, "http://example.invalid/x"));
    ASSERT_TRUE(PumpUntil(
        loop,
        [&] {
          for (const auto& record : service.ProxyRecords()) {
            if (record.target == "http://example.invalid/x") return true;
          }
          return false;
        },
        10s));
    EXPECT_TRUE(engine->Close(proxied));
  }
  EXPECT_EQ(engine->SetPref("layout.css.devPixelsPerPx", std::string("1.0")), plat::gecko::SettingEffect::NextStart);
  EXPECT_TRUE(engine->Close(context));
}

// Two hosts one after the other on one profile: the second engine's start finds the first one
// still there and waits until it has ended, rather than being refused by the engine at once.
TEST_F(EngineE2E, ASecondEngineOnTheProfileStartsOnceTheFirstHasEnded) {
  EngineOptions options;
  options.profileFolder = engine->ProfileFolder();
  options.freshProfile = false;
  // Short, as the fixture's engine keeps running and this start can only run out of time. The
  // error then names the process that holds the profile.
  options.profileBound = 500ms;
  Engine early(options, {});
  const auto refused = early.Start();
  EXPECT_EQ(refused.error, "the profile is in use by process " + std::to_string(engine->ProcessId()));

  options.profileBound = 30s;
  // Start runs on the starter thread below, while this thread is named as the owner and later
  // stops the engine.
  options.ownerThread = plat::GetCurrentThreadId();
  Engine next(options, {});
  plat::gecko::EngineResult started{"not run"};
  // Starts on a second thread, as this one has to stop the first engine meanwhile. Whichever gets
  // ahead, the start must succeed; the join comes before started is read, so the two threads do
  // not race on it.
  std::thread starter([&] { started = next.Start(); });
  engine->Stop();
  starter.join();
  EXPECT_TRUE(started) << started.error;
  EXPECT_TRUE(next.IsRunning());
  next.Stop();
}

}  // namespace
