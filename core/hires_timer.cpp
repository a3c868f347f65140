#include "core/hires_timer.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/time/time.h"

namespace {

// Written by the first constructions on the user-interface thread, read afterwards.
std::atomic<bool> g_clockChosen{false};
std::atomic<bool> g_counterAllowed{false};
std::atomic<LONGLONG> g_ticksPerMs{0};
std::atomic<unsigned> g_processorCountOverride{0};

unsigned ProcessorCount() {
  const unsigned forced = g_processorCountOverride.load();
  return forced != 0 ? forced : std::thread::hardware_concurrency();
}

}  // namespace

CHiResTimer::CHiResTimer() {
  if (!g_clockChosen.exchange(true)) g_counterAllowed = ProcessorCount() == 1;
  if (g_counterAllowed) {
    // Below 1,000 ticks a second the counter could not give whole milliseconds.
    const LONGLONG ticksPerMs = plat::PerformanceFrequency() / 1000;
    if (ticksPerMs > 0) {
      g_ticksPerMs = ticksPerMs;
      m_usesCounter = true;
      m_startCounter = plat::PerformanceCounter();
      m_lastCounter = m_startCounter;
      return;
    }
  }
  m_startStamp.SetNow();
}

void CHiResTimer::Tick() {
  LONGLONG elapsed;
  if (m_usesCounter) {
    m_lastCounter = plat::PerformanceCounter();
    elapsed = m_lastCounter - m_startCounter;
  } else {
    elapsed = static_cast<LONGLONG>(m_startStamp.Elapsed());
  }
  m_lastElapsed = elapsed;
  m_history.push_front(elapsed);
  if (static_cast<int>(m_history.size()) - 1 > m_historyLimit) {
    m_history.pop_back();
    m_history.pop_back();
  }
}

LONGLONG CHiResTimer::GetInterval(int n) const {
  if (n < 0) return 0;
  const std::size_t newer = static_cast<std::size_t>(n) * 2;
  if (newer + 1 >= m_history.size()) return 0;
  const LONGLONG a = m_history[newer], b = m_history[newer + 1];
  if (a == 0 || b == 0) return 0;
  if (!m_usesCounter) return a - b;
  return static_cast<LONGLONG>(static_cast<ULONGLONG>(a - b) / static_cast<ULONGLONG>(g_ticksPerMs.load()));
}

void CHiResTimer::Reset() {
  m_history.clear();
  m_lastElapsed = 0;
}

void CHiResTimer::SetHistoryLimit(int limit) {
  // Below 0 a tick would drop samples the history does not hold.
  m_historyLimit = std::max(limit, 0);
  m_history.clear();
}

void CHiResTimer::ResetClockChoice(unsigned processorCount) {
  g_processorCountOverride = processorCount;
  g_clockChosen = false;
  g_counterAllowed = false;
}

void CTimingRecord::FreeTexts() {
  for (auto& list : m_texts) list.clear();
}

CTimingRecord& GetTimingRecord() {
  static CTimingRecord record;
  return record;
}

namespace {
// Made during static initialisation, as the program expects, yet safe to reach from another
// static initialiser that runs first.
[[maybe_unused]] CTimingRecord& g_timingRecord = GetTimingRecord();
}  // namespace
