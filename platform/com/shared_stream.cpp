#include "platform/com/shared_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Private identity, so the marshaller recognises these streams.
constexpr IID kIID_SharedStream{0x5645B002, 0x0C0A, 0x4E11, {0x8F, 0x3A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x67}};
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

int NewMemory() { return ::memfd_create("vek-stream", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

// A read-only view that does not count as a writable mapping, so the memory can still be sealed.
BYTE* MapReadOnly(int fd, std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<BYTE*>(p);
}

class SharedStream final : public IStream {
public:
  // Takes `fd` (-1: none kept) and the mapping `data` of its `size` bytes; a sealed stream's
  // mapping is read-only.
  SharedStream(int fd, BYTE* data, std::size_t size, bool sealed)
      : m_fd(fd), m_data(data), m_size(size), m_readOnly(sealed), m_sealed(sealed) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream || riid == kIID_SharedStream) {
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
    if (left == 0) delete this;
    return left;
  }

  HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    const std::size_t n = m_pos >= m_size ? 0 : std::min<std::size_t>(bytes, m_size - m_pos);
    if (n) std::memcpy(buffer, m_data + m_pos, n);
    m_pos += n;
    if (read) *read = static_cast<ULONG>(n);
    return n < bytes ? S_FALSE : S_OK;
  }

  HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    if (!bytes) return S_OK;
    const std::size_t end = m_pos + bytes;
    if (FAILED(Resize(std::max(end, m_size)))) return STG_E_MEDIUMFULL;
    std::memcpy(m_data + m_pos, buffer, bytes);
    m_pos = end;
    if (written) *written = bytes;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(m_pos); break;
      case STREAM_SEEK_END: base = static_cast<std::int64_t>(m_size); break;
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
    return Resize(static_cast<std::size_t>(size.QuadPart));
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    const std::size_t n =
        m_pos >= m_size ? 0 : static_cast<std::size_t>(std::min<ULONGLONG>(bytes.QuadPart, m_size - m_pos));
    std::size_t done = 0;
    HRESULT hr = S_OK;
    while (done < n && SUCCEEDED(hr)) {
      const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n - done, 1u << 30));
      ULONG w = 0;
      hr = target->Write(m_data + m_pos + done, chunk, &w);
      done += w;
      if (w == 0) break;
    }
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
    stat->cbSize.QuadPart = m_size;
    return S_OK;
  }
  HRESULT Clone(IStream** copy) override {
    if (copy) *copy = nullptr;
    return E_NOTIMPL;
  }

  HRESULT Share(std::uint64_t maxBytes, int& fd, std::uint64_t& size, std::uint64_t& position) {
    fd = -1;
    if (m_size > maxBytes) return E_OUTOFMEMORY;
    // Received memory keeps no descriptor: passed on, it goes as a copy of its own.
    if (m_fd < 0 && FAILED(Detach())) return E_OUTOFMEMORY;
    if (!m_readOnly) {
      BYTE* view = nullptr;
      if (m_size && !(view = MapReadOnly(m_fd, m_size))) return E_OUTOFMEMORY;
      // The write seal is refused while a writable mapping exists.
      if (m_data) ::munmap(m_data, m_size);
      m_data = view;
      m_readOnly = true;  // sealed or not: a write takes a copy first
      m_sealed = ::fcntl(m_fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) == 0;
    }
    if (!m_sealed) return E_FAIL;
    fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return E_OUTOFMEMORY;
    size = m_size;
    position = m_pos;
    return S_OK;
  }

private:
  ~SharedStream() {
    if (m_data) ::munmap(m_data, m_size);
    if (m_fd >= 0) ::close(m_fd);
  }

  // Replaces sealed memory by a private, writable copy.
  HRESULT Detach() {
    const int fd = NewMemory();
    if (fd < 0) return STG_E_MEDIUMFULL;
    BYTE* data = nullptr;
    if (m_size) {
      void* p = MAP_FAILED;
      if (::ftruncate(fd, static_cast<off_t>(m_size)) == 0)
        p = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED) {
        ::close(fd);
        return STG_E_MEDIUMFULL;
      }
      data = static_cast<BYTE*>(p);
      std::memcpy(data, m_data, m_size);
      ::munmap(m_data, m_size);
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    m_data = data;
    m_readOnly = false;
    m_sealed = false;
    return S_OK;
  }

  // New bytes read as zero.
  HRESULT Resize(std::size_t size) {
    if (m_readOnly && FAILED(Detach())) return STG_E_MEDIUMFULL;
    if (size == m_size) return S_OK;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return STG_E_MEDIUMFULL;
    if (size == 0) {
      ::munmap(m_data, m_size);
      m_data = nullptr;
    } else {
      void* p = m_data ? ::mremap(m_data, m_size, size, MREMAP_MAYMOVE)
                       : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
      if (p == MAP_FAILED) {
        (void)::ftruncate(m_fd, static_cast<off_t>(m_size));
        return STG_E_MEDIUMFULL;
      }
      m_data = static_cast<BYTE*>(p);
    }
    m_size = size;
    return S_OK;
  }

  std::atomic<ULONG> m_refs{1};
  int m_fd;
  BYTE* m_data;
  std::size_t m_size;
  bool m_readOnly;  // the mapping may not be written
  bool m_sealed;    // the memory can never change again
  std::size_t m_pos = 0;
};

}  // namespace

HRESULT CreateStreamOnSharedMemory(LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  const int fd = NewMemory();
  if (fd < 0) return E_OUTOFMEMORY;
  *stream = new SharedStream(fd, nullptr, 0, false);
  return S_OK;
}

namespace plat::com::detail {

HRESULT ShareStream(IUnknown* object, std::uint64_t maxBytes, int& fd, std::uint64_t& size, std::uint64_t& position) {
  fd = -1;
  if (!object) return E_NOINTERFACE;
  void* own = nullptr;
  if (FAILED(object->QueryInterface(kIID_SharedStream, &own))) return E_NOINTERFACE;
  auto* stream = static_cast<SharedStream*>(static_cast<IStream*>(own));
  const HRESULT hr = stream->Share(maxBytes, fd, size, position);
  stream->Release();
  return hr;
}

HRESULT StreamFromSharedMemory(int fd, std::uint64_t size, std::uint64_t position, std::uint64_t maxBytes,
                               IUnknown** object) {
  *object = nullptr;
  struct stat info {};
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (size > maxBytes || seals < 0 || (seals & kSeals) != kSeals || ::fstat(fd, &info) != 0 ||
      !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size)
    return RPC_E_INVALID_DATA;
  // The mapping is all a reader needs: a client holding many pictures holds no descriptors.
  BYTE* data = nullptr;
  if (size && !(data = MapReadOnly(fd, static_cast<std::size_t>(size)))) return E_OUTOFMEMORY;
  auto* stream = new SharedStream(-1, data, static_cast<std::size_t>(size), true);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(position);
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  *object = static_cast<IStream*>(stream);
  return S_OK;
}

}  // namespace plat::com::detail
