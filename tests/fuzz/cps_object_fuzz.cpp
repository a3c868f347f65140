// The object reader: records back to back, as in a payload or a resource file.
#include <cstdint>
#include <exception>
#include <memory>

#include "serialization/buffer_socket.h"
#include "serialization/cps_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(BufferSocket::kCapacity)) return 0;
  BufferSocket stream;
  stream.Write(data, static_cast<LONG>(size));
  stream.Seek(0);
  CpsReader reader(&stream);
  try {
    while (stream.Remaining() > 0) std::unique_ptr<CppSerializable> object(reader.ReadObject());
  } catch (const std::exception&) {
    // Damaged records end the stream with the format's or the stream's error.
  }
  return 0;
}
