// The real engine (firefox-esr, headless) on pages of the loopback test service. Each test starts
// one engine and walks through several pages with it, as engine starts are the slow part.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/gecko/engine.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using plat::gecko::Engine;
using plat::gecko::EngineEvent;
using plat::gecko::EngineEventKind;
using plat::gecko::EngineOptions;
using plat::gecko::Picture;
using vektest::PumpUntil;
using vektest::TestService;

constexpr const char* kBlockPage =
    "<!doctype html><html><body style='margin:0;background:#ff0000'>"
    "<div style='width:200px;height:150px;background:#00ff00'></div></body></html>";

void AddPages(TestService& service) {
  service.RouteFixed("/block.html", kBlockPage, "text/html");
  service.RouteFixed("/plain.txt", "just text", "text/plain");
  service.Route("/missing.html", [](const vektest::ServiceRequest&, vektest::ServiceResponse& r) {
    r.status = 404;
    r.headers.emplace_back("Content-Type", "text/html");
    r.body = "<html><body>gone</body></html>";
  });
  service.RouteFixed("/prompts.html",
                     "<!doctype html><html><body><script>alert('one'); window.answer = confirm('two');"
                     "</script></body></html>",
                     "text/html");
  service.RouteFixed("/popup.html",
                     "<!doctype html><html><body><script>window.open('/block.html');</script></body></html>",
                     "text/html");
  service.RouteFixed("/animated.html",
                     "<!doctype html><html><body style='margin:0'><div id='d' style='width:100px;height:100px'>"
                     "</div><script>let n = 0; setInterval(() => { document.getElementById('d').style.background ="
                     " (++n % 2) ? '#00f' : '#ff0'; }, 100);</script></body></html>",
                     "text/html");
  service.Route("/moved", [](const vektest::ServiceRequest&, vektest::ServiceResponse& r) {
    r.status = 302;
    r.headers.emplace_back("Location", "/block.html");
  });
  service.RouteSilent("/never");
}

// The notifications the test thread received.
struct Events {
  std::vector<EngineEvent> all;

  int Count(EngineEventKind kind, const std::string& context) const {
    int n = 0;
    for (const EngineEvent& e : all) n += e.kind == kind && e.context == context;
    return n;
  }
  const EngineEvent* Find(EngineEventKind kind, const std::string& navigation) const {
    for (const EngineEvent& e : all) {
      if (e.kind == kind && e.navigation == navigation) return &e;
    }
    return nullptr;
  }
};

class EngineE2E : public ::testing::Test {
protected:
  void SetUp() override {
    AddPages(service);
    EngineOptions options;
    options.profileFolder = (home / "profile").string();
    engine = std::make_unique<Engine>(options, [this](const EngineEvent& e) { events.all.push_back(e); });
    const auto result = engine->Start();
    ASSERT_TRUE(result) << result.error;
  }

  // Navigates and pumps until the navigation's load event (or a response that ends it).
  std::string Load(const std::string& context, const std::string& path) {
    std::string navigation;
    const auto result = engine->Navigate(context, service.Url(path), &navigation);
    EXPECT_TRUE(result) << result.error;
    EXPECT_TRUE(PumpUntil(loop, [&] { return events.Find(EngineEventKind::Load, navigation) != nullptr; }, 20s))
        << path;
    return navigation;
  }

  plat::MessageLoop loop;
  vektest::TempDir home;
  TestService service;
  Events events;
  std::unique_ptr<Engine> engine;
};

TEST_F(EngineE2E, PagesReportStatusTypePromptsWindowsRepaintsAndPixels) {
  std::string context;
  ASSERT_TRUE(engine->CreateContext(context));
  ASSERT_TRUE(engine->SetViewport(context, 400, 300));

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
    const auto near = [](int value, int expected) { return std::abs(value - expected) <= 8; };
    const std::uint8_t* green = picture.At(10, 10);
    EXPECT_TRUE(near(green[0], 0) && near(green[1], 255) && near(green[2], 0))
        << int(green[0]) << "," << int(green[1]) << "," << int(green[2]);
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
    EXPECT_EQ(redirect->url, service.Url("/block.html"));
  }
  {
    SCOPED_TRACE("alert and confirm are dismissed and the page loads");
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
    EXPECT_EQ(answer.value("value", true), false);
  }
  {
    SCOPED_TRACE("a window the page opens is closed at once");
    Load(context, "/popup.html");
    ASSERT_TRUE(PumpUntil(
        loop,
        [&] {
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
    PumpUntil(loop, [] { return false; }, 1s);
    const int before = events.Count(EngineEventKind::Repaint, context);
    PumpUntil(loop, [] { return false; }, 1s);
    EXPECT_GE(events.Count(EngineEventKind::Repaint, context) - before, 5);

    Load(context, "/block.html");
    PumpUntil(loop, [] { return false; }, 1s);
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
  EXPECT_TRUE(engine->Close(context));
}

// No process of the engine's group is left (zombies of it would still count).
bool GroupGone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

TEST_F(EngineE2E, AKilledEngineFailsTheWaitingCommandAndLeavesNoProcess) {
  std::string context;
  ASSERT_TRUE(engine->CreateContext(context));
  ASSERT_TRUE(engine->Navigate(context, service.Url("/never")));
  const pid_t pid = engine->ProcessId();
  ASSERT_GT(pid, 0);

  std::atomic<std::chrono::steady_clock::time_point> killedAt{};
  std::thread killer([&] {
    std::this_thread::sleep_for(500ms);
    killedAt = std::chrono::steady_clock::now();
    ::kill(pid, SIGKILL);
  });
  // Waits on a promise the page never settles, until the engine dies.
  const auto result = engine->Evaluate(context, "new Promise(() => {})", true);
  const auto failedAt = std::chrono::steady_clock::now();
  killer.join();
  EXPECT_FALSE(result);
  EXPECT_LT(failedAt - killedAt.load(), 1s);

  ASSERT_TRUE(PumpUntil(loop, [&] { return events.Count(EngineEventKind::Gone, "") == 1; }, 5s));
  EXPECT_FALSE(engine->IsRunning());
  EXPECT_FALSE(engine->CreateContext(context));
  EXPECT_TRUE(PumpUntil(loop, [&] { return GroupGone(pid); }, 5s));
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
