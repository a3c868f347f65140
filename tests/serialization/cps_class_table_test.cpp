/*
 * Checks class lookup, writer and reader against the rows of ClassRows(). Lookup is probed by tag,
 * then a default object of each class goes through CpsWriter and back through CpsReader on one
 * BufferSocket. Last, records of derived classes are given a wrong second tag and must fail with
 * the cast error. The tests share no state beyond the constant rows.
 */
#include "serialization/cps_class_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"
#include "tests/serialization/cps_class_rows.h"
#include "tests/serialization/stream_test_util.h"

namespace {

using sertest::Bytes;
using sertest::ClassRow;
using sertest::ClassRows;

// Two characters cover a one-byte tag such as "09", five cover a two-byte tag such as "ff 16".
std::string OwnTagBytes(const ClassRow& row) { return Bytes(std::string(row.chainHex).substr(0, row.tag < 128 ? 2 : 5)); }
// Bytes are left over when a base tag follows: "09 07" is 2 bytes against 1, while "ff 24" is 2
// against 2 and has no base.
bool IsDerived(const ClassRow& row) { return OwnTagBytes(row).size() < Bytes(row.chainHex).size(); }

using sertest::ObjectReadError;

TEST(CpsClassTable, HoldsExactlyTheClassesOfTheFormat) {
  std::set<int> tags;
  for (const auto& row : ClassRows()) {
    tags.insert(row.tag);
    const CpsClassEntry* entry = CpsFindClass(row.tag);
    ASSERT_NE(entry, nullptr) << row.name;
    EXPECT_STREQ(entry->name, row.name);
  }
  // A tag used by two rows would collapse in the set and make this total too small.
  EXPECT_EQ(tags.size(), 72u);
  int count = 0;
  CpsClassTable(&count);
  EXPECT_EQ(count, 72);
  for (int tag = -1; tag < 300; ++tag) {
    if (tags.count(tag) == 0) {
      EXPECT_EQ(CpsFindClass(tag), nullptr) << tag;
    }
  }
}

TEST(CpsClassTable, EveryClassRoundTripsWithItsTagChain) {
  for (const auto& row : ClassRows()) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<CppSerializable> original(row.create());
    EXPECT_EQ(original->Tag(), row.tag);
    BufferSocket s;
    CpsWriter w(&s);
    EXPECT_TRUE(w.WriteObject(original.get()));
    const std::string bytes = sertest::Content(s);
    const std::string chain = Bytes(row.chainHex);
    // Only the opening bytes are compared, since field data may follow the tags.
    EXPECT_EQ(sertest::Hex(bytes.substr(0, chain.size())), row.chainHex);

    s.Seek(0);
    CpsReader r(&s);
    std::unique_ptr<CppSerializable> copy(r.ReadObject());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(typeid(*copy), row.type);
    EXPECT_EQ(copy->tagHigh, row.tag < 128 ? 0 : 0xFF);
    EXPECT_EQ(copy->tagLow, row.tag < 128 ? row.tag : row.tag - 128);
    // The reader must stop exactly where the writer did.
    EXPECT_EQ(s.Remaining(), 0);
  }
}

TEST(CpsClassTable, DerivedRecordsNeedExactlyTheirBaseTag) {
  int derived = 0;
  for (const auto& row : ClassRows()) {
    if (!IsDerived(row)) continue;
    ++derived;
    SCOPED_TRACE(row.name);
    const std::string own = OwnTagBytes(row);
    const std::string cast = std::string("failed to cast object to g") + row.name;
    EXPECT_EQ(ObjectReadError(own + Bytes("7b")), cast);
    EXPECT_EQ(ObjectReadError(own + Bytes("01")), cast);  // a tag of no class
    // 1 MB of the class's own tag must fail at the second tag, not recurse through the rest.
    std::string repeated = own;
    while (repeated.size() < (1u << 20)) repeated += repeated;
    EXPECT_EQ(ObjectReadError(repeated), cast);
  }
  // Guards the loop against passing because too few rows were taken as derived.
  EXPECT_EQ(derived, 43);
}

}  // namespace
