/*
 * Converts text between UTF-8, UTF-16 and wide strings that hold one code point per wchar_t, and
 * builds the two Windows conversion calls on top. Decoding from UTF-8 goes through DecodeUtf8 one
 * character at a time, encoding through AppendUtf8; the functions on UTF-16LE bytes only pack and
 * unpack bytes and leave surrogates to the functions on units. A value that is no Unicode scalar
 * comes out as U+FFFD instead of ending the conversion. The Windows calls convert the whole input
 * first and compare sizes afterwards, so a buffer that is too small stays unwritten.
 */
#include "platform/text/convert.h"

#include <cstring>

namespace plat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A negative wchar_t cast to char32_t becomes a huge value and fails the upper bound, so callers
// need no sign check.
bool IsScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// For example U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2
// 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  // The caller must ensure pos < s.size(). The first byte is consumed even when it is bad, so a
  // loop over the text always advances.
  const auto b = static_cast<unsigned char>(s[pos++]);
  if (b < 0x80) return b;
  int extra;
  char32_t c;
  // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to the replacement,
  // as do stray continuation bytes and F5 to FF.
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2, c = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3, c = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return kReplacement;
  }
  // The narrowed range holds for the second byte only, so the step widens it again. ED A0 80 fails
  // at A0, and each of its three bytes then yields its own U+FFFD.
  for (; extra > 0; --extra, lo = 0x80, hi = 0xBF) {
    if (pos >= s.size()) return kReplacement;
    const auto cb = static_cast<unsigned char>(s[pos]);
    if (cb < lo || cb > hi) return kReplacement;  // this byte starts the next character
    c = (c << 6) | (cb & 0x3F);
    ++pos;
  }
  return c;
}

std::wstring Utf8ToWide(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out += static_cast<wchar_t>(DecodeUtf8(s, i));
  return out;
}

std::string WideToUtf8(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (wchar_t wc : w) AppendUtf8(out, static_cast<char32_t>(wc));
  return out;
}

std::u16string WideToUtf16(std::wstring_view w) {
  std::u16string out;
  out.reserve(w.size());
  for (wchar_t wc : w) {
    char32_t c = static_cast<char32_t>(wc);
    if (!IsScalar(c)) c = kReplacement;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper ten bits (0x3D) give D83D and its lower ten (0x200)
      // give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::string WideToUtf16LeBytes(std::wstring_view w) {
  const std::u16string u = WideToUtf16(w);
  std::string out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::wstring Utf16LeBytesToWide(std::string_view bytes) {
  std::u16string u;
  u.reserve(bytes.size() / 2);
  // The bytes pass through unsigned char because a negative char would sign-extend and spoil the
  // other half of the unit.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    u += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return Utf16ToWide(u);
}

}  // namespace plat

int MultiByteToWideChar(UINT /*codePage*/, DWORD /*flags*/, const char* src, int srcLen, wchar_t* dst,
                        int dstLen) {
  // CP_ACP and CP_OEMCP are UTF-8 here, like CP_UTF8.
  if (!src || dstLen < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only a negative length counts and writes the terminator: "ab" with -1 needs 3 units, with 2 it
  // needs 2 and dst ends up without a NUL.
  const bool withNul = srcLen < 0;
  const std::size_t n = withNul ? std::strlen(src) : static_cast<std::size_t>(srcLen);
  std::wstring w = plat::Utf8ToWide(std::string_view(src, n));
  if (withNul) w.push_back(L'\0');
  const int needed = static_cast<int>(w.size());
  // This stands before the check of dst, so a size query may pass a null buffer.
  if (dstLen == 0) return needed;
  if (!dst || dstLen < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(w.begin(), w.end(), dst);
  return needed;
}

int WideCharToMultiByte(UINT /*codePage*/, DWORD /*flags*/, const wchar_t* src, int srcLen, char* dst, int dstLen,
                        const char* /*defaultChar*/, BOOL* usedDefault) {
  if (!src || dstLen < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Characters replaced by U+FFFD are not reported here; the flag is FALSE for every valid call.
  if (usedDefault) *usedDefault = FALSE;
  const bool withNul = srcLen < 0;
  const std::size_t n = withNul ? std::wcslen(src) : static_cast<std::size_t>(srcLen);
  std::string s = plat::WideToUtf8(std::wstring_view(src, n));
  if (withNul) s.push_back('\0');
  const int needed = static_cast<int>(s.size());
  if (dstLen == 0) return needed;
  if (!dst || dstLen < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, s.data(), s.size());
  return needed;
}
