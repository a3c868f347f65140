// Posting the statistics of the city the user is in: periodically while in the city, once for
// the previous city when a new load starts, and whatever remains when the view goes. At most one
// post is in flight; what is harvested meanwhile waits in the extra block and travels with the
// in-flight block when its answer arrives. Failed blocks go back to the city's spool for a later
// send.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/host_slot.h"
#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

namespace controller {

// What the posting asks of the city loader. The program answers every method
// (program/stats_posting_host.h).
class StatsPostingHost {
public:
  // The current city's statistics interval in seconds; 0: the default.
  virtual float CityStatsInterval() = 0;
  // The city loader's open request: 8 none, 5 a statistics post.
  virtual int CityOpenRequestKind() = 0;
  // Resources of type 13 still queued.
  virtual bool CityStatsResourcesQueued() = 0;
  // The loader's two reply values, handed to the statistics sender after a refresh load.
  virtual void CityReplyValues(LONG a, LONG b) = 0;
  // The loader's open request cleared (none).
  virtual void ResetCityLoadRequest() = 0;
  // The value every statistics post carries.
  virtual LONGLONG StatsAddressValue() = 0;

protected:
  ~StatsPostingHost() = default;
};

inline StatsPostingHost* InstallStatsPostingHost(StatsPostingHost& host) {
  return HostSlot<StatsPostingHost>::Install(host);
}
inline StatsPostingHost& TheStatsPostingHost() { return HostSlot<StatsPostingHost>::Get("the statistics posting"); }

}  // namespace controller

// A singleton of the program's exit table: the controller's shut-down work flushes it at exit.
class CStatsPosting : public CTVekSingleton<CStatsPosting> {
public:
  static constexpr float kDefaultIntervalSeconds = 60.0f;

  void DoStatsTimer();
  // Queues the next statistics tick, timed with the city's statistics interval (the default when
  // the city sets none).
  static void PostStatsTimer(std::int32_t list);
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

  bool m_tick = false;
  std::int32_t m_sequence = 1;
  std::int32_t m_cityId = 0;
  std::unique_ptr<std::vector<BYTE>> m_block;
  std::unique_ptr<std::vector<BYTE>> m_extra;
};

inline CStatsPosting& GetStatsPosting() { return *CStatsPosting::GetInstance(); }
