#include "platform/com/stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/base/global_memory.h"

namespace {

// Private identity, so GetHGlobalFromStream recognises its own streams.
constexpr IID kIID_HGlobalStream{0x5645B001, 0x0C0A, 0x4E11, {0x8F, 0x3A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

class HGlobalStream final : public IStream {
public:
  HGlobalStream(HGLOBAL block, bool deleteOnRelease) : m_block(block), m_delete(deleteOnRelease) {}

  HGLOBAL block() const { return m_block; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream || riid == kIID_HGlobalStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      if (m_delete) GlobalFree(m_block);
      delete this;
    }
    return left;
  }

  HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    const std::size_t size = GlobalSize(m_block);
    const std::size_t n = m_pos >= size ? 0 : std::min<std::size_t>(bytes, size - m_pos);
    if (n) {
      const auto* data = static_cast<const char*>(GlobalLock(m_block));
      std::memcpy(buffer, data + m_pos, n);
      GlobalUnlock(m_block);
    }
    m_pos += n;
    if (read) *read = static_cast<ULONG>(n);
    return n < bytes ? S_FALSE : S_OK;
  }

  HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    if (!bytes) return S_OK;
    const std::size_t end = m_pos + bytes;
    if (end > GlobalSize(m_block) && !GlobalReAlloc(m_block, end, GMEM_MOVEABLE | GMEM_ZEROINIT))
      return STG_E_MEDIUMFULL;
    auto* data = static_cast<char*>(GlobalLock(m_block));
    std::memcpy(data + m_pos, buffer, bytes);
    GlobalUnlock(m_block);
    m_pos = end;
    if (written) *written = bytes;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(m_pos); break;
      case STREAM_SEEK_END: base = static_cast<std::int64_t>(GlobalSize(m_block)); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    m_pos = static_cast<std::size_t>(target);
    if (newPosition) newPosition->QuadPart = m_pos;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > SIZE_MAX) return STG_E_MEDIUMFULL;
    return GlobalReAlloc(m_block, static_cast<std::size_t>(size.QuadPart), GMEM_MOVEABLE | GMEM_ZEROINIT)
               ? S_OK
               : STG_E_MEDIUMFULL;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    const std::size_t size = GlobalSize(m_block);
    const std::size_t n = m_pos >= size ? 0 : static_cast<std::size_t>(std::min<ULONGLONG>(bytes.QuadPart, size - m_pos));
    const auto* data = static_cast<const char*>(GlobalLock(m_block));
    std::size_t done = 0;
    HRESULT hr = S_OK;
    while (done < n && SUCCEEDED(hr)) {
      const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n - done, 1u << 30));
      ULONG w = 0;
      hr = target->Write(data + m_pos + done, chunk, &w);
      done += w;
      if (w == 0) break;
    }
    GlobalUnlock(m_block);
    m_pos += n;
    if (read) read->QuadPart = n;
    if (written) written->QuadPart = done;
    return FAILED(hr) ? hr : S_OK;
  }

  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(m_block);
    return S_OK;
  }
  HRESULT Clone(IStream** copy) override {
    if (copy) *copy = nullptr;
    return E_NOTIMPL;
  }

private:
  ~HGlobalStream() = default;

  std::atomic<ULONG> m_refs{1};
  HGLOBAL m_block;
  bool m_delete;
  std::size_t m_pos = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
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
  if (FAILED(stream->QueryInterface(kIID_HGlobalStream, &own))) return E_INVALIDARG;
  auto* s = static_cast<IStream*>(own);
  *block = static_cast<HGlobalStream*>(s)->block();
  s->Release();
  return S_OK;
}
