// The statistics posting's host in tests: each method calls the member of the same name when the
// test set it; otherwise no interval (the 60 s default), no open request (8), nothing queued, no
// address value, and the reply values and the reset do nothing. Installed fresh before each test.
#pragma once

#include <functional>

#include "controller/stats_posting.h"

namespace vektest {

class StatsPostingTestHost final : public controller::StatsPostingHost {
public:
  std::function<float()> cityStatsInterval;
  std::function<int()> cityOpenRequestKind;
  std::function<bool()> cityStatsResourcesQueued;
  std::function<void(LONG, LONG)> cityReplyValues;
  std::function<void()> resetCityLoadRequest;
  std::function<LONGLONG()> statsAddressValue;

  float CityStatsInterval() override { return cityStatsInterval ? cityStatsInterval() : 0.0f; }
  int CityOpenRequestKind() override { return cityOpenRequestKind ? cityOpenRequestKind() : 8; }
  bool CityStatsResourcesQueued() override { return cityStatsResourcesQueued && cityStatsResourcesQueued(); }
  void CityReplyValues(LONG a, LONG b) override {
    if (cityReplyValues) cityReplyValues(a, b);
  }
  void ResetCityLoadRequest() override {
    if (resetCityLoadRequest) resetCityLoadRequest();
  }
  LONGLONG StatsAddressValue() override { return statsAddressValue ? statsAddressValue() : 0; }

  void Reset() { *this = StatsPostingTestHost(); }
};

inline StatsPostingTestHost& TestStatsPostingHost() {
  static StatsPostingTestHost host;
  return host;
}

}  // namespace vektest
