/*
 * Moves a block between memory and a stream, field by field in little-endian order whatever the
 * host's byte order. WriteTo and ReadFrom must keep the same field order. ReadFrom tells an absent
 * block, which it answers with false, from a damaged one, which raises.
 */
#include "serialization/spool_block.h"

#include <cstring>

namespace {

template <typename T>
void PutLittle(SocketInterface& stream, T value) {
  BYTE bytes[sizeof(T)];
  // The unsigned type keeps the shifts free of sign bits. The LONG 258 goes out as 02 01 00 00.
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(bits >> (8 * i));
  stream.Write(bytes, static_cast<LONG>(sizeof(T)));
}

// One Read per field. A field cut short means the block is damaged, not that it is done.
template <typename T>
T GetLittle(SocketInterface& stream) {
  BYTE bytes[sizeof(T)] = {};
  if (stream.Read(bytes, static_cast<LONG>(sizeof(T))) != static_cast<LONG>(sizeof(T)))
    throw Exception(__FILE__, __LINE__, "Truncated SpoolBlock");
  std::make_unsigned_t<T> bits = 0;
  // Each byte is widened before the shift; as a plain int it could not be moved by the 32 bits and
  // more that a LONGLONG needs.
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
  return static_cast<T>(bits);
}

}  // namespace

SpoolBlock::SpoolBlock() = default;
SpoolBlock::~SpoolBlock() = default;

bool SpoolBlock::WriteTo(SocketInterface* stream) const {
  if (!stream) return false;
  PutLittle<DWORD>(*stream, kMagic);
  PutLittle<LONG>(*stream, m_length);
  if (m_length > 0) stream->Write(m_data.get(), m_length);
  PutLittle<BYTE>(*stream, flag);
  PutLittle<LONGLONG>(*stream, value64);
  PutLittle<LONG>(*stream, value32);
  return true;
}

bool SpoolBlock::ReadFrom(SocketInterface* stream) {
  if (!stream) return false;
  m_data.reset();
  m_length = 0;
  BYTE magic[4] = {};
  // Read directly, not through GetLittle, because a stream that ends here is an ordinary result
  // and must not raise.
  const LONG got = stream->Read(magic, 4);
  const DWORD value = static_cast<DWORD>(magic[0]) | (static_cast<DWORD>(magic[1]) << 8) |
                      (static_cast<DWORD>(magic[2]) << 16) | (static_cast<DWORD>(magic[3]) << 24);
  if (got != 4 || value != kMagic) {
    flag = 0;
    value64 = 0;
    return false;
  }
  try {
    const LONG count = GetLittle<LONG>(*stream);
    if (count < 0 || count > kMaxLength) throw Exception(__FILE__, __LINE__, "Bad length in SpoolBlock");
    const LONGLONG remaining = stream->Remaining();
    // A stream that answers -1 skips this check; the short read below then catches missing data.
    if (remaining >= 0 && count > remaining) throw Exception(__FILE__, __LINE__, "Truncated SpoolBlock");
    if (count > 0) {
      auto data = std::make_unique<BYTE[]>(static_cast<std::size_t>(count));
      if (stream->Read(data.get(), count) != count) throw Exception(__FILE__, __LINE__, "Truncated SpoolBlock");
      m_data = std::move(data);
      m_length = count;
    }
    flag = GetLittle<BYTE>(*stream);
    value64 = GetLittle<LONGLONG>(*stream);
    value32 = GetLittle<LONG>(*stream);
  } catch (...) {
    // The caller's catch finds no half-read block, neither data nor flag.
    Clear();
    throw;
  }
  return true;
}

void SpoolBlock::Append(const SpoolBlock& other) {
  if (!other.m_data || other.m_length <= 0) return;
  // Added in 64 bits so the sum cannot overflow. Lengths of 60,000,000 and 50,000,000 give
  // 110,000,000, which raises and leaves this block unchanged.
  const LONGLONG total = static_cast<LONGLONG>(m_length) + other.m_length;
  if (total > kMaxLength) throw Exception(__FILE__, __LINE__, "Bad length in SpoolBlock");
  auto joined = std::make_unique<BYTE[]>(static_cast<std::size_t>(total));
  if (m_length > 0) std::memcpy(joined.get(), m_data.get(), static_cast<std::size_t>(m_length));
  std::memcpy(joined.get() + m_length, other.m_data.get(), static_cast<std::size_t>(other.m_length));
  // The old bytes are released only after both copies, so a block can be appended to itself.
  m_data = std::move(joined);
  m_length = static_cast<LONG>(total);
  value64 = other.value64;
  flag = 0;
}

void SpoolBlock::Clear() {
  m_data.reset();
  m_length = 0;
  flag = 0;
  value64 = 0;
}

void SpoolBlock::SetData(const BYTE* data, LONG count) {
  // The old bytes go first, so data must not point into this block.
  m_data.reset();
  m_length = 0;
  if (!data || count <= 0) return;
  m_data = std::make_unique<BYTE[]>(static_cast<std::size_t>(count));
  std::memcpy(m_data.get(), data, static_cast<std::size_t>(count));
  m_length = count;
}
