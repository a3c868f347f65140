// The group server's packets: a 16-byte little-endian header, then a payload whose layout
// depends on the type. This header holds the header record, the type table with each type's
// default flags and target, the special targets, the read and write primitives every payload is
// built from, and the base classes of the packet objects.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/text/cstring.h"

namespace Vekra {

// A member's mode in its group; 4 stands for no mode (not in a group, or unknown).
enum GroupMode : std::int32_t { Mode_Leader = 0, Mode_Follower = 1, Mode_Detached = 2, Mode_Catchup = 3 };
inline constexpr std::int32_t kGroupModeNone = 4;

}  // namespace Vekra


enum GroupPktType : std::int32_t {
  MSGT_JoinGroup = 0,
  MSGT_JoinGroupResponse,
  MSGT_Disconnect,
  MSGT_UserOnline,
  MSGT_UserOffline,
  MSGT_LoginFailed,
  MSGT_ErrorResponse,
  MSGT_ChangeOfLeader,
  MSGT_NewLeader,
  MSGT_LeaderRequest,
  MSGT_RejectLeaderRequest,
  MSGT_Status,
  MSGT_HLEvent,
  MSGT_ChatMsg,
  MSGT_Ping,
  MSGT_InModalDlg,
  MSGT_WebViewUrl,
  MSGT_UserData,
  MSGT_ChatServer,
  MSGT_ListEntry,
  MSGT_ListUpdate,
  MSGT_ListState,
  MSGT_Catchup,
  MSGT_Object,
  MSGT_MAX,  // end of the table; a packet whose type is not set yet. Never travels.
};

// Header flag bits.
inline constexpr std::uint32_t PktFlag_KeepWhenCongested = 0x01;
inline constexpr std::uint32_t PktFlag_Refresh = 0x02;
inline constexpr std::uint32_t PktFlag_CongestedRefresh = 0x04;
inline constexpr std::uint32_t PktFlag_StatusMark = 0x08;
inline constexpr std::uint32_t PktFlag_Loading = 0x10;
inline constexpr std::uint32_t PktFlag_SenderAway = 0x20;

// Special targets, as signed ids; on the wire they are the u32 0xFFFFFFFF down to 0xFFFFFFF9.
inline constexpr std::int32_t kTargetServer = -1;
inline constexpr std::int32_t kTargetLeader = -2;
inline constexpr std::int32_t kTargetAllFollowers = -3;
inline constexpr std::int32_t kTargetAllOthers = -4;
inline constexpr std::int32_t kTargetSelf = -5;
inline constexpr std::int32_t kTargetAll = -6;
inline constexpr std::int32_t kTargetAllOthersHere = -7;

inline constexpr std::uint8_t kGroupPktVersion = 2;
inline constexpr std::size_t kGroupPktHeaderSize = 16;
inline constexpr std::uint32_t kGroupPktMaxPayload = 0xFFFF;

// A packet between the packet objects and the socket: the six header fields and the payload.
struct CGroupRawPkt {
  std::uint8_t version = kGroupPktVersion;
  std::uint8_t type = MSGT_MAX;
  std::uint16_t payloadLength = 0;
  std::uint32_t flags = 0;
  std::uint32_t senderId = 0;
  std::uint32_t targetId = 0;
  std::unique_ptr<std::uint8_t[]> payload;  // payloadLength bytes; null when the length is 0

  // The 16 header bytes as they travel.
  void EncodeHeader(std::uint8_t out[kGroupPktHeaderSize]) const;
  // Takes the six fields from 16 received bytes; the payload is left as it was.
  void DecodeHeader(const std::uint8_t in[kGroupPktHeaderSize]);
};

// The type table; `type` must be 0 to 24 (other values answer the row of MSGT_MAX).
std::uint32_t GetGroupPacketDefaultFlags(std::int32_t type);
std::uint32_t GetGroupPacketDefaultTarget(std::int32_t type);
CString GetGroupPacketTypeName(std::int32_t type);
// "Server" … "All others here" for -1 … -7; empty for any other id.
CString GetGroupTargetName(std::int32_t id);
bool IsSpecialTargetId(std::int32_t id);
// "Mode_Leader" … "Mode_Catchup" for 0 … 3, else "MAX - undefined".
CString GetGroupModeName(std::int32_t mode);

class CGroupPkt {
public:
  // A packet of no type yet (MSGT_MAX) or of the given type, with that type's default flags and
  // target.
  CGroupPkt();
  explicit CGroupPkt(std::int32_t type);
  virtual ~CGroupPkt() = default;

  // The raw packet of the object: header, payload length and payload. False (and `out` left
  // empty) when a field does not fit; the object itself never changes.
  [[nodiscard]] virtual bool Serialize(std::unique_ptr<CGroupRawPkt>& out) const;
  // Takes a received raw packet into the object. The base takes the header fields only, with no
  // checks; the classes with a payload fail on another type, an empty payload or a missing field.
  [[nodiscard]] virtual bool Deserialize(const CGroupRawPkt& raw);
  virtual std::uint32_t GetPayloadSize() const { return 0; }
  void WriteHeader(CGroupRawPkt& raw) const;
  void ReadHeader(const CGroupRawPkt& raw);

  std::int32_t GetType() const { return m_type; }
  std::uint32_t GetFlags() const { return m_flags; }
  void SetFlags(std::uint32_t flags) { m_flags = flags; }
  void AddFlags(std::uint32_t flags) { m_flags |= flags; }
  std::uint32_t GetTargetId() const { return m_targetId; }
  void SetTargetId(std::uint32_t id) { m_targetId = id; }
  std::uint32_t GetSenderId() const { return m_senderId; }
  void SetSenderId(std::uint32_t id) { m_senderId = id; }

  // The primitives: (value, cursor, remaining). On success they copy, move the cursor on and
  // lower `remaining`; otherwise (too few bytes, no cursor) they change nothing and answer false.
  // Numbers are little-endian; 64-bit values go low word first.
  [[nodiscard]] static bool WriteBytes(const void* data, std::uint16_t n, std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool WriteInt32(std::int32_t value, std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool WriteInt8(std::uint8_t value, std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool WriteInt16(std::uint16_t value, std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool WriteUInt32(std::uint32_t value, std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool WriteInt64(std::int64_t value, std::uint8_t*& cursor, std::uint32_t& remaining);
  // A u16 length, then that many bytes into a new zero-filled buffer; a length of 0 gives a null
  // buffer. A length past the bytes left fails before anything is allocated.
  [[nodiscard]] static bool ReadBytes(std::unique_ptr<std::uint8_t[]>& out, std::uint16_t& n, const std::uint8_t*& cursor,
                                      std::uint32_t& remaining);
  [[nodiscard]] static bool ReadInt32(std::int32_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool ReadInt8(std::uint8_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool ReadInt16(std::uint16_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool ReadUInt32(std::uint32_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining);
  [[nodiscard]] static bool ReadInt64(std::int64_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining);

  // A text: the UTF-8 bytes and a NUL, behind a u16 length; an empty text is the length 0 alone.
  // A text whose UTF-8 form with its NUL passes 65535 bytes does not fit.
  [[nodiscard]] static bool WriteText(const CString& text, std::uint8_t*& cursor, std::uint32_t& remaining);
  // Ends at the first NUL or the end of the bytes; bytes that are not UTF-8 read as U+FFFD.
  [[nodiscard]] static bool ReadText(CString& text, const std::uint8_t*& cursor, std::uint32_t& remaining);
  // The bytes WriteText takes: 2 + UTF-8 length + 1, or 2 for an empty text.
  static std::uint32_t TextSize(const CString& text);

protected:
  // The payload's fields in wire order; the base has none.
  virtual bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const;
  virtual bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining);

  std::int32_t m_type = MSGT_MAX;
  std::uint32_t m_flags = 0;
  std::uint32_t m_targetId = 0;
  std::uint32_t m_senderId = 0;
};

// A class with a payload. Serialize: header, payload size (past 65535 bytes it fails), a
// zero-filled buffer, the fields. Deserialize: fails on another type or an empty payload, takes
// the header, then the fields; bytes after the last field are ignored.
class CGroupPayloadPkt : public CGroupPkt {
public:
  using CGroupPkt::CGroupPkt;
  [[nodiscard]] bool Serialize(std::unique_ptr<CGroupRawPkt>& out) const override;
  [[nodiscard]] bool Deserialize(const CGroupRawPkt& raw) override;
};

// One text.
class CGroupTextPkt : public CGroupPayloadPkt {
public:
  using CGroupPayloadPkt::CGroupPayloadPkt;
  std::uint32_t GetPayloadSize() const override { return TextSize(m_text); }
  const CString& GetText() const { return m_text; }
  void SetText(const CString& text) { m_text = text; }

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;

  CString m_text;
};

// A u32 value, then the text.
class CGroupIntTextPkt : public CGroupTextPkt {
public:
  using CGroupTextPkt::CGroupTextPkt;
  std::uint32_t GetPayloadSize() const override { return 4 + TextSize(m_text); }
  std::uint32_t GetValue() const { return m_value; }
  void SetValue(std::uint32_t value) { m_value = value; }

protected:
  bool WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const override;
  bool ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) override;

  std::uint32_t m_value = 0;
};

