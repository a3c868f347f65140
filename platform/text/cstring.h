// CString: the system's string class over std::basic_string. CString (= CStringW) holds wide
// text; CStringA holds narrow text, which is UTF-8 here. Constructing one width from the other
// converts. Positions and lengths count characters; a character outside the BMP counts as one.
// Case and white space of wide text follow Unicode whatever the process locale; narrow text
// changes case in ASCII only, so its UTF-8 sequences stay intact.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/base/base.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"

namespace plat::detail {
// Names the opposite character width. The primary template has no definition, so CStringT compiles
// for wchar_t and char only.
template <typename Ch>
struct Other;
template <>
struct Other<wchar_t> {
  using type = char;
};
template <>
struct Other<char> {
  using type = wchar_t;
};

// The branches are chosen at compile time; same-width text is copied, and otherwise the target
// type alone decides the direction.
template <typename To, typename From>
std::basic_string<To> Convert(std::basic_string_view<From> s) {
  if constexpr (std::is_same_v<To, From>)
    return std::basic_string<To>(s);
  else if constexpr (std::is_same_v<To, wchar_t>)
    return Utf8ToWide(s);
  else
    return WideToUtf8(s);
}
wchar_t ToLower(wchar_t c);
wchar_t ToUpper(wchar_t c);
bool IsSpace(wchar_t c);
inline char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Tab to carriage return are codes 9 to 13. Bytes from 0x80 up fail both tests whether char is
// signed or not, so trimming cannot cut into a UTF-8 sequence.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Order by the process locale's collation (the C locale: by code).
int Collate(const wchar_t* a, const wchar_t* b);
int Collate(const char* a, const char* b);
}  // namespace plat::detail

// Owns its text in one std::basic_string, so copies are independent. Calls that take a length or a
// string object keep embedded NULs, while those given a bare pointer stop at the first one. A null
// pointer counts as empty text throughout. Lengths and positions are int at the interface and
// become std::size_t only after a range check or inside a call that copes with the wrapped value.
template <typename Ch>
class CStringT {
public:
  using XCh = typename plat::detail::Other<Ch>::type;
  using string_type = std::basic_string<Ch>;
  using view_type = std::basic_string_view<Ch>;

  CStringT() = default;
  // std::basic_string must not be built from a null pointer, hence the stand-by empty text.
  CStringT(const Ch* s) : m_s(s ? s : Nul()) {}
  // Copies exactly `length` characters without looking for a NUL, so s must hold that many; a
  // negative length gives empty text.
  CStringT(const Ch* s, int length) : m_s(s ? string_type(s, static_cast<std::size_t>(std::max(0, length))) : string_type()) {}
  CStringT(const XCh* s) : m_s(s ? plat::detail::Convert<Ch, XCh>(s) : string_type()) {}
  // The length counts units of the source, not of the result: the three UTF-8 bytes E2 82 AC make
  // a wide string of length 1.
  CStringT(const XCh* s, int length)
      : m_s(s ? plat::detail::Convert<Ch, XCh>(std::basic_string_view<XCh>(s, static_cast<std::size_t>(std::max(0, length))))
              : string_type()) {}
  // The character comes first and the count second: (L'-', 3) gives "---", and a count below 1
  // gives empty text.
  CStringT(Ch c, int repeat = 1) : m_s(static_cast<std::size_t>(std::max(0, repeat)), c) {}
  CStringT(const string_type& s) : m_s(s) {}
  CStringT(string_type&& s) : m_s(std::move(s)) {}
  CStringT(view_type s) : m_s(s) {}
  CStringT(const std::basic_string<XCh>& s) : m_s(plat::detail::Convert<Ch, XCh>(std::basic_string_view<XCh>(s))) {}
  CStringT(const CStringT<XCh>& s) : m_s(plat::detail::Convert<Ch, XCh>(s.view())) {}

  // ---- access ----
  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  // A negative index turns into a huge one, so at() throws std::out_of_range for it just as for an
  // index equal to the length.
  Ch GetAt(int i) const { return m_s.at(static_cast<std::size_t>(i)); }
  void SetAt(int i, Ch c) { m_s.at(static_cast<std::size_t>(i)) = c; }
  Ch operator[](int i) const { return GetAt(i); }
  const Ch* GetString() const { return m_s.c_str(); }
  // The pointer belongs to this object and holds only until the text changes or the object dies.
  operator const Ch*() const { return m_s.c_str(); }
  const string_type& str() const { return m_s; }
  string_type& str() { return m_s; }
  view_type view() const { return m_s; }
  void SetString(const Ch* s) { m_s = s ? s : Nul(); }
  // Goes through a temporary, so s may point into this object's own text.
  void SetString(const Ch* s, int length) { *this = CStringT(s, length); }
  // Keeps the first `length` characters (no change when it is longer than the text).
  void Truncate(int length) { m_s.resize(Clamp(length)); }

  // A writable buffer of at least minLength characters; ReleaseBuffer cuts it at the given length,
  // or at the first NUL when the length is -1.
  Ch* GetBuffer(int minLength = 0) {
    // Grows the text with NULs but never shrinks it. After GetBuffer(260) on "abc" GetLength() is
    // 260 until ReleaseBuffer cuts the padding off, so that call must follow before the text is
    // used.
    if (minLength > GetLength()) m_s.resize(static_cast<std::size_t>(minLength));
    return m_s.data();
  }
  Ch* GetBufferSetLength(int length) {
    m_s.resize(static_cast<std::size_t>(std::max(0, length)));
    return m_s.data();
  }
  void ReleaseBuffer(int newLength = -1) {
    // The string's own terminator bounds this search, even when the buffer was filled to its last
    // character.
    if (newLength < 0) newLength = static_cast<int>(std::char_traits<Ch>::length(m_s.c_str()));
    // The minimum keeps a length beyond the buffer from growing the text.
    m_s.resize(static_cast<std::size_t>(std::min(newLength, GetLength())));
  }
  // Without the maximum, a negative length would make ReleaseBuffer search for a NUL instead of
  // emptying the text.
  void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(std::max(0, newLength)); }

  // ---- comparison: -1, 0 or 1 ----
  int Compare(const Ch* s) const { return Sign(m_s.compare(s ? s : Nul())); }
  // Compares lowered characters one by one; when the shorter text is a prefix of the other, the
  // shorter comes first, so "ab" against "ABC" gives -1.
  int CompareNoCase(const Ch* s) const {
    const view_type b = s ? s : Nul();
    const std::size_t n = std::min(m_s.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const Ch x = plat::detail::ToLower(m_s[i]), y = plat::detail::ToLower(b[i]);
      if (x != y) return Less(x, y) ? -1 : 1;
    }
    return m_s.size() < b.size() ? -1 : (m_s.size() > b.size() ? 1 : 0);
  }
  // Collation works on terminated strings, so text behind an embedded NUL does not count here,
  // unlike in Compare against the stored text.
  int Collate(const Ch* s) const { return Sign(plat::detail::Collate(m_s.c_str(), s ? s : Nul())); }
  // Lowers copies of both sides, so neither argument changes.
  int CollateNoCase(const Ch* s) const {
    CStringT a(*this), b(s);
    return a.MakeLower().Collate(b.MakeLower());
  }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_s == b.m_s; }
  // Being an exact match, this overload wins over the built-in comparison of pointers, which the
  // implicit conversion to const Ch* would otherwise bring into play.
  friend bool operator==(const CStringT& a, const Ch* b) { return a.m_s == (b ? b : Nul()); }
  friend bool operator==(const Ch* a, const CStringT& b) { return b == a; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
  friend bool operator!=(const CStringT& a, const Ch* b) { return !(a == b); }
  friend bool operator!=(const Ch* a, const CStringT& b) { return !(b == a); }
  // Orders by character code and not by collation, so sorted containers keep their order whatever
  // the locale is.
  friend std::strong_ordering operator<=>(const CStringT& a, const CStringT& b) { return a.m_s <=> b.m_s; }
  friend std::strong_ordering operator<=>(const CStringT& a, const Ch* b) { return a.view() <=> view_type(b ? b : Nul()); }

  // ---- concatenation ----
  CStringT& operator+=(const CStringT& s) { m_s += s.m_s; return *this; }
  CStringT& operator+=(const Ch* s) { if (s) m_s += s; return *this; }
  CStringT& operator+=(Ch c) { m_s += c; return *this; }
  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.m_s + b.m_s); }
  friend CStringT operator+(const CStringT& a, const Ch* b) { return CStringT(a.m_s + (b ? b : Nul())); }
  friend CStringT operator+(const Ch* a, const CStringT& b) { return CStringT((a ? a : Nul()) + b.m_s); }
  friend CStringT operator+(const CStringT& a, Ch b) { return CStringT(a.m_s + b); }
  friend CStringT operator+(Ch a, const CStringT& b) { return CStringT(a + b.m_s); }
  void Append(const Ch* s) { if (s) m_s += s; }
  void Append(const Ch* s, int length) { if (s && length > 0) m_s.append(s, static_cast<std::size_t>(length)); }
  void Append(const CStringT& s) { m_s += s.m_s; }
  void AppendChar(Ch c) { m_s += c; }

  // ---- extraction (counts are clamped, as the MFC class does) ----
  CStringT Left(int count) const { return CStringT(m_s.substr(0, Clamp(count))); }
  CStringT Right(int count) const {
    // The clamp keeps n within the size, so the subtraction below cannot wrap: Right(5) of "abc"
    // returns all of it.
    const std::size_t n = Clamp(count);
    return CStringT(m_s.substr(m_s.size() - n));
  }
  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  CStringT Mid(int first, int count) const {
    // Clamping the start keeps substr from throwing. Mid(3, 10) of "hello" gives f = 3 and min(5,
    // 2) = 2, hence "lo"; a start past the end gives empty text.
    const std::size_t f = Clamp(first);
    return CStringT(m_s.substr(f, std::min(Clamp(count), m_s.size() - f)));
  }
  // The leading run of characters in (or not in) the set.
  CStringT SpanIncluding(const Ch* set) const { return CStringT(m_s.substr(0, Span(m_s.find_first_not_of(set ? set : Nul())))); }
  // With no character of the set in the text, find_first_of returns npos and Span turns that into
  // the whole length.
  CStringT SpanExcluding(const Ch* set) const { return CStringT(m_s.substr(0, Span(m_s.find_first_of(set ? set : Nul())))); }
  // The next token at or after `start`, skipping leading delimiters; start moves past the token's
  // delimiter, and becomes -1 (with an empty result) when no token is left.
  CStringT Tokenize(const Ch* delims, int& start) const {
    // Lets a loop run until start is -1. For "a,,b" with "," the calls return "a" (start 2) and
    // "b" (start 5), and the third sets -1; the empty field between the commas is skipped.
    if (start < 0) return CStringT();
    const view_type d = delims ? delims : Nul();
    const std::size_t b = m_s.find_first_not_of(d, static_cast<std::size_t>(start));
    if (b == string_type::npos) {
      start = -1;
      return CStringT();
    }
    std::size_t e = m_s.find_first_of(d, b);
    if (e == string_type::npos) e = m_s.size();
    // When the token ends the text, this is one past the length; find_first_not_of accepts such a
    // start and reports npos on the next call.
    start = static_cast<int>(e + 1);
    return CStringT(m_s.substr(b, e - b));
  }

  // ---- search: -1 when not found or when start lies outside the text ----
  int Find(Ch c, int start = 0) const { return start < 0 ? -1 : Pos(m_s.find(c, static_cast<std::size_t>(start))); }
  int Find(const Ch* s, int start = 0) const {
    // A start equal to the length is allowed, so an empty search text is found there: Find("", 3)
    // in "abc" returns 3.
    if (!s || start < 0 || start > GetLength()) return -1;
    return Pos(m_s.find(s, static_cast<std::size_t>(start)));
  }
  int ReverseFind(Ch c) const { return Pos(m_s.rfind(c)); }
  int FindOneOf(const Ch* set) const { return Pos(m_s.find_first_of(set ? set : Nul())); }

  // ---- change ----
  CStringT& MakeLower() { for (auto& c : m_s) c = plat::detail::ToLower(c); return *this; }
  CStringT& MakeUpper() { for (auto& c : m_s) c = plat::detail::ToUpper(c); return *this; }
  CStringT& MakeReverse() { std::reverse(m_s.begin(), m_s.end()); return *this; }
  CStringT& TrimLeft() {
    std::size_t i = 0;
    while (i < m_s.size() && plat::detail::IsSpace(m_s[i])) ++i;
    m_s.erase(0, i);
    return *this;
  }
  CStringT& TrimRight() {
    std::size_t n = m_s.size();
    while (n > 0 && plat::detail::IsSpace(m_s[n - 1])) --n;
    m_s.resize(n);
    return *this;
  }
  // Trimming the right end first leaves fewer characters to move when the front is erased.
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  // When every character matches, the search returns npos and the minimum turns it into the full
  // size, which empties the text.
  CStringT& TrimLeft(Ch c) { m_s.erase(0, std::min(m_s.find_first_not_of(c), m_s.size())); return *this; }
  CStringT& TrimRight(Ch c) {
    const std::size_t last = m_s.find_last_not_of(c);
    // npos means that nothing but trimmed characters was found; otherwise the last kept character
    // stays, hence the + 1.
    m_s.resize(last == string_type::npos ? 0 : last + 1);
    return *this;
  }
  CStringT& Trim(Ch c) { return TrimRight(c).TrimLeft(c); }
  CStringT& TrimLeft(const Ch* set) { m_s.erase(0, std::min(m_s.find_first_not_of(set ? set : Nul()), m_s.size())); return *this; }
  CStringT& TrimRight(const Ch* set) {
    const std::size_t last = m_s.find_last_not_of(set ? set : Nul());
    m_s.resize(last == string_type::npos ? 0 : last + 1);
    return *this;
  }
  CStringT& Trim(const Ch* set) { return TrimRight(set).TrimLeft(set); }
  // The Replace and Remove calls return the number of replacements or removals.
  int Replace(Ch from, Ch to) {
    // Replacing a character with itself would change nothing, so it does not count as a
    // replacement.
    if (from == to) return 0;
    int n = 0;
    for (auto& c : m_s)
      if (c == from) c = to, ++n;
    return n;
  }
  int Replace(const Ch* from, const Ch* to) {
    // Both views refer to the caller's text, which must not lie in this string's buffer, since
    // that buffer changes in the loop.
    const view_type f = from ? from : Nul();
    const view_type t = to ? to : Nul();
    // An empty search text would match at every position and the loop below would never end.
    if (f.empty()) return 0;
    int n = 0;
    // The search resumes behind the inserted text, so a replacement that contains the search text
    // is not matched again: "a" to "aa" in "aba" gives "aabaa" and returns 2.
    for (std::size_t pos = m_s.find(f); pos != string_type::npos; pos = m_s.find(f, pos + t.size())) {
      m_s.replace(pos, f.size(), t);
      ++n;
    }
    return n;
  }
  int Remove(Ch c) {
    const auto old = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
    return static_cast<int>(old - m_s.size());
  }
  // Insert and Delete clamp the position into the text and return the new length.
  int Insert(int index, Ch c) { m_s.insert(Clamp(index), 1, c); return GetLength(); }
  int Insert(int index, const Ch* s) { if (s) m_s.insert(Clamp(index), s); return GetLength(); }
  int Delete(int index, int count = 1) {
    // erase limits a count that runs past the end: Delete(1, 100) on "abcd" leaves "a".
    if (count > 0) m_s.erase(Clamp(index), static_cast<std::size_t>(count));
    return GetLength();
  }

  // ---- formatting with the Windows rules (see platform/text/format.h); CString arguments pass
  // their text ----
  template <typename... Args>
  void Format(const Ch* format, const Args&... args) { m_s = plat::Format(format, args...); }
  template <typename... Args>
  void AppendFormat(const Ch* format, const Args&... args) { m_s += plat::Format(format, args...); }
  // The result is complete before it is assigned, so the arguments may point into this string.
  void FormatV(const Ch* format, va_list args) { m_s = plat::FormatV(format, args); }
  void AppendFormatV(const Ch* format, va_list args) { m_s += plat::FormatV(format, args); }
  // Found through argument-dependent lookup when a CStringT is the argument. The pointer refers to
  // s, which must outlive its use.
  friend const Ch* FormatArg(const CStringT& s) { return s.GetString(); }

private:
  static const Ch* Nul() {
    static const Ch kEmpty[1] = {0};
    return kEmpty;
  }
  // std::basic_string and the collation calls promise only the sign of their result, so it is
  // reduced to the documented three values.
  static int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
  // By code, unsigned as strcmp orders bytes.
  static bool Less(Ch a, Ch b) {
    // wchar_t, and on many platforms char, is signed; without the cast the byte 0xC3 would sort
    // before 'A'.
    return static_cast<std::make_unsigned_t<Ch>>(a) < static_cast<std::make_unsigned_t<Ch>>(b);
  }
  static int Pos(std::size_t p) { return p == string_type::npos ? -1 : static_cast<int>(p); }
  std::size_t Span(std::size_t p) const { return std::min(p, m_s.size()); }
  // Brings a position or count into 0 to the length: for a text of 5 characters -2 becomes 0 and 9
  // becomes 5.
  std::size_t Clamp(int v) const { return static_cast<std::size_t>(std::clamp(v, 0, GetLength())); }

  string_type m_s;
};

using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;

// Hashes the same characters that operator== compares, so equal strings land in the same bucket.
template <typename Ch>
struct std::hash<CStringT<Ch>> {
  std::size_t operator()(const CStringT<Ch>& s) const noexcept { return std::hash<std::basic_string<Ch>>{}(s.str()); }
};
