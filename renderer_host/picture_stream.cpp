/*
 * Packs a page's picture into the stream layout given in the header, from either a GDI bitmap or a
 * 32-bit picture. The first form fills a locked global block and then wraps it in a stream; the
 * second writes a header and the rows one by one into a shared-memory stream. Both work out the
 * sizes first and hand out a stream only when it is complete.
 */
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
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4 gives 12
  // bytes.
  const std::size_t stride = PictureStride(info.bmWidth, info.bmBitsPixel);
  const std::size_t n = stride * static_cast<std::size_t>(info.bmHeight);
  // The pixel size is stored as a signed 32-bit number; this keeps it, and the whole block with
  // its 48 header bytes, within that range.
  if (n > static_cast<std::size_t>(std::numeric_limits<LONG>::max()) - kPictureHeaderBytes) return E_OUTOFMEMORY;

  // Zeroed memory supplies the 4 zero bytes at offset 40, between the header and the size.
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
  // The positive height in the header asks for the rows bottom-up. GetDIBits may write a colour
  // table behind the header it is given, hence the separate copy: in the block, the pixels would
  // be in its way.
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), bytes + kPictureHeaderBytes,
            reinterpret_cast<BITMAPINFO*>(conversion.data()), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  GlobalUnlock(block);

  // TRUE gives the block to the stream, which frees it on its last release; after a failure it is
  // still ours to free.
  const HRESULT hr = CreateStreamOnHGlobal(block, TRUE, stream);
  if (FAILED(hr)) GlobalFree(block);
  return hr;
}

HRESULT MakePictureStream(const plat::gecko::Picture& picture, IStream** stream) {
  if (!stream) return E_FAIL;
  *stream = nullptr;
  // The exact size matters, because the loop below reads a full row from At for each y.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.bgra.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
    return E_FAIL;
  // With 32 bits a row needs no padding, so the stride is width * 4, the same as in the source:
  // 800 x 600 gives 3200 bytes a row and 1920048 in all.
  const std::size_t stride = PictureStride(picture.width, 32);
  const std::size_t n = stride * static_cast<std::size_t>(picture.height);
  if (n > static_cast<std::size_t>(std::numeric_limits<LONG>::max()) - kPictureHeaderBytes) return E_OUTOFMEMORY;

  BYTE head[kPictureHeaderBytes] = {};
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = picture.width;
  header.biHeight = picture.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  std::memcpy(head, &header, sizeof header);
  const LONG size = static_cast<LONG>(n);
  std::memcpy(head + 44, &size, sizeof size);

  IStream* out = nullptr;
  if (FAILED(CreateStreamOnSharedMemory(&out))) return E_OUTOFMEMORY;
  ULARGE_INTEGER total{};
  total.QuadPart = kPictureHeaderBytes + n;
  // One size for the memory, then the rows bottom-up.
  bool ok = SUCCEEDED(out->SetSize(total)) && SUCCEEDED(out->Write(head, sizeof head, nullptr));
  for (int y = picture.height - 1; ok && y >= 0; --y)
    ok = SUCCEEDED(out->Write(picture.At(0, y), static_cast<ULONG>(stride), nullptr));
  if (!ok) {
    out->Release();
    return E_OUTOFMEMORY;
  }
  // Writing left the position at the end; the reader expects to begin at 0.
  out->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  *stream = out;
  return S_OK;
}

}  // namespace vekc
