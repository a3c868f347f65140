/*
 * Keeps a pool of numbered page records and moves them by a state number from request to release.
 * A record and its skin point at each other through slot.item and skin->jobId. DequeueItem takes a
 * job queued in state 1, 6, 9 or 12 to busy state 2, 7, 10 or 13, and success ends in 3, 8, 11 or
 * 14. A renderer's image passes through 5 while it is copied and 6 once stored. UpdateBudget
 * shares texture memory among the pages in 16 and 17, nearest first; 20 marks a record for release
 * and 21 an unused one.
 */
#include "city/page_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/generator_manager.h"
#include "city/skin_table.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "engine/d3d_app.h"
#include "engine/material.h"
#include "events/stats_manager.h"
#include "platform/time/time.h"

namespace {

// The copy goes through memcpy because header fields sit at offsets such as 2, 10 and 14, which
// are not aligned for a 32-bit access. Bytes are stored in the machine's own order.
void PutU16(BYTE* at, std::uint16_t v) { std::memcpy(at, &v, 2); }
void PutU32(BYTE* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
std::uint16_t GetU16(const BYTE* at) {
  std::uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}
std::uint32_t GetU32(const BYTE* at) {
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// Tells which queued states a worker of this kind may take. Loading has two, 1 and 12, since
// RequestSlot queues its cached pages separately from StartPageLoad and QueueSkinItem; StartItem
// keeps them apart as 2 and 13.
bool IsQueuedKindState(int kind, int state) {
  switch (kind) {
    case kJobLoad: return state == 1 || state == 12;
    case kJobBuild: return state == 6;
    case kJobFinish: return state == 9;
    case kJobAny: return state == 1 || state == 6 || state == 9 || state == 12;
    default: return false;
  }
}

// In these states someone may be using the record through a pointer without holding ItemLock, so
// ReleaseAllPages and SweepAbandoned must not erase it. They rely on the abandon mark instead.
bool IsBusyState(int state) { return state == 2 || state == 5 || state == 7 || state == 10 || state == 13; }

void PoolWakeFrame() { CFrameRate::GetInstance()->WakeUp(); }

// A record that starts a new page gets a material of its own: the one it had may still be on a
// quad that shows the page it made before.
void PoolFreshPage(CGenerateQuadSlot& slot) {
  // noLargeTexture is 1 on a record whose material has not been given a page yet, and it is set
  // again here, so repeated calls keep making new materials. The size goes to 0 so that
  // UpdateBudget measures the new page.
  if (!slot.pageMaterial || slot.noLargeTexture) {
    slot.pageMaterial = boost::make_shared<C3DMaterial>();
    slot.noLargeTexture = 1;
    slot.size = 0;
  }
}

float PointDistance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The distance of the record's quad, or of the nearest quad showing the same page.
float NearestQuadOfItem(const CPageQuad* quad, const float point[3]) {
  // A record without a quad counts as extremely far away, so UpdateBudget grants it memory last.
  if (!quad) return 10000000.0f;
  float nearest = PointDistance(quad->centre, point);
  // The quads of one page are chained through nextOfItem. The walk ends at a null link or on
  // coming back to the starting quad, so both open and circular chains work.
  for (const CPageQuad* other = quad->nextOfItem; other && other != quad; other = other->nextOfItem)
    nearest = std::min(nearest, PointDistance(other->centre, point));
  return nearest;
}

}  // namespace

// The accessor names and the section names do not match: ItemLock, which guards the records here,
// is the section kCityQuads, while kCityItems is ImageLock. Compare the sections, not the names,
// when looking for code that contends. StopAllItems takes ImageLock before ItemLock, and nesting
// elsewhere must keep that order to avoid a deadlock.
CCriticalSection& CityLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kPageImageSlots); }
CCriticalSection& ImageLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityItems); }
CCriticalSection& ItemLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityQuads); }
CCriticalSection& SkinLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kLoadedItemsMap); }
CCriticalSection& SlotLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityWorkers); }

// The trailing parentheses zero the new array, so a buffer that was never written reads as zeros.
CPageBuffer::CPageBuffer() : m_bytes(new BYTE[kPageBufferBytes]()) {}

// A requested clear is done only when the buffer is next used, which spares released records a
// large memset. The exchange lets one caller do it; the relaxed order does not synchronise the
// bytes themselves, so the users of a buffer must already be kept apart by state or lock.
BYTE* CPageBuffer::get() const {
  if (m_clear.exchange(false, std::memory_order_relaxed)) std::memset(m_bytes.get(), 0, kPageBufferBytes);
  return m_bytes.get();
}

// A record made outside the store binds its state and hot fields to cells of its own; inside the
// store they are bound to the block's arrays, so that scans over states need not touch the large
// records.
CGenerateQuadSlot::CGenerateQuadSlot()
    : size(m_ownHot.size), state(m_ownState), quad(m_ownHot.quad), value(m_ownHot.value),
      noLargeTexture(m_ownHot.noLargeTexture) {}

CGenerateQuadSlot::CGenerateQuadSlot(int& stateCell, CPageRecordHot& hotCell)
    : size(hotCell.size), state(stateCell), quad(hotCell.quad), value(hotCell.value),
      noLargeTexture(hotCell.noLargeTexture) {
  // The cells outlive the record and still hold what the previous one left, so they are reset
  // here.
  state = 21;
  hotCell = CPageRecordHot();
}

// Makes the record for an id, replacing one that already exists. Blocks are held by pointer and
// allocated on first use, so growing m_blocks or m_byId never moves a record and pointers to other
// records stay valid.
CGenerateQuadSlot& CPageRecordStore::Make(int id) {
  if (id <= 0) throw std::invalid_argument("page record ids start at 1");
  const auto index = static_cast<std::size_t>(id);
  const std::size_t block = index / kBlockCells;
  if (block >= m_blocks.size()) m_blocks.resize(block + 1);
  if (!m_blocks[block]) m_blocks[block] = std::make_unique<Block>();
  if (index >= m_byId.size()) m_byId.resize(index + 1, nullptr);
  Block& cells = *m_blocks[block];
  std::optional<CGenerateQuadSlot>& cell = cells.cells[index % kBlockCells];
  cell.reset();
  CGenerateQuadSlot& slot = cell.emplace(cells.states[index % kBlockCells], cells.hot[index % kBlockCells]);
  slot.id = id;
  m_byId[index] = &slot;
  return slot;
}

// The block stays allocated for the next record at this place. The state cell must become
// kNoRecord, because state scans read the cells and would otherwise report an erased record.
void CPageRecordStore::Erase(int id) {
  if (!Contains(id)) return;
  const auto index = static_cast<std::size_t>(id);
  m_byId[index] = nullptr;
  Block& cells = *m_blocks[index / kBlockCells];
  cells.cells[index % kBlockCells].reset();
  cells.states[index % kBlockCells] = kNoRecord;
}

void CPageRecordStore::Clear() {
  m_byId.clear();
  m_blocks.clear();
}

CGenerateQuadSlot& CGenerateQuadPool::Insert(int id) { return m_slots.Make(id); }

// Destroys every record, so no pointer to one may still be in use; ReleaseAllPages calls this only
// when no worker holds a record. Ids start at 1 again and the budgets are read afresh from the
// settings.
void CGenerateQuadPool::Clear() {
  m_slots.Clear();
  m_reuseIds.clear();
  m_freeIds.clear();
  m_nextId = 1;
  ReloadTextureBudget(budget);
  budget.maxActive = RendererSlotCount();
}

// Leaves exactly the records 1 to count, all unused: higher ids are erased, missing ones made and
// existing ones reset in place, which keeps their allocated buffers. Both id lists are emptied and
// new ids continue at count + 1.
void CGenerateQuadPool::RestartRecords(int count) {
  m_slots.ForEach([&](CGenerateQuadSlot& slot) {
    if (slot.id > count) m_slots.Erase(slot.id);
  });
  for (int id = 1; id <= count; ++id) {
    CGenerateQuadSlot* slot = m_slots.Find(id);
    if (!slot) {
      Insert(id);
      continue;
    }
    // The skin may have moved on to another record since; its link is cut only if it still names
    // this one.
    if (slot->item && slot->item->jobId == id) slot->item->jobId = 0;
    slot->size = 0;
    slot->state = 21;
    slot->item = nullptr;
    slot->aux = 0;
    slot->quad = nullptr;
    slot->value = 0;
    slot->noLargeTexture = 1;
    slot->abandon = slot->regenerate = slot->thumbnailPending = slot->finishDeferred = 0;
    std::fill(std::begin(slot->imageValues), std::end(slot->imageValues), 0);
    slot->buffer.ClearLater();
    slot->stats = GenerateQuad();
    slot->statsStartTick = slot->statsWaitTick = 0;
    slot->requestTime = 0;
    slot->pageMaterial.reset();
    slot->thumbnailMaterial.reset();
    slot->hasIndicator = false;
    slot->indicatorTime = 0;
  }
  m_reuseIds.clear();
  m_freeIds.clear();
  m_nextId = count + 1;
  ReloadTextureBudget(budget);
  budget.maxActive = RendererSlotCount();
}

// Takes the oldest id from the kept records first, then an erased id, then a new number. The
// returned id always has a record, but a reused one keeps some old fields, so callers set item,
// quad, state and value themselves. Takes no lock.
int CGenerateQuadPool::AllocateId() {
  int id = 0;
  if (!m_reuseIds.empty()) {
    id = m_reuseIds.front();
    m_reuseIds.erase(m_reuseIds.begin());
    // A kept record can have been erased since its id was listed; in that case the id is still
    // good and a new record is made for it below.
    if (m_slots.Contains(id)) return id;
  } else if (!m_freeIds.empty()) {
    id = m_freeIds.front();
    m_freeIds.erase(m_freeIds.begin());
  } else {
    // Ids the records were made under directly stay theirs.
    while (m_slots.Contains(m_nextId)) ++m_nextId;
    id = m_nextId++;
  }
  Insert(id);
  return id;
}

// Returns a record to the pool. Up to budget.kept unused records stay whole in state 21 with their
// buffers, ready for AllocateId; beyond that the record is erased and only its id is remembered.
// In the second case pointers to it dangle afterwards.
bool CGenerateQuadPool::ReleaseSlot(int id) {
  CGenerateQuadSlot* const found = m_slots.Find(id);
  if (!found) return false;
  if (static_cast<int>(m_reuseIds.size()) < budget.kept) {
    CGenerateQuadSlot& slot = *found;
    if (slot.item && slot.item->jobId == id) slot.item->jobId = 0;
    slot.item = nullptr;
    slot.quad = nullptr;
    slot.size = 0;
    slot.aux = 0;
    slot.value = 0;
    // The old pageMaterial stays referenced for now; this flag makes PoolFreshPage replace it when
    // the record gets its next page.
    slot.noLargeTexture = 1;
    slot.abandon = slot.regenerate = slot.thumbnailPending = slot.finishDeferred = 0;
    slot.hasIndicator = false;
    slot.indicatorTime = 0;
    slot.thumbnailMaterial.reset();
    slot.buffer.ClearLater();
    slot.state = 21;
    m_reuseIds.push_back(id);
  } else {
    if (found->item && found->item->jobId == id) found->item->jobId = 0;
    m_slots.Erase(id);
    m_freeIds.push_back(id);
  }
  return true;
}

// Queues a page to be loaded from the cache in state 12. It always takes another record and
// overwrites skin->jobId, so a caller that must avoid a second record for the same skin checks
// first, as RequestSlotIfFits does.
bool CGenerateQuadPool::RequestSlot(bool lockHeld, CSkinInfo* skin, CPageQuad* quad, float value) {
  if (!skin) return false;
  CSingleLock lock(&ItemLock(), !lockHeld);
  const int id = AllocateId();
  CGenerateQuadSlot& slot = *m_slots.Find(id);
  // The cached page is built into the record's own material, as a page from the renderer is.
  PoolFreshPage(slot);
  slot.item = skin;
  slot.quad = quad;
  slot.state = 12;
  slot.value = value;
  slot.requestTime = static_cast<int>(plat::ProcessClock());
  skin->jobId = id;
  return true;
}

void CGenerateQuadPool::AdvanceIndicators(float elapsed) {
  m_slots.ForEach([elapsed](CGenerateQuadSlot& slot) {
    if (slot.hasIndicator) slot.indicatorTime += elapsed;
  });
}

// Maps waiting time to a material number from 19 to 31 by the highest step passed. With 9 seconds,
// the step 8.5 at k = 4 is the highest one below, giving 24; exactly 2.0 seconds still gives 19
// because the comparison is strict.
std::uint32_t GenerateIndicatorMaterial(float seconds) {
  static constexpr float kSteps[12] = {2.0f, 3.5f, 5.0f, 6.5f, 8.5f, 10.0f, 12.0f, 14.25f, 16.75f, 20.0f, 23.25f, 26.5f};
  for (int k = 11; k >= 1; --k)
    if (seconds > kSteps[k]) return 20 + static_cast<std::uint32_t>(k);
  return seconds > kSteps[0] ? 20 : 19;
}

// Measures distance from a point ahead of the viewer and grants memory from the nearest page
// outwards. With budgets of 100 and 50 and pages of 60, 60 and 10, the first takes the first
// budget, the second fits neither (120 > 100, 60 > 50), and the third is released too although it
// would fit.
void CGenerateQuadPool::UpdateBudget() {
  float lookAhead[3];
  for (int i = 0; i < 3; ++i) lookAhead[i] = m_viewerPosition[i] + m_viewerDirection[i] * lookAheadFactor;
  CSingleLock lock(&ItemLock(), TRUE);
  std::vector<std::uint64_t>& shown = m_budgetOrder;
  shown.clear();
  // Only states 16 and 17 compete. The distance is also stored as the record's value, replacing
  // what was there.
  m_slots.ForEachHotInState([](int state) { return state == 16 || state == 17; },
                            [&](int id, int&, CPageRecordHot& hot) {
                              const float value = hot.value = NearestQuadOfItem(hot.quad, lookAhead);
                              // A distance is never negative, so its bits order as the numbers
                              // do; the id breaks ties.
                              shown.push_back(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value)) << 32 |
                                              static_cast<std::uint32_t>(id));
                            });
  const auto idOf = [](std::uint64_t key) { return static_cast<int>(static_cast<std::uint32_t>(key)); };
  // The size is measured once and cached while it is nonzero. A record that still has
  // noLargeTexture set costs nothing.
  const auto sizeOf = [this](int id, CPageRecordHot& hot) -> std::int64_t {
    if (hot.noLargeTexture) return 0;
    if (hot.size == 0)
      if (const CGenerateQuadSlot* slot = m_slots.Find(id); slot && slot->pageMaterial)
        hot.size = static_cast<int>(slot->pageMaterial->GetMemorySize());
    return hot.size;
  };
  // Granted nearest first. Once a record fits neither budget every farther one is released, so
  // usually only the nearest few need their order: they are picked out a batch at a time, each
  // batch twice the last.
  budget.used[0] = budget.used[1] = 0;
  // Set only by grants from the first budget. QueueSkinItem and RequestSlotIfFits use it when
  // memory is short, to admit just pages close enough to displace a granted one.
  budget.farthestGranted = 0;
  int group = 0;
  auto next = shown.begin(), sorted = shown.begin();
  std::ptrdiff_t batch = 16;
  for (; group < 2 && next != shown.end(); ++next) {
    // Everything before sorted is in final order. When the walk reaches its end the next 16, 32,
    // 64 and so on are sorted out of the rest, so a short walk never pays for a full sort.
    if (next == sorted) {
      sorted = next + std::min(batch, shown.end() - next);
      batch *= 2;
      std::partial_sort(next, sorted, shown.end());
    }
    const int id = idOf(*next);
    CPageRecordHot& hot = m_slots.HotOf(id);
    int& state = m_slots.StateOf(id);
    const std::int64_t size = sizeOf(id, hot);
    // A page granted here stays in 16, or goes from 17 to 18 to change over. After the first page
    // that does not fit, group moves on and this budget is not tried again, even for a smaller
    // page.
    if (group == 0 && budget.used[0] + size <= budget.budget[0]) {
      budget.used[0] += size;
      budget.farthestGranted = std::max(budget.farthestGranted, hot.value);
      if (state != 16) state = 18;
      continue;
    }
    if (group == 0) group = 1;
    // The second budget works the same way with 17 as the settled state and 19 as the change to
    // it.
    if (group == 1 && budget.used[1] + size <= budget.budget[1]) {
      budget.used[1] += size;
      if (state != 17) state = 19;
      continue;
    }
    group = 2;
    state = 20;
  }
  // Order no longer matters for the rest, since they are all released. Their sizes are still
  // looked up so that the cached value is filled in.
  for (; next != shown.end(); ++next) {
    const int id = idOf(*next);
    (void)sizeOf(id, m_slots.HotOf(id));
    m_slots.StateOf(id) = 20;
  }
}

// Erases the records no worker is using and marks the busy ones; those go later through
// ResetIfCancelled and SweepAbandoned. A skin's jobId may go on naming an erased record, which
// RequestPage allows for.
void CGenerateQuadPool::ReleaseAllPages() {
  CSingleLock lock(&ItemLock(), TRUE);
  ReloadTextureBudget(budget);
  bool held = false;
  m_slots.ForEach([this, &held](CGenerateQuadSlot& slot) {
    if (IsBusyState(slot.state)) {
      slot.abandon = 1;
      held = true;
    } else {
      m_slots.Erase(slot.id);
    }
  });
  // An empty pool starts its ids again; while a worker holds a record its id must not be given
  // to another.
  if (!held) Clear();
}

// Erases marked records once their state is no longer busy, and returns how many. ResetIfCancelled
// leaves the mark set on purpose of this sweep: it only moves the record to 21.
int CGenerateQuadPool::SweepAbandoned() {
  CSingleLock lock(&ItemLock(), TRUE);
  int freed = 0;
  m_slots.ForEach([this, &freed](CGenerateQuadSlot& slot) {
    if (!slot.abandon || IsBusyState(slot.state)) return;
    m_slots.Erase(slot.id);
    ++freed;
  });
  return freed;
}

CGenerateQuadSlot* CGenerateQuadPool::Find(int id) {
  return m_slots.Find(id);
}

// The failed ids have their own mutex, so a worker can report one without waiting for ItemLock.
// FailedQuads returns a copy for the same reason: the caller can walk it unlocked.
void CGenerateQuadPool::AddFailedQuad(int skinId) {
  std::lock_guard<std::mutex> hold(m_failedLock);
  m_failedQuads.insert(skinId);
}

std::set<int> CGenerateQuadPool::FailedQuads() {
  std::lock_guard<std::mutex> hold(m_failedLock);
  return m_failedQuads;
}

void CGenerateQuadPool::SetViewer(const float position[3], const float direction[3]) {
  for (int i = 0; i < 3; ++i) {
    m_viewerPosition[i] = position[i];
    m_viewerDirection[i] = direction[i];
  }
}

// A weighted distance, not a true one. At 10 units, a two-sided view in front counts 5 when the
// quad faces the viewer (negative dot product) and 20 when it faces away; a quad not in front
// counts 14, or 16 if it is also not in nearbyQuads.
float DistanceToCityObject(const CPageQuad& quad, const float point[3], const float viewDirection[3],
                           const std::set<int>& nearbyQuads) {
  const float dx = point[0] - quad.centre[0], dy = point[1] - quad.centre[1], dz = point[2] - quad.centre[2];
  float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!quad.inFront) {
    distance += 4.0f;
  } else if (!quad.singleView) {
    const float dot = viewDirection[0] * quad.normal[0] + viewDirection[1] * quad.normal[1] +
                      viewDirection[2] * quad.normal[2];
    return dot < 0 ? distance * 0.5f : distance * 2.0f;
  }
  if (nearbyQuads.count(quad.id) == 0) distance += 2.0f;
  return distance;
}

// A page takes two bytes per pixel, so 512 × 256 needs 262144 bytes; without a skin or its
// dimensions a full page is assumed. Room in either budget is enough, but it must be strictly more
// than the page.
bool HasRoomFor(const CTextureBudget& budget, const CSkinInfo* skin) {
  std::int64_t size = static_cast<std::int64_t>(kPagePixelBytes);
  if (skin && skin->width != 0 && skin->height != 0)
    size = static_cast<std::int64_t>(skin->width) * skin->height * 2;
  for (int i = 0; i < 2; ++i)
    if (budget.budget[i] - budget.used[i] > size) return true;
  return false;
}

// Moves an idle record (state 0) to the load queue. With no room it still passes if the quad's
// weighted distance is at most farthestGranted, since UpdateBudget can then push out a farther
// page. The skin must already have a record; none is made here.
bool CGenerateQuadPool::QueueSkinItem(bool lockHeld, CSkinInfo* skin, CPageQuad* quad, float priority) {
  if (!skin) return false;
  if (!HasRoomFor(budget, skin)) {
    if (!quad) return false;
    float lookAhead[3];
    for (int i = 0; i < 3; ++i) lookAhead[i] = m_viewerPosition[i] + m_viewerDirection[i] * lookAheadFactor;
    if (DistanceToCityObject(*quad, lookAhead, m_viewerDirection, nearbyQuads) > budget.farthestGranted)
      return false;
  }
  CSingleLock lock(&ItemLock(), !lockHeld);
  CGenerateQuadSlot* item = Find(skin->jobId);
  if (!item || item->state != 0) return false;
  item->state = 1;
  item->value = priority;
  item->quad = quad;
  item->requestTime = static_cast<int>(plat::ProcessClock());
  AskWake(kJobLoad);
  return true;
}

// The greatest value wins, and of equal values the first one visited. Ids start at 1, so 0 can
// mean that nothing is queued.
int CGenerateQuadPool::PickBestItem(int kind) {
  int best = 0;
  float bestValue = 0;
  m_slots.ForEach([&](const CGenerateQuadSlot& slot) {
    if (!IsQueuedKindState(kind, slot.state)) return;
    if (best == 0 || slot.value > bestValue) {
      best = slot.id;
      bestValue = slot.value;
    }
  });
  return best;
}

// Claims a queued record by moving it to the busy state of its job; any other state is refused, so
// a record cannot be started twice. The out-parameter is written only on success.
bool CGenerateQuadPool::StartItem(int id, int& state) {
  CGenerateQuadSlot* item = Find(id);
  if (!item) return false;
  switch (item->state) {
    case 1: item->state = 2; break;
    case 6: item->state = 7; break;
    case 9: item->state = 10; break;
    case 12: item->state = 13; break;
    default: return false;
  }
  state = item->state;
  return true;
}

// Takes no lock: picking and starting are one step only if the caller holds ItemLock across the
// call. Otherwise two workers could pick the same record.
int CGenerateQuadPool::DequeueItem(int& state, int kind) {
  const int id = PickBestItem(kind);
  if (id == 0 || !StartItem(id, state)) return 0;
  return id;
}

// A worker calls this when its job ends, to learn whether the record was abandoned meanwhile. If
// so the result must be dropped: the skin link is cut, the buffer zeroed and true returned.
bool CGenerateQuadPool::ResetIfCancelled(int id) {
  CGenerateQuadSlot* item = Find(id);
  if (!item || !item->abandon) return false;
  item->item = nullptr;
  item->aux = 0;
  item->state = 21;
  std::memset(item->buffer.get(), 0, kPageBufferBytes);
  PageGeneration::PreparedStateChanged();
  return true;
}

// Ends a load. Success takes 2 to 3 and 13 to 14. After failure a page from state 2 goes back to 0
// to wait for a rendered image, while one from 13 has only the cache to come from and is released
// through 20.
bool CGenerateQuadPool::RecordLoadOutcome(int id, bool success) {
  CGenerateQuadSlot* item = Find(id);
  if (!item || !item->item) return false;
  CSkinInfo& skin = *item->item;
  if (success) {
    if (item->state == 2) item->state = 3;
    else if (item->state == 13) item->state = 14;
    skin.flags |= kSkinFlagInTexture;
  } else {
    skin.flags &= ~kSkinFlagInTexture;
    // The cached copy proved unusable, so the skin is marked to be rendered again and the shared
    // flag is raised.
    skin.flags |= kSkinFlagRefresh;
    CGlobalLocks::GetInstance()->SetFlag(true);
    item->state = item->state == 2 ? 0 : 20;
  }
  PageGeneration::PreparedStateChanged();
  return true;
}

bool CGenerateQuadPool::RecordFinishOutcome(int id, bool success) {
  CGenerateQuadSlot* item = Find(id);
  if (!item) return false;
  item->state = success ? 11 : 20;
  if (item->item) {
    if (success) item->item->flags |= kSkinFlagInTexture;
    else item->item->flags &= ~kSkinFlagInTexture;
  }
  return true;
}

// Stores a page and records the result. The record is used without the lock during the store,
// which relies on state 10 being busy, so that ReleaseAllPages only marks it. That mark is looked
// at once the lock is back. A missing storePage counts as a failed store.
void CGenerateQuadPool::FinishItem(int id) {
  CGenerateQuadSlot* item = nullptr;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    item = Find(id);
  }
  // The store writes a file: it runs without the lock, the item's state keeps others away.
  const bool stored = item && item->item && storePage && storePage(*item);
  CSingleLock lock(&ItemLock(), TRUE);
  if (ResetIfCancelled(id)) {
    lock.Unlock();
    PoolWakeFrame();
    return;
  }
  RecordFinishOutcome(id, stored);
}

void CGenerateQuadPool::FinishItemAndWake(int id) {
  FinishItem(id);
  PoolWakeFrame();
}

// Brings all outstanding stores to an end. A record another worker is storing (state 10) is polled
// every 50 ms for up to 100 tries, about 5 seconds. ItemLock must be reentrant, because FinishItem
// takes it again on this thread.
void CGenerateQuadPool::FinishAllPending() {
  CSingleLock lock(&ItemLock(), TRUE);
  // Ids are collected rather than pointers, and looked up again on each try, because a record may
  // be erased while the lock is let go for the sleep.
  std::vector<int> ids;
  m_slots.ForEach([&ids](const CGenerateQuadSlot& slot) { ids.push_back(slot.id); });
  for (int id : ids) {
    for (int tries = 0; tries < 100; ++tries) {
      CGenerateQuadSlot* item = Find(id);
      if (!item || (item->state >= 0 && item->state <= 8)) break;
      if (item->state != 10) {
        // The city is stopping: a taken-over image still to be stored is stored now, not handed
        // on; one queued for the finishing worker is taken from its queue.
        if (item->state == 9) item->state = 10;
        if (item->state == 10 || (item->regenerate && (item->state == 16 || item->state == 17 || item->state == 20)))
          FinishItem(id);
        break;
      }
      lock.Unlock();
      plat::Sleep(50);
      lock.Lock();
    }
  }
}

bool CGenerateQuadPool::MarkTextureBuilt(int id) {
  CGenerateQuadSlot* item = Find(id);
  if (!item) return false;
  item->state = 8;
  return true;
}

// Must come before AcceptImage or AcceptBitmap, which refuse a record that is not in state 5. Like
// MarkTextureBuilt it takes no lock and does not check the state it replaces.
bool CGenerateQuadPool::MarkImageArriving(int id) {
  CGenerateQuadSlot* item = Find(id);
  if (!item) return false;
  item->state = 5;
  return true;
}

// State 6 is the queue for build jobs, so the image must be completely in the buffer before this
// call. No worker is woken here.
void CGenerateQuadPool::MarkImageStored(int id) {
  CSingleLock lock(&ItemLock(), TRUE);
  if (CGenerateQuadSlot* item = Find(id)) item->state = 6;
}

// The state is set first because FinishDeferred does nothing while it is 5 to 8. A page whose
// finish was waiting then goes on to 9 or 20 at once instead of staying at 0.
void CGenerateQuadPool::ResetItemToIdle(int id) {
  CSingleLock lock(&ItemLock(), TRUE);
  if (CGenerateQuadSlot* item = Find(id)) {
    item->state = 0;
    FinishDeferred(*item);
  }
}

int CGenerateQuadPool::GetItemState(int id) {
  CGenerateQuadSlot* item = Find(id);
  return item ? item->state : kUnknownItemState;
}

int CGenerateQuadPool::CountInState(int state) {
  return m_slots.CountInState([state](int s) { return s == state; });
}

// Counts the pages still on their way, states 0 to 8, for the limit in RequestPage. Records whose
// image is just arriving (5) do not count.
int CGenerateQuadPool::CountActive() {
  return m_slots.CountInState([](int state) { return state >= 0 && state <= 8 && state != 5; });
}

bool CGenerateQuadPool::AnyItemBusy() {
  return m_slots.CountInState([](int state) { return state == 2 || state == 10 || state == 13; }) > 0;
}

// Compares skin ids, not quad ids. Records without a skin count as id 0, so searching for 0 finds
// one of those. On failure item is left as it was.
bool CGenerateQuadPool::FindByQuad(int skinId, CGenerateQuadSlot*& item, bool lockHeld) {
  CSingleLock lock(&ItemLock(), !lockHeld);
  CGenerateQuadSlot* const found =
      m_slots.FindIf([skinId](const CGenerateQuadSlot& slot) { return (slot.item ? slot.item->skinId : 0) == skinId; });
  if (!found) return false;
  item = found;
  return true;
}

// True while the page can still use an image: state 0 to 4, still belonging to this skin, and the
// skin neither complete nor marked.
bool CGenerateQuadPool::IsItemValidForSkinId(int itemId, int skinId) {
  CGenerateQuadSlot* item = Find(itemId);
  if (!item || item->state < 0 || item->state > 4 || !item->item) return false;
  if (item->item->skinId != skinId) return false;
  return (item->item->flags & (kSkinFlagComplete | kSkinFlagMarked)) == 0;
}

bool CGenerateQuadPool::IsItemValidForSkin(const CSkinInfo* skin) {
  return skin && IsItemValidForSkinId(skin->jobId, skin->skinId);
}

// Builds the header of an uncompressed 16-bit bitmap with a 40-byte info block. Only the header
// bytes are cleared, so pixels already in the buffer survive. A record without a skin gets zero
// dimensions.
void WriteBitmapHeader(CGenerateQuadSlot* item) {
  if (!item) return;
  BYTE* b = item->buffer.get();
  std::memset(b, 0, kPageHeaderBytes);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b + 2, kPageFileBytes);
  PutU32(b + 10, static_cast<std::uint32_t>(kPageHeaderBytes));
  PutU32(b + 14, 40);
  PutU32(b + 18, static_cast<std::uint32_t>(item->item ? item->item->width : 0));
  PutU32(b + 22, static_cast<std::uint32_t>(item->item ? item->item->height : 0));
  PutU16(b + 26, 1);
  PutU16(b + 28, 16);
  PutU32(b + 30, 0);
  // IsPageBitmap reads the length of an incoming block from this same offset, so the two must stay
  // in step.
  PutU32(b + kPageLengthOffset, kPageFileBytes);
}

// The common end of both ways in. Status 1 completes the page; status 0 does so only for plain
// bitmaps. The state stays 5 until the caller uses MarkImageStored.
bool CGenerateQuadPool::Accept(CGenerateQuadSlot& item, int status, bool completeOnZero) {
  CSkinInfo& skin = *item.item;
  // The scheduler reads the skin's flags on the user-interface thread.
  CSingleLock lock(&ItemLock(), TRUE);
  item.regenerate = 1;
  item.thumbnailPending = 1;
  ++skin.updateCount;
  skin.flags &= ~kSkinFlagForcedRefresh;
  skin.flags |= kSkinFlagImageArrived;
  if (status == 1 || (completeOnZero && status == 0)) {
    skin.flags |= kSkinFlagComplete;
    ++completeImages;
  }
  return true;
}

namespace {

// The renderer's block must be the bitmap file that the buffer holds: anything else would be
// drawn as garbage or read past the image.
bool IsPageBitmap(const CPageImageUpdate& update, const CSkinInfo& skin, std::size_t& length) {
  // The block must reach past the length field before that field may be read.
  if (!update.block || update.blockSize < kPageLengthOffset + 4) return false;
  const BYTE* b = update.block;
  length = GetU32(b + kPageLengthOffset);
  if (length > kPageBufferBytes || length < kPageHeaderBytes) return false;
  // A block may be shorter than its length field says; the copy is then limited to the bytes that
  // are there.
  if (length > update.blockSize) length = update.blockSize;
  if (b[0] != 'B' || b[1] != 'M' || GetU32(b + 14) != 40 || GetU16(b + 28) != 16 || GetU32(b + 30) != 0)
    return false;
  return static_cast<int>(GetU32(b + 18)) == skin.width && static_cast<int>(GetU32(b + 22)) == skin.height;
}

}  // namespace

// Copies a whole bitmap file, header included, into the record's buffer. The copy runs without
// ItemLock, relying on state 5 to keep the record from being erased. A refused block puts the skin
// in the failed set and leaves the state at 5, so the caller has to move the record on.
bool CGenerateQuadPool::AcceptImage(int id, const CPageImageUpdate& update) {
  CGenerateQuadSlot* item = nullptr;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    item = Find(id);
    if (!item || item->state != 5 || !item->item) return false;
  }
  CSkinInfo& skin = *item->item;
  std::size_t length = 0;
  if (!IsPageBitmap(update, skin, length)) {
    AddFailedQuad(skin.skinId);
    return false;
  }
  bool wasInSlot = false;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    wasInSlot = (skin.flags & kSkinFlagInSlot) != 0;
    skin.flags &= ~kSkinFlagInSlot;
  }
  if (wasInSlot) WriteBitmapHeader(item);
  // The buffer's copy keeps the second pair of values first: incoming 0, 1, 2, 3 are stored as 2,
  // 3, 0, 1.
  item->imageValues[0] = update.values[2];
  item->imageValues[1] = update.values[3];
  item->imageValues[2] = update.values[0];
  item->imageValues[3] = update.values[1];
  std::memcpy(item->buffer.get(), update.block, length);
  return Accept(*item, update.status, false);
}

// Takes bare pixels, either copied from update.pixels or written by update.fill straight behind
// the header. A 256 × -128 picture has 128 rows and needs 65536 bytes.
bool CGenerateQuadPool::AcceptBitmap(int id, const CPageBitmapUpdate& update) {
  CGenerateQuadSlot* item = nullptr;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    item = Find(id);
    if (!item || item->state != 5 || !item->item) return false;
  }
  CSkinInfo& skin = *item->item;
  // The height is widened before it is negated, since the smallest int has no positive
  // counterpart.
  const std::int64_t rows = update.height < 0 ? -static_cast<std::int64_t>(update.height) : update.height;
  const std::int64_t bytes = static_cast<std::int64_t>(update.width) * rows * 2;
  // The order of the tests matters: fill writes into the buffer, so it runs last, once the size is
  // known to fit. If it fails, the update is refused although the buffer may already have changed.
  if (update.width <= 0 || rows == 0 || bytes > static_cast<std::int64_t>(kPagePixelBytes) ||
      (!update.fill && (!update.pixels || update.pixelBytes < static_cast<std::size_t>(bytes))) ||
      (update.fill && !update.fill(item->buffer.get() + kPageHeaderBytes, static_cast<std::size_t>(bytes)))) {
    AddFailedQuad(skin.skinId);
    return false;
  }
  bool wasInSlot = false;
  {
    // The scheduler reads the skin's flags on the user-interface thread.
    CSingleLock lock(&ItemLock(), TRUE);
    wasInSlot = (skin.flags & kSkinFlagInSlot) != 0;
    skin.flags &= ~kSkinFlagInSlot;
  }
  if (wasInSlot) WriteBitmapHeader(item);
  item->imageValues[0] = update.values[2];
  item->imageValues[1] = update.values[3];
  item->imageValues[2] = update.values[0];
  item->imageValues[3] = update.values[1];
  if (!update.fill) std::memcpy(item->buffer.get() + kPageHeaderBytes, update.pixels, static_cast<std::size_t>(bytes));
  return Accept(*item, update.status, true);
}

// Sends queued jobs to 20 so no worker starts them, then waits for the busy ones. Five waits, four
// of 200 ms and one of 1000 ms, give them 1.8 seconds; records still busy at the sixth pass are
// marked abandoned. ItemLock is let go between passes so that workers can record their results.
void CGenerateQuadPool::StopAllItems(bool imageLockHeld) {
  CSingleLock image(&ImageLock(), !imageLockHeld);
  bool gaveUp = false;
  for (int pass = 1;; ++pass) {
    bool busy = false;
    {
      CSingleLock lock(&ItemLock(), TRUE);
      m_slots.ForEach([&busy](CGenerateQuadSlot& slot) {
        if (slot.state == 1 || slot.state == 9 || slot.state == 12) slot.state = 20;
        else if (IsBusyState(slot.state)) busy = true;
      });
    }
    if (!busy) break;
    if (pass == 6) {
      gaveUp = true;
      break;
    }
    plat::Sleep(pass < 5 ? 200 : 1000);
  }
  if (!imageLockHeld) image.Unlock();
  if (!gaveUp) return;
  CSingleLock lock(&ItemLock(), TRUE);
  m_slots.ForEach([](CGenerateQuadSlot& slot) {
    if (slot.state == 1 || slot.state == 9 || slot.state == 12) slot.state = 20;
    else if (IsBusyState(slot.state)) slot.abandon = 1;
  });
}

void SetTextureBudget(CTextureBudget& budget, int megabytes) {
  // The multiplication is done in 64 bits: 2048 megabytes is 2147483648 bytes, one more than a
  // 32-bit int holds.
  budget.budget[0] = static_cast<std::int64_t>(megabytes) * 1048576;
}

void ConfigureTextureBudget(CTextureBudget& budget, float detailLevelBytes) {
  SetTextureBudget(budget, static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_Xt)));
  budget.budget[1] = static_cast<std::int64_t>(detailLevelBytes);
}

// Holds 0 until a value is stored. With 0, the second budget in UpdateBudget accepts only pages
// that cost nothing.
std::atomic<std::int64_t>& PublishedThumbnailBudget() {
  static std::atomic<std::int64_t> bytes{0};
  return bytes;
}

void ReloadTextureBudget(CTextureBudget& budget) {
  SetTextureBudget(budget, static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_Xt)));
  budget.budget[1] = PublishedThumbnailBudget().load();
}

// At least 1, because with a limit of 0 RequestPage would answer 2 to every request.
int RendererSlotCount() {
  const int count = static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_Xs));
  return count > 0 ? count : 1;
}

// Gathers the records whose last job succeeded: loaded (3, 14), built (8) or stored (11). The
// pointers are good only until a record is erased, so keep ItemLock while using them.
void CGenerateQuadPool::CollectFinishedItems(std::vector<CGenerateQuadSlot*>& out) {
  m_slots.ForEachInState([](int state) { return state == 3 || state == 8 || state == 11 || state == 14; },
                         [&out](CGenerateQuadSlot& slot) { out.push_back(&slot); });
}

int CGenerateQuadPool::CollectItemsInState(std::vector<CGenerateQuadSlot*>& out, int state, int limit) {
  int count = 0;
  // A limit of -1 means no limit; 0 or another negative number collects nothing.
  if (limit != -1 && limit <= 0) return 0;
  // Stops at the limit: the frame asks for one or three records in a state.
  (void)m_slots.FindInState([state](int s) { return s == state; }, [&](CGenerateQuadSlot& slot) {
    out.push_back(&slot);
    ++count;
    return limit != -1 && count >= limit;
  });
  return count;
}

// An image that has arrived always counts. Otherwise the page must be in the cache, not be due for
// a forced refresh, and have a cache time that is unset or differs from the skin's timestamp.
bool NeedsPageLoad(const CSkinInfo* skin) {
  if (!skin) return false;
  if (skin->flags & kSkinFlagImageArrived) return true;
  if (!(skin->flags & kSkinFlagInTexture) || (skin->flags & kSkinFlagForcedRefresh)) return false;
  return skin->cache.modificationTime == 0 || skin->cache.modificationTime != skin->timestamp;
}

namespace {

float PoolDistance(const CPageQuad* quad, const float point[3]) {
  if (!quad) return 10000000.0f;
  const float dx = quad->centre[0] - point[0], dy = quad->centre[1] - point[1], dz = quad->centre[2] - point[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Gives a skin a new record. A cached page within 64 units is queued for loading, so something
// shows early, and kind and the statistics are not used on that path. Any other page starts at 0
// and waits for the renderer.
void CGenerateQuadPool::AcquireSlot(bool lockHeld, CSkinInfo* skin, CPageQuad* quad, const float viewPoint[3],
                                    int kind) {
  if (!skin) return;
  CSingleLock lock(&ItemLock(), !lockHeld);
  const float d = PoolDistance(quad, viewPoint);
  if ((skin->flags & kSkinFlagInTexture) && d <= 64.0f) {
    StartPageLoad(skin, quad, d);
    return;
  }
  const int id = AllocateId();
  CGenerateQuadSlot& slot = *m_slots.Find(id);
  PoolFreshPage(slot);
  slot.item = skin;
  slot.quad = quad;
  slot.state = 0;
  slot.value = d;
  slot.requestTime = static_cast<int>(plat::ProcessClock());
  skin->jobId = id;
  Activate(slot, quad, viewPoint, kind);
}

void CGenerateQuadPool::StartPageLoad(CSkinInfo* skin, CPageQuad* quad, float value) {
  if (!skin) return;
  const int id = AllocateId();
  CGenerateQuadSlot& slot = *m_slots.Find(id);
  PoolFreshPage(slot);
  slot.item = skin;
  slot.quad = quad;
  slot.state = 1;
  slot.value = value;
  slot.requestTime = static_cast<int>(plat::ProcessClock());
  skin->jobId = id;
  AskWake(kJobLoad);
}

// Refuses a skin that already has a living record. When memory is short, the quad must be strictly
// nearer than farthestGranted, so nothing gets in while that is still 0.
bool CGenerateQuadPool::RequestSlotIfFits(bool lockHeld, CSkinInfo* skin, CPageQuad* quad, float value) {
  if (!skin || !quad) return false;
  CSingleLock lock(&ItemLock(), !lockHeld);
  if (skin->jobId != 0 && Find(skin->jobId)) return false;
  if (!HasRoomFor(budget, skin)) {
    float lookAhead[3];
    for (int i = 0; i < 3; ++i) lookAhead[i] = m_viewerPosition[i] + m_viewerDirection[i] * lookAheadFactor;
    if (!(PoolDistance(quad, lookAhead) < budget.farthestGranted)) return false;
  }
  return RequestSlot(true, skin, quad, value);
}

// Starts a new rendering for the record. A page on show (16) goes to 4 and keeps its material, so
// the wall does not go blank meanwhile; from any other state it starts at 0 with a fresh material.
// The skin's old result flags are dropped and the timing starts again.
void CGenerateQuadPool::Activate(CGenerateQuadSlot& slot, CPageQuad* quad, const float viewPoint[3], int kind) {
  slot.quad = quad;
  const float d = PoolDistance(quad, viewPoint);
  slot.state = slot.state == 16 ? 4 : 0;
  slot.value = d;
  if (slot.state == 0) PoolFreshPage(slot);
  if (CSkinInfo* skin = slot.item) {
    skin->flags &= ~(kSkinFlagRefresh | kSkinFlagComplete | kSkinFlagMarked);
    skin->selectionState = 2;
  }
  slot.stats = GenerateQuad();
  slot.stats.id1 = slot.item ? slot.item->skinId : 0;
  slot.stats.quadId = quad ? quad->id : 0;
  slot.stats.quadDistance = d;
  slot.stats.code1 = static_cast<BYTE>(kind);
  slot.statsStartTick = slot.statsWaitTick = plat::PerformanceCounter();
}

// Returns 0 when the page was started, 1 when there is no skin or its record is in 9 to 14, being
// stored or loaded from the cache, and 2 when maxActive pages are already under way.
int CGenerateQuadPool::RequestPage(CSkinInfo* skin, CPageQuad* quad, bool lockHeld, const float viewPoint[3],
                                   int kind) {
  if (!skin) return 1;
  CSingleLock lock(&ItemLock(), !lockHeld);
  if (CountActive() >= budget.maxActive) return 2;
  if (skin->jobId == 0) {
    // A skin that lost its jobId may still have a record; finding it avoids a second one for the
    // same page.
    if (const CGenerateQuadSlot* mine =
            m_slots.FindIf([skin](const CGenerateQuadSlot& slot) { return slot.state != 21 && slot.item == skin; }))
      skin->jobId = mine->id;
  }
  CGenerateQuadSlot* slot = skin->jobId != 0 ? Find(skin->jobId) : nullptr;
  // The id in the skin can be out of date: the record may be gone, unused, or handed to another
  // skin. Only one that points back at this skin is used again.
  if (!slot || slot->item != skin || slot->state == 21) {
    skin->jobId = 0;
    AcquireSlot(true, skin, quad, viewPoint, kind);
    return 0;
  }
  if (slot->state >= 9 && slot->state <= 14) return 1;
  Activate(*slot, quad, viewPoint, kind);
  return 0;
}

// Ends the rendering for a quad and books its statistics. The finish is first noted and then
// tried, so with an image still in states 5 to 8 it stays noted until ResetItemToIdle tries again.
void CGenerateQuadPool::FinishPage(int quadId, bool rendered) {
  CGenerateQuadSlot* const found = m_slots.FindIf(
      [quadId](const CGenerateQuadSlot& slot) { return slot.state != 21 && slot.quad && slot.quad->id == quadId; });
  if (!found) return;
  CGenerateQuadSlot& slot = *found;
  slot.stats.result = rendered ? 2 : 1;
  // Multiplying by 1000 before dividing keeps the milliseconds: 5000000 ticks at 10000000 per
  // second give 500. The max avoids a division by zero.
  slot.stats.generateMs = static_cast<LONG>(
      (plat::PerformanceCounter() - slot.statsStartTick) * 1000 / std::max<LONGLONG>(1, plat::PerformanceFrequency()));
  ++finishedPages;
  if (!rendered) ++finishedWithoutRenderer;
  CStatsManager::GetInstance()->AddGenerateQuad(slot.stats);
  slot.finishDeferred = 1;
  FinishDeferred(slot);
}

void CGenerateQuadPool::FinishDeferred(CGenerateQuadSlot& slot) {
  // The image is still being taken over or built: the page is stored once that is done, or
  // the last image of a page would never reach the cache while its wall stays in sight.
  if (!slot.finishDeferred || (slot.state >= 5 && slot.state <= 8)) return;
  slot.finishDeferred = 0;
  const CSkinInfo* skin = slot.item;
  // This is the same condition as in NeedsPageLoad; a change to one has to be made in the other.
  const bool thumbnail =
      skin && ((skin->flags & kSkinFlagImageArrived) ||
               ((skin->flags & kSkinFlagInTexture) && !(skin->flags & kSkinFlagForcedRefresh) &&
                (skin->cache.modificationTime == 0 || skin->cache.modificationTime != skin->timestamp)));
  if (thumbnail) {
    // Queues the page for storing; the value 200 is its rank in PickBestItem. A page with nothing
    // new to store is released through 20 instead.
    slot.state = 9;
    slot.value = 200;
    AskWake(kJobFinish);
  } else {
    slot.state = 20;
  }
}

bool CGenerateQuadPool::SetStateById(int id, int state) {
  CGenerateQuadSlot* slot = Find(id);
  if (!slot) return false;
  slot->state = state;
  slot->value = 0;
  return true;
}

// State 4 is included because such a page is still on show while its successor is rendered.
void CGenerateQuadPool::ReleaseShown() {
  m_slots.ForEach([](CGenerateQuadSlot& slot) {
    if (slot.state == 4 || slot.state == 16 || slot.state == 17) slot.state = 20;
  });
}

// Cuts down the cache requests in state 12, keeping those with the smallest value. With
// maxRequests 4 and seven requests, five stay queued and two are released; the stable sort leaves
// equal values in the order they were visited.
void CGenerateQuadPool::TrimRequests(bool lockHeld) {
  CSingleLock lock(&ItemLock(), !lockHeld);
  if (CountInState(12) <= budget.maxRequests) return;
  std::vector<CGenerateQuadSlot*> requested;
  m_slots.ForEach([&requested](CGenerateQuadSlot& slot) {
    if (slot.state != 12) return;
    slot.state = 15;
    requested.push_back(&slot);
  });
  std::stable_sort(requested.begin(), requested.end(),
                   [](const CGenerateQuadSlot* a, const CGenerateQuadSlot* b) { return a->value < b->value; });
  const std::size_t keep = static_cast<std::size_t>(budget.maxRequests) + 1;
  // The surplus is noted by id, since ReleaseSlot may erase a record and leave its pointer in
  // requested dangling.
  std::vector<int> release;
  for (std::size_t i = 0; i < requested.size(); ++i) {
    if (i < keep) requested[i]->state = 12;
    else release.push_back(requested[i]->id);
  }
  for (int id : release) {
    CGenerateQuadSlot* slot = Find(id);
    if (slot && !ReleaseSlot(id)) slot->state = 20;
  }
  m_slots.ForEach([](CGenerateQuadSlot& slot) {
    if (slot.state == 15) slot.state = 12;
  });
}
