/*
 * Turns typed group packets into payload bytes and back. On receipt, DecodeGroupPacket has
 * CreateGroupPacket pick the object by the raw type, and Deserialize then hands the payload to
 * that class's ReadPayload. On sending, Serialize allocates what GetPayloadSize answers and lets
 * WritePayload fill it, so a class's size, write and read methods must agree on fields and order.
 * Cursor and remaining count go by reference through the primitives, and a false from one ends the
 * chain. The helpers at the top carry floats as 32-bit words, in thousandths for a status and as
 * plain bits for an object.
 */
#include "groups/group_pkts.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace Vekra;

namespace {

// value × 1000 truncated toward zero into a two's-complement word; beyond the word's range (or
// NaN) it saturates rather than wrapping.
std::uint32_t ToMilli(float value) {
  // Works in double so that the product keeps the float's precision. For example -1.2345 gives
  // -1234, not -1235, as truncation goes toward zero.
  const double scaled = std::trunc(static_cast<double>(value) * 1000.0);
  // NaN compares false with everything, so it would pass both range tests below and reach the
  // integer cast. It has to be caught first.
  if (std::isnan(scaled)) return 0;
  // Converting a double outside the int32 range is undefined behaviour, so both limits are tested
  // before the cast. The largest value that travels is 2147483.647.
  if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
}

// The word is made signed before the scaling. 0xFFFFFA24 is -1500 and gives -1.5; scaled as
// unsigned it would be a coordinate above four million.
float FromMilli(std::uint32_t word) { return static_cast<float>(static_cast<std::int32_t>(word) * 0.001); }

std::uint32_t FloatBits(float value) {
  std::uint32_t bits = 0;
  // Copying the bytes is the defined way to see a float as an integer; a pointer cast would break
  // the aliasing rules. Byte order is left to WriteUInt32.
  std::memcpy(&bits, &value, 4);
  return bits;
}

float BitsFloat(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, 4);
  return value;
}

}  // namespace

std::unique_ptr<CGroupPkt> CreateGroupPacket(std::int32_t type) {
  switch (type) {
    case MSGT_JoinGroup: return std::make_unique<CJoinGroupPkt>();
    case MSGT_JoinGroupResponse: return std::make_unique<CJoinGroupResponsePkt>();
    case MSGT_Disconnect: return std::make_unique<CDisconnectPkt>();
    case MSGT_UserOnline: return std::make_unique<CUserOnlinePkt>();
    case MSGT_UserOffline: return std::make_unique<CUserOfflinePkt>();
    case MSGT_LoginFailed: return std::make_unique<CLoginFailedPkt>();
    case MSGT_ErrorResponse: return std::make_unique<CErrorResponsePkt>();
    case MSGT_ChangeOfLeader: return std::make_unique<CChangeOfLeaderPkt>();
    case MSGT_NewLeader: return std::make_unique<CNewLeaderPkt>();
    case MSGT_LeaderRequest: return std::make_unique<CLeaderRequestPkt>();
    case MSGT_RejectLeaderRequest: return std::make_unique<CRejectLeaderRequestPkt>();
    case MSGT_Status: return std::make_unique<CStatusPkt>();
    case MSGT_HLEvent: return std::make_unique<CHLEventPkt>();
    case MSGT_ChatMsg: return std::make_unique<CChatMsgPkt>();
    // Ping and InModalDlg have no payload, so the base class serves both. The type must be passed
    // here, because the base's default constructor leaves MSGT_MAX.
    case MSGT_Ping: return std::make_unique<CGroupPkt>(MSGT_Ping);
    case MSGT_InModalDlg: return std::make_unique<CGroupPkt>(MSGT_InModalDlg);
    case MSGT_WebViewUrl: return std::make_unique<CWebViewUrlPkt>();
    case MSGT_UserData: return std::make_unique<CUserDataPkt>();
    case MSGT_ChatServer: return std::make_unique<CChatServerPkt>();
    case MSGT_ListEntry: return std::make_unique<CListEntryPkt>();
    case MSGT_ListUpdate: return std::make_unique<CListUpdatePkt>();
    case MSGT_ListState: return std::make_unique<CListStatePkt>();
    case MSGT_Catchup: return std::make_unique<CCatchupPkt>();
    case MSGT_Object: return std::make_unique<CObjectPkt>();
    // A new packet type needs its own case above. Without one it ends here, and DecodeGroupPacket
    // then answers null for each packet of that type.
    default: return nullptr;
  }
}

std::unique_ptr<CGroupPkt> DecodeGroupPacket(const CGroupRawPkt& raw) {
  std::unique_ptr<CGroupPkt> packet = CreateGroupPacket(raw.type);
  // The null test must come first, as an unknown type leaves no object to call. When Deserialize
  // fails, the partly filled object is destroyed here and never reaches the caller.
  if (!packet || !packet->Deserialize(raw)) return nullptr;
  return packet;
}

// MSGT_JoinGroup

std::uint32_t CJoinGroupPkt::GetPayloadSize() const {
  // The fixed fields take 28 bytes and an empty text takes 2, so the smallest join packet is 38
  // bytes. A field added to WritePayload has to be counted here too, or the last writes run out of
  // room and fail.
  return 4 + 4 + 8 + 4 + 4 + 4 + TextSize(m_villageUrl) + TextSize(m_text) + TextSize(m_email) + TextSize(m_password) +
         TextSize(m_lastText);
}

bool CJoinGroupPkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  // && evaluates from left to right and stops at the first false, so the order of this expression
  // is the wire order. ReadPayload must list the same fields in the same order.
  return WriteUInt32(m_clientVersion, c, r) && WriteUInt32(m_groupId, c, r) && WriteInt64(m_browserId, c, r) &&
         WriteUInt32(m_joinFlags, c, r) && WriteUInt32(m_cityId, c, r) && WriteUInt32(m_targetUserId, c, r) &&
         WriteText(m_villageUrl, c, r) && WriteText(m_text, c, r) && WriteText(m_email, c, r) &&
         WriteText(m_password, c, r) && WriteText(m_lastText, c, r);
}

bool CJoinGroupPkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  // Fields are stored as they are read, so a payload that ends early leaves the first ones changed
  // and the others as they were.
  return ReadUInt32(m_clientVersion, c, r) && ReadUInt32(m_groupId, c, r) && ReadInt64(m_browserId, c, r) &&
         ReadUInt32(m_joinFlags, c, r) && ReadUInt32(m_cityId, c, r) && ReadUInt32(m_targetUserId, c, r) &&
         ReadText(m_villageUrl, c, r) && ReadText(m_text, c, r) && ReadText(m_email, c, r) &&
         ReadText(m_password, c, r) && ReadText(m_lastText, c, r);
}

// MSGT_JoinGroupResponse

std::uint32_t CJoinGroupResponsePkt::GetPayloadSize() const {
  // Six words and two 16-bit values make 28 fixed bytes; with five empty texts the packet takes
  // 38.
  return 6 * 4 + 2 + 2 + TextSize(m_homeText) + TextSize(m_groupName) + TextSize(m_invitationLink) +
         TextSize(m_appearanceText) + TextSize(m_limitsText);
}

CString CJoinGroupResponsePkt::GetServerAddressText() const {
  CString text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += L'.';
    // The lowest byte comes first: for 0x04030201, shift 0 gives 1 and shift 24 gives 4, so the
    // text is 1.2.3.4. The mask drops the higher bytes left by the shift.
    text += CString(std::to_wstring((m_serverAddress >> (8 * i)) & 0xFF));
  }
  return text;
}

bool CJoinGroupResponsePkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  return WriteUInt32(m_valueA, c, r) && WriteUInt32(m_groupId, c, r) && WriteUInt32(m_groupFlags, c, r) &&
         WriteUInt32(m_ownUserId, c, r) && WriteUInt32(m_leaderId, c, r) && WriteUInt32(m_serverAddress, c, r) &&
         WriteInt16(m_serverPort, c, r) && WriteInt16(m_valueB, c, r) && WriteText(m_homeText, c, r) &&
         WriteText(m_groupName, c, r) && WriteText(m_invitationLink, c, r) && WriteText(m_appearanceText, c, r) &&
         WriteText(m_limitsText, c, r);
}

bool CJoinGroupResponsePkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  return ReadUInt32(m_valueA, c, r) && ReadUInt32(m_groupId, c, r) && ReadUInt32(m_groupFlags, c, r) &&
         ReadUInt32(m_ownUserId, c, r) && ReadUInt32(m_leaderId, c, r) && ReadUInt32(m_serverAddress, c, r) &&
         ReadInt16(m_serverPort, c, r) && ReadInt16(m_valueB, c, r) && ReadText(m_homeText, c, r) &&
         ReadText(m_groupName, c, r) && ReadText(m_invitationLink, c, r) && ReadText(m_appearanceText, c, r) &&
         ReadText(m_limitsText, c, r);
}

// MSGT_UserOnline

bool CUserOnlinePkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  // The base writes its value and text in one go, so the version has to be written before that
  // call. CErrorResponsePkt and CChatServerPkt put their own fields after the base's.
  return WriteUInt32(m_clientVersion, c, r) && CGroupIntTextPkt::WritePayload(c, r);
}

bool CUserOnlinePkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  return ReadUInt32(m_clientVersion, c, r) && CGroupIntTextPkt::ReadPayload(c, r);
}

// MSGT_ErrorResponse

bool CErrorResponsePkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  // The text comes first, so the place of the error code depends on its length. The text "no"
  // takes 5 bytes, which puts the code at offset 5 and the type at offset 9.
  return CGroupTextPkt::WritePayload(c, r) && WriteUInt32(m_errorCode, c, r) && WriteInt16(m_msgType, c, r);
}

bool CErrorResponsePkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  return CGroupTextPkt::ReadPayload(c, r) && ReadUInt32(m_errorCode, c, r) && ReadInt16(m_msgType, c, r);
}

// MSGT_ChatServer

bool CChatServerPkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  // An empty name still writes its two length bytes, so the reader finds the chat line in either
  // case.
  return CGroupIntTextPkt::WritePayload(c, r) && WriteText(m_chatLine, c, r);
}

bool CChatServerPkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  return CGroupIntTextPkt::ReadPayload(c, r) && ReadText(m_chatLine, c, r);
}

// MSGT_Status

void CStatusPkt::SetFromStatus(const CGroupUserStatus& status) {
  m_posX = status.posX;
  m_posY = status.posY;
  m_lookAtX = status.lookAtX;
  m_lookAtY = status.lookAtY;
  m_velocityX = status.velocityX;
  m_velocityY = status.velocityY;
  // The ids keep their bit pattern as unsigned words: -1 travels as 0xFFFFFFFF, and GetStatus
  // casts it back to -1.
  m_cityId = static_cast<std::uint32_t>(status.cityId);
  m_quadId = static_cast<std::uint32_t>(status.quadId);
  // One byte holds both the view and the zoom index. District view with zoom index 5 becomes 69,
  // while the other views are stored as they are and their zoom index is not sent.
  m_viewByte = static_cast<std::uint8_t>(status.view == kStatusViewDistrict ? kStatusViewDistrict + status.zoomIndex
                                                                              : status.view);
  // A member that is loading and moving gives 0x01 | 0x04 = 0x05. The bit values are part of the
  // wire format and must match the tests in GetStatus.
  m_statusFlags = static_cast<std::uint8_t>((status.loading ? 0x01 : 0) | (status.statusMark ? 0x02 : 0) |
                                            (status.moving ? 0x04 : 0) | (status.adult ? 0x08 : 0) |
                                            (status.flag4 ? 0x10 : 0));
  // The clearing branch matters when one object is filled more than once: without it the header
  // would go on saying loading after the status has stopped. The other header flags are kept.
  if (status.loading)
    m_flags |= PktFlag_Loading;
  else
    m_flags &= ~PktFlag_Loading;
}

void CStatusPkt::GetStatus(CGroupUserStatus& status) const {
  // Starts from defaults, so nothing of the caller's earlier status survives. The zoom index, for
  // one, is set below only for the district view.
  status = CGroupUserStatus();
  status.posX = m_posX;
  status.posY = m_posY;
  status.lookAtX = m_lookAtX;
  status.lookAtY = m_lookAtY;
  status.velocityX = m_velocityX;
  status.velocityY = m_velocityY;
  status.cityId = static_cast<std::int32_t>(m_cityId);
  status.quadId = static_cast<std::int32_t>(m_quadId);
  // Undoes the packing of SetFromStatus: 69 gives the district view with zoom index 5, and 0 to 3
  // are the view itself. The values 4 to 63 name no view and read as none.
  if (m_viewByte >= kStatusViewDistrict) {
    status.view = kStatusViewDistrict;
    status.zoomIndex = m_viewByte - kStatusViewDistrict;
  } else if (m_viewByte < kStatusViewNone) {
    status.view = m_viewByte;
  } else {
    status.view = kStatusViewNone;
  }
  status.loading = (m_statusFlags & 0x01) != 0;
  // The mark is read from the header flag, not from bit 0x02 of the status byte, so it depends on
  // the header the packet came with.
  status.statusMark = (m_flags & PktFlag_StatusMark) != 0;
  status.moving = (m_statusFlags & 0x04) != 0;
  status.adult = (m_statusFlags & 0x08) != 0;
  status.flag4 = (m_statusFlags & 0x10) != 0;
}

bool CStatusPkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  return WriteUInt32(ToMilli(m_posX), c, r) && WriteUInt32(ToMilli(m_posY), c, r) &&
         WriteUInt32(ToMilli(m_lookAtX), c, r) && WriteUInt32(ToMilli(m_lookAtY), c, r) &&
         WriteUInt32(m_cityId, c, r) && WriteUInt32(m_quadId, c, r) && WriteInt8(m_viewByte, c, r) &&
         WriteInt8(m_statusFlags, c, r) && WriteUInt32(ToMilli(m_velocityX), c, r) &&
         WriteUInt32(ToMilli(m_velocityY), c, r);
}

bool CStatusPkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  // The four coordinates wait here until the fixed part has been read, so a payload that is too
  // short leaves the old position in place.
  std::uint32_t words[4] = {};
  for (std::uint32_t& word : words)
    if (!ReadUInt32(word, c, r)) return false;
  if (!ReadUInt32(m_cityId, c, r) || !ReadUInt32(m_quadId, c, r) || !ReadInt8(m_viewByte, c, r) ||
      !ReadInt8(m_statusFlags, c, r))
    return false;
  m_posX = FromMilli(words[0]);
  m_posY = FromMilli(words[1]);
  m_lookAtX = FromMilli(words[2]);
  m_lookAtY = FromMilli(words[3]);
  // An older sender stops before the velocity.
  std::uint32_t vx = 0, vy = 0;
  // The fixed part is 26 bytes and the velocity 8 more. Testing for all 8 means that neither read
  // can fail, and with fewer bytes left both velocities become 0.
  if (r >= 8) {
    (void)ReadUInt32(vx, c, r);
    (void)ReadUInt32(vy, c, r);
  }
  m_velocityX = FromMilli(vx);
  m_velocityY = FromMilli(vy);
  return true;
}

// MSGT_HLEvent

CHLEventPkt::CHLEventPkt(const CHLEvent& event) : CGroupPayloadPkt(MSGT_HLEvent), CHLEvent(event) {}

std::uint32_t CHLEventPkt::GetPayloadSize() const {
  // The id, origin and 16-bit count take 4 bytes. A parameter named "a" with 4 bytes of data adds
  // 4 + 1 + 2 + 4 = 11, giving 15. The sum is 64-bit so that many large parameters cannot wrap it
  // round to a small size.
  std::uint64_t size = 4;
  for (const auto& [name, value] : GetParams()) {
    const std::int32_t length = value && !value->IsEmpty() ? value->GetLength() : 0;
    size += TextSize(name) + 1 + 2 + static_cast<std::uint32_t>(length);
  }
  // Past the 16-bit payload length the packet cannot be described; Serialize then fails.
  return size > kGroupPktMaxPayload ? kGroupPktMaxPayload + 1 : static_cast<std::uint32_t>(size);
}

bool CHLEventPkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  const Params& params = GetParams();
  // The count travels in 16 bits. A larger one would be cut by the cast below, and the reader
  // would stop too early.
  if (params.size() > 0xFFFF) return false;
  if (!WriteInt8(static_cast<std::uint8_t>(GetId()), c, r) || !WriteInt8(static_cast<std::uint8_t>(GetOrigin()), c, r) ||
      !WriteInt16(static_cast<std::uint16_t>(params.size()), c, r))
    return false;
  for (const auto& [name, value] : params) {
    // A missing value and an empty one travel alike, as DT_NONE with length 0. GetPayloadSize
    // makes the same test, and the two must stay in step.
    const bool empty = !value || value->IsEmpty();
    const std::int32_t length = empty ? 0 : value->GetLength();
    // Checked before the cast to 16 bits, which would otherwise write a wrong length.
    if (length > 0xFFFF) return false;
    if (!WriteText(name, c, r) || !WriteInt8(static_cast<std::uint8_t>(empty ? DT_NONE : value->GetType()), c, r) ||
        !WriteBytes(empty ? nullptr : value->GetData(), static_cast<std::uint16_t>(length), c, r))
      return false;
  }
  return true;
}

bool CHLEventPkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  std::uint8_t id = 0, origin = 0;
  std::uint16_t count = 0;
  if (!ReadInt8(id, c, r) || !ReadInt8(origin, c, r) || !ReadInt16(count, c, r)) return false;
  SetId(id);
  SetOrigin(origin);
  // Without this, an object that is read into again would keep its old parameters next to the new
  // ones.
  ClearParams();
  // Every parameter takes at least five bytes, so a count larger than the payload fails on the
  // bytes, never on memory.
  for (std::uint32_t i = 0; i < count; ++i) {
    CString name;
    std::uint8_t type = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint16_t length = 0;
    if (!ReadText(name, c, r) || !ReadInt8(type, c, r) || !ReadBytes(bytes, length, c, r)) return false;
    CDataDesc value;
    // The bytes have already been taken from the payload, so the next parameter starts in the
    // right place whatever SetRaw answers. A type of DT_NONE or a length of 0 leaves the value as
    // constructed.
    if (type != DT_NONE && length > 0) (void)value.SetRaw(type, bytes.get(), length);
    // A repeated or empty name is skipped, as adding it would be refused.
    (void)AddParam(name.GetString(), &value);
  }
  return true;
}

// MSGT_UserData

std::uint32_t CUserDataPkt::GetPayloadSize() const {
  // All four texts travel whatever the mask says; one that is not set costs 2 bytes. The smallest
  // packet is therefore 12 + 8 = 20 bytes.
  return 4 + 4 + 4 + TextSize(m_text) + TextSize(m_roomName) + TextSize(m_webViewUrl) + TextSize(m_appearanceText);
}

void CUserDataPkt::SetMode(std::int32_t mode, bool leader) {
  m_memberWord |= static_cast<std::uint32_t>(mode) & 0x03;
  m_memberWord = leader ? (m_memberWord | kMemberWordLeader) : (m_memberWord & ~kMemberWordLeader);
  // Leader mode is 0 and sets no mode bit, so this mask bit is all that tells it from a packet
  // without a mode.
  m_mask |= kUserDataMode;
}

void CUserDataPkt::SetAdultFlag(bool adult) {
  // Unlike the other setters, this one has no mask bit; the flag lives in the member word alone.
  m_memberWord = adult ? (m_memberWord | kMemberWordAdult) : (m_memberWord & ~kMemberWordAdult);
}

void CUserDataPkt::SetAppearance(const CString& text, bool flag) {
  m_appearanceText = text;
  // The mask bit marks the appearance as present even when the text is empty, so a cleared
  // appearance differs from one that was not sent.
  m_mask |= kUserDataAppearance;
  m_memberWord = flag ? (m_memberWord | kMemberWordAppearanceFlag) : (m_memberWord & ~kMemberWordAppearanceFlag);
}

void CUserDataPkt::SetLocation(std::uint32_t cityId, const CString& url, bool authRemoved) {
  m_cityId = cityId;
  m_text = url;
  m_mask |= kUserDataLocation;
  // Both outcomes are written out, so a later call with false takes the bit back. The other bits
  // of the member word are kept.
  m_memberWord = authRemoved ? (m_memberWord | kMemberWordAuthRemoved) : (m_memberWord & ~kMemberWordAuthRemoved);
}

void CUserDataPkt::SetRoomName(const CString& name) {
  m_roomName = name;
  m_mask |= kUserDataRoomName;
}

void CUserDataPkt::SetWebViewUrl(const CString& url) {
  m_webViewUrl = url;
  m_mask |= kUserDataWebViewUrl;
}

std::int32_t CUserDataPkt::GetMode() const {
  // The mask is tested first, since mode bits of 0 would otherwise read as leader.
  if (!(m_mask & kUserDataMode)) return 4;
  const bool bit0 = (m_memberWord & 0x01) != 0;
  const bool bit1 = (m_memberWord & 0x02) != 0;
  if (bit0 && bit1) return 3;
  if (bit0) return 1;
  if (bit1) return 2;
  return 0;
}

bool CUserDataPkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  return WriteUInt32(m_mask, c, r) && WriteUInt32(m_memberWord, c, r) && WriteUInt32(m_cityId, c, r) &&
         WriteText(m_text, c, r) && WriteText(m_roomName, c, r) && WriteText(m_webViewUrl, c, r) &&
         WriteText(m_appearanceText, c, r);
}

bool CUserDataPkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  return ReadUInt32(m_mask, c, r) && ReadUInt32(m_memberWord, c, r) && ReadUInt32(m_cityId, c, r) &&
         ReadText(m_text, c, r) && ReadText(m_roomName, c, r) && ReadText(m_webViewUrl, c, r) &&
         ReadText(m_appearanceText, c, r);
}

// Buddy list types

bool CListUpdatePkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  return WriteUInt32(m_userId, c, r) && WriteInt8(m_buddyFlags, c, r);
}

bool CListUpdatePkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  return ReadUInt32(m_userId, c, r) && ReadInt8(m_buddyFlags, c, r);
}

bool CListStatePkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  // The base's WritePayload cannot be reused here, because the login time lies between its two
  // fields.
  return WriteUInt32(m_userId, c, r) && WriteUInt32(m_lastLoginTime, c, r) && WriteInt8(m_buddyFlags, c, r);
}

bool CListStatePkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  return ReadUInt32(m_userId, c, r) && ReadUInt32(m_lastLoginTime, c, r) && ReadInt8(m_buddyFlags, c, r);
}

bool CListEntryPkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  // The flags come after the nick name, so their offset varies: with an empty name they are at 10,
  // with "Bob" at 14.
  return WriteUInt32(m_userId, c, r) && WriteUInt32(m_lastLoginTime, c, r) && WriteText(m_nickName, c, r) &&
         WriteInt8(m_buddyFlags, c, r);
}

bool CListEntryPkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  return ReadUInt32(m_userId, c, r) && ReadUInt32(m_lastLoginTime, c, r) && ReadText(m_nickName, c, r) &&
         ReadInt8(m_buddyFlags, c, r);
}

// MSGT_Catchup

bool CCatchupPkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const { return WriteUInt32(m_userId, c, r); }

bool CCatchupPkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) { return ReadUInt32(m_userId, c, r); }

// MSGT_Object

bool CObjectPkt::WritePayload(std::uint8_t*& c, std::uint32_t& r) const {
  if (!WriteUInt32(m_roomId, c, r) || !WriteUInt32(m_objectId, c, r) || !WriteUInt32(m_ownerId, c, r)) return false;
  // Position, rotation and scale go out in this order, three words each, which are the 36 bytes
  // counted in GetPayloadSize. ReadPayload must walk the groups in the same order.
  for (const float* group : {m_pos, m_rot, m_scale})
    for (int i = 0; i < 3; ++i)
      if (!WriteUInt32(FloatBits(group[i]), c, r)) return false;
  return WriteText(m_description, c, r);
}

bool CObjectPkt::ReadPayload(const std::uint8_t*& c, std::uint32_t& r) {
  if (!ReadUInt32(m_roomId, c, r) || !ReadUInt32(m_objectId, c, r) || !ReadUInt32(m_ownerId, c, r)) return false;
  for (float* group : {m_pos, m_rot, m_scale})
    for (int i = 0; i < 3; ++i) {
      std::uint32_t bits = 0;
      if (!ReadUInt32(bits, c, r)) return false;
      // The pointer leads to the member array itself, so each float is stored at once and stays
      // even if a later read fails. Bits carry the exact value: 0x3F800000 is 1.0, with none of
      // the rounding of the status packet.
      group[i] = BitsFloat(bits);
    }
  return ReadText(m_description, c, r);
}
