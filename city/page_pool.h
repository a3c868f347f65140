// The page records of the city: one per skin, carrying its page image from the moment it is
// wanted to the finished texture. The record's state is the hand-over point between the
// user-interface thread, the renderer's image threads and the city workers.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "city/city.h"
#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/thread/sync.h"
#include "serialization/stats_events.h"

class CSkinInfo;
class C3DMaterial;

// The page image buffer: a 16-bit bitmap file, its length word and spare bytes.
inline constexpr std::size_t kPageHeaderBytes = 54;
inline constexpr std::size_t kPagePixelBytes = 1048576;
inline constexpr std::size_t kPageLengthOffset = 1048630;
inline constexpr std::size_t kPageBufferBytes = 1048650;
inline constexpr std::uint32_t kPageFileBytes = 1048630;

// Skin flags read or written by the page pipeline beyond those of city.h.
inline constexpr std::uint32_t kSkinFlagExcluded = 0x04;
inline constexpr std::uint32_t kSkinFlagLowPriority = 0x800;
inline constexpr std::uint32_t kSkinFlagRendererHeld = 0x8000;

// What the page pipeline reads of a scene quad.
struct CPageQuad {
  int id = 0;
  float centre[3] = {0, 0, 0};
  float normal[3] = {0, 0, 1};
  bool singleView = false;  // also skips the facing test
  bool inFront = true;      // in front of the viewer
  // The next quad showing the same page item, round a ring back to this one; null unless the
  // quad is marked as sharing its item.
  const CPageQuad* nextOfItem = nullptr;
};

// A record's page buffer (kPageBufferBytes). A record kept for reuse has its buffer cleared by
// the first access after the release rather than at the release itself: the budget releases up to
// three records a frame on the user-interface thread, and the next page is written by a worker.
// Whoever holds the record (by its state) is the only one to touch the bytes, so the mark needs
// no more than that hand-over.
class CPageBuffer {
public:
  CPageBuffer();
  BYTE* get() const;
  BYTE& operator[](std::size_t index) const { return get()[index]; }
  // The bytes read as zero from the next access on.
  void ClearLater() { m_clear.store(true, std::memory_order_relaxed); }

private:
  std::unique_ptr<BYTE[]> m_bytes;
  mutable std::atomic<bool> m_clear{false};
};

// The fields of a record that the budget reads for every shown record each frame. The pool's
// store keeps them in an array beside the states, so that walk reads adjacent memory rather
// than records spread over 200-odd bytes each.
struct CPageRecordHot {
  CPageQuad* quad = nullptr;
  float value = 0;
  int size = 0;  // memory size of the page texture, 0 until first asked
  BYTE noLargeTexture = 1;
};

struct CGenerateQuadSlot {
  CGenerateQuadSlot();
  // A record of the pool's store keeps its state and hot fields in the store's arrays (reset
  // to 21 and the defaults).
  CGenerateQuadSlot(int& stateCell, CPageRecordHot& hotCell);
  CGenerateQuadSlot(const CGenerateQuadSlot&) = delete;
  CGenerateQuadSlot& operator=(const CGenerateQuadSlot&) = delete;

private:
  int m_ownState = 21;
  CPageRecordHot m_ownHot;

public:
  int id = 0;
  int& size;
  int& state;
  CSkinInfo* item = nullptr;
  std::uintptr_t aux = 0;
  CPageQuad*& quad;
  float& value;
  BYTE& noLargeTexture;
  BYTE abandon = 0;
  BYTE regenerate = 0;
  BYTE thumbnailPending = 0;
  // The page's generation ended while its image was still on the way to the texture.
  BYTE finishDeferred = 0;
  std::uint16_t imageValues[4] = {0, 0, 0, 0};
  CPageBuffer buffer;  // zeroed
  GenerateQuad stats;
  LONGLONG statsStartTick = 0;
  LONGLONG statsWaitTick = 0;
  int requestTime = 0;
  boost::shared_ptr<C3DMaterial> pageMaterial;
  boost::shared_ptr<C3DMaterial> thumbnailMaterial;
  // The generate indicator on the quad (its object is the city's, on the user-interface thread)
  // and how long it has shown.
  bool hasIndicator = false;
  float indicatorTime = 0;
};
using CLoadedItem = CGenerateQuadSlot;

// One image update of the renderer: its four values, the image block and its status.
struct CPageImageUpdate {
  std::uint16_t values[4] = {0, 0, 0, 0};
  const BYTE* block = nullptr;
  std::size_t blockSize = 0;
  int status = 0;  // 1: complete
};

// A bitmap update: 16-bit pixel rows, top row first when height is negative.
struct CPageBitmapUpdate {
  std::uint16_t values[4] = {0, 0, 0, 0};
  int status = 0;  // 0 and 1 count as complete
  int width = 0;
  int height = 0;
  const BYTE* pixels = nullptr;
  std::size_t pixelBytes = 0;
  // Set instead of the pixels: writes the page into the record's buffer; false when it cannot.
  std::function<bool(BYTE* page, std::size_t bytes)> fill;
};

// The texture memory budget; the scheduler reads and the city's budget pass writes it.
struct CTextureBudget {
  std::int64_t budget[2] = {0, 0};
  std::int64_t used[2] = {0, 0};
  int maxActive = 1;  // renderer-slot count ("Xs")
  int maxRequests = 5;
  int kept = 8;
  bool overCommitted = false;
  float farthestGranted = 0;  // the distance limit for quads queued without room
};

// The records by id, in blocks of adjacent cells. The budget and the scheduler walk every record
// each frame; records allocated one by one lie between their 1 MiB page buffers, so such a walk
// costs a TLB miss and a cache miss per record. Ids are small (freed ones are reused), so a
// record's cell is fixed by its id and a walk in id order reads memory in order.
class CPageRecordStore {
public:
  // Ids start at 1; a record made under an id in use replaces it.
  CGenerateQuadSlot& Make(int id);
  CGenerateQuadSlot* Find(int id) const {
    return id > 0 && id < static_cast<int>(m_byId.size()) ? m_byId[static_cast<std::size_t>(id)] : nullptr;
  }
  bool Contains(int id) const { return Find(id) != nullptr; }
  void Erase(int id);
  void Clear();

  // In id order. The visit may erase the record it is given, nothing else.
  template <typename F>
  void ForEach(F&& visit) const {
    for (std::size_t id = 1; id < m_byId.size(); ++id)
      if (CGenerateQuadSlot* slot = m_byId[id]) visit(*slot);
  }
  // The first record in id order the test holds for, or null.
  template <typename F>
  CGenerateQuadSlot* FindIf(F&& test) const {
    for (std::size_t id = 1; id < m_byId.size(); ++id)
      if (CGenerateQuadSlot* slot = m_byId[id]; slot && test(*slot)) return slot;
    return nullptr;
  }
  // The walks that pick records by state read the dense state array and touch only the records
  // they pick: the budget and the scheduling count and collect among all records every frame.
  // In id order; the visit may erase the record it is given, nothing else.
  template <typename T, typename F>
  void ForEachInState(T&& wanted, F&& visit) const {
    (void)FindInState(wanted, [&visit](CGenerateQuadSlot& slot) {
      visit(slot);
      return false;
    });
  }
  // The first record whose state is wanted and for which `take` answers true, or null.
  template <typename T, typename F>
  CGenerateQuadSlot* FindInState(T&& wanted, F&& take) const {
    CGenerateQuadSlot* found = nullptr;
    (void)FindIdInState(wanted, [&](int, CGenerateQuadSlot& slot) {
      if (!take(slot)) return false;
      found = &slot;
      return true;
    });
    return found;
  }
  // As FindInState, handing over the record's id too (without reading the record for it).
  template <typename T, typename F>
  bool FindIdInState(T&& wanted, F&& take) const {
    return FindCellInState(wanted, [&take](Block& block, int id, std::size_t cell) {
      return take(id, *block.cells[cell]);
    });
  }
  // As FindIdInState for every wanted record, handing over its id, state cell and hot fields;
  // reads no record.
  template <typename T, typename F>
  void ForEachHotInState(T&& wanted, F&& visit) {
    (void)FindCellInState(wanted, [&visit](Block& block, int id, std::size_t cell) {
      visit(id, block.states[cell], block.hot[cell]);
      return false;
    });
  }
  // The state cell and hot fields of a record in the store (the id must be one).
  int& StateOf(int id) { return BlockOf(id).states[CellOf(id)]; }
  CPageRecordHot& HotOf(int id) { return BlockOf(id).hot[CellOf(id)]; }
  template <typename T>
  int CountInState(T&& wanted) const {
    int count = 0;
    for (const auto& block : m_blocks) {
      if (!block) continue;
      for (const int state : block->states) count += state != kNoRecord && wanted(state);
    }
    return count;
  }

private:
  static constexpr std::size_t kBlockCells = 64;
  static constexpr int kNoRecord = -0x7fffffff;
  struct Block {
    Block() { states.fill(kNoRecord); }
    std::array<int, kBlockCells> states;
    std::array<CPageRecordHot, kBlockCells> hot;
    std::array<std::optional<CGenerateQuadSlot>, kBlockCells> cells;
  };
  // The cells whose state is wanted, in id order, until `take` (block, id, cell) answers true.
  template <typename T, typename F>
  bool FindCellInState(T& wanted, F&& take) const {
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
      Block* const block = m_blocks[b].get();
      if (!block) continue;
      for (std::size_t i = 0; i < kBlockCells; ++i) {
        const int state = block->states[i];
        if (state == kNoRecord || !wanted(state)) continue;
        if (take(*block, static_cast<int>(b * kBlockCells + i), i)) return true;
      }
    }
    return false;
  }
  Block& BlockOf(int id) { return *m_blocks[static_cast<std::size_t>(id) / kBlockCells]; }
  static std::size_t CellOf(int id) { return static_cast<std::size_t>(id) % kBlockCells; }
  std::vector<std::unique_ptr<Block>> m_blocks;
  std::vector<CGenerateQuadSlot*> m_byId;  // null where no record is
};

enum EPageJobKind : int { kJobAny = 0, kJobFinish = 1, kJobLoad = 2, kJobBuild = 3 };
inline constexpr int kNoPendingWake = 4;
// A worker type's place in the set of pending wakes.
inline constexpr unsigned WakeBit(int type) { return 1u << type; }
inline constexpr int kUnknownItemState = 22;

class CGenerateQuadPool : public CTVekSingleton<CGenerateQuadPool> {
public:
  CGenerateQuadPool() = default;
  CGenerateQuadPool(const CGenerateQuadPool&) = delete;
  CGenerateQuadPool& operator=(const CGenerateQuadPool&) = delete;

  // Map upkeep (the page slots' pool operations build on these). Insert makes a record in 21.
  CGenerateQuadSlot& Insert(int id);
  void Clear();
  // As Clear then `count` AllocateIds, but records 1 to `count` keep their cells and page buffers
  // (read as zero on next use): a benchmark starts each frame from the same pool this way, where
  // Clear would make and zero a fresh buffer for every record. Callers hold the item lock.
  void RestartRecords(int count);
  // Page-image slot ids: a released record kept for reuse (state 21) first, then an id whose
  // record was deleted, then a fresh one; the record exists afterwards. Callers hold the item lock.
  int AllocateId();
  // Keeps the record for reuse (zeroed, state 21) while fewer than `budget.kept` are kept, else
  // deletes it and keeps its id; false for an unknown id. Callers hold the item lock.
  bool ReleaseSlot(int id);
  // A new record in state 12 for the skin's page near the viewer; false without a skin.
  bool RequestSlot(bool lockHeld, CSkinInfo* skin, CPageQuad* quad, float value);
  // Requesting a page for a skin's quad (view points are x, y, z). AcquireSlot: a near skin with
  // content is loaded from the cache (StartPageLoad, state 1), any other gets a record in 0 and
  // is activated. RequestSlotIfFits: RequestSlot when the page fits a budget or the quad lies
  // nearer than the farthest granted page. RequestPage: 2 when all renderer slots are active,
  // 1 when the skin's record is busy with a thumbnail or nearby page (9 to 14), else 0.
  void AcquireSlot(bool lockHeld, CSkinInfo* skin, CPageQuad* quad, const float viewPoint[3], int kind);
  void StartPageLoad(CSkinInfo* skin, CPageQuad* quad, float value);
  bool RequestSlotIfFits(bool lockHeld, CSkinInfo* skin, CPageQuad* quad, float value);
  void Activate(CGenerateQuadSlot& slot, CPageQuad* quad, const float viewPoint[3], int kind);
  int RequestPage(CSkinInfo* skin, CPageQuad* quad, bool lockHeld, const float viewPoint[3], int kind);
  // A page's generation ended: its record makes a thumbnail and stores the page (9, worker 1)
  // when the skin needs it, else it is released (20). A record still in the image states (5 to
  // 8) does so once its texture is shown or its image refused (FinishDeferred). Callers hold the
  // item lock.
  void FinishPage(int quadId, bool rendered);
  void FinishDeferred(CGenerateQuadSlot& slot);
  bool SetStateById(int id, int state);
  void ReleaseShown();
  // More than `maxRequests` records in 12: the lowest valued maxRequests + 1 stay, the rest go.
  void TrimRequests(bool lockHeld);
  // Finished page events handed to the statistics (tests read the counts).
  int finishedPages = 0;
  int finishedWithoutRenderer = 0;

  // Grants the shown records (16, 17) by distance from the look-ahead point (a page shown on
  // several quads by its nearest): the large texture (18) while the large budget lasts, then the
  // thumbnail (19) while the thumbnail budget lasts, the rest are released (20). A record without
  // a valid large texture counts 0 bytes.
  void UpdateBudget();
  // The generate indicators' time grows by the frame's seconds. Callers hold the item lock.
  void AdvanceIndicators(float elapsed);
  // Frees every record but those a worker or the renderer holds (busy states): those are marked
  // abandon and freed by SweepAbandoned once their worker has reported. With none held the pool
  // is cleared (ids start at 1 again). Takes the item lock.
  void ReleaseAllPages();
  // Frees the abandoned records no longer busy; the number freed. Takes the item lock.
  int SweepAbandoned();
  CGenerateQuadSlot* Find(int id);

  // Callers hold the item lock unless said.
  bool QueueSkinItem(bool lockHeld, CSkinInfo* skin, CPageQuad* quad, float priority);
  int PickBestItem(int kind);
  bool StartItem(int id, int& state);
  int DequeueItem(int& state, int kind);
  bool ResetIfCancelled(int id);
  bool RecordLoadOutcome(int id, bool success);
  bool RecordFinishOutcome(int id, bool success);
  void FinishItem(int id);  // takes the lock itself after the store step
  void FinishItemAndWake(int id);
  void FinishAllPending();  // locks
  bool MarkTextureBuilt(int id);
  bool MarkImageArriving(int id);
  void MarkImageStored(int id);  // locks
  void ResetItemToIdle(int id);  // locks
  int GetItemState(int id);
  int CountInState(int state);
  int CountActive();
  bool AnyItemBusy();
  bool FindByQuad(int skinId, CGenerateQuadSlot*& item, bool lockHeld);
  bool IsItemValidForSkin(const CSkinInfo* skin);
  bool IsItemValidForSkinId(int itemId, int skinId);
  // Without the lock while the item is in 5; false leaves the buffer's pixels as they were.
  bool AcceptImage(int id, const CPageImageUpdate& update);
  bool AcceptBitmap(int id, const CPageBitmapUpdate& update);
  void StopAllItems(bool imageLockHeld);
  // Build the textures of items in 6 on the calling thread: every one (holding the item lock
  // throughout), or the best one (city_workers.cpp, which holds the build job).
  void BuildAllStoredImages();
  void BuildBestStoredImage();

  // Items in 3, 8, 11 or 14; items in `state`, at most `limit` unless it is -1 (their number).
  void CollectFinishedItems(std::vector<CGenerateQuadSlot*>& out);
  int CollectItemsInState(std::vector<CGenerateQuadSlot*>& out, int state, int limit);

  // The look-ahead point of QueueSkinItem: viewer position plus direction times this factor.
  void SetViewer(const float position[3], const float direction[3]);
  float lookAheadFactor = 1.35f;
  const float* viewerPosition() const { return m_viewerPosition; }
  const float* viewerDirection() const { return m_viewerDirection; }
  std::set<int> nearbyQuads;  // the controller's quads around the viewer

  // Skin ids whose page image was refused or failed (the slot table adds the renderer's failures).
  void AddFailedQuad(int skinId);
  std::set<int> FailedQuads();
  // Wakes a worker of the type; the workers install it.
  std::function<void(int type)> wakeWorker;

  CTextureBudget budget;
  // The worker types to wake at the next frame, one bit each (WakeBit): a wake asked while
  // another type's is pending is kept as well, or a page stored meanwhile would wait for a worker
  // nothing wakes.
  std::atomic<unsigned> pendingWakes{0};
  void AskWake(int type) { pendingWakes.fetch_or(WakeBit(type)); }
  // The pending wakes, now cleared.
  unsigned TakeWakes() { return pendingWakes.exchange(0); }
  std::atomic<int> completeImages{0};

  // The store step of FinishItem: writes the item's pixels to the texture cache. Without one
  // every store fails.
  std::function<bool(CGenerateQuadSlot& item)> storePage;

  // Walks in id order (the caller holds the item lock).
  template <typename F>
  void ForEach(F&& visit) {
    m_slots.ForEach(visit);
  }
  // Walks the records whose state is wanted, in id order, reading no other record, until `take`
  // answers true (the caller holds the item lock).
  template <typename T, typename F>
  void ForEachInStateUntil(T&& wanted, F&& take) {
    (void)m_slots.FindInState(wanted, take);
  }

private:
  bool Accept(CGenerateQuadSlot& item, int status, bool completeOnZero);

  CPageRecordStore m_slots;
  std::vector<std::uint64_t> m_budgetOrder;  // distance bits, then id; kept between frames
  std::vector<int> m_reuseIds;
  std::vector<int> m_freeIds;
  int m_nextId = 1;
  std::mutex m_failedLock;
  std::set<int> m_failedQuads;
  float m_viewerPosition[3] = {0, 0, 0};
  float m_viewerDirection[3] = {0, 0, 1};
};

// The standard material a generate indicator shows after `seconds`: 19 at first, 20 from
// 2.0 s, then one step further at each threshold up to 31 after 26.5 s.
std::uint32_t GenerateIndicatorMaterial(float seconds);

// The locks of the page pipeline, in the order they are taken.
CCriticalSection& CityLock();
CCriticalSection& ImageLock();
CCriticalSection& ItemLock();
CCriticalSection& SkinLock();
CCriticalSection& SlotLock();

// Writes the bitmap header for the skin's render size and the length word; nothing for null.
void WriteBitmapHeader(CGenerateQuadSlot* item);

// The distance of a scene quad from a point as the scheduler weighs it.
float DistanceToCityObject(const CPageQuad& quad, const float point[3], const float viewDirection[3],
                           const std::set<int>& nearbyQuads);
bool HasRoomFor(const CTextureBudget& budget, const CSkinInfo* skin);

// The texture budget from the settings: the first from "Xt" (megabytes), the second the detail
// level's byte count.
void SetTextureBudget(CTextureBudget& budget, int megabytes);
void ConfigureTextureBudget(CTextureBudget& budget, float detailLevelBytes);
// The thumbnail group's budget in bytes as the controller's cache limits publish it (0 until
// they do); every clearing of the pool takes it up again with the large budget from "Xt".
std::atomic<std::int64_t>& PublishedThumbnailBudget();
void ReloadTextureBudget(CTextureBudget& budget);
// The number of renderer slots, from "Xs"; 0 counts as 1.
int RendererSlotCount();

// Whether the skin's page must be loaded: asked for, or loaded with a stale cached image.
bool NeedsPageLoad(const CSkinInfo* skin);
