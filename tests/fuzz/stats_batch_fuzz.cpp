// Statistics batches as the receiver reads them: compressed raw envelopes, each a byte array of
// records back to back.
#include <cstdint>
#include <exception>
#include <memory>

#include "serialization/buffer_socket.h"
#include "serialization/connection_manager_wrapper.h"
#include "serialization/cps_reader.h"
#include "serialization/resource_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t offset = 0;
  while (offset < size) {
    unsigned used = 0;
    auto object = CpsBytesToObject(data + offset, static_cast<unsigned>(size - offset), &used, 0);
    auto* array = dynamic_cast<CpsByteArray*>(object.get());
    if (!array || used == 0) break;
    offset += used;
    if (!array->data.IsPresent()) continue;
    BufferSocket records;
    try {
      records.Write(array->data.data.get(), array->data.length);
      records.Seek(0);
      CpsReader reader(&records);
      while (records.Remaining() > 0) std::unique_ptr<CppSerializable> record(reader.ReadObject());
    } catch (const std::exception&) {
      // A damaged record ends this batch only.
    }
  }
  return 0;
}
