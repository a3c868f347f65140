/*
 * Turns group packet objects into raw packets and back. A raw packet is a little-endian header of
 * sixteen bytes, here encoded and decoded by itself, plus an optional payload. The base class
 * handles the header; the payload class sizes and fills a buffer through the virtual payload
 * methods, and the text packets build their payloads from the field helpers. Those helpers share a
 * cursor and a count of bytes left, and move both on success alone, so a chain of calls can stop
 * at the first false. Default flags and targets come from a table indexed by packet type.
 */
#include "groups/group_pkt.h"

#include <cstring>
#include <string>

#include "platform/text/convert.h"

namespace {

// What a new packet of a type starts with. The target is signed because the special target ids are
// negative.
struct GroupPktTypeRow {
  const wchar_t* name;
  std::uint32_t flags;
  std::int32_t target;
};

// Indexed by type; the last row ends the table.
const GroupPktTypeRow kGroupPktTypeTable[MSGT_MAX + 1] = {
    {L"MSGT_JoinGroup", 1, kTargetServer},
    {L"MSGT_JoinGroupResponse", 1, 0},
    {L"MSGT_Disconnect", 1, kTargetServer},
    {L"MSGT_UserOnline", 1, kTargetAllOthers},
    {L"MSGT_UserOffline", 1, kTargetAllOthers},
    {L"MSGT_LoginFailed", 1, kTargetAllOthers},
    {L"MSGT_ErrorResponse", 1, 0},
    {L"MSGT_ChangeOfLeader", 1, kTargetServer},
    {L"MSGT_NewLeader", 1, kTargetAllOthers},
    {L"MSGT_LeaderRequest", 1, kTargetLeader},
    {L"MSGT_RejectLeaderRequest", 1, 0},
    {L"MSGT_Status", 3, kTargetAllOthers},
    {L"MSGT_HLEvent", 0, kTargetAllOthers},
    {L"MSGT_ChatMsg", 1, kTargetAllOthers},
    {L"MSGT_Ping", 1, 0},
    {L"MSGT_InModalDlg", 1, kTargetServer},
    {L"MSGT_WebViewUrl", 1, kTargetServer},
    {L"MSGT_UserData", 1, kTargetAllOthers},
    {L"MSGT_ChatServer", 1, kTargetAllOthers},
    {L"MSGT_ListEntry", 1, kTargetAllOthers},
    {L"MSGT_ListUpdate", 1, kTargetServer},
    {L"MSGT_ListState", 1, kTargetAllOthers},
    {L"MSGT_Catchup", 1, kTargetServer},
    {L"MSGT_Object", 1, kTargetServer},
    {L"MSGT_MAX", 0, 0},
};

// A type outside the table gets the end row, so the look-up stays in bounds and yields flags 0 and
// target 0.
const GroupPktTypeRow& RowOf(std::int32_t type) {
  return kGroupPktTypeTable[type >= 0 && type <= MSGT_MAX ? type : MSGT_MAX];
}

// Shifting fixes the byte order whatever the host's: 0x1234 in two bytes is stored as 34 12. There
// is no bounds check here; callers make sure of the room.
void PutLe(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLe(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  // The byte is widened before the shift, as shifting a plain int by 32 or more is undefined and
  // eight-byte values need shifts up to 56.
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// Fails on a null cursor or too little room, before anything is written or moved.
bool Put(std::uint64_t value, int bytes, std::uint8_t*& cursor, std::uint32_t& remaining) {
  if (!cursor || remaining < static_cast<std::uint32_t>(bytes)) return false;
  PutLe(cursor, value, bytes);
  cursor += bytes;
  remaining -= static_cast<std::uint32_t>(bytes);
  return true;
}

bool Get(std::uint64_t& value, int bytes, const std::uint8_t*& cursor, std::uint32_t& remaining) {
  if (!cursor || remaining < static_cast<std::uint32_t>(bytes)) return false;
  value = GetLe(cursor, bytes);
  cursor += bytes;
  remaining -= static_cast<std::uint32_t>(bytes);
  return true;
}

}  // namespace

// Offsets are fixed: version 0, type 1, payload length 2, flags 4, sender 8, target 12. The length
// excludes the header.
void CGroupRawPkt::EncodeHeader(std::uint8_t out[kGroupPktHeaderSize]) const {
  out[0] = version;
  out[1] = type;
  PutLe(out + 2, payloadLength, 2);
  PutLe(out + 4, flags, 4);
  PutLe(out + 8, senderId, 4);
  PutLe(out + 12, targetId, 4);
}

// Sets payloadLength but leaves the payload pointer alone, so the two need not agree until the
// payload itself is stored.
void CGroupRawPkt::DecodeHeader(const std::uint8_t in[kGroupPktHeaderSize]) {
  version = in[0];
  type = in[1];
  payloadLength = static_cast<std::uint16_t>(GetLe(in + 2, 2));
  flags = static_cast<std::uint32_t>(GetLe(in + 4, 4));
  senderId = static_cast<std::uint32_t>(GetLe(in + 8, 4));
  targetId = static_cast<std::uint32_t>(GetLe(in + 12, 4));
}

std::uint32_t GetGroupPacketDefaultFlags(std::int32_t type) { return RowOf(type).flags; }

// A negative special id wraps to its unsigned form, so -1 becomes 0xFFFFFFFF.
std::uint32_t GetGroupPacketDefaultTarget(std::int32_t type) { return static_cast<std::uint32_t>(RowOf(type).target); }

CString GetGroupPacketTypeName(std::int32_t type) { return RowOf(type).name; }

CString GetGroupTargetName(std::int32_t id) {
  static const wchar_t* const kNames[] = {L"Server", L"Leader", L"All followers", L"All others",
                                          L"Self",   L"All",    L"All others here"};
  // Special ids count down from -1, so -1 picks index 0 (Server) and -7 index 6 (All others here).
  // The range test must come first, as other ids would index outside the array.
  return IsSpecialTargetId(id) ? CString(kNames[-id - 1]) : CString();
}

bool IsSpecialTargetId(std::int32_t id) { return id >= kTargetAllOthersHere && id <= kTargetServer; }

CString GetGroupModeName(std::int32_t mode) {
  static const wchar_t* const kNames[] = {L"Mode_Leader", L"Mode_Follower", L"Mode_Detached", L"Mode_Catchup"};
  return mode >= 0 && mode < 4 ? CString(kNames[mode]) : CString(L"MAX - undefined");
}

CGroupPkt::CGroupPkt() : CGroupPkt(MSGT_MAX) {}

CGroupPkt::CGroupPkt(std::int32_t type)
    : m_type(type), m_flags(GetGroupPacketDefaultFlags(type)), m_targetId(GetGroupPacketDefaultTarget(type)) {}

// A header is the whole packet here; types with a payload override this.
bool CGroupPkt::Serialize(std::unique_ptr<CGroupRawPkt>& out) const {
  out = std::make_unique<CGroupRawPkt>();
  WriteHeader(*out);
  return true;
}

bool CGroupPkt::Deserialize(const CGroupRawPkt& raw) {
  ReadHeader(raw);
  return true;
}

// Clears the payload and its length, so a payload must be attached after this call.
void CGroupPkt::WriteHeader(CGroupRawPkt& raw) const {
  raw.version = kGroupPktVersion;
  raw.type = static_cast<std::uint8_t>(m_type);
  raw.payloadLength = 0;
  raw.flags = m_flags;
  raw.senderId = m_senderId;
  raw.targetId = m_targetId;
  raw.payload.reset();
}

void CGroupPkt::ReadHeader(const CGroupRawPkt& raw) {
  m_type = raw.type;
  m_flags = raw.flags;
  m_senderId = raw.senderId;
  m_targetId = raw.targetId;
}

// Writes nothing, so a payload class that reports a size above 0 must override this or its
// Serialize fails.
bool CGroupPkt::WritePayload(std::uint8_t*&, std::uint32_t&) const { return true; }

bool CGroupPkt::ReadPayload(const std::uint8_t*&, std::uint32_t&) { return true; }

// Writes a two-byte length, then the data. Room for both is checked first, so a field is never
// half written: n = 3 needs 5 bytes left. Null data is allowed when n is 0.
bool CGroupPkt::WriteBytes(const void* data, std::uint16_t n, std::uint8_t*& cursor, std::uint32_t& remaining) {
  if (!cursor || remaining < 2u + n || (n > 0 && !data)) return false;
  std::uint8_t* at = cursor;
  std::uint32_t left = remaining;
  if (!WriteInt16(n, at, left)) return false;
  if (n > 0) std::memcpy(at, data, n);
  cursor = at + n;
  remaining = left - n;
  return true;
}

bool CGroupPkt::WriteInt32(std::int32_t value, std::uint8_t*& cursor, std::uint32_t& remaining) {
  return Put(static_cast<std::uint32_t>(value), 4, cursor, remaining);
}

bool CGroupPkt::WriteInt8(std::uint8_t value, std::uint8_t*& cursor, std::uint32_t& remaining) {
  return Put(value, 1, cursor, remaining);
}

bool CGroupPkt::WriteInt16(std::uint16_t value, std::uint8_t*& cursor, std::uint32_t& remaining) {
  return Put(value, 2, cursor, remaining);
}

bool CGroupPkt::WriteUInt32(std::uint32_t value, std::uint8_t*& cursor, std::uint32_t& remaining) {
  return Put(value, 4, cursor, remaining);
}

bool CGroupPkt::WriteInt64(std::int64_t value, std::uint8_t*& cursor, std::uint32_t& remaining) {
  return Put(static_cast<std::uint64_t>(value), 8, cursor, remaining);
}

// Works on copies of the cursor and count, so a failed read changes none of the arguments. An
// empty field succeeds with a null buffer; callers must tell it from failure by the result.
bool CGroupPkt::ReadBytes(std::unique_ptr<std::uint8_t[]>& out, std::uint16_t& n, const std::uint8_t*& cursor,
                          std::uint32_t& remaining) {
  const std::uint8_t* at = cursor;
  std::uint32_t left = remaining;
  std::uint16_t length = 0;
  // The length is checked against the bytes left before it is used to allocate or copy.
  if (!ReadInt16(length, at, left) || left < length) return false;
  if (length == 0) {
    out.reset();
  } else {
    out = std::make_unique<std::uint8_t[]>(length);
    std::memcpy(out.get(), at, length);
  }
  n = length;
  cursor = at + length;
  remaining = left - length;
  return true;
}

bool CGroupPkt::ReadInt32(std::int32_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining) {
  std::uint64_t v = 0;
  if (!Get(v, 4, cursor, remaining)) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

bool CGroupPkt::ReadInt8(std::uint8_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining) {
  std::uint64_t v = 0;
  if (!Get(v, 1, cursor, remaining)) return false;
  value = static_cast<std::uint8_t>(v);
  return true;
}

bool CGroupPkt::ReadInt16(std::uint16_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining) {
  std::uint64_t v = 0;
  if (!Get(v, 2, cursor, remaining)) return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}

bool CGroupPkt::ReadUInt32(std::uint32_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining) {
  std::uint64_t v = 0;
  if (!Get(v, 4, cursor, remaining)) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool CGroupPkt::ReadInt64(std::int64_t& value, const std::uint8_t*& cursor, std::uint32_t& remaining) {
  std::uint64_t v = 0;
  if (!Get(v, 8, cursor, remaining)) return false;
  value = static_cast<std::int64_t>(v);
  return true;
}

// Empty text is a bare zero length without a terminator. Other text is UTF-8 with its final zero
// counted: "abc" becomes 04 00 61 62 63 00.
bool CGroupPkt::WriteText(const CString& text, std::uint8_t*& cursor, std::uint32_t& remaining) {
  if (text.IsEmpty()) return WriteBytes(nullptr, 0, cursor, remaining);
  std::string utf8 = plat::WideToUtf8(text.view());
  // Tested before the size is narrowed to 16 bits below.
  if (utf8.size() + 1 > kGroupPktMaxPayload) return false;
  utf8.push_back('\0');
  return WriteBytes(utf8.data(), static_cast<std::uint16_t>(utf8.size()), cursor, remaining);
}

bool CGroupPkt::ReadText(CString& text, const std::uint8_t*& cursor, std::uint32_t& remaining) {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint16_t n = 0;
  if (!ReadBytes(bytes, n, cursor, remaining)) return false;
  std::string_view utf8(reinterpret_cast<const char*>(bytes.get()), n);
  // Text ends at the first zero, or at the field's end if there is none; the cursor has passed the
  // whole field either way.
  utf8 = utf8.substr(0, utf8.find('\0'));
  text = CString(plat::Utf8ToWide(utf8));
  return true;
}

// Must match what WriteText writes, since Serialize demands an exact size: 2 for empty text, 2 + 3
// + 1 = 6 for "abc".
std::uint32_t CGroupPkt::TextSize(const CString& text) {
  if (text.IsEmpty()) return 2;
  return 2 + static_cast<std::uint32_t>(plat::WideToUtf8(text.view()).size()) + 1;
}

bool CGroupPayloadPkt::Serialize(std::unique_ptr<CGroupRawPkt>& out) const {
  // Cleared first, so a failure leaves the caller with null and not an earlier packet.
  out.reset();
  std::unique_ptr<CGroupRawPkt> raw;
  // The qualified call avoids virtual dispatch back into this method. It comes before the payload
  // is set because it clears those fields.
  if (!CGroupPkt::Serialize(raw)) return false;
  const std::uint32_t size = GetPayloadSize();
  if (size > kGroupPktMaxPayload) return false;
  raw->payloadLength = static_cast<std::uint16_t>(size);
  if (size > 0) {
    auto buffer = std::make_unique<std::uint8_t[]>(size);
    std::uint8_t* cursor = buffer.get();
    std::uint32_t remaining = size;
    // The payload must fill the buffer exactly: a reported size of 10 with 6 bytes written leaves
    // 4 and fails.
    if (!WritePayload(cursor, remaining) || remaining != 0) return false;
    raw->payload = std::move(buffer);
  }
  out = std::move(raw);
  return true;
}

// The object must already have the expected type, and a payload is required. The header is taken
// before the payload is parsed, so after a false result the object may be partly changed. Bytes
// left over after the last field are ignored.
bool CGroupPayloadPkt::Deserialize(const CGroupRawPkt& raw) {
  if (raw.type != m_type) return false;
  if (raw.payloadLength == 0 || !raw.payload) return false;
  ReadHeader(raw);
  const std::uint8_t* cursor = raw.payload.get();
  std::uint32_t remaining = raw.payloadLength;
  return ReadPayload(cursor, remaining);
}

bool CGroupTextPkt::WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const {
  return WriteText(m_text, cursor, remaining);
}

bool CGroupTextPkt::ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) {
  return ReadText(m_text, cursor, remaining);
}

// The value goes first and the read below must keep that order. Value 7 with "ab" takes 4 + 2 + 3
// = 9 bytes.
bool CGroupIntTextPkt::WritePayload(std::uint8_t*& cursor, std::uint32_t& remaining) const {
  return WriteUInt32(m_value, cursor, remaining) && WriteText(m_text, cursor, remaining);
}

bool CGroupIntTextPkt::ReadPayload(const std::uint8_t*& cursor, std::uint32_t& remaining) {
  return ReadUInt32(m_value, cursor, remaining) && ReadText(m_text, cursor, remaining);
}
