#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/base/base.h"

namespace {

template <typename Ch>
struct Case {
  const char* call;  // the call as written, to name a failing row
  std::basic_string<Ch> got;
  const Ch* want;
};
#define ROW(want, ...) {#__VA_ARGS__, plat::Format(__VA_ARGS__), want}

template <typename Ch, std::size_t N>
void Check(const Case<Ch> (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(c.got, std::basic_string<Ch>(c.want)) << c.call;
}

TEST(Format, WideFollowsTheWindowsRules) {
  const Case<wchar_t> cases[] = {
      ROW(L"0000002a.cf", L"%08I64x%s", uint64_t{42}, L".cf"),
      ROW(L"[narrow]", L"[%S]", "narrow"),
      ROW(L"-5", L"%I64i", int64_t{-5}),
      ROW(L" 3.14", L"%5.2f", 3.14159),
      ROW(L"7   |", L"%-4d|", 7),
      ROW(L"100%", L"100%%"),
      // `l` is 32 bits: a negative LONG followed by another value stays in step.
      ROW(L"-2 5", L"%ld %d", LONG{-2}, 5),
      ROW(L"ffffffff 4294967295", L"%lx %lu", LONG{-1}, DWORD{0xFFFFFFFFu}),
      ROW(L"-1 7", L"%I32d %d", -1, 7),
      ROW(L"18446744073709551615 FFFFFFFFFFFFFFFF", L"%I64u %I64X", UINT64_MAX, UINT64_MAX),
      ROW(L"-9223372036854775808", L"%lld", LLONG_MIN),
      ROW(L"1099511627776 -3", L"%Iu %Id", std::size_t{1} << 40, std::ptrdiff_t{-3}),
      ROW(L"4464 44 65535", L"%hd %hhd %hu", 70000, 300, -1),
      ROW(L"+5| 5|-0042|0xff|010|FF|9", L"%+d|% d|%05d|%#x|%#o|%X|%i", 5, 5, -42, 255, 8, 255, 9),
      ROW(L"1.234568e+04 1.500000E+00 0.0001 1E-10 2.5", L"%e %E %g %G %.1Lf", 12345.678, 1.5, 0.0001, 1e-10,
          2.5L),
      // `*` takes width and precision from the arguments; a negative width left-justifies, a
      // negative precision counts as none.
      ROW(L"[   2.500]", L"[%*.*f]", 8, 3, 2.5),
      ROW(L"[7   ]", L"[%*d]", -4, 7),
      ROW(L"[abc][abc]", L"[%.*s][%.*s]", 3, L"abcdef", -1, L"abc"),
      ROW(L"(null)|(null)|(nu", L"%s|%S|%.3hs", static_cast<const wchar_t*>(nullptr),
          static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)),
      ROW(L"café|café", L"%S|%hs", "caf\xC3\xA9", "caf\xC3\xA9"),
      ROW(L"a|b|c", L"%ls|%ws|%hs", L"a", L"b", "c"),
      ROW(L"xyz€", L"%c%C%hc%lc", L'x', 'y', 'z', L'€'),
      // Precision counts output characters, not the bytes of the narrow argument.
      ROW(L"é€", L"%.2S", "\xC3\xA9\xE2\x82\xAC!"),
      // Text pads with zeros under `0`, as the Windows library does.
      ROW(L"000ab|ab   |   ab", L"%05s|%-5s|%5s", L"ab", L"ab", L"ab"),
      ROW(L"0000000000001234|    0000000000001234", L"%p|%20p", reinterpret_cast<void*>(0x1234),
          reinterpret_cast<void*>(0x1234)),
      // Unknown conversions stay as written, and so does a lone '%' at the end.
      ROW(L"%y|%5k|50%", L"%y|%5k|50%"),
      // A width beyond an int voids the conversion, whose argument is still used up.
      ROW(L"ab2", L"a%99999999999db%d", 1, 2),
  };
  Check(cases);
}

TEST(Format, NarrowSwapsTheTextWidths) {
  const Case<char> cases[] = {
      ROW("caf\xC3\xA9|caf\xC3\xA9", "%s|%S", "caf\xC3\xA9", L"café"),
      ROW("a|b|c", "%hs|%ls|%ws", "a", L"b", L"c"),
      ROW("A\xE2\x82\xAC\xE2\x82\xAC", "%c%C%lc", 'A', L'€', L'€'),
      ROW("0000002a.cf -7", "%08I64x%hs %ld", uint64_t{42}, ".cf", LONG{-7}),
      // Width and precision count bytes, and a precision never cuts a character in two.
      ROW("   \xC3\xA9|", "%5s|", "\xC3\xA9"),
      ROW("a|a\xC3\xA9", "%.2s|%.3s", "a\xC3\xA9", "a\xC3\xA9"),
      ROW("a\xC3\xA9|a", "%.5S|%.2S", L"aé€", L"aé€"),
      ROW("(null)|(n", "%s|%.2S", static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr)),
  };
  Check(cases);
}

TEST(Format, PrecisionReadsNoFurtherThanItAllows) {
  // Unterminated buffers: the address sanitizer reports any read past them.
  const char narrow[3] = {'a', 'b', 'c'};
  const wchar_t wide[3] = {L'x', L'y', L'z'};
  EXPECT_EQ(plat::Format("%.3s|%.3S", narrow, wide), "abc|xyz");
  EXPECT_EQ(plat::Format(L"%.3s|%.3S", wide, narrow), L"xyz|abc");
}

TEST(Format, PercentNIsRefusedAndSkipsItsArgument) {
  int written = 77;
  EXPECT_EQ(plat::Format(L"ab%ncd%d", &written, 5), L"abcd5");
  EXPECT_EQ(plat::Format("ab%hncd%d", &written, 6), "abcd6");
  EXPECT_EQ(written, 77);
}

TEST(Format, VaListFormPassesArgumentsThrough) {
  auto viaList = [](const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring s = plat::FormatV(format, args);
    va_end(args);
    return s;
  };
  EXPECT_EQ(viaList(L"%s=%I64d", L"size", int64_t{1} << 40), L"size=1099511627776");
}

}  // namespace
