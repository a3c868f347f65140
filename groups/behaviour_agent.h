// The follower's agent: replays the leader's walks, taxi rides, place and view changes as the
// own user's commands. It never moves the camera itself; it posts the events a user would cause
// and reads the world through the request board.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "core/geometry.h"
#include "core/group_user_status.h"
#include "groups/group_pkt.h"
#include "groups/spline_curve.h"
#include "platform/text/cstring.h"

namespace Vekra {

class CHLEvent;
class CGroupUserData;

enum BehState : std::int32_t {
  BehState_Wait = 0,
  BehState_FollowDelay,
  BehState_FollowWalking,
  BehState_FollowInTaxi,
  BehState_CatchUpInTaxi,
  BehState_MoveBlindly,
  BehState_FollowBlindDelay,
  BehState_LoadingCity,
  BehState_InMapView,
};
const wchar_t* GetBehStateName(std::int32_t state);

// Finds a member record by role; null when unknown. The session looks them up in its member map.
using GroupDataLookup = std::function<CGroupUserData*()>;

class CBehaviourAgent {
public:
  CBehaviourAgent();
  virtual ~CBehaviourAgent();
  CBehaviourAgent(const CBehaviourAgent&) = delete;
  CBehaviourAgent& operator=(const CBehaviourAgent&) = delete;

  void SetLookups(GroupDataLookup own, GroupDataLookup leader);

  void Start(const CGroupUserStatus& ownStatus, bool pruneQueue);
  void Stop();
  // The agent owns the packet from here on.
  void AddPacket(std::unique_ptr<CGroupPkt> packet);
  void Update();
  void OnCityLoaded();
  void SetLeaderUrl(const CString& url) { m_leaderUrl = url; }
  // The record is about to be deleted; the own one is looked up again when needed.
  void ForgetRecord(const CGroupUserData* record) {
    if (m_own == record) m_own = nullptr;
  }

  bool IsStarted() const { return m_started; }
  bool IsFollowedIntoWebView() const { return m_followedIntoWebView; }
  std::int32_t GetState() const { return m_state; }
  std::size_t GetQueueSize() const { return m_queue.size(); }
  float GetWalkSpeedLimit() const { return m_walkLimit; }
  float GetTaxiSpeedLimit() const { return m_taxiLimit; }
  const CSplineCurve& GetCurve() const { return m_curve; }

  // The world's maximum user speed, 1.5 when unanswered.
  static float RequestMaxSpeed();
  void DoSendPositionEvent(const CVector3& position, const CVector3& lookAt, bool now);

private:
  CVector3 To3D(float x, float y) const { return CVector3(x, m_avatarHeight, y); }
  void DoResolveOwnData();
  void DoResetMovement();
  void DoSendStopTaxiInCurrentPos();
  void DoSendChangeView(std::int32_t view, const CVector3& position, const CVector3& lookAt, const CString& url);
  void DoSendChangeZoom(std::int32_t view, std::int32_t zoom);
  void DoChangeCityTo(std::int32_t cityId);
  void DoChangeToVillage(const CString& url);
  void DoCatchUpPosition(const CHLEvent& target, bool stopped);
  void DoCatchUpTo(const CVector3& position, const CVector3& lookAt);
  void DoGoToCityStartPos(std::int32_t cityId);
  void DoChangeViewTo(std::int32_t view, std::int32_t zoom, const CString& url, const CVector3& position,
                      const CVector3& lookAt);
  void DoRefreshOwnStatus();
  void DoPruneQueue();
  void DoProcessQueue();
  bool DoProcessStatusPacket(CGroupPkt& packet);
  bool DoProcessHLEvent(CGroupPkt& packet);
  void DoProcessLeaderPosition(const CHLEvent& event);
  void DoAddCurvePoint(const CVector3& position, const CVector3& lookAt, float durationMs);
  void DoAdjustCurveSpeed();
  void DoAdvanceState(float elapsedMs);
  void DoResumeAfterCityLoaded();
  bool DoTakeLatestQueuedPosition(CVector3& position, CVector3& lookAt);
  void DoJumpTo(const CVector3& position, const CVector3& lookAt);
  void DoStoreOwnPosition(const CVector3& position, const CVector3& lookAt);
  void DoApplyOwnStatus();
  bool IsMainWindowVisible() const;
  bool IsVisible(const CVector3& source, const CVector3& target) const;
  void DoPostCopy(const CHLEvent& event);

  std::list<std::unique_ptr<CGroupPkt>> m_queue;
  CSplineCurve m_curve;
  CGroupUserData* m_own = nullptr;
  GroupDataLookup m_ownLookup;
  GroupDataLookup m_leaderLookup;
  std::int32_t m_state = BehState_Wait;
  bool m_leaderStatusSeen = false;
  bool m_started = false;
  std::int64_t m_mapHoldDeadline = 0;
  bool m_pruneQueue = false;
  bool m_leaderMoving = false;
  std::int64_t m_lastUpdateTime = 0;
  std::int64_t m_lastOwnMovementTime = 0;
  std::int64_t m_lastSpeedAdjustment = 0;
  float m_blindSpeed = 0.0f;
  float m_avatarHeight = 0.0f;
  std::int64_t m_averageLeaderInterval = 0;
  float m_walkLimit = 1.5f * 1.1f;
  float m_taxiLimit = 2.0f * 1.1f;
  bool m_taxiStarted = false;
  CVector2 m_taxiTargetPos;
  CVector2 m_taxiTargetLookAt;
  bool m_followedIntoWebView = false;
  CString m_leaderUrl;
  // The status packet whose place change was already requested.
  const CGroupPkt* m_actedOn = nullptr;
};

}  // namespace Vekra
