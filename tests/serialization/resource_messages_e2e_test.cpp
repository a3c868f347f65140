/*
 * Checks the resource message classes from three sides. Fixed records are compared with hex
 * written by hand, random records from the Python generator are read and written back, and records
 * whose fields hold their own place numbers go to the Python decoder. The three complement each
 * other: a round trip can't notice two fields of the same type that are swapped in both reader and
 * writer, while the place numbers can. SetData is tested separately, since its rules for null and
 * zero length differ between classes.
 */
#include "serialization/resource_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "serialization/buffer_socket.h"
#include "serialization/cps_class_table.h"
#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"
#include "tests/serialization/python_test_util.h"
#include "tests/serialization/stream_test_util.h"

namespace {

using sertest::Bytes;
using sertest::Hex;

// Returns the raw bytes, not hex, so that records can be joined and given to the decoder or
// compared after formatting.
std::string SerializeMessage(const CppSerializable& object) {
  BufferSocket s;
  CpsWriter w(&s);
  w.WriteObject(&object);
  return sertest::Content(s);
}

// A present array with one element. Callers name T themselves, because a plain literal would be
// deduced as int and the element width decides the layout: a LONG takes four bytes in the stream,
// a LONGLONG eight.
template <typename T>
CpsArray<T> One(T value) {
  return std::vector<T>{value};
}

TEST(ResourceMessages, GoldenBytes) {
  RequestedResourceCPS bare;
  bare.version = CpsClientVersion;
  // Copied from the bare request, so the two expected records differ only where the arrays stand:
  // 7b 7b in one, two blocks with length 3 in the other.
  RequestedResourceCPS items = bare;
  items.types = std::vector<LONG>{1, 2, 3};
  items.timestamps = std::vector<LONGLONG>{-1, 0, 1};

  CompleteResourceCPS resource;
  resource.type = 7;
  resource.id = 0x0102;
  resource.language = 3;
  // An eight-byte field: 0x0A0B goes out as 0b 0a and six zero bytes, while the id above it takes
  // four.
  resource.timestamp = 0x0A0B;
  resource.value5 = -1;
  resource.SetData("xy", 2);
  resource.value7 = CompleteResourceCPS::kLocalValue7;
  resource.value8 = CompleteResourceCPS::kLocalValue8;
  resource.name = "c:/a";

  // Null source with length 8: the memory exists but there is nothing to send, so the record has
  // 7b where the data would be.
  CompleteResourceCPS allocatedOnly;
  allocatedOnly.SetData(nullptr, 8);
  CpsByteArray emptied;
  emptied.SetData("abc", 0);

  // Its tag is 168, above the one-byte range, and is written as ff 28 because 168 - 128 = 40.
  AllocatedBrowserIdCPS browser;
  browser.value1 = 1;
  browser.text = "b";
  browser.value2 = 2;
  UniverseReply universe;
  // A 16-bit character, so it takes two bytes, e9 00, without sign extension.
  universe.value1 = 0xE9;
  universe.value6 = true;
  ThumbnailCPS thumbnail;
  // A value other than 0 or 1 tells a raw byte from a bool: the byte goes out unchanged as 80,
  // where a bool would give 01.
  thumbnail.value4 = 0x80;

  // Holds references, so the objects above must outlive the table.
  struct Case {
    const char* what;
    const CppSerializable& object;
    const char* hex;
  } cases[] = {
      {"request without items",
       bare,
       "39 bc f7 05 00"                                      // tag 57, version 391100
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"    // cacheSet, language, requestTime
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"    // browserId, sessionId
       " 00 00 00 00 00 00 00 00 00 00 00 00"                // userId, sequence, identify
       " 7b 7b"                                              // types, timestamps absent
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"request with three items",
       items,
       "39 bc f7 05 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00"
       " 7a 03 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00"
       " 7a 03 00 00 00 ff ff ff ff ff ff ff ff 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"complete resource: its tag, the ResourceCPS record, then its own fields",
       resource,
       "60 62 07 00 00 00 02 01 00 00 03 00 00 00 0b 0a 00 00 00 00 00 00 ff ff ff ff"
       " 7a 02 00 00 00 78 79"   // data
       " 00 00 00 00 ff e0 f5 05"  // value7 0, value8 99,999,999
       " 04 00 00 00 63 3a 2f 61"},  // name
      {"a block allocated without bytes is written absent",
       allocatedOnly,
       "60 62 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 7b"
       " 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"byte array set with length 0", emptied, "41 7b"},
      {"two-byte tag", browser, "ff 28 01 00 00 00 00 00 00 00 01 00 00 00 62 02 00 00 00 00 00 00 00"},
      {"char16 and bool",
       universe,
       "24 e9 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"},
      {"a raw byte, not a bool", thumbnail, "3d 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 7b"},
  };
  // The expected text is parsed and formatted again, which lets the table break and space its hex
  // freely.
  for (const auto& c : cases) EXPECT_EQ(Hex(SerializeMessage(c.object)), Hex(Bytes(c.hex))) << c.what;
}

// Both classes store nothing for length 0. They differ for a null source with length 8: the
// complete resource allocates and keeps length 0, while the byte array stays absent.
TEST(ResourceMessages, SetDataKeepsTheBlockRules) {
  CompleteResourceCPS bytes, noBytes, noLength;
  bytes.SetData("abc", 3);
  noBytes.SetData(nullptr, 8);
  noLength.SetData("abc", 0);
  CpsByteArray arrayBytes, arrayNoBytes, arrayNoLength;
  arrayBytes.SetData("abc", 3);
  arrayNoBytes.SetData(nullptr, 8);
  arrayNoLength.SetData("abc", 0);
  struct Case {
    const char* what;
    // A reference to the object's own block, because the test looks at the stored state and not at
    // a copy.
    const CpsByteBlock& block;
    bool allocated;
    LONG length;
  } cases[] = {
      {"complete resource, bytes", bytes.data, true, 3},
      {"complete resource, no bytes: allocated, length 0", noBytes.data, true, 0},
      {"complete resource, length 0", noLength.data, false, 0},
      {"byte array, bytes", arrayBytes.data, true, 3},
      {"byte array, no bytes", arrayNoBytes.data, false, 0},
      {"byte array, length 0", arrayNoLength.data, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.block.IsPresent(), c.allocated) << c.what;
    EXPECT_EQ(c.block.length, c.length) << c.what;
  }
  // A second SetData replaces the first block.
  bytes.SetData("z", 1);
  EXPECT_EQ(bytes.data.length, 1);
  EXPECT_EQ(bytes.data.data[0], 'z');
}

// Random records made by the Python generator from its own field lists: our reader must take
// each one whole and our writer give back the same bytes.
TEST(ResourceMessages, RandomRecordsOfEveryClassRoundTrip) {
  const std::vector<std::string> classes = {
      "RequestedResourceCPS", "ResourceReplyCPS", "ResourceSummaryCPS", "ResourceRequestCPS",
      "ResourceCPS", "CompleteResourceCPS", "ResourceObject", "ThumbnailCPS",
      "IdentifiedCPS", "ResourceSetHeaderCPS", "ByteWrapper", "CpsByteArray",
      "PVSetCPS", "CpsString", "CppDocument", "PublicKey",
      "UniverseReply", "CityReply", "CityReply2", "AllocatedSessionIdCPS",
      "AllocatedBrowserIdCPS", "SkinToGenerateCPS", "GenerationAttemptCPS",
  };
  const int perClass = 20;
  // Script, mode, two numbers, then the class names; the second number is how many records to make
  // for each class.
  std::vector<std::string> args = {sertest::DecoderScript(), "random", "1", std::to_string(perClass)};
  args.insert(args.end(), classes.begin(), classes.end());
  std::istringstream lines(sertest::RunPython(args));
  std::string name, hex;
  std::size_t records = 0;
  // Takes pairs of words, so a record's hex must be printed without spaces inside it. Error output
  // from Python would land in the same text and be read as pairs too.
  while (lines >> name >> hex) {
    ++records;
    const std::string bytes = Bytes(hex);
    SCOPED_TRACE(name + " " + hex);
    BufferSocket s;
    sertest::Fill(s, bytes);
    CpsReader r(&s);
    // ReadObject hands over ownership, so the object is freed at the end of each round.
    std::unique_ptr<CppSerializable> object(r.ReadObject());
    // Stops the test here, since the next line follows the pointer.
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(CpsFindClass(object->Tag())->name, name.c_str());
    // Nothing may be left over: a reader that stops early would otherwise pass unnoticed if the
    // writer left out the same fields.
    EXPECT_EQ(s.Remaining(), 0);
    EXPECT_EQ(Hex(SerializeMessage(*object)), Hex(bytes));
  }
  // Without this count a generator that printed nothing would pass, as the loop would never run.
  // The 23 classes with 20 records each must give 460.
  EXPECT_EQ(records, classes.size() * perClass);
}

// The classes the program itself fills and reads, each field holding its own place number: the
// Python decoder, which knows the field names, finds every name at its place.
TEST(ResourceMessages, NamedFieldsStandInTheirPlaces) {
  // Fields are numbered from 1 in stream order. A field moved or added in the class shifts the
  // numbers behind it, and the values here must follow.
  RequestedResourceCPS request;
  request.version = 1;
  request.cacheSet = 2;
  request.language = 3;
  request.requestTime = 4;
  request.browserId = 5;
  request.sessionId = 6;
  request.userId = 7;
  request.sequence = 8;
  request.identify = 9;
  // An array holds its place number as its only element.
  request.types = One<LONG>(10);
  request.timestamps = One<LONGLONG>(11);
  request.value12 = 12;
  request.value13 = 13;
  request.value14 = 14;
  request.value15 = 15;
  request.value16 = 16;

  ResourceReplyCPS reply;
  reply.status = 1;
  reply.serverTypes = One<LONG>(2);
  reply.serverTimestamps = One<LONGLONG>(3);
  reply.unknownTypes = One<LONG>(4);
  reply.cacheSet = 5;
  reply.value6 = 6;
  reply.language = 7;
  reply.value8 = 8;
  reply.checkpointTime = 9;
  reply.value10 = 10;
  reply.value11 = 11;
  reply.value12 = 12;
  reply.entryTypes = One<LONG>(13);
  reply.value14 = One<LONG>(14);
  reply.entryByteCounts = One<LONG>(15);
  reply.entryFlags = One<LONG>(16);
  reply.announcedTypes = One<LONG>(17);
  reply.announcedIds = One<LONG>(18);
  reply.value19 = One<LONGLONG>(19);
  reply.currentTypes = One<LONG>(20);
  reply.currentIds = One<LONG>(21);
  reply.value22 = One<LONG>(22);
  reply.value23 = 23;
  reply.value24 = 24;
  reply.value25 = 25;
  reply.value26 = 26;
  reply.replyFlags = 27;

  ResourceSummaryCPS summary;
  summary.status = 1;
  summary.serverTypes = One<LONG>(2);
  summary.serverTimestamps = One<LONGLONG>(3);
  summary.unknownTypes = One<LONG>(4);
  summary.cacheSet = 5;
  summary.value6 = 6;
  summary.language = 7;
  summary.value8 = 8;
  summary.checkpointTime = 9;
  summary.value10 = 10;
  summary.value11 = 11;
  // An array here, whereas the reply class has a plain number at place 12.
  summary.value12 = One<LONG>(12);
  summary.entryTypes = One<LONG>(13);
  summary.value14 = One<LONG>(14);
  summary.entryByteCounts = One<LONG>(15);
  summary.entryFlags = One<LONG>(16);
  summary.announcedTypes = One<LONG>(17);
  summary.announcedIds = One<LONG>(18);
  summary.value19 = One<LONGLONG>(19);
  summary.currentTypes = One<LONG>(20);
  summary.currentIds = One<LONG>(21);
  summary.value22 = One<LONG>(22);
  summary.value23 = 23;
  summary.value24 = 24;
  // An additional field compared with the reply class. It takes place 25, so those after it move
  // up by one and replyFlags holds 28 instead of 27.
  summary.value24b = 25;
  summary.value25 = 26;
  summary.value26 = 27;
  summary.replyFlags = 28;

  CompleteResourceCPS resource;
  resource.type = 1;
  resource.id = 2;
  resource.language = 3;
  resource.timestamp = 4;
  resource.value5 = 5;
  // The data block gets its place number as one raw byte, which needs a variable whose address can
  // be passed.
  const BYTE six = 6;
  resource.SetData(&six, 1);
  resource.value7 = 7;
  resource.value8 = 8;
  // A text field holds its place number as a digit.
  resource.name = "9";

  ResourceSetHeaderCPS header;
  header.contentId = 1;
  header.typeSet = 2;
  header.description = "3";
  header.types = One<LONG>(4);

  // The order of joining must match the order of the expected lines below.
  const std::string records =
      SerializeMessage(request) + SerializeMessage(reply) + SerializeMessage(summary) + SerializeMessage(resource) + SerializeMessage(header);
  EXPECT_EQ(sertest::RunDecoder("ordinals", records),
            "RequestedResourceCPS ok\n"
            "ResourceReplyCPS ok\n"
            "ResourceSummaryCPS ok\n"
            "CompleteResourceCPS ok\n"
            "ResourceSetHeaderCPS ok\n");
}

}  // namespace
