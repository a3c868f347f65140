/*
 * Passes skins to a fixed set of renderer slots and submits their pages one at a time from a
 * background thread. AssignRendererSlot marks a slot pending and signals; the dispatcher takes the
 * lowest pending slot, runs the request function without the slot lock and clears the pending mark
 * once the request is accepted. The renderer answers through SlotStateChanged, RequestEnded and
 * OnImageUpdate, which give the slot back or hand the image to the page pool. Table and thread
 * share one State by shared_ptr. Locks that are held together are taken in the order city, image,
 * item, slot.
 */
#include "city/page_slots.h"

#include <chrono>

#include "city/skin_table.h"
#include "engine/d3d_app.h"
#include "platform/nspr/lock.h"
#include "platform/thread/win_thread.h"
#include "platform/time/time.h"

struct CPageSlotTable::State {
  RCLock lock;
  RCCondition condition{&lock};
  // Remembers a wake-up sent while the dispatcher is busy. Several signals merge into one, so the
  // dispatcher has to signal itself when more slots are pending.
  bool signal = false;  // under lock
  std::vector<CRendererSlot> slots;  // under SlotLock()
  RequestPage request;
  std::atomic<bool> generationRunning{false};
  // True until StartDispatcher runs, so a table without a thread counts as ended.
  std::atomic<bool> exited{true};
  std::atomic<bool> quitting{false};
  std::atomic<bool> generationEnabled{false};
  std::atomic<bool> stopping{false};
  std::atomic<bool> cityPresent{true};
  std::atomic<bool> imageApplied{false};
  std::atomic<int> loadSequence{0};
  std::atomic<int> extraDelay{0};
  std::atomic<bool> focusedQuadLoading{false};
  std::atomic<bool> slotAssigned{false};
  std::array<LONGLONG, CPageSlotTable::kAssignSteps> assignSteps{};  // user-interface thread only

  // The flag is set under the lock before the notification, so a dispatcher that is just about to
  // wait cannot miss it.
  void Signal() {
    RCEnter hold(&lock);
    signal = true;
    condition.Notify();
  }
};

namespace {

// Read on every renderer-slot assignment: each hook on its own, without a lock.
std::atomic<bool (*)()> g_inGroup{nullptr};
std::atomic<void (*)(std::int32_t)> g_deliverDueEventsOfId{nullptr};
std::atomic<int (*)()> g_focusSkinId{nullptr};

// A caller tests and calls the same copied pointer, even if SetPageSlotHooks runs in between. The
// three loads are separate, so one copy may mix old and new hooks.
PageSlotHooks SlotHooks() {
  PageSlotHooks hooks;
  hooks.inGroup = g_inGroup.load(std::memory_order_acquire);
  hooks.deliverDueEventsOfId = g_deliverDueEventsOfId.load(std::memory_order_acquire);
  hooks.focusSkinId = g_focusSkinId.load(std::memory_order_acquire);
  return hooks;
}

// The shared_ptr is taken by value: it keeps the state alive for a thread that StopDispatcher had
// to detach.
void DispatcherBody(std::shared_ptr<CPageSlotTable::State> state) {
  // Submitting pages must not take time from drawing the frame.
  (void)plat::SetCurrentThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
  CPageSlotTable::State& s = *state;
  while (s.generationRunning && !s.quitting) {
    {
      RCEnter hold(&s.lock);
      while (!s.signal && s.generationRunning && !s.quitting) s.condition.Wait();
      // Cleared before the scan, so that a slot assigned during the scan or the request sets it
      // again and gets another pass.
      s.signal = false;
    }
    if (!s.generationRunning || s.quitting) break;
    // The signal is used up here while generation is off; the slots stay pending until the next
    // signal.
    if (!s.generationEnabled) continue;
    int taken = -1;
    CSkinInfo* skin = nullptr;
    BYTE requestValue = 0;
    {
      CSingleLock lock(&SlotLock(), TRUE);
      for (std::size_t i = 0; i < s.slots.size(); ++i) {
        if (!s.slots[i].mode) continue;
        // Makes WaitForCityWorkersIdle wait for this slot. The fields are copied out because the
        // request runs without the slot lock.
        s.slots[i].inGeneration = 1;
        taken = static_cast<int>(i);
        skin = s.slots[i].skin;
        requestValue = s.slots[i].requestValue;
        break;
      }
    }
    if (taken < 0) continue;
    // The request is given 45 s, so holding the slot lock across it would block every other user
    // of the table. A slot without a skin counts as refused.
    const bool sent = skin && s.request && s.request(*skin, taken, CPageSlotTable::kPageTimeoutMs, requestValue);
    CSingleLock lock(&SlotLock(), TRUE);
    // The table may have been made again meanwhile.
    if (static_cast<std::size_t>(taken) >= s.slots.size()) continue;
    CRendererSlot& slot = s.slots[static_cast<std::size_t>(taken)];
    slot.inGeneration = 0;
    if (sent) {
      slot.mode = 0;
      bool more = false;
      // One wake-up sends one page: with slots 0 and 2 pending, this pass sends 0 and the signal
      // below brings the pass for 2.
      for (const CRendererSlot& other : s.slots) more |= other.mode != 0;
      lock.Unlock();
      if (more) s.Signal();
    } else {
      // Refused: the slot stays pending and is tried again after a pause.
      lock.Unlock();
      // No lock is held during the pause, so the skin can be released meanwhile; the next pass
      // then finds the slot no longer pending.
      plat::Sleep(1000);
      s.Signal();
    }
  }
  // Set as the last step: StopDispatcher joins only after seeing it, so that the join has next to
  // nothing to wait for.
  s.exited = true;
}

// The renderer gave the slot back: free again, or once the stop of the loaders has ended.
void GiveBack(const CPageSlotTable::State& state, CRendererSlot& slot) {
  slot.rendererBusy = 0;
  // During a stop the slot is not offered to a new skin. ResetSlots frees it later, as does
  // StartGenerationWait once it has no skin. The caller holds the slot lock.
  if (state.generationEnabled && state.stopping) slot.deferredRelease = 1;
  else slot.send = 1;
}

}  // namespace

void SetPageSlotHooks(const PageSlotHooks& hooks) {
  g_inGroup.store(hooks.inGroup, std::memory_order_release);
  g_deliverDueEventsOfId.store(hooks.deliverDueEventsOfId, std::memory_order_release);
  g_focusSkinId.store(hooks.focusSkinId, std::memory_order_release);
}

// A negative count also gives one slot. Nothing is submitted until StartDispatcher has run and
// generation is enabled.
CPageSlotTable::CPageSlotTable(int slotCount, RequestPage request) : m_state(std::make_shared<State>()) {
  m_state->slots.resize(static_cast<std::size_t>(slotCount > 0 ? slotCount : 1));
  m_state->request = std::move(request);
}

CPageSlotTable::~CPageSlotTable() { StopDispatcher(); }

std::atomic<bool>& CPageSlotTable::generationEnabled() { return m_state->generationEnabled; }
std::atomic<bool>& CPageSlotTable::stopping() { return m_state->stopping; }
std::atomic<bool>& CPageSlotTable::cityPresent() { return m_state->cityPresent; }
std::atomic<bool>& CPageSlotTable::imageApplied() { return m_state->imageApplied; }
std::atomic<int>& CPageSlotTable::loadSequence() { return m_state->loadSequence; }
std::atomic<int>& CPageSlotTable::extraDelay() { return m_state->extraDelay; }
std::atomic<bool>& CPageSlotTable::focusedQuadLoading() { return m_state->focusedQuadLoading; }
std::atomic<bool>& CPageSlotTable::slotAssigned() { return m_state->slotAssigned; }
std::array<LONGLONG, CPageSlotTable::kAssignSteps> CPageSlotTable::assignStepTimes() const {
  return m_state->assignSteps;
}
bool CPageSlotTable::dispatcherExited() const { return m_state->exited; }

int CPageSlotTable::count() const { return static_cast<int>(m_state->slots.size()); }

// Returns a copy, which may be out of date once the lock is released. An index out of range,
// negative ones included, throws std::out_of_range.
CRendererSlot CPageSlotTable::slot(int index) {
  CSingleLock lock(&SlotLock(), TRUE);
  return m_state->slots.at(static_cast<std::size_t>(index));
}

// Finds the lowest free slot but does not reserve it: it stays free until AssignRendererSlot takes
// it. The index is written only when the result is true.
bool CPageSlotTable::FindFreeSlot(int& index) {
  if (!m_state->generationEnabled) return false;
  {
    CSingleLock items(&ItemLock(), TRUE);
    // Holds new requests back while 8 or more items are in state 9, even if slots are free.
    if (CGenerateQuadPool::GetInstance()->CountInState(9) >= kMaxItemsAwaitingStore) return false;
  }
  CSingleLock lock(&SlotLock(), TRUE);
  for (std::size_t i = 0; i < m_state->slots.size(); ++i) {
    if (!m_state->slots[i].send) continue;
    index = static_cast<int>(i);
    return true;
  }
  return false;
}

// Leaves out the item limit of FindFreeSlot, so it can be true when that function finds nothing.
bool CPageSlotTable::IsAnySlotFree() {
  if (!m_state->generationEnabled) return false;
  CSingleLock lock(&SlotLock(), TRUE);
  for (const CRendererSlot& slot : m_state->slots)
    if (slot.send) return true;
  return false;
}

void CPageSlotTable::AssignRendererSlot(int index, CSkinInfo* skin, BYTE requestValue) {
  if (!skin || index < 0 || index >= count()) return;
  std::array<LONGLONG, kAssignSteps>& steps = m_state->assignSteps;
  LONGLONG mark = plat::PerformanceCounter();
  // Each entry is the time since the previous step: counter values 100, 130 and 135 give 30 and 5.
  auto step = [&](int at) {
    const LONGLONG now = plat::PerformanceCounter();
    steps[static_cast<std::size_t>(at)] = now - mark;
    mark = now;
  };
  // The skin is filled in before its slot becomes pending, because the dispatcher may submit it
  // from that moment on.
  skin->slotIndex = static_cast<BYTE>(index);
  skin->loadSequence = ++m_state->loadSequence;
  // Drops the renderer mark of an earlier request. The excluded flag keeps the scheduler from
  // choosing the skin again.
  skin->flags = (skin->flags & ~kSkinFlagRendererHeld) | kSkinFlagInSlot | kSkinFlagExcluded;
  step(0);
  {
    CSingleLock lock(&SlotLock(), TRUE);
    CRendererSlot& slot = m_state->slots[static_cast<std::size_t>(index)];
    slot.skin = skin;
    slot.send = 0;
    slot.mode = 1;
    slot.requestValue = requestValue;
  }
  step(1);
  m_state->Signal();
  step(2);
  // Takes one from the counter without going below zero; a failed exchange reloads the value and
  // tries again. A counter of 3 slows the next three assignments by 200 ms each.
  int delay = m_state->extraDelay;
  while (delay > 0 && !m_state->extraDelay.compare_exchange_weak(delay, delay - 1)) {
  }
  if (delay > 0) plat::Sleep(200);
  step(3);
  const PageSlotHooks hooks = SlotHooks();
  // Id 0 is left out because the hook returns 0 for no focus, which would otherwise match a skin
  // without an id.
  if (hooks.focusSkinId && skin->skinId != 0 && skin->skinId == hooks.focusSkinId())
    m_state->focusedQuadLoading = true;
  m_state->slotAssigned = true;
  step(4);
}

void CPageSlotTable::SlotStateChanged(int slotIndex, int state) {
  CSingleLock city(&CityLock(), TRUE);
  CSingleLock lock(&SlotLock(), TRUE);
  if (slotIndex < 0 || slotIndex >= count()) return;
  CRendererSlot& slot = m_state->slots[static_cast<std::size_t>(slotIndex)];
  // State 1 means the renderer has taken the slot, 2 and 3 that it gives it back; other values
  // change nothing.
  if (state == 1) {
    if (!slot.send && slot.skin) {
      slot.rendererBusy = 1;
      slot.skin->flags |= kSkinFlagRendererHeld;
    } else {
      slot.send = 0;
      slot.rendererBusy = 1;
    }
  } else if (state == 2 || state == 3) {
    GiveBack(*m_state, slot);
  }
}

void CPageSlotTable::RequestEnded(int slotIndex, int skinId) {
  CSingleLock city(&CityLock(), TRUE);
  // The scheduler reads the skins' flags under the item lock.
  CSingleLock items(&ItemLock(), TRUE);
  CSingleLock lock(&SlotLock(), TRUE);
  if (slotIndex < 0 || slotIndex >= count()) return;
  CRendererSlot& slot = m_state->slots[static_cast<std::size_t>(slotIndex)];
  // If the slot now holds skin 12, a late answer for skin 11 is ignored. An empty slot accepts any
  // id, since it still has to be given back.
  if (slot.skin && slot.skin->skinId != skinId) return;
  if (slot.skin) slot.skin->flags |= kSkinFlagRendererHeld;
  GiveBack(*m_state, slot);
}

// Only switches generation on; a false value is ignored.
void CPageSlotTable::RendererAvailabilityChanged(bool available) {
  if (available) m_state->generationEnabled = true;
}

void CPageSlotTable::OnImageUpdate(CSkinInfo* skin, const CPageImageUpdate& update) {
  CSingleLock city(&CityLock(), TRUE);
  if (!m_state->cityPresent || !skin) return;
  CSingleLock image(&ImageLock(), TRUE);
  {
    CSingleLock lock(&SlotLock(), TRUE);
    // A free slot means the request was dropped, so its image comes too late. The slot lock is
    // released before the item lock is taken, to keep the lock order.
    if (skin->slotIndex >= m_state->slots.size() || m_state->slots[skin->slotIndex].send) return;
  }
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  CSingleLock items(&ItemLock(), TRUE);
  if (!pool.IsItemValidForSkin(skin)) return;
  if (update.status != 1) {
    items.Unlock();
    pool.AddFailedQuad(skin->skinId);
    return;
  }
  const int id = skin->jobId;
  int state = pool.GetItemState(id);
  // Waits while the item is in state 2, releasing the item lock so that the state can change.
  // After 50 pauses of 100 ms, about 5 s, the image is dropped.
  for (int polls = 0; state == 2; ++polls) {
    if (polls == kBusyItemPolls) return;
    items.Unlock();
    plat::Sleep(100);
    items.Lock();
    state = pool.GetItemState(id);
  }
  if (state < 0 || state > 4) return;
  m_state->imageApplied = true;
  // Marked before the item lock is released, because AcceptImage runs without it. A refused image
  // puts the item back to idle.
  pool.MarkImageArriving(id);
  items.Unlock();
  if (pool.AcceptImage(id, update)) {
    pool.MarkImageStored(id);
    // The texture is built by the build worker, which only this wakes.
    pool.AskWake(kJobBuild);
  } else {
    pool.ResetItemToIdle(id);
  }
  CFrameRate::GetInstance()->WakeUp();
}

int FocusSkinId() {
  const PageSlotHooks hooks = SlotHooks();
  return hooks.focusSkinId ? hooks.focusSkinId() : 0;
}

void CPageSlotTable::ReleaseSkinSlot(int index, const CSkinInfo* skin) {
  CSingleLock lock(&SlotLock(), TRUE);
  if (index < 0 || index >= static_cast<int>(m_state->slots.size())) return;
  CRendererSlot& slot = m_state->slots[static_cast<std::size_t>(index)];
  // The slot may have passed to another skin already; a late release must not empty it.
  if (slot.skin != skin) return;
  slot.skin = nullptr;
  // While the renderer is busy the slot stays taken, and GiveBack frees it later.
  if (!slot.rendererBusy) slot.send = 1;
  slot.mode = 0;
}

// Frees even the slots the renderer still reports busy, unlike ReleaseAll.
void CPageSlotTable::ResetSlots() {
  m_state->stopping = false;
  CSingleLock lock(&SlotLock(), TRUE);
  for (CRendererSlot& slot : m_state->slots) {
    slot.send = 1;
    slot.mode = 0;
    slot.deferredRelease = 0;
    slot.skin = nullptr;
  }
}

void CPageSlotTable::Recreate(int count) {
  CSingleLock lock(&SlotLock(), TRUE);
  m_state->slots.assign(static_cast<std::size_t>(count > 0 ? count : 1), CRendererSlot{});
}

void CPageSlotTable::ReleaseAll() {
  CSingleLock lock(&SlotLock(), TRUE);
  for (CRendererSlot& slot : m_state->slots) {
    slot.skin = nullptr;
    if (!slot.rendererBusy) slot.send = 1;
    slot.mode = 0;
  }
}

void CPageSlotTable::StopLoading() {
  // Set before the wait, so that slots given back meanwhile are deferred and not offered again.
  m_state->stopping = true;
  // The dispatcher uses a skin pointer during its request, so the wait comes before the skins are
  // taken out.
  WaitForCityWorkersIdle();
  {
    CSingleLock lock(&SlotLock(), TRUE);
    for (CRendererSlot& slot : m_state->slots) {
      slot.skin = nullptr;
      slot.send = 0;
    }
  }
  // Loaded quads are marked so that a later visit does not ask for them again.
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  CSingleLock items(&ItemLock(), TRUE);
  pool.ForEach([&](CGenerateQuadSlot& item) {
    if (item.state < 0 || item.state > 8 || !item.item || item.item->skinId == 0) return;
    pool.AddFailedQuad(item.item->skinId);
    item.item->flags |= kSkinFlagMarked;
  });
}

void CPageSlotTable::StartGenerationWait() {
  // The stop of the last load ends here: slots the renderer gives back are free again at once.
  m_state->stopping = false;
  bool pending = false;
  {
    CSingleLock lock(&SlotLock(), TRUE);
    for (CRendererSlot& slot : m_state->slots) {
      slot.inGeneration = 0;
      if (!slot.skin) {
        if (!slot.rendererBusy) slot.send = 1;
        continue;
      }
      // Skins whose page was already submitted are submitted again as well.
      slot.mode = 1;
      pending = true;
    }
  }
  if (pending) m_state->Signal();
}

// Clearing the pending marks on each pass leaves the dispatcher nothing new to take, and also
// drops a slot whose request was just refused. 74 pauses of 200 ms and one of 5 s make about 20 s;
// pass 76 returns even if a slot is still busy.
void CPageSlotTable::WaitForCityWorkersIdle() {
  for (int pass = 1;; ++pass) {
    bool busy = false;
    {
      CSingleLock lock(&SlotLock(), TRUE);
      for (CRendererSlot& slot : m_state->slots) {
        if (slot.inGeneration) busy = true;
        else slot.mode = 0;
      }
    }
    if (!busy || pass >= 76) return;
    if (pass == 75) {
      plat::Sleep(5000);
      continue;
    }
    plat::Sleep(200);
    // A group member that stops reporting is taken for gone: its status goes out meanwhile.
    const PageSlotHooks hooks = SlotHooks();
    if (hooks.inGroup && hooks.deliverDueEventsOfId && hooks.inGroup())
      hooks.deliverDueEventsOfId(kGroupStatusEvent);
  }
}

void CPageSlotTable::StartDispatcher() {
  if (m_thread.joinable()) return;
  // The flags are set before the thread starts, since its loop ends at once if generationRunning
  // is false.
  m_state->quitting = false;
  m_state->generationRunning = true;
  m_state->exited = false;
  m_thread = std::thread(DispatcherBody, m_state);
}

void CPageSlotTable::StopDispatcher() {
  if (!m_thread.joinable()) return;
  {
    CSingleLock lock(&SlotLock(), TRUE);
    m_state->generationRunning = false;
  }
  m_state->quitting = true;
  m_state->Signal();
  // A dispatcher inside a request gets up to 14 s; one that stays longer keeps its state and
  // ends by itself.
  for (int wait = 0; wait < 10 + 25 && !m_state->exited; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    m_state->Signal();
  }
  // A std::thread destroyed while joinable ends the program, so the thread is detached if it has
  // not finished.
  if (m_state->exited) m_thread.join();
  else m_thread.detach();
}
