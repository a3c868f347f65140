// GUIDs in their registry text form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", both ways.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/base.h"
#include "platform/com/errors.h"

namespace plat::com {

// Upper-case hex digits, with braces: 38 characters.
std::wstring GuidToString(REFGUID guid);
// Exactly 38 characters with both braces; hex digits of either case. False leaves `guid` as it was.
[[nodiscard]] bool ParseGuid(std::wstring_view text, GUID& guid);

}  // namespace plat::com

// Writes the 38 characters and a NUL; returns 39, or 0 when `max` is too small.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int max);
// CO_E_CLASSSTRING for a text that is not a GUID.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid);
HRESULT IIDFromString(LPCWSTR text, IID* iid);
