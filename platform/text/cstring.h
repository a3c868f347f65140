// CString: the system's string class over std::basic_string. CString (= CStringW) holds wide
// text; CStringA holds narrow text, which is UTF-8 here. Constructing one width from the other
// converts. Positions and lengths count characters; a character outside the BMP counts as one.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cwctype>
#include <string>
#include <string_view>

#include "platform/base/base.h"
#include "platform/text/convert.h"

namespace plat::detail {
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

inline std::wstring Widen(std::string_view s) { return Utf8ToWide(s); }
inline std::string Narrow(std::wstring_view s) { return WideToUtf8(s); }
template <typename To, typename From>
std::basic_string<To> Convert(std::basic_string_view<From> s) {
  if constexpr (std::is_same_v<To, From>)
    return std::basic_string<To>(s);
  else if constexpr (std::is_same_v<To, wchar_t>)
    return Widen(s);
  else
    return Narrow(s);
}
inline wchar_t ToLower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
inline wchar_t ToUpper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }
inline char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool IsSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace plat::detail

namespace plat {
// The Windows-rule formatter (see format.h); declared here so CString::Format can use it.
std::wstring FormatV(const wchar_t* format, va_list args);
std::string FormatV(const char* format, va_list args);
}  // namespace plat

template <typename Ch>
class CStringT {
public:
  using XCh = typename plat::detail::Other<Ch>::type;
  using string_type = std::basic_string<Ch>;
  using view_type = std::basic_string_view<Ch>;

  CStringT() = default;
  CStringT(const Ch* s) : m_s(s ? s : Nul()) {}
  CStringT(const Ch* s, int length) : m_s(s ? string_type(s, static_cast<std::size_t>(std::max(0, length))) : string_type()) {}
  CStringT(const XCh* s) : m_s(s ? plat::detail::Convert<Ch, XCh>(s) : string_type()) {}
  CStringT(const XCh* s, int length)
      : m_s(s ? plat::detail::Convert<Ch, XCh>(std::basic_string_view<XCh>(s, static_cast<std::size_t>(std::max(0, length))))
              : string_type()) {}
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
  Ch GetAt(int i) const { return m_s.at(static_cast<std::size_t>(i)); }
  void SetAt(int i, Ch c) { m_s.at(static_cast<std::size_t>(i)) = c; }
  Ch operator[](int i) const { return GetAt(i); }
  const Ch* GetString() const { return m_s.c_str(); }
  operator const Ch*() const { return m_s.c_str(); }
  const string_type& str() const { return m_s; }
  string_type& str() { return m_s; }
  view_type view() const { return m_s; }

  // A writable buffer of at least minLength characters; ReleaseBuffer cuts it at the given length,
  // or at the first NUL when the length is -1.
  Ch* GetBuffer(int minLength = 0) {
    if (minLength > GetLength()) m_s.resize(static_cast<std::size_t>(minLength));
    return m_s.data();
  }
  Ch* GetBufferSetLength(int length) {
    m_s.resize(static_cast<std::size_t>(std::max(0, length)));
    return m_s.data();
  }
  void ReleaseBuffer(int newLength = -1) {
    if (newLength < 0) newLength = static_cast<int>(std::char_traits<Ch>::length(m_s.c_str()));
    m_s.resize(static_cast<std::size_t>(std::min(newLength, GetLength())));
  }

  // ---- comparison ----
  int Compare(const Ch* s) const { return Sign(m_s.compare(s ? s : Nul())); }
  int CompareNoCase(const Ch* s) const {
    string_type a = m_s, b = s ? s : Nul();
    for (auto& c : a) c = plat::detail::ToLower(c);
    for (auto& c : b) c = plat::detail::ToLower(c);
    return Sign(a.compare(b));
  }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_s == b.m_s; }
  friend bool operator==(const CStringT& a, const Ch* b) { return a.m_s == (b ? b : Nul()); }
  friend bool operator==(const Ch* a, const CStringT& b) { return b == a; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
  friend bool operator!=(const CStringT& a, const Ch* b) { return !(a == b); }
  friend bool operator!=(const Ch* a, const CStringT& b) { return !(b == a); }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.m_s < b.m_s; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return b.m_s < a.m_s; }
  friend bool operator<=(const CStringT& a, const CStringT& b) { return !(b.m_s < a.m_s); }
  friend bool operator>=(const CStringT& a, const CStringT& b) { return !(a.m_s < b.m_s); }

  // ---- concatenation ----
  CStringT& operator+=(const CStringT& s) { m_s += s.m_s; return *this; }
  CStringT& operator+=(const Ch* s) { if (s) m_s += s; return *this; }
  CStringT& operator+=(Ch c) { m_s += c; return *this; }
  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.m_s + b.m_s); }
  friend CStringT operator+(const CStringT& a, const Ch* b) { return CStringT(a.m_s + (b ? b : Nul())); }
  friend CStringT operator+(const Ch* a, const CStringT& b) { return CStringT((a ? a : Nul()) + b.m_s); }
  friend CStringT operator+(const CStringT& a, Ch b) { return CStringT(a.m_s + b); }
  friend CStringT operator+(Ch a, const CStringT& b) { return CStringT(a + b.m_s); }
  void Append(const Ch* s, int length) { if (s && length > 0) m_s.append(s, static_cast<std::size_t>(length)); }
  void AppendChar(Ch c) { m_s += c; }

  // ---- extraction (counts are clamped, as the MFC class does) ----
  CStringT Left(int count) const { return CStringT(m_s.substr(0, Clamp(count))); }
  CStringT Right(int count) const {
    const std::size_t n = Clamp(count);
    return CStringT(m_s.substr(m_s.size() - n));
  }
  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  CStringT Mid(int first, int count) const {
    const std::size_t f = Clamp(first);
    return CStringT(m_s.substr(f, std::min(Clamp(count), m_s.size() - f)));
  }
  CStringT SpanIncluding(const Ch* set) const {
    return Left(static_cast<int>(m_s.find_first_not_of(set ? set : Nul())));
  }
  CStringT SpanExcluding(const Ch* set) const { return Left(static_cast<int>(m_s.find_first_of(set ? set : Nul()))); }
  // The next token after `start`, skipping leading delimiters; start becomes -1 at the end.
  CStringT Tokenize(const Ch* delims, int& start) const {
    if (start < 0) return CStringT();
    const view_type d = delims ? delims : Nul();
    const std::size_t b = m_s.find_first_not_of(d, static_cast<std::size_t>(start));
    if (b == string_type::npos) {
      start = -1;
      return CStringT();
    }
    std::size_t e = m_s.find_first_of(d, b);
    if (e == string_type::npos) e = m_s.size();
    start = static_cast<int>(std::min(e + 1, m_s.size() + 1));
    return CStringT(m_s.substr(b, e - b));
  }

  // ---- search: -1 when not found ----
  int Find(Ch c, int start = 0) const { return Pos(start < 0 ? string_type::npos : m_s.find(c, static_cast<std::size_t>(start))); }
  int Find(const Ch* s, int start = 0) const {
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
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& TrimLeft(Ch c) { m_s.erase(0, std::min(m_s.find_first_not_of(c), m_s.size())); return *this; }
  CStringT& TrimRight(Ch c) {
    const std::size_t last = m_s.find_last_not_of(c);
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
  // Returns the number of replacements.
  int Replace(Ch from, Ch to) {
    int n = 0;
    for (auto& c : m_s)
      if (c == from) c = to, ++n;
    return n;
  }
  int Replace(const Ch* from, const Ch* to) {
    const view_type f = from ? from : Nul();
    const view_type t = to ? to : Nul();
    if (f.empty()) return 0;
    int n = 0;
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
  int Insert(int index, Ch c) { m_s.insert(Clamp(index), 1, c); return GetLength(); }
  int Insert(int index, const Ch* s) { if (s) m_s.insert(Clamp(index), s); return GetLength(); }
  int Delete(int index, int count = 1) {
    if (index >= 0 && index < GetLength() && count > 0) m_s.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    return GetLength();
  }

  // ---- formatting with the Windows rules (see platform/text/format.h) ----
  void Format(const Ch* format, ...) {
    va_list args;
    va_start(args, format);
    m_s = plat::FormatV(format, args);
    va_end(args);
  }
  void AppendFormat(const Ch* format, ...) {
    va_list args;
    va_start(args, format);
    m_s += plat::FormatV(format, args);
    va_end(args);
  }
  void FormatV(const Ch* format, va_list args) { m_s = plat::FormatV(format, args); }

private:
  static const Ch* Nul() {
    static const Ch kEmpty[1] = {0};
    return kEmpty;
  }
  static int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
  static int Pos(std::size_t p) { return p == string_type::npos ? -1 : static_cast<int>(p); }
  std::size_t Clamp(int v) const { return static_cast<std::size_t>(std::clamp(v, 0, GetLength())); }

  string_type m_s;
};

using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;

template <typename Ch>
struct std::hash<CStringT<Ch>> {
  std::size_t operator()(const CStringT<Ch>& s) const noexcept { return std::hash<std::basic_string<Ch>>{}(s.str()); }
};
