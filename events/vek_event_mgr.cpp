/*
 * Runs a queue of numbered events on two lists. Posting appends to the pending list; a pass moves
 * pending events into the current list, runs their timers down and offers the due ones to the
 * callback, which decides whether an event is finished. A constant table gives each code its flags
 * and default delay, which steer posting, resets and promotion. Methods ending in Locked expect
 * the caller to hold m_lock, which is not recursive. Current events are unlinked by the pass
 * alone; elsewhere they are turned into an untimed None.
 */
#include "events/vek_event_mgr.h"

#include <array>
#include <initializer_list>

namespace Vekra {

namespace {

constexpr bool IsOneOf(std::int32_t code, std::initializer_list<std::int32_t> codes) {
  for (std::int32_t c : codes)
    if (c == code) return true;
  return false;
}

constexpr float DefaultDelay(std::int32_t code) {
  switch (code) {
    case TimerUniverseRequestResourceSummary:
    case TimerCityRequestResourceSummary:
    case CityConnectionError:
    case ForcedCityConnectionError:
    case TimerVillageRequestResponce:
    case TimerTemplateCityRequestResourceSummary:
    case TimerInDelayUpdateOnDataCheck:
    case TimerTestStartupWebPage: return 30;
    case VillageFileLoading: return 1;
    case TimerMinCityInDelayWait: return 20;
    case TimerMaxCityInDelayWait: return 600;
    case TimerInDelayUpdate: return 0.1f;
    case InCityLoadDelaySleep: return 10;
    case ChangeInstallerSlide: return 15;
    case TimerInCityStatsUpdate: return 60;
    case HideStartToolTip: return 10;
    case UpdateMouseIcon: return 0.05f;
    default: return 0;
  }
}

constexpr std::array<VekEventCodeRow, VekEventCodeCount> BuildTable() {
  std::array<VekEventCodeRow, VekEventCodeCount> rows{};
  std::int32_t code = 0;
// Each expansion fills the row at the running index, so the flags depend on a code's position in
// VEK_EVENT_CODES. Inserting a code in the middle shifts the meaning of these numbers; 42, for
// example, is TimerInDelayUpdate.
#define VEK_EVENT_ROW(name)                                                                           \
  rows[code] = {!IsOneOf(code, {42, 43, 66}), IsOneOf(code, {0, 32, 33, 77, 78, 84, 85, 86}),          \
                IsOneOf(code, {0, 9, 10, 11, 16, 26, 27, 46, 65, 77, 78, 84, 85, 86}), !IsOneOf(code, {92, 93}), \
                DefaultDelay(code), L## #name};                                                       \
  ++code;
  VEK_EVENT_CODES(VEK_EVENT_ROW)
#undef VEK_EVENT_ROW
  return rows;
}

constexpr std::array<VekEventCodeRow, VekEventCodeCount> VekEventCodeTable = BuildTable();
constexpr VekEventCodeRow kUnknownCodeRow{false, false, false, false, 0, L""};

bool ChecksCurrent(std::int32_t lists) { return lists == VEK_LIST_CURRENT || lists == VEK_LIST_BOTH; }
bool ChecksPending(std::int32_t lists) { return lists == VEK_LIST_PENDING || lists == VEK_LIST_BOTH; }

void Neutralise(CVekEvent& event) {
  event.code = None;
  event.timed = false;
}

}  // namespace

const VekEventCodeRow& GetVekEventCodeRow(std::int32_t code) {
  return code >= 0 && code < VekEventCodeCount ? VekEventCodeTable[code] : kUnknownCodeRow;
}

bool CVekEventProcessCallback::ProcessEvent(std::int32_t /*code*/) { return true; }

void CVekEventMgr::SetEventProcessCallback(CVekEventProcessCallback* callback) {
  std::scoped_lock lock(m_lock);
  m_callback = callback;
}

bool CVekEventMgr::IsCurrentLocked(std::int32_t code) const {
  for (const auto& event : m_current)
    if (event.code == code) return true;
  return false;
}

bool CVekEventMgr::IsQueuedLocked(std::int32_t code, std::int32_t lists) const {
  if (ChecksCurrent(lists) && IsCurrentLocked(code)) return true;
  if (ChecksPending(lists))
    for (const auto& event : m_pending)
      if (event.code == code) return true;
  return false;
}

void CVekEventMgr::RemoveEventsLocked(std::int32_t code) {
  // Rewritten in place because ProcessEvents may hold an iterator into m_current while its
  // callback runs unlocked.
  for (auto* list : {&m_current, &m_pending})
    for (auto& event : *list)
      if (event.code == code) Neutralise(event);
}

void CVekEventMgr::FlushNonPersistentLocked() {
  for (auto& event : m_current)
    if (!GetVekEventCodeRow(event.code).persistent) Neutralise(event);
  // Pending events can be unlinked, since no iterator into m_pending outlives the lock.
  m_pending.remove_if([](const CVekEvent& event) { return !GetVekEventCodeRow(event.code).persistent; });
}

void CVekEventMgr::PostEvent(std::int32_t code, bool timed, float delay, float total, std::int32_t lists) {
  std::scoped_lock lock(m_lock);
  if (code == StopLoading) {
    // Done before the flush: an older pending StopLoading becomes None, which is not persistent,
    // so the flush deletes it. The other way round it would stay queued as a None.
    RemoveEventsLocked(StopLoading);
    FlushNonPersistentLocked();
  } else if (GetVekEventCodeRow(code).unique && IsQueuedLocked(code, lists)) {
    // An event being handled is still on the current list, so a callback that reposts its own
    // unique code is refused unless `lists` leaves the current list out.
    return;
  }
  // Delay 30 with total 0 stores 30 as both the timer and the total.
  m_pending.push_back(CVekEvent{code, timed, delay, total != 0 ? total : delay});
}

void CVekEventMgr::PostDefaultEvent(std::int32_t code, std::int32_t lists) {
  PostEvent(code, true, GetVekEventCodeRow(code).defaultDelay, 0, lists);
}

bool CVekEventMgr::FindEvent(std::int32_t code, float* timer, float* total, std::int32_t lists) {
  std::scoped_lock lock(m_lock);
  const auto report = [&](const CVekEvent& event) {
    if (timer) *timer = event.timer;
    if (total) *total = event.total;
    return true;
  };
  if (ChecksCurrent(lists))
    for (const auto& event : m_current)
      if (event.code == code) return report(event);
  if (ChecksPending(lists))
    for (const auto& event : m_pending)
      if (event.code == code) return report(event);
  return false;
}

void CVekEventMgr::RemoveEvents(std::int32_t code) {
  std::scoped_lock lock(m_lock);
  RemoveEventsLocked(code);
}

void CVekEventMgr::ClearCurrent() {
  std::scoped_lock lock(m_lock);
  for (auto& event : m_current) Neutralise(event);
}

bool CVekEventMgr::IsCurrent(std::int32_t code) {
  std::scoped_lock lock(m_lock);
  return IsCurrentLocked(code);
}

void CVekEventMgr::FlushNonPersistent() {
  std::scoped_lock lock(m_lock);
  FlushNonPersistentLocked();
}

void CVekEventMgr::PromotePending() {
  std::scoped_lock lock(m_lock);
  bool resetting = IsCurrentLocked(StopLoading);
  // With 32, 0, 35, 9 pending and no reset current, 32 moves over, 0 moves and starts the reset,
  // 35 is discarded and 9 still moves because its row is kept during a reset.
  while (!m_pending.empty()) {
    const std::int32_t code = m_pending.front().code;
    if (resetting && !GetVekEventCodeRow(code).keptDuringReset) {
      m_pending.pop_front();
      continue;
    }
    if (code == StopLoading) resetting = true;
    m_current.splice(m_current.end(), m_pending, m_pending.begin());
  }
}

void CVekEventMgr::ProcessEvents(float elapsedSeconds) {
  if (m_inPass) return;
  m_inPass = true;
  PromotePending();
  // Only this thread, inside the pass, unlinks current events, so `it` stays valid while the
  // lock is let go for the callback; other threads change events only in place, under the lock.
  std::unique_lock lock(m_lock);
  for (auto it = m_current.begin(); it != m_current.end();) {
    CVekEvent& event = *it;
    // A timer of 0.05 with frames of 0.016 goes to 0.034, 0.018 and 0.002, then fires in the
    // fourth pass.
    if (event.timed && event.timer > elapsedSeconds) {
      event.timer -= elapsedSeconds;
      ++it;
      continue;
    }
    // A refused event keeps a zero timer and is therefore due again at the next pass.
    if (event.timed) event.timer = 0;
    CVekEventProcessCallback* callback = m_callback;
    if (!callback) {
      it = m_current.erase(it);
      continue;
    }
    // Copied before the unlock, because the event may be rewritten to None during the callback and
    // the reset check below needs the code that was delivered.
    const std::int32_t code = event.code;
    lock.unlock();
    const bool done = callback->ProcessEvent(code);
    lock.lock();
    if (done) {
      it = m_current.erase(it);
    } else if (code == StopLoading) {
      break;  // nothing behind an unfinished reset fires or counts down
    } else {
      ++it;
    }
  }
  lock.unlock();
  m_inPass = false;
}

}  // namespace Vekra
