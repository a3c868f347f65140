#include "platform/text/cstring.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>

namespace plat::detail {
namespace {

// The process's "C" locale classifies ASCII only; the built-in C.UTF-8 knows all of Unicode and
// does not depend on what the user's environment selects.
locale_t UnicodeLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

wchar_t ToLower(wchar_t c) {
  const locale_t l = UnicodeLocale();
  return static_cast<wchar_t>(l ? towlower_l(static_cast<wint_t>(c), l) : std::towlower(static_cast<wint_t>(c)));
}

wchar_t ToUpper(wchar_t c) {
  const locale_t l = UnicodeLocale();
  return static_cast<wchar_t>(l ? towupper_l(static_cast<wint_t>(c), l) : std::towupper(static_cast<wint_t>(c)));
}

bool IsSpace(wchar_t c) {
  const locale_t l = UnicodeLocale();
  return (l ? iswspace_l(static_cast<wint_t>(c), l) : std::iswspace(static_cast<wint_t>(c))) != 0;
}

int Collate(const wchar_t* a, const wchar_t* b) { return std::wcscoll(a, b); }
int Collate(const char* a, const char* b) { return std::strcoll(a, b); }

}  // namespace plat::detail
