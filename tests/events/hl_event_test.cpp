/*
 * Exercises the base event: adding, setting and reading typed parameters, copying, and the record
 * an event is serialized to. Contents turns a storage box into a list of plain values, and Record
 * builds a box from such a list, so the written form can be compared element by element and
 * damaged records can be made by hand. A record holds id, type name, origin and parameter count,
 * followed by name, type, length and value for each parameter. The last test sends an event
 * through a file on disk.
 */
#include "events/hl_event.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "events/file_storage.h"
#include "events/storage_box.h"
#include "tests/support/test_support.h"

using namespace Vekra;

namespace {

// One box value as a test sees it.
using Value = std::variant<std::int32_t, std::int64_t, float, double, std::wstring>;

// Rewinds first, so it lists the whole box whatever was read before. The chain of getters works
// because each one refuses an element of another type: a 64-bit -7 is not picked up by GetInt.
std::vector<Value> Contents(CVekIOStorageBox& box) {
  box.Rewind();
  std::vector<Value> out;
  for (const auto& element : box.Unread()) {
    std::int32_t i;
    std::int64_t l;
    float f;
    double d;
    CString s;
    if (element->GetInt(&i)) out.emplace_back(i);
    else if (element->GetInt64(&l)) out.emplace_back(l);
    else if (element->GetFloat(&f)) out.emplace_back(f);
    else if (element->GetDouble(&d)) out.emplace_back(d);
    else if (element->GetString(&s)) out.emplace_back(s.str());
    else ADD_FAILURE() << "unexpected element of type " << element->GetType();
  }
  return out;
}

// Builds a record box from values.
std::unique_ptr<CVekIOStorageBox> Record(const std::vector<Value>& values) {
  // The variant's alternative picks the Append call, so a plain literal such as 0 is written as a
  // 32-bit int, which is the type the reader expects for id, origin, count, type and length.
  auto box = std::make_unique<CVekIOStorageBox>();
  for (const Value& v : values) {
    if (auto* i = std::get_if<std::int32_t>(&v)) box->AppendInt(*i);
    else if (auto* l = std::get_if<std::int64_t>(&v)) box->AppendInt64(*l);
    else if (auto* f = std::get_if<float>(&v)) box->AppendFloat(*f);
    else if (auto* d = std::get_if<double>(&v)) box->AppendDouble(*d);
    else box->AppendString(std::get<std::wstring>(v).c_str());
  }
  return box;
}

TEST(HLEvent, DefaultEventHasNoType) {
  CHLEvent event;
  EXPECT_EQ(event.GetId(), HLE_MAX);
  EXPECT_EQ(event.GetOrigin(), 0);
  EXPECT_TRUE(event.GetParams().empty());
  CVekIOStorageBox box;
  EXPECT_TRUE(event.Serialize(&box));
  // An event without parameters still writes all four header values; 193 is the number of HLE_MAX.
  EXPECT_EQ(Contents(box), (std::vector<Value>{193, L"HLE_MAX", 0, 0}));
}

TEST(HLEvent, AddAndSet) {
  CHLEvent event(HLE_ChangeMapZoom);
  std::int32_t zoom = 0;
  EXPECT_TRUE(event.AddParamInt(L"Zoom", 3));
  // Add refuses a name that exists and leaves its 3 untouched; Set below is the call that
  // overwrites.
  EXPECT_FALSE(event.AddParamInt(L"Zoom", 5));
  ASSERT_TRUE(event.GetParamInt(L"Zoom", &zoom));
  EXPECT_EQ(zoom, 3);
  EXPECT_TRUE(event.SetParamInt(L"Zoom", 5));
  ASSERT_TRUE(event.GetParamInt(L"Zoom", &zoom));
  EXPECT_EQ(zoom, 5);

  // An empty string adds nothing and overwrites nothing.
  CString url = L"keep";
  EXPECT_FALSE(event.SetParamString(L"Url", L""));
  EXPECT_FALSE(event.AddParamString(L"Url", L""));
  EXPECT_FALSE(event.GetParamString(L"Url", &url));
  EXPECT_EQ(url, L"keep");
  // The refusal also holds when the name exists with another type: Zoom remains the int 5 and is
  // neither removed nor turned into a string.
  EXPECT_FALSE(event.SetParamString(L"Zoom", L""));
  ASSERT_TRUE(event.GetParamInt(L"Zoom", &zoom));
  EXPECT_EQ(zoom, 5);

  // Setting another type replaces the value's type; getters then never convert.
  EXPECT_TRUE(event.SetParamInt(L"Flag", 1));
  EXPECT_TRUE(event.SetParamString(L"Flag", L"y"));
  std::int32_t flag = -1;
  // True here means only that the name exists. The value is now a string, so the output keeps its
  // -1, and callers need a sensible default in the variable they pass.
  EXPECT_TRUE(event.GetParamInt(L"Flag", &flag));
  EXPECT_EQ(flag, -1);
  CString letter;
  EXPECT_TRUE(event.GetParamString(L"Flag", &letter));
  EXPECT_EQ(letter, L"y");
}

TEST(HLEvent, RefusedNames) {
  CHLEvent event(1);
  CDataDesc value;
  value.SetInt(1);
  for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L""}) {
    EXPECT_FALSE(event.AddParam(name, &value));
    EXPECT_FALSE(event.AddParamInt(name, 1));
    EXPECT_FALSE(event.SetParamDouble(name, 1));
    EXPECT_EQ(event.GetParam(name), nullptr);
    std::int32_t out = 0;
    EXPECT_FALSE(event.GetParamInt(name, &out));
    // False although no such parameter exists: an unusable name is not a new name, so false can't
    // be read as "already present".
    EXPECT_FALSE(event.IsNewParamName(name));
  }
  EXPECT_FALSE(event.AddParam(L"X", nullptr));
  EXPECT_TRUE(event.GetParams().empty());
}

TEST(HLEvent, GetParamGivesASeparateCopy) {
  auto event = std::make_unique<CHLEvent>(5);
  event->AddParamDouble(L"D", 2.5);
  EXPECT_EQ(event->GetParam(L"Missing"), nullptr);
  auto copy = event->GetParam(L"D");
  // Destroying the event before reading the copy shows that the copy owns its value and has no tie
  // to the event.
  event.reset();
  double out = 0;
  ASSERT_TRUE(copy->GetDouble(&out));
  EXPECT_EQ(out, 2.5);
}

TEST(HLEvent, CopiesAreDeep) {
  CHLEvent source(7);
  source.SetOrigin(HLE_ORIGIN_GROUP);
  source.AddParamInt(L"A", 1);
  source.AddParamString(L"B", L"b");

  CHLEvent target(9);
  target.AddParamInt(L"A", 100);
  target.AddParamInt(L"Z", 26);
  // CopyFrom replaces everything: the id goes from 9 to 7, A from 100 to 1, and Z, which the
  // source lacks, disappears.
  EXPECT_TRUE(target.CopyFrom(&source));
  EXPECT_EQ(target.GetId(), 7);
  EXPECT_EQ(target.GetOrigin(), HLE_ORIGIN_GROUP);
  ASSERT_EQ(target.GetParams().size(), 2u);
  std::int32_t a = 0;
  EXPECT_TRUE(target.GetParamInt(L"A", &a));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(target.FindParam(L"Z"), target.GetParams().end());

  CHLEvent copy(source);
  // Changed after the copy was made; a shared value would make the copy report 2.
  source.SetParamInt(L"A", 2);
  EXPECT_TRUE(copy.GetParamInt(L"A", &a));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(copy.GetOrigin(), HLE_ORIGIN_GROUP);

  // Copying parameters keeps the values the target already has.
  CHLEvent partial(1);
  partial.AddParamInt(L"A", 50);
  // Merges instead of replacing: A is already there and keeps 50, while the missing B is added,
  // giving two parameters.
  source.CopyParamsTo(&partial);
  EXPECT_TRUE(partial.GetParamInt(L"A", &a));
  EXPECT_EQ(a, 50);
  EXPECT_EQ(partial.GetParams().size(), 2u);
}

TEST(HLEvent, SerializeWritesParametersInNameOrder) {
  CHLEvent event(HLE_ChangeView);
  event.AddParamInt(L"View", 2);
  event.AddParamInt(L"QuadId", 5);
  CVekIOStorageBox box;
  ASSERT_TRUE(event.Serialize(&box));
  // Header 1, name, origin 0, count 2, then for each parameter its name, type 1 for int, length 4
  // and value. View was added first but QuadId is written first, so the output doesn't depend on
  // the order of the calls.
  EXPECT_EQ(Contents(box), (std::vector<Value>{1, L"HLE_ChangeView", 0, 2, L"QuadId", 1, 4, 5, L"View", 1, 4, 2}));
}

TEST(HLEvent, NamesOrderByUtf16CodeUnits) {
  // U+1F600 is stored as D83D DE00 and so sorts before U+FF21, though its code point is larger.
  CHLEvent event(1);
  event.AddParamInt(L"\uFF21", 1);
  event.AddParamInt(L"\U0001F600", 2);
  event.AddParamInt(L"a", 3);
  event.AddParamInt(L"B", 4);
  std::vector<std::wstring> order;
  for (const auto& [name, value] : event.GetParams()) order.push_back(name.str());
  // In code units the order is 0042, 0061, D83D, FF21. Where wchar_t has 32 bits, a plain
  // comparison would put U+1F600 last, and the same event would be written in a different order
  // there.
  EXPECT_EQ(order, (std::vector<std::wstring>{L"B", L"a", L"\U0001F600", L"\uFF21"}));
}

TEST(HLEvent, SerializedTypesAndLengths) {
  CHLEvent event(HLE_SearchTerm);
  event.SetOrigin(HLE_ORIGIN_RECORDER);
  event.AddParamString(L"S", L"abc");
  event.AddParamInt64(L"L", -7);
  event.AddParamFloat(L"F", 0.25f);
  event.AddParamDouble(L"D", 1e100);
  CDataDesc bytes;
  bytes.SetBin("xyz", 3);
  event.AddParam(L"Bin", &bytes);
  CDataDesc none;
  event.AddParam(L"None", &none);
  CVekIOStorageBox box;
  ASSERT_TRUE(event.Serialize(&box));
  // The type numbers are 0 string, 1 int, 2 int64, 3 float, 4 double, 5 binary and 6 none. The
  // length of "abc" is 8, which is four two-byte units with the terminator. Bin announces 3 bytes
  // but no value follows it. The -7 needs its explicit type, since a plain literal would become
  // the 32-bit alternative and compare unequal.
  EXPECT_EQ(Contents(box), (std::vector<Value>{15, L"HLE_SearchTerm", 1, 6,                 //
                                              L"Bin", 5, 3,                                //
                                              L"D", 4, 8, 1e100,                           //
                                              L"F", 3, 4, 0.25f,                           //
                                              L"L", 2, 8, std::int64_t{-7},                //
                                              L"None", 6, 0,                               //
                                              L"S", 0, 8, L"abc"}));

  // Binary bytes are not carried: the parameter comes back with type none.
  CHLEvent back;
  ASSERT_TRUE(back.Deserialize(&box));
  EXPECT_EQ(back.GetId(), HLE_SearchTerm);
  EXPECT_EQ(back.GetOrigin(), HLE_ORIGIN_RECORDER);
  // All six names survive, including the two that have no value in the record.
  ASSERT_EQ(back.GetParams().size(), 6u);
  EXPECT_EQ(back.GetParam(L"Bin")->GetType(), DT_NONE);
  EXPECT_EQ(back.GetParam(L"None")->GetType(), DT_NONE);
  CString s;
  std::int64_t l = 0;
  float f = 0;
  double d = 0;
  EXPECT_TRUE(back.GetParamString(L"S", &s));
  EXPECT_TRUE(back.GetParamInt64(L"L", &l));
  EXPECT_TRUE(back.GetParamFloat(L"F", &f));
  EXPECT_TRUE(back.GetParamDouble(L"D", &d));
  EXPECT_EQ(s, L"abc");
  EXPECT_EQ(l, -7);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(d, 1e100);
}

TEST(HLEvent, DeserializeChoosesTheIdByName) {
  struct Case {
    std::int32_t storedId;
    const wchar_t* name;
    bool accepted;
    std::int32_t id;
  } cases[] = {
      {11, L"HLE_RequestCity", true, 10},  // renumbered since: the name wins
      {7, L"HLE_Renamed", true, 7},        // unknown name: the number stays
      {10, L"HLE_RequestCity", true, 10},
      {5, L"HLE_MAX", true, 5},            // the end row is not looked up by name
      {193, L"HLE_MAX", true, 193},
      {194, L"HLE_MAX", false, 193},
      {-1, L"HLE_ChangeSpeed", false, 193},
  };
  for (const auto& c : cases) {
    auto box = Record({c.storedId, c.name, 0, 0});
    // Starts at 3, so the refused cases show that a failed read doesn't keep the old id but leaves
    // HLE_MAX, 193.
    CHLEvent event(3);
    // The number must lie between 0 and 193 whatever the name says, which is why 194 and -1 fail.
    // Within that range a known name overrides it: 11 stored with HLE_RequestCity loads as 10.
    EXPECT_EQ(event.Deserialize(box.get()), c.accepted) << c.storedId;
    EXPECT_EQ(event.GetId(), c.id) << c.storedId;
  }

  // An id stored with another type is refused.
  auto box = Record({L"HLE_ChangeView", L"HLE_ChangeView", 0, 0});
  CHLEvent event;
  EXPECT_FALSE(event.Deserialize(box.get()));
}

TEST(HLEvent, DeserializeOfDamagedRecords) {
  {  // a count of 0 reads as true even without an origin
    // The record ends after the name, so origin and count are both missing and both read as 0.
    auto box = Record({1, L"HLE_ChangeView"});
    CHLEvent event;
    EXPECT_TRUE(event.Deserialize(box.get()));
    EXPECT_EQ(event.GetOrigin(), 0);
  }
  {  // a value of the wrong type skips its entry, the others still load; the result is false
    // B claims type 0, a string, but an int follows. Reading goes on behind it, so A and C load
    // and two of three parameters remain.
    auto box = Record({1, L"HLE_ChangeView", 0, 3, L"A", 1, 4, 1, L"B", 0, 4, 2, L"C", 3, 4, 1.5f});
    CHLEvent event;
    EXPECT_FALSE(event.Deserialize(box.get()));
    EXPECT_EQ(event.GetParams().size(), 2u);
    EXPECT_EQ(event.FindParam(L"B"), event.GetParams().end());
  }
  {  // a second entry of a name is ignored
    // The first value wins, as with AddParamInt, and the duplicate does not turn the result to
    // false.
    auto box = Record({1, L"HLE_ChangeView", 0, 2, L"A", 1, 4, 1, L"A", 1, 4, 2});
    CHLEvent event;
    EXPECT_TRUE(event.Deserialize(box.get()));
    std::int32_t a = 0;
    EXPECT_TRUE(event.GetParamInt(L"A", &a));
    EXPECT_EQ(a, 1);
  }
  {  // a type no writer uses carries no value and comes back as none
    // Nothing follows the length of Odd, so the next element is already the name A. A reader that
    // skipped a value here would lose its place and miss A.
    auto box = Record({1, L"HLE_ChangeView", 0, 2, L"Odd", 9, 4, L"A", 1, 4, 1});
    CHLEvent event;
    EXPECT_TRUE(event.Deserialize(box.get()));
    EXPECT_EQ(event.GetParam(L"Odd")->GetType(), DT_NONE);
    EXPECT_NE(event.GetParam(L"A"), nullptr);
  }
  {  // a count far beyond the record's values fails without reading on
    // The loop has to stop when the box runs out, not when the count is reached. A stays loaded
    // despite the false result, so a caller that ignores the result works with a partial event.
    auto box = Record({1, L"HLE_ChangeView", 0, 0x7FFFFFFF, L"A", 1, 4, 1});
    CHLEvent event;
    EXPECT_FALSE(event.Deserialize(box.get()));
    EXPECT_EQ(event.GetParams().size(), 1u);
  }
  CHLEvent event;
  EXPECT_FALSE(event.Deserialize(nullptr));
}

TEST(HLEvent, RoundTripThroughABinaryFile) {
  vektest::TempDir dir;
  const std::wstring path = plat::Utf8ToWide((dir / "e.bin").string());
  CHLEvent event(HLE_RequestCity);
  event.SetOrigin(HLE_ORIGIN_GROUP);
  event.AddParamInt(L"CityId", 1000);
  event.AddParamString(L"Url", L"http://x/\u00e9");
  event.AddParamDouble(L"Height", -2.5);
  {
    // The inner scope ends the writing storage before a second one loads, so what comes back can
    // only come from the file.
    CVekIOBinFileStorage storage;
    ASSERT_TRUE(event.Serialize(storage.GetBox()));
    storage.SetFileName(path.c_str());
    ASSERT_TRUE(storage.Save());
  }
  CVekIOBinFileStorage storage;
  storage.SetFileName(path.c_str());
  ASSERT_TRUE(storage.Load());
  CHLEvent back;
  ASSERT_TRUE(back.Deserialize(storage.GetBox()));
  EXPECT_EQ(back.GetId(), HLE_RequestCity);
  EXPECT_EQ(back.GetOrigin(), HLE_ORIGIN_GROUP);
  CString url;
  EXPECT_TRUE(back.GetParamString(L"Url", &url));
  EXPECT_EQ(url, L"http://x/\u00e9");
  double height = 0;
  EXPECT_TRUE(back.GetParamDouble(L"Height", &height));
  EXPECT_EQ(height, -2.5);
}

}  // namespace
