// The in-memory stream: every object is serialized into one before it goes on the wire, and
// every received payload is parsed out of one. It grows by fixed blocks and never moves data.
#pragma once

#include <array>
#include <memory>

#include "serialization/socket.h"

class BufferSocket : public SocketInterface {
public:
  static constexpr LONG kBlockSize = 4096;
  static constexpr LONG kMaxBlocks = 4000;
  static constexpr LONG kCapacity = kBlockSize * kMaxBlocks;

  BufferSocket();
  ~BufferSocket() override;
  BufferSocket(const BufferSocket&) = delete;
  BufferSocket& operator=(const BufferSocket&) = delete;

  void Open() override {}
  void Close() override {}
  LONG Read(void* destination, LONG count) override;
  void Write(const void* data, LONG count) override;
  void WriteAll(const void* data, LONG count) override { Write(data, count); }
  // The time limit is ignored: the data is either here or not.
  void ReadExact(void* destination, LONG count, const timeval* timeLimit) override;
  LONGLONG Remaining() const override { return Size() - Position(); }

  LONG Size() const { return m_writeOffset + kBlockSize * m_lastBuffer; }
  LONG Position() const { return m_readOffset + kBlockSize * m_readBuffer; }
  // Clamped to 0..Size; nothing happens while the stream was never written.
  void Seek(LONG position);

private:
  std::array<std::unique_ptr<BYTE[]>, kMaxBlocks> m_buffers;
  LONG m_lastBuffer = -1;
  LONG m_writeOffset = kBlockSize;
  LONG m_readBuffer = 0;
  LONG m_readOffset = 0;
};
