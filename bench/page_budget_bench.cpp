// One frame's page-image work in a city of 2,000 wall quads, each with a loaded page, 400 of them
// shown: the pool's UpdateBudget, then C3DCity::ApplyBudget(false) and a scheduling pass
// (SchedulePages on a frame where the pass is due, so it takes its visible set from the octree),
// headless on the GL backend, against std::sort of the same 400 distances in the same run.
// Goal: the frame under four sorts; the second benchmark reports the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "bench/program_folder.h"
#include "city/city3d.h"
#include "city/page_pool.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "platform/ui/answerer.h"

namespace {

constexpr int kQuads = 2000;
constexpr int kShown = 400;
constexpr int kStreetLength = 50;  // panels a row
constexpr int kPageBytes = 1024 * 512 * 2;  // a page texture of 1024 x 512 at 16 bits
const HWND kParent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
const float kEye[3] = {0, 0.5f, 0};
const float kAhead[3] = {0, 0, 1};

double g_sortNs = 0.0;

float PanelX(int i) { return static_cast<float>(i % kStreetLength) - kStreetLength / 2.0f; }
float PanelZ(int i) { return 3.0f + 2.0f * static_cast<float>(i / kStreetLength); }

struct Scene {
  vekbench::HeadlessDevice gl;
  vekbench::ProgramFolder folder{"vek_page_budget_bench_"};
  std::shared_ptr<plat::ScriptedAnswerer> answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answers};
  std::unique_ptr<C3DCity> city;
  std::vector<float> distances;  // of the shown quads from the viewer
  std::vector<CSkinInfo*> skinOfQuad;  // by quad index

  bool Open() {
    if (!gl.Open()) return false;
    C3DWorld::DestroyInstance();
    C3DWorld& world = *C3DWorld::GetInstance();
    world.SetDevice(gl.device);
    world.GetOctree().Create(-kStreetLength, kStreetLength, -1, 5, -10, PanelZ(kQuads) + 10);
    CSkinTable& skins = *CSkinTable::GetInstance();
    // The renderer refuses: the pass's request is made and answered without a page.
    city = std::make_unique<C3DCity>(2, [](CSkinInfo&, int, int, BYTE) { return false; });
    for (int i = 0; i < kQuads; ++i) {
      const int id = i + 1;
      CSkinInfo& skin = skins.Add(id);
      skinOfQuad.push_back(&skin);
      skin.url = L"http://pages.invalid/page.html";
      skin.width = 1024;
      skin.height = 768;
      const float x0 = PanelX(i), z = PanelZ(i);
      city->GetOrCreateQuad(id);
      city->SetQuadTopLeft(x0, 1, z);
      city->SetQuadTopRight(x0 + 1, 1, z);
      city->SetQuadBottomLeft(x0, 0, z);
      city->SetQuadBottomRight(x0 + 1, 0, z);
      city->SetQuadNormal(0, 0, -1);
      city->SetQuadTextureWindow(1, 0, 0, 1);
      city->SetQuadSkin(id, id);
    }
    city->FinishQuad();
    city->SetOuterBox({-kStreetLength / 2.0f, 0, 0, kStreetLength / 2.0f, 1, PanelZ(kQuads)});
    if (!city->BuildScene(gl.device, kParent, 0.1f)) return false;
    city->RendererAvailabilityChanged(true);
    city->SetView(kEye, kAhead);
    CGenerateQuadPool::GetInstance()->SetViewer(kEye, kAhead);
    for (int i = 0; i < kShown; ++i) {
      const CPageQuad& quad = *city->Scheduler().quads.at(i + 1).scene;
      distances.push_back(std::hypot(quad.centre[0] - kEye[0], quad.centre[2] - kEye[2]));
    }
    return true;
  }

  // Every frame starts from the same place: the loaded pages as made, the 400 nearest shown
  // (every fourth full size), nothing asked of the renderer. The records and their page buffers
  // stay, as they do from frame to frame in the program: making them anew (400 MiB zeroed) would
  // leave the frame to run on cold memory.
  void Restore() {
    city->ResetCityState();
    city->RemoveAllGenerateIndicators();
    city->Slots().stopping() = false;
    city->Slots().Recreate(RendererSlotCount());
    city->SetView(kEye, kAhead);
    CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
    CSingleLock lock(&ItemLock(), TRUE);
    pool.RestartRecords(kShown);
    pool.budget.budget[0] = 8 * kPageBytes;
    pool.budget.budget[1] = 64 * (kPageBytes / 16);
    for (int i = 0; i < kQuads; ++i) {
      CSkinInfo* const skin = skinOfQuad[static_cast<std::size_t>(i)];
      skin->flags = kSkinFlagInTexture | (i % 7 == 0 ? kSkinFlagRefresh : 0);
      skin->jobId = 0;
      skin->selectionState = 0;
      if (i >= kShown) continue;
      CGenerateQuadSlot& slot = *pool.Find(i + 1);
      slot.item = skin;
      slot.quad = city->Scheduler().quads.at(i + 1).scene;
      slot.state = i % 4 == 0 ? 16 : 17;
      slot.size = kPageBytes;
      slot.noLargeTexture = 0;
      skin->jobId = slot.id;
    }
  }

};

// One scene for the run: a city's threads and the world do not come back after a teardown.
Scene* TheScene() {
  static Scene* const scene = [] {
    auto* made = new Scene();
    return made->Open() ? made : nullptr;
  }();
  return scene;
}

void BM_SortDistances(benchmark::State& state) {
  Scene* scene = TheScene();
  if (!scene) {
    state.SkipWithError("no city scene");
    return;
  }
  std::vector<float> work;
  double total = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work = scene->distances;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::sort(work.begin(), work.end());
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    benchmark::DoNotOptimize(work.data());
  }
  g_sortNs = runs > 0 ? total / static_cast<double>(runs) : 0;
  state.counters["sort_us"] = g_sortNs / 1000.0;
}
BENCHMARK(BM_SortDistances)->Iterations(2000);

void BM_BudgetAndScheduleFrame(benchmark::State& state) {
  Scene* scene = TheScene();
  if (!scene) {
    state.SkipWithError("no city scene");
    return;
  }
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  const float period = CitySceneGlobals().schedulingPeriod;
  using Clock = std::chrono::steady_clock;
  const auto ns = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
  };
  double total = 0;
  std::array<double, 3> parts{};  // the budget, its application, the scheduling
  std::int64_t runs = 0;
  int granted = 0, requested = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene->Restore();
    state.ResumeTiming();
    const auto start = Clock::now();
    pool.UpdateBudget();
    const auto budgeted = Clock::now();
    scene->city->ApplyBudget(false);
    const auto applied = Clock::now();
    scene->city->SchedulePages(period);
    const auto end = Clock::now();
    parts[0] += ns(start, budgeted);
    parts[1] += ns(budgeted, applied);
    parts[2] += ns(applied, end);
    total += ns(start, end);
    ++runs;
    state.PauseTiming();
    {
      CSingleLock lock(&ItemLock(), TRUE);
      granted = pool.CountInState(18) + pool.CountInState(16);
      requested = static_cast<int>(scene->city->focusList().size());
    }
    state.ResumeTiming();
  }
  const double frameNs = runs > 0 ? total / static_cast<double>(runs) : 0;
  state.counters["frame_us"] = frameNs / 1000.0;
  if (runs > 0) {
    state.counters["budget_us"] = parts[0] / static_cast<double>(runs) / 1000.0;
    state.counters["apply_us"] = parts[1] / static_cast<double>(runs) / 1000.0;
    state.counters["schedule_us"] = parts[2] / static_cast<double>(runs) / 1000.0;
  }
  if (g_sortNs > 0) state.counters["ratio_to_sort"] = frameNs / g_sortNs;
  state.counters["large_pages"] = granted;
  state.counters["pages_asked"] = requested;
}
BENCHMARK(BM_BudgetAndScheduleFrame)->Iterations(200);

}  // namespace
