#include "platform/gdi/stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

namespace {

class MemoryStream final : public IStream {
public:
  MemoryStream(const BYTE* data, UINT size) : m_data(data, data + (data ? size : 0)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IStream) {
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

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer && size) return E_POINTER;
    const std::size_t n = m_pos >= m_data.size() ? 0 : std::min<std::size_t>(size, m_data.size() - m_pos);
    if (n) std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (!buffer && size) return E_POINTER;
    if (m_pos + size > kLimit) return STG_E_MEDIUMFULL;
    if (m_pos + size > m_data.size()) m_data.resize(m_pos + size);
    if (size) std::memcpy(m_data.data() + m_pos, buffer, size);
    m_pos += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    long long base = 0;
    if (origin == STREAM_SEEK_CUR) base = static_cast<long long>(m_pos);
    else if (origin == STREAM_SEEK_END) base = static_cast<long long>(m_data.size());
    else if (origin != STREAM_SEEK_SET) return STG_E_INVALIDFUNCTION;
    if ((move.QuadPart > 0 && base > std::numeric_limits<long long>::max() - move.QuadPart)) return STG_E_INVALIDFUNCTION;
    const long long to = base + move.QuadPart;
    if (to < 0 || static_cast<unsigned long long>(to) > kLimit) return STG_E_INVALIDFUNCTION;
    m_pos = static_cast<std::size_t>(to);
    if (position) position->QuadPart = m_pos;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kLimit) return STG_E_MEDIUMFULL;
    m_data.resize(static_cast<std::size_t>(size.QuadPart));
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return S_OK; }

private:
  ~MemoryStream() = default;
  static constexpr std::size_t kLimit = std::size_t{1} << 31;
  std::atomic<ULONG> m_refs{1};
  std::vector<BYTE> m_data;
  std::size_t m_pos = 0;
};

}  // namespace

IStream* SHCreateMemStream(const BYTE* data, UINT size) { return new MemoryStream(data, size); }
