// The writer's bytes decoded by an independent decoder written in Python (cps_decode.py).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/cps_writer.h"
#include "tests/serialization/cps_class_rows.h"
#include "tests/serialization/python_test_util.h"
#include "tests/serialization/stream_test_util.h"

namespace {

using sertest::RunDecoder;

std::string Serialize(const CppSerializable* object) {
  BufferSocket s;
  CpsWriter w(&s);
  w.WriteObject(object);
  return sertest::Content(s);
}

// Covers the values that are easy to lose between two implementations: a negative number, a null
// element, text with a NUL inside, an absent block and an array within an array.
TEST(CpsIndependentDecode, RecordsDecodeToTheSameValues) {
  CpsEventArray batch;
  // The array is optional and starts out absent; emplace makes it present and empty so that
  // elements can be added.
  batch.events.emplace();
  auto event = std::make_unique<Event>();
  event->time = -7;
  batch.events->push_back(std::move(event));
  batch.events->push_back(nullptr);
  auto doc = std::make_unique<CppDocument>();
  // The explicit length keeps the NUL and the two characters after it in the object, yet the
  // expected text ends at the NUL, as "ab".
  doc->text = std::string("ab\0cd", 5);
  batch.events->push_back(std::move(doc));
  auto bytes = std::make_unique<CpsByteArray>();
  // 7b stands for a null object where a tag is expected; inside a block it must come through as
  // plain data.
  bytes->data.Assign("\x00\xff\x7b", 3);
  batch.events->push_back(std::move(bytes));
  batch.events->push_back(std::make_unique<ByteWrapper>());
  auto inner = std::make_unique<CpsEventArray>();
  inner->events.emplace();
  inner->events->push_back(std::make_unique<PublicKey>());
  batch.events->push_back(std::move(inner));
  IdentifiedCPS id;
  id.contentId = 0x12345678;
  PVSetCPS set;

  // Nothing separates the three records, so the decoder finds the second only if it consumed the
  // first exactly.
  const std::string stream = Serialize(&batch) + Serialize(&id) + Serialize(&set);
  EXPECT_EQ(RunDecoder("records", stream),
            R"([{"class": "CpsEventArray", "events": [)"
            R"({"class": "Event", "time": -7}, )"
            R"(null, )"
            R"({"class": "CppDocument", "text": "ab"}, )"
            R"({"class": "CpsByteArray", "data": "00ff7b"}, )"
            R"({"class": "ByteWrapper", "data": null}, )"
            R"({"class": "CpsEventArray", "events": [{"class": "PublicKey"}]}]}, )"
            R"({"class": "IdentifiedCPS", "contentId": 305419896}, )"
            R"({"class": "PVSetCPS", "data": null}])"
            "\n");
}

TEST(CpsIndependentDecode, EveryClassOpensWithItsTagChain) {
  // Filled completely before any chain is resolved, because a base can come later in the table:
  // CppDocument (50) needs CpsString (58).
  std::map<std::string, std::string> nameOfTagBytes;
  for (const auto& row : sertest::ClassRows()) {
    const std::string chain = row.chainHex;
    nameOfTagBytes[chain.substr(0, row.tag < 128 ? 2 : 5)] = row.name;
  }
  std::string lines, expected;
  for (const auto& row : sertest::ClassRows()) {
    std::unique_ptr<CppSerializable> object(row.create());
    lines += sertest::Hex(Serialize(object.get())) + "\n";
    // The expected names follow the chain bytes of the row.
    std::string chain = row.chainHex, names;
    // Steps over one tag and the space after it. For "ff 16 5c" it takes 5 characters at 0, then 2
    // at 6, and gives "StatsWrapper<StatsWrapperMk2". A base tag without a row makes at() throw.
    for (std::size_t pos = 0; pos < chain.size();) {
      const std::size_t len = chain.compare(pos, 2, "ff") == 0 ? 5 : 2;
      names += (names.empty() ? "" : "<") + nameOfTagBytes.at(chain.substr(pos, len));
      pos += len + 1;
    }
    expected += names + "\n";
  }
  // The decoder reads one record per line of plain hex.
  std::string plain;
  // Hex puts spaces between bytes; the line ends stay, as they divide the records.
  for (char c : lines)
    if (c != ' ') plain += c;
  EXPECT_EQ(RunDecoder("chains", plain), expected);
}

}  // namespace
