// Helpers shared by the parts of pins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "zudo/pins.h"

namespace pins {

// Appends text to a file as a text-mode write: every "\n" becomes CR LF. False when the file
// cannot be opened.
bool AppendText(const std::wstring& path, std::string_view text);

// The user's profile folder ($HOME); empty when unknown.
std::wstring ProfileFolder();
// The user's login name; empty when unknown.
std::wstring UserName();

// The machine's parts as set now (tests may have replaced some).
PinsSystem CurrentSystem();

// Starts `program` with an argument vector, waiting at most `waitMs` (0: not at all). A program
// that cannot start or does not end in time is told on stderr. False when it could not start.
bool StartProgram(const std::wstring& program, const std::vector<std::wstring>& args, DWORD waitMs);

// Deletes a value when the key can be opened.
void DeleteValues(plat::Hive hive, const wchar_t* key, std::initializer_list<const wchar_t*> names);

// Removes trailing separators and blanks.
std::wstring TrimFolderEnd(std::wstring folder);

}  // namespace pins
