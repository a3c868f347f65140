#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_internal.h"

namespace plat::gdi {
namespace {

std::shared_ptr<RegionObject> RegionOf(HRGN h) { return LookupAs<RegionObject>(h, Kind::Region); }

HRGN AddRegion(cairo_region_t* region) {
  if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(region);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto o = std::make_shared<RegionObject>();
  cairo_region_destroy(o->region);
  o->region = region;
  return static_cast<HRGN>(AddObject(std::move(o)));
}

int TypeOf(const cairo_region_t* region) {
  if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) return RGN_ERROR;
  if (cairo_region_is_empty(region)) return NULLREGION;
  return cairo_region_num_rectangles(region) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Coordinates beyond this would overflow the exact crossing arithmetic below.
constexpr int kMaxCoordinate = 1 << 20;

std::int64_t FloorDiv(std::int64_t num, std::int64_t den) {  // den > 0
  return num >= 0 ? num / den : -((-num + den - 1) / den);
}

// The first pixel column whose centre lies right of where the edge a-b crosses row y. The row is
// sampled a hair above its centre line, as cairo's aliased fill does, so a centre lying exactly on
// a slanted edge falls to the side the edge leans away from above. Exact: the crossing on the
// centre line is the fraction num / den, den > 0.
int FirstColumnRightOf(POINT a, POINT b, int y) {
  std::int64_t dy = static_cast<std::int64_t>(b.y) - a.y;
  std::int64_t dx = static_cast<std::int64_t>(b.x) - a.x;
  // x = a.x + (y + 0.5 - a.y) * dx / dy = (2 a.x dy + (2y + 1 - 2 a.y) dx) / (2 dy)
  std::int64_t num = 2 * static_cast<std::int64_t>(a.x) * dy + (2 * static_cast<std::int64_t>(y) + 1 - 2 * a.y) * dx;
  std::int64_t den = 2 * dy;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // smallest column c with c + 0.5 > num / den; on a tie the crossing just above lies left of the
  // centre when the edge runs down to the right
  const std::int64_t c = FloorDiv(2 * num + den, 2 * den);
  const bool tie = (2 * num + den) % (2 * den) == 0;
  return static_cast<int>(tie && (dx > 0) == (dy > 0) && dx != 0 ? c - 1 : c);
}

}  // namespace

std::vector<std::uint8_t> RegionPixels(HRGN region, int width, int height) {
  auto r = RegionOf(region);
  if (!r || width <= 0 || height <= 0) return {};
  std::vector<std::uint8_t> inside(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const int n = cairo_region_num_rectangles(r->region);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t box;
    cairo_region_get_rectangle(r->region, i, &box);
    const int x0 = std::max(box.x, 0), x1 = std::min(box.x + box.width, width);
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, height); ++y)
      if (x0 < x1)
        std::fill_n(inside.begin() + static_cast<std::ptrdiff_t>(y) * width + x0, x1 - x0, std::uint8_t{1});
  }
  return inside;
}

}  // namespace plat::gdi

using namespace plat::gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const cairo_rectangle_int_t box{left, top, right - left, bottom - top};
  return AddRegion(box.width > 0 && box.height > 0 ? cairo_region_create_rectangle(&box) : cairo_region_create());
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int top = points[0].y, bottom = points[0].y;
  for (int i = 0; i < count; ++i) {
    if (points[i].x < -kMaxCoordinate || points[i].x > kMaxCoordinate || points[i].y < -kMaxCoordinate ||
        points[i].y > kMaxCoordinate) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    top = std::min(top, static_cast<int>(points[i].y));
    bottom = std::max(bottom, static_cast<int>(points[i].y));
  }
  // Scan each row's centre line: the edges crossing it, left to right, bound the spans inside.
  std::vector<cairo_rectangle_int_t> spans;
  std::vector<std::pair<int, int>> crossings;  // first column right of the crossing, direction
  for (int y = top; y < bottom; ++y) {
    crossings.clear();
    for (int i = 0; i < count; ++i) {
      const POINT a = points[i], b = points[(i + 1) % count];
      // Vertices lie on whole rows, so a centre line never passes through one.
      if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y))
        crossings.emplace_back(FirstColumnRightOf(a, b, y), b.y > a.y ? 1 : -1);
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
      winding += crossings[k].second;
      const bool inside = fillMode == ALTERNATE ? (k % 2 == 0) : winding != 0;
      const int x0 = crossings[k].first, x1 = crossings[k + 1].first;
      if (inside && x1 > x0) spans.push_back(cairo_rectangle_int_t{x0, y, x1 - x0, 1});
    }
  }
  return AddRegion(cairo_region_create_rectangles(spans.data(), static_cast<int>(spans.size())));
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  auto d = RegionOf(dest);
  auto a = RegionOf(src1);
  auto b = mode == RGN_COPY ? a : RegionOf(src2);
  if (!d || !a || !b || mode < RGN_AND || mode > RGN_COPY) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  cairo_region_t* result = cairo_region_copy(a->region);
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  switch (mode) {
    case RGN_AND: status = cairo_region_intersect(result, b->region); break;
    case RGN_OR: status = cairo_region_union(result, b->region); break;
    case RGN_XOR: status = cairo_region_xor(result, b->region); break;
    case RGN_DIFF: status = cairo_region_subtract(result, b->region); break;
    default: break;
  }
  if (status != CAIRO_STATUS_SUCCESS || cairo_region_status(result) != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(result);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
  std::swap(d->region, result);
  cairo_region_destroy(result);
  return TypeOf(d->region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto r = RegionOf(region);
  if (!r) return RGN_ERROR;
  cairo_region_translate(r->region, dx, dy);
  return TypeOf(r->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto r = RegionOf(region);
  return r && cairo_region_contains_point(r->region, x, y) ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, RECT* box) {
  auto r = RegionOf(region);
  if (!r || !box) return RGN_ERROR;
  *box = RECT{0, 0, 0, 0};
  if (!cairo_region_is_empty(r->region)) {
    cairo_rectangle_int_t e;
    cairo_region_get_extents(r->region, &e);
    *box = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  }
  return TypeOf(r->region);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = RegionOf(a), rb = RegionOf(b);
  return ra && rb && cairo_region_equal(ra->region, rb->region) ? TRUE : FALSE;
}
