/*
 * Implements the in-memory streams on four hooks a derived class supplies: Size, LockBytes,
 * UnlockBytes and PrepareWrite. Read, Write and CopyTo clamp or grow first, then copy between
 * LockBytes and UnlockBytes, and all three work from the shared position m_pos, which Seek moves.
 * The reference count is atomic, but nothing here guards m_pos, so concurrent use needs a lock
 * outside.
 */
#include "platform/com/stream_base.h"

#include <algorithm>
#include <cstring>

namespace plat::com::detail {

HRESULT CMemoryStreamBase::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream || riid == m_ownIid) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CMemoryStreamBase::Release() {
  // The count is kept in a local because the member is gone after delete this.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CMemoryStreamBase::Read(void* buffer, ULONG bytes, ULONG* read) {
  if (!buffer && bytes) return STG_E_INVALIDPOINTER;
  const std::size_t size = Size();
  // Seek may leave the position past the end; testing that first keeps the unsigned subtraction
  // from wrapping. With size 10, position 8 and 5 bytes asked, n is 2 and the result is S_FALSE.
  const std::size_t n = m_pos >= size ? 0 : std::min<std::size_t>(bytes, size - m_pos);
  if (n) {
    std::memcpy(buffer, LockBytes() + m_pos, n);
    UnlockBytes();
  }
  m_pos += n;
  if (read) *read = static_cast<ULONG>(n);
  return n < bytes ? S_FALSE : S_OK;
}

HRESULT CMemoryStreamBase::Write(const void* buffer, ULONG bytes, ULONG* written) {
  if (written) *written = 0;
  if (!buffer && bytes) return STG_E_INVALIDPOINTER;
  if (!bytes) return S_OK;
  const std::size_t end = m_pos + bytes;
  // Must come before LockBytes, since growing may move the bytes. Writing 2 bytes at position 10
  // of a 4-byte stream asks for 12, and bytes 4 to 9 become zeros.
  if (!PrepareWrite(end)) return STG_E_MEDIUMFULL;
  std::memcpy(LockBytes() + m_pos, buffer, bytes);
  UnlockBytes();
  m_pos = end;
  if (written) *written = bytes;
  return S_OK;
}

HRESULT CMemoryStreamBase::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  std::int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(m_pos); break;
    case STREAM_SEEK_END: base = static_cast<std::int64_t>(Size()); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  const std::int64_t target = base + move.QuadPart;
  // Only positions before the start are refused; one past the end is kept, and the stream grows
  // only when written there.
  if (target < 0) return STG_E_INVALIDFUNCTION;
  m_pos = static_cast<std::size_t>(target);
  if (newPosition) newPosition->QuadPart = m_pos;
  return S_OK;
}

HRESULT CMemoryStreamBase::CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read,
                                  ULARGE_INTEGER* written) {
  if (!target) return STG_E_INVALIDPOINTER;
  const std::size_t size = Size();
  const std::size_t n =
      m_pos >= size ? 0 : static_cast<std::size_t>(std::min<ULONGLONG>(bytes.QuadPart, size - m_pos));
  std::size_t done = 0;
  HRESULT hr = S_OK;
  if (n) {
    const BYTE* data = LockBytes();
    while (done < n && SUCCEEDED(hr)) {
      // Write takes a 32-bit count, so larger copies go in pieces of at most 1 GiB.
      const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n - done, 1u << 30));
      ULONG w = 0;
      hr = target->Write(data + m_pos + done, chunk, &w);
      done += w;
      // A target that reports success but takes nothing would otherwise keep the loop running
      // forever.
      if (w == 0) break;
    }
    UnlockBytes();
  }
  m_pos += n;
  if (read) read->QuadPart = n;
  if (written) written->QuadPart = done;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CMemoryStreamBase::Stat(STATSTG* stat, DWORD) {
  if (!stat) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = Size();
  return S_OK;
}

}  // namespace plat::com::detail
