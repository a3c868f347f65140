// printf-style formatting with the Windows rules, in wide and narrow form.
//
// - `%s`/`%c` take text of the format's own width, `%S`/`%C` the other width; `h` forces narrow
//   (`%hs`, `%hc`), `l` or `w` forces wide (`%ls`, `%ws`, `%lc`). Narrow text is UTF-8.
// - `l` means 32 bits (a Windows LONG/DWORD), `ll` and `I64` 64 bits, `I32` 32 bits, `I`, `z`, `t`
//   pointer size; `hh`, `h` narrow the value; `L` reads a long double.
// - A null text prints "(null)". Width and precision count units of the output (bytes in the
//   narrow form, where a precision never cuts a UTF-8 sequence in two). The `0` flag pads text
//   and characters with zeros too.
// - `%p` prints the address as upper-case hex digits, two per byte of a pointer.
// - `%n` is refused: its argument is skipped and nothing is written through it. An unknown
//   conversion is copied to the output as it stands; one whose width or precision is beyond an
//   int prints nothing. Numbers are spelled by the C library, one conversion at a time.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

namespace plat {

std::wstring FormatV(const wchar_t* format, va_list args);
std::string FormatV(const char* format, va_list args);

// The plain C-variadic forms; Format below is the one to call.
std::wstring FormatVarArgs(const wchar_t* format, ...);
std::string FormatVarArgs(const char* format, ...);

// Argument passing for Format. A class object sent through `...` would arrive as garbage, so any
// that is not trivially copyable is refused at compile time; CString provides its own overload
// (found by argument-dependent lookup) that passes its text pointer, as callers expect.
template <typename T>
const T& FormatArg(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>,
                "pass text to Format as a pointer (GetString(), c_str()), not as an object");
  return value;
}

template <typename... Args>
std::wstring Format(const wchar_t* format, const Args&... args) {
  return FormatVarArgs(format, FormatArg(args)...);
}
template <typename... Args>
std::string Format(const char* format, const Args&... args) {
  return FormatVarArgs(format, FormatArg(args)...);
}

}  // namespace plat
