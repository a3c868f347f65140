/*
 * Chooses the proxy for a URL and answers host-name questions. CHttpProxy keeps a fixed proxy text
 * and a script address side by side, and m_automatic picks the one GetProxyForUrl works from. In
 * automatic mode the URL is first cut down to what the script may see, then the script is
 * downloaded to a temporary file and run, and ParseProxyAnswer turns its answer into a host and
 * port. The name helpers keep no state: IsResolvable and GetIPAddress go through ResolveHostName,
 * while IsInNet only compares dotted addresses.
 */
#include "net/http_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/fs/fs.h"
#include "platform/http/auto_proxy.h"
#include "platform/http/http.h"
#include "platform/http/url.h"

namespace Vekra {
namespace {

// A proxy script larger than this is not one.
constexpr std::size_t kMaxScript = 1u << 20;

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Keywords of the answer, in any case.
bool IsKeyword(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only ASCII letters are folded, so the locale plays no part; `upper` must already be in
    // capitals.
    const char c = (word[i] >= 'a' && word[i] <= 'z') ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
    if (c != upper[i]) return false;
  }
  return true;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// "host[:port]" as a proxy entry names it: a name or dotted address, or a bracketed IPv6 literal.
bool ParseHostPort(std::string_view text, std::string& out) {
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    // A closing bracket at index 1 means nothing stands between the brackets, so "[]" is refused.
    if (close == std::string_view::npos || close < 2) return false;
    for (const char c : text.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
  } else {
    // The first colon splits the text, so an IPv6 address without brackets fails: "fe80::1" gives
    // host "fe80" and port ":1", whose colon is not a digit.
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
    if (host.empty()) return false;
    for (const char c : host) {
      if (!IsHostChar(c)) return false;
    }
  }
  unsigned value = 80;
  // The host is a prefix of the text, so a colon from host.size() on means a port was announced.
  // This way "proxy:" is refused, while "proxy" keeps port 80.
  if (!port.empty() || text.find(':', host.size()) != std::string_view::npos) {
    // Five digits keep the value at 99999 or less, so it cannot overflow before the range check
    // below.
    if (port.empty() || port.size() > 5) return false;
    value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
  }
  out = std::string(host) + ":" + std::to_string(value);
  return true;
}

}  // namespace

void CHttpProxy::SetProxy(const wchar_t* text, bool automatic) {
  (automatic ? m_scriptAddress : m_fixedProxy) = CString(text ? text : L"");
  m_automatic = automatic;
}

bool CHttpProxy::GetProxyForUrl(const CString& url, CString& proxy) {
  if (!m_automatic) {
    proxy = m_fixedProxy;
    return true;
  }
  if (m_scriptAddress.IsEmpty()) return false;
  EvaluateProxyScript(url, proxy);
  return true;
}

bool CHttpProxy::EvaluateProxyScript(const CString& url, CString& proxy) {
  const std::string narrowUrl = plat::WideToUtf8(url.str());
  plat::UrlComponents parts;
  if (!plat::CrackUrl(narrowUrl, parts)) return false;
  // Scripts compare host names: the port is not part of one.
  const std::string host = parts.hostName;
  // The script is downloaded code: it never sees user names or passwords, nor, for https, the
  // path and query (a login sends its password there), as other browsers do.
  std::string scriptUrl = parts.scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
  if (parts.explicitPort) scriptUrl += ":" + std::to_string(parts.port);
  scriptUrl += parts.scheme == "https" ? "/" : parts.path + parts.extraInfo;

  const std::wstring folder = plat::KnownFolderPath(plat::KnownFolder::Temp);
  if (folder.empty()) return false;
  const std::wstring tempFile = plat::CreateTempFile(folder, L"pac");
  if (tempFile.empty()) return false;
  const std::string scriptPath = plat::WideToUtf8(tempFile);
  std::string answer;
  bool ran = false;
  // Neither a failed download nor a failed run returns here; both leave `ran` false, so the
  // temporary file is unlinked before the result is judged.
  if (SUCCEEDED(plat::DownloadToFile(plat::WideToUtf8(m_scriptAddress.str()), scriptPath, kMaxScript))) {
    ran = plat::RunProxyScript(scriptPath, scriptUrl, host, answer);
  }
  ::unlink(scriptPath.c_str());
  std::string chosen;
  if (!ran || !ParseProxyAnswer(answer, chosen)) return false;
  proxy = CString(chosen.c_str());
  return true;
}

bool ParseProxyAnswer(std::string_view answer, std::string& proxy) {
  while (!answer.empty()) {
    const std::size_t semicolon = answer.find(';');
    const std::string_view entry = Trim(answer.substr(0, semicolon));
    // Cutting the entry off before it is judged lets an unusable one fall through to the next.
    // "SOCKS a:1; PROXY b:3128" skips the first entry and gives "b:3128".
    answer = semicolon == std::string_view::npos ? std::string_view() : answer.substr(semicolon + 1);
    const std::size_t blank = entry.find_first_of(" \t");
    const std::string_view keyword = entry.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? std::string_view() : Trim(entry.substr(blank));
    if (IsKeyword(keyword, "DIRECT") && rest.empty()) {
      proxy.clear();
      return true;
    }
    std::string hostPort;
    if (IsKeyword(keyword, "PROXY") && ParseHostPort(rest, hostPort)) {
      proxy = hostPort;
      return true;
    }
  }
  return false;
}

DWORD ResolveHostName(const char* host, char* out, DWORD* size) {
  if (!host || !size) return ERROR_INVALID_PARAMETER;
  addrinfo hints{};
  // The first lookup accepts only numeric addresses, so those need no name service. EAI_NONAME
  // then means the text is not numeric and is worth a real lookup.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host, nullptr, &hints, &found);
  if (rc == 0) {
    ::freeaddrinfo(found);
    const std::size_t needed = std::strlen(host) + 1;
    if (out && *size >= needed) {
      std::memcpy(out, host, needed);
      return ERROR_SUCCESS;
    }
    *size = static_cast<DWORD>(needed);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (rc != EAI_NONAME) return rc == EAI_MEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INTERNET_NAME_NOT_RESOLVED;
  hints.ai_flags = 0;
  rc = ::getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0) return rc == EAI_MEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INTERNET_NAME_NOT_RESOLVED;
  DWORD result = ERROR_INTERNET_NAME_NOT_RESOLVED;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    if (out && ::getnameinfo(a->ai_addr, a->ai_addrlen, out, *size, nullptr, 0, NI_NUMERICHOST) == 0) {
      result = ERROR_SUCCESS;
    }
    // The first IPv4 entry settles the result even when its text could not be written; later
    // entries are not tried.
    break;
  }
  ::freeaddrinfo(found);
  return result;
}

BOOL IsResolvable(const char* host) {
  char buffer[254];
  DWORD size = sizeof buffer;
  return ResolveHostName(host, buffer, &size) == ERROR_SUCCESS;
}

DWORD GetIPAddress(char* out, DWORD* size) {
  char name[256] = {};
  // The array is zeroed and the call may fill only 254 of its 256 bytes, so the name stays
  // terminated even when it is cut short.
  if (::gethostname(name, 254) != 0) return ERROR_INTERNET_INTERNAL_ERROR;
  return ResolveHostName(name, out, size);
}

BOOL IsInNet(const char* address, const char* destination, const char* mask) {
  if (!address || !destination || !mask) return FALSE;
  const in_addr_t a = ::inet_addr(address);
  const in_addr_t d = ::inet_addr(destination);
  if (a == INADDR_NONE || d == INADDR_NONE) return FALSE;
  // An all-ones mask reads as INADDR_NONE too, and is valid.
  const in_addr_t m = ::inet_addr(mask);
  return (a & m) == d;
}

}  // namespace Vekra
