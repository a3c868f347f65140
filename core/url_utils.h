// Percent-escaping of URL parts, the payload encoding of request data and the test whether a
// start argument is a web address. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// Every character as "%" and two lower-case hex digits, letters and digits included: the code
// itself up to U+00FF ("é" -> "%e9"), the bytes of its UTF-8 form beyond ("€" -> "%e2%82%ac").
// A null or empty input leaves *out unchanged. Always true.
bool UrlEncodeText(const CString* in, CString* out);
// Every byte as "%" and two lower-case hex digits; callers give it UTF-8.
bool UrlEncodeBytes(const std::string& in, CString* out);
// The UTF-8 bytes of every character as "%" and two lower-case hex digits ("é" -> "%c3%a9");
// for account values put into service addresses.
CString EncodeAllPercent(const CString& text);

// "%" and two characters become the character of that hex code; a "%" with fewer than two
// characters after it ends the text.
std::wstring UrlUnescape(const std::wstring& text);

// The 64 characters of the payload encoding (the URL-safe alphabet; "*" pads).
const std::wstring& UrlPayloadAlphabet();
// The bytes in the URL-safe base64 alphabet with "*" as padding ("ab" -> "YWI*").
std::wstring EncodeUrlPayload(const BYTE* bytes, std::size_t length);

// Whether the text, after leading white space and ignoring case, begins with "http:\",
// "http://", "https:\" or "https://".
bool IsHttpUrl(const wchar_t* text);

// Removes a leading file-URL prefix (the first that matches, ignoring case): "file:\\\",
// "file:\\" and "file:\" whole; "file:///" and "file:/" up to their last '/', which begins the
// absolute path here; "file://" (a host follows) whole. Other texts stay as they are.
void StripFileUrlPrefix(CString& path);
// Whether the text splits into a URL's parts (scheme://authority[/path][?query][#fragment]); the
// text is not changed.
bool IsWellFormedUrl(const CString& url);
