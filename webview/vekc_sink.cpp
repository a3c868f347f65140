/*
 * Turns the host's end-of-load call into a bitmap and a completion for the worker. LoadCompleted
 * finds the worker through a weak pointer, asks it for the size its slot requested, decodes the
 * stream against that size and hands status and bitmap to Completion. The bitmap belongs to the
 * sink throughout and is deleted once Completion returns. The decoder checks the whole header
 * before it allocates or draws anything.
 */
#include "webview/vekc_sink.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "webview/vekc_thread.h"

namespace {

constexpr LONG kMaxSide = 4096;
constexpr std::size_t kInfoBytes = 44;  // the header and one colour entry
constexpr std::size_t kHeaderBytes = kInfoBytes + 4;

// A read may succeed with fewer bytes than asked; that counts as failure here.
bool ReadExact(IStream* stream, void* buffer, ULONG bytes) {
  ULONG read = 0;
  return SUCCEEDED(stream->Read(buffer, bytes, &read)) && read == bytes;
}

// Bytes left after the stream's current position, or nothing when the stream cannot say.
bool RemainingBytes(IStream* stream, ULONGLONG& remaining) {
  ULARGE_INTEGER here{}, end{};
  LARGE_INTEGER zero{};
  // Seeking by zero yields the position; the move to the end is undone so that the caller reads on
  // where it was.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here))) return false;
  if (FAILED(stream->Seek(zero, STREAM_SEEK_END, &end))) return false;
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
  if (FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr))) return false;
  remaining = end.QuadPart >= here.QuadPart ? end.QuadPart - here.QuadPart : 0;
  return true;
}

}  // namespace

HRESULT DecodePictureStream(IStream* stream, LONG width, LONG height, HBITMAP* bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  if (!stream) return E_FAIL;

  BITMAPINFO info{};
  static_assert(sizeof(BITMAPINFO) == kInfoBytes);
  std::int32_t count = 0;
  if (!ReadExact(stream, &info, kInfoBytes) || !ReadExact(stream, &count, sizeof count)) return E_FAIL;
  const BITMAPINFOHEADER& h = info.bmiHeader;
  if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return E_FAIL;
  if (h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32) return E_FAIL;
  // A negative height, meaning rows stored top-down, is refused too. At the limits, 4096 x 4096 at
  // 32 bits gives 67108864 bytes, so n fits a ULONG.
  if (h.biWidth < 1 || h.biWidth > kMaxSide || h.biHeight < 1 || h.biHeight > kMaxSide) return E_FAIL;
  if (h.biWidth != width || h.biHeight != height) return E_FAIL;
  // Rows are padded to four bytes: 101 pixels of 24 bits are 2424 bits, which gives 76 units of 32
  // bits, or 304 bytes.
  const std::size_t stride = (static_cast<std::size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  const std::size_t n = stride * static_cast<std::size_t>(h.biHeight);
  if (count < 0 || static_cast<std::size_t>(count) != n) return E_FAIL;
  ULONGLONG remaining = 0;
  if (!RemainingBytes(stream, remaining) || remaining < n) return E_FAIL;

  HDC screen = GetDC(nullptr);
  if (!screen) return E_FAIL;
  std::vector<BYTE> bits;
  try {
    bits.resize(n);
  } catch (const std::bad_alloc&) {
    ReleaseDC(nullptr, screen);
    // The client turns a success without a picture into a failed page.
    return S_OK;
  }
  if (!ReadExact(stream, bits.data(), static_cast<ULONG>(n))) {
    ReleaseDC(nullptr, screen);
    return E_FAIL;
  }
  // A bitmap of the screen's format, filled from the stream's own description of the bits.
  HBITMAP made = CreateCompatibleBitmap(screen, h.biWidth, h.biHeight);
  HRESULT hr = E_FAIL;
  if (made && SetDIBits(screen, made, 0, static_cast<UINT>(h.biHeight), bits.data(), &info, DIB_RGB_COLORS) ==
                  h.biHeight) {
    *bitmap = made;
    hr = S_OK;
  } else if (made) {
    DeleteObject(made);
  }
  ReleaseDC(nullptr, screen);
  return hr;
}

CVekcSink::CVekcSink(std::weak_ptr<CVekcThread> thread, int slotNumber)
    : m_thread(std::move(thread)), m_slotNumber(slotNumber) {
  plat::com::LockModule();
}

CVekcSink::~CVekcSink() { plat::com::UnlockModule(); }

HRESULT CVekcSink::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ICacheVekCallback) {
    *object = static_cast<ICacheVekCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CVekcSink::Release() {
  // The count is kept in a local because the object may be gone before the return.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CVekcSink::LoadCompleted(ULONG httpResponse, HRESULT status, ULONG loadingID, IUnknown* pictureStream) {
  // A strong pointer in the sink would form a cycle, as the worker holds the session and the
  // session the sink.
  const std::shared_ptr<CVekcThread> thread = m_thread.lock();
  if (!thread) return S_OK;
  HBITMAP bitmap = nullptr;
  if (pictureStream && status != BITMAPBROWSER_E_TIMEOUT) {
    IStream* stream = nullptr;
    LONG width = 0, height = 0;
    // An unknown slot gives 0 x 0, which no picture passes.
    thread->RequestedSize(m_slotNumber, width, height);
    if (SUCCEEDED(pictureStream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) && stream) {
      status = DecodePictureStream(stream, width, height, &bitmap);
      stream->Release();
    } else {
      status = E_FAIL;
    }
  }
  thread->Completion(static_cast<std::int32_t>(httpResponse), status, bitmap, m_slotNumber,
                     static_cast<std::int32_t>(loadingID));
  if (bitmap) DeleteObject(bitmap);
  return S_OK;
}
