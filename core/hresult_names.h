// Names of the result codes that the page-renderer client reports, for its traces.
#pragma once

#include <string>

#include "platform/base/base.h"

// The code's name ("INET_E_RESOURCE_NOT_FOUND"), or an empty text for a code not in the table.
// The renderer host's own three codes share their values with system codes and name both.
std::wstring GetHResultName(HRESULT code);
