// What the sources of the file layer share: error translation and entry records.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/base/base.h"
#include "platform/fs/fs.h"

namespace plat::fsdetail {

// The Windows code for a failed call on `native` (errno `err`). A missing entry is
// ERROR_FILE_NOT_FOUND when its folder exists and ERROR_PATH_NOT_FOUND when not.
DWORD ErrorFromErrno(int err, const std::string& native);

// Sets the thread's last error and answers whether it is ERROR_SUCCESS.
inline bool Finish(DWORD code) {
  SetLastError(code);
  return code == ERROR_SUCCESS;
}
inline bool FailErrno(int err, const std::string& native) { return Finish(ErrorFromErrno(err, native)); }

// Upper case of any script, for comparisons that ignore case.
wchar_t FoldCase(wchar_t c);
// <0, 0, >0 as `a` sorts before, with or after `b` ignoring case.
int CompareFolded(std::wstring_view a, std::wstring_view b);

// The owner may not write it (the read-only attribute).
inline bool IsReadOnlyMode(mode_t mode) { return !S_ISDIR(mode) && (mode & S_IWUSR) == 0; }

inline DWORD AttributesOf(mode_t mode) {
  DWORD attributes = 0;
  if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnlyMode(mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Fills the attributes, times and size of `data` from `native`; links are described as the
// header says. False (errno set) when the entry cannot be examined.
bool Describe(const std::string& native, FindData& data);

}  // namespace plat::fsdetail
