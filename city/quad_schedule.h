// Which quads the city loads next: the distance-sorted sweep list, the near list around the
// viewer, and the refresh delays of quads whose page failed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "city/page_pool.h"

// A quad as the scheduler sees it.
struct CScheduleQuad {
  int quadId = 0;
  int kind = 0;              // 1: gateway (never loaded)
  bool ownContent = false;   // scenery with its own content (never loaded)
  CSkinInfo* skin = nullptr;
  CGenerateQuadSlot* item = nullptr;
  CPageQuad* scene = nullptr;
  int value = 0;  // random 0 to 99, the default value of a load request
};

// The scheduler's quads by id, in id order, with a dense index by id beside the tree: the
// scheduling looks up every quad around the viewer each pass, and a tree of 2,000 quads costs a
// chain of cache misses for each. Ids far beyond the number of quads turn the index off until
// the table is cleared, and look-ups go to the tree.
class CScheduleQuadTable {
public:
  using Map = std::map<int, CScheduleQuad>;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  CScheduleQuadTable() = default;
  // The index holds the tree's iterators.
  CScheduleQuadTable(const CScheduleQuadTable&) = delete;
  CScheduleQuadTable& operator=(const CScheduleQuadTable&) = delete;

  iterator begin() { return m_quads.begin(); }
  iterator end() { return m_quads.end(); }
  const_iterator begin() const { return m_quads.begin(); }
  const_iterator end() const { return m_quads.end(); }
  std::size_t size() const { return m_quads.size(); }
  bool empty() const { return m_quads.empty(); }

  iterator find(int id) {
    if (m_sparse) return m_quads.find(id);
    return id >= 0 && static_cast<std::size_t>(id) < m_index.size() ? m_index[static_cast<std::size_t>(id)] : end();
  }
  const_iterator find(int id) const { return const_cast<CScheduleQuadTable*>(this)->find(id); }
  CScheduleQuad& at(int id) { return m_quads.at(id); }
  const CScheduleQuad& at(int id) const { return m_quads.at(id); }
  CScheduleQuad& operator[](int id) {
    auto [it, added] = m_quads.try_emplace(id);
    if (added) Index(it);
    return it->second;
  }
  void clear() {
    m_quads.clear();
    m_index.clear();
    m_sparse = false;
  }

private:
  void Index(iterator it);

  Map m_quads;
  std::vector<iterator> m_index;  // end() where no quad is
  bool m_sparse = false;
};

// A page load asked for by the controller.
struct CPageLoadRequest {
  float priority = 0;
  int itemId = 0;
  int quadId = 0;
  int reserved = 0;
  int value = 0;
};

// One selected quad: its item, skin and priority.
struct CScheduleEntry {
  int itemId = 0;  // the loaded city item: the skin's id
  CSkinInfo* skin = nullptr;
  float priority = 0;
  int quadId = 0;  // the quad it was chosen for
};

// Whether the skin's cached page is missing, stale or to be reloaded.
bool SkinNeedsPage(const CSkinInfo& skin);

// The page's corners in the 1024 x 512 page texture.
void PageTextureCoordinates(int width, int height, bool topAligned, float& u0, float& v0, float& u1, float& v1);

class CQuadScheduler {
public:
  static constexpr int kSelectionQuota = 2;
  static constexpr float kMinRadius = 2.0f;
  static constexpr float kMaxRadius = 5.0f;
  static constexpr float kRadiusStep = 1.0f;
  static constexpr float kRefreshPassSeconds = 5.0f;
  static constexpr int kMaxStaleRemovals = 5;

  struct Candidate {
    int quadId = 0;
    float score = 0;
  };
  struct Refresh {
    CSkinInfo* skin = nullptr;
    std::uint16_t attempts = 0;
    float delaySeconds = 0;
  };

  // The quads of the city by id; the scheduler keeps the pointers.
  CScheduleQuadTable quads;
  float viewer[3] = {0, 0, 0};
  float viewDirection[3] = {0, 0, 1};
  std::set<int> nearbyQuads;

  // Sorted by score ascending; loaded-but-stale quads score +20000, low-priority ones +10000.
  void RebuildSweepList();
  // Picks up to two quads from the visible list, widening or narrowing the look-ahead radius.
  void BuildNearList(const std::vector<int>& visibleQuadIds, int extraDelayCounter);
  // Picks up to two quads from the sweep list, dropping at most five stale entries on the way.
  void SweepChangedItems();
  void ScheduleRefresh(int quadId);
  // False (with an error box for a zero id) for a zero or already requested quad.
  bool QueuePageLoad(float priority, int quadId, int itemId, int value);
  bool AddPriorityRequest(int quadId);
  // Under the item lock: which skins are loaded from the cache and which must be reloaded.
  void ClassifyLoadedItems();
  void AssignItemRandomNumbers();
  void AdvanceRefreshTimers(float seconds);

  const std::vector<Candidate>& sweepList() const { return m_sweep; }
  const std::vector<CScheduleEntry>& selection() const { return m_selection; }
  const std::vector<CScheduleEntry>& nearList() const { return m_nearList; }
  // The caller took entries off the front of the near list.
  void ConsumeNearList(std::size_t count);
  const std::vector<CScheduleEntry>& priorityRequests() const { return m_priorityRequests; }
  // The scheduling pass ends entries one at a time.
  void EraseNearEntry(std::size_t index);
  void ErasePriorityRequest(std::size_t index);
  // Empties the near and priority lists (a new city).
  void ClearRequestLists();
  const std::vector<CPageLoadRequest>& pageLoads() const { return m_pageLoads; }
  bool pageLoadsPending = false;
  static constexpr std::size_t kNearListCapacity = 16;
  const std::map<int, Refresh>& refreshTable() const { return m_refresh; }
  float lookAheadRadius = kMinRadius;
  bool sweepComplete = false;  // the radius reached its maximum
  float sweepCompleteAt[3] = {0, 0, 0};

private:
  bool Select(CScheduleQuad& quad, int missingItemCode);
  void FillNearList();

  std::vector<Candidate> m_sweep;
  float m_groupMax[3] = {0, 0, 0};
  std::vector<CScheduleEntry> m_selection;
  std::vector<CScheduleEntry> m_nearList;
  std::vector<CScheduleEntry> m_priorityRequests;
  std::vector<CPageLoadRequest> m_pageLoads;
  std::set<int> m_requestedQuads;
  std::map<int, Refresh> m_refresh;
  float m_refreshElapsed = 0;
};
