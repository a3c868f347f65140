// A renderer's picture read into a skin's page and taken over by its page record; the input's
// first bytes choose the picture's size and depth and the skin's render size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "city/city3d.h"
#include "city/page_pool.h"
#include "city/skin_table.h"
#include "platform/gdi/wingdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  static CGenerateQuadPool* const pool = new CGenerateQuadPool();
  static CSkinInfo* const skin = new CSkinInfo();
  static CGenerateQuadSlot& slot = []() -> CGenerateQuadSlot& {
    CGenerateQuadSlot& made = pool->Insert(1);
    made.item = skin;
    skin->jobId = 1;
    return made;
  }();
  // Pictures up to 255 x 255 (larger ones only slow the run), pages of any size the bytes give.
  const int width = (data[0] | (data[1] << 8)) & 0xFF;
  const int height = (data[2] | (data[3] << 8)) & 0xFF;
  const WORD depth = (data[4] & 3) == 0 ? 16 : (data[4] & 3) == 1 ? 24 : 32;
  const bool topDown = data[4] & 4;
  skin->width = static_cast<std::int16_t>(data[5] | (data[6] << 8));
  skin->height = static_cast<std::int16_t>(data[7] | (data[8] << 8));
  skin->flags = data[9] & 1 ? kSkinFlagInSlot : 0;
  data += 10;
  size -= 10;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = topDown ? -height : height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = depth;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (picture && bits) {
    const std::size_t stride = (static_cast<std::size_t>(width) * depth / 8 + 3) & ~std::size_t{3};
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    std::memcpy(bits, data, size < bytes ? size : bytes);
  }
  std::vector<BYTE> pixels;
  if (data[-1] & 2) {
    // Straight into the record's buffer, as the city takes a page.
    slot.state = 5;
    CPageBitmapUpdate update{{1, 2, 3, 4}, 1, skin->width, skin->height, nullptr, 0, {}};
    const int width = skin->width, height = skin->height;
    update.fill = [picture, width, height](BYTE* page, std::size_t bytes) {
      return ReadPagePictureInto(picture, width, height, page, bytes);
    };
    (void)pool->AcceptBitmap(1, update);
  } else if (ReadPagePicture(picture, skin->width, skin->height, pixels)) {
    slot.state = 5;
    CPageBitmapUpdate update{{1, 2, 3, 4}, 1, skin->width, skin->height, pixels.data(), pixels.size(), {}};
    (void)pool->AcceptBitmap(1, update);
  }
  if (picture) DeleteObject(picture);
  return 0;
}
