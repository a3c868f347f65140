// Fuzz input for group packets: a run of records, each a kind byte, a time step byte and a length
// byte before its payload; even kinds are statuses, odd ones high-level events, and the kind's
// congested-refresh bit is the packet's flag. Each record is decoded as the connection decodes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "groups/group_pkts.h"

// Calls `each(kind, step, packet)` per record; `packet` is null when it does not decode.
template <class F>
void ForEachGroupRecord(const uint8_t* data, size_t size, F each) {
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t kind = data[at], step = data[at + 1];
    size_t length = data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    CGroupRawPkt raw;
    raw.type = kind % 2 == 0 ? MSGT_Status : MSGT_HLEvent;
    raw.flags = kind & PktFlag_CongestedRefresh;
    raw.payloadLength = static_cast<std::uint16_t>(length);
    if (length > 0) {
      raw.payload = std::make_unique<std::uint8_t[]>(length);
      std::memcpy(raw.payload.get(), data + at, length);
    }
    at += length;
    each(kind, step, DecodeGroupPacket(raw));
  }
}
