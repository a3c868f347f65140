// The page-renderer client's picture decoder on arbitrary streams; the requested size is the one
// the stream claims, so the checks past the size are reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/base/global_memory.h"
#include "platform/com/stream.h"
#include "webview/vekc_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LONG width = 0, height = 0;
  if (size >= 12) {
    std::memcpy(&width, data + 4, 4);
    std::memcpy(&height, data + 8, 4);
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return 0;
  if (size) std::memcpy(GlobalLock(block), data, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return 0;
  }
  HBITMAP bitmap = nullptr;
  if (SUCCEEDED(DecodePictureStream(stream, width, height, &bitmap)) && bitmap) DeleteObject(bitmap);
  stream->Release();
  return 0;
}
