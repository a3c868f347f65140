/*
 * Paints the big city, subway and district maps and the two small maps, and decides when a repaint
 * is due. RepaintMapScreen asks RepaintDue, picks the painters by view and draws the legend and
 * toolbar over a big map. Each painter keeps a costly base picture, copies it to a work bitmap,
 * draws route, marks, popup and user marker there and then puts the result on its target. The
 * flags MapDirty, DistrictBaseStale, DistrictBaseRebuild and PopupChanged tell which of these
 * stages must be redone. MapScale and the map centre are shared by all maps, so they must be set
 * before each map is drawn.
 */
#include "app/map_screen.h"

#include <algorithm>
#include <cmath>

#include "app/app_services.h"
#include "app/city_map_services.h"
#include "app/cursors.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "core/settings.h"

using namespace Gdiplus;

// While set, RepaintDue agrees to each call in a city outside view 3, without the interval.
bool MapRepaintAlways = false;
// Despite its name a request: the next repaint fills the screen bitmap with black and clears the
// flag.
bool MapScreenCleared = false;
bool DistrictBaseRebuild = false;
// Remembers that a ride was running at an earlier paint, so that its end brings one more full
// paint.
bool TaxiFrameSeen = false;
// Kept apart from TaxiFrameSeen because one repaint can run both the small and the big city
// painter, and the first would use up the end of the ride for the second.
bool MiniMapTaxiSeen = false;
// The user's position and direction at the last paint, which RepaintDue compares with the present
// ones.
int LastUserCellX = 0, LastUserCellZ = 0;
CVector3 LastUserDirection;
// 0 for the small district map, 1 for the small city map, 2 for the big district map, 3 for the
// big city map.
int LastMapPaintKind = 0;
// The centre in pixels of the last big district paint; a difference makes its base stale.
float LastDistrictCentrePxX = 0.0f, LastDistrictCentrePxY = 0.0f;
float DistrictGridOriginX = 0.0f, DistrictGridOriginZ = 0.0f;

namespace {

constexpr int kSkinMapArrowUp = 2;
constexpr int kSkinMapArrowDown = 3;
constexpr int kSkinMapArrowLeft = 4;
constexpr int kSkinMapArrowRight = 5;
constexpr int kSkinMapKey = 10;
constexpr int kSkinMapFrame = 11;
// The legend's category list is placed in window coordinates: 10 - (2 * MapWindowTop - 121).
constexpr float kLegendShift = 10.0f - (2.0f * MapWindowTop - 121.0f);

float Setting(int index) { return CVekSettings::GetInstance()->GetValue(index); }
int IntSetting(int index) { return static_cast<int>(Setting(index)); }

struct MapBounds {
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  float Width() const { return maxX - minX; }
  float Depth() const { return maxZ - minZ; }
};
// The bounds start at zero, so a city that supplies none has width and depth 0, which callers must
// check before dividing.
MapBounds Bounds() {
  MapBounds b;
  (void)app::CityBounds(b.minX, b.minZ, b.maxX, b.maxZ);
  return b;
}

// Cuts the position to whole units: 12.1 and 12.9 are the same cell, so steps within one unit
// cause no repaint.
void StoreUserCell() {
  LastUserCellX = static_cast<int>(UserPosition.x);
  LastUserCellZ = static_cast<int>(UserPosition.z);
}

// The page quads as lines of their wall segments, those with both ends inside the bounds.
void DrawPageQuads(Graphics* graphics, const Pen* pen, float originX, float originY, int left, int top, int right,
                   int bottom, bool cull) {
  app::ForEachMapQuad([&](const MapQuad& quad) {
    if (quad.kind != 1) return;
    Point a, b;
    QuadSegment(quad, originX, originY, a, b);
    // Without cull the bounds are not looked at; the small district map passes zeros for them.
    if (cull && !SegmentInside(a, b, left, top, right, bottom)) return;
    graphics->DrawLine(pen, a, b);
  });
}

void DrawSkin(Graphics* graphics, int index, int x, int y, int width, int height) {
  if (const auto image = GetSkinImage(index)) graphics->DrawImage(image.get(), x, y, width, height);
}

}  // namespace

// The clone is a separate bitmap owned by the caller, so drawing on it leaves the source
// unchanged.
std::unique_ptr<Bitmap> CopyBitmap(Bitmap* source) {
  if (!source) return nullptr;
  return std::unique_ptr<Bitmap>(
      source->Clone(Rect(0, 0, static_cast<INT>(source->GetWidth()), static_cast<INT>(source->GetHeight())),
                    PixelFormat32bppARGB));
}

// Reuses the target when the size fits, which spares an allocation on each repaint. No Graphics
// may still be open on the target, since a different size or a null source destroys it.
void CopyBitmapInto(std::unique_ptr<Bitmap>& target, Bitmap* source) {
  if (!source) {
    target.reset();
    return;
  }
  if (!target || target->GetWidth() != source->GetWidth() || target->GetHeight() != source->GetHeight()) {
    target = CopyBitmap(source);
    return;
  }
  Graphics copy(target.get());
  // Source copy replaces the old pixels including their alpha; blending would let the previous
  // overlays show through transparent parts.
  copy.SetCompositingMode(CompositingModeSourceCopy);
  copy.DrawImage(source, 0, 0, static_cast<INT>(source->GetWidth()), static_cast<INT>(source->GetHeight()));
}

// The instance lives until the program ends, while GDI+ wants its bitmaps gone before it is shut
// down, so Destroy has to be called earlier.
CMapScreen& CMapScreen::Get() {
  static CMapScreen screen;
  return screen;
}

bool CMapScreen::RepaintDue() {
  if (!InCity || CurrentView == 3) return false;
  // A one-shot request. Outside a city or in view 3 it has not been reached and stays pending.
  if (MapRepaintNow) {
    MapRepaintNow = false;
    return true;
  }
  // These requests are not held back by the interval and stay valid until the painters clear the
  // flags.
  if (MapRepaintAlways || (CurrentView == 2 && MapDirty) || (CurrentView == 2 && DistrictBaseStale && DistrictMapShown)) {
    return true;
  }
  const bool sameCell = static_cast<int>(UserPosition.x) == LastUserCellX &&
                        static_cast<int>(UserPosition.z) == LastUserCellZ;
  const bool sameDirection = UserDirection.x == LastUserDirection.x && UserDirection.y == LastUserDirection.y &&
                             UserDirection.z == LastUserDirection.z;
  // What remains is the user's own movement or a party, repainted at most once per
  // kMapRepaintIntervalMs; the first paint does not wait.
  if (sameCell && sameDirection && !app::InActiveParty()) return false;
  return !m_timerStarted || app::MapClockMs() - m_lastRepaintMs >= kMapRepaintIntervalMs;
}

CMapScreen::Result CMapScreen::RepaintMapScreen() {
  if (!RepaintDue()) return Result::None;
  m_lastRepaintMs = app::MapClockMs();
  m_timerStarted = true;
  ++m_repaints;
  const int viewportWidth = IntSetting(VS_3DViewportWidth);
  // At least 1, since a bitmap cannot have zero height.
  const int viewportHeight = std::max(1, IntSetting(VS_3DViewportHeight));
  if (!m_screen || MapScreenCleared) {
    if (!m_screen) m_screen = std::make_unique<Bitmap>(1024, viewportHeight, PixelFormat32bppARGB);
    MapScreenCleared = false;
    Graphics clear(m_screen.get());
    SolidBrush black(Color(255, 0, 0, 0));
    clear.FillRectangle(&black, 0, 0, viewportWidth, viewportHeight);
  }
  LastUserDirection = UserDirection;
  // The web view keeps showing the map it was opened over, so the view before it chooses the
  // painter.
  const int kind = CurrentView == 1 ? PreviousView : CurrentView;
  if (kind == 0) {
    if (!DistrictMapShown) {
      UpdateCityMiniMap();
      LastMapPaintKind = 1;
    } else {
      UpdateDistrictMiniMap();
      LastMapPaintKind = 0;
    }
  } else if (kind == 2) {
    // The request is used up here. The subway map is painted by the city painter, so the district
    // map is switched off.
    if (SubwayMapRequested) {
      SubwayMapRequested = false;
      DistrictMapShown = false;
      SubwayMapShown = true;
    }
    Graphics screen(m_screen.get());
    if (!DistrictMapShown) {
      if (MapDirty) {
        MiniMapDirty = true;
        // Painting the small map overwrites MapScale and the centre, so the big map's transform
        // must be set after it. The district branch below keeps the same order.
        UpdateCityMiniMap();
      }
      const MapBounds b = Bounds();
      SetCityMapTransform(b.minX, b.minZ, b.maxX, b.maxZ);
      PaintCityMap(&screen);
      LastMapPaintKind = 3;
    } else {
      if (MapDirty || DistrictBaseStale) UpdateDistrictMiniMap();
      SetDistrictMapScale();
      PaintDistrictMap(&screen);
      LastMapPaintKind = 2;
    }
    // Cleared after the big map only; a paint of the small map alone leaves it set for the next
    // big one.
    MapDirty = false;
  }
  MiniMapDirty = false;
  if (kind != 2) return Result::Hide;
  Graphics screen(m_screen.get());
  // The legend is drawn with its own shift and the toolbar without one, so the transform is reset
  // between them and again at the end.
  screen.ResetTransform();
  screen.TranslateTransform(0.0f, kLegendShift);
  (void)app::TheMapHost().LegendDrawCategories(&screen, true, -1, -1);
  screen.ResetTransform();
  app::TheMapHost().DrawMapViewToolbar(&screen);
  screen.ResetTransform();
  return Result::Show;
}

// During a ride the painters refresh anyway. This supplies the one refresh after it, so it has to
// run before they read MapDirty.
void CMapScreen::TaxiMemory() {
  if (app::TaxiRideActive()) {
    TaxiFrameSeen = true;
  } else if (TaxiFrameSeen) {
    TaxiFrameSeen = false;
    MapDirty = true;
  }
}

void CMapScreen::PopupHoverStep() {
  if (PopupAreaId == 0 && !PopupChanged) return;
  // The layout comes before the hover test, which needs the rows in their present places. It stays
  // pending until DrawPopupLayers has run.
  if (PopupLayoutPending) {
    Graphics measure(m_screen.get());
    LayOutPopup(&measure);
  }
  bool inside = false;
  (void)TestPopupHover(MousePos.x, MousePos.y, PopupPrevHoverRow, PopupHoverRow, PopupRowHovered, inside);
  // A hovered row marks the popup as changed on each paint, so that its highlight is drawn.
  if (PopupRowHovered) PopupChanged = true;
}

// Only the route is smoothed; the mode is then lowered for the layers that follow.
void CMapScreen::DrawRouteLayer(Graphics* graphics, int settingWidth, float halfWidth, float halfHeight) {
  Pen route(Color(RouteColour), Setting(settingWidth));
  graphics->SetSmoothingMode(SmoothingModeHighQuality);
  DrawRoute(graphics, &route, MapOriginX, MapOriginY, halfWidth, halfHeight);
  graphics->SetSmoothingMode(SmoothingModeHighSpeed);
}

void CMapScreen::DrawMapMarks(Graphics* graphics) {
  if (!MapMarksShown()) return;
  Pen kindOne(Color(RouteColour), 4.0f);
  Pen other(Color(255, 192, 91, 91), 4.0f);
  DrawMarks(graphics, &kindOne, &other, MapOriginX, MapOriginY, MapWidth, MapHeight, false, 0, 0, nullptr, false);
}

void CMapScreen::DrawPopupLayers(Graphics* graphics) {
  PopupLayoutPending = false;
  DrawAreaHighlight(graphics);
}

// Draws in the order base, route, labels, area highlight, user marker, marks, popup, taxi button.
// Later layers cover earlier ones, so moving a step changes what stays visible.
void CMapScreen::PaintCityMap(Graphics* screen) {
  TaxiMemory();
  StoreUserCell();
  PopupHoverStep();
  const bool taxi = app::TaxiRideActive();
  // Read after the two steps above, because both may set the flags it tests.
  const bool refresh = MapDirty || taxi || PopupChanged;
  if (refresh || !m_work) {
    // The outlines differ between the two maps, so each has its own base. It is built once and
    // kept until ReleaseMapImages.
    std::unique_ptr<Bitmap>& base = SubwayMapShown ? m_subwayBase : m_cityBase;
    if (!base) {
      base = std::make_unique<Bitmap>(MapWidth, MapHeight, PixelFormat32bppARGB);
      Graphics graphics(base.get());
      graphics.SetPixelOffsetMode(PixelOffsetModeHalf);
      BuildCityMapBase(&graphics);
    }
    // A fresh copy removes the overlays of the last paint. Without a refresh the work bitmap is
    // reused with everything already on it.
    CopyBitmapInto(m_work, base.get());
  }
  Graphics work(m_work.get());
  work.SetPixelOffsetMode(PixelOffsetModeHalf);
  if (refresh) {
    DrawRouteLayer(&work, VS_MacroMapCityPathWidth, MapOriginX, MapOriginY);
    if (app::LegendShowsCategories()) {
      DrawCategoryLabels(&work, 0, kMapViewCity, MapOriginX, MapOriginY, MapWidth, MapHeight);
    }
  }
  // An open list that has not changed is still in a reused work bitmap, and marks drawn again
  // would cover it.
  const bool popupPainted = PopupAreaId != 0 && PopupChanged;
  if (PopupAreaId == 0 || popupPainted) {
    if (popupPainted) DrawPopupLayers(&work);
    if (refresh) DrawUserMarker(&work, false, 0, 0, MapOriginX, MapOriginY, 25, 8, false);
    DrawMapMarks(&work);
    if (popupPainted) DrawPopup(&work);
  }
  if ((CurrentView == 2 && TaxiButtonPlace) || TaxiButtonShown) DrawTaxiButton(&work, MapLeft, MapTop);
  PopupChanged = false;
  // Tied to MapDirty because that also brings a fresh copy of the base; dimming a reused picture
  // would darken it further each time.
  if (CurrentView == 1 && MapDirty) DimMap(&work);
  screen->ResetTransform();
  screen->TranslateTransform(static_cast<REAL>(MapLeft), static_cast<REAL>(MapTop));
  // The city base is opaque, so a plain copy shows the same as blending and costs less.
  const CompositingMode mode = screen->GetCompositingMode();
  screen->SetCompositingMode(CompositingModeSourceCopy);
  screen->DrawImage(m_work.get(), 0, 0, MapWidth, MapHeight);
  screen->SetCompositingMode(mode);
  screen->ResetTransform();
}

// Finds the middle of the grid cell holding the position. With a district width of 100, x = 250
// lies in cell 2 and gives 2 * 100 + 50 = 250; an offset of 1 gives 350, both before the grid
// origin is added. Without a valid district size the position itself is the centre, which avoids a
// division by zero.
void CMapScreen::GetDistrictCentre(const CVector3& position, float& x, float& z, bool applyOffset) {
  if (DistrictWidth <= 0.0f || DistrictDepth <= 0.0f) {
    x = position.x;
    z = position.z;
    return;
  }
  int cx = static_cast<int>(position.x / DistrictWidth);
  int cz = static_cast<int>(position.z / DistrictDepth);
  if (applyOffset) {
    const MapBounds b = Bounds();
    // A city 950 wide allows cells 0 to 9. The inner max keeps the upper limit from falling below
    // 0, which std::clamp does not permit.
    cx = std::clamp(cx + MapDistrictOffsetX, 0, std::max(0, static_cast<int>(b.Width() / DistrictWidth)));
    cz = std::clamp(cz + MapDistrictOffsetZ, 0, std::max(0, static_cast<int>(b.Depth() / DistrictDepth)));
  }
  x = static_cast<float>(cx) * DistrictWidth + DistrictWidth / 2.0f + DistrictGridOriginX;
  z = static_cast<float>(cz) * DistrictDepth + DistrictDepth / 2.0f + DistrictGridOriginZ;
}

void CMapScreen::ClipToMapInset(Graphics* graphics) {
  graphics->SetClip(Rect(MapInset, MapInset, MapWidth - 2 * MapInset, MapHeight - 2 * MapInset));
}

// Acts only when the web view was opened from the map. At alpha 150 white falls to about 105, and
// a second pass would take it to about 43.
void CMapScreen::DimMap(Graphics* graphics) {
  if (PreviousView != 2) return;
  SolidBrush dim(Color(150, 0, 0, 0));
  graphics->FillRectangle(&dim, 0, 0, MapWidth, MapHeight);
}

void CMapScreen::PaintDistrictMap(Graphics* screen) {
  float centreX = 0.0f, centreZ = 0.0f;
  GetDistrictCentre(UserPosition, centreX, centreZ, true);
  MapCentrePxX = MapScale * centreX;
  MapCentrePxY = MapScale * centreZ;
  // Exact comparison works because the centre moves in whole cells: the same cell and scale give
  // the same value. A new cell makes the cached base useless, so this comes before the flags are
  // read.
  if (MapCentrePxX != LastDistrictCentrePxX || MapCentrePxY != LastDistrictCentrePxY) {
    LastDistrictCentrePxX = MapCentrePxX;
    LastDistrictCentrePxY = MapCentrePxY;
    MapDirty = DistrictBaseStale = true;
  }
  TaxiMemory();
  StoreUserCell();
  PopupHoverStep();
  const bool taxi = app::TaxiRideActive();
  const bool refresh = MapDirty || taxi || PopupChanged;
  std::unique_ptr<Graphics> work;
  // Overlays may be drawn again only on a fresh copy. The expensive base itself is redrawn only if
  // BuildDistrictMapBase finds it stale.
  if (refresh || DistrictBaseRebuild || !m_work) {
    work = BuildDistrictMapBase();
    work->SetPixelOffsetMode(PixelOffsetModeHalf);
    // Drawn before the clip is set, since the arrows lie in the 18-pixel frame band that the clip
    // shuts out.
    DrawMapArrows(work.get());
  } else {
    work = std::make_unique<Graphics>(m_work.get());
    work->SetPixelOffsetMode(PixelOffsetModeHalf);
  }
  ClipToMapInset(work.get());
  if (refresh) {
    // The visible half is smaller than the map's half by the frame band.
    DrawRouteLayer(work.get(), VS_MacroMapDistictPathWidth, MapOriginX - MapInset, MapOriginY - MapInset);
    DrawUserMarker(work.get(), false, 0, 0, MapOriginX, MapOriginY, 50, 14, false);
    if ((CurrentView == 2 && TaxiButtonPlace) || TaxiButtonShown) DrawTaxiButton(work.get(), MapLeft, MapTop);
  }
  if (PopupAreaId != 0) {
    if (PopupChanged) {
      // The marks go over the area highlight but under the list.
      DrawPopupLayers(work.get());
      DrawMapMarks(work.get());
      DrawPopup(work.get());
    }
  } else {
    DrawMapMarks(work.get());
  }
  if (refresh && app::LegendShowsCategories()) {
    DrawCategoryLabels(work.get(), 0, kMapViewDistrict, MapOriginX, MapOriginY, MapWidth, MapHeight);
  }
  PopupChanged = false;
  // The clip is lifted so that the dimming covers the frame band too.
  work->ResetClip();
  if (CurrentView == 1 && MapDirty) DimMap(work.get());
  work.reset();
  screen->ResetTransform();
  screen->TranslateTransform(static_cast<REAL>(MapLeft), static_cast<REAL>(MapTop));
  screen->DrawImage(m_work.get(), 0, 0, MapWidth, MapHeight);
  screen->ResetTransform();
}

void CMapScreen::BuildCityMapBase(Graphics* graphics) {
  SolidBrush white(Color(255, 255, 255, 255));
  graphics->FillRectangle(&white, 0, 0, MapWidth, MapHeight);
  FillAreaPolygons(graphics, MapOriginX, MapOriginY);
  // On the subway map the outlines are mostly transparent, at alpha 75 instead of 255.
  Pen outline(SubwayMapShown ? Color(75, 164, 162, 161) : Color(255, 164, 162, 161), 4.0f);
  OutlineAreaPolygons(graphics, &outline, MapOriginX, MapOriginY);
  DrawMapIcons(graphics, 0, kMapViewCity, MapOriginX, MapOriginY, MapWidth, MapHeight);
  Pen page(Color(255, 0, 126, 102), 4.0f);
  DrawPageQuads(graphics, &page, MapOriginX, MapOriginY, 0, 0, MapWidth, MapHeight, true);
}

// Redraws the cached base only when needed, then copies it to the work bitmap and returns a
// Graphics on that copy. The caller must let go of the Graphics before the work bitmap is
// replaced.
std::unique_ptr<Graphics> CMapScreen::BuildDistrictMapBase() {
  if (!m_districtBase || DistrictBaseStale || DistrictBaseRebuild) {
    DistrictBaseStale = DistrictBaseRebuild = false;
    m_districtBase = std::make_unique<Bitmap>(MapWidth, MapHeight, PixelFormat32bppARGB);
    Graphics base(m_districtBase.get());
    base.SetSmoothingMode(SmoothingModeHighQuality);
    base.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    if (const auto frame = GetSkinImage(kSkinMapFrame)) {
      // The last column and row of the frame image are left out of the source rectangle.
      base.DrawImage(frame.get(), Rect(0, 0, MapWidth, MapHeight), 0, 0, static_cast<INT>(frame->GetWidth()) - 1,
                     static_cast<INT>(frame->GetHeight()) - 1, UnitPixel);
    }
    SolidBrush white(Color(255, 255, 255, 255));
    base.FillRectangle(&white, MapInset, MapInset, MapWidth - 2 * MapInset, MapHeight - 2 * MapInset);
    ClipToMapInset(&base);
    FillAreaPolygons(&base, MapOriginX, MapOriginY);
    Pen outline(SubwayMapShown ? Color(75, 164, 162, 161) : Color(255, 164, 162, 161), 4.0f);
    OutlineAreaPolygons(&base, &outline, MapOriginX, MapOriginY);
    DrawMapIcons(&base, -100, kMapViewDistrict, MapOriginX, MapOriginY, MapWidth, MapHeight);
    Pen page(Color(255, 0, 126, 102), 4.0f);
    // The bounds reach 100 pixels past the map, so a segment crossing the edge is still drawn and
    // the clip cuts it cleanly.
    DrawPageQuads(&base, &page, MapOriginX, MapOriginY, -100, -100, MapWidth + 100, MapHeight + 100, true);
    // The street labels follow the map's present zoom and centre.
    SetMapLabelView(MapLabelView{CurrentCityMapLabels(), MapScale, MapCentrePxX, MapCentrePxY});
    DrawMapLabels(&base, -100.0f, kMapViewDistrict, MapOriginX, MapOriginY, MapWidth, MapHeight);
    if (MapDistrictOffsetX == 0 && MapDistrictOffsetZ == 0) {
      DrawUserMarker(&base, false, 0, 0, MapOriginX, MapOriginY, 50, 14, false);
    }
    base.ResetClip();
  }
  // Done even when the base was still good, because the old work bitmap carries overlays.
  CopyBitmapInto(m_work, m_districtBase.get());
  return std::make_unique<Graphics>(m_work.get());
}

void CMapScreen::DrawMapArrows(Graphics* graphics) {
  // The availability is refreshed first, so an arrow disappears when there is nothing further in
  // its direction. Places and sizes must stay in step with the click boxes in OnMapArrowClick.
  UpdateMapArrowAvailability();
  if (MapArrowLeft) DrawSkin(graphics, kSkinMapArrowLeft, 4, MapOriginY - 12, 12, 24);
  if (MapArrowRight) DrawSkin(graphics, kSkinMapArrowRight, MapWidth - 4 - 12, MapOriginY - 12, 12, 24);
  if (MapArrowUp) DrawSkin(graphics, kSkinMapArrowUp, MapOriginX - 12, 4, 25, 13);
  if (MapArrowDown) DrawSkin(graphics, kSkinMapArrowDown, MapOriginX - 12, MapHeight - 4 - 13, 25, 13);
}

bool CMapScreen::DrawMapKey(bool showNow) {
  if (!m_screen) return false;
  Graphics screen(m_screen.get());
  screen.ResetTransform();
  screen.TranslateTransform(0.0f, kLegendShift);
  app::MapHost& host = app::TheMapHost();
  const int mode = host.PartyMode();
  // In an active party of mode 1 or 3 the legend gets -1, -1 instead of the pointer, so no
  // category reacts to it.
  const bool noHover = host.InActiveParty() && (mode == 1 || mode == 3);
  const bool changed = host.LegendDrawCategories(&screen, false, noHover ? -1 : MousePos.x, noHover ? -1 : MousePos.y);
  if (changed || showNow) {
    DrawSkin(&screen, kSkinMapKey, 58, 138, 134, 132);
    screen.ResetTransform();
    host.DrawMapViewToolbar(&screen);
  }
  // A change in the legend alters what the map shows, so a full repaint is requested; the return
  // value merely repeats showNow.
  if (changed) MapRepaintNow = MapDirty = true;
  return showNow;
}

// ---- the small map ----

void CMapScreen::UpdateCityMiniMap() {
  const int clipWidth = std::max(1, IntSetting(VS_SmallMapClipWidth));
  const int clipHeight = std::max(1, IntSetting(VS_SmallMapClipHeight));
  if (!m_miniCity) m_miniCity = std::make_unique<Bitmap>(clipWidth, clipHeight, PixelFormat32bppARGB);
  const MapBounds b = Bounds();
  if (b.Width() > 0.0f && b.Depth() > 0.0f) {
    const float byWidth = static_cast<float>(clipWidth) / b.Width();
    const float byDepth = static_cast<float>(clipHeight) / b.Depth();
    // The smaller ratio makes both sides fit, cut to whole pixels per unit. A picture of 160 by
    // 120 for a city of 50 by 60 gives 3.2 and 2.0, so 2. A city 400 wide gives 0.4, which is
    // raised to 1, and its edges are cut off. Empty bounds leave the scale unchanged.
    MapScale = std::max(1.0f, std::floor(byDepth > byWidth ? byWidth : byDepth));
  }
  Graphics picture(m_miniCity.get());
  PaintCityMiniMap(&picture);
  app::TheMapHost().SetSmallMapButtonImage(m_miniCity.get());
}

void CMapScreen::PaintCityMiniMap(Graphics* picture) {
  StoreUserCell();
  const bool taxi = app::TaxiRideActive();
  if (taxi) {
    MiniMapTaxiSeen = MiniMapDirty = true;
  } else if (MiniMapTaxiSeen) {
    MiniMapTaxiSeen = false;
    MiniMapDirty = true;
  }
  const int clipWidth = static_cast<int>(m_miniCity->GetWidth());
  const int clipHeight = static_cast<int>(m_miniCity->GetHeight());
  const float originX = static_cast<float>(clipWidth / 2);
  const float originY = static_cast<float>(clipHeight / 2);
  const MapBounds b = Bounds();
  // Puts the middle of the city at the middle of the picture; it depends on the MapScale chosen
  // just before by UpdateCityMiniMap.
  MapCentrePxX = (b.minX + b.Width() / 2.0f) * MapScale;
  MapCentrePxY = (b.minZ + b.Depth() / 2.0f) * MapScale;
  if (!m_miniCityBase) {
    m_miniCityBase = std::make_unique<Bitmap>(clipWidth, clipHeight, PixelFormat32bppARGB);
    Graphics base(m_miniCityBase.get());
    SolidBrush white(Color(255, 255, 255, 255));
    base.FillRectangle(&white, 0, 0, clipWidth, clipHeight);
    base.SetPixelOffsetMode(PixelOffsetModeHalf);
    FillAreaPolygons(&base, originX, originY);
    if (MapScale == 1.0f) {
      // At one pixel per unit the walls are single pixels, not outlines.
      app::ForEachMapQuad([&](const MapQuad& quad) {
        if (quad.kind != 0) return;
        const Point p = QuadPixel(quad, originX, originY);
        m_miniCityBase->SetPixel(p.X, p.Y, Color(255, 164, 162, 161));
      });
    } else {
      Pen grey(Color(255, 164, 162, 161), 1.0f);
      OutlineAreaPolygons(&base, &grey, originX, originY);
    }
  }
  // The route and marks are drawn into the work copy, so anything that may alter them starts from
  // a clean base.
  if (MiniMapDirty || taxi || MapDirty || !m_miniCityWork) CopyBitmapInto(m_miniCityWork, m_miniCityBase.get());
  {
    Graphics work(m_miniCityWork.get());
    const float halfWidth = Setting(VS_SmallMapWidth) / 2.0f;
    const float halfHeight = Setting(VS_SmallMapHeight) / 2.0f;
    if (taxi || MapDirty) {
      Pen route(Color(RouteColour), Setting(VS_MiniMapCityPathWidth));
      work.SetSmoothingMode(SmoothingModeHighQuality);
      DrawRoute(&work, &route, originX, originY, halfWidth, halfHeight);
      work.SetSmoothingMode(SmoothingModeHighSpeed);
    }
    if (MapMarksShown()) {
      Pen kindOne(Color(RouteColour), Setting(VS_MiniMapDistictPathWidth));
      Pen other(Color(255, 192, 91, 91), Setting(VS_MiniMapDistictPathWidth));
      // At one pixel per unit the marks are set as single pixels like the walls, which is why the
      // bitmap itself is handed over too.
      const bool pixels = MapScale == 1.0f;
      DrawMarks(&work, &kindOne, &other, originX, originY, static_cast<int>(halfWidth), static_cast<int>(halfHeight),
                pixels, RouteColour, Color::MakeARGB(255, 192, 91, 91), m_miniCityWork.get(), true);
    }
  }
  picture->ResetTransform();
  picture->DrawImage(m_miniCityWork.get(), 0, 0, clipWidth, clipHeight);
  picture->ResetTransform();
  // Goes onto the finished picture and not the work copy, so the next paint covers the old marker.
  DrawUserMarker(picture, false, clipWidth / 2, clipHeight / 2, 0.0f, 0.0f, 20, 6, true);
}

void CMapScreen::UpdateDistrictMiniMap() {
  const int clipWidth = std::max(1, IntSetting(VS_SmallMapClipWidth));
  const int clipHeight = std::max(1, IntSetting(VS_SmallMapClipHeight));
  if (!m_miniDistrict) m_miniDistrict = std::make_unique<Bitmap>(clipWidth, clipHeight, PixelFormat32bppARGB);
  // A small map 150 pixels wide showing a span of 75 units gives 2 pixels per unit.
  if (DistrictViewSpan > 0.0f) MapScale = Setting(VS_SmallMapWidth) / DistrictViewSpan;
  Graphics picture(m_miniDistrict.get());
  PaintDistrictMiniMap(&picture);
  app::TheMapHost().SetSmallMapButtonImage(m_miniDistrict.get());
}

void CMapScreen::PaintDistrictMiniMap(Graphics* picture) {
  const MapBounds b = Bounds();
  // The whole city is drawn once and then slid under the user. Positions here are measured from
  // zero; the bounds' minimum does not enter.
  MapCentrePxX = b.Width() * MapScale * 0.5f;
  MapCentrePxY = b.Depth() * MapScale * 0.5f;
  if (!m_miniDistrictBase) BuildDistrictMiniMapBase();
  const bool taxi = app::TaxiRideActive();
  if (taxi) {
    // The start of a ride also marks the map dirty, not just its end as in TaxiMemory.
    if (!TaxiFrameSeen) MapDirty = true;
    TaxiFrameSeen = true;
  } else if (TaxiFrameSeen) {
    TaxiFrameSeen = false;
    MapDirty = true;
  }
  StoreUserCell();
  if (!m_miniDistrictBase) return;
  // The marker is drawn into the work image, so it is taken fresh from the base on every paint;
  // otherwise each step would leave a marker behind.
  CopyBitmapInto(m_miniDistrictWork, m_miniDistrictBase.get());
  const float baseWidth = static_cast<float>(m_miniDistrictBase->GetWidth());
  const float baseHeight = static_cast<float>(m_miniDistrictBase->GetHeight());
  {
    Graphics work(m_miniDistrictWork.get());
    if (taxi || MapDirty) {
      Pen route(Color(RouteColour), Setting(VS_MiniMapDistictPathWidth));
      work.SetSmoothingMode(SmoothingModeHighQuality);
      DrawRoute(&work, &route, baseWidth / 2.0f, baseHeight / 2.0f, baseWidth, baseHeight);
      work.SetSmoothingMode(SmoothingModeHighSpeed);
    }
    if (PopupAreaId == 0 && MapMarksShown()) {
      Pen kindOne(Color(RouteColour), Setting(VS_MiniMapDistictPathWidth));
      Pen other(Color(255, 192, 91, 91), Setting(VS_MiniMapDistictPathWidth));
      DrawMarks(&work, &kindOne, &other, baseWidth / 2.0f, baseHeight / 2.0f, static_cast<int>(baseWidth),
                static_cast<int>(baseHeight), false, 0, 0, nullptr, true);
    }
    // From here the centre is the user's. The route and marks above needed the city's, so this
    // cannot move up.
    MapCentrePxX = UserPosition.x * MapScale;
    MapCentrePxY = UserPosition.z * MapScale;
    // Half the pad is the margin around the city. With scale 2 and a pad of 100, x = 30 falls on
    // pixel 30 * 2 + 50 = 110.
    DrawUserMarker(&work, true, static_cast<int>(UserPosition.x * MapScale + SmallMapPad / 2),
                   static_cast<int>(baseHeight - UserPosition.z * MapScale - SmallMapPad / 2), 0.0f, 0.0f, 20, 6, true);
  }
  const float clipWidth = static_cast<float>(m_miniDistrict->GetWidth());
  const float clipHeight = static_cast<float>(m_miniDistrict->GetHeight());
  // Shifts the picture so that the user lands in its middle. Continuing with x = 30 and a clip
  // width of 160, the left edge is 80 - 60 - 50 = -30, and the marker at 110 appears at 80.
  picture->DrawImage(m_miniDistrictWork.get(),
                     std::floor(clipWidth / 2.0f) - UserPosition.x * MapScale - SmallMapPad / 2,
                     UserPosition.z * MapScale + std::floor(clipHeight / 2.0f) - baseHeight + SmallMapPad / 2,
                     baseWidth, baseHeight);
}

// Covers the entire city plus the pad: 400 by 300 units at scale 2 with a pad of 100 make 900 by
// 700 pixels. It keeps the scale it was built with, so a new scale needs ReleaseMapImages first.
void CMapScreen::BuildDistrictMiniMapBase() {
  const MapBounds b = Bounds();
  const int baseWidth = static_cast<int>(MapScale * b.Width()) + SmallMapPad;
  const int baseHeight = static_cast<int>(MapScale * b.Depth()) + SmallMapPad;
  const float originX = static_cast<float>(baseWidth / 2);
  const float originY = static_cast<float>(baseHeight / 2);
  m_miniDistrictBase = std::make_unique<Bitmap>(baseWidth, baseHeight, PixelFormat32bppARGB);
  Graphics base(m_miniDistrictBase.get());
  SolidBrush white(Color(255, 255, 255, 255));
  base.FillRectangle(&white, 0, 0, baseWidth, baseHeight);
  FillAreaPolygons(&base, originX, originY);
  Pen grey(Color(255, 164, 162, 161), 1.0f);
  OutlineAreaPolygons(&base, &grey, originX, originY);
  DrawMapIcons(&base, 0, kMapViewSmall, originX, originY, baseWidth, baseHeight);
  Pen page(Color(255, 0, 126, 102), 1.0f);
  DrawPageQuads(&base, &page, originX, originY, 0, 0, 0, 0, false);
}

// The city, subway and small bases are not rebuilt while they exist, so another city's areas
// appear only after this. The screen bitmap is kept.
void CMapScreen::ReleaseMapImages() {
  m_cityBase.reset();
  m_subwayBase.reset();
  m_districtBase.reset();
  m_work.reset();
  m_miniCity.reset();
  m_miniCityBase.reset();
  m_miniCityWork.reset();
  m_miniDistrict.reset();
  m_miniDistrictBase.reset();
  m_miniDistrictWork.reset();
}

void CMapScreen::Destroy() {
  ReleaseMapImages();
  m_screen.reset();
  // Lets the next repaint for movement go ahead without waiting for the interval.
  m_timerStarted = false;
  SearchMarks.clear();
  CategoryMarks.clear();
}

// Resets the variables defined at the top and the marks. MapDirty and MapRepaintNow are not set
// here, so a caller that wants a paint must request it.
void ResetMapScreenState() {
  CMapScreen::Get().Destroy();
  MapRepaintAlways = MapScreenCleared = DistrictBaseRebuild = TaxiFrameSeen = MiniMapTaxiSeen = false;
  LastUserCellX = LastUserCellZ = 0;
  LastUserDirection = CVector3();
  LastMapPaintKind = 0;
  LastDistrictCentrePxX = LastDistrictCentrePxY = 0.0f;
  DistrictGridOriginX = DistrictGridOriginZ = 0.0f;
  ResetMapMarks();
}
