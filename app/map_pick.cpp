#include "app/map_pick.h"

#include <cmath>

#include "app/app_services.h"
#include "app/cursors.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_painters.h"
#include "app/map_services.h"
#include "app/map_transform.h"
#include "app/movement.h"
#include "app/view_switching.h"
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
constexpr float kHoverSteadyPixels = 3.0f;
constexpr int kDistrictFrameBand = 18;

CVector3 CornerCentre(const MapQuad& quad) {
  CVector3 sum;
  for (const CVector3& corner : quad.corners) sum += corner;
  return sum * 0.25f;
}

bool Pickable(const MapQuad& quad) { return (quad.link || quad.kind == 1) && quad.kind != 2; }

bool UserFollows() {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  return groups->IsFollowerMode() || groups->IsCatchupMode();
}

}  // namespace

int MapPick(float px, float py, int& quadId) {
  const CVector3 point((px - MapOriginX + MapCentrePxX) / MapScale, 0.0f, (MapOriginY - py + MapCentrePxY) / MapScale);
  const auto& near = MapServices().quadsNear;
  if (!near) return 0;
  std::vector<int> found;
  for (float radius : kPickRadii) {
    found = near(point, radius);
    if (!found.empty()) break;
  }
  const MapQuad* nearest = nullptr;
  float best = 0.0f;
  for (int id : found) {
    const MapQuad* quad = app::FindMapQuad(id);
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
  if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f) {
    (void)Normalize(v);
    if (DotProduct(v, nearest->normal) >= 0.0f && best > kWallReach) return 0;
  }
  if (Pickable(*nearest)) {
    quadId = nearest->quadId;
    return nearest->areaId;
  }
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
  if (px >= margin && px <= MapWidth - margin && py >= margin && py <= MapHeight - margin && !UserFollows()) {
    area = MapPick(static_cast<float>(px), static_cast<float>(py), MapHoverQuadId);
    const auto& subway = MapServices().isSubwayStationArea;
    if (SubwayMapShown && area != 0 && !(subway && subway(area))) area = 0;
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
    if (!inside && CandidateAreaId == PopupAreaId) {
      PopupHoverFromMap = true;
      if (MapHoverQuadId != previousQuad) HoverTime = kPopupRepaintTime;
      return;
    }
    if (rowChanged) {
      HoverTime = kPopupRepaintTime;
      return;
    }
    if (inside) return;
  }
  const auto x = static_cast<float>(MousePos.x), y = static_cast<float>(MousePos.y);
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
      PopupAreaId = CandidateAreaId;
    }
  }
}

void ReloadCurrentPlace() {
  if (!InCity) return;
  CString room;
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
