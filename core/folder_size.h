// The sum of the sizes of the files directly in one folder (not its subfolders' contents).
#pragma once

#include <cstdint>

#include "platform/text/cstring.h"

// 0 when the folder cannot be listed.
std::uint64_t FolderSize(const CString& folder);
