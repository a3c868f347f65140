// One class per group packet type, with its payload fields in wire order, and the factory that
// makes them by type.
#pragma once

#include <cstdint>
#include <memory>

#include "events/hl_event.h"
#include "groups/group_pkt.h"
#include "core/group_user_status.h"

// View values of a status.
inline constexpr std::int32_t kStatusView3D = 0;
inline constexpr std::int32_t kStatusViewWeb = 1;
inline constexpr std::int32_t kStatusViewMapZoom1 = 2;
inline constexpr std::int32_t kStatusViewMap = 3;
inline constexpr std::int32_t kStatusViewNone = 4;
inline constexpr std::int32_t kStatusViewDistrict = 64;  // the map zoomed into the district of the zoom index

// The client version this program announces in its join packet.
inline constexpr std::uint32_t kGroupClientVersion = 391100;

// A new packet object of the type's class with the type's defaults; nothing for a type outside
// 0 to 23.
std::unique_ptr<CGroupPkt> CreateGroupPacket(std::int32_t type);
// The packet object of a received raw packet: the type's class, deserialized; nothing for a type
// above 23 or a payload that does not read.
std::unique_ptr<CGroupPkt> DecodeGroupPacket(const CGroupRawPkt& raw);

// Join flag bits of MSGT_JoinGroup (bits 0-1 hold the mode).
inline constexpr std::uint32_t kJoinFlagModeMask = 0x03;
inline constexpr std::uint32_t kJoinFlagBit2 = 1u << 2;
inline constexpr std::uint32_t kJoinFlagCreate = 1u << 6;
inline constexpr std::uint32_t kJoinFlagListed = 1u << 7;     // flag A
inline constexpr std::uint32_t kJoinFlagJoinHere = 1u << 8;   // flag B
inline constexpr std::uint32_t kJoinFlagOtherGroup = 1u << 9;  // flag C
inline constexpr std::uint32_t kJoinFlagBit30 = 1u << 30;
inline constexpr std::uint32_t kJoinFlagAdult = 1u << 31;

class CJoinGroupPkt : public CGroupTextPkt {
public:
  CJoinGroupPkt() : CGroupTextPkt(MSGT_JoinGroup) {}
  std::uint32_t GetPayloadSize() const override;

  std::uint32_t m_clientVersion = kGroupClientVersion;
  std::uint32_t m_groupId = 0;
  std::int64_t m_browserId = 0;
  std::uint32_t m_joinFlags = 0;
  std::uint32_t m_cityId = 0;
  std::uint32_t m_targetUserId = 0;
  CString m_villageUrl;
  // The group name is the inherited text.
  CString m_email;
  CString m_password;
  CString m_lastText;

  std::int32_t GetMode() const { return static_cast<std::int32_t>(m_joinFlags & kJoinFlagModeMask); }
  void SetMode(std::int32_t mode) {
    m_joinFlags = (m_joinFlags & ~kJoinFlagModeMask) | (static_cast<std::uint32_t>(mode) & kJoinFlagModeMask);
  }
  bool GetJoinFlag(std::uint32_t bit) const { return (m_joinFlags & bit) != 0; }
  void SetJoinFlag(std::uint32_t bit, bool on) { m_joinFlags = on ? (m_joinFlags | bit) : (m_joinFlags & ~bit); }

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// Group flag bits of MSGT_JoinGroupResponse.
inline constexpr std::uint32_t kGroupFlagFourth = 1u << 5;
inline constexpr std::uint32_t kGroupFlagListed = 1u << 7;
inline constexpr std::uint32_t kGroupFlagServerMark = 1u << 27;

class CJoinGroupResponsePkt : public CGroupPayloadPkt {
public:
  CJoinGroupResponsePkt() : CGroupPayloadPkt(MSGT_JoinGroupResponse) {}
  std::uint32_t GetPayloadSize() const override;

  std::uint32_t m_valueA = 0;
  std::uint32_t m_groupId = 0;
  std::uint32_t m_groupFlags = 0;
  std::uint32_t m_ownUserId = 0;
  std::uint32_t m_leaderId = 0;
  // The IPv4 address's four bytes in address order, read as a little-endian word: 1.2.3.4 is
  // 0x04030201.
  std::uint32_t m_serverAddress = 0;
  std::uint16_t m_serverPort = 0;
  std::uint16_t m_valueB = 0;
  CString m_homeText;
  CString m_groupName;
  CString m_invitationLink;
  CString m_appearanceText;
  CString m_limitsText;

  bool IsListed() const { return (m_groupFlags & kGroupFlagListed) != 0; }
  bool GetFourthFlag() const { return (m_groupFlags & kGroupFlagFourth) != 0; }
  bool GetServerMark() const { return (m_groupFlags & kGroupFlagServerMark) != 0; }
  // "a.b.c.d"
  CString GetServerAddressText() const;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// The one-text family.
class CDisconnectPkt : public CGroupTextPkt {
public:
  CDisconnectPkt() : CGroupTextPkt(MSGT_Disconnect) {}
};
class CLoginFailedPkt : public CGroupTextPkt {
public:
  CLoginFailedPkt() : CGroupTextPkt(MSGT_LoginFailed) {}
};
class CLeaderRequestPkt : public CGroupTextPkt {
public:
  CLeaderRequestPkt() : CGroupTextPkt(MSGT_LeaderRequest) {}
};
class CRejectLeaderRequestPkt : public CGroupTextPkt {
public:
  CRejectLeaderRequestPkt() : CGroupTextPkt(MSGT_RejectLeaderRequest) {}
};
class CChatMsgPkt : public CGroupTextPkt {
public:
  CChatMsgPkt() : CGroupTextPkt(MSGT_ChatMsg) {}
};
class CWebViewUrlPkt : public CGroupTextPkt {
public:
  CWebViewUrlPkt() : CGroupTextPkt(MSGT_WebViewUrl) {}
};

// The value-and-text family: the value is the member's user id.
class CUserOfflinePkt : public CGroupIntTextPkt {
public:
  CUserOfflinePkt() : CGroupIntTextPkt(MSGT_UserOffline) {}
};
class CChangeOfLeaderPkt : public CGroupIntTextPkt {
public:
  CChangeOfLeaderPkt() : CGroupIntTextPkt(MSGT_ChangeOfLeader) {}
};
class CNewLeaderPkt : public CGroupIntTextPkt {
public:
  CNewLeaderPkt() : CGroupIntTextPkt(MSGT_NewLeader) {}
};

// Client version, user id (the value), nick name (the text): the version comes first.
class CUserOnlinePkt : public CGroupIntTextPkt {
public:
  CUserOnlinePkt() : CGroupIntTextPkt(MSGT_UserOnline) {}
  std::uint32_t GetPayloadSize() const override { return 4 + CGroupIntTextPkt::GetPayloadSize(); }

  std::uint32_t m_clientVersion = 0;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// Message (the text), error code, type of the packet that caused it (24 for none).
class CErrorResponsePkt : public CGroupTextPkt {
public:
  CErrorResponsePkt() : CGroupTextPkt(MSGT_ErrorResponse) {}
  std::uint32_t GetPayloadSize() const override { return CGroupTextPkt::GetPayloadSize() + 4 + 2; }

  std::uint32_t m_errorCode = 0;
  std::uint16_t m_msgType = MSGT_MAX;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// Value, name (the text; may be empty), chat line. Header sender and target say who whispered to
// whom.
class CChatServerPkt : public CGroupIntTextPkt {
public:
  CChatServerPkt() : CGroupIntTextPkt(MSGT_ChatServer) {}
  std::uint32_t GetPayloadSize() const override { return CGroupIntTextPkt::GetPayloadSize() + TextSize(m_chatLine); }

  CString m_chatLine;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// The member status, 34 bytes (26 without the velocity, which a reader accepts). Coordinates and
// velocities travel as value × 1000 in a 32-bit two's-complement word and are read back signed,
// so negative coordinates keep their sign.
class CStatusPkt : public CGroupPayloadPkt {
public:
  CStatusPkt() : CGroupPayloadPkt(MSGT_Status) {}
  std::uint32_t GetPayloadSize() const override { return 34; }

  // Copies the status in; header flag 0x10 follows the loading flag.
  void SetFromStatus(const CGroupUserStatus& status);
  // A fresh status from the packet: the view byte's rule, flag 1 from header flag 0x08, an empty
  // text.
  void GetStatus(CGroupUserStatus& status) const;

  float m_posX = 0, m_posY = 0, m_lookAtX = 0, m_lookAtY = 0;
  std::uint32_t m_cityId = 0;
  std::uint32_t m_quadId = 0;
  std::uint8_t m_viewByte = kStatusViewNone;
  std::uint8_t m_statusFlags = 0;
  float m_velocityX = 0, m_velocityY = 0;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// A high-level event passed on to the group: id, origin, then the parameters in name order.
class CHLEventPkt : public CGroupPayloadPkt, public Vekra::CHLEvent {
public:
  CHLEventPkt() : CGroupPayloadPkt(MSGT_HLEvent) {}
  // Copies the event's id, origin and parameters.
  explicit CHLEventPkt(const Vekra::CHLEvent& event);

  using CGroupPayloadPkt::Deserialize;
  using CGroupPayloadPkt::Serialize;
  using Vekra::CHLEvent::Deserialize;
  using Vekra::CHLEvent::Serialize;
  std::uint32_t GetPayloadSize() const override;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// Present-mask bits and member-word bits of MSGT_UserData.
inline constexpr std::uint32_t kUserDataLocation = 0x01;
inline constexpr std::uint32_t kUserDataRoomName = 0x02;
inline constexpr std::uint32_t kUserDataWebViewUrl = 0x04;
inline constexpr std::uint32_t kUserDataAppearance = 0x08;
inline constexpr std::uint32_t kUserDataMode = 0x10;
inline constexpr std::uint32_t kMemberWordLeader = 1u << 2;
inline constexpr std::uint32_t kMemberWordServerMark = 1u << 27;
inline constexpr std::uint32_t kMemberWordAppearanceFlag = 1u << 28;
inline constexpr std::uint32_t kMemberWordAuthRemoved = 1u << 30;
inline constexpr std::uint32_t kMemberWordAdult = 1u << 31;

class CUserDataPkt : public CGroupTextPkt {
public:
  CUserDataPkt() : CGroupTextPkt(MSGT_UserData) {}
  std::uint32_t GetPayloadSize() const override;

  // Mode bits by OR (1 bit 0, 2 bit 1, 3 both, 0 nothing), the leader bit by `leader`, mask 0x10.
  void SetMode(std::int32_t mode, bool leader);
  void SetAdultFlag(bool adult);
  void SetAppearance(const CString& text, bool flag);
  // The location URL is the inherited text.
  void SetLocation(std::uint32_t cityId, const CString& url, bool authRemoved);
  void SetRoomName(const CString& name);
  void SetWebViewUrl(const CString& url);

  // 4 (none) without mask bit 0x10; else bits 0 and 1: 3 both, 1 bit 0, 2 bit 1, 0 neither.
  std::int32_t GetMode() const;
  bool GetServerMark() const { return (m_memberWord & kMemberWordServerMark) != 0; }
  bool GetAppearanceFlag() const { return (m_memberWord & kMemberWordAppearanceFlag) != 0; }
  bool GetLocationFlag() const { return (m_memberWord & kMemberWordAuthRemoved) != 0; }
  bool GetAdultFlag() const { return (m_memberWord & kMemberWordAdult) != 0; }

  std::uint32_t m_mask = 0;
  std::uint32_t m_memberWord = 0;
  std::uint32_t m_cityId = 0;
  CString m_roomName;
  CString m_webViewUrl;
  CString m_appearanceText;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// User id and buddy flags.
class CListUpdatePkt : public CGroupPayloadPkt {
public:
  CListUpdatePkt() : CListUpdatePkt(MSGT_ListUpdate) {}
  std::uint32_t GetPayloadSize() const override { return 5; }

  std::uint32_t m_userId = 0;
  std::uint8_t m_buddyFlags = 0;

protected:
  explicit CListUpdatePkt(std::int32_t type) : CGroupPayloadPkt(type) {}
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// User id, last login time, buddy flags.
class CListStatePkt : public CListUpdatePkt {
public:
  CListStatePkt() : CListUpdatePkt(MSGT_ListState) {}
  std::uint32_t GetPayloadSize() const override { return 9; }

  std::uint32_t m_lastLoginTime = 0;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// User id, last login time, nick name, buddy flags.
class CListEntryPkt : public CListUpdatePkt {
public:
  CListEntryPkt() : CListUpdatePkt(MSGT_ListEntry) {}
  std::uint32_t GetPayloadSize() const override { return 8 + TextSize(m_nickName) + 1; }

  std::uint32_t m_lastLoginTime = 0;
  CString m_nickName;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// The member to catch up with.
class CCatchupPkt : public CGroupPayloadPkt {
public:
  CCatchupPkt() : CGroupPayloadPkt(MSGT_Catchup) {}
  std::uint32_t GetPayloadSize() const override { return 4; }

  std::uint32_t m_userId = 0;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};

// A placed object of a room; the nine floats travel as their IEEE bits.
class CObjectPkt : public CGroupPayloadPkt {
public:
  CObjectPkt() : CGroupPayloadPkt(MSGT_Object) {}
  std::uint32_t GetPayloadSize() const override { return 12 + 36 + TextSize(m_description); }

  std::uint32_t m_roomId = 0;
  std::uint32_t m_objectId = 0;
  std::uint32_t m_ownerId = 0;
  float m_pos[3] = {0, 0, 0};
  float m_rot[3] = {0, 0, 0};
  float m_scale[3] = {1, 1, 1};
  CString m_description;

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;
};
