/*
 * Builds the curves of a taxi ride and answers where the ride is after a given time. Build must
 * come first: it makes one curve per pair of neighbouring nodes and stores its travel time. Locate
 * then turns elapsed seconds into a leg and the time spent in it, and the free functions read
 * points and directions from that leg. The last two functions are separate geometry for picking a
 * window.
 */
#include "controller/taxi_legs.h"

#include <algorithm>

namespace {

constexpr float kSamplesPerUnit = 6.6666665f;
constexpr float kNoWindow = 999999.0f;

}  // namespace

// Truncates: 10 units give 66 pieces, 0.1 gives none.
int TaxiLegSampleCount(float length) { return static_cast<int>(length * kSamplesPerUnit); }

bool CTaxiLegs::Build(const std::vector<CVector3>& points, const std::vector<int>& windows, int count,
                      const FindLink& findLink, float taxiSpeed, const EmitParticles& emit) {
  Clear();
  // The shortest of the three lengths bounds the loop. Fewer than two nodes succeed with no legs.
  const int nodes = std::min({count, static_cast<int>(points.size()), static_cast<int>(windows.size())});
  for (int i = 0; i + 1 < nodes; ++i) {
    const auto at = static_cast<std::size_t>(i);
    CPathLinkEnds link;
    if (!findLink || !findLink(windows[at], windows[at + 1], &link)) {
      Clear();
      return false;
    }
    const CVector3& a = points[at];
    const CVector3& b = points[at + 1];
    // A link is stored in one direction but may be ridden in either. When its first end is not
    // this leg's start, the two tangents change places.
    const bool forward = link.firstWindow == windows[at];
    const CVector3 control1 = a + (forward ? link.firstVector : link.secondVector);
    const CVector3 control2 = b + (forward ? link.secondVector : link.firstVector);
    CTaxiLeg& leg = m_legs[i];
    // The count is held in 16 bits, so it is capped at 65535 before the cast.
    leg.curve.count = static_cast<unsigned short>(std::min(TaxiLegSampleCount(GetDistance(a, b)), 65535));
    BuildBezierPath(leg.curve, a, control1, control2, b, true);
    // Keeps the leg's start available as its single point when there are no pieces.
    if (leg.curve.count == 0) leg.curve.points.assign(1, a);
    float length = 0.0f;
    for (float piece : leg.curve.lengths) length += piece;
    // Time comes from the summed pieces along the curve, while the piece count above comes from
    // the straight distance.
    leg.duration = length / taxiSpeed;
    if (emit) emit(leg.curve);
  }
  return true;
}

const CTaxiLeg* CTaxiLegs::Leg(int index) const {
  const auto found = m_legs.find(index);
  return found == m_legs.end() ? nullptr : &found->second;
}

// Subtracts each leg's duration in ride order. With legs of 4 and 6 seconds, 5 seconds give leg 1
// with 1 second spent; exactly 4 give leg 1 with 0, because the comparison is strict.
bool CTaxiLegs::Locate(float seconds, int* index, float* remainder) const {
  float left = seconds;
  for (const auto& [number, leg] : m_legs) {
    if (left < leg.duration) {
      *index = number;
      *remainder = left;
      return true;
    }
    left -= leg.duration;
  }
  *index = Count();
  *remainder = 0.0f;
  return false;
}

CVector3 TaxiLegPoint(const CTaxiLeg& leg, float fraction) {
  CVector3 out;
  GetBezierPathPoint(leg.curve, fraction, out);
  return out;
}

CVector3 TaxiLegEnd(const CTaxiLeg& leg) {
  return leg.curve.points.empty() ? leg.curve.start : leg.curve.points.back();
}

CVector3 TaxiLegEndDirection(const CTaxiLeg& leg) {
  if (!leg.curve.directions.empty()) return leg.curve.directions.back();
  CVector3 direction = leg.curve.end - leg.curve.start;
  return Normalize(direction);
}

CVector3 QuadWindowReference(const CVector3& first, const CVector3& second, const CVector3& third) {
  CVector3 along = second - first;
  CVector3 down = third - first;
  // Unit length makes the half-unit steps below independent of the quad's size.
  Normalize(along);
  Normalize(down);
  CVector3 front = CrossProduct(along, down);
  Normalize(front);
  return first + along * 0.5f + front * 0.5f;
}

bool ChooseNearestWindow(const std::vector<CWindowPlace>& windows, const CVector3& reference, const CVector3& eye,
                         int* windowId) {
  if (windows.empty()) return false;
  float best = kNoWindow;
  const CWindowPlace* winner = nullptr;
  for (const CWindowPlace& window : windows) {
    const float d = GetDistance(window.position, reference);
    // The eye decides only between exactly equal distances, and only once there is a winner to
    // compare with.
    if (d < best || (d == best && winner != nullptr &&
                     GetDistance(window.position, eye) < GetDistance(winner->position, eye))) {
      best = d;
      winner = &window;
    }
  }
  if (winner != nullptr) *windowId = winner->id;
  return true;
}
