// The taxi ride's host in tests. Each method calls the member of the same name when the test set
// it; otherwise the path graph is that of the city `city` gives (none when unset), no particles
// are made and nothing goes into the history. Installed fresh before each test.
#pragma once

#include <functional>
#include <vector>

#include "controller/ride_legs.h"

namespace vektest {

class RideLegTestHost final : public controller::RideLegHost {
public:
  std::function<C3DCity*()> city;
  std::function<bool(int, int, CPathLinkEnds*)> findPathLink;
  std::function<void(const CBezierPath&, float, float)> emitRouteParticles;
  std::function<void(CCityQuad*)> addToHistory;

  bool FindPathLink(int windowA, int windowB, CPathLinkEnds* link) override {
    return findPathLink ? findPathLink(windowA, windowB, link)
                        : controller::RideLegOwn::FindPathLink(City(), windowA, windowB, link);
  }
  bool QuadWindows(std::int32_t quadId, std::vector<CWindowPlace>* windows) override {
    return controller::RideLegOwn::QuadWindows(City(), quadId, windows);
  }
  bool WindowQuads(int windowId, std::vector<std::int32_t>* quads) override {
    return controller::RideLegOwn::WindowQuads(City(), windowId, quads);
  }
  bool QuadCorners(std::int32_t quadId, CVector3 corners[3]) override {
    return controller::RideLegOwn::QuadCorners(City(), quadId, corners);
  }
  void EmitRouteParticles(const CBezierPath& curve, float size, float spacing) override {
    if (emitRouteParticles) emitRouteParticles(curve, size, spacing);
  }
  void AddToHistory(CCityQuad* quad) override {
    if (addToHistory) addToHistory(quad);
  }

  void Reset() { *this = RideLegTestHost(); }

private:
  C3DCity* City() { return city ? city() : nullptr; }
};

inline RideLegTestHost& TestRideLegHost() {
  static RideLegTestHost host;
  return host;
}

}  // namespace vektest
