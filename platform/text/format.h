// printf-style formatting with the Windows rules, in wide and narrow form.
#pragma once

#include <cstdarg>
#include <string>

namespace plat {

std::wstring FormatV(const wchar_t* format, va_list args);
std::string FormatV(const char* format, va_list args);
std::wstring Format(const wchar_t* format, ...);
std::string Format(const char* format, ...);

}  // namespace plat
