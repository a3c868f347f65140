/*
 * Seeds two per-user browser settings, a start address and an e-mail address, from cookie files in
 * the user's profile folder. Both entry points at the end pass a constant table to ImportCookie,
 * which finds the files, parses them, checks the expiry and then the value, and hands the first
 * one that passes to a seeding function. An unusable expiry time arrives as an exception and costs
 * just that file, so the search goes on with the next. The seeding functions write when the
 * existing setting cannot be read, so a readable setting is kept.
 */
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/url_utils.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "zudo/pins.h"
#include "zudo/pins_internal.h"

namespace {

// Seconds from 1601-01-01 to 1900-01-01 and to 1970-01-01.
constexpr ULONGLONG kSeconds1601To1900 = 9435484800ULL;
// The two bounds lie 2208988800 seconds apart, which is 70 years with 17 leap days.
constexpr ULONGLONG kSeconds1601To1970 = 11644473600ULL;

// What differs between the two imports: where the site name comes from, which cookie is wanted and
// what is logged. The code tells the kinds apart by address, so pass the constants themselves, not
// copies of them.
struct CookieKind {
  const wchar_t* siteValue;
  const wchar_t* defaultSite;
  const wchar_t* cookieName;
  const wchar_t* start;
  const wchar_t* checking;
  const wchar_t* expired;
  const wchar_t* notExpired;
  const wchar_t* saving;
  const wchar_t* invalid;
};

constexpr CookieKind kVillageCookie = {
    kCookieSiteValue,
    kDefaultCookieSite,
    L"lastvkx",
    L"Start extracting village url cookie values...\n",
    L"Checking if village url cookie is not expired...\n",
    L"Village url cookie expired - won't use\n",
    L"Village url cookie not expired\n",
    L"Saving village url cookie to registry...\n",
    L"Village url cookie was invalid - caused exception - won't use\n",
};

constexpr CookieKind kEmailCookie = {
    kCommunityCookieSiteValue,
    kDefaultCommunityCookieSite,
    L"last-register",
    L"Start extracting email cookie values...\n",
    L"Checking if email cookie is not expired...\n",
    L"Email cookie expired - won't use\n",
    L"Email cookie not expired\n",
    L"Saving email cookie to registry...\n",
    L"Email cookie was invalid - caused exception - won't use\n",
};

bool CookieEqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (plat::detail::ToLower(a[i]) != plat::detail::ToLower(b[i])) return false;
  return true;
}

// The expiry as seconds since 1970; throws for a time that has no local-time form.
std::int64_t CookieExpirySeconds(DWORD low, DWORD high) {
  // The halves form one count of 100-nanosecond units since 1601, ten million to the second. A
  // count of 116444736000000000 gives 11644473600 seconds, which is the start of 1970, and the
  // function returns 0.
  const ULONGLONG seconds = ((static_cast<ULONGLONG>(high) << 32) | low) / 10'000'000ULL;
  // A time before 1900, a zero one included, becomes 0, which the caller finds expired. From 1900
  // up to 1970 it throws instead, and the file is logged as invalid.
  if (seconds < kSeconds1601To1900) return 0;
  if (seconds < kSeconds1601To1970) throw std::range_error("cookie expiry before 1970");
  const auto unixSeconds = static_cast<std::time_t>(seconds - kSeconds1601To1970);
  std::tm local{};
  // tm_year counts from 1900, so 1100 (the year 3000) still passes and 1101 throws.
  if (!::localtime_r(&unixSeconds, &local) || local.tm_year + 1900 > 3000)
    throw std::range_error("cookie expiry has no local time");
  return static_cast<std::int64_t>(unixSeconds);
}

std::wstring CookieTrim(const std::wstring& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && plat::detail::IsSpace(text[begin])) ++begin;
  while (end > begin && plat::detail::IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool CookieAccepted(const CookieKind& kind, std::wstring& value) {
  if (&kind == &kVillageCookie) {
    value = CookieTrim(value);
    return value.size() >= 7 && CookieEqualNoCase(value.substr(0, 7), L"http://");
  }
  value = UrlUnescape(value);
  return value.find(L'@') != std::wstring::npos;
}

void ImportCookie(const CookieKind& kind, const std::wstring& logPath) {
  const std::wstring profile = pins::ProfileFolder();
  if (profile.empty()) return;
  const std::wstring cookieFolder = profile + L"/Cookies/";
  const std::wstring user = pins::UserName();
  if (user.empty()) return;
  // The default stays in force when the setup key cannot be opened or its site value is unreadable
  // or empty.
  std::wstring site = kind.defaultSite;
  plat::RegKey setup;
  if (setup.Open(plat::Hive::LocalMachine, kSetupKey) == ERROR_SUCCESS) {
    std::wstring configured;
    if (setup.QueryString(kind.siteValue, configured, 1024) == ERROR_SUCCESS && !configured.empty()) site = configured;
    setup.Close();
  }
  // The site is a host name; anything that would reach outside the cookie folder is not one.
  if (site.find_first_of(L"/\\*?") != std::wstring::npos) return;
  const std::vector<plat::FindData> files = plat::FindFiles(cookieFolder + user + L"@" + site + L"[*].txt");
  for (const plat::FindData& file : files) {
    if (file.IsFolder()) continue;
    try {
      LogLine(logPath, kind.start);
      CookieValue cookie = ParseCookieFile(cookieFolder + file.name, kind.cookieName);
      LogLine(logPath, kind.checking);
      const std::int64_t expiry = CookieExpirySeconds(cookie.expiryLow, cookie.expiryHigh);
      const std::int64_t now = plat::CurrentClock().WallNanos() / 1'000'000'000LL;
      // Both sides are whole seconds, and a cookie that expires in the current second still counts
      // as good.
      if (expiry < now) {
        LogLine(logPath, kind.expired);
        continue;
      }
      LogLine(logPath, kind.notExpired);
      // A refused value gets no log line of its own; the next file is tried.
      if (!CookieAccepted(kind, cookie.value)) continue;
      LogLine(logPath, kind.saving);
      if (&kind == &kVillageCookie)
        SeedDefaultCity(cookie.value);
      else
        SeedRegisterEmail(cookie.value);
      // The first accepted cookie ends the search, even if the seeding function kept an existing
      // setting.
      return;
    } catch (const std::exception&) {
      LogLine(logPath, kind.invalid);
    }
  }
}

}  // namespace

void SeedDefaultCity(const std::wstring& url) {
  plat::RegKey key;
  if (key.Create(plat::Hive::CurrentUser, kBrowserKey) != ERROR_SUCCESS) return;
  std::wstring existing;
  // The address and its id are written together, so a kept address also keeps its id.
  if (key.QueryString(L"DefaultCityURLPath", existing, 1024) != ERROR_SUCCESS) {
    (void)key.SetString(L"DefaultCityURLPath", url);
    (void)key.SetDword(L"DefaultCityID", 0);
  }
  (void)key.Flush();
  key.Close();
}

void SeedRegisterEmail(const std::wstring& address) {
  plat::RegKey key;
  if (key.Create(plat::Hive::CurrentUser, kBrowserKey) != ERROR_SUCCESS) return;
  std::wstring existing;
  if (key.QueryString(L"REmail", existing, 8192) != ERROR_SUCCESS) (void)key.SetString(L"REmail", address);
  (void)key.Flush();
  key.Close();
}

void DoUpdateLastVKXUrlFromIECookie(const std::wstring& logPath) { ImportCookie(kVillageCookie, logPath); }

void DoUpdateEmailAddressFromIECookie(const std::wstring& logPath) { ImportCookie(kEmailCookie, logPath); }
