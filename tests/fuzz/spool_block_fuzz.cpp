// Spool files of the statistics sender: blocks back to back, appended into one.
#include <cstdint>
#include <exception>

#include "serialization/buffer_socket.h"
#include "serialization/spool_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(BufferSocket::kCapacity)) return 0;
  BufferSocket stream;
  stream.Write(data, static_cast<LONG>(size));
  stream.Seek(0);
  SpoolBlock all;
  try {
    SpoolBlock block;
    while (stream.Remaining() > 0 && block.ReadFrom(&stream)) {
      if (block.Length() < 0 || block.Length() > SpoolBlock::kMaxLength) __builtin_trap();
      all.Append(block);
    }
  } catch (const std::exception&) {
    // A length out of range or data the file does not hold.
  }
  return 0;
}
