#include "serialization/cps_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/file_socket.h"
#include "serialization/resource_messages.h"
#include "serialization/stats_carriers.h"
#include "serialization/stats_events.h"
#include "tests/serialization/allocation_probe.h"
#include "tests/serialization/stream_test_util.h"
#include "tests/support/test_support.h"

namespace {

using sertest::Bytes;

using sertest::ReadError;

using sertest::ObjectReadError;

TEST(CpsReader, PrimitiveValues) {
  BufferSocket s;
  sertest::Fill(s, Bytes("02 01 00"           // bool: only 1 is true
                         " 41 12"             // char16: the low byte is kept
                         " fe ff"             // int16 -2
                         " 04 03 02 01"       // int32
                         " fe ff ff ff ff ff ff ff"  // int64 -2
                         " 00 00 c0 3f"       // float 1.5
                         " 00 00 00 00"       // empty text
                         " 05 00 00 00 61 62 00 63 64"  // text a b NUL c d
                         " 99"));
  CpsReader r(&s);
  EXPECT_FALSE(r.ReadBool());
  EXPECT_TRUE(r.ReadBool());
  EXPECT_FALSE(r.ReadBool());
  EXPECT_EQ(r.ReadChar16(), 0x41);
  EXPECT_EQ(r.ReadInt16(), -2);
  EXPECT_EQ(r.ReadInt32(), 0x01020304);
  EXPECT_EQ(r.ReadInt64(), -2);
  EXPECT_EQ(r.ReadFloat(), 1.5f);
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_EQ(r.ReadString(), "ab");  // all five bytes are consumed
  EXPECT_EQ(r.ReadByte(), 0x99);
}

TEST(CpsReader, BlocksAndArrays) {
  BufferSocket s;
  sertest::Fill(s, Bytes("7b"                         // absent block
                         " 71 02 00 00 00 aa bb"      // marker 'q' counts as present
                         " 7a 00 00 00 00"            // present, empty
                         " 7b"                        // absent array
                         " 7a 00 00 00 00"            // present, empty array
                         " 7a 02 00 00 00 01 00 ff ff"  // int16 array
                         " 7a 01 00 00 00 ff ff ff ff ff ff ff ff"));  // int64 array
  CpsReader r(&s);
  CpsByteBlock block;
  block.Assign("x", 1);
  r.ReadBlock(block);
  EXPECT_FALSE(block.IsPresent());
  r.ReadBlock(block);
  ASSERT_TRUE(block.IsPresent());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data.get()), 2), "\xaa\xbb");
  r.ReadBlock(block);
  EXPECT_TRUE(block.IsPresent());
  EXPECT_EQ(block.length, 0);
  CpsArray<LONG> ints{{1}};
  r.ReadArray(ints);
  EXPECT_FALSE(ints.has_value());
  r.ReadArray(ints);
  ASSERT_TRUE(ints.has_value());
  EXPECT_TRUE(ints->empty());
  CpsArray<SHORT> shorts;
  r.ReadArray(shorts);
  EXPECT_EQ(shorts, (std::vector<SHORT>{1, -1}));
  CpsArray<LONGLONG> longs;
  r.ReadArray(longs);
  EXPECT_EQ(longs, (std::vector<LONGLONG>{-1}));
  EXPECT_EQ(s.Remaining(), 0);
}

TEST(CpsReader, PrimitiveErrors) {
  using Read = std::function<void(CpsReader&)>;
  const Read text = [](CpsReader& r) { r.ReadString(); };
  const Read block = [](CpsReader& r) {
    CpsByteBlock b;
    r.ReadBlock(b);
  };
  const Read array = [](CpsReader& r) {
    CpsArray<LONG> a;
    r.ReadArray(a);
  };
  const Read objects = [](CpsReader& r) {
    CpsObjectArray a;
    r.ReadObjectArray(a);
  };
  struct Case {
    const char* bytes;
    Read read;
    const char* message;
  } cases[] = {
      {"01 02 03", [](CpsReader& r) { r.ReadInt32(); }, "incorrect read length"},
      {"", [](CpsReader& r) { r.ReadBool(); }, "incorrect read length"},
      {"ff ff ff ff", text, "blah blah"},                    // -1
      {"01 80 1a 06", text, "blah blah"},                    // 102,400,001
      {"04 00 00 00 61 62", text, "incorrect read length"},  // more than the stream holds
      {"7a ff ff ff ff", block, " blah blah "},
      {"7a 01 80 1a 06", block, " blah blah "},
      {"7a 03 00 00 00 61 62", block, "incorrect read length"},
      {"7a ff ff ff ff", array, " blah blah "},
      {"7a 02 00 00 00 01 00 00 00", array, "incorrect read length"},  // 8 bytes wanted, 4 there
      {"7a 01 80 1a 06", objects, " blah blah "},
      {"", [](CpsReader& r) { BYTE b[2]; r.ReadBytes(b, -1); }, "blah blah"},
      {"61", [](CpsReader& r) { BYTE b[2]; r.ReadBytes(b, 2); }, "incorrect read length"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadError(Bytes(c.bytes), c.read), c.message) << c.bytes;
}

TEST(CpsReader, NullAndUnknownTagsConsumeOnlyTheTag) {
  struct Case {
    const char* bytes;
    LONG consumed;
  } cases[] = {
      {"7b 64", 1},     // '{': a null object
      {"01 64", 1},     // a one-byte tag of no class
      {"7a 64", 1},     // 'z' is no tag either
      {"ff 80 64", 2},  // a second byte of 128 or more is no tag
      {"fe 00 64", 2},  // tag 256
      {"ff 7f 64", 2},  // tag 255
  };
  for (const auto& c : cases) {
    BufferSocket s;
    sertest::Fill(s, Bytes(c.bytes));
    CpsReader r(&s);
    EXPECT_EQ(r.ReadObject(), nullptr) << c.bytes;
    EXPECT_EQ(s.Position(), c.consumed) << c.bytes;
  }
}

TEST(CpsReader, ReadsObjectsAndTheirTagBytes) {
  BufferSocket s;
  sertest::Fill(s, Bytes("32 3a 02 00 00 00 61 62"  // CppDocument "ab"
                         " 5e"                      // PublicKey, the tag alone
                         " 5b 7a 03 00 00 00 07 09 00 00 00 7b 64 05 00 00 00"));  // Event, null, IdentifiedCPS
  CpsReader r(&s);
  std::unique_ptr<CppSerializable> doc(r.ReadObject());
  auto* d = dynamic_cast<CppDocument*>(doc.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text, "ab");
  EXPECT_EQ(d->tagHigh, 0);
  EXPECT_EQ(d->tagLow, 50);
  std::unique_ptr<CppSerializable> key(r.ReadObject());
  EXPECT_NE(dynamic_cast<PublicKey*>(key.get()), nullptr);
  EXPECT_EQ(s.Position(), 9);
  std::unique_ptr<CppSerializable> array(r.ReadObject());
  auto* a = dynamic_cast<CpsEventArray*>(array.get());
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->events->size(), 3u);
  ASSERT_EQ(typeid(*(*a->events)[0]), typeid(Event));
  EXPECT_EQ(static_cast<Event&>(*(*a->events)[0]).time, 9);
  EXPECT_EQ((*a->events)[1], nullptr);
  ASSERT_NE(dynamic_cast<IdentifiedCPS*>((*a->events)[2].get()), nullptr);
  EXPECT_EQ(static_cast<IdentifiedCPS&>(*(*a->events)[2]).contentId, 5);
  EXPECT_EQ(s.Remaining(), 0);
}

TEST(CpsReader, TargetOfTheNamedClassIsFilled) {
  BufferSocket s;
  sertest::Fill(s, Bytes("64 05 00 00 00 64 06 00 00 00 3a 01 00 00 00 61"));
  CpsReader r(&s);
  auto* target = new IdentifiedCPS();
  EXPECT_EQ(r.ReadObject(target), target);
  EXPECT_EQ(target->contentId, 5);
  // A target of another class is left alone.
  CpsString other;
  std::unique_ptr<CppSerializable> fresh(r.ReadObject(&other));
  ASSERT_NE(fresh.get(), &other);
  EXPECT_EQ(static_cast<IdentifiedCPS&>(*fresh).contentId, 6);
  // A target derived from the named class is filled and carries the tag read.
  auto* doc = new CppDocument();
  EXPECT_EQ(r.ReadObject(doc), doc);
  EXPECT_EQ(doc->text, "a");
  EXPECT_EQ(doc->tagLow, CpsString::kTag);
  delete doc;
  delete target;
}

TEST(CpsReader, FailedReadDestroysTheTarget) {
  // Under the address sanitizer a leak or a double free of the target would show here.
  struct Case {
    const char* bytes;
    std::function<CppSerializable*()> target;
  } cases[] = {
      {"64 05 00", [] { return new IdentifiedCPS(); }},
      {"32 3a 05 00 00 00 61", [] { return new CppDocument(); }},
      {"32 7b", [] { return new CppDocument(); }},
  };
  for (const auto& c : cases) {
    BufferSocket s;
    sertest::Fill(s, Bytes(c.bytes));
    CpsReader r(&s);
    EXPECT_THROW(r.ReadObject(c.target()), CpsFatalStreamException) << c.bytes;
  }
}

TEST(CpsReader, RecordErrorsAsCallersSeeThem) {
  struct Case {
    const char* bytes;
    const char* message;
  } cases[] = {
      {"64 05 00", "failed to read all"},                             // ends inside an int32
      {"3a ff ff ff ff", "failed to read all"},                       // text length -1
      {"32 3a 05 00 00 00 61", "failed to read all"},                 // a base part that ends early
      {"32", "failed to read all"},                                   // the base tag itself is missing
      {"60 7b", "failed to cast object to gCompleteResourceCPS"},     // base part is '{'
      {"60 61", "failed to cast object to gCompleteResourceCPS"},     // base part of another class
      {"60 60 62", "failed to cast object to gCompleteResourceCPS"},  // the derived tag again
      {"32 3b 00 00 00 00", "failed to cast object to gCppDocument"},
      {"41 7a 02 00 00 00 01", "failed to read all"},                  // block cut short
  };
  for (const auto& c : cases) EXPECT_EQ(ObjectReadError(Bytes(c.bytes)), c.message) << c.bytes;
}

TEST(CpsReader, HugeLengthsInTinyInputsAllocateNothingLarge) {
  const char* cases[] = {
      "41 7a 00 80 1a 06 01 02 03 04",  // CpsByteArray, block of 102,400,000 bytes
      "3a 00 80 1a 06 61 62 63 64 65",  // CpsString, text of 102,400,000 bytes
      "5b 7a 00 80 1a 06 5e 5e 5e 5e",  // CpsEventArray of 102,400,000 objects
  };
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    ASSERT_EQ(Bytes(bytes).size(), 10u);
    sertest::ResetLargestAllocation();
    EXPECT_EQ(ObjectReadError(Bytes(bytes)), "failed to read all");
    EXPECT_LT(sertest::LargestAllocation(), sertest::kLargeAllocation);
  }
}

TEST(CpsReader, NestingIsCappedAtSixtyFourObjects) {
  const std::string level = Bytes("5b 7a 01 00 00 00");  // a CpsEventArray of one element
  auto nested = [&](int depth) {
    std::string bytes;
    for (int i = 0; i < depth; ++i) bytes += level;
    return bytes + Bytes("7b");
  };
  EXPECT_EQ(ObjectReadError(nested(CpsMaxDepth)), "");
  EXPECT_EQ(ObjectReadError(nested(CpsMaxDepth + 1)), "failed to read all");
  EXPECT_EQ(ObjectReadError(nested(100'000)), "failed to read all");
}

TEST(CpsReader, StreamErrorsPassThrough) {
  // A file stream raises its own error when a plain read finds nothing; the format does not
  // turn it into its own, and the half-read record is freed.
  vektest::TempDir dir;
  const std::string path = (dir / "record.bin").string();
  vektest::WriteFile(path, Bytes("5b 7a 02 00 00 00 64 05 00 00 00 64"));
  FileSocket f(std::wstring(path.begin(), path.end()), L"rb");
  CpsReader r(&f);
  EXPECT_STREAM_ERROR(r.ReadObject(), "file_socket.cpp", path + ": no data to read");
}

}  // namespace
