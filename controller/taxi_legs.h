// The taxi ride's legs: one cubic curve per pair of consecutive windows of the ride path, sampled
// into straight pieces that the ride travels at the taxi speed; and the window geometry the ride
// planning asks about (the window of a quad nearest its front, whether a window serves a quad).
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "core/geometry.h"

// The city's path link between two windows: the id of the window at its first end and the two
// tangent vectors, the first belonging to that end.
struct CPathLinkEnds {
  int firstWindow = 0;
  CVector3 firstVector;
  CVector3 secondVector;
};

// One window of the path graph: its id and its position.
struct CWindowPlace {
  int id = 0;
  CVector3 position;
};

// Pieces of a leg whose straight length is `length`: 6.6666665 a unit, truncated (a leg shorter
// than 0.15 has none).
int TaxiLegSampleCount(float length);

struct CTaxiLeg {
  CBezierPath curve;  // a leg without pieces is its start point alone
  float duration = 0.0f;  // seconds at the taxi speed
};

// The legs of one ride, numbered by the node they start from.
class CTaxiLegs {
public:
  using FindLink = std::function<bool(int windowA, int windowB, CPathLinkEnds* link)>;
  using EmitParticles = std::function<void(const CBezierPath& curve)>;

  // Builds the legs between the first `count` nodes (points and windows in ride order). False at
  // the first pair of windows without a link; the legs are then cleared. `emit` may be empty.
  bool Build(const std::vector<CVector3>& points, const std::vector<int>& windows, int count, const FindLink& findLink,
             float taxiSpeed, const EmitParticles& emit);
  void Clear() { m_legs.clear(); }
  int Count() const { return static_cast<int>(m_legs.size()); }
  const CTaxiLeg* Leg(int index) const;
  // The leg that `seconds` of travel reach and the seconds already spent in it; false when the
  // route has ended. Legs of no duration are passed over.
  bool Locate(float seconds, int* index, float* remainder) const;

private:
  std::map<int, CTaxiLeg> m_legs;
};

// The point at `fraction` of the leg's length (its start for a leg without pieces).
CVector3 TaxiLegPoint(const CTaxiLeg& leg, float fraction);
// The leg's last point and the unit direction of its last piece (the start-to-end direction for
// a leg without pieces).
CVector3 TaxiLegEnd(const CTaxiLeg& leg);
CVector3 TaxiLegEndDirection(const CTaxiLeg& leg);

// The reference point in front of a quad: from its first corner half a unit along the edge to
// its second corner, then half a unit out of its front (the cross product of its edges from the
// first corner to the second and the third).
CVector3 QuadWindowReference(const CVector3& first, const CVector3& second, const CVector3& third);

// The window nearest the reference point; at equal distance the one nearer `eye`. False without
// windows.
bool ChooseNearestWindow(const std::vector<CWindowPlace>& windows, const CVector3& reference, const CVector3& eye,
                         int* windowId);
