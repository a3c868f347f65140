// Regions and clips as lists of disjoint boxes. Only rectangles enter them, so box arithmetic is
// exact and a clip becomes one cairo path of rectangles.
#include <algorithm>

#include "platform/gdi/gdiplus_internal.h"

namespace Gdiplus {
namespace {

using RegionBox = Region::Box;
using RegionBoxes = std::vector<RegionBox>;

constexpr double kFar = 4194304.0;
constexpr RegionBox kInfinite{-kFar, -kFar, kFar, kFar};

// Boxes that merely share an edge have a zero-width overlap and count as not meeting.
bool Empty(const RegionBox& b) { return b[2] <= b[0] || b[3] <= b[1]; }

// Boxes that do not meet give inverted edges here, so the result has to go through Empty or Push
// before use.
RegionBox Overlap(const RegionBox& a, const RegionBox& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

void Push(RegionBoxes& out, const RegionBox& b) {
  if (!Empty(b)) out.push_back(b);
}

// Each box that meets b leaves up to four pieces: the bands above and below b, then the parts
// left and right of it within b's rows.
RegionBoxes Subtract(const RegionBoxes& boxes, const RegionBox& b) {
  RegionBoxes out;
  for (const RegionBox& a : boxes) {
    // An empty b overlaps nothing, so subtracting it returns the list unchanged.
    if (Empty(Overlap(a, b))) {
      out.push_back(a);
      continue;
    }
    // Taking {4,4,6,6} out of {0,0,10,10} gives top 4 and bottom 6: the bands {0,0,10,4} and
    // {0,6,10,10}, then the sides {0,4,4,6} and {6,4,10,6}. Pieces of no size are dropped by Push.
    const double top = std::max(a[1], b[1]), bottom = std::min(a[3], b[3]);
    Push(out, {a[0], a[1], a[2], top});
    Push(out, {a[0], bottom, a[2], a[3]});
    Push(out, {a[0], top, std::min(a[2], b[0]), bottom});
    Push(out, {std::max(a[0], b[2]), top, a[2], bottom});
  }
  return out;
}

// Keeps the list disjoint by cutting b against the boxes already there and appending what is left.
// Adding {5,0,15,10} to {0,0,10,10} appends {10,0,15,10}. Neighbouring boxes are not merged, so
// the list can grow with repeated calls.
void Unite(RegionBoxes& boxes, const RegionBox& b) {
  RegionBoxes pieces;
  Push(pieces, b);
  for (const RegionBox& a : boxes) pieces = Subtract(pieces, a);
  boxes.insert(boxes.end(), pieces.begin(), pieces.end());
}

// Two disjoint lists give a disjoint result, and an empty list on either side gives an empty one.
RegionBoxes IntersectAll(const RegionBoxes& boxes, const RegionBoxes& with) {
  RegionBoxes out;
  for (const RegionBox& a : boxes)
    for (const RegionBox& b : with) Push(out, Overlap(a, b));
  return out;
}

}  // namespace

Region::Region() : m_boxes{kInfinite} {}
Region::Region(const RectF& rect) { Push(m_boxes, BoxOf(rect)); }
Region::Region(const Rect& rect) : Region(RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height))) {}

// Puts the edges in order, so X 10 with Width -4 spans 6 to 10. The far edges are summed in double
// to avoid rounding in REAL.
Region::Box Region::BoxOf(const RectF& rect) {
  const double x0 = rect.X, y0 = rect.Y, x1 = double(rect.X) + rect.Width, y1 = double(rect.Y) + rect.Height;
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

Status Region::MakeInfinite() {
  m_boxes = {kInfinite};
  return Ok;
}
Status Region::MakeEmpty() {
  m_boxes.clear();
  return Ok;
}
Status Region::Union(const RectF& rect) {
  Unite(m_boxes, BoxOf(rect));
  return Ok;
}
Status Region::Union(const Rect& rect) { return Union(RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height))); }
Status Region::Union(const Region* region) {
  if (!region) return InvalidParameter;
  // Unite appends to m_boxes, which would invalidate a loop running over that same vector.
  const RegionBoxes add = region->m_boxes;  // the region may be this one
  for (const RegionBox& b : add) Unite(m_boxes, b);
  return Ok;
}
Status Region::Intersect(const RectF& rect) {
  // A rectangle of no size leaves the region empty, since Push drops each overlap.
  m_boxes = IntersectAll(m_boxes, {BoxOf(rect)});
  return Ok;
}
Status Region::Intersect(const Rect& rect) {
  return Intersect(RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height)));
}
Status Region::Exclude(const RectF& rect) {
  m_boxes = Subtract(m_boxes, BoxOf(rect));
  return Ok;
}
Status Region::Exclude(const Rect& rect) { return Exclude(RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height))); }
Status Region::Exclude(const Region* region) {
  if (!region) return InvalidParameter;
  // Copied because each pass replaces m_boxes, which may be the list being read.
  const RegionBoxes cut = region->m_boxes;
  for (const RegionBox& b : cut) m_boxes = Subtract(m_boxes, b);
  return Ok;
}

Status Region::GetBounds(RectF* rect, const Graphics*) const {
  if (!rect) return InvalidParameter;
  if (m_boxes.empty()) {
    *rect = RectF();
    return Ok;
  }
  // Grows one box around them all, so gaps between the boxes are included.
  RegionBox b = m_boxes.front();
  for (const RegionBox& a : m_boxes) b = {std::min(b[0], a[0]), std::min(b[1], a[1]), std::max(b[2], a[2]), std::max(b[3], a[3])};
  *rect = RectF(REAL(b[0]), REAL(b[1]), REAL(b[2] - b[0]), REAL(b[3] - b[1]));
  return Ok;
}

// An empty list is a sufficient test because boxes of no area are never stored.
BOOL Region::IsEmpty(const Graphics*) const { return m_boxes.empty(); }

// Left and top edges are inside, right and bottom edges outside, so a point on the border of two
// adjoining boxes belongs to one of them.
BOOL Region::IsVisible(REAL x, REAL y, const Graphics*) const {
  return std::any_of(m_boxes.begin(), m_boxes.end(),
                     [&](const RegionBox& b) { return x >= b[0] && x < b[2] && y >= b[1] && y < b[3]; });
}

namespace {

// A box of world coordinates as the device box that holds it.
RegionBox ToDevice(const cairo_matrix_t& world, const RegionBox& b) {
  // All four corners are needed once the world rotates: {0,0,10,10} turned by 45 degrees spans
  // about -7.07 to 7.07 across and 0 to 14.14 down.
  double xs[4] = {b[0], b[2], b[0], b[2]}, ys[4] = {b[1], b[1], b[3], b[3]};
  for (int i = 0; i < 4; ++i) cairo_matrix_transform_point(&world, &xs[i], &ys[i]);
  return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
          *std::max_element(ys, ys + 4)};
}

}  // namespace

Status Graphics::SetClip(const Region* region, CombineMode mode) {
  if (!region) return SetStatus(InvalidParameter);
  if (mode != CombineModeReplace && mode != CombineModeIntersect && mode != CombineModeUnion &&
      mode != CombineModeExclude)
    return SetStatus(NotImplemented);
  RegionBoxes device;
  // The clip is stored in device coordinates, so later changes to the world matrix do not move it.
  // Unite is used because the device boxes of separate world boxes can overlap after a rotation.
  for (const RegionBox& b : region->Boxes()) Unite(device, ToDevice(m_state->world, b));
  auto& clip = m_state->clip;
  switch (mode) {
    // An empty region stores an empty list, which clips everything away, unlike an unset clip.
    case CombineModeReplace: clip = device; break;
    case CombineModeIntersect: clip = IntersectAll(clip ? *clip : RegionBoxes{kInfinite}, device); break;
    case CombineModeUnion:
      // With no clip set everything is already visible, so a union has nothing to add.
      if (clip)
        for (const RegionBox& b : device) Unite(*clip, b);
      break;
    default: {
      // Exclusion needs something to cut from, so an unset clip starts as the infinite box.
      RegionBoxes left = clip ? *clip : RegionBoxes{kInfinite};
      for (const RegionBox& b : device) left = Subtract(left, b);
      clip = left;
    }
  }
  return Ok;
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
  const Region region(rect);
  return SetClip(&region, mode);
}

Status Graphics::SetClip(const Rect& rect, CombineMode mode) {
  return SetClip(RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height)), mode);
}

Status Graphics::ResetClip() {
  m_state->clip.reset();
  return Ok;
}

Status Graphics::GetClip(Region* region) const {
  if (!region) return SetStatus(InvalidParameter);
  if (!m_state->clip) return region->MakeInfinite();
  region->MakeEmpty();
  for (const RegionBox& b : *m_state->clip) region->Union(RectF{REAL(b[0]), REAL(b[1]), REAL(b[2] - b[0]), REAL(b[3] - b[1])});
  return Ok;
}

Status Graphics::GetClipBounds(RectF* rect) const {
  if (!rect) return SetStatus(InvalidParameter);
  // Starts out infinite, which is what gets reported when no clip is set.
  Region device;
  if (m_state->clip) {
    device.MakeEmpty();
    for (const RegionBox& b : *m_state->clip) {
      const RectF r{REAL(b[0]), REAL(b[1]), REAL(b[2] - b[0]), REAL(b[3] - b[1])};
      device.Union(r);
    }
  }
  RectF d;
  device.GetBounds(&d);
  if (device.IsEmpty()) {
    *rect = RectF();
    return Ok;
  }
  cairo_matrix_t inverse = m_state->world;
  // A world matrix that collapses the plane, such as a zero scale, has no inverse.
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return SetStatus(GenericError);
  double x0 = d.X, y0 = d.Y, x1 = double(d.X) + d.Width, y1 = double(d.Y) + d.Height;
  cairo_matrix_transform_point(&inverse, &x0, &y0);
  cairo_matrix_transform_point(&inverse, &x1, &y1);
  *rect = RectF(REAL(std::min(x0, x1)), REAL(std::min(y0, y1)), REAL(std::abs(x1 - x0)), REAL(std::abs(y1 - y0)));
  return Ok;
}

}  // namespace Gdiplus
