/*
 * Fires scheduled entries one after another on a single thread. Schedule inserts an entry and
 * kicks the loop, which waits until the earliest is due, passes the hold check, fires it and then
 * either reinserts or deletes it. The set, the kick and the hold share one lock, which is free
 * while an entry fires, so fire may itself call Schedule. Destroying the timer deletes whatever is
 * still queued.
 */
#include "webview/update_timer.h"

#include <algorithm>
#include <chrono>

#include "webview/bitmap_source_proxy.h"
#include "webview/thread_context.h"

namespace {

constexpr std::int64_t kIdleWaitMs = 10000;
constexpr std::int64_t kStepMs = 1000;
constexpr PRUint32 kTimerStackBytes = 1000000;

}  // namespace

std::int64_t UpdateTimer::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

UpdateTimer::UpdateTimer() : UpdateTimer(*ThreadContext::GetInstance()) {}

UpdateTimer::UpdateTimer(ThreadContext& context)
    : RCThread(global, joinable, kTimerStackBytes), m_context(context) {
  SetPriority(high);
}

UpdateTimer::~UpdateTimer() {
  {
    RCEnter enter(&m_lock);
    m_stop = true;
    m_condition.NotifyAll();
  }
  // The loop still uses the entries until it ends, so they are deleted only after the join.
  Join();
  for (Timeable* t : m_entries) delete t;
}

bool UpdateTimer::Running() const { return m_context.appRunning && !m_stop; }

void UpdateTimer::Schedule(Timeable* t) {
  if (!t) return;
  if (!Running()) {
    delete t;
    return;
  }
  RCEnter enter(&m_lock);
  t->due = NowMs() + t->delay;
  m_entries.insert(t);
  m_kicked = true;
  m_condition.Notify();
}

void UpdateTimer::SetHold(bool held) {
  RCEnter enter(&m_lock);
  m_hold = held;
  if (!held) m_condition.NotifyAll();
}

bool UpdateTimer::WaitWhileHeld() {
  RCEnter enter(&m_lock);
  while (m_hold && Running()) {
    ++m_heldSteps;
    m_condition.SetTimeout(RCInterval::FromMilliseconds(kStepMs));
    m_condition.Wait();
  }
  return Running();
}

void UpdateTimer::RootFunction() {
  std::int64_t wait = 0;
  while (Running()) {
    {
      RCEnter enter(&m_lock);
      // Wakes when kicked, when the application stops, or when the wait is over; in steps of at
      // most a second, so that a stop is seen soon.
      const std::int64_t until = NowMs() + wait;
      while (!m_kicked && Running()) {
        const std::int64_t left = until - NowMs();
        if (left <= 0) break;
        m_condition.SetTimeout(RCInterval::FromMilliseconds(static_cast<PRUint32>(std::min(left, kStepMs))));
        m_condition.Wait();
      }
      m_kicked = false;
    }
    if (!Running()) break;
    Timeable* first = nullptr;
    {
      RCEnter enter(&m_lock);
      const std::int64_t now = NowMs();
      if (m_entries.empty()) {
        wait = kIdleWaitMs;
        continue;
      }
      first = *m_entries.begin();
      if (first->due > now) {
        // With due at 5000 and now at 3200 the wait is 1800, slept as steps of 1000 and 800 unless
        // a kick comes first.
        wait = first->due - now;
        continue;
      }
    }
    if (!WaitWhileHeld()) continue;
    first->fire();
    if (!WaitWhileHeld()) continue;
    {
      RCEnter enter(&m_lock);
      // Erased by pointer, as erasing by key would also drop others with the same due time and
      // delay.
      for (auto it = m_entries.begin(); it != m_entries.end();) it = *it == first ? m_entries.erase(it) : std::next(it);
      if (first->repeat) {
        // The sort key changes only while the entry is out of the set; changing it inside would
        // break the order.
        first->due = NowMs() + first->delay;
        m_entries.insert(first);
      } else {
        delete first;
      }
    }
    wait = 0;
  }
  // Finished before the registry hears of it: a quit that waits for the registry may look at once.
  m_finished = true;
  if (m_registry) m_registry->removeJoinableThread(this);
}
