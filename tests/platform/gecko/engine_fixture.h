// A fixture for tests of the real engine (firefox-esr, headless) on pages of the loopback test
// service. Each test starts one engine and walks through several pages with it, as engine starts
// are the slow part.
#pragma once

#include <gtest/gtest.h>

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

namespace vektest::gecko {

using namespace std::chrono_literals;
using plat::gecko::Engine;
using plat::gecko::EngineEvent;
using plat::gecko::EngineEventKind;
using plat::gecko::EngineOptions;
using plat::gecko::Picture;
using vektest::PumpUntil;
using vektest::TestService;

// The block fills the top left 200 x 150 pixels and the body has no margin, so positions are
// fixed: in a 400 x 300 viewport (10, 10) is green and (300, 250) is red.
inline constexpr const char* kBlockPage =
    "<!doctype html><html><body style='margin:0;background:#ff0000'>"
    "<div style='width:200px;height:150px;background:#00ff00'></div></body></html>";

inline void AddPages(TestService& service) {
  service.RouteFixed("/block.html", kBlockPage, "text/html");
  service.RouteFixed("/plain.txt", "just text", "text/plain");
  service.Route("/missing.html", [](const vektest::ServiceRequest&, vektest::ServiceResponse& r) {
    r.status = 404;
    r.headers.emplace_back("Content-Type", "text/html");
    r.body = "<html><body>gone</body></html>";
  });
  // The script blocks at alert, then at confirm, and keeps confirm's result in window.answer, so a
  // test can read how the second prompt was ended.
  service.RouteFixed("/prompts.html",
                     "<!doctype html><html><body><script>alert('one'); window.answer = confirm('two');"
                     "</script></body></html>",
                     "text/html");
  service.RouteFixed("/popup.html",
                     "<!doctype html><html><body><script>window.open('/block.html');</script></body></html>",
                     "text/html");
  // n goes 1, 2, 3 and so on: odd is blue, even is yellow, so each tick changes what is painted.
  service.RouteFixed("/animated.html",
                     "<!doctype html><html><body style='margin:0'><div id='d' style='width:100px;height:100px'>"
                     "</div><script>let n = 0; setInterval(() => { document.getElementById('d').style.background ="
                     " (++n % 2) ? '#00f' : '#ff0'; }, 100);</script></body></html>",
                     "text/html");
  service.Route("/moved", [](const vektest::ServiceRequest&, vektest::ServiceResponse& r) {
    r.status = 302;
    r.headers.emplace_back("Location", "/block.html");
  });
  // No answer comes, so a load of this page stays open until something else ends it.
  service.RouteSilent("/never");
}

// The notifications the test thread received.
struct Events {
  // In order of arrival and not cleared between pages: a test that wants only new events remembers
  // the size first.
  std::vector<EngineEvent> all;

  // Adds 1 for each event where both fields match. An empty context matches only events that carry
  // none; it is not a wildcard.
  int Count(EngineEventKind kind, const std::string& context) const {
    int n = 0;
    for (const EngineEvent& e : all) n += e.kind == kind && e.context == context;
    return n;
  }
  // The first match, or null. The pointer goes into the vector, so it may dangle once another
  // event is appended: read it before pumping again.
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
    // The wait below looks for this id, so the load event of an earlier visit to the same page
    // cannot satisfy it.
    std::string navigation;
    const auto result = engine->Navigate(context, service.Url(path), &navigation);
    // EXPECT rather than ASSERT, as gtest's fatal checks only compile in functions that return
    // void.
    EXPECT_TRUE(result) << result.error;
    EXPECT_TRUE(PumpUntil(loop, [&] { return events.Find(EngineEventKind::Load, navigation) != nullptr; }, 20s))
        << path;
    return navigation;
  }

  // Members are destroyed in reverse order: the engine goes first, while the events its callback
  // writes to, the service and the profile's folder still exist.
  plat::MessageLoop loop;
  vektest::TempDir home;
  TestService service;
  Events events;
  std::unique_ptr<Engine> engine;
};

}  // namespace vektest::gecko
