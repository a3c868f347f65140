// URL text from pages and servers: percent-unescaping, the web-address test, cracking into parts
// and building back, and the UTF-8 decoding under them.
#include <cstdint>
#include <string>

#include "core/url_utils.h"
#include "platform/http/url.h"
#include "platform/text/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = plat::Utf8ToWide(bytes);
  const std::wstring unescaped = UrlUnescape(wide);
  if (unescaped.size() > wide.size()) __builtin_trap();
  (void)IsHttpUrl(wide.c_str());
  CString encoded;
  const CString in(unescaped);
  (void)UrlEncodeText(&in, &encoded);

  plat::UrlComponents parts;
  if (plat::CrackUrl(bytes, parts)) {
    plat::UrlComponents again;
    (void)plat::CrackUrl(plat::BuildUrl(parts), again);
    (void)plat::HostAndPort(parts);
  }
  return 0;
}
