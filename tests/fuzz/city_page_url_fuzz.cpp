// A page address from a room or village document made absolute, in web and local mode: the
// result is empty, a product command, a web address, or a path inside the room's folder.
#include <cstdint>
#include <cwctype>
#include <string>

#include "city/city.h"

namespace {

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static CCity* const city = [] {
    auto* made = new CCity();
    made->SetServerUrl(L"http", L"pages.example", L"/v/room.xml", 8080);
    made->SetLocalBase(L"/home/u/rooms/room.vkx", L"/home/u");
    return made;
  }();
  const bool local = (data[0] & 1) != 0;
  CString url(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  city->MakeAbsoluteUrl(url, local);
  const std::wstring& out = url.str();
  if (out.empty() || StartsWithNoCase(out, L"VekCity:") || StartsWithNoCase(out, L"http://") ||
      StartsWithNoCase(out, L"https://"))
    return 0;
  if (local && (out == L"/home/u/rooms" || out.rfind(L"/home/u/rooms/", 0) == 0) &&
      out.find(L"/../") == std::wstring::npos && !out.ends_with(L"/.."))
    return 0;
  __builtin_trap();
}
