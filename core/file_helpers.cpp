/*
 * Checks existence first, so a missing file counts as success, then access, and only then tries
 * the deletion.
 */
#include "core/file_helpers.h"

#include <string>

#include "platform/fs/fs.h"
#include "platform/time/time.h"

HRESULT DeleteFileIfWritable(const CString& path) {
  const std::wstring name(path.GetString());
  if (!plat::FileExists(name)) return S_OK;
  if (!plat::IsReadableAndWritable(name)) return E_FAIL;
  if (!plat::DeleteFile(name)) {
    plat::Sleep(1);
    return E_FAIL;
  }
  return S_OK;
}
