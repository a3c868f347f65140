// Small file helpers shared by the engine's temporary texture files and the shell.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// S_OK when no file is at `path`; E_FAIL when one is there but may not be both read and written
// (read-only); otherwise deletes it: S_OK when it is gone, else E_FAIL after a pause of 1 ms, so a
// caller that retries gives the holder of the file a moment to let it go.
[[nodiscard]] HRESULT DeleteFileIfWritable(const CString& path);
