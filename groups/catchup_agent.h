// The catch-up agent: takes the own user once to another member, travelling to the member's
// city or village first, then walking or riding a taxi, and stops near the member.
#pragma once

#include <cstdint>
#include <random>

#include "core/geometry.h"
#include "groups/behaviour_agent.h"
#include "groups/spline_curve.h"
#include "platform/text/cstring.h"

namespace Vekra {

class CGroupUserData;

// IsRunning tests the range from Decide to Walking by numeric value, so those two states and the
// ones between them count as a catch-up under way. A state added inside that range joins it; one
// placed before or after it does not.
enum CatchState : std::int32_t {
  CatchState_Idle = 0,
  CatchState_Ready,
  CatchState_WaitTarget,
  CatchState_Decide,
  CatchState_InTaxi,
  CatchState_ChangingPlace,
  CatchState_Walking,
};

class CCatchupAgent {
public:
  CCatchupAgent() = default;
  virtual ~CCatchupAgent() = default;
  // Not copyable: a second agent holding the same record pointers would need its own ForgetRecord
  // call.
  CCatchupAgent(const CCatchupAgent&) = delete;
  CCatchupAgent& operator=(const CCatchupAgent&) = delete;

  void SetOwnData(CGroupUserData* own);
  bool Start(std::int32_t targetId, bool stayInPlace);
  void OnTargetData(CGroupUserData* target);
  void OnTargetStatus();
  void Update();
  void OnCityLoaded();
  void Cancel();
  void Reset();
  // The record is about to be deleted: a catch-up that needs it ends.
  void ForgetRecord(const CGroupUserData* record);

  bool HasOwnData() const { return m_own != nullptr; }
  std::int32_t GetTargetId() const { return m_targetId; }
  std::int32_t GetState() const { return m_state; }
  float GetEstimate() const { return m_estimate; }
  const CSplineCurve& GetCurve() const { return m_curve; }

  void DoSendPositionEvent(const CVector3& position, const CVector3& lookAt, bool now);

private:
  // False for Idle, Ready and WaitTarget: a start that has got no further than WaitTarget does not
  // count as running yet.
  bool IsRunning() const { return m_state >= CatchState_Decide && m_state <= CatchState_Walking; }
  CVector3 To3D(float x, float y) const;
  void DoTryAdvance();
  void DoUpdateTarget(bool forced);
  bool HasTargetChanged() const;
  void DoAdjustBehaviour();
  bool DoUpdateEstimate();
  void DoWalkStep();
  void DoStopNearBy();
  void DoForgetTarget();
  void DoGoToCity(std::int32_t cityId);
  void DoGoToVillage(const CString& location);
  void DoStopTaxi();
  void DoSwitchToVek();
  void DoTakeTaxiToTarget(const CVector3& position, const CVector3& lookAt);
  bool DoCheckIfPositionVisible(const CVector3& source, const CVector3& target) const;

  // Not owned: the destructor is defaulted and deletes nothing. The same goes for m_target, so
  // ForgetRecord has to be called before a record either of them points to is deleted.
  CGroupUserData* m_own = nullptr;
  std::int32_t m_targetId = 0;
  CGroupUserData* m_target = nullptr;
  bool m_stayInPlace = false;
  std::int32_t m_state = CatchState_Idle;
  float m_estimate = 20000.0f;
  std::int64_t m_walkStartTime = 0;
  std::int32_t m_targetCityId = 0;
  CString m_targetLocation;
  bool m_targetNoPosition = true;
  CVector3 m_targetPos;
  CVector3 m_targetLookAt;
  bool m_ownDataSet = false;
  bool m_targetDataSet = false;
  bool m_statusPending = false;
  CSplineCurve m_curve;
  // Default-constructed, so it begins with the engine's fixed default seed: agents that do not
  // reseed it draw the same sequence.
  std::minstd_rand m_random;
};

}  // namespace Vekra
