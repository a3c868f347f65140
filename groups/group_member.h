// A member of the group as the session keeps it: its data and statuses, plus the movement of its
// avatar along a curve through the positions it reports, and the fading of that avatar near the
// leader.
#pragma once

#include <cstdint>

#include "groups/group_pkt.h"
#include "groups/group_user_data.h"
#include "groups/spline_curve.h"

namespace Vekra {

class CHLEvent;

enum AvatarState : std::int32_t { AvatarState_Wait = 0, AvatarState_Moving = 1, AvatarState_MovingDelay = 2 };
// For traces; empty outside 0 to 2.
CString GetAvatarStateName(std::int32_t state);

// A group setting by row, read at each use.
std::int32_t GroupParamInt(int row);
CString GroupParamText(int row);

class CGroupMember : public CGroupUserData {
public:
  CGroupMember();
  CGroupMember(std::uint32_t userId, const CString& nickName);
  // The copy starts with an empty curve, waiting.
  CGroupMember(const CGroupMember& other);
  CGroupMember& operator=(const CGroupMember&) = delete;
  ~CGroupMember() override = default;

  void OnStatusApplied(bool refresh) override;
  void Update() override;
  void OnDistanceChanged() override;

  // A relayed HLE_UserPosition or HLE_UserStopped of the member; other ids are ignored.
  void OnPositionEvent(const CHLEvent& event);
  // Against the leader's data at this member's walking limit; nothing while either is loading.
  // True when the distance changed.
  bool UpdateLeaderDistance(const CGroupUserData& leader);
  // Against the leader's data at `speed`, whatever the leader's loading; true when the distance
  // changed.
  bool StoreLeaderDistance(const CGroupUserData& leader, float speed);
  void DoSendPositionChangedEvent();
  void DoRequestToFadeInAvatar(float seconds);
  void DoRequestToFadeOutAvatar(float seconds);
  // Asks the world whether `to` can be seen from `from`.
  bool IsVisible(const CVector3& from, const CVector3& to);

  std::int32_t GetMode() const { return m_mode; }
  void SetMode(std::int32_t mode) { m_mode = mode; }
  std::int32_t GetMovementState() const { return m_state; }
  bool IsMoving() const { return m_moving; }
  const CSplineCurve& GetCurve() const { return m_curve; }
  std::uint64_t GetAverageInterval() const { return m_averageInterval; }

private:
  void ResetMovement();
  void AddMovePoint(const CVector3& target, const CVector3& lookAt, float etaMs);
  void DoMoveTo(const CVector3& target, const CVector3& lookAt, float etaMs, bool stopped);
  void Jump();
  void Advance(float stepMs);
  void AdjustCurveSpeed();
  // Walking time, or the taxi's when walking takes over 2 s.
  float MoveTime(const CVector3& fromPos, const CVector3& fromLookAt, const CVector3& toPos,
                 const CVector3& toLookAt) const;

  CSplineCurve m_curve;
  std::int32_t m_state = AvatarState_Wait;
  bool m_moving = false;
  bool m_fadeChecked = false;
  std::int32_t m_mode = Mode_Detached;
  std::int64_t m_lastUpdate = 0;
  std::int64_t m_lastSpeedAdjustment = 0;
  std::uint64_t m_averageInterval = 0;
};

}  // namespace Vekra
