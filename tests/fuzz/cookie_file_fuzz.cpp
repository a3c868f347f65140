// A text cookie file as the setup program reads it from the user's cookie folder.
#include <cstdint>
#include <string>

#include "zudo/cookie_file/cookie_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)ParseCookieText(bytes, L"lastvkx");
  (void)ParseCookieText(bytes, L"last-register");
  return 0;
}
