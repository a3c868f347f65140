/*
 * Decides which quads' pages are asked for next and in what order. BuildNearList picks from the
 * visible quads and SweepChangedItems from a list sorted by distance; both collect through Select,
 * and FillNearList merges the result into a bounded list that ConsumeNearList shortens from the
 * front. The refresh flag on the skin links these steps: Select clears it, and FillNearList sets
 * it again when there is no room. Quads given to ScheduleRefresh become candidates again when
 * AdvanceRefreshTimers has run down their delay.
 */
#include "city/quad_schedule.h"

#include <algorithm>
#include <cstdlib>

#include "city/city.h"
#include "city/error_box.h"
#include "city/skin_table.h"

namespace {

// In seconds, one for each attempt; the last value repeats for all later attempts.
constexpr float kRefreshDelays[] = {30, 40, 60, 120, 240, 600, 3600};
constexpr int kRefreshDelayCount = sizeof kRefreshDelays / sizeof kRefreshDelays[0];

// The exact opposite of SkinNeedsPage; the two have to change together.
bool CachedImageIsCurrent(const CSkinInfo& skin) {
  return skin.cache.modificationTime != 0 && skin.cache.modificationTime == skin.timestamp &&
         (skin.flags & kSkinFlagForcedRefresh) == 0;
}

}  // namespace

bool SkinNeedsPage(const CSkinInfo& skin) {
  return skin.cache.modificationTime == 0 || skin.cache.modificationTime != skin.timestamp ||
         (skin.flags & kSkinFlagForcedRefresh) != 0;
}

void PageTextureCoordinates(int width, int height, bool topAligned, float& u0, float& v0, float& u1, float& v1) {
  u0 = static_cast<float>(1024 - width) / 2048.0f;
  u1 = 1.0f - u0;
  if (topAligned) {
    v0 = 0.0f;
    v1 = static_cast<float>(height) / 512.0f;
  } else {
    v0 = static_cast<float>(512 - height) / 1024.0f;
    v1 = 1.0f - v0;
  }
}

void CScheduleQuadTable::Index(iterator it) {
  if (m_sparse) return;
  const int id = it->first;
  // Keeps the direct index from growing far beyond the number of quads: with 1000 quads, ids up to
  // 8096 fit. A larger or negative id turns the index off, and the swap releases its memory.
  if (id < 0 || static_cast<std::size_t>(id) > 4 * m_quads.size() + 4096) {
    m_sparse = true;
    std::vector<iterator>().swap(m_index);
    return;
  }
  if (static_cast<std::size_t>(id) >= m_index.size()) m_index.resize(static_cast<std::size_t>(id) + 1, m_quads.end());
  m_index[static_cast<std::size_t>(id)] = it;
}

void CQuadScheduler::RebuildSweepList() {
  m_sweep.clear();
  std::fill(std::begin(m_groupMax), std::end(m_groupMax), 0.0f);
  for (auto& [id, quad] : quads) {
    if (quad.kind == kQuadKindGateway || (quad.kind == kQuadKindScenery && quad.ownContent)) continue;
    if (!quad.skin || !quad.scene) continue;
    const CSkinInfo& skin = *quad.skin;
    const float distance = DistanceToCityObject(*quad.scene, viewer, viewDirection, nearbyQuads);
    // The added 10000 and 20000 keep the groups apart for distances below 10000: at distance 50
    // the scores are 50, 10050 for low priority and 20050 for an outdated page. Equal scores keep
    // the order of the quads.
    int group;
    float score;
    if (skin.flags & kSkinFlagInTexture) {
      if (CachedImageIsCurrent(skin)) continue;
      group = 2;
      score = distance + 20000.0f;
    } else if (!(skin.flags & kSkinFlagRefresh)) {
      continue;
    } else if (skin.flags & kSkinFlagLowPriority) {
      group = 1;
      score = distance + 10000.0f;
    } else {
      group = 0;
      score = distance;
    }
    m_sweep.push_back({id, score});
    m_groupMax[group] = std::max(m_groupMax[group], score);
  }
  std::stable_sort(m_sweep.begin(), m_sweep.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
}

// Clearing the refresh flag keeps later passes from choosing the skin twice. A skin whose cached
// page is current is left untouched. The caller has checked that the quad has a skin.
bool CQuadScheduler::Select(CScheduleQuad& quad, int missingItemCode) {
  CSkinInfo& skin = *quad.skin;
  if (!SkinNeedsPage(skin)) return false;
  skin.selectionState = 2;
  skin.flags &= ~kSkinFlagRefresh;
  const int itemId = skin.skinId;
  if (itemId == 0) ShowErrorBox(48, 1, missingItemCode);
  m_selection.push_back({itemId, &skin, 2.0f, quad.quadId});
  return true;
}

void CQuadScheduler::BuildNearList(const std::vector<int>& visibleQuadIds, int extraDelayCounter) {
  m_selection.clear();
  // Pass 0 takes skins that have no texture and are not low priority, pass 1 adds low priority and
  // pass 2 those already in a texture. A positive counter goes straight to pass 2, which takes
  // them all in the order of the visible list.
  for (int pass = extraDelayCounter > 0 ? 2 : 0; pass <= 2; ++pass) {
    for (int quadId : visibleQuadIds) {
      auto it = quads.find(quadId);
      if (it == quads.end() || !it->second.skin) continue;
      const std::uint32_t flags = it->second.skin->flags;
      if (!(flags & kSkinFlagRefresh) || (flags & kSkinFlagExcluded) || (flags & kSkinFlagMarked)) continue;
      if (pass < 2 && (flags & kSkinFlagInTexture)) continue;
      if (pass == 0 && (flags & kSkinFlagLowPriority)) continue;
      if (!Select(it->second, 3383)) continue;
      if (static_cast<int>(m_selection.size()) == kSelectionQuota) {
        // A full quota means there is enough to do close by, so the radius shrinks. If the passes
        // end below the quota it grows, and at its maximum the sweep counts as complete for this
        // viewer position.
        lookAheadRadius = std::max(kMinRadius, lookAheadRadius - 2.0f);
        FillNearList();
        return;
      }
    }
  }
  FillNearList();
  lookAheadRadius = std::min(kMaxRadius, lookAheadRadius + kRadiusStep);
  if (lookAheadRadius >= kMaxRadius) {
    sweepComplete = true;
    std::copy(std::begin(viewer), std::end(viewer), sweepCompleteAt);
  }
}

void CQuadScheduler::SweepChangedItems() {
  m_selection.clear();
  // The destructor merges the selection on every way out, the early returns included.
  struct Fill {
    CQuadScheduler* self;
    ~Fill() { self->FillNearList(); }
  } fill{this};
  int removed = 0;
  for (auto it = m_sweep.begin(); it != m_sweep.end();) {
    auto quad = quads.find(it->quadId);
    const CSkinInfo* skin = quad == quads.end() ? nullptr : quad->second.skin;
    const bool stale = !skin || (skin->flags & kSkinFlagExcluded) ||
                       !(skin->flags & kSkinFlagRefresh) || (skin->flags & kSkinFlagMarked) ||
                       ((skin->flags & kSkinFlagInTexture) && CachedImageIsCurrent(*skin));
    if (stale) {
      it = m_sweep.erase(it);
      // Limits the clean-up done in one call; the remaining stale entries wait for the next.
      if (++removed == kMaxStaleRemovals) return;
      continue;
    }
    // A selected entry stays in the list, but its refresh flag is now clear, so a later sweep
    // removes it as stale.
    if (Select(quad->second, 3533) && static_cast<int>(m_selection.size()) == kSelectionQuota) return;
    ++it;
  }
}

void CQuadScheduler::ScheduleRefresh(int quadId) {
  auto quad = quads.find(quadId);
  auto [it, added] = m_refresh.try_emplace(quadId);
  Refresh& refresh = it->second;
  // An unknown quad keeps the skin noted before; if there was none, its delay runs out without
  // effect.
  if (quad != quads.end()) refresh.skin = quad->second.skin;
  if (added) {
    refresh.attempts = 1;
    refresh.delaySeconds = kRefreshDelays[0];
    return;
  }
  if (refresh.attempts < 0xFFFF) ++refresh.attempts;
  // The first call waits 30 s, the second 40 s, the third 60 s, and from the seventh on 3600 s.
  refresh.delaySeconds = kRefreshDelays[std::min<int>(refresh.attempts, kRefreshDelayCount) - 1];
}

void CQuadScheduler::AdvanceRefreshTimers(float seconds) {
  m_refreshElapsed += seconds;
  if (m_refreshElapsed <= kRefreshPassSeconds) return;
  bool newCandidate = false;
  for (auto& [quadId, refresh] : m_refresh) {
    // Zero marks a delay that has run out. The entry stays, so its attempts still count towards
    // the next, longer delay.
    if (refresh.delaySeconds == 0) continue;
    refresh.delaySeconds -= m_refreshElapsed;
    if (refresh.delaySeconds > 0) continue;
    refresh.delaySeconds = 0;
    if (refresh.skin) {
      refresh.skin->flags = (refresh.skin->flags & ~kSkinFlagMarked) | kSkinFlagRefresh;
      newCandidate = true;
    }
  }
  m_refreshElapsed = 0;
  // A list that still has entries is worked off first and not rebuilt here.
  if (newCandidate && m_sweep.empty()) RebuildSweepList();
}

void CQuadScheduler::FillNearList() {
  for (const CScheduleEntry& entry : m_selection) {
    if (m_nearList.size() >= kNearListCapacity) {
      // Select cleared this flag; without setting it again the quad would not be picked later.
      entry.skin->flags |= kSkinFlagRefresh;  // a candidate again next time
      continue;
    }
    if (entry.itemId == 0) ShowErrorBox(48, 1, 3852);
    // The list holds at most 16 entries: a look through it beats a tree of their ids.
    if (std::any_of(m_nearList.begin(), m_nearList.end(),
                    [&entry](const CScheduleEntry& near) { return near.itemId == entry.itemId; }))
      continue;
    m_nearList.push_back(entry);
  }
}

void CQuadScheduler::ConsumeNearList(std::size_t count) {
  count = std::min(count, m_nearList.size());
  m_nearList.erase(m_nearList.begin(), m_nearList.begin() + static_cast<std::ptrdiff_t>(count));
}

bool CQuadScheduler::QueuePageLoad(float priority, int quadId, int itemId, int value) {
  if (quadId == 0) {
    ShowErrorBox(51, 1, 2759);
    return false;
  }
  if (itemId == 0) {
    ShowErrorBox(51, 1, 2765);
    return false;
  }
  // Each quad is queued once while its id is in the set. The ids are checked first, so a refused
  // call leaves no trace there.
  if (!m_requestedQuads.insert(quadId).second) return false;
  if (value == 0) {
    auto quad = quads.find(quadId);
    if (quad != quads.end()) value = quad->second.value;
  }
  m_pageLoads.push_back({priority, itemId, quadId, 0, value});
  pageLoadsPending = true;
  return true;
}

bool CQuadScheduler::AddPriorityRequest(int quadId) {
  auto quad = quads.find(quadId);
  if (quad == quads.end() || !quad->second.skin) return false;
  m_priorityRequests.push_back({quad->second.skin->skinId, quad->second.skin, 0, quadId});
  return true;
}

void CQuadScheduler::EraseNearEntry(std::size_t index) {
  if (index >= m_nearList.size()) return;
  m_nearList.erase(m_nearList.begin() + static_cast<std::ptrdiff_t>(index));
}

void CQuadScheduler::ErasePriorityRequest(std::size_t index) {
  if (index >= m_priorityRequests.size()) return;
  m_priorityRequests.erase(m_priorityRequests.begin() + static_cast<std::ptrdiff_t>(index));
}

// Queued page loads, the sweep list and the refresh delays are kept.
void CQuadScheduler::ClearRequestLists() {
  m_nearList.clear();
  m_priorityRequests.clear();
  m_selection.clear();
}

void CQuadScheduler::ClassifyLoadedItems() {
  CSingleLock lock(&ItemLock(), TRUE);
  for (auto& [id, quad] : quads) {
    if (!quad.skin) continue;
    CSkinInfo& skin = *quad.skin;
    if (skin.cache.textureId != 0) {
      skin.flags |= kSkinFlagInTexture;
      // Equal times mean the texture is current and needs nothing. Otherwise both flags are set,
      // and the forced one makes SkinNeedsPage true.
      if (skin.cache.modificationTime == skin.timestamp) skin.flags &= ~(kSkinFlagRefresh | kSkinFlagForcedRefresh);
      else skin.flags |= kSkinFlagRefresh | kSkinFlagForcedRefresh;
    } else {
      // Clearing the mark lets BuildNearList consider a skin that StopLoading had marked.
      skin.flags &= ~(kSkinFlagMarked | kSkinFlagInTexture);
      skin.flags |= kSkinFlagRefresh;
    }
  }
}

void CQuadScheduler::AssignItemRandomNumbers() {
  // Gives 0 to 99: a random number of 98 becomes 99, and 99 becomes 0.
  for (auto& [id, quad] : quads) quad.value = (std::rand() + 1) % 100;
}
