/*
 * Converts GUIDs to and from their braced text. Parsing checks the fixed frame of length, braces
 * and dashes first, then reads each hex group at its known position. The exported functions wrap
 * these two conversions and differ in how they report bad input.
 */
#include "platform/com/guid.h"

#include <cwchar>

namespace plat::com {

namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`.
bool ReadHex(std::wstring_view text, std::size_t pos, int digits, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(text[pos + static_cast<std::size_t>(i)]);
    if (v < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 0x1F. Eight digits
    // just fill the 32 bits.
    value = (value << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

}  // namespace

std::wstring GuidToString(REFGUID g) {
  wchar_t buf[40];
  std::swprintf(buf, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool ParseGuid(std::wstring_view t, GUID& guid) {
  // The length is tested first, so the fixed indexes here and in ReadHex stay inside the text.
  if (t.size() != 38 || t[0] != L'{' || t[37] != L'}' || t[9] != L'-' || t[14] != L'-' || t[19] != L'-' ||
      t[24] != L'-')
    return false;
  // Parsed into a local copy, so that a bad digit late in the text leaves the caller's GUID
  // untouched.
  GUID g;
  std::uint32_t v = 0;
  if (!ReadHex(t, 1, 8, v)) return false;
  g.Data1 = v;
  if (!ReadHex(t, 10, 4, v)) return false;
  g.Data2 = static_cast<WORD>(v);
  if (!ReadHex(t, 15, 4, v)) return false;
  g.Data3 = static_cast<WORD>(v);
  // The first two bytes stand before the dash at position 24, the other six after it.
  static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(t, kBytePos[i], 2, v)) return false;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  guid = g;
  return true;
}

}  // namespace plat::com

int StringFromGUID2(REFGUID guid, LPWSTR buffer, int max) {
  // 38 characters and the terminating NUL need 39 places.
  if (!buffer || max < 39) return 0;
  const std::wstring text = plat::com::GuidToString(guid);
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return 39;
}

HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) return CO_E_CLASSSTRING;
  return plat::com::ParseGuid(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCWSTR text, IID* iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) return E_INVALIDARG;
  return plat::com::ParseGuid(text, *iid) ? S_OK : E_INVALIDARG;
}
