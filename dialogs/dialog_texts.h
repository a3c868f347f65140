// The texts the dialogs set at run time. They come from the program's string table (by text index
// or string id); the dialogs keep the English entries they use, for a table that lacks them.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

CString DialogTextByIndex(int index);
CString DialogStringById(UINT id);

// The country list of the registration dialog: string ids 62234 to 62473, entry 0 a single blank.
inline constexpr UINT kFirstCountryString = 62234;
inline constexpr int kCountryListSize = 240;
