/*
 * Turns clicks and pointer movement into actions on the map. RouteLeftClick offers a stored click
 * to the taxi button, the history list, the search box, the map square and the 3D world; a map
 * click goes on through OnMapClick to a popup row, a scroll arrow or MapPick. UpdateMapHover uses
 * the same MapPick for a resting pointer and opens the area's list. Both leave their results in
 * shared variables such as PopupAreaId, PopupLayoutPending and MapDirty, which the painters read.
 * MapPick inverts the drawing transform, so MapScale and the map centre must still be those of the
 * big map on screen.
 */
#include "app/map_pick.h"

#include <cmath>
#include <cstdio>

#include "app/app_doc.h"
#include "app/app_services.h"
#include "app/history_drop_down.h"
#include "app/main_view_2d.h"
#include "app/cursors.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_painters.h"
#include "app/map_services.h"
#include "app/map_transform.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "app/app_form.h"
#include "app/view_input.h"
#include "app/map_screen.h"
#include "app/skin_images.h"
#include "app/status_line.h"
#include "app/vek_menu.h"
#include "app/main_view_utils.h"
#include "events/recorder_mode.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "groups/groups.h"

int CandidateAreaId = 0;
float HoverTime = 0.0f;
bool HoverPointValid = false;
float LastHoverPointX = 0.0f, LastHoverPointY = 0.0f;

namespace {

// Radii tried in turn until the octree finds something.
constexpr float kPickRadii[] = {0.5f, 0.75f, 1.25f, 5.75f};
// A point farther than this in front of a wall is in the street.
constexpr float kWallReach = 1.0f;
constexpr float kHoverSeconds = 0.1f;
// Above the hover threshold: the next map step repaints the popup.
constexpr float kPopupRepaintTime = 1.1f;
// Measured from the previous hover step, not from where the rest began, so a slow drift of up to 3
// pixels a step still counts as resting.
constexpr float kHoverSteadyPixels = 3.0f;
constexpr int kDistrictFrameBand = 18;

// The factor 0.25 gives the mean of four corners.
CVector3 CornerCentre(const MapQuad& quad) {
  CVector3 sum;
  for (const CVector3& corner : quad.corners) sum += corner;
  return sum * 0.25f;
}

// A quad of kind 1 can be chosen without a link; a quad of kind 2 is refused even when it has one.
bool Pickable(const MapQuad& quad) { return (quad.link || quad.kind == 1) && quad.kind != 2; }


AppClickServices g_clickServices;
constexpr int kTaxiButtonRise = 20;

bool ClickStatsRecorded() {
  return static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_SessionPrivate)) != 1;
}

// PopupRowHovered has to go with the rectangle, because OnMapClick tests it first and would take
// the next map click for a row. PopupAreaId is left as it is; a caller that wants no area open
// clears it too.
void ClosePopup() {
  PopupRowHovered = false;
  PopupRect = PopupRectangle{0, 0, 0, 0};
}

// The click went to a row of the area's popup list.
void OnPopupRowClick() {
  // On the subway map a row means travel to its quad at once; on the other maps it sets the
  // destination, announces the path and offers the taxi button.
  const int quadId = HoveredQuadId;
  const bool subway = SubwayMapShown;
  if (!subway) {
    DestinationQuadId = quadId;
    (void)app::CL(CLOp::SetPendingTargetQuad, quadId);
    (void)app::CL(CLOp::ContinuePendingMove, 1);
    auto path = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_DrawPath);
    path->SetParamInt(L"QuadId", quadId);
    Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(path), L"DoHLSignalDrawPath", __LINE__, 0);
  }
  if (ClickStatsRecorded()) CStatsManager::GetInstance()->AddMapQuadSelect(quadId);
  MapDirty = true;
  ClosePopup();
  // Takes half a second off the rest time, so that the list just closed does not reopen as soon
  // under a pointer that has not moved.
  HoverTime -= 0.5f;
  PopupChanged = DistrictBaseRebuild = true;
  SelectedResultIndex = 0;
  ResultSelectionPending = true;
  SearchMarksShown = false;
  SearchMarks.clear();
  PopupAreaId = 0;
  if (subway) {
    if (g_clickServices.jumpToQuad) g_clickServices.jumpToQuad(quadId);
    SubwayMapShown = PopupLayoutPending = false;
    // The view change is left pending here, and the district offsets are zeroed so that the
    // district map is centred on the user's own cell again.
    ViewChangePending = true;
    SetViewActivity(0);
    MapDistrictOffsetX = MapDistrictOffsetZ = 0;
    HoveredQuadId = 0;
    // From -0.5 a steady pointer needs more than 0.6 s to pass the 0.1 s threshold. A move of over
    // 3 pixels or a different area sets the time back to 0 and ends the extra wait.
    HoverTime = -0.5f;
  } else {
    std::fprintf(stderr, "vek: the map's destination is quad %d\n", quadId);
    TaxiButtonTime = kTaxiButtonSeconds;
    // TaxiButtonActive makes RouteLeftClick test the next map click against the button, whose top
    // edge it takes 20 pixels above TaxiButtonY.
    TaxiButtonShown = TaxiButtonActive = TaxiButtonPlace = true;
    TaxiButtonX = static_cast<std::uint16_t>(PendingClick.x);
    TaxiButtonY = static_cast<std::uint16_t>(PendingClick.y);
    auto button = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_DrawGoByTaxiBtn);
    button->SetParamInt(L"StunTaxiX", TaxiButtonX);
    button->SetParamInt(L"StunTaxiY", TaxiButtonY);
    Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(button), L"DoHLSignalDrawGoByTaxiBtn", __LINE__,
                                                        0);
  }
}

void OnDropDownClick(int x, int y);
void OnAreaClick(int x, int y, bool mapClick);
// The taxi statistic's trigger when the map's taxi button starts the ride.
constexpr int kTaxiTriggerMapButton = 5;

// Both edges are exclusive: a box at 4 with width 12 takes 5 to 15, and a box of zero width or
// height takes nothing.
bool InBox(int px, int py, int x, int y, int width, int height) {
  return px > x && px < x + width && py > y && py < y + height;
}

// The scroll arrows of the map square (borders excluded); true when one was hit.
bool OnMapArrowClick(int px, int py) {
  // Works in coordinates of the map square, so the caller subtracts MapLeft and MapWindowTop
  // first. The boxes have to agree with the places where DrawMapArrows paints the arrows.
  bool (*handler)() = nullptr;
  if (InBox(px, py, 4, 257 - 12, 12, 24))
    handler = MapArrowLeftClicked;
  else if (InBox(px, py, MapWidth - 12 - 4, 257 - 12, 12, 24))
    handler = MapArrowRightClicked;
  else if (InBox(px, py, 257 - 12, 4, 25, 13))
    handler = MapArrowUpClicked;
  else if (InBox(px, py, 257 - 12, MapHeight - 13 - 4, 25, 13))
    handler = MapArrowDownClicked;
  if (!handler) return false;
  // The change counts for the statistics when the handler returns true; the click is used up
  // either way and does not fall through to the area below.
  if (handler()) {
    StatsMapChangeReason = 5;
    CStatsManager::GetInstance()->AddMapChange();
  }
  return true;
}

}  // namespace

void SetAppClickServices(AppClickServices services) { g_clickServices = std::move(services); }
const AppClickServices& ClickServices() { return g_clickServices; }

// The order of k2DAreas decides where boxes overlap: the point (600, 42) lies in both 1 and 2 and
// gives 1.
int Find2DArea(int x, int y) {
  for (int i = 0; i < 8; ++i) {
    const Area2D& area = k2DAreas[i];
    if (InBox(x, y, area.x, area.y, area.width, area.height)) return i;
  }
  return -1;
}

// Clears the request before doing the work, so a view change asked for by one of the calls below
// stays pending for another round.
void CAppForm::OnViewChanged() {
  ViewChangePending = false;
  const auto tellController = [](int view) {
    if (g_clickServices.viewShown) g_clickServices.viewShown(view);
  };
  const auto leaveWorld = [] {
    if (RecorderMode != 2) {
      if (g_clickServices.clearDemoFlags) g_clickServices.clearDemoFlags();
      (void)app::CL(CLOp::HideMainTooltipWindow);
    }
  };
  switch (CurrentView) {
    case 0:
      if (g_clickServices.clearStopFlag) g_clickServices.clearStopFlag();
      if (m_viewport) ::SetFocus(m_viewport);
      RepaintMainView(false, false);
      PopupAreaId = 0;
      // MapRepaintNow gets the small map past RepaintDue, which would otherwise wait until the
      // user moves or turns.
      MapDirty = MiniMapDirty = MapRepaintNow = true;
      UpdateMenusForLoading(true);
      tellController(0);
      break;
    case 1:
      leaveWorld();
      StatsTaxiOrigin = 5;
      (void)app::CL(CLOp::StopUserMovement);
      if (m_viewport) ::SetFocus(m_viewport);
      RepaintMainView(true, false);
      UpdateMenusForLoading(false);
      tellController(1);
      break;
    case 2:
      leaveWorld();
      PopupAreaId = 0;
      // MapRepaintNow forces the paint, MapDirty redraws the overlays and DistrictBaseStale
      // rebuilds the district picture. They are set before RepaintMainView so that the first paint
      // of this view sees them.
      MapRepaintNow = MapDirty = MiniMapDirty = DistrictBaseStale = true;
      (void)app::CL(CLOp::StopUserMovement);
      ApplySelectedResult(true);
      tellController(2);
      DrawStatusLine(false);
      LegendApplyRequest = false;
      RepaintMainView(true, true);
      UpdateMenusForLoading(true);
      // Draws nothing until RepaintMapScreen has created the screen bitmap.
      DrawMapKey(true);
      if (DistrictMapShown) UpdateMapArrowAvailability();
      break;
    default: break;
  }
}

void OnMapClick(int x, int y) {
  // The popup lies over the map, so its rows are tested before the arrows and areas beneath it.
  if (PopupRowHovered) {
    OnPopupRowClick();
    return;
  }
  if (!SubwayMapShown && OnMapArrowClick(x - MapLeft, y - MapWindowTop)) return;
  int quadId = 0;
  const int area = MapPick(static_cast<float>(x - MapLeft), static_cast<float>(y - MapWindowTop), quadId);
  if (area == 0) return;
  // A click opens the list at once, without the rest time UpdateMapHover asks for. A click on no
  // area has returned above and leaves an open list alone.
  PopupAreaId = area;
  PopupChanged = PopupLayoutPending = true;
  TaxiButtonShown = false;
  TaxiButtonTime = 0.0f;
  MapDirty = MapRepaintNow = true;
}

// An open web view swallows the click before it is counted, while the blocked click of a user who
// follows a leader still enters the statistics.
void RouteLeftClick(std::uint16_t button, int x, int y) {
  if (WebViewOpen.load()) return;
  if (ClickStatsRecorded()) CStatsManager::GetInstance()->AddMouseClick();
  if (UserFollowsLeader()) {
    (void)app::CL(CLOp::UserInputBlocked);
    return;
  }
  if (button == kClickRight) {
    if (CurrentView == 0 && !ViewChangePending && g_clickServices.actOnMouseClick) g_clickServices.actOnMouseClick(1);
    return;
  }
  const bool mapView = CurrentView == 2;
  bool takenByTaxiButton = false;
  if (mapView && TaxiButtonActive) {
    const int top = TaxiButtonY - kTaxiButtonRise;
    // The button's edges count as hits here, unlike in InBox. With TaxiButtonY at 200 the rows
    // from 180 to 180 plus the button's height are taken.
    if (x >= TaxiButtonX && x <= TaxiButtonX + TaxiButtonWidth() && y >= top && y <= top + TaxiButtonHeight()) {
      StatsTaxiTrigger = kTaxiTriggerMapButton;
      DoHLTakeTaxi();
      return;
    }
    // A click beside the button dismisses it. takenByTaxiButton then keeps the same click from
    // also picking an area.
    TaxiButtonActive = TaxiButtonPlace = false;
    MapDirty = true;
    ClosePopup();
    takenByTaxiButton = true;
  } else if (mapView && g_clickServices.legendClick) {
    g_clickServices.legendClick(x, y);
  }
  if (KeyboardFocusTarget == 3) {
    OnDropDownClick(x, y);
  } else {
    OnAreaClick(x, y, mapView && !takenByTaxiButton);
  }
  // Tested after the 2D handlers, so a view change they have requested keeps this click out of the
  // world.
  const bool held = g_clickServices.interfaceHoldsClicks && g_clickServices.interfaceHoldsClicks();
  if (!held && CurrentView == 0 && !ViewChangePending && g_clickServices.actOnMouseClick)
    g_clickServices.actOnMouseClick(0);
  if (ViewChangePending) SubwayMapShown = false;
}

namespace {

void OnDropDownClick(int x, int y) {
  CHistoryDropDown* dropDown = CHistoryDropDown::GetInstance();
  int cityId = 0, placeId = 0;
  CString url;
  bool adult = false;
  // A city id of 0 means that the chosen entry is a room, which is opened by its URL.
  if (dropDown->OnClick(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), cityId, url, placeId, adult)) {
    if (cityId != 0)
      (void)CAppDoc::DoGotoCity(cityId, placeId, adult);
    else
      (void)CAppDoc::DoGotoRoom(url, placeId, adult);
  }
  TaxiButtonTime = kTaxiButtonSeconds;
  // The focus is released only if the click has closed the list; while it stays open, the next
  // click comes here again.
  if (!dropDown->IsShown()) KeyboardFocusTarget = 0;
  if (g_clickServices.redrawMainToolbar) g_clickServices.redrawMainToolbar();
}

void OnAreaClick(int x, int y, bool mapClick) {
  const int area = Find2DArea(x, y);
  // A click outside the search box gives the keyboard back to the 3D viewport.
  if (KeyboardFocusTarget == 1 && area != 1) {
    KeyboardFocusTarget = 0;
    if (CAppForm* view = CAppForm::Instance(); view && view->ViewportWindow()) ::SetFocus(view->ViewportWindow());
  }
  if (area == 1) {
    KeyboardFocusTarget = 1;
    KeyboardTo2D = true;
    SubwayMapShown = false;
    if (CAppForm* view = CAppForm::Instance()) view->FocusSearchBox();
  } else if (area == 0 && mapClick) {
    OnMapClick(x, y);
  }
}

}  // namespace

// Returns 0 without touching quadId when nothing is hit, so UpdateMapHover keeps its earlier quad.
int MapPick(float px, float py, int& quadId) {
  // Undoes the map transform; z grows upwards on the map while py grows downwards. With scale 2,
  // origin 257 and centre pixel 400, px 277 gives x = (277 - 257 + 400) / 2 = 210. MapScale must
  // not be 0.
  const CVector3 point((px - MapOriginX + MapCentrePxX) / MapScale, 0.0f, (MapOriginY - py + MapCentrePxY) / MapScale);
  std::vector<int> found;
  for (float radius : kPickRadii) {
    found = app::TheMapHost().QuadsNear(point, radius);
    if (!found.empty()) break;
  }
  const MapQuad* nearest = nullptr;
  float best = 0.0f;
  for (int id : found) {
    const MapQuad* quad = app::FindMapQuad(id);
    // Raised quads do not count.
    if (!quad || quad->height > 0.0f) continue;
    const CVector3 offset = point - CornerCentre(*quad);
    const float distance = GetLength(offset);
    if (!nearest || distance < best) {
      nearest = quad;
      best = distance;
    }
  }
  if (!nearest) return 0;
  CVector3 v = point - CornerCentre(*nearest);
  // A zero vector has no direction to normalise; a point exactly on the centre counts as on the
  // wall.
  if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f) {
    (void)Normalize(v);
    // The sign tells the side of the wall: 3 units in front is street and gives 0, 3 units behind
    // still gives the area.
    if (DotProduct(v, nearest->normal) >= 0.0f && best > kWallReach) return 0;
  }
  if (Pickable(*nearest)) {
    quadId = nearest->quadId;
    return nearest->areaId;
  }
  // The nearest quad cannot be chosen itself, so the closest pickable quad of its area stands for
  // it.
  const auto area = app::MapAreas().find(nearest->areaId);
  const MapQuad* chosen = nullptr;
  float chosenDistance = 9999.0f;
  if (area != app::MapAreas().end()) {
    for (int id : area->second) {
      const MapQuad* quad = app::FindMapQuad(id);
      if (!quad || quad->height > 0.0f || !Pickable(*quad)) continue;
      const float distance = GetLength(point - CornerCentre(*quad));
      if (distance < chosenDistance) {
        chosen = quad;
        chosenDistance = distance;
      }
    }
  }
  if (!chosen) return 0;
  quadId = chosen->quadId;
  return nearest->areaId;
}

void UpdateMapHover(float frameSeconds) {
  const int px = MousePos.x - MapLeft;
  const int py = MousePos.y - MapWindowTop;
  const int margin = DistrictMapShown ? kDistrictFrameBand : 0;
  const int previousQuad = MapHoverQuadId;
  int area = 0;
  if (px >= margin && px <= MapWidth - margin && py >= margin && py <= MapHeight - margin && !UserFollowsLeader()) {
    area = MapPick(static_cast<float>(px), static_cast<float>(py), MapHoverQuadId);
    // On the subway map only station areas react to the pointer.
    if (SubwayMapShown && area != 0 && !app::TheMapHost().IsSubwayStationArea(area)) area = 0;
  }
  if (CandidateAreaId != area) {
    HoverTime = 0.0f;
    CandidateAreaId = area;
    HoverPointValid = false;
  }
  PopupHoverFromMap = false;
  if (PopupAreaId != 0) {
    std::uint16_t previousRow = 0, hoveredRow = 0;
    bool rowHovered = false, inside = false;
    const bool rowChanged = TestPopupHover(MousePos.x, MousePos.y, previousRow, hoveredRow, rowHovered, inside);
    // The pointer is still on the area whose list is open: the list stays, and it is repainted
    // only when another quad is nearest.
    if (!inside && CandidateAreaId == PopupAreaId) {
      PopupHoverFromMap = true;
      if (MapHoverQuadId != previousQuad) HoverTime = kPopupRepaintTime;
      return;
    }
    if (rowChanged) {
      HoverTime = kPopupRepaintTime;
      return;
    }
    // Inside the list the map underneath is ignored, so an area hidden by the list cannot replace
    // it.
    if (inside) return;
  }
  const auto x = static_cast<float>(MousePos.x), y = static_cast<float>(MousePos.y);
  // The first step only records the position. With steps of 0.04 s the time then runs 0.04, 0.08,
  // 0.12, and the list opens on the fourth step.
  if (!HoverPointValid) {
    HoverPointValid = true;
  } else if (std::hypot(x - LastHoverPointX, y - LastHoverPointY) <= kHoverSteadyPixels) {
    HoverTime += frameSeconds;
  } else {
    HoverTime = 0.0f;
  }
  LastHoverPointX = x;
  LastHoverPointY = y;
  if (HoverTime > kHoverSeconds) {
    if (PopupAreaId == 0 && CandidateAreaId == 0) {
      HoverTime = 0.0f;
      HoverPointValid = false;
    } else {
      PopupLayoutPending = true;
      // A candidate of 0 closes the open list after the same rest time that opens one.
      PopupAreaId = CandidateAreaId;
    }
  }
}

void ReloadCurrentPlace() {
  if (!InCity) return;
  CString room;
  // A room takes precedence over the city, which is reloaded by id when there is no room URL.
  if (app::CurrentRoomUrl(room))
    GetLoadingState().SetType3Url(room);
  else
    GetLoadingState().SetType1CityId(app::CurrentCityId());
}

void ResetMapHover() {
  CandidateAreaId = 0;
  HoverTime = 0.0f;
  HoverPointValid = false;
  LastHoverPointX = LastHoverPointY = 0.0f;
}
