/*
 * Paints the map's areas, icons, labels, route and user marker, and supplies the geometry helpers
 * that the mark and popup code builds on. World points go through WorldToMap with the caller's
 * origin, so the same painters serve maps of different size and position. Quads, items and areas
 * are looked up anew in each call, while the route colour, the scale and the destination are
 * shared globals. BuildMapColours has to run before the route shows the colour from the settings.
 */
#include "app/map_painters.h"

#include <algorithm>
#include <cmath>

#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/view_switching.h"
#include "core/settings.h"

using namespace Gdiplus;

bool NoDestination = false;
ARGB RouteColour = Color::MakeARGB(255, 215, 0, 0);

// Cuts the fraction and keeps the low 8 bits, so 200.7 gives 200 but 256 wraps to 0 and -1 to 255.
// The step through a wide integer matters, as converting such a float straight to a byte is
// undefined.
ARGB ColourFromSettings(float alpha, float red, float green, float blue) {
  const auto byte = [](float value) { return static_cast<BYTE>(static_cast<long long>(value) & 0xFF); };
  return Color::MakeARGB(byte(alpha), byte(red), byte(green), byte(blue));
}

void BuildMapColours() {
  CVekSettings* settings = CVekSettings::GetInstance();
  RouteColour = ColourFromSettings(settings->GetValue(VS_RouteAlpha), settings->GetValue(VS_RouteRed),
                                   settings->GetValue(VS_RouteGreen), settings->GetValue(VS_RouteBlue));
}

// An unknown area and an area without quads both give false and an empty list.
bool GetAreaQuadIds(int areaId, std::vector<int>& quadIds) {
  quadIds.clear();
  const auto& areas = app::MapAreas();
  const auto found = areas.find(areaId);
  if (found == areas.end() || found->second.empty()) return false;
  quadIds = found->second;
  return true;
}

void QuadSegment(const MapQuad& quad, float originX, float originY, Point& a, Point& b) {
  const MapPoint p1 = WorldToMap(quad.x1, quad.z1, originX, originY);
  const MapPoint p2 = WorldToMap(quad.x2, quad.z2, originX, originY);
  a = Point(static_cast<INT>(p1.x), static_cast<INT>(p1.y));
  b = Point(static_cast<INT>(p2.x), static_cast<INT>(p2.y));
}

// The edges count as inside. Both ends must be, so a line that merely crosses the box is rejected.
bool SegmentInside(const Point& a, const Point& b, int left, int top, int right, int bottom) {
  const auto inside = [&](const Point& p) { return p.X >= left && p.X <= right && p.Y >= top && p.Y <= bottom; };
  return inside(a) && inside(b);
}

bool IsQuadInsideMap(const MapQuad& quad) {
  const MapPoint p1 = WorldToMap(quad.x1, quad.z1);
  const MapPoint p2 = WorldToMap(quad.x2, quad.z2);
  const auto inside = [](const MapPoint& p) {
    return p.x >= MapInset && p.x <= MapWidth - MapInset && p.y >= MapInset && p.y <= MapHeight - MapInset;
  };
  return inside(p1) && inside(p2);
}

// Each quad gives two corners, and its position, counted from 1, decides where they go: position 3
// fills points 4 and 5, whatever its place in the list. The positions should run without gaps,
// because the array is cut to the number of points written. With skipRaised, one quad of height
// above 0 empties the whole polygon.
std::vector<Point> BuildAreaPolygon(const std::vector<int>& quadIds, float originX, float originY, bool skipRaised) {
  if (skipRaised) {
    for (const int id : quadIds) {
      const MapQuad* quad = app::FindMapQuad(id);
      if (quad && quad->height > 0.0f) return {};
    }
  }
  std::vector<Point> points(quadIds.size() * 2, Point(0, 0));
  std::size_t count = 0;
  for (const int id : quadIds) {
    const MapQuad* quad = app::FindMapQuad(id);
    if (!quad) continue;
    // Position 0 has no slot, as the subtraction below would wrap; it ends the walk, and the quads
    // after it are left out.
    if (quad->position == 0) break;
    // A position past the area's quad count would write outside the polygon; such a quad is left out.
    const std::size_t slot = 2 * (static_cast<std::size_t>(quad->position) - 1);
    if (slot + 1 >= points.size()) continue;
    QuadSegment(*quad, originX, originY, points[slot], points[slot + 1]);
    count += 2;
  }
  points.resize(std::min(count, points.size()));
  return points;
}

namespace {

// Filling and outlining share this walk, so both leave out the same areas: those without quads and
// those with a raised one.
template <typename Paint>
void ForEachAreaPolygon(float originX, float originY, Paint paint) {
  std::vector<int> ids;
  for (const auto& [areaId, quads] : app::MapAreas()) {
    if (!GetAreaQuadIds(areaId, ids)) continue;
    const std::vector<Point> polygon = BuildAreaPolygon(ids, originX, originY, true);
    if (!polygon.empty()) paint(polygon);
  }
}

}  // namespace

void FillAreaPolygons(Graphics* graphics, float originX, float originY) {
  // The lower alpha on the subway map lets what lies beneath show through.
  SolidBrush brush(Color(SubwayMapShown ? 155 : 255, 235, 235, 235));
  ForEachAreaPolygon(originX, originY, [&](const std::vector<Point>& polygon) {
    graphics->FillPolygon(&brush, polygon.data(), static_cast<INT>(polygon.size()), FillModeAlternate);
  });
}

void OutlineAreaPolygons(Graphics* graphics, const Pen* pen, float originX, float originY) {
  ForEachAreaPolygon(originX, originY, [&](const std::vector<Point>& polygon) {
    graphics->DrawPolygon(pen, polygon.data(), static_cast<INT>(polygon.size()));
  });
}

// Icons come in groups of three, one for each view. Icons 4, 5 and 6 all have first = 4, so the
// city view gets 5, the district view 6 and the others 4.
int MapIconNumber(int icon, int viewKind) {
  const int first = 3 * ((icon - 1) / 3) + 1;
  switch (viewKind) {
    case kMapViewCity: return first + 1;
    case kMapViewDistrict: return first + 2;
    default: return first;
  }
}

// One bit per view: a visibility of 6 shows the item on the small map and in the city but not in
// the district.
bool MapItemVisible(const MapItem& item, int viewKind) {
  switch (viewKind) {
    case kMapViewSmall: return (item.visibility & 4) != 0;
    case kMapViewDistrict: return (item.visibility & 1) != 0;
    case kMapViewCity: return (item.visibility & 2) != 0;
    default: return true;
  }
}

namespace {

bool ItemPoint(const MapItem& item, int margin, float originX, float originY, int width, int height, MapPoint& p) {
  p = WorldToMap(item.x, item.z, originX, originY);
  return p.x >= margin && p.x <= width - margin && p.y >= margin && p.y <= height - margin;
}

}  // namespace

void DrawMapIcons(Graphics* graphics, int margin, int viewKind, float originX, float originY, int width, int height) {
  for (const MapItem& item : app::MapItems()) {
    if (item.icon <= 0 || !MapItemVisible(item, viewKind)) continue;
    MapPoint p;
    if (!ItemPoint(item, margin, originX, originY, width, height, p)) continue;
    Image* image = app::MapIconImage(MapIconNumber(item.icon, viewKind) + 50);
    if (!image) continue;
    // The picture's own size is not scaled; a size given by the item is in world units and grows
    // with MapScale.
    const bool ownSize = item.width == 0.0f && item.height == 0.0f;
    const float w = ownSize ? static_cast<float>(image->GetWidth()) : item.width * MapScale;
    const float h = ownSize ? static_cast<float>(image->GetHeight()) : item.height * MapScale;
    graphics->DrawImage(image, static_cast<INT>(p.x - w / 2.0f), static_cast<INT>(p.y - h / 2.0f), static_cast<INT>(w),
                        static_cast<INT>(h));
  }
}

// The separator is the two characters backslash and n, not a line break, hence the step of 2. An
// empty text gives one empty line, and a separator at the end adds an empty last line.
std::vector<CString> SplitLabelLines(const CString& text) {
  std::vector<CString> lines;
  const std::wstring whole(static_cast<const wchar_t*>(text));
  std::size_t start = 0;
  for (;;) {
    const std::size_t next = whole.find(L"\\n", start);
    if (next == std::wstring::npos) break;
    lines.emplace_back(whole.substr(start, next - start).c_str());
    start = next + 2;
  }
  lines.emplace_back(whole.substr(start).c_str());
  return lines;
}

void DrawCategoryLabels(Graphics* graphics, int margin, int viewKind, float originX, float originY, int width,
                        int height) {
  graphics->SetSmoothingMode(SmoothingModeHighQuality);
  Font font(InterfaceFontFamily(), InterfaceFontSize(), FontStyleRegular, UnitPixel);
  SolidBrush textBrush(Color(196, 0, 0, 0));
  for (const MapItem& item : app::MapItems()) {
    if (item.kind != 3 || !MapItemVisible(item, viewKind)) continue;
    MapPoint p;
    if (!ItemPoint(item, margin, originX, originY, width, height, p)) continue;
    const std::vector<CString> lines = SplitLabelLines(item.text);
    float widest = 0.0f, tallest = 0.0f;
    for (const CString& line : lines) {
      RectF box;
      graphics->MeasureString(line, line.GetLength(), &font, PointF(0.0f, 0.0f), &box);
      widest = std::max(widest, box.Width);
      tallest = std::max(tallest, box.Height);
    }
    const float boxWidth = widest + 4.0f;
    // For two lines with a tallest box of 14.6 the line height is 14 + 2 = 16 and the box height 2
    // * 16 + 2 = 34; the texts start at y 2 and 18.
    const int lineHeight = static_cast<int>(tallest) + 2;
    const float boxHeight = static_cast<float>(static_cast<int>(lines.size()) * lineHeight + 2);
    // Rotating first and moving second turns the label about its own top left corner, which lands
    // on the item's point. The reset after each label keeps the transforms from adding up.
    graphics->RotateTransform(item.rotation, MatrixOrderPrepend);
    graphics->TranslateTransform(p.x, p.y, MatrixOrderAppend);
    SolidBrush boxBrush(item.colour ? Color(item.colour) : Color(64, 0, 126, 102));
    graphics->FillRectangle(&boxBrush, 0.0f, 0.0f, boxWidth, boxHeight);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      graphics->DrawString(lines[i], lines[i].GetLength(), &font,
                           PointF(2.0f, 2.0f + static_cast<float>(i) * static_cast<float>(lineHeight)), &textBrush);
    }
    graphics->ResetTransform();
  }
  // The caller's smoothing mode is not restored; drawing after this goes on in high speed mode.
  graphics->SetSmoothingMode(SmoothingModeHighSpeed);
}

void DrawRouteSegment(Graphics* graphics, const Pen* pen, const MapRouteSegment& segment, float originX,
                      float originY) {
  PointF p[4];
  for (int i = 0; i < 4; ++i) {
    const MapPoint m = WorldToMap(segment.points[i].x, segment.points[i].z, originX, originY);
    p[i] = PointF(m.x, m.y);
  }
  graphics->DrawBezier(pen, p[0], p[1], p[2], p[3]);
}

// Takes half sizes and doubles them for the bounds. A wall with one end outside is not drawn.
void DrawDestinationQuad(Graphics* graphics, float originX, float originY, float halfWidth, float halfHeight) {
  if (DestinationQuadId == 0) return;
  const MapQuad* quad = app::FindMapQuad(DestinationQuadId);
  if (!quad) return;
  Point a, b;
  QuadSegment(*quad, originX, originY, a, b);
  if (!SegmentInside(a, b, 0, 0, static_cast<int>(2 * halfWidth), static_cast<int>(2 * halfHeight))) return;
  Pen pen(Color(RouteColour), 4.0f);
  graphics->DrawLine(&pen, a, b);
}

void DrawRoute(Graphics* graphics, const Pen* pen, float originX, float originY, float halfWidth, float halfHeight) {
  if (NoDestination) return;
  for (const MapRouteSegment& segment : app::MapRoute()) DrawRouteSegment(graphics, pen, segment, originX, originY);
  DrawDestinationQuad(graphics, originX, originY, halfWidth, halfHeight);
}

// With atGivenPoint, x and y are the marker's place; otherwise they are an offset added to the
// user's map position. The party's dots use them as an offset in both cases. The fan goes first so
// that the dot covers its tip.
void DrawUserMarker(Graphics* graphics, bool atGivenPoint, int x, int y, float originX, float originY, int radius,
                    int dot, bool withParty) {
  Point fan[8];
  int cx = x, cy = y;
  if (!atGivenPoint) {
    cx += static_cast<int>(MapScale * UserPosition.x + originX - MapCentrePxX);
    cy += static_cast<int>(originY - MapScale * UserPosition.z + MapCentrePxY);
  }
  fan[0] = Point(cx, cy);
  constexpr double kPi = 3.14159265358979323846;
  for (int i = 0; i < 7; ++i) {
    // Seven angles from -35 to 35 degrees about the user's direction: i = 0 gives -35, i = 3 gives
    // 0 and i = 6 gives 35.
    const double angle = (i * 70.0 / 6.0 - 35.0) * kPi / 180.0;
    const double dx = UserDirection.x * std::cos(angle) + UserDirection.z * std::sin(angle);
    const double dz = -UserDirection.x * std::sin(angle) + UserDirection.z * std::cos(angle);
    fan[i + 1] = Point(cx + static_cast<INT>(radius * dx), cy - static_cast<INT>(radius * dz));
  }
  graphics->SetSmoothingMode(SmoothingModeHighQuality);
  SolidBrush fanBrush(Color(195, 255, 222, 179));
  graphics->FillPolygon(&fanBrush, fan, 8, FillModeAlternate);
  SolidBrush dotBrush(Color(255, 120, 120, 120));
  Pen dotPen(Color(255, 255, 255, 255), 1.0f);
  const auto drawDot = [&](int px, int py) {
    graphics->FillEllipse(&dotBrush, px - dot / 2, py - dot / 2, dot, dot);
    graphics->DrawEllipse(&dotPen, px - dot / 2, py - dot / 2, dot, dot);
  };
  drawDot(cx, cy);
  if (withParty && app::InActiveParty()) {
    for (const CVector3& member : app::PartyMemberPositions()) {
      // A member exactly at the world's origin counts as having no position and gets no dot.
      if (member.x == 0.0f && member.y == 0.0f && member.z == 0.0f) continue;
      drawDot(x + static_cast<int>(MapScale * member.x + originX - MapCentrePxX),
              y + static_cast<int>(originY - MapScale * member.z + MapCentrePxY));
    }
  }
  graphics->SetSmoothingMode(SmoothingModeNone);
}
