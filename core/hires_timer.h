// CHiResTimer samples the time elapsed since its construction; pairs of samples give the length
// of an activity (tick at its start and at its end, then ask for interval 0). CTimingRecord is
// the program-wide set of timers that the main view ticks around its per-frame steps.
//
// The clock is chosen once per run by the first timer: the high-resolution counter on a machine
// that reports exactly one processor, the millisecond tick otherwise (whose readings may differ
// between processors elsewhere). Both read the injectable clock of platform/time.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "core/time_stamp.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

class CHiResTimer {
public:
  // The history keeps this many samples plus one; past that the two oldest leave together.
  static constexpr int kHistoryLimit = 64;

  CHiResTimer();

  // Takes a sample: the time elapsed since construction, put in front of the history.
  void Tick();
  // Sample 2n minus sample 2n + 1, counted from the newest, in milliseconds: the length of the
  // n-th most recent pair of ticks. 0 when either sample is missing or 0.
  LONGLONG GetInterval(int n) const;
  // Forgets every sample and the last elapsed value; the clock keeps running.
  void Reset();
  // A new bound for the history (at least 0), which starts empty under it.
  void SetHistoryLimit(int limit);
  int GetHistoryLimit() const { return m_historyLimit; }

  bool UsesCounter() const { return m_usesCounter; }
  int GetSampleCount() const { return static_cast<int>(m_history.size()); }
  // In counter ticks on the counter, in milliseconds otherwise.
  LONGLONG GetLastElapsed() const { return m_lastElapsed; }

  // Forgets the run's clock choice, so the next timer chooses again, seeing `processorCount`
  // processors (0: the machine's own count). For tests.
  static void ResetClockChoice(unsigned processorCount = 0);

private:
  int m_historyLimit = kHistoryLimit;
  std::deque<LONGLONG> m_history;  // newest first
  bool m_usesCounter = false;
  LONGLONG m_lastCounter = 0;
  LONGLONG m_startCounter = 0;
  CTimeStamp m_startStamp;
  LONGLONG m_lastElapsed = 0;
};

class CTimingRecord {
public:
  static constexpr int kTimerCount = 34;

  CHiResTimer& GetTimer(int index) { return m_timers.at(static_cast<std::size_t>(index)); }
  // The record's two lists of texts (0 or 1), which the application empties at exit.
  std::vector<std::unique_ptr<CString>>& GetTexts(int list) { return m_texts.at(static_cast<std::size_t>(list)); }
  void FreeTexts();

private:
  std::array<CHiResTimer, kTimerCount> m_timers;
  std::array<std::vector<std::unique_ptr<CString>>, 2> m_texts;
};

// The program-wide timing record, made during static initialisation.
CTimingRecord& GetTimingRecord();
