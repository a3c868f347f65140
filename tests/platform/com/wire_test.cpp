/*
 * Pins the byte layout of messages and the refusal of bodies that do not fit it. EncodeFrame turns
 * a Message into a four-byte length followed by the body; a reader passes those four bytes to
 * FrameLength and the rest to DecodeMessage. The tests compare one frame with literal bytes, send
 * the value kinds through both directions, and feed in bodies that are damaged in one way each.
 * Shared memory is the exception: its position and size are in the frame, the memory itself is
 * not.
 */
#include "platform/com/wire.h"

#include <gtest/gtest.h>

namespace {

using namespace plat::com::detail;

// DecodeMessage takes the body without its length, so the first four bytes are dropped. The frame
// must have at least those four.
std::vector<BYTE> Body(const std::vector<BYTE>& frame) { return {frame.begin() + 4, frame.end()}; }

TEST(Wire, TextTravelsAsUtf16LeByteExact) {
  Message m;
  m.type = MsgType::Call;
  m.callId = 2;
  m.objectId = 0x0102030405060708ull;
  m.slot = 9;
  WireValue text;
  text.tag = Tag::Text;
  text.text = u"\u00e9\u20ac\U0001D11E";
  m.values.push_back(text);
  // The body length adds up as 1 + 4 + 8 + 4 + 4 for the header, 5 for the tag and text length,
  // and 8 for four two-byte units: 34, or 0x22.
  const std::vector<BYTE> expected = {
      0x22, 0x00, 0x00, 0x00,                          // body length 34
      0x01,                                            // call
      0x02, 0x00, 0x00, 0x00,                          // call id 2
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // object id
      0x09, 0x00, 0x00, 0x00,                          // slot 9
      0x01, 0x00, 0x00, 0x00,                          // one value
      0x04, 0x04, 0x00, 0x00, 0x00,                    // text of four UTF-16 units:
      0xE9, 0x00, 0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD,  // U+00E9, U+20AC, surrogates D834 DD1E
  };
  // Encoding and decoding are both held against the literal bytes, so the same mistake in both
  // could not cancel out.
  EXPECT_EQ(EncodeFrame(m), expected);
  const auto back = DecodeMessage(Body(expected));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->values.at(0).text, text.text);
  EXPECT_EQ(back->objectId, m.objectId);
}

TEST(Wire, EveryValueKindRoundTrips) {
  Message m;
  m.type = MsgType::Reply;
  m.callId = 77;
  m.hr = static_cast<HRESULT>(0x80010108u);
  WireValue v;
  v.tag = Tag::I4;
  // The bit pattern of -2. It must come back as these 32 bits, without sign extension.
  v.bits = 0xFFFFFFFEu;
  m.values.push_back(v);
  // Cleared before each kind, so that no field of the previous value remains set.
  v = {};
  v.tag = Tag::Bool;
  v.bits = 0xFFFF;
  m.values.push_back(v);
  v = {};
  v.tag = Tag::Object;
  v.owner = 1;
  v.id = 42;
  v.iid = GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  m.values.push_back(v);
  v = {};
  v.tag = Tag::Stream;
  v.position = 3;
  v.bytes = {1, 2, 3, 4, 5};
  m.values.push_back(v);
  v = {};
  v.tag = Tag::Present;
  m.values.push_back(v);
  v = {};
  v.tag = Tag::SharedStream;
  v.position = 9;
  // 4 GiB plus 2: a size cut to 32 bits would come back as 2.
  v.size = 0x100000002ull;
  m.values.push_back(v);
  auto back = DecodeMessage(Body(EncodeFrame(m)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->hr, m.hr);
  ASSERT_EQ(back->values.size(), 6u);
  EXPECT_EQ(back->values[5].position, 9u);
  EXPECT_EQ(back->values[5].size, 0x100000002ull);
  // Its memory travels beside the frame, attached by the reader.
  EXPECT_EQ(back->values[5].memory, nullptr);
  // The slots point into the decoded message itself, so filling one attaches the memory there.
  // They are valid just as long as that message stays in place.
  const auto slots = SharedMemoryOf(*back);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0], &back->values[5].memory);
  EXPECT_EQ(back->values[0].bits, 0xFFFFFFFEu);
  EXPECT_EQ(back->values[1].bits, 0xFFFFu);
  EXPECT_EQ(back->values[2].id, 42u);
  EXPECT_EQ(back->values[2].iid, m.values[2].iid);
  EXPECT_EQ(back->values[3].bytes, m.values[3].bytes);
  EXPECT_EQ(back->values[3].position, 3u);
  EXPECT_EQ(back->values[4].tag, Tag::Present);
}

TEST(Wire, MalformedBodiesAreRefused) {
  struct Case {
    const char* what;
    std::vector<BYTE> body;
  };
  // A release is 13 bytes: a type, eight bytes and four more; the two release cases have 12 and
  // 14. Bodies starting with 0x02 have two four-byte fields, then the value count, then the
  // values. In the odd text case two units need four bytes and three are there.
  const Case cases[] = {
      {"empty", {}},
      {"unknown type", {0x09}},
      {"release cut short", {0x03, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"release with a byte left over", {0x03, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"value count beyond the cap", {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 65, 0, 0, 0}},
      {"value count beyond the bytes", {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 5}},
      {"unknown tag", {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x7F}},
      {"text longer than the body", {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0}},
      {"odd text bytes", {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 2, 0, 0, 0, 0x41, 0, 0x42}},
      {"stream longer than the body", {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1}},
      {"object owner 2", {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 6, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeMessage(c.body)) << c.what;
}

TEST(Wire, FrameLengthIsCheckedAgainstTheCap) {
  const BYTE zero[4] = {0, 0, 0, 0};
  const BYTE cap[4] = {0x00, 0x00, 0x00, 0x04};    // exactly 64 MiB
  const BYTE over[4] = {0x01, 0x00, 0x00, 0x04};   // one byte more
  const BYTE huge[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // A length of zero is refused because a body has at least its type byte.
  EXPECT_FALSE(FrameLength(std::span<const BYTE, 4>(zero, 4)));
  // The bytes are little-endian: 0x04000000 is 67108864, and the cap itself is still allowed.
  EXPECT_EQ(FrameLength(std::span<const BYTE, 4>(cap, 4)), kMaxFrame);
  EXPECT_FALSE(FrameLength(std::span<const BYTE, 4>(over, 4)));
  EXPECT_FALSE(FrameLength(std::span<const BYTE, 4>(huge, 4)));
}

}  // namespace
