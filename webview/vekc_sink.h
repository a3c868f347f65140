// The callback object the host calls when a load ends, and the decoder of its picture stream.
#pragma once

#include <atomic>
#include <memory>

#include "renderer_host/interface/interfaces.h"
#include "webview/vekc_callback.h"

class CVekcThread;

// The picture stream as a bitmap: a 40-byte header and one colour entry, the int32 byte count n,
// then n bytes of rows. The stream must describe exactly the requested size (1 to 4096 pixels
// each way, rows bottom-up), 1 plane, 16, 24 or 32 bits, n = stride x height, and hold all n
// bytes; anything else is E_FAIL before the pixel buffer is allocated. S_OK with no bitmap when
// the buffer cannot be had.
[[nodiscard]] HRESULT DecodePictureStream(IStream* stream, LONG width, LONG height, HBITMAP* bitmap);

class CVekcSink final : public plat::com::DispatchImpl<ICacheVekCallback> {
public:
  CVekcSink(std::weak_ptr<CVekcThread> thread, int slotNumber);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  // Always S_OK: the host has nothing to do with our failures.
  HRESULT LoadCompleted(ULONG httpResponse, HRESULT status, ULONG loadingID, IUnknown* pictureStream) override;

private:
  ~CVekcSink();

  std::atomic<ULONG> m_refs{1};
  std::weak_ptr<CVekcThread> m_thread;
  const int m_slotNumber;
};
