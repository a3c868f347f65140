/*
 * Pins down the bytes that CpsWriter puts on a stream. Most tests hand a lambda to a helper that
 * runs it against an in-memory BufferSocket and compares the result, as hex, with literals written
 * by hand. Two tests write to a counting sink instead, because they look at the number of writes
 * or at a text too long to keep. The cases go from single values to whole objects, then to objects
 * whose stored tag disagrees with their class, and end at the length limit.
 */
#include "serialization/cps_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/resource_messages.h"
#include "serialization/stats_carriers.h"
#include "serialization/stats_events.h"
#include "tests/serialization/stream_test_util.h"

namespace {

using sertest::Bytes;
using sertest::Hex;

// Makes a new buffer and writer for each call, so the bytes of one case can't leak into the next.
// The hex comes back in lower case with single spaces, and the expected strings must be spelled
// the same way.
std::string Written(const std::function<void(CpsWriter&)>& write) {
  BufferSocket s;
  CpsWriter w(&s);
  write(w);
  return Hex(sertest::Content(s));
}

CpsByteBlock Block(const std::string& bytes) {
  CpsByteBlock b;
  b.Assign(bytes.data(), static_cast<LONG>(bytes.size()));
  return b;
}

// Counts what is written without keeping it, for texts larger than a memory stream holds.
class CountingSink : public SocketInterface {
public:
  void Open() override {}
  void Close() override {}
  LONG Read(void*, LONG) override { return 0; }
  void Write(const void*, LONG count) override {
    written += count;
    ++writes;
  }
  // Goes through Write so that both ways of writing add to the same two counters.
  void WriteAll(const void* data, LONG count) override { Write(data, count); }
  void ReadExact(void*, LONG, const timeval*) override {}
  LONGLONG written = 0;
  int writes = 0;
};

// Numbers go out low byte first: 1.5f is 0x3FC00000 and gives 00 00 c0 3f. A tag up to 127 takes
// one byte; from 128 on it is ff followed by the tag minus 128, so 169 gives ff 29 (41). The
// marker 7a stands before the length of a present block or array, and 7b stands alone for an
// absent one.
TEST(CpsWriter, PrimitiveGoldenBytes) {
  struct Case {
    const char* what;
    std::function<void(CpsWriter&)> write;
    const char* hex;
  } cases[] = {
      {"byte", [](CpsWriter& w) { w.WriteByte(0xE9); }, "e9"},
      {"bool", [](CpsWriter& w) { w.WriteBool(true); w.WriteBool(false); }, "01 00"},
      {"int16 -2", [](CpsWriter& w) { w.WriteInt16(-2); }, "fe ff"},
      {"char16 zero-extends", [](CpsWriter& w) { w.WriteChar16(0xE9); }, "e9 00"},
      {"int32", [](CpsWriter& w) { w.WriteInt32(0x01020304); }, "04 03 02 01"},
      {"int64 -2", [](CpsWriter& w) { w.WriteInt64(-2); }, "fe ff ff ff ff ff ff ff"},
      {"float 1.5", [](CpsWriter& w) { w.WriteFloat(1.5f); }, "00 00 c0 3f"},
      {"empty text: length only", [](CpsWriter& w) { w.WriteString(""); }, "00 00 00 00"},
      // All bytes of a text go out, an embedded NUL included; no terminator follows.
      {"text a b NUL c d", [](CpsWriter& w) { w.WriteString(std::string("ab\0cd", 5)); }, "05 00 00 00 61 62 00 63 64"},
      {"absent block", [](CpsWriter& w) { w.WriteBlock(CpsByteBlock{}); }, "7b"},
      {"block present with length 0",
       [](CpsWriter& w) {
         // Memory is allocated but the length stays 0, which shows that an allocated block is
         // still written as absent when it has no bytes.
         CpsByteBlock b;
         b.data = std::make_unique<BYTE[]>(8);
         w.WriteBlock(b);
       },
       "7b"},
      {"block: z, length, bytes", [](CpsWriter& w) { w.WriteBlock(Block("\x01\x02\x03")); }, "7a 03 00 00 00 01 02 03"},
      {"absent array", [](CpsWriter& w) { w.WriteArray(CpsArray<LONG>{}); }, "7b"},
      {"empty array", [](CpsWriter& w) { w.WriteArray(CpsArray<LONG>{std::vector<LONG>{}}); }, "7b"},
      {"int16 array", [](CpsWriter& w) { w.WriteArray(CpsArray<SHORT>{{1, -1}}); }, "7a 02 00 00 00 01 00 ff ff"},
      {"int32 array", [](CpsWriter& w) { w.WriteArray(CpsArray<LONG>{{5}}); }, "7a 01 00 00 00 05 00 00 00"},
      {"int64 array", [](CpsWriter& w) { w.WriteArray(CpsArray<LONGLONG>{{-1}}); }, "7a 01 00 00 00 ff ff ff ff ff ff ff ff"},
      {"one-byte tag", [](CpsWriter& w) { w.WriteTag(100); }, "64"},
      {"tag 127", [](CpsWriter& w) { w.WriteTag(127); }, "7f"},
      {"tag 128", [](CpsWriter& w) { w.WriteTag(128); }, "ff 00"},
      {"tag 169", [](CpsWriter& w) { w.WriteTag(169); }, "ff 29"},
      {"null object", [](CpsWriter& w) { EXPECT_TRUE(w.WriteObject(nullptr)); }, "7b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.write), c.hex) << c.what;
}

TEST(CpsWriter, ObjectGoldenBytes) {
  IdentifiedCPS id;
  id.contentId = 5;
  CppDocument doc;
  doc.text = "ab";
  CpsByteArray noBytes;
  ExitVek exitVek;
  exitVek.time = 0x0102;
  CpsEventArray empty;
  // Makes the list present but empty, unlike a list that was never set; the writer gives 7b for it
  // all the same.
  empty.events.emplace();
  CpsEventArray mixed;
  mixed.events.emplace();
  mixed.events->push_back(std::make_unique<Event>());
  // A null element keeps its place: it counts towards the length of 3 and goes out as a lone 7b
  // between its neighbours.
  mixed.events->push_back(nullptr);
  mixed.events->push_back(std::make_unique<PublicKey>());
  struct Case {
    const CppSerializable* object;
    const char* hex;
  } cases[] = {
      {&id, "64 05 00 00 00"},                    // tag 100, contentId 5
      {&doc, "32 3a 02 00 00 00 61 62"},          // tag 50, then the CpsString record: tag 58, "ab"
      {&noBytes, "41 7b"},                        // tag 65, no block
      // tag 47, the Event record (tag 7, time), then its own fields: no seconds, four absent lists
      {&exitVek, "2f 07 02 01 00 00 00 00 00 00 7b 7b 7b 7b"},
      {&empty, "5b 7b"},                          // an empty array is written absent
      {&mixed, "5b 7a 03 00 00 00 07 00 00 00 00 7b 5e"},  // Event, null, PublicKey
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](CpsWriter& w) { EXPECT_TRUE(w.WriteObject(c.object)); }), c.hex);
  }
}

// The writer chooses the record layout by the stored tag, but only if the instance really is of
// the class that tag names. Otherwise it writes the null marker 7b, so the stream stays readable
// at that point.
TEST(CpsWriter, DispatchFollowsTheStoredTag) {
  ResourceCPS damaged;
  damaged.SetTag(CompleteResourceCPS::kTag);  // not an instance of the class its tag names
  ResourceCPS unknown;
  unknown.SetTag(54);  // names no class
  ExitVek asEvent;
  asEvent.time = 3;
  asEvent.SetTag(Event::kTag);  // a base of the instance's class: written as that base
  EXPECT_EQ(Written([&](CpsWriter& w) { w.WriteObject(&damaged); }), "7b");
  EXPECT_EQ(Written([&](CpsWriter& w) { w.WriteObject(&unknown); }), "7b");
  // Only the Event part is left: tag 7 and the four-byte time. The ExitVek tag 47, its seconds and
  // its four lists are not written.
  EXPECT_EQ(Written([&](CpsWriter& w) { w.WriteObject(&asEvent); }), "07 03 00 00 00");
}

// Looks at how the bytes are split into writes, which the hex comparisons can't see: joining or
// splitting values would leave the content the same but change the count.
TEST(CpsWriter, WritesOneStreamWritePerValue) {
  CountingSink sink;
  CpsWriter w(&sink);
  CppDocument doc;
  doc.text = "abc";
  w.WriteObject(&doc);
  // tag 50, tag 58, length, the text bytes
  EXPECT_EQ(sink.writes, 4);
  EXPECT_EQ(sink.written, 1 + 1 + 4 + 3);
}

// The limit is inclusive: CpsMaxLength bytes pass and one more raises.
TEST(CpsWriter, TextLengthLimit) {
  CountingSink sink;
  CpsWriter w(&sink);
  std::string text(static_cast<std::size_t>(CpsMaxLength) + 1, 'x');
  try {
    w.WriteString(text);
    // Reached only if WriteString returns normally. It records a failure without leaving the test,
    // so the checks below still run.
    ADD_FAILURE() << "no error";
  } catch (const CpsFatalStreamException& e) {
    EXPECT_STREQ(e.what(), "blah blah");
  }
  // The length must be checked before the first write. Had the four length bytes gone out already,
  // a reader would wait for text that never comes.
  EXPECT_EQ(sink.written, 0);
  // Brings the text down to exactly the limit. The same writer is used again, which shows that the
  // refused call left it usable.
  text.pop_back();
  w.WriteString(text);
  EXPECT_EQ(sink.written, 4 + CpsMaxLength);
}

}  // namespace
