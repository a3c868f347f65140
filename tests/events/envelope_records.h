// Reads back what a statistics batch packs: the records of every envelope, in order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "serialization/buffer_socket.h"
#include "serialization/connection_manager_wrapper.h"
#include "serialization/cps_reader.h"
#include "serialization/resource_messages.h"

namespace eventstest {

using Records = std::vector<std::unique_ptr<CppSerializable>>;

// Envelopes lie back to back, each a byte array holding several records, and `used` gives the step
// to the next. An envelope of another type or of zero length fails the test and returns the
// records so far, since a zero step would loop forever.
inline Records UnpackEnvelopes(const std::vector<BYTE>& bytes) {
  Records out;
  unsigned offset = 0;
  while (offset < bytes.size()) {
    unsigned used = 0;
    auto object = CpsBytesToObject(bytes.data() + offset, static_cast<unsigned>(bytes.size()) - offset, &used, 0);
    auto* array = dynamic_cast<CpsByteArray*>(object.get());
    if (!array || used == 0) {
      ADD_FAILURE() << "no byte array at " << offset;
      return out;
    }
    offset += used;
    BufferSocket records;
    records.Write(array->data.data.get(), array->data.length);
    // Back to the start, so that reading begins at the first record.
    records.Seek(0);
    CpsReader reader(&records);
    while (records.Remaining() > 0) out.emplace_back(reader.ReadObject());
  }
  return out;
}

}  // namespace eventstest
