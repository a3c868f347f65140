/*
 * Checks the packet classes from both sides: packets are serialized and compared with exact bytes,
 * and hand-made bytes are decoded and compared with expected fields. Most tests go through the
 * shared helpers, where PayloadOf turns a packet into bytes and Raw turns bytes into a packet for
 * DecodeGroupPacket. The round trip over all types finds a field lost on the way, while the byte
 * tests fix the layout itself, which a round trip can't do if writer and reader share the same
 * mistake. The tests share no state and can run in any order.
 */
#include "groups/group_pkts.h"
#include "tests/groups/group_pkts_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace grouptest;

// Walks the whole type range, so a new type is covered as soon as it lies below MSGT_MAX. It then
// also needs a case in FillEveryField, or the comparison with the default payload fails.
TEST(GroupPkts, EveryTypeSurvivesSerializeAndDeserializeWithEveryFieldSet) {
  for (std::int32_t type = 0; type < MSGT_MAX; ++type) {
    SCOPED_TRACE(GetGroupPacketTypeName(type).GetString());
    std::unique_ptr<CGroupPkt> sent = CreateGroupPacket(type);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->GetType(), type);
    EXPECT_EQ(sent->GetFlags(), GetGroupPacketDefaultFlags(type));
    EXPECT_EQ(sent->GetTargetId(), GetGroupPacketDefaultTarget(type));
    // Taken before the fields are filled, to prove later that FillEveryField changed something.
    const Bytes defaults = PayloadOf(*sent);

    FillEveryField(*sent);
    // Flags, sender and target all differ from what the constructor gives, so matching values
    // after decoding must have come from the raw packet.
    sent->SetFlags(0x25);
    sent->SetSenderId(42);
    sent->SetTargetId(0xFFFFFFF9);
    std::unique_ptr<CGroupRawPkt> raw;
    ASSERT_TRUE(sent->Serialize(raw));
    EXPECT_EQ(raw->version, 2);
    EXPECT_EQ(raw->type, type);
    // GetPayloadSize has to agree with the bytes really written for each type.
    EXPECT_EQ(raw->payloadLength, sent->GetPayloadSize());
    // These two types have no payload and must leave the pointer null. Another type without fields
    // has to be added here.
    const bool headerOnly = type == MSGT_Ping || type == MSGT_InModalDlg;
    EXPECT_EQ(raw->payload == nullptr, headerOnly);
    if (!headerOnly) {
      EXPECT_NE(PayloadOf(*raw), defaults) << "no field was set";
    }

    std::unique_ptr<CGroupPkt> received = DecodeGroupPacket(*raw);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->GetType(), type);
    EXPECT_EQ(received->GetFlags(), 0x25u);
    EXPECT_EQ(received->GetSenderId(), 42u);
    EXPECT_EQ(received->GetTargetId(), 0xFFFFFFF9u);
    // Whatever field did not survive would change the bytes written again.
    EXPECT_EQ(PayloadOf(*received), PayloadOf(*raw));
  }
  // Both ends of the range are refused with a null pointer: the first value past the last type,
  // and -1.
  EXPECT_FALSE(CreateGroupPacket(MSGT_MAX));
  EXPECT_FALSE(CreateGroupPacket(-1));
}

// The last row shows that an unknown type gets flags 0 and target 0 rather than an error.
TEST(GroupPkts, TypeTableAndNames) {
  const struct {
    std::int32_t type;
    std::uint32_t flags;
    std::int32_t target;
  } rows[] = {{MSGT_JoinGroup, 1, -1}, {MSGT_JoinGroupResponse, 1, 0}, {MSGT_UserOnline, 1, -4},
              {MSGT_LeaderRequest, 1, -2}, {MSGT_Status, 3, -4}, {MSGT_HLEvent, 0, -4},
              {MSGT_Ping, 1, 0}, {MSGT_ListUpdate, 1, -1}, {MSGT_Object, 1, -1}, {MSGT_MAX, 0, 0}};
  for (const auto& row : rows) {
    EXPECT_EQ(GetGroupPacketDefaultFlags(row.type), row.flags) << row.type;
    // The table holds signed targets for reading, while the function returns them unsigned, so -4
    // is compared as 0xFFFFFFFC.
    EXPECT_EQ(GetGroupPacketDefaultTarget(row.type), static_cast<std::uint32_t>(row.target)) << row.type;
  }
  EXPECT_EQ(GetGroupPacketTypeName(MSGT_ChatServer), L"MSGT_ChatServer");
  EXPECT_EQ(GetGroupPacketTypeName(MSGT_MAX), L"MSGT_MAX");

  const struct {
    std::int32_t id;
    const wchar_t* name;
  } targets[] = {{-1, L"Server"}, {-2, L"Leader"}, {-3, L"All followers"}, {-4, L"All others"},
                 {-5, L"Self"},   {-6, L"All"},    {-7, L"All others here"}, {-8, L""}, {0, L""}, {1000, L""}};
  for (const auto& t : targets) {
    EXPECT_EQ(GetGroupTargetName(t.id), t.name) << t.id;
    // Only -7 to -1 are special. The neighbours -8 and 0, and an ordinary id such as 1000, are
    // not, and their names are empty.
    EXPECT_EQ(IsSpecialTargetId(t.id), t.id <= -1 && t.id >= -7) << t.id;
  }
  EXPECT_EQ(GetGroupModeName(Mode_Catchup), L"Mode_Catchup");
  // Modes run from 0 to 3, so 4 and -1 both get the text for an undefined mode.
  EXPECT_EQ(GetGroupModeName(4), L"MAX - undefined");
  EXPECT_EQ(GetGroupModeName(-1), L"MAX - undefined");
}

// Fixes the wire format byte by byte. Numbers are little-endian, and a change that breaks one of
// these arrays also breaks the exchange with peers that use the old layout.
TEST(GroupPkts, GoldenBytes) {
  // Text "abc": length 4 (three bytes and the NUL), then 61 62 63 00. An empty text is 00 00.
  CChatMsgPkt chat;
  chat.SetText(L"abc");
  EXPECT_EQ(PayloadOf(chat), (Bytes{0x04, 0x00, 0x61, 0x62, 0x63, 0x00}));
  EXPECT_EQ(PayloadOf(CDisconnectPkt()), (Bytes{0x00, 0x00}));

  // Header: version 2, type 13, length 6, flags 1, sender 42, target -6.
  chat.SetSenderId(42);
  chat.SetTargetId(static_cast<std::uint32_t>(kTargetAll));
  std::unique_ptr<CGroupRawPkt> raw;
  ASSERT_TRUE(chat.Serialize(raw));
  std::uint8_t header[16];
  raw->EncodeHeader(header);
  EXPECT_EQ(Bytes(header, header + 16),
            (Bytes{0x02, 0x0D, 0x06, 0x00, 0x01, 0, 0, 0, 0x2A, 0, 0, 0, 0xFA, 0xFF, 0xFF, 0xFF}));
  CGroupRawPkt back;
  // DecodeHeader fills the fields from the 16 bytes alone; the payload is not part of it.
  back.DecodeHeader(header);
  EXPECT_EQ(back.senderId, 42u);
  EXPECT_EQ(back.targetId, 0xFFFFFFFAu);
  EXPECT_EQ(back.payloadLength, 6);

  // An event without parameters: id, origin, count 0.
  CHLEventPkt event{CHLEvent(HLE_StopTaxi)};
  event.SetOrigin(HLE_ORIGIN_GROUP);
  EXPECT_EQ(PayloadOf(event), (Bytes{0x08, 0x02, 0x00, 0x00}));
  // The text parameter "ab" under the name "n": value type 0, length 6, UTF-16LE with its 0 unit.
  (void)event.AddParamString(L"n", L"ab");
  // The count rises from 0 to 1. The name is a byte text whose length 2 includes its NUL, while
  // the value uses two bytes a unit, so "ab" and its end take 6.
  EXPECT_EQ(PayloadOf(event), (Bytes{0x08, 0x02, 0x01, 0x00, 0x02, 0x00, 'n', 0x00, 0x00, 0x06, 0x00, 0x61, 0x00,
                                     0x62, 0x00, 0x00, 0x00}));

  // MSGT_UserOnline: the client version before the user id.
  CUserOnlinePkt online;
  online.m_clientVersion = 391100;  // 0x0005F7BC
  online.SetValue(1000);           // 0x000003E8
  // Ten bytes in all: two 4-byte numbers and the 2-byte length of the empty text.
  EXPECT_EQ(PayloadOf(online), (Bytes{0xBC, 0xF7, 0x05, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00}));

  // A status: 34 bytes, coordinates in thousandths, a negative one in two's complement.
  CStatusPkt status;
  CGroupUserStatus s;
  s.posX = -1.5f;
  s.posY = 2.0f;
  s.view = kStatusViewDistrict;
  s.zoomIndex = 3;
  s.moving = true;
  s.adult = true;
  s.velocityX = 0.25f;
  status.SetFromStatus(s);
  const Bytes statusBytes = PayloadOf(status);
  // Stops the test on a wrong size, because the lines below index and slice up to byte 30.
  ASSERT_EQ(statusBytes.size(), 34u);
  // -1.5 becomes -1500, or 0xFFFFFA24, and 2.0 becomes 2000, or 0x7D0, each with the low byte
  // first.
  EXPECT_EQ(Bytes(statusBytes.begin(), statusBytes.begin() + 8), (Bytes{0x24, 0xFA, 0xFF, 0xFF, 0xD0, 0x07, 0, 0}));
  EXPECT_EQ(statusBytes[24], 67);    // view 64 + zoom 3
  EXPECT_EQ(statusBytes[25], 0x0C);  // flags 2 and 3
  // The velocity follows the two single bytes, so it starts at offset 26, which is not a multiple
  // of 4. 0.25 is 250 thousandths, or 0xFA.
  EXPECT_EQ(Bytes(statusBytes.begin() + 26, statusBytes.begin() + 30), (Bytes{0xFA, 0x00, 0x00, 0x00}));
}

// The mode and the flags share one 32-bit word, so setting one must leave the others alone.
TEST(GroupPkts, JoinFlagsSitInTheirBits) {
  CJoinGroupPkt join;
  join.SetMode(Mode_Detached);
  join.SetJoinFlag(kJoinFlagCreate, true);
  join.SetJoinFlag(kJoinFlagListed, true);
  join.SetJoinFlag(kJoinFlagJoinHere, true);
  join.SetJoinFlag(kJoinFlagOtherGroup, true);
  join.SetJoinFlag(kJoinFlagAdult, true);
  // The mode gives the 2 in the lowest bits, and the five flags give 0x800003C0.
  EXPECT_EQ(join.m_joinFlags, 0x800003C2u);
  const Bytes bytes = PayloadOf(join);
  // version (4), group id (4), browser id (8), then the flags.
  EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), (Bytes{0xC2, 0x03, 0x00, 0x80}));
  auto back = DecodeGroupPacket(*Raw(MSGT_JoinGroup, bytes));
  ASSERT_TRUE(back);
  auto& read = static_cast<CJoinGroupPkt&>(*back);
  EXPECT_EQ(read.GetMode(), Mode_Detached);
  EXPECT_TRUE(read.GetJoinFlag(kJoinFlagCreate) && read.GetJoinFlag(kJoinFlagListed) &&
              read.GetJoinFlag(kJoinFlagJoinHere) && read.GetJoinFlag(kJoinFlagOtherGroup) &&
              read.GetJoinFlag(kJoinFlagAdult));
  // Two bits that were never set must read as clear, which catches a flag test with too wide a
  // mask.
  EXPECT_FALSE(read.GetJoinFlag(kJoinFlagBit2) || read.GetJoinFlag(kJoinFlagBit30));
  // The test never set the version, so the constructor's default is what travelled.
  EXPECT_EQ(read.m_clientVersion, kGroupClientVersion);
}

TEST(GroupPkts, ReceivedBytesThatDoNotFit) {
  const Bytes abc{0x04, 0x00, 0x61, 0x62, 0x63, 0x00};
  // Each refused row lacks bytes that its own lengths or fixed fields call for: a length of 5 with
  // four bytes left, a status without its flag byte, an event value of 4 bytes with one left.
  // Extra bytes at the end are accepted. A status may stop at 26 bytes, before the velocities, but
  // user data needs three words and four texts, so 18 bytes are one text short of 20.
  const struct {
    const char* what;
    std::int32_t type;
    Bytes payload;
    bool accepted;
    const wchar_t* text;  // the chat text read, when accepted
  } cases[] = {
      {"plain", MSGT_ChatMsg, abc, true, L"abc"},
      {"trailing bytes", MSGT_ChatMsg, {0x04, 0x00, 0x61, 0x62, 0x63, 0x00, 0xEE, 0xEE}, true, L"abc"},
      {"no NUL", MSGT_ChatMsg, {0x03, 0x00, 0x61, 0x62, 0x63}, true, L"abc"},
      {"inner NUL", MSGT_ChatMsg, {0x04, 0x00, 0x61, 0x00, 0x63, 0x00}, true, L"a"},
      {"zero length", MSGT_ChatMsg, {0x00, 0x00}, true, L""},
      {"bad UTF-8", MSGT_ChatMsg, {0x03, 0x00, 0x61, 0xFF, 0x00}, true, L"a\uFFFD"},
      {"length past the end", MSGT_ChatMsg, {0x05, 0x00, 0x61, 0x62, 0x63, 0x00}, false, nullptr},
      {"length byte cut", MSGT_ChatMsg, {0x04}, false, nullptr},
      {"empty payload", MSGT_ChatMsg, {}, false, nullptr},
      {"empty payload, status", MSGT_Status, {}, false, nullptr},
      {"status of 25 bytes", MSGT_Status, Bytes(25, 0), false, nullptr},
      {"status of 26 bytes", MSGT_Status, Bytes(26, 0), true, nullptr},
      {"event count past the payload", MSGT_HLEvent, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00}, false, nullptr},
      {"event value past the payload", MSGT_HLEvent, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x01}, false, nullptr},
      {"user data without its last text", MSGT_UserData, Bytes(18, 0), false, nullptr},
      {"user data with all seven fields", MSGT_UserData, Bytes(20, 0), true, nullptr},
      {"ping with a payload", MSGT_Ping, {0x01, 0x02}, true, nullptr},
  };
  for (const auto& c : cases) {
    auto raw = Raw(c.type, c.payload);
    raw->version = 7;  // never examined
    std::unique_ptr<CGroupPkt> packet = DecodeGroupPacket(*raw);
    EXPECT_EQ(packet != nullptr, c.accepted) << c.what;
    // Only the chat rows have a text, so the null check also keeps the cast below away from
    // packets of other classes.
    if (packet && c.text) {
      EXPECT_EQ(static_cast<CChatMsgPkt&>(*packet).GetText(), c.text) << c.what;
    }
  }

  // A type above 23 has no class; a packet of another type is refused by the class.
  EXPECT_FALSE(DecodeGroupPacket(*Raw(24, abc)));
  EXPECT_FALSE(DecodeGroupPacket(*Raw(200, abc)));
  CChatMsgPkt chat;
  // The payload would be a valid text for either type, so the refusal comes from the type alone.
  EXPECT_FALSE(chat.Deserialize(*Raw(MSGT_LeaderRequest, abc)));
}

// The write and read helpers take the cursor and the remaining count by reference and move both on
// success. The count, not the real size of the buffer, is the limit.
TEST(GroupPkts, Primitives) {
  std::uint8_t buffer[8] = {};
  std::uint8_t* cursor = buffer;
  // The buffer has 8 bytes but only 3 are offered, so a 4-byte write has to fail.
  std::uint32_t remaining = 3;
  EXPECT_FALSE(CGroupPkt::WriteInt32(1, cursor, remaining));  // too small: nothing moves
  EXPECT_EQ(cursor, buffer);
  EXPECT_EQ(remaining, 3u);
  std::uint8_t* none = nullptr;
  // There is room for one byte, so the null cursor is what makes this fail.
  EXPECT_FALSE(CGroupPkt::WriteInt8(1, none, remaining));
  EXPECT_TRUE(CGroupPkt::WriteBytes(nullptr, 0, cursor, remaining));  // the length alone
  // The 2-byte length was written, taking the count from 3 to 1. Null data is accepted because the
  // length is 0.
  EXPECT_EQ(remaining, 1u);
  const char two[] = "ab";
  // Two bytes of data and their length need 4 bytes, and one is left.
  EXPECT_FALSE(CGroupPkt::WriteBytes(two, 2, cursor, remaining));

  // The writes above moved the cursor and used up the count, so both are set back.
  remaining = 8;
  cursor = buffer;
  ASSERT_TRUE(CGroupPkt::WriteInt64(0x0102030405060708LL, cursor, remaining));
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));  // low word first
  const std::uint8_t* read = buffer;
  remaining = 8;
  std::int64_t value = 0;
  ASSERT_TRUE(CGroupPkt::ReadInt64(value, read, remaining));
  EXPECT_EQ(value, 0x0102030405060708LL);

  const std::uint8_t zero[] = {0x00, 0x00};
  read = zero;
  remaining = 2;
  // Starts with a buffer and a count of 9, so the checks below prove that a zero length clears
  // both.
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[1]);
  std::uint16_t n = 9;
  ASSERT_TRUE(CGroupPkt::ReadBytes(out, n, read, remaining));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out, nullptr);

  // A text too long for the 16-bit length makes Serialize fail, and the packet stays as it was.
  CChatMsgPkt chat;
  // With its NUL the text would need a length of 65536, one more than 16 bits can hold.
  chat.SetText(CString(L'x', 65535));
  std::unique_ptr<CGroupRawPkt> raw;
  EXPECT_FALSE(chat.Serialize(raw));
  // A failed Serialize leaves the caller's pointer null instead of giving it a half-written
  // packet.
  EXPECT_FALSE(raw);
  EXPECT_EQ(chat.GetText().GetLength(), 65535);
  chat.SetText(CString(L'x', 65532));  // 2 + 65532 + 1 = 65535 bytes: the largest payload
  ASSERT_TRUE(chat.Serialize(raw));
  EXPECT_EQ(raw->payloadLength, 65535);
}

TEST(GroupPkts, EventParametersRead) {
  // Types 6 and length 0 read as empty parameters; a repeated name keeps the first value.
  const Bytes payload{0x01, 0x02, 0x03, 0x00,                                     // id 1, origin 2, three
                      0x02, 0x00, 'a', 0x00, 0x06, 0x00, 0x00,                    // "a": none
                      0x02, 0x00, 'b', 0x00, 0x01, 0x00, 0x00,                    // "b": int, no bytes
                      0x02, 0x00, 'b', 0x00, 0x01, 0x04, 0x00, 0x07, 0x00, 0x00, 0x00};  // "b" again
  auto packet = DecodeGroupPacket(*Raw(MSGT_HLEvent, payload));
  ASSERT_TRUE(packet);
  auto& event = static_cast<CHLEventPkt&>(*packet);
  EXPECT_EQ(event.GetId(), 1);
  EXPECT_EQ(event.GetOrigin(), 2);
  // Three parameters are on the wire but two share a name, so two are kept.
  ASSERT_EQ(event.GetParams().size(), 2u);
  EXPECT_TRUE(event.GetParam(L"a")->IsEmpty());
  // GetParamInt succeeds for a parameter that exists but is empty, and leaves the output
  // untouched. A caller must therefore give the variable a default first. Had the second "b" won,
  // the value would be 7.
  std::int32_t value = -1;
  EXPECT_TRUE(event.GetParamInt(L"b", &value));
  EXPECT_EQ(value, -1);  // the empty first one stays

  // A count of 0 ends the payload, whatever follows.
  auto ended = DecodeGroupPacket(*Raw(MSGT_HLEvent, {0x05, 0x00, 0x00, 0x00, 0xFF}));
  ASSERT_TRUE(ended);
  EXPECT_TRUE(static_cast<CHLEventPkt&>(*ended).GetParams().empty());
}

// Checks how the view byte and the flag byte are taken apart, what a short status leaves at zero,
// and how coordinates behave at their limits.
TEST(GroupPkts, StatusRules) {
  const struct {
    std::uint8_t viewByte;
    std::int32_t view;
    std::int32_t zoom;
  } views[] = {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {4, 4, 0}, {63, 4, 0}, {64, 64, 0}, {67, 64, 3}, {255, 64, 191}};
  // Below 64 the byte is the view itself, capped at 4, with zoom 0, so 63 reads as view 4. From 64
  // up the view is 64 and the rest is the zoom: 67 gives 3 and 255 gives 191.
  for (const auto& v : views) {
    Bytes payload(26, 0);
    payload[24] = v.viewByte;
    auto packet = DecodeGroupPacket(*Raw(MSGT_Status, payload));
    ASSERT_TRUE(packet);
    CGroupUserStatus status;
    static_cast<CStatusPkt&>(*packet).GetStatus(status);
    EXPECT_EQ(status.view, v.view) << int(v.viewByte);
    EXPECT_EQ(status.zoomIndex, v.zoom) << int(v.viewByte);
    // The 26-byte payload ends before the velocities, which then read as 0.
    EXPECT_EQ(status.velocityX, 0.0f);
  }

  // Flag 1 follows header bit 0x08 only; flags 2 and 3 together read back set.
  const struct {
    std::uint8_t byte;
    std::uint32_t header;
    bool loading, mark, moving, adult, flag4;
  } flags[] = {{0x02, 0x01, false, false, false, false, false},
               {0x00, 0x08, false, true, false, false, false},
               {0x0C, 0x00, false, false, true, true, false},
               {0xFF, 0x00, true, false, true, true, true}};
  for (const auto& f : flags) {
    Bytes payload(34, 0);
    payload[25] = f.byte;
    // Passes the row's header flags in place of the helper's default 1. In the last row all
    // payload bits are set but the header is 0, so the mark still reads false.
    auto packet = DecodeGroupPacket(*Raw(MSGT_Status, payload, f.header));
    ASSERT_TRUE(packet);
    CGroupUserStatus s;
    static_cast<CStatusPkt&>(*packet).GetStatus(s);
    EXPECT_EQ(s.loading, f.loading) << int(f.byte);
    EXPECT_EQ(s.statusMark, f.mark) << int(f.byte);
    EXPECT_EQ(s.moving, f.moving) << int(f.byte);
    EXPECT_EQ(s.adult, f.adult) << int(f.byte);
    EXPECT_EQ(s.flag4, f.flag4) << int(f.byte);
  }

  // Negative coordinates come back negative; the loading flag marks the header.
  CGroupUserStatus sent;
  sent.posX = -1.5f;
  sent.lookAtY = -1234.567f;
  sent.velocityY = -0.75f;
  sent.cityId = 9;
  sent.quadId = 11;
  sent.view = kStatusViewWeb;
  sent.loading = true;
  // The status packet has no field for this text, so it must come back empty below.
  sent.text = L"not sent";
  CStatusPkt out;
  out.SetFromStatus(sent);
  // SetFromStatus changes the header flags as well as the payload, so it can't be replaced by
  // setting the payload fields alone.
  EXPECT_TRUE(out.GetFlags() & PktFlag_Loading);
  std::unique_ptr<CGroupRawPkt> raw;
  ASSERT_TRUE(out.Serialize(raw));
  auto packet = DecodeGroupPacket(*raw);
  ASSERT_TRUE(packet);
  CGroupUserStatus got;
  static_cast<CStatusPkt&>(*packet).GetStatus(got);
  // The values were turned into whole thousandths and back, so they are compared with a float
  // tolerance instead of exactly.
  EXPECT_FLOAT_EQ(got.posX, -1.5f);
  EXPECT_FLOAT_EQ(got.lookAtY, -1234.567f);
  EXPECT_FLOAT_EQ(got.velocityY, -0.75f);
  EXPECT_EQ(got.cityId, 9);
  EXPECT_EQ(got.quadId, 11);
  EXPECT_EQ(got.view, kStatusViewWeb);
  EXPECT_TRUE(got.loading);
  EXPECT_TRUE(got.text.IsEmpty());

  // Far beyond the word's range the value saturates instead of wrapping to the other sign.
  sent.posX = 1e12f;
  sent.posY = -1e12f;
  out.SetFromStatus(sent);
  ASSERT_TRUE(out.Serialize(raw));
  packet = DecodeGroupPacket(*raw);
  static_cast<CStatusPkt&>(*packet).GetStatus(got);
  // The word holds at most 2147483647 thousandths, about 2147483.6, so a saturated value lies just
  // beyond these bounds. A wrapped one could land anywhere or change its sign.
  EXPECT_GT(got.posX, 2000000.0f);
  EXPECT_LT(got.posY, -2000000.0f);
}

TEST(GroupPkts, UserDataModeAndFlags) {
  const struct {
    std::uint32_t mask, word;
    std::int32_t mode;
  } modes[] = {{0x00, 0x03, 4}, {0x10, 0x00, 0}, {0x10, 0x01, 1}, {0x10, 0x02, 2}, {0x10, 0x03, 3}, {0x10, 0x07, 3}};
  // The mode counts only when mask bit 0x10 is set; without it GetMode returns 4, the undefined
  // mode, whatever the word holds. With it the two lowest bits are the mode, so 0x07 reads as 3.
  for (const auto& m : modes) {
    CUserDataPkt p;
    p.m_mask = m.mask;
    p.m_memberWord = m.word;
    EXPECT_EQ(p.GetMode(), m.mode) << m.mask << " " << m.word;
  }
  CUserDataPkt p;
  p.SetMode(Mode_Follower, true);
  p.SetMode(Mode_Detached, false);  // by OR: both bits now
  // A second SetMode doesn't replace the first: 1 and 2 combine to 3, which is another mode. Set
  // the mode once, on a packet whose mode bits are still 0.
  EXPECT_EQ(p.m_memberWord, 0x03u);
  EXPECT_EQ(p.m_mask, kUserDataMode);
  p.SetAppearance(L"x", true);
  p.SetLocation(3, L"u", true);
  p.SetAdultFlag(true);
  EXPECT_TRUE(p.GetAppearanceFlag() && p.GetLocationFlag() && p.GetAdultFlag());
  EXPECT_FALSE(p.GetServerMark());
  // The adult flag adds no bit to the mask, unlike the mode, the appearance and the location.
  EXPECT_EQ(p.m_mask, kUserDataMode | kUserDataAppearance | kUserDataLocation);

  // With mask 0 all seven fields are still written: three words and four empty texts.
  EXPECT_EQ(PayloadOf(CUserDataPkt()).size(), 20u);

  CJoinGroupResponsePkt response;
  response.m_serverAddress = 0x0403A8C0;
  // The octets are read from the low byte up: 0xC0 is 192, 0xA8 is 168, then 3 and 4.
  EXPECT_EQ(response.GetServerAddressText(), L"192.168.3.4");
  // The default is a value that names no packet type, so an error that sets none can't be taken
  // for one about type 0.
  EXPECT_EQ(CErrorResponsePkt().m_msgType, MSGT_MAX);
  CObjectPkt object;
  // An object starts at its natural size, since a scale of 0 would make it vanish, while its
  // position starts at 0.
  EXPECT_EQ(object.m_scale[0], 1.0f);
  EXPECT_EQ(object.m_pos[2], 0.0f);
}

}  // namespace
