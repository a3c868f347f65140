// The File and Help commands' pieces that need no window: the About box's text.
#pragma once

#include "platform/text/cstring.h"

// "<program folder>License.txt" as text of the system's code page, or "Error reading file <path>"
// when it is missing, does not open or reads short. The folder ends with a separator.
CString ReadAboutText(const CString& programFolder);
