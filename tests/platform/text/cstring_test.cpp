/*
 * Pins down the behaviour of the string class where callers depend on MFC's rules: clamped
 * positions, return values, case changes, tokenizing, conversion between narrow UTF-8 and wide
 * text, and direct buffer access. Table tests compute their results while the table is built and
 * then compare them in a loop, naming the failing call. The editing tests work on one string step
 * by step, so each expectation depends on the lines before it.
 */
#include "platform/text/cstring.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <map>

// GoogleTest calls PrintTo for failure messages; passing str() on shows the text itself.
void PrintTo(const CStringW& s, std::ostream* os) { *os << testing::PrintToString(s.str()); }
void PrintTo(const CStringA& s, std::ostream* os) { *os << testing::PrintToString(s.str()); }

namespace {

const CString kAbc = L"abcdef";

// A negative start moves to 0 without shortening the count, so Mid(-2, 3) gives "abc" and not "a".
// A count past the end is cut, so Mid(4, 10) gives "ef". The Span calls stop at the first
// character that breaks the rule, whatever the order of the set.
TEST(CString, ExtractionClampsAsMfcDoes) {
  const struct {
    const char* call;
    CString got;
    const wchar_t* want;
  } cases[] = {
      {"Left(-1)", kAbc.Left(-1), L""},
      {"Left(99)", kAbc.Left(99), L"abcdef"},
      {"Right(2)", kAbc.Right(2), L"ef"},
      {"Right(-3)", kAbc.Right(-3), L""},
      {"Mid(2)", kAbc.Mid(2), L"cdef"},
      {"Mid(-2, 3)", kAbc.Mid(-2, 3), L"abc"},
      {"Mid(4, 10)", kAbc.Mid(4, 10), L"ef"},
      {"Mid(9)", kAbc.Mid(9), L""},
      {"Mid(1, -1)", kAbc.Mid(1, -1), L""},
      {"SpanIncluding all", CString(L"abcabc").SpanIncluding(L"cba"), L"abcabc"},
      {"SpanIncluding part", kAbc.SpanIncluding(L"ba"), L"ab"},
      {"SpanExcluding none", kAbc.SpanExcluding(L"xyz"), L"abcdef"},
      {"SpanExcluding part", kAbc.SpanExcluding(L"dx"), L"abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.call;
}

// A start equal to the length is still valid, so an empty pattern is found at 6, while 7 is
// outside. FindOneOf returns the earliest position in the text: for "xed" that is 3, the d,
// although e comes first in the set.
TEST(CString, SearchOutsideTheTextFindsNothing) {
  const struct {
    const char* call;
    int got;
    int want;
  } cases[] = {
      {"Find('c')", kAbc.Find(L'c'), 2},
      {"Find('c', 3)", kAbc.Find(L'c', 3), -1},
      {"Find('a', -1)", kAbc.Find(L'a', -1), -1},
      {"Find('a', 10)", kAbc.Find(L'a', 10), -1},
      {"Find(\"cd\", 1)", kAbc.Find(L"cd", 1), 2},
      {"Find(\"cd\", 7)", kAbc.Find(L"cd", 7), -1},
      {"Find(\"\", 6)", kAbc.Find(L"", 6), 6},
      {"ReverseFind", CString(L"a.b.c").ReverseFind(L'.'), 3},
      {"FindOneOf", kAbc.FindOneOf(L"xed"), 3},
      {"FindOneOf none", kAbc.FindOneOf(L"xyz"), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.call;
}

TEST(CString, ComparesByCodeAndIgnoresUnicodeCase) {
  // The results are exactly -1, 0 or 1, not just a sign.
  EXPECT_EQ(CString(L"abc").Compare(L"abd"), -1);
  EXPECT_EQ(CString(L"abc").Compare(L"abc"), 0);
  EXPECT_EQ(CString(L"abcd").Compare(L"abc"), 1);
  EXPECT_EQ(CString(L"\u00C9COLE").CompareNoCase(L"\u00E9cole"), 0);
  EXPECT_EQ(CString(L"a").CompareNoCase(L"B"), -1);
  EXPECT_EQ(CString(L"ab").CompareNoCase(L"A"), 1);
  EXPECT_EQ(CString(L"abc").Collate(L"abd"), -1);
  EXPECT_EQ(CString(L"ABC").CollateNoCase(L"abc"), 0);
  // Narrow text compares its bytes unsigned, as strcmp does.
  EXPECT_EQ(CStringA("\xC3\xA9").Compare("z"), 1);
  EXPECT_TRUE(CString(L"a") < L"b");
  EXPECT_TRUE(L"b" > CString(L"a"));
  std::map<CString, int> byName{{L"b", 2}, {L"a", 1}};
  EXPECT_EQ(byName.begin()->second, 1);
}

TEST(CString, ChangesCaseAndTrims) {
  // The sharp s has no single-character capital in common use and stays, so the length does not
  // change.
  EXPECT_EQ(CString(L"Stra\u00DFe \u00E9").MakeUpper(), L"STRA\u00DFE \u00C9");
  EXPECT_EQ(CString(L"\u00C9T\u00C9").MakeLower(), L"\u00E9t\u00E9");
  // Narrow case changes leave the UTF-8 bytes of other letters alone.
  EXPECT_EQ(CStringA("caf\xC3\xA9").MakeUpper(), "CAF\xC3\xA9");
  EXPECT_EQ(CString(L" \t x y \r\n\u3000").Trim(), L"x y");
  EXPECT_EQ(CString(L"xxaxx").Trim(L'x'), L"a");
  // The argument is a set of characters, not a prefix: a and b are removed until c stops the
  // trimming.
  EXPECT_EQ(CString(L"abcab").TrimLeft(L"ab"), L"cab");
  EXPECT_EQ(CString(L"abcab").TrimRight(L"ab"), L"abc");
  EXPECT_EQ(CString(L"   ").TrimLeft(), L"");
}

TEST(CString, ReplaceRemoveInsertDelete) {
  CString s = L"aXa";
  EXPECT_EQ(s.Replace(L"a", L"aa"), 2);  // replaced text is not searched again
  EXPECT_EQ(s, L"aaXaa");
  EXPECT_EQ(s.Replace(L"aa", L"b"), 2);
  EXPECT_EQ(s, L"bXb");
  // An empty search text matches nothing, and replacing a character by itself counts as no change.
  EXPECT_EQ(s.Replace(L"", L"z"), 0);
  EXPECT_EQ(s.Replace(L'b', L'b'), 0);
  EXPECT_EQ(s.Replace(L'b', L'c'), 2);
  EXPECT_EQ(s.Remove(L'c'), 2);
  EXPECT_EQ(s, L"X");
  // Positions are clamped, 99 to the end and -5 to the front. Insert returns the new length: "X"
  // becomes "Xyz" with 3, then "wXyz" with 4.
  EXPECT_EQ(s.Insert(99, L"yz"), 3);
  EXPECT_EQ(s.Insert(-5, L'w'), 4);
  EXPECT_EQ(s, L"wXyz");
  // Delete also returns the new length. A start of -1 counts as 0, so "wX" goes and 2 characters
  // remain; a start past the end removes nothing.
  EXPECT_EQ(s.Delete(-1, 2), 2);
  EXPECT_EQ(s, L"yz");
  EXPECT_EQ(s.Delete(5, 1), 2);
  EXPECT_EQ(s.Delete(1, 99), 1);
  EXPECT_EQ(s, L"y");
}

TEST(CString, TokenizeSkipsEmptyTokensAndEnds) {
  const CString s = L",a,,bc,";
  int pos = 0;
  EXPECT_EQ(s.Tokenize(L",", pos), L"a");
  EXPECT_EQ(s.Tokenize(L",", pos), L"bc");
  // Only the trailing comma is left, so there is no further token. The position of -1 marks the
  // end.
  EXPECT_EQ(s.Tokenize(L",", pos), L"");
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(s.Tokenize(L",", pos), L"");  // stays ended
  EXPECT_EQ(pos, -1);

  // Without delimiters the rest is one token, and the next call ends.
  pos = 2;
  EXPECT_EQ(s.Tokenize(L"", pos), L",,bc,");
  s.Tokenize(L"", pos);
  EXPECT_EQ(pos, -1);
}

TEST(CString, ConvertsBetweenWidths) {
  EXPECT_EQ(CString("caf\xC3\xA9"), L"caf\u00E9");
  EXPECT_EQ(CStringA(L"\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(CStringA(CString(L"\U0001F600")), "\xF0\x9F\x98\x80");
  // wchar_t has 32 bits here, so a character outside the BMP takes one element and no surrogate
  // pair.
  EXPECT_EQ(CString(L"\U0001F600").GetLength(), 1);
  CString s = L"x";
  s += "\xC3\xA9";
  EXPECT_EQ(s, L"x\u00E9");
  // The cast selects the narrow constructor; a null pointer reads as empty text.
  EXPECT_EQ(CString(static_cast<const char*>(nullptr)), L"");
}

TEST(CString, BufferAndFormat) {
  CString s = L"ab";
  wchar_t* buffer = s.GetBuffer(16);
  std::wcscpy(buffer, L"hello");
  // Writing through the buffer does not update the length. ReleaseBuffer without an argument takes
  // it from the terminator, here 5, so the text must be terminated before this call.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(s, L"hello");

  // CString arguments pass their text.
  CString out;
  out.Format(L"[%s:%d]", s, 7);
  // %S means the other width: narrow text in a wide format, and wide text in the narrow format
  // below.
  out.AppendFormat(L"%S", CStringA("caf\xC3\xA9"));
  EXPECT_EQ(out, L"[hello:7]caf\u00E9");
  CStringA narrow;
  narrow.Format("%s/%S", CStringA("a"), CString(L"\u00E9"));
  EXPECT_EQ(narrow, "a/\xC3\xA9");
}

}  // namespace
