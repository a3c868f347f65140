// The text cookie files of the user's cookie folder: records of eight lines (name, value, host and
// path, flags, expiry low, expiry high, creation low, creation high), each ended by a line "*".
#pragma once

#include <string>

#include "platform/base/base.h"

struct CookieValue {
  std::wstring value;
  DWORD expiryLow = 0;
  DWORD expiryHigh = 0;
};

// Reads the named cookie (name compared without case). Not found or unreadable: an empty value with
// expiry 0, so the cookie counts as expired.
CookieValue ParseCookieFile(const std::wstring& path, const std::wstring& cookieName);
// The same over the bytes of such a file.
CookieValue ParseCookieText(const std::string& bytes, const std::wstring& cookieName);
