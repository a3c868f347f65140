/*
 * Moves a position and a look-at point smoothly through timed points. Evaluate adds the step to
 * the elapsed time, Locate turns that time into four control points and a fraction t, and
 * CatmullRom blends them. Each duration belongs to the segment that ends at its point, so code
 * that inserts, removes or re-times points must keep the total, and where needed the elapsed time,
 * in step.
 */
#include "groups/spline_curve.h"

#include <algorithm>
#include <cmath>

#include "core/time_utils.h"

namespace {

// Runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape the tangents. For 0, 10, 20, 30 and t
// = 0.5 both tangents are 10 and the result is 15.
float CatmullRom(float p0, float p1, float p2, float p3, float t) {
  const float m1 = 0.5f * (p2 - p0);
  const float m2 = 0.5f * (p3 - p1);
  const float t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * p1 + (t3 - 2 * t2 + t) * m1 + (-2 * t3 + 3 * t2) * p2 + (t3 - t2) * m2;
}

CVector2 CatmullRom(const CVector2& a, const CVector2& b, const CVector2& c, const CVector2& d, float t) {
  return CVector2(CatmullRom(a.x, b.x, c.x, d.x, t), CatmullRom(a.y, b.y, c.y, d.y, t));
}

float Distance(const CVector2& a, const CVector2& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void CSplineCurve::Clear() {
  m_points.clear();
  m_total = 0.0f;
  Reset();
}

void CSplineCurve::Reset() {
  // Points that Locate has dropped do not come back: the restart is from the earliest one still
  // kept.
  m_elapsed = 0.0f;
  m_p0 = m_p1 = m_p2 = m_p3 = 0;
  m_finished = false;
  if (m_points.empty()) {
    m_position = CVector2();
    m_lookAt = CVector2();
    m_timeIntoSegment = 0.0f;
  } else {
    m_position = m_points.front().position;
    m_lookAt = m_points.front().lookAt;
    m_timeIntoSegment = m_points.front().duration;
  }
}

// The inner max keeps the upper bound at 0 for an empty curve, since std::clamp needs ordered
// bounds. The 0 it then gives is not a valid index.
int CSplineCurve::Clamp(int index) const { return std::clamp(index, 0, std::max(0, GetPointCount() - 1)); }

void CSplineCurve::AddPoint(const CCurvePoint& point) {
  // Lets a curve that had reached its end move again.
  m_finished = false;
  const int last = GetPointCount() - 1;
  // A point that arrives mid-segment continues from where the avatar stands.
  if (m_timeIntoSegment != 0.0f && m_p2 != m_p1 && m_p2 == last && m_points[m_p2].duration > 0.0f)
    InsertPoint(CCurvePoint{m_position, m_lookAt, m_timeIntoSegment}, m_p2,
                m_timeIntoSegment / m_points[m_p2].duration);
  m_points.push_back(point);
  m_total += point.duration;
}

void CSplineCurve::InsertPoint(CCurvePoint point, int index, float fraction) {
  if (index > GetPointCount() - 1) {
    AddPoint(point);
    return;
  }
  if (index < 0) index = 0;
  // This reference may be used only before the insert below, which can invalidate it.
  CCurvePoint& at = m_points[static_cast<std::size_t>(index)];
  if (index > 0) {
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    // Splits the segment without changing its total: 1000 ms at fraction 0.25 becomes 250 ms and
    // 750 ms.
    point.duration = fraction * at.duration;
    at.duration = (1.0f - fraction) * at.duration;
    if (index == m_p2 && m_timeIntoSegment > point.duration) m_timeIntoSegment -= point.duration;
  } else {
    // Before the first point, `fraction` is a time in ms, not a share. Elapsed and total both grow
    // by it, so the place reached on the path stays the same.
    point.duration = 0.0f;
    at.duration = fraction;
    m_total += fraction;
    m_elapsed += fraction;
  }
  m_points.insert(m_points.begin() + index, point);
}

void CSplineCurve::RemovePoint(int index) {
  const int count = GetPointCount();
  if (index < 0 || index >= count) return;
  if (index == count - 1) {
    m_total -= m_points[index].duration;
  } else if (index > 0) {
    // The next segment takes over the removed point's time, so the total stays as it was.
    m_points[index + 1].duration += m_points[index].duration;
  } else {
    // The next point becomes the start: the time to reach it is behind us.
    CCurvePoint& next = m_points[1];
    m_elapsed -= next.duration;
    m_total -= next.duration;
    next.duration = 0.0f;
  }
  m_points.erase(m_points.begin() + index);
}

// With durations 0, 100, 100, 100, 100 and e = 250, the segment ending at point 3 is found with c
// = 200. One point is dropped, so c becomes 100, e 150 and p2 2, and t is (150 - 100) / 100 = 0.5.
float CSplineCurve::Locate(float e) {
  const int count = GetPointCount();
  if (e >= m_total) {
    m_finished = true;
    m_p1 = m_p2 = m_p3 = count - 1;
    m_p0 = count > 1 ? count - 2 : count - 1;
    return 1.0f;
  }
  float c = 0.0f, duration = 0.0f;
  int i = 1;
  bool found = false;
  for (; i < count; ++i) {
    duration = m_points[i].duration;
    if (c + duration > e) {
      found = true;
      break;
    }
    c += duration;
  }
  if (!found) duration = 0.0f;
  int p2 = Clamp(i);
  while (p2 > 2) {
    // Removing the start moves the time origin by the next point's duration.
    const float passed = m_points[1].duration;
    // Shifts m_elapsed and m_total as well; the local `c` and `e` have to follow by hand.
    RemovePoint(0);
    c -= passed;
    e -= passed;
    --p2;
  }
  m_p2 = p2;
  m_p0 = Clamp(p2 - 2);
  m_p1 = Clamp(p2 - 1);
  m_p3 = Clamp(p2 + 1);
  return duration > 0.0f ? (e - c) / duration : 0.0f;
}

bool CSplineCurve::Evaluate(float stepMs, CVector2& position, CVector2& lookAt) {
  if (m_points.empty()) return false;
  if (!m_finished) {
    m_elapsed += stepMs;
    const float t = Locate(m_elapsed);
    if (t == 1.0f && m_finished) {
      m_position = m_points[m_p1].position;
      m_lookAt = m_points[m_p1].lookAt;
    } else {
      const CCurvePoint &a = m_points[m_p0], &b = m_points[m_p1], &c = m_points[m_p2], &d = m_points[m_p3];
      m_position = CatmullRom(a.position, b.position, c.position, d.position, t);
      m_lookAt = CatmullRom(a.lookAt, b.lookAt, c.lookAt, d.lookAt, t);
      m_timeIntoSegment = t * c.duration;
    }
  } else {
    m_position = m_points[Clamp(m_p1)].position;
    m_lookAt = m_points[Clamp(m_p1)].lookAt;
  }
  position = m_position;
  lookAt = m_lookAt;
  return true;
}

void CSplineCurve::GetRemaining(int index, float& durationMs, float& distance) const {
  durationMs = 0.0f;
  distance = 0.0f;
  const int count = GetPointCount();
  if (index < 0 || index > count - 2) return;
  for (int j = index + 1; j < count; ++j) {
    const CCurvePoint &from = m_points[j - 1], &to = m_points[j];
    durationMs += to.duration;
    // Takes the longer of the two paths, so a segment that only turns the look-at still has a
    // length.
    distance += std::max(Distance(from.position, to.position), Distance(from.lookAt, to.lookAt));
  }
}

void CSplineCurve::SetSpeedFrom(int index, float speed) {
  const int count = GetPointCount();
  // The segment being travelled ends at m_p2 and keeps its duration; changing it would make t
  // jump.
  if (index < m_p2 || index > count - 2) return;
  float change = 0.0f;
  for (int j = index + 1; j < count; ++j) {
    const CCurvePoint& from = m_points[j - 1];
    CCurvePoint& to = m_points[j];
    const float duration = static_cast<float>(
        GetTravelTimeMs2D(from.position, from.lookAt, to.position, to.lookAt, speed, nullptr));
    change += duration - to.duration;
    to.duration = duration;
  }
  m_total = std::max(0.0f, m_total + change);
}
