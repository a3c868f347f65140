/*
 * Writes text and raw bytes as percent escapes or URL-safe base64, reads percent escapes back, and
 * tests or strips URL prefixes. The escaping functions share AppendEscaped and build their result
 * in a local string that replaces the caller's CString only at the end. EncodeAllPercent converts
 * to UTF-8 first, while UrlEncodeText chooses the form for each character. The prefix functions
 * match against a lower-cased copy, so the caller's text keeps its case.
 */
#include "core/url_utils.h"

#include <cstdint>
#include <string_view>

#include "platform/http/url.h"
#include "platform/text/convert.h"

namespace {

constexpr wchar_t kHex[] = L"0123456789abcdef";

void AppendEscaped(std::wstring& out, unsigned byte) {
  out += L'%';
  out += kHex[(byte >> 4) & 15];
  out += kHex[byte & 15];
}

// The value of one hex digit, or -1.
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

bool UrlEncodeText(const CString* in, CString* out) {
  if (!in || in->IsEmpty() || !out) return true;
  std::wstring escaped;
  escaped.reserve(static_cast<std::size_t>(in->GetLength()) * 3);
  for (wchar_t c : in->str()) {
    const auto code = static_cast<std::uint32_t>(c);
    if (code <= 0xFF) {
      AppendEscaped(escaped, code);
    } else {
      // One character may give several escapes: U+20AC becomes the bytes e2 82 ac, hence nine
      // output characters.
      for (unsigned char byte : plat::WideToUtf8(std::wstring_view(&c, 1))) AppendEscaped(escaped, byte);
    }
  }
  *out = CString(std::move(escaped));
  return true;
}

CString EncodeAllPercent(const CString& text) {
  CString out;
  // Empty text makes UrlEncodeBytes return early, so the result is then the empty string.
  UrlEncodeBytes(plat::WideToUtf8(text.str()), &out);
  return out;
}

bool UrlEncodeBytes(const std::string& in, CString* out) {
  if (in.empty() || !out) return true;
  std::wstring escaped;
  escaped.reserve(in.size() * 3);
  for (unsigned char byte : in) AppendEscaped(escaped, byte);
  *out = CString(std::move(escaped));
  return true;
}

std::wstring UrlUnescape(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%') {
      out += text[i];
      continue;
    }
    // Both characters must exist: "ab%4" gives "ab".
    if (i + 2 >= text.size()) break;
    // Read as a base-16 number: a leading non-digit gives 0, a second one ends the number.
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    int code = 0;
    if (high >= 0) code = low >= 0 ? high * 16 + low : high;
    // Each escape yields one character and UTF-8 is not reassembled: "%c3%a9" gives U+00C3 and
    // U+00A9. "%4g" gives code 4, and "%g4" a null character.
    out += static_cast<wchar_t>(code);
    i += 2;
  }
  return out;
}

const std::wstring& UrlPayloadAlphabet() {
  static const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  return alphabet;
}

std::wstring EncodeUrlPayload(const BYTE* bytes, std::size_t length) {
  std::wstring out;
  if (!bytes || length == 0) return out;
  const std::wstring& a = UrlPayloadAlphabet();
  out.reserve((length + 2) / 3 * 4);
  for (std::size_t i = 0; i < length; i += 3) {
    const std::size_t left = length - i;
    const unsigned b0 = bytes[i];
    const unsigned b1 = left > 1 ? bytes[i + 1] : 0;
    const unsigned b2 = left > 2 ? bytes[i + 2] : 0;
    // "ab" is 0x61 0x62: the indexes are 24, 22 and 8, giving "YWI", and the absent third byte
    // gives "*".
    out += a[b0 >> 2];
    out += a[((b0 & 3) << 4) | (b1 >> 4)];
    out += left > 1 ? a[((b1 & 15) << 2) | (b2 >> 6)] : L'*';
    out += left > 2 ? a[b2 & 63] : L'*';
  }
  return out;
}

bool IsHttpUrl(const wchar_t* text) {
  if (!text) return false;
  CString s(text);
  s.TrimLeft();
  s.MakeLower();
  for (const wchar_t* prefix : {L"http:\\", L"http://", L"https:\\", L"https://"}) {
    if (s.str().starts_with(prefix)) return true;
  }
  return false;
}

void StripFileUrlPrefix(CString& path) {
  CString lower(path);
  lower.MakeLower();
  // The slash forms keep their last '/': on this system it starts the absolute path.
  static constexpr struct {
    const wchar_t* prefix;
    std::size_t removed;
  } kPrefixes[] = {
      {L"file:\\\\\\", 8}, {L"file:\\\\", 7}, {L"file:\\", 6},
      {L"file:///", 7},    {L"file://", 7},  {L"file:/", 5},
  };
  for (const auto& p : kPrefixes) {
    if (lower.str().starts_with(p.prefix)) {
      path = CString(path.str().substr(p.removed).c_str());
      return;
    }
  }
}

bool IsWellFormedUrl(const CString& url) {
  plat::UrlComponents parts;
  return plat::CrackUrl(plat::WideToUtf8(url.GetString()), parts);
}
