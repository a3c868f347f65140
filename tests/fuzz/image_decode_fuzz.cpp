// Outside image files into the shared decoder: every input must end in a picture or an error.
#include <cstddef>
#include <cstdint>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::image::Picture picture;
  if (plat::image::Decode(data, size, &picture) == plat::image::Error::None) {
    if (picture.bgra.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) __builtin_trap();
  }
  plat::image::Format format;
  (void)plat::image::Sniff(data, size, &format);
  return 0;
}
