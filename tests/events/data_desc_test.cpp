/*
 * Pins down how typed values are held: the bytes a setter stores, the input it refuses, and what a
 * getter does with a value of another type or with too few bytes. A test fills a value through a
 * setter, or through Adopt where the bytes must be malformed, then reads it back. Refusals are
 * checked twice, by the returned false and by the old content still being there. The last test
 * does the same for elements that can hold a whole box in place of bytes.
 */
#include "events/data_desc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "events/storage_box.h"

using namespace Vekra;

namespace {

std::string Bytes(const CDataDesc& value) {
  // The length is signed, so a negative one has to stop here: cast to size_t it would become a
  // huge count.
  if (!value.GetData() || value.GetLength() <= 0) return {};
  return std::string(reinterpret_cast<const char*>(value.GetData()), static_cast<std::size_t>(value.GetLength()));
}

std::unique_ptr<std::uint8_t[]> Buffer(const std::string& bytes) {
  // The array has exactly the size of the bytes, with no spare NUL behind them, so a getter finds
  // no terminator by luck.
  auto buffer = std::make_unique<std::uint8_t[]>(bytes.size());
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  return buffer;
}

TEST(DataDesc, StringsAreStoredAsUtf16LeWithTheirNul) {
  CDataDesc value;
  ASSERT_TRUE(value.SetString(L"abc"));
  EXPECT_EQ(value.GetType(), DT_STR);
  EXPECT_EQ(value.GetLength(), 8);
  // Three characters and the NUL make 4 units of 2 bytes, hence 8. The explicit count is needed
  // because a plain literal would end at its first zero byte.
  EXPECT_EQ(Bytes(value), std::string("a\0b\0c\0\0\0", 8));

  // Beyond the BMP a character takes a surrogate pair: 2 units + NUL.
  ASSERT_TRUE(value.SetString(L"\U0001F600"));
  // 0x1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give D83D, its lower ten 0x200 give
  // DE00, each stored low byte first.
  EXPECT_EQ(Bytes(value), std::string("\x3D\xD8\x00\xDE\0\0", 6));
  CString back;
  ASSERT_TRUE(value.GetString(&back));
  EXPECT_EQ(back, L"\U0001F600");
}

TEST(DataDesc, RefusedInputKeepsTheOldValue) {
  const char bytes[] = "xyz";
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the bytes come in as an
    // argument.
    bool (*set)(CDataDesc&, const char*);
  } cases[] = {
      {"empty string", [](CDataDesc& v, const char*) { return v.SetString(L""); }},
      {"null string", [](CDataDesc& v, const char*) { return v.SetString(nullptr); }},
      {"null bytes", [](CDataDesc& v, const char*) { return v.SetBin(nullptr, 3); }},
      {"zero length", [](CDataDesc& v, const char* p) { return v.SetBin(p, 0); }},
      {"negative length", [](CDataDesc& v, const char* p) { return v.SetRaw(DT_INT, p, -4); }},
      {"type none", [](CDataDesc& v, const char* p) { return v.SetRaw(DT_NONE, p, 3); }},
      {"empty source", [](CDataDesc& v, const char*) {
         CDataDesc empty;
         return v.Assign(&empty);
       }},
      {"null source", [](CDataDesc& v, const char*) { return v.Assign(nullptr); }},
  };
  for (const auto& c : cases) {
    CDataDesc value;
    // Each case gets a fresh 7, so one case cannot hide the damage done by another.
    ASSERT_TRUE(value.SetInt(7));
    EXPECT_FALSE(c.set(value, bytes)) << c.what;
    std::int32_t out = 0;
    EXPECT_TRUE(value.GetInt(&out)) << c.what;
    EXPECT_EQ(out, 7) << c.what;
  }
}

TEST(DataDesc, GettersNeverConvert) {
  // The type codes double as indices, so they must run from 0 to 5 without gaps.
  CDataDesc values[6];
  values[DT_STR].SetString(L"s");
  values[DT_INT].SetInt(1);
  values[DT_I64].SetInt64(2);
  values[DT_FL].SetFloat(3);
  values[DT_DB].SetDouble(4);
  values[DT_BIN].SetBin("b", 1);
  for (std::int32_t type = 0; type < 6; ++type) {
    const CDataDesc& v = values[type];
    // The start values differ from the stored ones, which exposes a getter that returns false but
    // still writes. For DT_INT only i changes, from -1 to 1.
    CString s = L"keep";
    std::int32_t i = -1;
    std::int64_t l = -1;
    float f = -1;
    double d = -1;
    std::vector<std::uint8_t> b = {9};
    EXPECT_EQ(v.GetString(&s), type == DT_STR) << type;
    EXPECT_EQ(v.GetInt(&i), type == DT_INT) << type;
    EXPECT_EQ(v.GetInt64(&l), type == DT_I64) << type;
    EXPECT_EQ(v.GetFloat(&f), type == DT_FL) << type;
    EXPECT_EQ(v.GetDouble(&d), type == DT_DB) << type;
    EXPECT_EQ(v.GetBin(&b), type == DT_BIN) << type;
    EXPECT_EQ(s, type == DT_STR ? L"s" : L"keep");
    EXPECT_EQ(i, type == DT_INT ? 1 : -1);
    EXPECT_EQ(l, type == DT_I64 ? 2 : -1);
    EXPECT_EQ(f, type == DT_FL ? 3.0f : -1.0f);
    EXPECT_EQ(d, type == DT_DB ? 4.0 : -1.0);
    EXPECT_EQ(b, type == DT_BIN ? std::vector<std::uint8_t>{'b'} : std::vector<std::uint8_t>{9});
  }
}

TEST(DataDesc, CopiesAreSeparateAndEmptyCopiesStayEmpty) {
  CDataDesc original;
  original.SetDouble(1.5);
  CDataDesc copy(original);
  original.SetDouble(2.5);
  double out = 0;
  ASSERT_TRUE(copy.GetDouble(&out));
  EXPECT_EQ(out, 1.5);

  CDataDesc empty;
  CDataDesc emptyCopy(empty);
  EXPECT_EQ(emptyCopy.GetType(), DT_NONE);
  EXPECT_EQ(emptyCopy.GetLength(), 0);
  EXPECT_FALSE(empty.CopyTo(&copy));
  ASSERT_TRUE(copy.GetDouble(&out));
  EXPECT_EQ(out, 1.5);  // a refused copy leaves the target alone
  EXPECT_FALSE(original.CopyTo(nullptr));
}

// Values read from files may lack a terminator or be shorter than their type.
TEST(DataDesc, ReadsNeverGoPastTheStoredBytes) {
  CDataDesc text;
  text.Adopt(DT_STR, 4, Buffer(std::string("a\0b\0", 4)));
  CString out;
  ASSERT_TRUE(text.GetString(&out));
  EXPECT_EQ(out, L"ab");

  // Three bytes hold one whole unit and half of another; the odd byte is dropped, leaving "a".
  text.Adopt(DT_STR, 3, Buffer(std::string("a\0b", 3)));
  ASSERT_TRUE(text.GetString(&out));
  EXPECT_EQ(out, L"a");

  text.Adopt(DT_STR, 6, Buffer(std::string("a\0\0\0b\0", 6)));
  ASSERT_TRUE(text.GetString(&out));
  EXPECT_EQ(out, L"a");  // up to the first NUL

  CDataDesc shortInt;
  // Two bytes are too few for a 32-bit integer, so the read is refused and i keeps its 5.
  shortInt.Adopt(DT_INT, 2, Buffer("\x01\x02"));
  std::int32_t i = 5;
  EXPECT_FALSE(shortInt.GetInt(&i));
  EXPECT_EQ(i, 5);
}

TEST(DataDesc, TypeNames) {
  // 6 and -1 lie just outside the valid codes on either side.
  const std::pair<std::int32_t, const wchar_t*> cases[] = {{0, L"STR"}, {1, L"INT"}, {2, L"I64"}, {3, L"FL"},
                                                           {4, L"DB"},  {5, L"BIN"}, {6, L"NAN"}, {-1, L"NAN"}};
  for (const auto& [type, name] : cases) EXPECT_EQ(DataTypeName(type), name) << type;
}

TEST(StorageElem, BoxElementsCopyDeepAndGiveWayToValues) {
  auto box = std::make_unique<CVekIOStorageBox>();
  box->AppendInt(1);
  CStorageElem element;
  // The element takes ownership and the local pointer is null afterwards, so later changes go
  // through Box().
  element.SetBox(std::move(box));
  EXPECT_EQ(element.GetType(), DT_BIN);
  EXPECT_EQ(element.GetLength(), -1);
  EXPECT_TRUE(element.IsBox());
  std::vector<std::uint8_t> bin;
  EXPECT_FALSE(element.GetBin(&bin));  // a box is not a byte block

  CStorageElem copy;
  ASSERT_TRUE(element.CopyTo(&copy));
  // Growing the source after the copy tells a deep copy from a shared box: the copy must still
  // count 1.
  element.Box()->AppendInt(2);
  ASSERT_TRUE(copy.IsBox());
  EXPECT_EQ(copy.Box()->Count(), 1u);

  CDataDesc plain;
  EXPECT_FALSE(element.CopyTo(&plain));  // only an element can hold a box

  CStorageElem value;
  value.SetInt(9);
  // The target still holds its box here, and the copied integer has to replace it entirely.
  ASSERT_TRUE(value.CopyTo(&copy));
  EXPECT_FALSE(copy.IsBox());
  EXPECT_EQ(copy.Box(), nullptr);
  std::int32_t out = 0;
  EXPECT_TRUE(copy.GetInt(&out));
  EXPECT_EQ(out, 9);
}

}  // namespace
