// The user's proxy choice and the proxy it gives for a URL: a fixed "address:port", or the answer
// of an automatic proxy-configuration script fetched from its address before every evaluation.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// Error codes of the name-resolution helpers.
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;

namespace Vekra {

class CHttpProxy {
public:
  CHttpProxy() = default;
  virtual ~CHttpProxy() = default;

  // Keeps `text` (empty when null) as the script address when `automatic`, else as the fixed
  // proxy; the other text keeps its value.
  void SetProxy(const wchar_t* text, bool automatic);
  const CString& FixedProxy() const { return m_fixedProxy; }
  const CString& ScriptAddress() const { return m_scriptAddress; }
  bool IsAutomatic() const { return m_automatic; }

  // Not automatic: the fixed proxy (empty: direct), true. Automatic without a script address:
  // false, `proxy` untouched. Otherwise the script's answer when it gives one (else `proxy`
  // keeps what the caller put there), true.
  bool GetProxyForUrl(const CString& url, CString& proxy);
  // Fetches the script into a private temporary file, runs it for the URL and reads its answer.
  // False, with `proxy` untouched, on any failure or when the answer holds no usable entry.
  bool EvaluateProxyScript(const CString& url, CString& proxy);

private:
  CString m_fixedProxy;
  CString m_scriptAddress;
  bool m_automatic = false;
};

// The first usable entry of a script's answer ("PROXY a:1; DIRECT"): "DIRECT" gives an empty
// text, "PROXY host[:port]" gives "host:port" (port 80 when missing). False when no entry is usable.
[[nodiscard]] bool ParseProxyAnswer(std::string_view answer, std::string& proxy);

// The helpers that the proxy script's name functions stand on.

// The host's address as dotted text into out (*size bytes): a numeric host is copied as it is
// (ERROR_INSUFFICIENT_BUFFER with *size set to what it needs when it does not fit); a name is
// looked up and its first IPv4 address written. 0, or ERROR_NOT_ENOUGH_MEMORY or
// ERROR_INTERNET_NAME_NOT_RESOLVED.
DWORD ResolveHostName(const char* host, char* out, DWORD* size);
BOOL IsResolvable(const char* host);
// The address of this machine's host name; ERROR_INTERNET_INTERNAL_ERROR without a host name.
DWORD GetIPAddress(char* out, DWORD* size);
// Whether address AND mask equals destination; false when the address or the destination is not
// a dotted address.
BOOL IsInNet(const char* address, const char* destination, const char* mask);

}  // namespace Vekra
