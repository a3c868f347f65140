// The length-prefixed record that the statistics sender keeps in its spool files. On a stream:
// magic BE BA FE CA, int32 length, the data, flag byte, int64 value64, int32 value32.
#pragma once

#include <memory>

#include "serialization/socket.h"

class SpoolBlock {
public:
  static constexpr DWORD kMagic = 0xCAFEBABEu;
  // No spool block holds more than the object format itself allows.
  static constexpr LONG kMaxLength = 102'400'000;

  SpoolBlock();
  ~SpoolBlock();
  SpoolBlock(const SpoolBlock&) = delete;
  SpoolBlock& operator=(const SpoolBlock&) = delete;

  [[nodiscard]] bool WriteTo(SocketInterface* stream) const;
  // False (and the block empty) when the magic is not there. A length out of range, or data the
  // stream does not hold, raises Exception before anything is allocated.
  [[nodiscard]] bool ReadFrom(SocketInterface* stream);
  void Append(const SpoolBlock& other);
  void Clear();

  void SetData(const BYTE* data, LONG count);
  const BYTE* Data() const { return m_data.get(); }
  LONG Length() const { return m_length; }

  BYTE flag = 0;
  LONGLONG value64 = 0;
  LONG value32 = 0;

private:
  std::unique_ptr<BYTE[]> m_data;
  LONG m_length = 0;
};
