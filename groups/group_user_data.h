// A group member's record: who it is, where it is (city, village or page), what it looks like,
// its last two statuses and the 3D points derived from the current one. The session owns one
// per member, the own user included; copies go to the interface.
#pragma once

#include <cstdint>

#include "avatars/avatar_definitions.h"
#include "core/geometry.h"
#include "core/group_user_status.h"
#include "platform/text/cstring.h"

namespace Vekra {

class CGroupUserData {
public:
  CGroupUserData();
  explicit CGroupUserData(std::uint32_t userId, const CString& nickName = CString());
  // Copies every field, then asks the limits again, so the copy stands on its own.
  CGroupUserData(const CGroupUserData& other);
  CGroupUserData& operator=(const CGroupUserData& other);
  virtual ~CGroupUserData() = default;

  // Called by the session once a status is stored: places the member (posted).
  virtual void OnStatusApplied(bool refresh);
  virtual void Update() {}
  virtual void OnDistanceChanged() {}

  // Height 0.01; the own member takes the default eye height the world answers.
  void RequestDefaultHeight();
  // The world's maximum walking speed (1.5 when unanswered) × 1.1.
  void RequestWalkSpeed();
  // The world's maximum taxi speed (2 when unanswered) × 1.1.
  void RequestTaxiSpeed();

  // Keeps the current status as the previous one and stores the new one with the time; the
  // first status places the member.
  void SetStatus(const CGroupUserStatus& status);
  // Position and look-at from the current status at the record's height, the view flags, then
  // HLE_Int_PositionChanged for the member: dispatched at once with `now`, else posted.
  void DoSetPosAndLookatFromCurrentStatus(bool now);
  // A URL wins over the city id (which becomes 0); the room name is cleared.
  void SetLocation(std::uint32_t cityId, const CString& url, bool flag);
  // The member's avatar limits, a space-separated list.
  void SetLimitsText(const CString& text);
  // Marks the record as the own user's and takes the eye height accordingly.
  void SetOwnMember(bool own);

  const CVector3& GetPosition() const { return m_position; }
  const CVector3& GetLookAt() const { return m_lookAt; }
  CString GetLocationText() const { return m_locationUrl; }
  CString GetRoomName() const { return m_roomName; }
  CString GetWebViewUrl() const { return m_webViewUrl; }
  CString GetAvatarText() const { return m_appearanceText; }
  CString GetNickName() const { return m_nickName; }
  const AVD::CLimitManager& GetLimits() const { return m_limits; }

  std::uint32_t m_userId = 0;
  std::uint32_t m_cityId = 0;
  CString m_locationUrl;
  CString m_roomName;
  bool m_locationFlag = false;
  CString m_webViewUrl;
  CString m_appearanceText;
  bool m_appearanceFlag = false;
  CString m_nickName;
  bool m_alwaysRefuse = false;
  bool m_ignored = false;
  float m_timeToLeader = 100.0f;      // seconds
  float m_distanceToLeader = 100.0f;  // world units
  std::int64_t m_lastStatusTime = 0;  // epoch ms
  bool m_statusReceived = false;
  CGroupUserStatus m_currentStatus;
  CGroupUserStatus m_previousStatus;
  bool m_here = true;
  bool m_ownMember = false;
  bool m_away = false;
  bool m_serverMark = false;
  std::int32_t m_clientVersion = 0;
  CVector3 m_position;
  CVector3 m_lookAt;
  bool m_in3DView = true;
  bool m_inWebView = false;
  bool m_fadedIn = true;
  float m_height = 0.01f;
  float m_walkSpeedLimit = 1.5f * 1.1f;
  float m_taxiSpeedLimit = 2.0f * 1.1f;
  AVD::CLimitManager m_limits;

private:
  void RequestLimits();
};

}  // namespace Vekra
