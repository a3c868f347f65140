// The program's host of the statistics posting: the city loader's open request, its queued
// thumbnails and its reset. The loader keeps no statistics interval, reply values or address
// value of its own, so those are the documented defaults: 0 (the posting's 60 s, no values).
#pragma once

#include "controller/stats_posting.h"

namespace controller {

class ProgramStatsPostingHost final : public StatsPostingHost {
public:
  float CityStatsInterval() override;
  int CityOpenRequestKind() override;
  bool CityStatsResourcesQueued() override;
  void CityReplyValues(LONG a, LONG b) override;
  void ResetCityLoadRequest() override;
  LONGLONG StatsAddressValue() override;
};

ProgramStatsPostingHost& TheProgramStatsPostingHost();

}  // namespace controller
