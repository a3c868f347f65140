// IUnknown lives with the COM area; this name stays for code that includes it from here.
#pragma once

#include "platform/com/unknown.h"
