// Splitting URLs into their parts and joining parts into a URL, for the schemes the system uses
// (http, https and anything else of the form scheme://authority/path). Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

struct UrlComponents {
  std::string scheme;    // lower case: "http"
  std::string userName;  // as written (still escaped)
  std::string password;
  std::string hostName;  // an IPv6 literal without its brackets
  // The explicit port, else the scheme's usual one (80, 443, 21), else 0.
  std::uint16_t port = 0;
  bool explicitPort = false;
  std::string path;       // from the "/" after the authority up to "?" or "#"; may be empty
  std::string extraInfo;  // "?query" and "#fragment" as written; may be empty
};

// The usual port of a scheme (lower case), or 0.
std::uint16_t DefaultPort(std::string_view scheme);

// False for text that is not scheme://authority[/path][?query][#fragment], for an empty host, a
// port that is not a number from 1 to 65535, and for control characters or blanks anywhere.
[[nodiscard]] bool CrackUrl(std::string_view url, UrlComponents& parts);

// The URL of the parts; the port is written only when it differs from the scheme's usual one.
std::string BuildUrl(const UrlComponents& parts);

// The host as a URL writes it (brackets around an IPv6 literal), with ":port" when the port is
// not the scheme's usual one.
std::string HostAndPort(const UrlComponents& parts);

}  // namespace plat
