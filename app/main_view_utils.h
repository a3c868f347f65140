// The program's own texts: its string table by string id, and the text index that names the
// string id of each text the program refers to by number. "%s" in these texts stands for the
// product name, which callers put in themselves.
#pragma once

#include "platform/text/cstring.h"

// The product name that the program's texts are formatted with.
inline constexpr const wchar_t* kProductName = L"Vek";

// False, with `text` emptied, when the table holds no string of that id.
bool LoadStringById(UINT id, CString& text);
// False, with `text` emptied, when the index names no string.
bool LoadStringByIndex(int index, CString& text);
