// Page scheduling on the user-interface thread: which quads get a page from the renderer, in
// which order, the end of each request, the nearby cached pages and the focus quad's pre-emption.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "city/city3d.h"
#include "city/city_workers.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "core/global_locks.h"
#include "engine/entity_object.h"

namespace {

constexpr float kScheduleNearCountdown = 240.0f;
constexpr float kScheduleNearbyPeriod = 0.25f;
constexpr float kScheduleNearbyRadius = 2.0f;
constexpr int kScheduleNearbyMax = 5;
constexpr int kScheduleGrantedLimit = 10;
// How far the camera moves before a finished sweep looks at the visible set again.
constexpr float kScheduleMoveDistance = 1.0f;
// Quad ids below this are marked as met in a pass by a table; others go through the sort.
constexpr int kMetLimit = 1 << 20;

float ScheduleDistance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void ScheduleExecuteWake() { CityWorkers::WakePending(); }

struct VisibleCandidate {
  float distance;
  int quadId;
};

// Nearest first, equal distances in the order met. The few candidates of a pass sort fastest by
// insertion, which needs no buffer.
void SortByDistanceKeepingOrder(std::vector<VisibleCandidate>& candidates) {
  const auto nearer = [](const VisibleCandidate& a, const VisibleCandidate& b) { return a.distance < b.distance; };
  // Both ways must be stable, since the order of equal distances carries through to the near list.
  if (candidates.size() > 48) {
    std::stable_sort(candidates.begin(), candidates.end(), nearer);
    return;
  }
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const VisibleCandidate moving = candidates[i];
    std::size_t j = i;
    // The strict comparison stops at an equal distance, so equal candidates do not pass each
    // other. Distances 3, 1a, 1b come out as 1a, 1b, 3.
    for (; j > 0 && nearer(moving, candidates[j - 1]); --j) candidates[j] = candidates[j - 1];
    candidates[j] = moving;
  }
}

}  // namespace

// A null point turns the fixed focus off. The old coordinates stay stored, but ViewPoint ignores
// them from then on.
void C3DCity::SetFixedFocusPoint(const float* point) {
  m_fixedFocusSet = point != nullptr;
  if (point) std::copy(point, point + 3, m_fixedFocus);
}

void C3DCity::SetView(const float eye[3], const float direction[3]) {
  std::copy(eye, eye + 3, m_eye);
  std::copy(direction, direction + 3, m_direction);
  m_viewSet = true;
  // The pool gets the viewer under the item lock because its state is shared with the workers.
  CSingleLock lock(&ItemLock(), TRUE);
  CGenerateQuadPool::GetInstance()->SetViewer(m_eye, m_direction);
}

// A fixed focus point is returned as it is, without the look-ahead. Otherwise an eye at (0, 2, 0)
// looking along z with ahead 1.35 gives (0, 2, 1.35).
void C3DCity::ViewPoint(float out[3], float ahead) const {
  if (m_fixedFocusSet) {
    std::copy(m_fixedFocus, m_fixedFocus + 3, out);
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = m_eye[i] + m_direction[i] * ahead;
}

// A pass runs when the period is up or at once after a focus change, and makes at most one
// request. The focus list is updated before the slots are checked, because ending an entry can
// free a slot.
void C3DCity::SchedulePages(float elapsed) {
  const float period = CitySceneGlobals().schedulingPeriod;
  m_scheduleTimer += elapsed;
  if (m_scheduleTimer < period && !m_focusChanged) return;
  UpdateFocusList(m_scheduleTimer);
  if (!m_slots->generationEnabled() || !m_slots->IsAnySlotFree()) {
    // With no slot to use, half the period is left on the timer: a period of 1 tries again after
    // 0.5.
    m_scheduleTimer = period * 0.5f;
    return;
  }
  RefreshVisibleSet(m_scheduleTimer);
  (void)SchedulePagesPass(1);
  m_scheduleTimer = 0;
}

// Ended entries are gathered under the item lock and reported after it. OnPageDone releases
// renderer slots and takes the lock itself.
void C3DCity::UpdateFocusList(float accumulated) {
  // The skins' flags are also written by the renderer's thread as its pages arrive.
  std::vector<std::pair<FocusEntry, bool>> ended;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    UpdateFocusListLocked(accumulated, ended);
  }
  for (const auto& [entry, rendered] : ended) OnPageDone(rendered, nullptr, &entry, false);
}

// An entry ends at once if its skin is complete. One in a renderer slot ends as rendered when its
// time is up or the renderer-held flag is set. One that times out outside a slot is dropped and
// marked for refresh without a report. Others stay and keep counting down.
void C3DCity::UpdateFocusListLocked(float accumulated, std::vector<std::pair<FocusEntry, bool>>& ended) {
  // The index moves on just for entries that stay, since an erase brings the next entry to the
  // same place.
  for (std::size_t i = 0; i < m_focusList.size();) {
    FocusEntry& entry = m_focusList[i];
    entry.countdown -= accumulated;
    CSkinInfo* skin = entry.skin;
    bool ends = false;
    bool rendered = false;
    if (!skin) {
      ends = true;
    } else if (skin->flags & kSkinFlagComplete) {
      ends = true;
    } else if (skin->flags & kSkinFlagExcluded) {
      if (entry.countdown < 0 || (skin->flags & kSkinFlagRendererHeld)) {
        skin->flags &= ~kSkinFlagRendererHeld;
        ends = rendered = true;
      }
    } else if (entry.countdown < 0) {
      skin->selectionState = 4;
      skin->flags |= kSkinFlagRefresh;
      m_focusIds.erase(entry.quadId);
      m_focusList.erase(m_focusList.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!ends) {
      ++i;
      continue;
    }
    // `entry` refers into the list, so it must be copied before the erase.
    const FocusEntry done = entry;
    m_focusIds.erase(done.quadId);
    m_focusList.erase(m_focusList.begin() + static_cast<std::ptrdiff_t>(i));
    if (done.skin) ended.emplace_back(done, rendered);
  }
}

// Serves the priority requests, then the near list, then the focus list, and returns how many
// requests were made. A limit of -1 means no limit. An answer of 0 means the request was made, 1
// passes over the entry, 2 ends the whole pass, and -1 means the quad is gone.
int C3DCity::SchedulePagesPass(int limit) {
  float viewPoint[3];
  ViewPoint(viewPoint, 0.0f);
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  const CCitySceneGlobals& globals = CitySceneGlobals();
  int made = 0;
  // One request: -1 the quad is gone, else RequestPage's answer; on 0 the skin is in the slot.
  const auto request = [&](int quadId, CSkinInfo* skin, int kind, int rendererSlot) {
    int result = 0;
    {
      // The lock covers the lookup and the request together. Waking the workers and filling the
      // renderer slot come after its release.
      CSingleLock lock(&ItemLock(), TRUE);
      auto quad = m_pageQuads.find(quadId);
      if (quad == m_pageQuads.end()) return -1;
      result = pool.RequestPage(skin, &quad->second, true, viewPoint, kind);
    }
    ScheduleExecuteWake();
    if (result == 0) m_slots->AssignRendererSlot(rendererSlot, skin, static_cast<BYTE>(kind == 1 ? 0 : 1));
    return result;
  };
  const auto focusWait = [&] {
    // Adds 0 to 0.99 at random, so entries started together do not all end together: a wait of 5
    // becomes 5.00 to 5.99.
    return globals.perQuadWaitSeconds + static_cast<float>(std::rand() % 100) * 0.01f;
  };
  // A request from the priority or the near list carries on in the focus list until it ends.
  const auto intoFocusList = [&](int quadId, CSkinInfo* skin, float countdown) {
    // A failed insert means the quad is already listed. Its countdown is renewed then, which keeps
    // one entry per quad.
    if (m_focusIds.insert(quadId).second) {
      m_focusList.push_back({quadId, skin, countdown});
      return;
    }
    for (FocusEntry& entry : m_focusList)
      if (entry.quadId == quadId) entry.countdown = countdown;
  };
  const auto done = [&] { return limit != -1 && made >= limit; };

  int rendererSlot = -1;
  for (std::size_t i = 0; i < m_scheduler.priorityRequests().size() && !done();) {
    // A full renderer ends the pass and not just this loop, so the later lists cannot overtake a
    // waiting priority request.
    if (!m_slots->FindFreeSlot(rendererSlot)) return made;
    // Copied, because the entry is still needed after it has been erased from the list.
    const CScheduleEntry entry = m_scheduler.priorityRequests()[i];
    if (!entry.skin || (entry.skin->flags & kSkinFlagExcluded)) {
      m_scheduler.ErasePriorityRequest(i);
      continue;
    }
    const int result = request(entry.quadId, entry.skin, 4, rendererSlot);
    if (result == 2) return made;
    if (result == 1) {
      ++i;
      continue;
    }
    // Both a request made and a vanished quad take the entry off the list, but just the former
    // counts towards the limit.
    m_scheduler.ErasePriorityRequest(i);
    if (result == 0) {
      intoFocusList(entry.quadId, entry.skin, focusWait());
      ++made;
    }
  }
  // Skipping an entry changes nothing, so the free-slot count (a walk over the records) waits for
  // an entry that would be requested.
  for (std::size_t i = 0; i < m_scheduler.nearList().size() && !done();) {
    const CScheduleEntry entry = m_scheduler.nearList()[i];
    if (entry.skin) {
      // Passed over but kept in the list: skins already in a renderer slot, and skins that have a
      // texture, no forced refresh and no need of a new page.
      const std::uint32_t flags = entry.skin->flags;
      if ((flags & kSkinFlagExcluded) ||
          ((flags & kSkinFlagInTexture) && !(flags & kSkinFlagForcedRefresh) && !SkinNeedsPage(*entry.skin))) {
        ++i;
        continue;
      }
    }
    if (!m_slots->FindFreeSlot(rendererSlot)) return made;
    if (!entry.skin) {
      m_scheduler.EraseNearEntry(i);
      continue;
    }
    const int result = request(entry.quadId, entry.skin, 3, rendererSlot);
    if (result == 2) return made;
    if (result == 1) {
      ++i;
      continue;
    }
    m_scheduler.EraseNearEntry(i);
    if (result == 0) {
      intoFocusList(entry.quadId, entry.skin, kScheduleNearCountdown);
      ++made;
    }
  }
  for (std::size_t i = 0; i < m_focusList.size() && !done();) {
    const FocusEntry entry = m_focusList[i];
    const std::uint32_t flags = entry.skin ? entry.skin->flags : 0;
    // Entries in a slot or complete are left alone here, since UpdateFocusList is what ends them.
    if (!entry.skin || (flags & kSkinFlagExcluded) || (flags & kSkinFlagComplete)) {
      ++i;
      continue;
    }
    if (!m_slots->FindFreeSlot(rendererSlot)) return made;
    const int kind = (flags & kSkinFlagForcedRefresh) ? 2 : 1;
    const int result = request(entry.quadId, entry.skin, kind, rendererSlot);
    if (result == 2) return made;
    if (result == -1) {
      // The id set and the list must change together, or this quad could not enter the list again.
      m_focusIds.erase(entry.quadId);
      m_focusList.erase(m_focusList.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (result == 0) {
      m_focusList[i].countdown = focusWait();
      ++made;
    }
    ++i;
  }
  return made;
}

// The single end for a page request, named by a focus entry or by a pool record; the entry wins if
// both are given. The skin leaves its renderer slot, its refresh and complete flags are cleared,
// and the pool record is finished. Without a skin nothing happens.
void C3DCity::OnPageDone(bool rendered, CGenerateQuadSlot* slot, const FocusEntry* entry, bool lockHeld) {
  CSkinInfo* skin = nullptr;
  int quadId = 0;
  if (entry) {
    skin = entry->skin;
    quadId = entry->quadId;
  } else if (slot) {
    skin = slot->item;
    quadId = slot->quad ? slot->quad->id : 0;
  }
  if (!skin) return;
  if (rendered) {
    if (!(skin->flags & kSkinFlagImageArrived)) ++refreshWithoutImage;
    skin->flags |= kSkinFlagMarked;
    // A rendered page also books a later refresh of its quad.
    if (quadId != 0) m_scheduler.ScheduleRefresh(quadId);
  }
  if (skin->flags & kSkinFlagExcluded) {
    skin->flags &= ~kSkinFlagExcluded;
    m_slots->ReleaseSkinSlot(skin->slotIndex, skin);
  }
  skin->flags &= ~(kSkinFlagRefresh | kSkinFlagComplete);
  skin->selectionState = 4;
  if (quadId != 0 && skin->skinId != 0) (void)m_scheduler.QueuePageLoad(0, quadId, skin->skinId, 0);
  {
    // With lockHeld the guard is built without locking, because the caller already has the item
    // lock.
    CSingleLock lock(&ItemLock(), !lockHeld);
    CGenerateQuadPool::GetInstance()->FinishPage(quadId, rendered);
  }
  // A caller that still holds the lock gets no wake, as the workers would just run into that lock.
  if (!lockHeld) ScheduleExecuteWake();
  m_slotsChanged = true;
  // When the focus quad's own page ends, the next SchedulePages runs without waiting for its
  // period.
  if (skin->skinId != 0 && skin->skinId == FocusSkinId()) m_focusChanged = true;
}

// Works in two modes. While the sweep is open it builds the near list from the quads around the
// view point, nearest first. Once the sweep is complete it just looks at changed items, until the
// camera has moved far enough or a reset comes.
void C3DCity::RefreshVisibleSet(float accumulated) {
  UpdateFocusTime(accumulated, FocusSkinId(), false);
  // A full focus list returns before the reset flags are read, so a pending reset is kept for a
  // later pass.
  if (m_focusList.size() >= kFocusListCapacity) return;
  // TakeFlag stands first so that it is called even when the local reset is set; the other way
  // round the short circuit would skip it.
  const bool reset = CGlobalLocks::GetInstance()->TakeFlag() || m_visibleSetReset;
  m_visibleSetReset = false;
  if (reset) m_scheduler.sweepComplete = false;
  if (m_scheduler.sweepComplete) {
    if (m_scheduler.sweepList().empty()) m_scheduler.RebuildSweepList();
    m_scheduler.SweepChangedItems();
    // Reopening the sweep takes effect on the next pass, since this one returns either way.
    if (ScheduleDistance(m_eye, m_scheduler.sweepCompleteAt) > kScheduleMoveDistance)
      m_scheduler.sweepComplete = false;
    return;
  }
  CCitySceneGlobals& globals = CitySceneGlobals();
  float point[3];
  ViewPoint(point, globals.startupSlowdown > 0 ? 0.25f : 1.35f);
  std::copy(m_eye, m_eye + 3, m_scheduler.viewer);
  std::copy(m_direction, m_direction + 3, m_scheduler.viewDirection);
  // Kept from pass to pass: the pass runs several times a second.
  thread_local std::vector<VisibleCandidate> candidates;
  thread_local std::vector<int> ids;
  // A quad is filed in every leaf it meets. All its entries have one distance, so only the
  // first counts: the later ones would be dropped after the sort.
  thread_local std::vector<std::uint32_t> metInPass;  // by quad id
  thread_local std::uint32_t pass = 0;
  // The table stores the number of the pass that last met a quad, so it needs no clearing between
  // passes. If quad 7 is stored as 12, a second leaf in pass 12 skips it and pass 13 takes it
  // again. When the counter wraps to 0, the value of untouched cells, the table is cleared and
  // counting restarts at 1.
  if (++pass == 0) {
    std::fill(metInPass.begin(), metInPass.end(), 0);
    pass = 1;
  }
  candidates.clear();
  ids.clear();
  bool unordered = false;  // a distance that is not a number sorts anywhere
  C3DWorld::GetInstance()->GetOctree().VisitRadius(
      D3DXVECTOR3(point[0], point[1], point[2]), m_scheduler.lookAheadRadius, [&](C3DObject* object) {
        if (!object || !object->m_hasReferencePoint) return;
        const int quadId = static_cast<int>(object->m_referenceValue);
        // The limit keeps the table to at most 1048576 cells, or 4 MiB. Ids outside the range can
        // become candidates several times and are thinned out after the sort.
        if (quadId >= 0 && quadId < kMetLimit) {
          const auto at = static_cast<std::size_t>(quadId);
          if (at >= metInPass.size()) metInPass.resize(at + 1, 0);
          if (metInPass[at] == pass) return;
          metInPass[at] = pass;
        }
        auto quad = m_scheduler.quads.find(quadId);
        // The entry's scene quad is the city's page quad of that id (both are made together).
        if (quad == m_scheduler.quads.end() || !quad->second.skin || !quad->second.scene) return;
        const float distance = ScheduleDistance(quad->second.scene->centre, point);
        // One NaN breaks the ordering the sort relies on, so equal ids may no longer lie side by
        // side.
        unordered |= std::isnan(distance);
        candidates.push_back({distance, quadId});
      });
  SortByDistanceKeepingOrder(candidates);
  // A quad met in several leaves comes once. Its entries have the same distance, so they lie in
  // one run of equal distances.
  std::size_t run = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Distances 2.0, 2.0, 2.0 and 3.1 for quads 5, 9, 5 and 4 give the ids 5, 9, 4: the second 5
    // is found within its run, and the run for 4 starts at index 2. With a NaN present the search
    // covers the whole list.
    if (i == 0 || candidates[i].distance != candidates[i - 1].distance) run = unordered ? 0 : ids.size();
    const int quadId = candidates[i].quadId;
    if (std::find(ids.begin() + static_cast<std::ptrdiff_t>(run), ids.end(), quadId) == ids.end())
      ids.push_back(quadId);
  }
  m_scheduler.BuildNearList(ids, m_slots->extraDelay());
}

// Asks for the pages of textured skins close to the view point, at most five a round. The timer is
// reset before the limits are checked, so a round refused by them waits a full period.
void C3DCity::RequestNearbyPages(float elapsed) {
  m_nearbyTimer += elapsed;
  if (m_nearbyTimer < kScheduleNearbyPeriod) return;
  m_nearbyTimer = 0;
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  {
    CSingleLock lock(&ItemLock(), TRUE);
    if (pool.CountInState(18) >= kScheduleGrantedLimit || pool.CountInState(12) >= pool.budget.maxRequests) return;
  }
  float point[3];
  ViewPoint(point, 1.35f);
  std::vector<C3DObject*> objects;
  C3DWorld::GetInstance()->GetOctree().QueryRadius(&objects, D3DXVECTOR3(point[0], point[1], point[2]),
                                                   kScheduleNearbyRadius);
  int made = 0;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    std::set<int> seen;
    for (C3DObject* object : objects) {
      if (made == kScheduleNearbyMax) break;
      if (!object || !object->m_hasReferencePoint) continue;
      const int quadId = static_cast<int>(object->m_referenceValue);
      // An object can be returned for the same quad more than once; the set lets just the first
      // count.
      if (!seen.insert(quadId).second) continue;
      auto quad = m_scheduler.quads.find(quadId);
      auto page = m_pageQuads.find(quadId);
      if (quad == m_scheduler.quads.end() || page == m_pageQuads.end()) continue;
      CSkinInfo* skin = quad->second.skin;
      if (!skin || !(skin->flags & kSkinFlagInTexture)) continue;
      const float distance = ScheduleDistance(page->second.centre, point);
      // Nearer quads rank higher: a distance of 3 gives 9997, halved to 4998.5 for a quad that has
      // no ground record.
      float priority = distance < 10000.0f ? 10000.0f - distance : distance;
      const CQuadSceneRecord* scene = FindQuadScene(quadId);
      if (!scene || !scene->ground) priority *= 0.5f;
      const bool inRendererSlot = (skin->flags & kSkinFlagExcluded) != 0;
      CGenerateQuadSlot* live = skin->jobId != 0 ? pool.Find(skin->jobId) : nullptr;
      // A record in state 21 counts as none, so it does not keep an in-slot skin from asking
      // again.
      if (live && live->state == 21) live = nullptr;
      bool requested = false;
      // A skin in a renderer slot asks without the fit test, provided its in-slot flag is set and
      // it has no live record. Others must have no job id and must pass that test.
      if (inRendererSlot && !live && (skin->flags & kSkinFlagInSlot))
        requested = pool.RequestSlot(true, skin, &page->second, priority);
      else if (!inRendererSlot && skin->jobId == 0)
        requested = pool.RequestSlotIfFits(true, skin, &page->second, priority);
      if (requested) ++made;
    }
    // Trimmed once for the whole batch, under the same lock as the requests. The worker is woken
    // after the lock is gone.
    if (made > 0) pool.TrimRequests(true);
  }
  if (made > 0) CCityLoaderWorker::WakeCityWorker(kJobLoad);
}

void C3DCity::ServeFocusRequests() {
  if (m_focusRequests.empty()) return;
  // The renderer slots are released on the way: the item lock is not held across them.
  DoServeFocusRequests(false);
  m_focusChanged = true;
}

void C3DCity::DoServeFocusRequests(bool lockHeld) {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  // Each request leaves the map before it is served, so the loop ends even for a quad found
  // nowhere.
  while (!m_focusRequests.empty()) {
    const int quadId = m_focusRequests.begin()->second;
    m_focusRequests.erase(m_focusRequests.begin());
    // The focus list is searched first, and just a quad not listed there is looked for among the
    // pool's records. Both ways end the page as rendered.
    auto entry = std::find_if(m_focusList.begin(), m_focusList.end(),
                              [quadId](const FocusEntry& e) { return e.quadId == quadId; });
    if (entry != m_focusList.end()) {
      // Copied because OnPageDone needs the entry after its place in the list is gone.
      const FocusEntry ended = *entry;
      m_focusIds.erase(quadId);
      m_focusList.erase(entry);
      OnPageDone(true, nullptr, &ended, lockHeld);
      continue;
    }
    CGenerateQuadSlot* found = nullptr;
    {
      CSingleLock lock(&ItemLock(), !lockHeld);
      pool.ForEach([&](CGenerateQuadSlot& slot) {
        if (!found && slot.state != 21 && slot.quad && slot.quad->id == quadId) found = &slot;
      });
    }
    if (found) OnPageDone(true, found, nullptr, lockHeld);
  }
}

// Ends the page farthest from the view point so that another quad can have its renderer slot.
// Nothing is given up if requests are off, a slot is free, or the wanted quad already has a record
// in state 0 or 4.
bool C3DCity::MakeRoomForFocusQuad(const float viewPoint[3], int quadId) {
  if (!m_pageRequestsEnabled || m_slots->IsAnySlotFree()) return false;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadSlot* farthest = nullptr;
    float farthestDistance = -1;
    bool already = false;
    CGenerateQuadPool::GetInstance()->ForEach([&](CGenerateQuadSlot& slot) {
      if (slot.state != 0 && slot.state != 4) return;
      if (slot.quad && slot.quad->id == quadId) already = true;
      // A record without a quad ranks as farthest. If it wins, the method returns false below,
      // since there is no quad id to put in a request.
      const float distance = slot.quad ? ScheduleDistance(slot.quad->centre, viewPoint) : 10000000.0f;
      if (distance > farthestDistance) {
        farthestDistance = distance;
        farthest = &slot;
      }
    });
    if (already || !farthest || !farthest->quad) return false;
    m_focusRequests.emplace(farthestDistance, farthest->quad->id);
    if (farthest->item) farthest->item->flags |= kSkinFlagMarked;
  }
  // Served after the item lock is released, because ending the page gives back a renderer slot.
  ServeFocusRequests();
  return true;
}

bool C3DCity::RefreshFocusQuad() {
  const int skinId = FocusSkinId();
  if (skinId == 0) return false;
  std::vector<CCityQuad*> quads;
  if (!GetSkinQuads(skinId, quads) || quads.empty()) return false;
  return RegenerateQuadPage(quads.front()->quadId);
}

// Room is made before the request is queued, so a refusal leaves no request behind. Adding a full
// period makes the next SchedulePages run its pass: with a period of 0.5, a timer at 0.1 becomes
// 0.6.
bool C3DCity::RegenerateQuadPage(int quadId) {
  if (!m_slots->IsAnySlotFree() && !MakeRoomForFocusQuad(m_eye, quadId)) return false;
  if (!m_scheduler.AddPriorityRequest(quadId)) return false;
  m_scheduleTimer += CitySceneGlobals().schedulingPeriod;
  return true;
}

// A negative value makes both the page pass and the nearby round due at once. Zero or more moves
// just the page timer.
void C3DCity::AdvanceUpdateTimers(float seconds) {
  if (seconds >= 0.0f) {
    m_scheduleTimer += seconds;
    return;
  }
  m_scheduleTimer += CitySceneGlobals().schedulingPeriod;
  m_nearbyTimer += kScheduleNearbyPeriod;
}
