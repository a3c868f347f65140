// The city map of a 2,000-quad city: building its base (areas, outlines, icons, page quads)
// against a refresh from that base (route, user marker, marks), which runs on every repaint.
// The refresh should stay under a quarter of the build.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "tests/app/map_fixture.h"

namespace {

// Block i takes the four ids from 4 * i + 1, so the last one ends at 2000.
constexpr int kBlocks = 500;  // four quads each

// Fills the global map state that both benchmarks read: settings, marks, user position and
// transform.
struct City {
  City() {
    CVekSettings::GetInstance()->ResetSettingsToDefaults(0xFF);
    city.minX = city.minZ = 0;
    city.maxX = city.maxZ = 500;
    for (int i = 0; i < kBlocks; ++i) {
      // Blocks stand 25 to a row: block 26 is in column 1 of row 1, at x = 22, z = 27.
      const float x = static_cast<float>(i % 25) * 20.0f + 2.0f;
      const float z = static_cast<float>(i / 25) * 25.0f + 2.0f;
      city.AddBlock(i + 1, 4 * i + 1, x, z, 14.0f);
    }
    for (int i = 0; i < 40; ++i) {
      MapRouteSegment segment;
      // Segment i runs from x = 10 * i to 10 * i + 9, so the next one starts just beyond it.
      for (int p = 0; p < 4; ++p) segment.points[p] = CVector3(10.0f * i + 3.0f * p, 0, 11.0f + p);
      city.route.push_back(segment);
    }
    city.Install();
    // Every seventh id from 1 to 197, which makes 29 marks.
    for (int id = 1; id <= 200; id += 7) {
      MapMark mark;
      SearchMarks[id] = InitMapMarkRecord(mark, id, id, 1, false, 0, false);
    }
    SearchMarksShown = true;
    DestinationQuadId = 5;
    InCity = true;
    CurrentView = 2;
    UserPosition = CVector3(250, 0, 250);
    UserDirection = CVector3(0, 0, 1);
    SetCityMapTransform(city.minX, city.minZ, city.maxX, city.maxZ);
  }
  maptest::FakeCity city;
  Gdiplus::Bitmap screen{1024, 570, Gdiplus::PixelFormat32bppARGB};
};

// Built on first use, outside the timed loops, then shared and never deleted.
City& TheCity() {
  static City* const city = new City();
  return *city;
}

void BM_BuildCityMapBase(benchmark::State& state) {
  City& city = TheCity();
  for (auto _ : state) {
    // A new bitmap for each pass, so its allocation is part of the build time.
    Gdiplus::Bitmap base(MapWidth, MapHeight, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&base);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    CMapScreen::Get().BuildCityMapBase(&graphics);
    benchmark::DoNotOptimize(&base);
  }
  (void)city;
}
BENCHMARK(BM_BuildCityMapBase)->Unit(benchmark::kMillisecond);

void BM_RefreshCityMapFromBase(benchmark::State& state) {
  City& city = TheCity();
  Gdiplus::Graphics screen(&city.screen);
  for (auto _ : state) {
    // Set again in each pass, so that no pass depends on what the previous paint left in the flag.
    MapDirty = true;
    CMapScreen::Get().PaintCityMap(&screen);
    benchmark::DoNotOptimize(CMapScreen::Get().WorkImage());
  }
}
BENCHMARK(BM_RefreshCityMapFromBase)->Unit(benchmark::kMillisecond);

}  // namespace
