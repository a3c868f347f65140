/*
 * Formats, converts, splits and matches texts, mostly by building the result in a local string
 * before handing it over. The three conversions into a raw buffer share ToUtf8Buffer, which holds
 * the rules for error codes and for replacing the caller's buffer; they differ in the spare bytes
 * and in whether an error is reported. Pattern matching goes through the same UTF-8 conversion.
 * AppendFolderToPath is the exception in kind, as it changes the environment of the whole process.
 */
#include "core/text_utils.h"

#include <boost/regex.hpp>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"

int SafeSnprintf(char* buffer, std::size_t size, const char* format, ...) {
  if (!buffer || size == 0) return -1;
  va_list args;
  va_start(args, format);
  const std::string text = plat::FormatV(format ? format : "", args);
  va_end(args);
  // The terminator needs a byte too: with size 5, "abcd" fits and returns 4, while "abcde" is
  // stored as "abcd" and returns -1.
  const bool fits = text.size() < size;
  const std::size_t n = fits ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  buffer[size - 1] = '\0';
  return fits ? static_cast<int>(n) : -1;
}

void FormatThousands(const wchar_t* digits, CString* out) {
  if (!digits || !out) return;
  const std::wstring_view text(digits);
  std::wstring grouped;
  grouped.reserve(text.size() + text.size() / 3);
  // The first group takes what is left over after the groups of three on its right.
  std::size_t first = text.size() % 3;
  // Seven digits leave a first group of 1, giving 1,234,567. Six leave a remainder of 0, which is
  // raised to 3 so that the result does not begin with a comma.
  if (first == 0 && !text.empty()) first = 3;
  grouped.append(text.substr(0, first));
  for (std::size_t pos = first; pos < text.size(); pos += 3) {
    grouped += L',';
    grouped.append(text.substr(pos, 3));
  }
  *out = CString(std::move(grouped));
}

void EscapeAmpersands(const CString& in, CString& out) {
  std::wstring escaped;
  escaped.reserve(in.str().size());
  for (wchar_t c : in.str()) {
    escaped += c;
    if (c == L'&') escaped += L'&';
  }
  // Assigned only after the loop has finished reading, so `in` and `out` may be the same object.
  out = CString(std::move(escaped));
}

// ---- UTF-8 ----

int GetUtf8Size(const std::wstring& text) { return static_cast<int>(plat::WideToUtf8(text).size()); }

int GetUtf8SizeCString(const CString& text) { return GetUtf8Size(text.str()); }

namespace {

// `spare` is the number of bytes allocated beyond the text (its terminator included).
bool ToUtf8Buffer(const std::wstring& text, char** buffer, int* error, std::size_t spare) {
  // The code is reset before any check, so a null buffer with a non-empty text returns false with
  // error 0, while an empty text reports its own code even when the buffer is null.
  if (error) *error = 0;
  if (text.empty()) {
    if (error) *error = kUtf8ErrorEmptyText;
    return false;
  }
  if (!buffer) return false;
  const std::string utf8 = plat::WideToUtf8(text);
  if (*buffer) {
    // The length of the old text counts, not its allocation: five bytes block a result of five or
    // fewer, and three bytes make way for it.
    if (std::strlen(*buffer) >= utf8.size()) {
      if (error) *error = kUtf8ErrorBufferInUse;
      return false;
    }
    delete[] *buffer;
    *buffer = nullptr;
  }
  // The trailing parentheses zero the whole block, and the spare bytes left after the copy are the
  // terminator. `spare` must therefore be at least 1.
  char* out = new char[utf8.size() + spare]();
  std::memcpy(out, utf8.data(), utf8.size());
  *buffer = out;
  return true;
}

}  // namespace

// One spare byte here, against two in the CString versions, whose results end in two NULs.
bool WStringToUtf8(const std::wstring& text, char** buffer, int* error) { return ToUtf8Buffer(text, buffer, error, 1); }

bool CStringToUtf8Ex(const CString& text, char** buffer, int* error) { return ToUtf8Buffer(text.str(), buffer, error, 2); }

bool CStringToUtf8(const CString& text, char** buffer) { return ToUtf8Buffer(text.str(), buffer, nullptr, 2); }

bool Utf8ToWString(const char* text, std::wstring& out) {
  if (!text) return false;
  out = plat::Utf8ToWide(text);
  return true;
}

bool Utf8ToCString(const char* text, CString& out) {
  if (!text) return false;
  out = CString(plat::Utf8ToWide(text));
  return true;
}

// ---- others ----

void SplitAtSeparator(const std::wstring& text, std::wstring_view separator, std::vector<std::wstring>& out) {
  out.clear();
  // The separator always counts as two characters; an empty one would match everywhere.
  if (separator.empty()) {
    if (!text.empty()) out.push_back(text);
    return;
  }
  std::size_t pos = 0;
  // With separator "||", the text "a||b||" gives "a" at d = 1, then "b" at d = 4; pos is then 6,
  // the text's size, so no last piece follows. Two separators in a row give an empty piece.
  for (std::size_t d = text.find(separator, pos); d != std::wstring::npos; d = text.find(separator, pos)) {
    out.push_back(text.substr(pos, d - pos));
    pos = d + 2;
  }
  if (pos < text.size()) out.push_back(text.substr(pos));
}

bool RegexMatch(const std::wstring& text, const std::wstring& pattern) {
  if (text.empty() || pattern.empty()) return false;
  try {
    // Matching stays inside the try as well, since Boost can also throw when a match grows too
    // complex. As both texts are bytes, "." matches one byte and not a whole non-ASCII letter.
    const boost::regex expression(plat::WideToUtf8(pattern));
    return boost::regex_match(plat::WideToUtf8(text), expression);
  } catch (const std::exception&) {
    // Patterns come from the server's configuration: a bad one matches nothing rather than
    // ending the program.
    return false;
  }
}

void AppendFolderToPath(const CString& folder) {
  const char* old = std::getenv("PATH");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  std::string value = old ? old : "";
  // An empty entry would put the current folder on the search path.
  if (!value.empty()) value += ':';
  value += plat::NativePath(folder.str());
  // The 1 asks for overwriting; with 0 an existing PATH would stay as it was. Repeated calls
  // append the folder again.
  setenv("PATH", value.c_str(), 1);
}

CString GetModuleFolder() { return CString(plat::ModuleFolder()); }

// A text that starts with a colon also gives an empty result, so callers cannot tell it from one
// without a colon.
CString GetTextBeforeColon(const wchar_t* text) {
  if (!text) return CString();
  const std::wstring_view view(text);
  const std::size_t colon = view.find(L':');
  return colon == std::wstring_view::npos ? CString() : CString(view.substr(0, colon));
}
