// Queries and small helpers of the main controller.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "city/error_box.h"
#include "city/village.h"
#include "city/world.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/system/applied_settings.h"
#include "core/settings.h"
#include "dialogs/my_places.h"
#include "net/universe.h"

namespace {
constexpr float kFirstRoomObjectHeight = 0.32f;
}

// An empty village is never the user's own, even when its id equals the stored one: the contents
// are tested before the ids are compared.
bool CMainController::IsInOwnVillage() {
  const CVillage* village = m_currentVillage.get();
  return !village->GetContents().empty() &&
         village->m_uid == static_cast<std::uint64_t>(CVekSettings::GetInstance()->GetValue64(VS_RUID));
}

// Takes x and z from the first room's viewpoint and replaces both heights. The room count is
// tested first, so a room key is asked for only when there is a room; on false the user's target
// has not been touched.
bool CMainController::DoMoveToFirstRoomObject() {
  const CVillage* village = m_currentVillage.get();
  CVector3 eye;
  CVector3 target;
  if (village->RoomCount() == 0 || !village->GetRoomViewpoint(village->GetFirstRoomKey(), eye, target)) return false;
  // Eye and target get the same height, so the resulting view is level whatever the room's
  // viewpoint held.
  eye.y = target.y = kFirstRoomObjectHeight;
  SetUserTarget(eye, target, true);
  return true;
}

// The copy has to come before Clear, since RestoreKeptRoom later refills the village from it. The
// current village stays the same object and is only emptied.
void CMainController::ReloadVillage() {
  CVillage* room = m_currentVillage.get();
  if (!m_keptRoom) m_keptRoom = std::make_unique<CVillage>();
  (void)m_keptRoom->CopyFrom(room, false);
  room->Clear();
}

bool CMainController::RestoreKeptRoom() {
  return m_keptRoom != nullptr && m_currentVillage->CopyFrom(m_keptRoom.get(), true);
}

void CMainController::DoTakeOverParsedVillage() { TakeOverParsedVillage(*m_currentVillage); }

// Creates an empty village on first use, so the returned reference is valid even before
// ReloadVillage has run.
const CVillage& CMainController::KeptRoom() {
  if (!m_keptRoom) m_keptRoom = std::make_unique<CVillage>();
  return *m_keptRoom;
}

// The share, 0 to 1, of nearby quads whose page picture is loaded: with 8 counted and 6 loaded it
// gives 0.75. Items come from a search around a point ahead of the user, then pass the filters
// below.
float CMainController::LoadedShareAhead(float distanceAhead, float radius) {
  // A zero or negative radius still searches a small sphere of 0.1.
  radius = std::max(radius, 0.1f);
  const CVector3 point = UserEye + m_viewpoint.GetDirection() * distanceAhead;
  std::vector<C3DObject*> items;
  C3DWorld::GetInstance()->GetOctree().QueryRadius(&items, D3DXVECTOR3(point.x, point.y, point.z), radius);
  int counted = 0, loaded = 0;
  for (C3DObject* item : items) {
    CQuadShareInfo quad;
    if (!controller::TheHost().DescribeQuadItem(item, quad) || quad.secondId == 0) continue;
    if (quad.kind == 2 && quad.hidden) continue;
    // This distance is measured from the eye, not from the point ahead. With a radius of 6 and a
    // point 10 ahead, a quad centred at that point is left out because it lies 10 from the eye.
    if (quad.kind == 1 || !quad.hasTexture || GetDistance(quad.centre, UserEye) > radius) continue;
    if (!quad.itemExists) continue;
    ++counted;
    // Tests one bit of the flags: 3 counts as loaded, 1 does not.
    if (quad.itemFlags & 2) ++loaded;
  }
  // Avoids a division by zero; a caller cannot tell "nothing counted" from "nothing loaded".
  return counted == 0 ? 0.0f : static_cast<float>(loaded) / static_cast<float>(counted);
}

void CMainController::DoRecordVisibleQuads() {
  if (CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) == 1.0f) return;
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  // Without a root the cell stays null and takes the same path as a leaf that is not found.
  C3DOctreeNode* cell = tree.GetRoot() ? tree.FindLeafByNumber(tree.m_currentLeaf) : nullptr;
  if (cell == nullptr) {
    // A cell without a list is a fault of the city's data; the box (with its statistics report)
    // is shown once per place, not each time the view enters such a cell from the render step.
    if (!m_missingCellReported) {
      // Set before the box opens, so a call arriving while it is shown goes to the stderr branch.
      m_missingCellReported = true;
      ShowErrorBox(kErrorTextCityData, 0, 10105);
    } else {
      std::fputs("Vek: octree cell without a quad list\n", stderr);
    }
    return;
  }
  const C3DObject* previous = nullptr;
  for (const C3DOctreeEntry& entry : cell->entries) {
    // Only neighbouring repeats are dropped: entries A, A, B, A record A, B, A. A null entry is
    // skipped without changing what the next one is compared with.
    if (entry.object == nullptr || entry.object == previous) continue;
    previous = entry.object;
    controller::TheHost().RecordVisibleQuad(entry.object);
  }
}

void CMainController::DoAddUniverseCitiesToMyPlaces() {
  // The list already holds the file's rooms (read at start-up); reading it again would double them.
  for (const auto& [cityId, city] : CUniverse::GetInstance()->GetCities()) {
    const auto entry = city.LanguageData.find(1);
    // The end test must stay first, because the last condition reads through the iterator.
    if (entry == city.LanguageData.end() || city.CityType == 1 || !entry->second.IsValid) continue;
    AddMyPlaceFromCity(entry->second.DisplayName, city.URL, cityId, entry->second.SortOrder, city.GatedType == 1);
  }
}

void CMainController::ResetGenerationRadius() {
  CAppliedSettings& applied = AppliedSettings();
  applied.generateDistanceRadius = kDefaultGenerationRadius;
  applied.generateDistanceRadiusOuter = kDefaultSecondGenerationValue;
}

// The last point moves only once the travel sum passes its limit. Until then each call from
// outside the radius adds the full squared distance again: at 12 away with a radius of 10, 144
// exceeds 100 and 144 is added per call.
void CMainController::DoRecentreGeneration() {
  const float radius = AppliedSettings().generateDistanceRadius;
  const float squared = GetDistanceSquared(m_pageGeneration.lastPoint, UserEye);
  if (squared <= radius * radius) return;
  // Cleared as soon as the user is outside the radius, even when the sum is still too small to
  // recentre.
  m_pageGeneration.generated = false;
  m_pageGeneration.travelSum += squared;
  if (m_pageGeneration.travelSum <= kGenerationTravelLimit) return;
  m_pageGeneration.travelSum = 0.0f;
  m_pageGeneration.lastPoint = UserEye;
  controller::TheHost().RecentrePageGeneration(UserEye);
}
