// A small city for the map's tests and benchmark: quads, areas, map items and a route served
// through the map's test host, as the controller and the city serve them to the program.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "app/app_services.h"
#include "app/map_screen.h"
#include "app/map_services.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/app/map_test_host.h"

namespace maptest {

// The city is the map's host itself (its quads, areas, items, route, icons and party are the
// host's fields); Install makes it the installed one, with its bounds as the controller's.
struct FakeCity : vektest::MapTestHost {
  float minX = 0, minZ = 0, maxX = 40, maxZ = 20;

  FakeCity() { clockMs = 1000; }

  // A quad along the wall from (x1, z1) to (x2, z2).
  MapQuad& AddQuad(int id, int area, std::uint32_t position, float x1, float z1, float x2, float z2, int kind = 1) {
    MapQuad& q = quads[id];
    q.quadId = id;
    q.areaId = area;
    q.position = position;
    q.kind = kind;
    q.x1 = x1, q.z1 = z1, q.x2 = x2, q.z2 = z2;
    q.corners[0] = CVector3(x1, 0, z1);
    q.corners[1] = CVector3(x2, 0, z2);
    q.corners[2] = CVector3(x2, 1, z2);
    q.corners[3] = CVector3(x1, 1, z1);
    q.name = L"Page";
    areas[area].push_back(id);
    return q;
  }

  // A square block of four quads, counter-clockwise from its lower-left corner.
  void AddBlock(int area, int firstId, float x, float z, float size, int kind = 1) {
    AddQuad(firstId, area, 1, x, z, x + size, z, kind).normal = CVector3(0, 0, -1);
    AddQuad(firstId + 1, area, 2, x + size, z, x + size, z + size, kind).normal = CVector3(1, 0, 0);
    AddQuad(firstId + 2, area, 3, x + size, z + size, x, z + size, kind).normal = CVector3(0, 0, 1);
    AddQuad(firstId + 3, area, 4, x, z + size, x, z, kind).normal = CVector3(-1, 0, 0);
  }

  // A route segment through four ground points.
  void AddRouteSegment(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d) {
    MapRouteSegment segment;
    segment.points[0] = a;
    segment.points[1] = b;
    segment.points[2] = c;
    segment.points[3] = d;
    route.push_back(segment);
  }

  // The octree's answer for picking: the quads whose wall middle lies within the radius.
  void InstallQuadsNear() { octree = true; }

  // Also for the benchmark, which has no test listener to install a host.
  void Install() {
    app::InstallMapHost(*this);
    vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
    controller.cityBounds = [this](float& a, float& b, float& c, float& d) {
      a = minX, b = minZ, c = maxX, d = maxZ;
      return true;
    };
  }
};

inline constexpr Gdiplus::ARGB kWhite = 0xFFFFFFFF;
inline constexpr Gdiplus::ARGB kAreaFill = 0xFFEBEBEB;
inline constexpr Gdiplus::ARGB kPageGreen = 0xFF007E66;
inline constexpr Gdiplus::ARGB kDotGrey = 0xFF787878;

inline Gdiplus::ARGB PixelAt(Gdiplus::Bitmap* bitmap, int x, int y) {
  Gdiplus::Color c;
  bitmap->GetPixel(x, y, &c);
  return c.GetValue();
}

// Colours compared with a tolerance per channel (anti-aliasing, blending).
inline bool Near(Gdiplus::ARGB a, Gdiplus::ARGB b, int tolerance = 8) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    if (ca - cb > tolerance || cb - ca > tolerance) return false;
  }
  return true;
}

// The share of pixels whose colour differs from the golden picture by more than the tolerance; 1
// when the sizes differ or the golden picture is missing, in which case the picture is written in
// its place to be checked by eye once.
inline double GoldenMismatch(Gdiplus::Bitmap* picture, const std::filesystem::path& golden, int tolerance = 16) {
  if (!std::filesystem::exists(golden)) {
    std::filesystem::create_directories(golden.parent_path());
    picture->Save(golden.wstring().c_str(), &Gdiplus::CLSID_VekPngEncoder);
    return 1.0;
  }
  Gdiplus::Bitmap expected(golden.wstring().c_str());
  if (expected.GetWidth() != picture->GetWidth() || expected.GetHeight() != picture->GetHeight()) return 1.0;
  int differing = 0;
  const int w = static_cast<int>(picture->GetWidth()), h = static_cast<int>(picture->GetHeight());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) differing += Near(PixelAt(picture, x, y), PixelAt(&expected, x, y), tolerance) ? 0 : 1;
  }
  return static_cast<double>(differing) / (static_cast<double>(w) * h);
}

}  // namespace maptest
