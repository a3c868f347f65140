// Outside .ico and .cur files into the cursor reader: every input ends in a picture or a refusal.
#include <cstddef>
#include <cstdint>

#include "platform/input/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::input::CursorImage image;
  if (plat::input::ReadCursorFile(data, size, &image)) {
    if (image.width <= 0 || image.height <= 0 ||
        image.bgra.size() != static_cast<std::size_t>(image.width) * image.height * 4)
      __builtin_trap();
    if (image.hotSpot.x < 0 || image.hotSpot.x >= image.width || image.hotSpot.y < 0 ||
        image.hotSpot.y >= image.height)
      __builtin_trap();
  }
  return 0;
}
