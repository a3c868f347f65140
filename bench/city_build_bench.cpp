// Building the scene of a city of 5,000 wall quads (C3DCity::BuildScene: standard materials,
// ground, one object and render item per quad with its octree entry, fog and clip planes),
// headless on the GL backend, against making the same 5,000 four-vertex objects and render items
// directly. The build should stay within three times the direct making; the second benchmark
// reports the ratio, in wall time and in the process's CPU time (the steadier figure on a
// machine shared with other work).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <boost/shared_ptr.hpp>

#include "bench/bench_support.h"
#include "bench/program_folder.h"
#include "city/city3d.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "core/settings.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "platform/d3d8/png_file.h"
#include "platform/ui/answerer.h"

namespace {

// At 100 panels a row, 5,000 quads make 50 rows.
constexpr int kQuads = 5000;
constexpr int kStreetLength = 100;  // panels a row
const HWND kParent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));

// Mean times per run left by BM_DirectObjects for BM_BuildScene to divide by. They stay 0 when a
// filter leaves the direct benchmark out, and the ratios are then not reported.
double g_directMs = 0.0;
double g_directCpuMs = 0.0;

// Counts the time of every thread in the process, so only the difference between two readings
// tells what a stretch of work cost.
double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Rows of wall panels one unit wide facing -z: panel i's left edge and depth.
float PanelX(int i) { return static_cast<float>(i % kStreetLength) - kStreetLength / 2.0f; }
// The integer division picks the row and the remainder in PanelX the column: panel 250 is column
// 50 of row 2, so its left edge is at x = 0 and its depth is 7.
float PanelZ(int i) { return 3.0f + 2.0f * static_cast<float>(i / kStreetLength); }

// Corners go top left, top right, bottom left, bottom right; AddStreet gives its quads the same
// corners, so both benchmarks build equal geometry.
std::vector<std::array<C3DVertexNDT1, 4>> PanelVertices() {
  std::vector<std::array<C3DVertexNDT1, 4>> panels;
  for (int i = 0; i < kQuads; ++i) {
    const float x0 = PanelX(i), z = PanelZ(i);
    panels.push_back({{{x0, 1, z, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                       {x0 + 1, 1, z, 0, 0, -1, 0xFFFFFFFF, 1, 0},
                       {x0, 0, z, 0, 0, -1, 0xFFFFFFFF, 0, 1},
                       {x0 + 1, 0, z, 0, 0, -1, 0xFFFFFFFF, 1, 1}}});
  }
  return panels;
}

// The same panels as quads of the city.
void AddStreet(C3DCity& city) {
  for (int i = 0; i < kQuads; ++i) {
    const float x0 = PanelX(i), z = PanelZ(i);
    // Ids start at 1. The setters below take no id: they work on the quad chosen here, so this
    // call has to come first.
    city.GetOrCreateQuad(i + 1);
    city.SetQuadTopLeft(x0, 1, z);
    city.SetQuadTopRight(x0 + 1, 1, z);
    city.SetQuadBottomLeft(x0, 0, z);
    city.SetQuadBottomRight(x0 + 1, 0, z);
    city.SetQuadNormal(0, 0, -1);
    city.SetQuadTextureWindow(1, 0, 0, 1);
  }
  city.FinishQuad();
  // Spans x -50 to 50 and z 0 to 103; the last row stands at z = 101, inside it.
  city.SetOuterBox({-kStreetLength / 2.0f, 0, 0, kStreetLength / 2.0f, 1, 3.0f + 2.0f * kQuads / kStreetLength});
}

// `scoped` is built from `answers`, so `answers` must stay declared before it.
struct Bench {
  vekbench::HeadlessDevice gl;
  vekbench::ProgramFolder folder{"vek_city_build_bench_"};
  std::shared_ptr<plat::ScriptedAnswerer> answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answers};

  bool Open() {
    if (!gl.Open()) return false;
    (void)CSkinTable::GetInstance();
    return true;
  }
  // Gives each run an empty render queue and octree; without it, items of earlier runs would pile
  // up and count towards the check in BM_BuildScene. The octree reaches from z = -10 to 113,
  // around all the rows.
  void NewWorld() {
    C3DWorld::DestroyInstance();
    C3DWorld& world = *C3DWorld::GetInstance();
    world.SetDevice(gl.device);
    world.GetOctree().Create(-kStreetLength, kStreetLength, -1, 5, -10, 3.0f + 2.0f * kQuads / kStreetLength + 10);
  }
  // The world goes first, while the device it was given still exists.
  void Close() {
    C3DWorld::DestroyInstance();
    gl.Close();
  }
};

void BM_DirectObjects(benchmark::State& state) {
  Bench bench;
  if (!bench.Open()) {
    state.SkipWithError("no headless device");
    return;
  }
  const auto panels = PanelVertices();
  double total = 0, cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.NewWorld();
    CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
    state.ResumeTiming();
    // The wall clock starts before the CPU clock and stops after it, so its interval encloses the
    // CPU one. Both leave out the making of the new world.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuMs();
    for (const auto& panel : panels) {
      boost::shared_ptr<C3DObject> object(new C3DObject());
      (void)object->SetVerticesNormalDiffuseTex1(bench.gl.device, panel.data(), 4, false, true);
      (void)queue.AddItem(object, CitySceneLayers::kQuads);
    }
    cpu += ProcessCpuMs() - cpuStart;
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  g_directMs = runs > 0 ? total / runs : 0;
  g_directCpuMs = runs > 0 ? cpu / runs : 0;
  state.counters["direct_cpu_ms"] = g_directCpuMs;
  bench.Close();
}
// Has to stay registered ahead of BM_BuildScene: benchmarks run in order of registration, and the
// second one needs this one's means.
BENCHMARK(BM_DirectObjects)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildScene(benchmark::State& state) {
  Bench bench;
  if (!bench.Open()) {
    state.SkipWithError("no headless device");
    return;
  }
  double total = 0, cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.NewWorld();
    auto city = std::make_unique<C3DCity>(1, [](CSkinInfo&, int, int, BYTE) { return false; });
    AddStreet(*city);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuMs();
    const bool built = city->BuildScene(bench.gl.device, kParent, 0.1f);
    cpu += ProcessCpuMs() - cpuStart;
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    state.PauseTiming();
    // Counted while the city still exists; its destruction then falls in the paused stretch and is
    // not timed.
    const std::size_t items = C3DWorld::GetInstance()->GetRenderQueue().GetItemCount();
    city.reset();
    state.ResumeTiming();
    // A lower bound, not an exact count, as the scene may hold items besides the quads, such as
    // the ground.
    if (!built || items < static_cast<std::size_t>(kQuads)) {
      state.SkipWithError("the scene was not built");
      break;
    }
  }
  const double buildMs = runs > 0 ? total / runs : 0;
  state.counters["build_ms"] = buildMs;
  // A build of 30 ms against 12 ms directly gives 2.5, within the limit of three.
  if (g_directMs > 0) state.counters["ratio_to_direct"] = buildMs / g_directMs;
  const double buildCpuMs = runs > 0 ? cpu / runs : 0;
  state.counters["build_cpu_ms"] = buildCpuMs;
  if (g_directCpuMs > 0) state.counters["cpu_ratio_to_direct"] = buildCpuMs / g_directCpuMs;
  bench.Close();
}
BENCHMARK(BM_BuildScene)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
