/*
 * Turns a name into its index by a linear search of the header's tables, where the first match
 * wins.
 */
#include "core/program_globals.h"

#include <cwchar>

#include "platform/text/cstring.h"

std::int32_t FindParameterSetIndex(const wchar_t* name) {
  if (!name || !*name) return kParameterSetUnknown;
  const CString text(name);
  for (const ParameterSetNameRow& row : ParameterSetNames) {
    // The inexact test is case-sensitive: "MySearchSet" gives the Search row, "mysearchset" gives
    // kParameterSetUnknown.
    const bool match = row.exact ? text.CompareNoCase(row.name) == 0 : std::wcsstr(name, row.name) != nullptr;
    if (match) return row.index;
  }
  return kParameterSetUnknown;
}

std::int32_t FindSearchParameterIndex(const wchar_t* name) {
  if (!name || !*name) return kSearchParameterUnknown;
  const CString text(name);
  for (std::int32_t i = 0; i < kSearchParameterUnknown; ++i)
    if (text.CompareNoCase(SearchParameterNames[i]) == 0) return i;
  return kSearchParameterUnknown;
}
