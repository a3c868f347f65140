// Writing a file of the program's own so that a crash or a failed step never leaves it half
// written: the text goes to a temporary file, which is flushed to disk and renamed over the file.
// A failure at any step leaves the previous file as it was.
#pragma once

#include <string>
#include <string_view>

// False when the temporary file cannot be written or the rename fails; the temporary file is
// removed after a failed rename.
[[nodiscard]] bool WriteFileReplacing(const std::wstring& path, const std::wstring& tempPath, std::string_view bytes);

// The path to read: `path` itself, or `tempPath` when only the temporary file is left (a run that
// ended between writing and renaming). Empty when neither exists.
std::wstring PathToRead(const std::wstring& path, const std::wstring& tempPath);

// Reads the file with the main parser. One that does not parse is set aside (renamed with the
// time, reported at the next idle pass with what was wrong) and whatever came before the fault is
// kept, so the next save writes a sound file with it. False for a file set aside.
bool ReadUserFileOrSetAside(const std::wstring& path);

// Tests make the rename fail through this (null restores the real one).
using RenameFileFn = int (*)(const char* from, const char* to);
void SetRenameFileForTest(RenameFileFn fn);
