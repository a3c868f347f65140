/*
 * Splits a URL string into its parts and writes such parts back as text. CrackUrl fills a local
 * UrlComponents and hands it over only after the last check, so a failure leaves the caller's
 * struct untouched. DefaultPort ties the two directions together: it supplies the port a URL
 * leaves out, and HostAndPort, which BuildUrl calls, drops a port equal to it.
 */
#include "platform/http/url.h"

#include <algorithm>
#include <charconv>

namespace plat {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Five digits give at most 99999, so from_chars cannot overflow here and its result needs no
// check. The port is written only on success.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), IsDigit)) return false;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::uint16_t DefaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

bool CrackUrl(std::string_view url, UrlComponents& parts) {
  for (const char c : url) {
    // The cast keeps UTF-8 bytes out of this test: as a signed char, 0xC3 would be negative and
    // count as a control character.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(url[0])) return false;
  UrlComponents out;
  for (const char c : url.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    out.scheme += Lower(c);
  }
  const std::string_view rest = url.substr(colon + 3);
  // With no delimiter, find_first_of returns npos and min turns that into the full length. For
  // "example.com:8080/a?b=1" the authority ends at 16.
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  const std::string_view tail = rest.substr(authorityEnd);
  const std::size_t extra = std::min(tail.find_first_of("?#"), tail.size());
  out.path = tail.substr(0, extra);
  out.extraInfo = tail.substr(extra);

  // The last '@' ends the user part, so "u:p@x@host" gives user "u", password "p@x" and host
  // "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    const std::size_t split = user.find(':');
    out.userName = user.substr(0, split);
    if (split != std::string_view::npos) out.password = user.substr(split + 1);
    authority = authority.substr(at + 1);
  }
  std::string_view portText;
  bool hasColon = false;
  // Colons inside brackets belong to the address: "[::1]:8080" gives host "::1" and port text
  // "8080".
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    out.hostName = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      hasColon = true;
      portText = after.substr(1);
    }
  } else {
    // Without brackets the first colon starts the port, so a bare "::1" leaves an empty host and
    // is refused below.
    const std::size_t split = authority.find(':');
    out.hostName = authority.substr(0, split);
    if (split != std::string_view::npos) {
      hasColon = true;
      portText = authority.substr(split + 1);
    }
  }
  if (out.hostName.empty() || out.hostName.find_first_of("[]") != std::string::npos) return false;
  out.port = DefaultPort(out.scheme);
  // "host:" with nothing after the colon keeps the usual port, as browsers read it.
  if (hasColon && !portText.empty()) {
    if (!ParsePort(portText, out.port)) return false;
    out.explicitPort = true;
  }
  parts = std::move(out);
  return true;
}

std::string HostAndPort(const UrlComponents& parts) {
  std::string text = parts.hostName.find(':') != std::string::npos ? "[" + parts.hostName + "]" : parts.hostName;
  // Port 0 stands for a scheme with no usual port and is left out.
  if (parts.port != 0 && parts.port != DefaultPort(parts.scheme)) text += ":" + std::to_string(parts.port);
  return text;
}

std::string BuildUrl(const UrlComponents& parts) {
  std::string url = parts.scheme + "://";
  if (!parts.userName.empty() || !parts.password.empty()) {
    url += parts.userName;
    if (!parts.password.empty()) url += ":" + parts.password;
    url += "@";
  }
  url += HostAndPort(parts);
  url += parts.path;
  url += parts.extraInfo;
  return url;
}

}  // namespace plat
