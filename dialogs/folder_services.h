// Small services of start-up, the Preferences dialog and the content warning: the test of the cache
// folder's name, folders only the user may enter, the page engine's desktop-integration values, the
// writers of the two server-time settings and the name of the current place (the loaded village's,
// or the universe's city).
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// True when the path ends with "Cache", or "Cache-<suffix>" for a non-empty suffix, ignoring case.
// An empty path, or one that ends with a separator, is false.
bool IsCacheFolderPath(const CString& path, const CString& suffix);

// Creates the folder readable, writable and enterable by its owner only (mode 0700). 0 on success,
// else the Windows code of the error: ERROR_ALREADY_EXISTS (183) for an existing file or folder,
// ERROR_PATH_NOT_FOUND for a missing parent, ERROR_ACCESS_DENIED, ...
DWORD CreateSecureFolder(const CString& path);
// Gives an existing file or folder the same owner-only mode; 0 or the Windows error code.
DWORD ApplySecureFolderAcl(const CString& path);

// The access descriptors the folder security stands in for, in the order they were tried; the
// modes above replace them (they granted every authenticated user of the machine).
inline constexpr const wchar_t* kSecureFolderDescriptor =
    L"D:(D;OICI;GA;;;BG)(D;OICI;GA;;;AN)(A;OICI;GRGWGXSDDT;;;AU)(A;OICI;GA;;;BA)";
inline constexpr const wchar_t* kSecureFolderDescriptorNoAnonymous =
    L"D:(D;OICI;GA;;;BG)(A;OICI;GRGWGXSDDT;;;AU)(A;OICI;GA;;;BA)";

// The local machine's "SOFTWARE\Mozilla\Desktop" key and its ten values, written in this order.
inline constexpr const wchar_t* kMozillaDesktopKey = L"SOFTWARE\\Mozilla\\Desktop";
// Writes them; registry failures are silent and skip the value.
void DoRegisterMozillaValues();

// Setting 114 from the current difference, saved alone; the save result.
bool SaveServerTimeDifference();
// Setting 115 from the request layer's last server time when there is one, saved alone; false
// (nothing written) without one.
bool SaveLastServerTime();

// The loaded village's name as it stands; empty for none.
CString CurrentVillageName();
// With the village flag: the village's name (set to the room word first when it has none); true.
// Otherwise the default city of the universe's language of that key: false for none, else its
// name or the city word for an empty name; true.
bool GetCurrentPlaceName(CString& result, int languageKey, bool village, const CString& cityWord,
                         const CString& roomWord);
