// Small file helpers shared by the engine's temporary texture files and the shell.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// S_OK when no file is at `path`; E_FAIL when one is there but may not be both read and written
// (read-only); otherwise deletes it and answers S_OK. A delete that fails is followed by a pause
// of 1 ms, so a caller that retries gives the holder of the file a moment to let it go.
[[nodiscard]] HRESULT DeleteFileIfWritable(const CString& path);
