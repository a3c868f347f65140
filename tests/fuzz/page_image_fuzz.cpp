// A page image update from the renderer, taken over into a page record as a block and as a
// bitmap; the input's first bytes choose the skin's size and the update's status.
#include <cstdint>
#include <cstring>
#include <vector>

#include "city/page_pool.h"
#include "city/skin_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  static CGenerateQuadPool* const pool = new CGenerateQuadPool();
  static CSkinInfo* const skin = new CSkinInfo();
  static CGenerateQuadSlot& slot = [] () -> CGenerateQuadSlot& {
    CGenerateQuadSlot& made = pool->Insert(1);
    made.item = skin;
    skin->jobId = 1;
    return made;
  }();
  skin->width = data[0] | (data[1] << 8);
  skin->height = data[2] | (data[3] << 8);
  skin->flags = data[4] & 1 ? kSkinFlagInSlot : 0;
  const int status = data[5] & 3;
  data += 6;
  size -= 6;

  // The block as it arrives, and spread out to a full buffer so the length word is reached.
  slot.state = 5;
  CPageImageUpdate update{{1, 2, 3, 4}, data, size, status};
  (void)pool->AcceptImage(1, update);
  static std::vector<BYTE> block(kPageBufferBytes, 0);
  std::memset(block.data(), 0, 64);
  std::memset(block.data() + kPageLengthOffset, 0, 4);
  std::memcpy(block.data(), data, size < 64 ? size : 64);
  if (size >= 68) std::memcpy(block.data() + kPageLengthOffset, data + 64, 4);
  update.block = block.data();
  update.blockSize = block.size();
  (void)pool->AcceptImage(1, update);

  if (size >= 8) {
    std::int32_t width, height;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    CPageBitmapUpdate bitmap{{0, 0, 0, 0}, status, width, height, data + 8, size - 8};
    (void)pool->AcceptBitmap(1, bitmap);
  }
  return 0;
}
