// The bridge's timer thread: scheduled work (Timeable) fires in order of due time, held back
// while a suspension holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "core/singleton.h"
#include "platform/nspr/lock.h"
#include "platform/nspr/thread.h"

class ThreadContext;
class BitmapSourceProxy;

class Timeable {
public:
  Timeable(std::int32_t delayMs, std::string name, bool repeat)
      : delay(delayMs < 0 ? 0 : delayMs), name(std::move(name)), repeat(repeat) {}
  virtual ~Timeable() = default;
  virtual void fire() = 0;

  std::int32_t delay;    // ms
  std::int64_t due = 0;  // ms of the timer's clock
  std::string name;
  bool repeat;
};

class UpdateTimer : public RCThread, public LumoSingleton<UpdateTimer> {
public:
  UpdateTimer();
  explicit UpdateTimer(ThreadContext& context);
  // Ends and joins the thread.
  ~UpdateTimer() override;

  // Takes ownership; does nothing (and deletes `t`) once the application no longer runs.
  void Schedule(Timeable* t);
  // The proxy whose joinable threads the timer joins while it runs; set before Start.
  void SetRegistry(BitmapSourceProxy* registry) { m_registry = registry; }

  // While held nothing fires; a release is seen at once.
  void SetHold(bool held);
  bool finished() const { return m_finished; }
  // Steps the timer has waited with a due entry while held.
  int heldSteps() const { return m_heldSteps; }
  static std::int64_t NowMs();

protected:
  void RootFunction() override;

private:
  struct ByDue {
    bool operator()(const Timeable* a, const Timeable* b) const {
      return a->due != b->due ? a->due < b->due : a->delay < b->delay;
    }
  };
  bool Running() const;
  // Waits while held, looking again at least every second; false when the application stopped.
  bool WaitWhileHeld();

  ThreadContext& m_context;
  RCLock m_lock;
  RCCondition m_condition{&m_lock};
  std::multiset<Timeable*, ByDue> m_entries;
  bool m_kicked = false;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{false};
  std::atomic<int> m_heldSteps{0};
  std::atomic<bool> m_hold{false};
  BitmapSourceProxy* m_registry = nullptr;
};
