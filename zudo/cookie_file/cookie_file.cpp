#include "zudo/cookie_file/cookie_file.h"

#include <exception>
#include <sstream>
#include <string>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/text/cstring.h"

namespace {

constexpr std::size_t kCookieLineBuffer = 4096;

bool CookieFileSameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (plat::detail::ToLower(a[i]) != plat::detail::ToLower(b[i])) return false;
  return true;
}

std::int64_t CookieNumber(const std::string& line) {
  try {
    std::size_t used = 0;
    return std::stoll(line, &used, 10);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

CookieValue ParseCookieText(const std::string& bytes, const std::wstring& cookieName) {
  CookieValue result;
  std::istringstream in(bytes);
  std::string line;
  int recordLine = 0;  // 0: the record's name line is next
  bool matched = false;
  int matchedLine = 0;
  while (std::getline(in, line)) {
    // A line that fills the reader's buffer ends the parse with what was found so far.
    if (line.size() >= kCookieLineBuffer - 1) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && in.eof()) break;
    if (line == "*") {
      recordLine = 0;
      matched = false;
      result.value.clear();
      continue;
    }
    if (!matched) {
      if (recordLine == 0 && CookieFileSameName(plat::Utf8ToWide(line), cookieName)) {
        matched = true;
        matchedLine = 0;
      }
      ++recordLine;
      continue;
    }
    ++matchedLine;
    if (matchedLine == 1) {
      result.value = plat::Utf8ToWide(line);
    } else if (matchedLine == 4) {
      result.expiryLow = static_cast<DWORD>(CookieNumber(line));
    } else if (matchedLine == 5) {
      result.expiryHigh = static_cast<DWORD>(CookieNumber(line));
      return result;
    }
  }
  return result;
}

CookieValue ParseCookieFile(const std::wstring& path, const std::wstring& cookieName) {
  std::string bytes;
  if (!plat::ReadWholeFile(path, bytes)) return CookieValue{};
  return ParseCookieText(bytes, cookieName);
}

