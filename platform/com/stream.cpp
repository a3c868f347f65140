/*
 * Provides an IStream whose bytes live in a global memory block, and gets the block back from such
 * a stream. The base class does the stream work through the size, lock and write hooks overridden
 * here. The size is asked of the block each time, so no second copy of it can go stale.
 */
#include "platform/com/stream.h"

#include "platform/base/global_memory.h"
#include "platform/com/stream_base.h"

namespace {

// Private identity, so GetHGlobalFromStream recognises its own streams.
constexpr IID kIID_HGlobalStream{0x5645B001, 0x0C0A, 0x4E11, {0x8F, 0x3A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

class HGlobalStream final : public plat::com::detail::CMemoryStreamBase {
public:
  HGlobalStream(HGLOBAL block, bool deleteOnRelease)
      : CMemoryStreamBase(kIID_HGlobalStream), m_block(block), m_delete(deleteOnRelease) {}

  HGLOBAL block() const { return m_block; }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > SIZE_MAX) return STG_E_MEDIUMFULL;
    return GlobalReAlloc(m_block, static_cast<std::size_t>(size.QuadPart), GMEM_MOVEABLE | GMEM_ZEROINIT)
               ? S_OK
               : STG_E_MEDIUMFULL;
  }

private:
  ~HGlobalStream() override {
    if (m_delete) GlobalFree(m_block);
  }

  std::size_t Size() const override { return GlobalSize(m_block); }
  BYTE* LockBytes() override { return static_cast<BYTE*>(GlobalLock(m_block)); }
  void UnlockBytes() override { GlobalUnlock(m_block); }
  // Only grows the block: with 10 bytes, an `end` of 6 changes nothing and 14 reallocates, the new
  // bytes starting as zero.
  bool PrepareWrite(std::size_t end) override {
    return end <= GlobalSize(m_block) || GlobalReAlloc(m_block, end, GMEM_MOVEABLE | GMEM_ZEROINIT);
  }

  HGLOBAL m_block;
  bool m_delete;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  // A block made here also follows `deleteOnRelease`; when that is FALSE, the caller must fetch
  // and free it.
  if (!block) {
    block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
  }
  *stream = new HGlobalStream(block, deleteOnRelease != FALSE);
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
  if (!stream || !block) return E_INVALIDARG;
  void* own = nullptr;
  // Only HGlobalStream is built with this IID, which is what makes the downcast below valid.
  if (FAILED(stream->QueryInterface(kIID_HGlobalStream, &own))) return E_INVALIDARG;
  auto* s = static_cast<IStream*>(own);
  *block = static_cast<HGlobalStream*>(s)->block();
  s->Release();
  return S_OK;
}
