// Free text helpers used everywhere: bounded formatting, number and menu texts, conversion between
// the program's wide texts and UTF-8, splitting, whole-text pattern matching and two path helpers.
// None keeps state; all may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// ---- formatting ----

// Formats into `buffer` with the Windows rules (platform/text/format.h); the last byte of the
// buffer is always a NUL. Answers the length written, or -1 when the text was cut.
int SafeSnprintf(char* buffer, std::size_t size, const char* format, ...);

// "1234567" -> "1,234,567". Meant for texts of digits; nothing happens when an argument is null.
void FormatThousands(const wchar_t* digits, CString* out);

// Every "&" doubled, so menus and static controls show a literal ampersand.
void EscapeAmpersands(const CString& in, CString& out);

// ---- UTF-8 ----

// Error codes of the conversions to UTF-8 (any other value is the system's last error).
inline constexpr int kUtf8ErrorEmptyText = 1;
inline constexpr int kUtf8ErrorBufferInUse = 2;

// The number of UTF-8 bytes of the text, without a terminator.
int GetUtf8Size(const std::wstring& text);
int GetUtf8SizeCString(const CString& text);

// Converts to a NUL-terminated UTF-8 buffer made with new[], which the caller frees with
// delete[]. *buffer is normally null on entry: a text already there that is at least as long as
// the result is left alone (error 2, false); a shorter one is freed and replaced.
bool WStringToUtf8(const std::wstring& text, char** buffer, int* error = nullptr);
bool CStringToUtf8Ex(const CString& text, char** buffer, int* error);
bool CStringToUtf8(const CString& text, char** buffer);

// A NUL-terminated UTF-8 text to wide text; false for a null text.
bool Utf8ToWString(const char* text, std::wstring& out);
bool Utf8ToCString(const char* text, CString& out);

// ---- others ----

// The pieces of `text` between occurrences of the two-character `separator` (the escaped line
// break "\\n" of map labels). A leading separator gives an empty first piece; a trailing one
// gives no empty last piece.
void SplitAtSeparator(const std::wstring& text, std::wstring_view separator, std::vector<std::wstring>& out);

// Whether the Perl-style `pattern` matches the whole of `text`, both taken as UTF-8 bytes. An
// empty text or pattern, or a pattern that does not compile, gives false.
bool RegexMatch(const std::wstring& text, const std::wstring& pattern);

// Appends the folder to the process's program search path, so it is searched last.
void AppendFolderToPath(const CString& folder);

// The folder of the running program file, with its trailing separator.
CString GetModuleFolder();

// The part of the text before its first ":"; empty when it has none.
CString GetTextBeforeColon(const wchar_t* text);
