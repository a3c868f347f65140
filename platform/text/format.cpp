#include "platform/text/format.h"

#include <cstdio>
#include <cwchar>
#include <vector>

// Placeholder until the Windows-rule formatter lands: defers to the C library.
namespace plat {

std::wstring FormatV(const wchar_t* format, va_list args) {
  std::vector<wchar_t> buf(1024);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vswprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n >= 0) return std::wstring(buf.data(), static_cast<std::size_t>(n));
    if (buf.size() > (1u << 24)) return std::wstring();
    buf.resize(buf.size() * 4);
  }
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::wstring Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring s = FormatV(format, args);
  va_end(args);
  return s;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

}  // namespace plat
