/*
 * Table and edge-case checks for the text helpers: bounded formatting, digit grouping, UTF-8
 * conversion both ways, splitting, whole-text matching and the search path. The conversions to
 * UTF-8 hand back a new[] buffer through a pointer that starts as null or as an earlier new[]
 * buffer, and the caller frees it with delete[]. Several cases start with old text in the output,
 * which shows whether a call replaces it or leaves it alone.
 */
#include "core/text_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(TextUtilsTest, SafeSnprintfAlwaysEndsTheBufferAndReportsACut) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(SafeSnprintf(buffer, sizeof buffer, "%d-%s", 42, "ab"), 5);
  EXPECT_STREQ(buffer, "42-ab");

  std::memset(buffer, 'x', sizeof buffer);
  // Eight bytes hold seven characters and the terminator. The negative result is how a caller
  // learns of the cut.
  EXPECT_LT(SafeSnprintf(buffer, sizeof buffer, "%s", "0123456789"), 0);
  EXPECT_STREQ(buffer, "0123456");

  // A text that fills the buffer without room for its terminator is cut too.
  EXPECT_LT(SafeSnprintf(buffer, sizeof buffer, "%s", "01234567"), 0);
  EXPECT_STREQ(buffer, "0123456");

  // The Windows rules: %I64d takes 64 bits, %S wide text.
  char wide[64];
  // The result counts bytes, not characters: 13 digits, a space, the w and two bytes for the
  // accented letter make 17.
  EXPECT_EQ(SafeSnprintf(wide, sizeof wide, "%I64d %S", 1LL << 40, L"w\u00e9"), 17);
  EXPECT_STREQ(wide, "1099511627776 w\xc3\xa9");
}

TEST(TextUtilsTest, FormatThousandsGroupsByThreeFromTheRight) {
  const struct {
    const wchar_t* digits;
    const wchar_t* expected;
  } cases[] = {
      {L"1234567", L"1,234,567"}, {L"123", L"123"}, {L"1000", L"1,000"}, {L"123456", L"123,456"},
      {L"12", L"12"},             {L"", L""},       {L"1234567890", L"1,234,567,890"},
  };
  for (const auto& c : cases) {
    CString out(L"old");
    FormatThousands(c.digits, &out);
    EXPECT_EQ(out, c.expected) << c.digits;
  }
  // Null digits leave the output as it was, while the empty text in the table clears it. A null
  // output is accepted too.
  CString untouched(L"old");
  FormatThousands(nullptr, &untouched);
  EXPECT_EQ(untouched, L"old");
  FormatThousands(L"1", nullptr);
}

TEST(TextUtilsTest, EscapeAmpersandsDoublesEach) {
  CString out;
  EscapeAmpersands(CString(L"a&&b"), out);
  EXPECT_EQ(out, L"a&&&&b");
  EscapeAmpersands(CString(L"&Tom & Jerry&"), out);
  EXPECT_EQ(out, L"&&Tom && Jerry&&");
}

// U+1F600 is one wchar_t here and four bytes of UTF-8.
constexpr wchar_t kGrin[] = L"\U0001F600";

TEST(TextUtilsTest, Utf8SizeCountsBytes) {
  // Holds where wchar_t has 32 bits. With 16 bits the character would be a surrogate pair of
  // length 2.
  ASSERT_EQ(std::wcslen(kGrin), 1u);
  const struct {
    const wchar_t* text;
    int bytes;
  } cases[] = {{L"", 0}, {L"A", 1}, {L"\u00e9", 2}, {L"\u20ac", 3}, {kGrin, 4}, {L"a\u00e9\u20ac\U0001F600", 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetUtf8Size(c.text), c.bytes) << c.bytes;
    EXPECT_EQ(GetUtf8SizeCString(CString(c.text)), c.bytes) << c.bytes;
  }
}

TEST(TextUtilsTest, ConversionToUtf8AndBackKeepsACharacterOutsideTheBmp) {
  const std::wstring text = std::wstring(L"a") + kGrin;
  char* buffer = nullptr;
  int error = -1;
  ASSERT_TRUE(WStringToUtf8(text, &buffer, &error));
  EXPECT_EQ(error, 0);
  EXPECT_STREQ(buffer, "a\xF0\x9F\x98\x80");

  std::wstring back;
  ASSERT_TRUE(Utf8ToWString(buffer, back));
  EXPECT_EQ(back, text);
  CString backC;
  ASSERT_TRUE(Utf8ToCString(buffer, backC));
  EXPECT_EQ(backC.GetLength(), 2);
  delete[] buffer;

  char* fromCString = nullptr;
  ASSERT_TRUE(CStringToUtf8(CString(text), &fromCString));
  EXPECT_STREQ(fromCString, "a\xF0\x9F\x98\x80");
  delete[] fromCString;
}

TEST(TextUtilsTest, ConversionToUtf8RefusesEmptyTextsAndBuffersInUse) {
  char* buffer = nullptr;
  int error = 0;
  EXPECT_FALSE(WStringToUtf8(L"", &buffer, &error));
  EXPECT_EQ(error, kUtf8ErrorEmptyText);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_FALSE(CStringToUtf8(CString(), &buffer));
  EXPECT_FALSE(CStringToUtf8Ex(CString(), &buffer, &error));
  EXPECT_EQ(error, kUtf8ErrorEmptyText);

  // A buffer that already holds a text at least as long as the result is left alone.
  char* held = new char[8];
  std::strcpy(held, "longer");
  buffer = held;
  EXPECT_FALSE(WStringToUtf8(L"abc", &buffer, &error));
  EXPECT_EQ(error, kUtf8ErrorBufferInUse);
  EXPECT_EQ(buffer, held);
  EXPECT_STREQ(buffer, "longer");
  // Six bytes against the six already held: equal length counts as in use, so the call refuses.
  EXPECT_FALSE(CStringToUtf8(CString(L"abcdef"), &buffer));
  EXPECT_STREQ(buffer, "longer");

  // A shorter one is freed (the sanitizer build would see a leak) and replaced.
  EXPECT_TRUE(CStringToUtf8Ex(CString(L"\u00e9\u00e9\u00e9\u00e9"), &buffer, &error));
  // Four characters but 8 bytes, against the 6 held: the lengths are compared in bytes. The old
  // block is gone now, so held must not be used or freed again.
  EXPECT_STREQ(buffer, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  delete[] buffer;
}

TEST(TextUtilsTest, ConversionFromUtf8) {
  std::wstring out = L"old";
  EXPECT_FALSE(Utf8ToWString(nullptr, out));
  EXPECT_EQ(out, L"old");
  // An empty text succeeds in this direction and clears the output, whereas towards UTF-8 it is
  // refused with kUtf8ErrorEmptyText.
  EXPECT_TRUE(Utf8ToWString("", out));
  EXPECT_EQ(out, L"");
  // A broken sequence becomes one replacement character and the next character survives.
  EXPECT_TRUE(Utf8ToWString("a\xC3z", out));
  EXPECT_EQ(out, L"a\uFFFDz");
  CString c;
  EXPECT_FALSE(Utf8ToCString(nullptr, c));
}

// A separator ends a piece, so one at the end adds no empty piece after it, while a leading or
// doubled one does leave an empty piece. A lone backslash is only half a separator and stays in
// the text.
TEST(TextUtilsTest, SplitAtSeparatorTable) {
  const std::wstring sep = L"\\n";  // backslash and n, as map labels write a line break
  const struct {
    const wchar_t* text;
    std::vector<std::wstring> pieces;
  } cases[] = {
      {L"a\\nb\\n", {L"a", L"b"}},
      {L"\\na", {L"", L"a"}},
      {L"a\\n\\nb", {L"a", L"", L"b"}},
      {L"one line", {L"one line"}},
      {L"\\n", {L""}},
      {L"", {}},
      {L"a\\", {L"a\\"}},
      {L"Main St\\nNo. 5\\nCity", {L"Main St", L"No. 5", L"City"}},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> out = {L"stale"};
    SplitAtSeparator(c.text, sep, out);
    EXPECT_EQ(out, c.pieces) << c.text;
  }
}

// An empty text fails even against .* and a broken pattern gives false rather than an exception.
// In the URL rows the pattern wants a slash right after example.com, so a host that goes on with
// .evil does not match.
TEST(TextUtilsTest, RegexMatchWantsTheWholeText) {
  const struct {
    const wchar_t* text;
    const wchar_t* pattern;
    bool match;
  } cases[] = {
      {L"abc", L"a.c", true},
      {L"abc", L"b", false},  // a part is not enough
      {L"abc", L"ab", false},
      {L"abc", L"ABC", false},
      {L"abc", L"(?i)ABC", true},
      {L"http://www.example.com/x?y=1", L"https?://[^/]*example\\.com/.*", true},
      {L"http://www.example.com.evil/x", L"https?://[^/]*example\\.com/.*", false},
      {L"", L".*", false},
      {L"abc", L"", false},
      {L"abc", L"(", false},  // does not compile
      // The match works on UTF-8 bytes: one "." is one byte of a two-byte character.
      {L"\u00e9", L".", false},
      {L"\u00e9", L"..", true},
      {L"\u00e9", L"\u00e9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(RegexMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

class SearchPathTest : public testing::Test {
protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may go stale once PATH is set again. If
    // PATH was not set, m_saved stays without a value and TearDown removes the variable.
    if (const char* p = std::getenv("PATH")) m_saved = p;
  }
  void TearDown() override {
    if (m_saved)
      setenv("PATH", m_saved->c_str(), 1);
    else
      unsetenv("PATH");
  }

private:
  std::optional<std::string> m_saved;
};

TEST_F(SearchPathTest, AppendFolderToPathPutsItLastWithTheColonSeparator) {
  setenv("PATH", "/usr/bin:/bin", 1);
  AppendFolderToPath(CString(L"/opt/vek/codecs"));
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin:/opt/vek/codecs");
  // A folder built the Windows way reaches the search path in the file system's form.
  AppendFolderToPath(CString(L"/opt/vek\\bin\\"));
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin:/opt/vek/codecs:/opt/vek/bin/");
}

TEST_F(SearchPathTest, AppendFolderToAnEmptyPathAddsNoCurrentFolderEntry) {
  // An empty entry in PATH means the current folder, so a colon in front of the new folder would
  // put that on the search path.
  unsetenv("PATH");
  AppendFolderToPath(CString(L"/opt/vek"));
  EXPECT_STREQ(std::getenv("PATH"), "/opt/vek");
}

TEST(TextUtilsTest, ModuleFolderIsTheProgramsFolderWithATrailingSlash) {
  const CString folder = GetModuleFolder();
  ASSERT_FALSE(folder.IsEmpty());
  EXPECT_EQ(folder[folder.GetLength() - 1], L'/');
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  // Joining with an empty name gives the expected path its trailing slash, to match what
  // GetModuleFolder returns.
  EXPECT_EQ(std::filesystem::path(folder.str()), exe.parent_path() / "");
}

// The first colon counts. Without a colon the answer is empty, not the whole text, so 1234 and :34
// look the same to the caller.
TEST(TextUtilsTest, GetTextBeforeColon) {
  EXPECT_EQ(GetTextBeforeColon(L"12:34"), L"12");
  EXPECT_EQ(GetTextBeforeColon(L"a:b:c"), L"a");
  EXPECT_EQ(GetTextBeforeColon(L"1234"), L"");
  EXPECT_EQ(GetTextBeforeColon(L":34"), L"");
  EXPECT_EQ(GetTextBeforeColon(nullptr), L"");
}

}  // namespace
