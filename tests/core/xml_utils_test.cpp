/*
 * Checks the XML name hash and the escaping of text into UTF-8 with entities. Each escape sample
 * goes through three routes that must agree: a buffer for the caller made from a `CString` or from
 * a wide string, and the buffer that the shared instance keeps in `data`. That instance lives
 * across the tests, so a test fills `data` itself before reading it.
 */
#include "core/xml_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

namespace {

TEST(XMLNameHash, KnownValues) {
  // Values checked with an independent Python version of the hash.
  const struct {
    const char* name;
    std::uint32_t hash;
  } cases[] = {
      {"", 0},
      {"abc", 0x6783},
      {"LastinArray", 0xb028eb13},  // long enough for the rotation to wrap
      {"caf\xC3\xA9", 0x6971d9},     // bytes from 0x80 count as negative
      {"\xFF", 0xffffffff},
  };
  for (const auto& c : cases) EXPECT_EQ(CXMLUtils::HashXMLName(c.name), c.hash) << c.name;
  EXPECT_EQ(CXMLUtils::HashXMLName(nullptr), 0u);
}

TEST(XMLEscape, EntitiesAndUtf8) {
  const struct {
    const wchar_t* text;
    const char* escaped;
  } cases[] = {
      {L"a<b&c", "a&lt;b&amp;c"},
      {L"say \"hi\"", "say &quot;hi&quot;"},
      {L"it's > that", "it&apos;s &gt; that"},
      {L"plain text", "plain text"},
      {L"caf\u00e9", "caf\xC3\xA9"},
      {L"\u20ac<\U0001F600", "\xE2\x82\xAC&lt;\xF0\x9F\x98\x80"},
  };
  CXMLUtils* utils = CXMLUtils::GetInstance();
  for (const auto& c : cases) {
    char* out = nullptr;
    ASSERT_TRUE(utils->Escape(CString(c.text), &out)) << c.escaped;
    EXPECT_STREQ(out, c.escaped);
    // The caller owns this buffer and frees it with `delete[]`; the one kept in `data` below stays
    // with the instance.
    delete[] out;

    out = nullptr;
    ASSERT_TRUE(utils->EscapeWide(c.text, &out));
    EXPECT_STREQ(out, c.escaped);
    delete[] out;

    utils->EscapeToBuffer(CString(c.text));
    ASSERT_NE(utils->data, nullptr);
    EXPECT_STREQ(utils->data, c.escaped);
  }
}

TEST(XMLEscape, EmptyTextFailsButKeepsAnEmptyBuffer) {
  CXMLUtils* utils = CXMLUtils::GetInstance();
  char sentinel[] = "untouched";
  // `out` points at a local array, so a failing call that set it would show up as a changed
  // pointer.
  char* out = sentinel;
  EXPECT_FALSE(utils->Escape(CString(), &out));
  EXPECT_EQ(out, sentinel);
  EXPECT_FALSE(utils->EscapeWide(L"", &out));
  EXPECT_FALSE(utils->EscapeWide(L"x", nullptr));

  utils->EscapeToBuffer(CString(L"x"));
  // Empty text after "x" must leave an empty string in `data`, neither null nor the old "x".
  utils->EscapeToBuffer(CString());
  ASSERT_NE(utils->data, nullptr);
  EXPECT_STREQ(utils->data, "");
}

TEST(XMLEscape, KeptBufferIsFreedOnlyByTheThreadThatMadeIt) {
  CXMLUtils* utils = CXMLUtils::GetInstance();
  utils->EscapeToBuffer(CString(L"a&b"));
  std::thread other([utils] { utils->FreeData(); });
  // The join comes before `data` is read, so the other thread's call has ended and cannot race
  // with the checks.
  other.join();
  ASSERT_NE(utils->data, nullptr);
  EXPECT_STREQ(utils->data, "a&amp;b");
  utils->FreeData();
  EXPECT_EQ(utils->data, nullptr);
}

}  // namespace
