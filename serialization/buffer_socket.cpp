/*
 * Stores a byte stream in 4096-byte blocks with two independent cursors, each a block index and an
 * offset. Write appends at the end of the data and allocates blocks as it goes; Read and ReadExact
 * consume from the read cursor, which Seek alone can move back. Reading frees nothing, so written
 * bytes can be read again.
 */
#include "serialization/buffer_socket.h"

#include <algorithm>
#include <cstring>
#include <new>

BufferSocket::BufferSocket() = default;
BufferSocket::~BufferSocket() = default;

void BufferSocket::Write(const void* data, LONG count) {
  const BYTE* from = static_cast<const BYTE*>(data);
  while (count > 0) {
    // The starting state, block -1 with offset 4096, looks like a full block: the first write
    // allocates block 0, and Size() starts at 4096 - 4096 = 0.
    if (m_writeOffset == kBlockSize) {
      if (m_lastBuffer + 1 >= kMaxBlocks) throw Exception(__FILE__, __LINE__, "Out of buffers in BufferSocket");
      BYTE* block = new (std::nothrow) BYTE[kBlockSize];
      if (!block) throw Exception(__FILE__, __LINE__, "Out of memory in BufferSocket");
      m_buffers[static_cast<std::size_t>(++m_lastBuffer)].reset(block);
      m_writeOffset = 0;
    }
    const LONG n = std::min(count, kBlockSize - m_writeOffset);
    std::memcpy(m_buffers[static_cast<std::size_t>(m_lastBuffer)].get() + m_writeOffset, from, static_cast<std::size_t>(n));
    m_writeOffset += n;
    from += n;
    count -= n;
  }
}

LONG BufferSocket::Read(void* destination, LONG count) {
  BYTE* to = static_cast<BYTE*>(destination);
  LONG copied = 0;
  while (count > copied) {
    // A position just past a full last block (after a seek to the end) has no block of its own.
    if (m_readBuffer > m_lastBuffer) break;
    // Only the last block can be partly filled, so the write offset bounds it alone.
    const LONG end = m_readBuffer < m_lastBuffer ? kBlockSize : m_writeOffset;
    const LONG available = end - m_readOffset;
    if (available <= 0) {
      if (m_readBuffer >= m_lastBuffer) break;
      ++m_readBuffer;
      m_readOffset = 0;
      continue;
    }
    const LONG n = std::min(count - copied, available);
    std::memcpy(to + copied, m_buffers[static_cast<std::size_t>(m_readBuffer)].get() + m_readOffset, static_cast<std::size_t>(n));
    m_readOffset += n;
    copied += n;
  }
  return copied;
}

void BufferSocket::ReadExact(void* destination, LONG count, const timeval*) {
  // On a short read the available bytes are already copied and consumed when this throws.
  if (Read(destination, count) != count) throw Exception(__FILE__, __LINE__, "Cant read exact in BufferSocket");
}

void BufferSocket::Seek(LONG position) {
  if (m_lastBuffer < 0) return;
  // With 5000 bytes written, position 5000 becomes block 1, offset 904.
  position = std::clamp(position, 0, Size());
  m_readBuffer = position / kBlockSize;
  m_readOffset = position % kBlockSize;
}
