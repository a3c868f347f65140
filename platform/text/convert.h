// Conversions between the wide text of the system (UTF-32 wchar_t), UTF-8 and UTF-16LE.
// Invalid input never throws: bad sequences become U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/base.h"

namespace plat {

std::wstring Utf8ToWide(std::string_view utf8);
// Decodes the character at utf8[pos] and moves pos past it. An ill-formed sequence gives one
// U+FFFD for its longest well-formed start (at least one byte), so the next character survives.
char32_t DecodeUtf8(std::string_view utf8, std::size_t& pos);
std::string WideToUtf8(std::wstring_view wide);
// UTF-16 code units, in host order, from and to wide text (pairs join; lone surrogates become U+FFFD).
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);
// UTF-16LE bytes as they stand in files and on the wire; an odd trailing byte is dropped.
std::string WideToUtf16LeBytes(std::wstring_view wide);
std::wstring Utf16LeBytesToWide(std::string_view bytes);

}  // namespace plat

// The code pages the system names. The "ANSI code page" is UTF-8 here.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_UTF8 = 65001;

// The Windows conversion calls: with a size of 0 they return the size needed (in units, including
// the terminator when the input length is -1); otherwise the units written, or 0 when the buffer is
// too small (last error ERROR_INSUFFICIENT_BUFFER).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, wchar_t* dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int srcLen, char* dst, int dstLen,
                        const char* defaultChar, BOOL* usedDefault);
