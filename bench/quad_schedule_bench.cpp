// The scheduler's per-frame sweep over a large city: RebuildSweepList + SweepChangedItems over
// 5,000 quads, against a plain stable sort of the same 5,000 (id, score) pairs. The sweep should
// stay under three times the sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "city/quad_schedule.h"
#include "city/skin_table.h"

namespace {

constexpr int kQuads = 5000;

struct City {
  City() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-500.0f, 500.0f);
    skins.resize(kQuads);
    item.id = 1;  // the scheduler reads only the record's presence and id
    scenes.resize(kQuads);
    for (int i = 0; i < kQuads; ++i) {
      const int id = i + 1;
      skins[i].skinId = id;
      skins[i].flags = kSkinFlagRefresh | (i % 3 == 0 ? kSkinFlagLowPriority : 0);
      scenes[i].id = id;
      scenes[i].centre[0] = place(random);
      scenes[i].centre[2] = place(random);
      scenes[i].normal[0] = place(random) > 0 ? 1.0f : -1.0f;
      scheduler.quads[id] = {id, 0, false, &skins[i], &item, &scenes[i]};
      pairs.push_back({id, place(random)});
    }
  }
  CQuadScheduler scheduler;
  std::vector<CSkinInfo> skins;
  CGenerateQuadSlot item;
  std::vector<CPageQuad> scenes;
  std::vector<CQuadScheduler::Candidate> pairs;
};

City& TheCity() {
  static City* const city = new City();
  return *city;
}

void BM_RebuildAndSweep(benchmark::State& state) {
  City& city = TheCity();
  for (auto _ : state) {
    city.scheduler.RebuildSweepList();
    city.scheduler.SweepChangedItems();
    // Selection clears the candidate flag; restore it so every round does the same work.
    for (const CScheduleEntry& entry : city.scheduler.selection()) entry.skin->flags |= kSkinFlagRefresh;
    benchmark::DoNotOptimize(city.scheduler.sweepList().data());
  }
}
BENCHMARK(BM_RebuildAndSweep);

void BM_StableSortPairs(benchmark::State& state) {
  City& city = TheCity();
  std::vector<CQuadScheduler::Candidate> work;
  for (auto _ : state) {
    work = city.pairs;
    std::stable_sort(work.begin(), work.end(),
                     [](const CQuadScheduler::Candidate& a, const CQuadScheduler::Candidate& b) {
                       return a.score < b.score;
                     });
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_StableSortPairs);

}  // namespace
