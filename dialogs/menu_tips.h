// The tip texts the menu tooltip hook shows over bookmark menu items.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// A city item of the "&Cities" menu gives the city's tip text from the universe; any other
// command the history tip of that command. False, with `text` emptied, when there is none.
bool GetBookmarkMenuTip(UINT command, CString& text);
