/*
 * Checks the URL text helpers with tables of literal inputs and outputs. The two text encoders
 * differ on Latin-1: UrlEncodeText writes one escape for such a character, while EncodeAllPercent
 * writes its UTF-8 bytes. UrlUnescape turns each escape into one character, so it reverses
 * EncodeAllPercent only for ASCII text.
 */
#include "core/url_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlUtilsTest, UrlEncodeTextEscapesEveryCharacter) {
  const struct {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"AZ", L"%41%5a"},
      {L"a b/1", L"%61%20%62%2f%31"},
      // Latin-1 keeps its single escape; beyond it the UTF-8 bytes are escaped.
      {L"\u00e9", L"%e9"},
      {L"\u00ff", L"%ff"},
      {L"\u0100", L"%c4%80"},
      {L"\u20ac", L"%e2%82%ac"},
      {L"\U0001F600", L"%f0%9f%98%80"},
      {L"caf\u00e9 \u20ac5", L"%63%61%66%e9%20%e2%82%ac%35"},
  };
  for (const auto& c : cases) {
    const CString in(c.text);
    // Starting from "old" shows that the result replaces the earlier text and is not appended to
    // it.
    CString out(L"old");
    EXPECT_TRUE(UrlEncodeText(&in, &out));
    EXPECT_EQ(out, c.expected) << c.expected;
  }
}

TEST(UrlUtilsTest, UrlEncodeLeavesTheOutputAloneForNoInput) {
  // With nothing to encode, the calls still report success and "old" stays; a null output is
  // accepted as well.
  CString out(L"old");
  const CString empty;
  EXPECT_TRUE(UrlEncodeText(nullptr, &out));
  EXPECT_TRUE(UrlEncodeText(&empty, &out));
  EXPECT_TRUE(UrlEncodeBytes("", &out));
  EXPECT_EQ(out, L"old");
  const CString text(L"x");
  EXPECT_TRUE(UrlEncodeText(&text, nullptr));
}

TEST(UrlUtilsTest, UrlEncodeBytesEscapesEachByte) {
  CString out;
  EXPECT_TRUE(UrlEncodeBytes("\xc3\xa9", &out));
  EXPECT_EQ(out, L"%c3%a9");
  // The explicit length keeps the zero byte and what follows it; built from the literal alone, the
  // string would end after "a".
  EXPECT_TRUE(UrlEncodeBytes(std::string("a\0\xff", 3), &out));
  EXPECT_EQ(out, L"%61%00%ff");
}

TEST(UrlUtilsTest, EncodeAllPercentEscapesTheUtf8BytesOfEveryCharacter) {
  EXPECT_EQ(EncodeAllPercent(CString(L"a@B.c")), L"%61%40%42%2e%63");
  EXPECT_EQ(EncodeAllPercent(CString(L"\u00e9")), L"%c3%a9") << "Latin-1 too goes as UTF-8";
  EXPECT_EQ(EncodeAllPercent(CString(L"\u20ac;")), L"%e2%82%ac%3b");
  EXPECT_EQ(EncodeAllPercent(CString(L"\U0001F600")), L"%f0%9f%98%80");
  EXPECT_EQ(EncodeAllPercent(CString()), L"");
  // The escapes decode back to the same text with an independent decoder's rule.
  EXPECT_EQ(UrlUnescape(EncodeAllPercent(CString(L"p%w d")).str()), L"p%w d");
}

TEST(UrlUtilsTest, UrlUnescapeTable) {
  using namespace std::string_literals;
  // The expected texts are std::wstring because some contain a zero character, which would end a
  // plain literal. In the last row the escape takes "%4", whose first character is no digit, so it
  // gives 0 and the "1" stays as text. The literal is split there because "\01" would read as one
  // octal escape.
  const struct {
    std::wstring text;
    std::wstring expected;
  } cases[] = {
      {L"a%20b", L"a b"},
      {L"abc%2", L"abc"},  // fewer than two characters after "%" end the text
      {L"100%", L"100"},
      {L"%41%42c", L"ABc"},
      {L"%e9t%C3%A9", L"\u00e9t\u00c3\u00a9"},  // one character per escape, never decoded as UTF-8
      {L"+plus+", L"+plus+"},
      {L"", L""},
      // Read as a base-16 number: a second character that is no digit ends the number, a first
      // one gives 0.
      {L"%4zx", L"\x04x"},
      {L"%zz!", L"\0!"s},
      {L"%%41", L"\0" L"1"s},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlUnescape(c.text), c.expected) << c.text;
}

// The bytes fb ff split into the 6-bit values 62, 63 and 60, giving "-", "_" and "8", and "*"
// fills the group up to four characters.
TEST(UrlUtilsTest, EncodeUrlPayloadVectors) {
  const struct {
    std::string bytes;
    const wchar_t* expected;
  } cases[] = {
      {"abc", L"YWJj"},
      {"ab", L"YWI*"},
      {"a", L"YQ**"},
      {"", L""},
      {"\xfb\xff", L"-_8*"},  // the two characters that differ from the standard alphabet
      {"\xfb\xef\xff", L"--__"},
      {"hello world", L"aGVsbG8gd29ybGQ*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeUrlPayload(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size()), c.expected)
        << c.expected;
  }
  // A null pointer gives an empty text even with a length other than 0.
  EXPECT_EQ(EncodeUrlPayload(nullptr, 3), L"");
  EXPECT_EQ(UrlPayloadAlphabet().size(), 64u);
}

TEST(UrlUtilsTest, IsHttpUrlTable) {
  // Leading blanks and letter case do not matter. The literal "Http:\\x" holds a single backslash,
  // which is enough after the colon, whereas a single forward slash is refused.
  const struct {
    const wchar_t* text;
    bool expected;
  } cases[] = {
      {L"http://x", true},
      {L"  \tHTTPS://x", true},
      {L"Http:\\x", true},
      {L"https:\\\\x", true},
      {L"https://", true},
      {L"http://x trailing  ", true},
      {L"ftp://x", false},
      {L"www.example.com", false},
      {L"http:/x", false},
      {L"httpx://x", false},
      {L"file:///c:/http://", false},
      {L"", false},
      {nullptr, false},
  };
  // Streaming a null wide string is undefined, so the null row needs a text of its own for the
  // message.
  for (const auto& c : cases) EXPECT_EQ(IsHttpUrl(c.text), c.expected) << (c.text ? c.text : L"(null)");
}

}  // namespace
