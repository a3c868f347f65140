// A page loaded through vekc against the same engine driven bare over its remote protocol. The
// engine, vekc and the test service start once, outside the timing; the pages are static
// 1024 x 512 pages of the test service, and a content time-out of 0 for text/html spares the
// quiet delay.
//
// Latency: a warm session loads a page through COM, from LoadURL to the picture stream received
// here; the baseline navigates a context of a bare engine, waits for its load event and takes
// the screenshot. Goal: "ratio" (vekc / bare) at most 1.5.
// Throughput: four warm sessions of one host loading at once, in pictures per second; the
// baseline is the bare engine driving four warm contexts at once. Goals: "ratio" (bare / vekc) at most 1.5, and
// "vs_single" (four at once / one alone) at least 1.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/gecko/engine.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "renderer_host/interface/interfaces.h"
#include "tests/service/test_service.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plat::gecko::EngineEvent;
using plat::gecko::EngineEventKind;

constexpr int kWidth = 1024;
constexpr int kHeight = 512;
constexpr int kSessions = 4;

class Callback final : public plat::com::DispatchImpl<ICacheVekCallback> {
public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ICacheVekCallback) {
      *object = static_cast<ICacheVekCallback*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives as long as the run
  HRESULT LoadCompleted(ULONG, HRESULT status, ULONG, IUnknown* picture) override {
    ++completed;
    ok = ok && status == S_OK && picture;
    return S_OK;
  }
  ULONG refs = 1;
  int completed = 0;
  bool ok = true;
};

bool Pump(plat::MessageLoop& loop, const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (Clock::now() > until) return false;
    loop.PumpPending();
    loop.WaitForWork(5);
  }
  return true;
}

int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Everything the runs share, made on first use on the benchmark's thread.
struct World {
  fs::path home;
  plat::MessageLoop loop;
  vektest::TestService service;
  std::unique_ptr<plat::gecko::Engine> bare;
  std::vector<EngineEvent> events;
  std::vector<std::string> contexts;
  ICacheVekApp* app = nullptr;
  std::vector<ICacheVekSession*> sessions;
  std::vector<Callback*> callbacks;
  std::string error;
  int page = 0;

  World() {
    char folder[] = "/tmp/vekc-bench-XXXXXX";
    home = ::mkdtemp(folder) ? folder : "";
    ::setenv("VEK_HOME", home.c_str(), 1);
    for (int i = 0; i < 8; ++i) {
      service.RouteFixed("/page" + std::to_string(i) + ".html",
                         "<!doctype html><html><body style='margin:0;background:#" +
                             std::string(i % 2 ? "00ff00" : "0000ff") + "'><p>page " + std::to_string(i) +
                             "</p></body></html>",
                         "text/html");
    }
    const fs::path vekc = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "renderer_host/vekc";
    vekc::RegisterInterfaces();
    if (Run({vekc.string(), "/RegServer"}) != 0) {
      error = "vekc does not register";
      return;
    }
    plat::CloseRegistryHives();
    if (FAILED(CoInitialize(nullptr)) ||
        FAILED(CoCreateInstance(CLSID_CacheVekApp, nullptr, CLSCTX_LOCAL_SERVER, IID_ICacheVekApp,
                                reinterpret_cast<void**>(&app)))) {
      error = "vekc does not start";
      return;
    }
    BSTR profile = SysAllocString(plat::Utf8ToWide((home / "vekc-profile").string()).c_str());
    app->SetProviderPath(userProfile, profile);
    SysFreeString(profile);
    BSTR html = SysAllocString(L"text/html");
    for (int i = 0; i < kSessions; ++i) {
      ICacheVekSession* session = nullptr;
      if (FAILED(app->CreateSession(&session))) {
        error = "no session";
        return;
      }
      auto* callback = new Callback;
      session->put_Callback(callback);
      session->SetContentTimeout(html, VARIANT_FALSE, 0);
      sessions.push_back(session);
      callbacks.push_back(callback);
    }
    SysFreeString(html);

    plat::gecko::EngineOptions options;
    options.profileFolder = (home / "bare-profile").string();
    bare = std::make_unique<plat::gecko::Engine>(options, [this](const EngineEvent& e) { events.push_back(e); });
    if (const auto started = bare->Start(); !started) {
      error = "the bare engine does not start: " + started.error;
      return;
    }
    for (int i = 0; i < kSessions; ++i) {
      std::string context;
      if (!bare->CreateContext(context) || !bare->SetViewport(context, kWidth, kHeight)) {
        error = "no bare context";
        return;
      }
      contexts.push_back(context);
    }
    // Every session and context loads once before any timing: a context's first page costs the
    // engine far more than the ones after it.
    if (!LoadThroughVekc(kSessions) || !LoadBare(kSessions)) error = "the warm-up loads failed";
  }

  std::string NextUrl() { return service.Url("/page" + std::to_string(page++ % 8) + ".html"); }

  // Loads through `count` sessions at once; false on any failure.
  bool LoadThroughVekc(int count) {
    std::vector<int> before;
    for (int i = 0; i < count; ++i) before.push_back(callbacks[i]->completed);
    for (int i = 0; i < count; ++i) {
      BSTR url = SysAllocString(plat::Utf8ToWide(NextUrl()).c_str());
      const HRESULT hr = sessions[i]->LoadURL(kWidth, kHeight, url, 20000, 1);
      SysFreeString(url);
      if (FAILED(hr)) return false;
    }
    return Pump(loop, [&] {
      for (int i = 0; i < count; ++i)
        if (callbacks[i]->completed == before[i]) return false;
      return true;
    });
  }

  // The same work on the bare engine: navigate, wait for the load event, screenshot.
  bool LoadBare(int count) {
    std::vector<std::string> navigations(count);
    for (int i = 0; i < count; ++i)
      if (!bare->Navigate(contexts[i], NextUrl(), &navigations[i])) return false;
    const bool loaded = Pump(loop, [&] {
      int seen = 0;
      for (const EngineEvent& e : events)
        for (const std::string& n : navigations) seen += e.kind == EngineEventKind::Load && e.navigation == n;
      return seen == count;
    });
    events.clear();
    if (!loaded) return false;
    std::vector<std::thread> threads;
    std::vector<char> ok(count, 0);
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        plat::gecko::Picture picture;
        ok[i] = static_cast<bool>(bare->CaptureScreenshot(contexts[i], picture));
      });
    }
    for (auto& t : threads) t.join();
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
  }
};

World& TheWorld() {
  static World* world = new World;  // the engines end with the process
  return *world;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_WarmSessionLatency(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.error.empty()) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  double vekc = 0, bare = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!world.LoadThroughVekc(1) || !world.callbacks[0]->ok) {
      state.SkipWithError("a vekc load failed");
      return;
    }
    vekc += Seconds(Clock::now() - start);
    start = Clock::now();
    if (!world.LoadBare(1)) {
      state.SkipWithError("a bare load failed");
      return;
    }
    bare += Seconds(Clock::now() - start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["vekc_ms"] = vekc / n * 1000;
  state.counters["bare_ms"] = bare / n * 1000;
  state.counters["ratio"] = vekc / bare;
}
BENCHMARK(BM_WarmSessionLatency)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_FourSessionsThroughput(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.error.empty()) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  double four = 0, bare = 0, single = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!world.LoadThroughVekc(kSessions)) {
      state.SkipWithError("a vekc load failed");
      return;
    }
    four += Seconds(Clock::now() - start);
    start = Clock::now();
    if (!world.LoadBare(kSessions)) {
      state.SkipWithError("a bare load failed");
      return;
    }
    bare += Seconds(Clock::now() - start);
    start = Clock::now();
    for (int i = 0; i < kSessions; ++i) {
      if (!world.LoadThroughVekc(1)) {
        state.SkipWithError("a vekc load failed");
        return;
      }
    }
    single += Seconds(Clock::now() - start);
  }
  const double pictures = static_cast<double>(state.iterations()) * kSessions;
  state.counters["vekc_pps"] = pictures / four;
  state.counters["bare_pps"] = pictures / bare;
  state.counters["single_pps"] = pictures / single;
  state.counters["ratio"] = four / bare;
  state.counters["vs_single"] = single / four;
}
BENCHMARK(BM_FourSessionsThroughput)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
