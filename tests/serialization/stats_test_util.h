// Helpers of the statistics suites: serialization of one record, records filled with place
// numbers, and the round trip of random records that the Python generator builds from its own
// field lists.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "serialization/buffer_socket.h"
#include "serialization/cps_class_table.h"
#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"
#include "tests/serialization/python_test_util.h"
#include "tests/serialization/stream_test_util.h"

namespace sertest {

inline std::string Serialize(const CppSerializable* object) {
  BufferSocket s;
  CpsWriter w(&s);
  w.WriteObject(object);
  return Content(s);
}

// Fills the fields given, in the order given, each with its own place number (1, 2, ...), the
// way the Python decoder's "ordinals" mode expects them: a bool holds k odd, a text the digits,
// a block the one byte k, an array the one element k.
template <typename T>
void SetOrdinal(T& field, int k) {
  static_assert(std::is_arithmetic_v<T>);
  field = static_cast<T>(k);
}
inline void SetOrdinal(bool& field, int k) { field = k % 2 == 1; }
inline void SetOrdinal(std::string& field, int k) { field = std::to_string(k); }
inline void SetOrdinal(CpsByteBlock& field, int k) {
  const BYTE b = static_cast<BYTE>(k);
  field.Assign(&b, 1);
}
template <typename T>
void SetOrdinal(CpsArray<T>& field, int k) {
  field = std::vector<T>{static_cast<T>(k)};
}

template <typename... T>
void FillOrdinals(T&... fields) {
  int k = 0;
  (SetOrdinal(fields, ++k), ...);
}

// Our reader must take each random record whole, as its class, and our writer give back the
// same bytes.
inline void ExpectRandomRecordsRoundTrip(const std::vector<std::string>& classes, int perClass) {
  std::vector<std::string> args = {DecoderScript(), "random", "17", std::to_string(perClass)};
  args.insert(args.end(), classes.begin(), classes.end());
  std::istringstream lines(RunPython(args));
  std::string name, hex;
  std::size_t records = 0;
  while (lines >> name >> hex) {
    ++records;
    const std::string bytes = Bytes(hex);
    SCOPED_TRACE(name + " " + hex);
    BufferSocket s;
    Fill(s, bytes);
    CpsReader r(&s);
    std::unique_ptr<CppSerializable> object(r.ReadObject());
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(CpsFindClass(object->Tag())->name, name.c_str());
    EXPECT_EQ(s.Remaining(), 0);
    EXPECT_EQ(Hex(Serialize(object.get())), Hex(bytes));
  }
  EXPECT_EQ(records, classes.size() * static_cast<std::size_t>(perClass));
}

}  // namespace sertest
