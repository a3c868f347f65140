/*
 * Holds events in a map ordered by due time and hands them to listeners when the pump finds them
 * due. PumpEvents picks the filter mode, runs the group step and calls ProcessDueEvents;
 * DeliverDue then moves the due events out of the queue, and each one that passes IsFilteredOut
 * goes to DispatchEvent. The lock covers only the queue, and listeners run after it is released,
 * so they may post or cancel events themselves. Serialize and Load carry the queue through a
 * storage box with relative times.
 */
#include "events/hl_events_mgr.h"

#include <algorithm>
#include <vector>

#include "core/hook_points.h"
#include "events/recorder_mode.h"
#include "events/storage_box.h"
#include "platform/time/time.h"

namespace Vekra {

namespace {

HLEventGroupHooks g_groupHooks;
int (*g_mainViewState)() = nullptr;

// The condition holds only when all three hooks are set, though the pump tests each one separately
// and runs without them.
const CHookPointDeclaration g_groupHookPoint("high-level event pump: group session", [] {
  return g_groupHooks.isFollowerMode && g_groupHooks.isCatchupMode && g_groupHooks.doFrameStep;
});
const CHookPointDeclaration g_viewHookPoint("high-level event pump: main view state",
                                            [] { return g_mainViewState != nullptr; });

bool IsListenerKeyOnly(std::int32_t id) { return id == HLE_EXTMAX || id == HLE_MAX; }

}  // namespace

std::int64_t HLEventClockNow() { return plat::WallMilliseconds(); }

// The counts are globals that outlive a manager, so a new one starts them at 0.
CHLEventsMgr::CHLEventsMgr() { ResetHLEventQueuedCounts(); }

CHLEventsMgr::~CHLEventsMgr() { ClearQueue(); }

bool CHLEventsMgr::Insert(std::unique_ptr<CHLEvent> event, std::int64_t dueTimeMs) {
  if (!event) return false;
  if (IsListenerKeyOnly(event->GetId())) return false;  // the event dies here
  // Counted before the event becomes visible in the queue: the pump could otherwise take and lower
  // it first, find 0, and the late increment would leave a count of 1 with nothing waiting.
  IncHLEventQueuedCount(event->GetId());
  std::scoped_lock lock(m_lock);
  m_queue.emplace(dueTimeMs, std::move(event));  // after the events already due at that time
  return true;
}

bool CHLEventsMgr::PostEvent(std::unique_ptr<CHLEvent> event, std::int64_t delayMs) {
  const std::int64_t now = HLEventClockNow();
  return Insert(std::move(event), now + delayMs);
}

bool CHLEventsMgr::PostEventAt(std::unique_ptr<CHLEvent> event, std::int64_t dueTimeMs) {
  return Insert(std::move(event), dueTimeMs);
}

bool CHLEventsMgr::PostEventTraced(std::unique_ptr<CHLEvent> event, const wchar_t* /*trace*/, int /*line*/,
                                   std::int64_t delayMs) {
  if (!event) return false;
  return PostEvent(std::move(event), delayMs);
}

// Calls the listeners of the exact id, then those for external ids (0 to 33 only), then those for
// all ids. A callback already called under an earlier key is skipped: registered under 6 and
// HLE_MAX, it gets event 6 once. Registered twice under 6, it is called twice, as the first walk
// skips no repeats.
void CHLEventsMgr::DispatchEvent(CHLEvent* event) {
  if (!event) return;
  ++m_dispatchDepth;
  const std::int32_t id = event->GetId();
  std::vector<HLEventCallback> noted;
  // Walks the key's entries afresh at each step, so a listener added meanwhile under the key is
  // reached in this dispatch; multimap insertions leave the walk's position valid.
  const auto callKey = [&](std::int32_t key, bool skipNoted) {
    for (auto it = m_listeners.lower_bound(key); it != m_listeners.end() && it->first == key; ++it) {
      // Copied because the callback may remove itself, which nulls the entry, and noted needs the
      // pointer afterwards.
      const HLEventCallback callback = it->second;
      if (!callback) continue;
      if (skipNoted && std::find(noted.begin(), noted.end(), callback) != noted.end()) continue;
      callback(event);
      noted.push_back(callback);
    }
  };
  callKey(id, false);
  if (id >= 0 && id < HLE_EXTMAX) callKey(HLE_EXTMAX, true);
  callKey(HLE_MAX, true);
  // Only the outermost dispatch erases; a nested one ending at depth 1 would pull entries from
  // under the walk that called it.
  if (--m_dispatchDepth == 0 && m_removedDuringDispatch) {
    std::erase_if(m_listeners, [](const auto& entry) { return entry.second == nullptr; });
    m_removedDuringDispatch = false;
  }
}

void CHLEventsMgr::DispatchEventTraced(std::unique_ptr<CHLEvent> event, const wchar_t* /*trace*/, int /*line*/) {
  DispatchEvent(event.get());
}

// Matching events are moved to a local list and destroyed after the lock is released. Events a
// running DeliverDue has already taken are out of reach and still go to their listeners.
template <class Pred>
bool CHLEventsMgr::CancelMatching(Pred matches) {
  std::vector<std::unique_ptr<CHLEvent>> cancelled;
  {
    std::scoped_lock lock(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
      if (matches(*it->second)) {
        DecHLEventQueuedCount(it->second->GetId());
        cancelled.push_back(std::move(it->second));
        it = m_queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  return !cancelled.empty();
}

bool CHLEventsMgr::CancelEvents(std::int32_t id) {
  return CancelMatching([id](const CHLEvent& e) { return e.GetId() == id; });
}

bool CHLEventsMgr::CancelEventsOfOrigin(std::int32_t origin) {
  return CancelMatching([origin](const CHLEvent& e) { return e.GetOrigin() == origin; });
}

void CHLEventsMgr::AddListener(HLEventCallback callback, std::int32_t id) { m_listeners.emplace(id, callback); }

void CHLEventsMgr::AddListenerForAll(HLEventCallback callback, bool externalOnly) {
  AddListener(callback, externalOnly ? HLE_EXTMAX : HLE_MAX);
}

void CHLEventsMgr::RemoveListener(HLEventCallback callback) {
  if (m_dispatchDepth > 0) {
    // A running dispatch walks the table: null the entries now, drop them when it is over.
    for (auto& entry : m_listeners)
      if (entry.second == callback) {
        entry.second = nullptr;
        m_removedDuringDispatch = true;
      }
    return;
  }
  std::erase_if(m_listeners, [callback](const auto& entry) { return entry.second == callback; });
}

// The city view test applies in every mode. Local event 24 has both flags, so while following it
// passes with the city shown and is dropped without it; local event 40 lacks flag A and is dropped
// while following either way.
bool CHLEventsMgr::IsFilteredOut(const CHLEvent* event, int filterMode, bool cityViewShown) {
  if (!event) return true;
  const std::int32_t id = event->GetId();
  const std::int32_t origin = event->GetOrigin();
  if (!cityViewShown && HLEventNeedsCityView(id)) return true;
  switch (filterMode) {
    case HLE_FILTER_NORMAL:
      return origin != HLE_ORIGIN_LOCAL;
    case HLE_FILTER_FOLLOWING:
      if (origin == HLE_ORIGIN_RECORDER) return true;
      if (origin == HLE_ORIGIN_LOCAL) return !HLEventPassesWhileFollowing(id);
      return false;
    case HLE_FILTER_REPLAYING:
      return origin != HLE_ORIGIN_RECORDER;
    default:
      return false;
  }
}

// The batch is fixed before the first listener runs. An event posted by a listener with no delay
// goes to the queue, not the batch, so reposting cannot keep this loop going.
template <class Pred>
void CHLEventsMgr::DeliverDue(int filterMode, bool cityViewShown, Pred take) {
  const std::int64_t now = HLEventClockNow();
  std::vector<std::unique_ptr<CHLEvent>> due;
  {
    std::scoped_lock lock(m_lock);
    // Events due exactly now are included: with now at 1000, those due at 990 and 1000 are taken
    // and one due at 1001 stays.
    const auto end = m_queue.upper_bound(now);
    for (auto it = m_queue.begin(); it != end;) {
      if (take(*it->second)) {
        due.push_back(std::move(it->second));
        it = m_queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& event : due) {
    if (!IsFilteredOut(event.get(), filterMode, cityViewShown)) DispatchEvent(event.get());
    // Lowered only now, so a listener still sees the event it handles counted.
    DecHLEventQueuedCount(event->GetId());
    event.reset();
  }
}

void CHLEventsMgr::ProcessDueEvents(int filterMode, bool cityViewShown) {
  DeliverDue(filterMode, cityViewShown, [](const CHLEvent&) { return true; });
}

void CHLEventsMgr::ProcessDueEventsOfId(int filterMode, bool cityViewShown, std::int32_t id) {
  DeliverDue(filterMode, cityViewShown, [id](const CHLEvent& e) { return e.GetId() == id; });
}

void CHLEventsMgr::ClearQueue() {
  decltype(m_queue) dropped;
  {
    std::scoped_lock lock(m_lock);
    // With nothing queued the counts stay as they are, since a running pump may still hold counted
    // events.
    if (m_queue.empty()) return;
    // The swap lets the events be destroyed after the lock is released.
    dropped.swap(m_queue);
    ResetHLEventQueuedCounts();
  }
}

std::size_t CHLEventsMgr::QueuedCount() const {
  std::scoped_lock lock(m_lock);
  return m_queue.size();
}

std::size_t CHLEventsMgr::QueuedCountOf(std::int32_t id) const {
  std::scoped_lock lock(m_lock);
  std::size_t count = 0;
  for (const auto& [due, event] : m_queue)
    if (event->GetId() == id) ++count;
  return count;
}

// Events due at 5000 and 5250 are written as count 2 and offsets 0 and 250. The lock is held
// throughout, so an event's Serialize must not call back into the queue.
bool CHLEventsMgr::Serialize(CVekIOStorageBox* box) {
  if (!box) return false;
  std::scoped_lock lock(m_lock);
  bool ok = box->AppendInt(static_cast<std::int32_t>(m_queue.size()));
  const std::int64_t first = m_queue.empty() ? 0 : m_queue.begin()->first;
  for (const auto& [due, event] : m_queue) {
    ok = box->AppendInt64(due - first) && ok;
    auto eventBox = box->NewBox();
    if (!eventBox) {
      ok = false;
      continue;
    }
    event->Serialize(eventBox.get());  // an event that writes badly does not fail the queue
    ok = box->AppendBox(std::move(eventBox)) && ok;
  }
  return ok;
}

bool CHLEventsMgr::Load(CVekIOStorageBox* box) {
  ClearQueue();
  if (!box) return false;
  std::int32_t count = 0;
  if (!box->ReadInt(&count)) return false;
  if (count == 0) return true;
  // One reading of the clock serves all events and keeps their spacing: offsets 0 and 250 become
  // now and now + 250.
  const std::int64_t now = HLEventClockNow();
  bool ok = true;
  for (std::int32_t i = 0; i < count; ++i) {
    if (box->AtEnd()) return false;  // every further read would fail
    std::int64_t offset = 0;
    std::unique_ptr<CVekIOStorageBox> eventBox;
    // Both reads are made before either result is tested, so a failed offset does not leave its
    // box to be read as the next event's.
    const bool offsetRead = box->ReadInt64(&offset);
    const bool boxRead = box->ReadBox(&eventBox);
    if (!offsetRead || !boxRead) {
      ok = false;
      continue;
    }
    auto event = std::make_unique<CHLEvent>();
    // Bounded before the addition: the sum must not overflow, whatever the file says.
    offset = std::clamp<std::int64_t>(offset, 0, kMaxLoadedOffsetMs);
    // An event that fails to deserialize is dropped without making the load fail.
    if (event->Deserialize(eventBox.get())) PostEventAt(std::move(event), now + offset);
  }
  return ok;
}

// ---- the gate ----

void CHLEventMsgFlow::PumpEvents() {
  // Only the outermost call sees 1; a nested one sees 2, skips the work and brings the counter
  // back to 1.
  if (++m_counter == 1) {
    // The mode is chosen before the group step, so a change of following state made in that step
    // counts from the next pump, while the city view is asked for after it.
    const int mode = ChooseHLEventFilterMode(RecorderMode);
    if (g_groupHooks.doFrameStep) g_groupHooks.doFrameStep();
    CHLEventsMgr::GetInstance()->ProcessDueEvents(mode, IsHLEventCityViewShown());
  }
  --m_counter;
}

void SetHLEventGroupHooks(const HLEventGroupHooks& hooks) { g_groupHooks = hooks; }

void SetHLEventMainViewStateHook(int (*mainViewState)()) { g_mainViewState = mainViewState; }

int ChooseHLEventFilterMode(int recorderMode) {
  const bool following = (g_groupHooks.isFollowerMode && g_groupHooks.isFollowerMode()) ||
                         (g_groupHooks.isCatchupMode && g_groupHooks.isCatchupMode());
  if (following) return HLE_FILTER_FOLLOWING;
  return recorderMode == 6 ? HLE_FILTER_REPLAYING : HLE_FILTER_NORMAL;
}

bool IsHLEventCityViewShown() { return g_mainViewState && g_mainViewState() == kMainViewStateCity; }

}  // namespace Vekra
