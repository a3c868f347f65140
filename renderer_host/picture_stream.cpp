#include "renderer_host/picture_stream.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/base/global_memory.h"

namespace vekc {

HRESULT MakePictureStream(HBITMAP bitmap, IStream** stream) {
  if (!bitmap || !stream) return E_FAIL;
  *stream = nullptr;
  BITMAP info{};
  if (GetObject(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return E_FAIL;
  const std::size_t stride = PictureStride(info.bmWidth, info.bmBitsPixel);
  const std::size_t n = stride * static_cast<std::size_t>(info.bmHeight);
  if (n > static_cast<std::size_t>(std::numeric_limits<LONG>::max()) - kPictureHeaderBytes) return E_OUTOFMEMORY;

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kPictureHeaderBytes + n);
  if (!block) return E_OUTOFMEMORY;
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = info.bmWidth;
  header.biHeight = info.bmHeight;
  header.biPlanes = info.bmPlanes;
  header.biBitCount = info.bmBitsPixel;
  header.biCompression = BI_RGB;
  std::memcpy(bytes, &header, sizeof header);
  const LONG size = static_cast<LONG>(n);
  std::memcpy(bytes + 44, &size, sizeof size);

  // Room for a full colour table, so that a display of 8 bits or fewer converts safely.
  std::vector<BYTE> conversion(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  std::memcpy(conversion.data(), &header, sizeof header);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), bytes + kPictureHeaderBytes,
            reinterpret_cast<BITMAPINFO*>(conversion.data()), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  GlobalUnlock(block);

  const HRESULT hr = CreateStreamOnHGlobal(block, TRUE, stream);
  if (FAILED(hr)) GlobalFree(block);
  return hr;
}

}  // namespace vekc
