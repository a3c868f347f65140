// The switchboard of high-level events: a time-ordered queue that any thread may post to, the
// listeners registered per id, and the once-a-frame pump that delivers the due events on the
// user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/singleton.h"
#include "events/hl_event.h"

namespace Vekra {

class CVekIOStorageBox;

// A listener: a plain function; it reaches its owner through singletons. The event pointer is
// valid only during the call.
using HLEventCallback = void (*)(CHLEvent* event);

// Origin filter modes of the pump.
inline constexpr int HLE_FILTER_NORMAL = 0;
inline constexpr int HLE_FILTER_FOLLOWING = 1;
inline constexpr int HLE_FILTER_REPLAYING = 2;

// The HLE clock: wall milliseconds since 1970-01-01 UTC.
std::int64_t HLEventClockNow();

class CHLEventsMgr : public CTVekSingleton<CHLEventsMgr> {
public:
  CHLEventsMgr();
  ~CHLEventsMgr() override;

  // The manager owns the event from these calls on, whatever the result. Ids 34 and 193 are only
  // listener keys: such an event is deleted and false returned.
  bool PostEvent(std::unique_ptr<CHLEvent> event, std::int64_t delayMs);
  bool PostEventAt(std::unique_ptr<CHLEvent> event, std::int64_t dueTimeMs);
  // `trace` (the raiser's class and method) and `line` name the raiser for the debug log.
  bool PostEventTraced(std::unique_ptr<CHLEvent> event, const wchar_t* trace, int line, std::int64_t delayMs);
  // Delivers at once, unfiltered; the caller keeps the event.
  void DispatchEvent(CHLEvent* event);
  void DispatchEventTraced(std::unique_ptr<CHLEvent> event, const wchar_t* trace, int line);
  // Removes and deletes the queued events of the id (origin) without delivering them.
  bool CancelEvents(std::int32_t id);
  bool CancelEventsOfOrigin(std::int32_t origin);

  // Listeners are added and removed on the user-interface thread only; adding inside a callback
  // is allowed. A removal during a dispatch takes effect at once and the entry is dropped after it.
  void AddListener(HLEventCallback callback, std::int32_t id);
  void AddListenerForAll(HLEventCallback callback, bool externalOnly);
  void RemoveListener(HLEventCallback callback);

  // The pump: delivers (or drops, per the filter) every event due now, in queue order.
  void ProcessDueEvents(int filterMode, bool cityViewShown);
  // The same for the due events of one id; the others stay queued as they were.
  void ProcessDueEventsOfId(int filterMode, bool cityViewShown, std::int32_t id);
  // True when the pump drops the event.
  static bool IsFilteredOut(const CHLEvent* event, int filterMode, bool cityViewShown);
  void ClearQueue();

  // The queue as an event count, then per event its offset from the first due time and a box.
  virtual bool Serialize(CVekIOStorageBox* box);
  // Replaces the queue; the loaded events keep their spacing, the first due at once. An offset
  // outside 0 to kMaxLoadedOffsetMs (a damaged or hostile file) is taken as the nearer end.
  virtual bool Load(CVekIOStorageBox* box);
  static constexpr std::int64_t kMaxLoadedOffsetMs = 24LL * 60 * 60 * 1000;

  std::size_t QueuedCount() const;
  // The queued events of one id.
  std::size_t QueuedCountOf(std::int32_t id) const;

private:
  bool Insert(std::unique_ptr<CHLEvent> event, std::int64_t dueTimeMs);
  template <class Pred>
  bool CancelMatching(Pred matches);
  template <class Pred>
  void DeliverDue(int filterMode, bool cityViewShown, Pred take);

  mutable std::mutex m_lock;  // guards the queue only
  std::multimap<std::int64_t, std::unique_ptr<CHLEvent>> m_queue;
  std::multimap<std::int32_t, HLEventCallback> m_listeners;
  int m_dispatchDepth = 0;
  bool m_removedDuringDispatch = false;
};

// The gate through which the main view runs the pump once per frame; a call made while a pump is
// running further up the stack does nothing.
class CHLEventMsgFlow : public CTVekSingleton<CHLEventMsgFlow> {
public:
  void PumpEvents();

private:
  std::atomic<std::int32_t> m_counter{0};
};

// The services above the pump, registered at start-up by their owners: the group session
// (groups/) and the main view (app/). Unset, the user follows nobody, no group step runs and the
// city view counts as not shown.
struct HLEventGroupHooks {
  bool (*isFollowerMode)() = nullptr;
  bool (*isCatchupMode)() = nullptr;
  void (*doFrameStep)() = nullptr;
};
void SetHLEventGroupHooks(const HLEventGroupHooks& hooks);
void SetHLEventMainViewStateHook(int (*mainViewState)());

// The main view state in which the 3D city is shown.
inline constexpr int kMainViewStateCity = 26;

// The pump's filter mode: following a leader (follower or catch-up mode) wins, then an HLE replay
// (recorder mode 6), else normal.
int ChooseHLEventFilterMode(int recorderMode);
// Whether the main view state (as its hook reports it) shows the city.
bool IsHLEventCityViewShown();

}  // namespace Vekra
