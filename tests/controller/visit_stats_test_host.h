// The visit statistics' host in tests. Each method calls the member of the same name when the test
// set it; otherwise the answers are the controller's own (the walk-by zones and quads of the
// scene's city, none without one). Installed fresh before each test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "controller/visit_stats.h"

namespace vektest {

class VisitStatsTestHost final : public controller::VisitStatsHost {
public:
  std::function<std::vector<std::int32_t>()> quadsUnderLeaf;
  std::function<bool(std::int32_t)> userInWalkByZone;
  std::function<CCityQuad*(std::int32_t)> cityQuad;

  std::vector<std::int32_t> QuadsUnderLeaf() override {
    return quadsUnderLeaf ? quadsUnderLeaf() : controller::VisitStatsOwn::QuadsUnderLeaf();
  }
  bool UserInWalkByZone(std::int32_t quadId) override {
    return userInWalkByZone ? userInWalkByZone(quadId) : controller::VisitStatsOwn::UserInWalkByZone(quadId);
  }
  CCityQuad* CityQuad(std::int32_t quadId) override {
    return cityQuad ? cityQuad(quadId) : controller::VisitStatsOwn::CityQuad(quadId);
  }

  void Reset() { *this = VisitStatsTestHost(); }
};

inline VisitStatsTestHost& TestVisitStatsHost() {
  static VisitStatsTestHost host;
  return host;
}

}  // namespace vektest
