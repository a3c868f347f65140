#include "platform/com/shared_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/com/stream_base.h"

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

class SharedStream final : public plat::com::detail::CMemoryStreamBase {
public:
  // Takes `fd` (-1: none kept) and the mapping `data` of its `size` bytes; a sealed stream's
  // mapping is read-only.
  SharedStream(int fd, BYTE* data, std::size_t size, bool sealed)
      : CMemoryStreamBase(kIID_SharedStream), m_fd(fd), m_data(data), m_size(size), m_readOnly(sealed),
        m_sealed(sealed) {}

  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > SIZE_MAX) return STG_E_MEDIUMFULL;
    return Resize(static_cast<std::size_t>(size.QuadPart));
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
  std::size_t Size() const override { return m_size; }
  BYTE* LockBytes() override { return m_data; }
  bool PrepareWrite(std::size_t end) override { return SUCCEEDED(Resize(std::max(end, m_size))); }

  ~SharedStream() override {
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

  int m_fd;
  BYTE* m_data;
  std::size_t m_size;
  bool m_readOnly;  // the mapping may not be written
  bool m_sealed;    // the memory can never change again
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
