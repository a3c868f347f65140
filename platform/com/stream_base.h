// Internal: what the in-memory streams share whatever holds their bytes (a global block, shared
// memory): reference counting, reading, seeking, copying and the unsupported operations.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/com/stream.h"

namespace plat::com::detail {

class CMemoryStreamBase : public IStream {
public:
  // `ownIid` is the private identity callers use to recognise the kind of stream.
  explicit CMemoryStreamBase(const IID& ownIid) : m_ownIid(ownIid) {}

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** copy) override {
    if (copy) *copy = nullptr;
    return E_NOTIMPL;
  }

protected:
  virtual ~CMemoryStreamBase() = default;

  virtual std::size_t Size() const = 0;
  // The bytes, valid until UnlockBytes; null when the stream is empty.
  virtual BYTE* LockBytes() = 0;
  virtual void UnlockBytes() {}
  // Makes the bytes up to `end` writable (growing with zeros as needed); false when it cannot.
  virtual bool PrepareWrite(std::size_t end) = 0;

  std::size_t m_pos = 0;

private:
  std::atomic<ULONG> m_refs{1};
  IID m_ownIid;
};

}  // namespace plat::com::detail
