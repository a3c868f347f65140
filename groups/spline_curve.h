// A Catmull-Rom curve through timed ground points: member avatars and the follower agent travel
// along it between the sparse positions the network reports. Points already passed are dropped
// as the curve is evaluated, so at most two stay behind the segment being travelled.
#pragma once

#include <deque>

#include "core/geometry.h"

struct CCurvePoint {
  CVector2 position;  // world x and z
  CVector2 lookAt;
  float duration = 0.0f;  // ms from the previous point; unused on the first
};

class CSplineCurve {
public:
  CSplineCurve() = default;
  virtual ~CSplineCurve() = default;

  void Clear();
  // Back to the start of the first point, keeping the points.
  void Reset();
  void AddPoint(const CCurvePoint& point);
  // Before point `index`, taking `fraction` of that point's duration.
  void InsertPoint(CCurvePoint point, int index, float fraction);
  void RemovePoint(int index);
  // Moves `stepMs` on and gives the position and look-at there; false without points.
  bool Evaluate(float stepMs, CVector2& position, CVector2& lookAt);
  // Durations to the end from point `index` on the path, with the 2D lengths of the same segments.
  void GetRemaining(int index, float& durationMs, float& distance) const;
  // Re-times the segments after point `index` for `speed` units a second.
  void SetSpeedFrom(int index, float speed);

  int GetPointCount() const { return static_cast<int>(m_points.size()); }
  const CCurvePoint& GetPoint(int index) const { return m_points[static_cast<std::size_t>(index)]; }
  bool IsFinished() const { return m_finished; }
  float GetElapsed() const { return m_elapsed; }
  float GetTotal() const { return m_total; }
  float GetTimeIntoSegment() const { return m_timeIntoSegment; }
  int GetP1() const { return m_p1; }
  int GetP2() const { return m_p2; }

private:
  // Chooses the segment of elapsed time `e`; the answer is t in [0, 1] along it.
  float Locate(float e);
  int Clamp(int index) const;

  std::deque<CCurvePoint> m_points;
  int m_p0 = 0, m_p1 = 0, m_p2 = 0, m_p3 = 0;
  CVector2 m_position;
  CVector2 m_lookAt;
  float m_timeIntoSegment = 0.0f;
  float m_elapsed = 0.0f;
  float m_total = 0.0f;
  bool m_finished = false;
};
