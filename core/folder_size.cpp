/*
 * Adds the size reported for each entry of a single wildcard listing, without entering
 * sub-folders.
 */
#include "core/folder_size.h"

#include "platform/fs/fs.h"

std::uint64_t FolderSize(const CString& folder) {
  CString pattern;
  pattern.Format(L"%s\\*.*", folder.GetString());
  std::uint64_t sum = 0;
  for (const plat::FindData& entry : plat::FindFiles(pattern.str())) sum += entry.size;
  return sum;
}
