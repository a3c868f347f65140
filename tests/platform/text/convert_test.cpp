#include "platform/text/convert.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

std::string Bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s += static_cast<char>(v);
  return s;
}

// "é€" and U+1F600, outside the BMP.
const std::wstring kText = L"\u00E9\u20AC\U0001F600";
// Made with python3: 'é€\U0001F600'.encode('utf-8') and .encode('utf-16-le').
const std::string kUtf8 = Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80});
const std::string kUtf16Le = Bytes({0xE9, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE});

TEST(Convert, RoundTripsThroughUtf8AndUtf16Le) {
  EXPECT_EQ(kText.size(), 3u);
  EXPECT_EQ(plat::WideToUtf8(kText), kUtf8);
  EXPECT_EQ(plat::Utf8ToWide(kUtf8), kText);
  EXPECT_EQ(plat::WideToUtf16LeBytes(kText), kUtf16Le);
  EXPECT_EQ(plat::Utf16LeBytesToWide(kUtf16Le), kText);
  EXPECT_EQ(plat::WideToUtf16(kText), std::u16string(u"\u00E9\u20AC\U0001F600"));
  EXPECT_EQ(plat::Utf16ToWide(u"\u00E9\u20AC\U0001F600"), kText);
}

TEST(Convert, AnsiCodePageIsUtf8) {
  // With -1 the size counts the terminator; with a length it does not.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, kUtf8.c_str(), -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kUtf8.data(), static_cast<int>(kUtf8.size()), nullptr, 0), 3);
  wchar_t wide[4] = {1, 1, 1, 1};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, kUtf8.c_str(), -1, wide, 4), 4);
  EXPECT_EQ(std::wstring(wide), kText);

  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, kText.c_str(), -1, nullptr, 0, nullptr, nullptr), 10);
  char narrow[10];
  BOOL usedDefault = TRUE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, kText.c_str(), -1, narrow, 10, nullptr, &usedDefault), 10);
  EXPECT_EQ(std::string(narrow), kUtf8);
  EXPECT_EQ(usedDefault, FALSE);

  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8.data(), static_cast<int>(kUtf8.size()), wide, 4), 3);
  EXPECT_EQ(std::wstring(wide, 3), kText);
}

TEST(Convert, ShortBufferFailsWithoutWriting) {
  wchar_t wide[3] = {L'x', L'x', L'x'};
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kUtf8.c_str(), -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(wide[0], L'x');

  char narrow[9];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kText.c_str(), -1, narrow, 9, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Convert, InvalidUtf8BecomesReplacementKeepingTheNextCharacter) {
  // Expected values made with python3: bytes.decode('utf-8', 'replace').
  const struct {
    std::string in;
    std::wstring want;
  } cases[] = {
      {"a\xC3" "b", L"a\uFFFDb"},                             // lead without its continuation
      {"\xE2\x82" "c", L"\uFFFDc"},                           // three-byte form cut short
      {"\xF0\x9F\x98" "d", L"\uFFFDd"},                       // four-byte form cut short
      {"\xFF" "e", L"\uFFFDe"},                               // never a UTF-8 byte
      {"\x80" "f", L"\uFFFDf"},                               // stray continuation
      {"\xED\xA0\x80" "g", L"\uFFFD\uFFFD\uFFFDg"},           // encoded surrogate
      {"\xC0\x80" "h", L"\uFFFD\uFFFDh"},                     // overlong NUL
      {"\xE0\x80\x80" "j", L"\uFFFD\uFFFD\uFFFDj"},           // overlong three-byte form
      {"\xF4\x90\x80\x80" "i", L"\uFFFD\uFFFD\uFFFD\uFFFDi"}, // past U+10FFFF
      {"\xFF\xC3\xA9", L"\uFFFD\u00E9"},
      {"\xE2\x82", L"\uFFFD"},                                // cut short at the end
  };
  for (const auto& c : cases) EXPECT_EQ(plat::Utf8ToWide(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(Convert, UnpairedSurrogatesAndOutOfRangeValuesBecomeReplacement) {
  // A lone high surrogate before 'A', then an odd trailing byte that is dropped.
  EXPECT_EQ(plat::Utf16LeBytesToWide(Bytes({0x00, 0xD8, 0x41, 0x00, 0x42})), L"\uFFFDA");
  EXPECT_EQ(plat::Utf16ToWide(u"\xDC00\xD800"), L"\uFFFD\uFFFD");
  // Made with python3: '\ufffd'.encode('utf-8').
  const std::wstring bad = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
  EXPECT_EQ(plat::WideToUtf8(bad), Bytes({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(plat::WideToUtf16(bad), std::u16string(u"\uFFFD\uFFFD"));
}

}  // namespace
