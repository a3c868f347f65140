// The controller's message boxes, its look-ups in the universe's language list, the machine
// settings of the service's addresses, and small rules other parts share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/res_man.h"

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// "%s ( %d.%d )" in a "Vek Error" box, counted for the statistics.
void ShowErrorMessage(const CString& message, int major, int minor);
// The program's text of that index in a "Vek Warning" box; the details go only to the
// statistics (as textIndex − 46, detail1, detail2).
void ShowWarningByIndex(int textIndex, int detail1, int detail2);

// The airport city of the language-list entry of the "Language LCID" setting; 1000 when none.
std::int32_t GetAirportCityId();
// Makes the airport city the default (start) city, with its address and short name when the
// universe lists it; the start-up steps call it while the default city is still to be chosen.
void DoApplyDefaultCity();

// "StandardMessage" 0, "StandardURL" 1, "Search" 2, "Ignore" 3, "IsAdult" 4 (case ignored); an
// empty or any other name 5.
int GetMessageKindIndex(const CString& name);

// Whether the file system of `path` is a local one with at least the amount (MiB, given as low
// and high 32-bit parts) free.
bool HasDiskSpace(const CString& path, DWORD lowMiB, DWORD highMiB);

// The address of an upload reply's "Redirect=" attribute: the text after the marker up to the
// reply's last double quote. Nothing when the marker is missing or the value is empty.
std::optional<std::wstring> ExtractUploadRedirect(const std::wstring& reply);

// The redirect address of an upload reply's bytes (UTF-8, read up to the first NUL); false when
// the bytes are empty, do not convert or hold no address.
bool ReadUploadRedirect(const BYTE* bytes, std::size_t length, CString* out);

// A text of the machine's settings key (local machine, "SOFTWARE\Vek\Vek Browser"), or the
// default when the value is missing.
std::wstring ReadMachineSetting(const wchar_t* name, const wchar_t* defaultValue);

// The resource list of the universe request: the universe resource, then every member of the
// sets with the universe flag, in the set table's order.
std::vector<ResRequestItem> UniverseRequestItems();
