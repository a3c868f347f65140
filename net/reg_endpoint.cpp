/*
 * Works out where the registration request goes and whether an address may carry the user's
 * credentials. The server comes from the machine hive or falls back to the built-in default, and
 * its scheme, host and port are then joined with the fixed path.
 */
#include "net/reg_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <strings.h>

#include "core/settings.h"
#include "platform/http/url.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"

namespace {

bool IsLoopbackHost(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return strcasecmp(host.c_str(), "localhost") == 0;
}

}  // namespace

std::wstring GetRegistrationServer() {
  plat::RegKey key;
  std::wstring text;
  if (key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath) != ERROR_SUCCESS ||
      key.QueryString(kRegistrationServerValue, text) != ERROR_SUCCESS || text.empty())
    return kDefaultRegistrationServer;
  return text;
}

bool SetRegistrationServer(const std::wstring& server) {
  plat::RegKey key;
  return key.Create(plat::Hive::LocalMachine, CVekSettings::kKeyPath) == ERROR_SUCCESS &&
         key.SetString(kRegistrationServerValue, server) == ERROR_SUCCESS;
}

CString RegistrationEndpoint() {
  plat::UrlComponents parts;
  if (!plat::CrackUrl(plat::WideToUtf8(GetRegistrationServer()), parts)) return CString();
  return CString(plat::Utf8ToWide(parts.scheme + "://" + plat::HostAndPort(parts) + "/register"));
}

bool IsCredentialEndpointAllowed(const CString& url) {
  plat::UrlComponents parts;
  if (!plat::CrackUrl(plat::WideToUtf8(url.view()), parts)) return false;
  if (parts.scheme == "https") return true;
  return parts.scheme == "http" && IsLoopbackHost(parts.hostName);
}

CString UrlWithoutQuery(const CString& url) {
  const std::wstring text(url.view());
  // With neither mark present, find_first_of gives npos and substr keeps the whole text.
  return CString(text.substr(0, text.find_first_of(L"?#")));
}
