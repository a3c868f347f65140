// Posting the statistics of the city the user is in: periodically while in the city, once for
// the previous city when a new load starts, and whatever remains when the view goes. At most one
// post is in flight; what is harvested meanwhile waits in the extra block and travels with the
// in-flight block when its answer arrives. Failed blocks go back to the city's spool for a later
// send.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

struct StatsPostingLinks {
  std::function<float()> cityStatsInterval;     // the current city's interval in seconds; 0: default
  std::function<int()> cityOpenRequestKind;     // the city loader's open request: 8 none, 5 a statistics post
  std::function<bool()> cityStatsResourcesQueued;  // resources of type 13 still queued
  std::function<std::int32_t()> currentCityId;
  std::function<void(LONG, LONG)> cityReplyValues;  // the loader's two reply values to the sender
  std::function<void()> resetCityLoadRequest;
  std::function<LONGLONG()> statsAddressValue;
};

// A singleton of the program's exit table: the controller's shut-down work flushes it at exit.
class CStatsPosting : public CTVekSingleton<CStatsPosting> {
public:
  static constexpr float kDefaultIntervalSeconds = 60.0f;

  StatsPostingLinks& Links() { return m_links; }

  void DoStatsTimer();
  bool DoSendStatsNowIfReady();
  void DoPostStatsFailed() { DoPostStatsResult(false); }
  void DoPostStatsCompleted() { DoPostStatsResult(true); }
  void DoCityRefreshLoadDone(bool completed);
  void DoPostPreviousCityStats(std::int32_t previousCityId, const CString& previousUrl, std::int32_t previousLanguage);
  void DoFlushStats(std::int32_t requestCityId);
  void DoPostExitCityStats();
  // The same two with the communication layer's previous and requested city.
  void DoPostPreviousCityStatsOfLayer();
  void DoFlushStatsOfLayer();

  bool TickFlag() const { return m_tick; }
  std::int32_t StatsCityId() const { return m_cityId; }
  std::int32_t StatsSequence() const { return m_sequence; }
  const std::vector<BYTE>* StatsBlock() const { return m_block.get(); }
  const std::vector<BYTE>* StatsExtraBlock() const { return m_extra.get(); }
  void Reset();

private:
  void DoPostStatsResult(bool completed);
  // Settles an answer that is queued but not yet handled.
  void SettleQueuedAnswer();
  // Harvests the statistics city into `block`; an empty harvest leaves it null.
  void Harvest(std::unique_ptr<std::vector<BYTE>>& block);

  StatsPostingLinks m_links;
  bool m_tick = false;
  std::int32_t m_sequence = 1;
  std::int32_t m_cityId = 0;
  std::unique_ptr<std::vector<BYTE>> m_block;
  std::unique_ptr<std::vector<BYTE>> m_extra;
};

inline CStatsPosting& GetStatsPosting() { return *CStatsPosting::GetInstance(); }
