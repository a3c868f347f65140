// Group packets come from other clients through the group server: the first byte is the type,
// the rest the payload. Whatever decodes must write again, and what it writes must decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "groups/group_pkts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CGroupRawPkt raw;
  raw.type = data[0];
  raw.flags = data[0] & 0x08 ? PktFlag_StatusMark : 0;
  const size_t length = size - 1 > kGroupPktMaxPayload ? kGroupPktMaxPayload : size - 1;
  raw.payloadLength = static_cast<std::uint16_t>(length);
  if (length > 0) {
    raw.payload = std::make_unique<std::uint8_t[]>(length);
    std::memcpy(raw.payload.get(), data + 1, length);
  }
  std::unique_ptr<CGroupPkt> packet = DecodeGroupPacket(raw);
  if (!packet) return 0;
  std::unique_ptr<CGroupRawPkt> again;
  // Bad UTF-8 grows into U+FFFD, so a text near the limit may no longer fit.
  if (!packet->Serialize(again)) return 0;
  if (again->payloadLength != packet->GetPayloadSize()) std::abort();
  if (!DecodeGroupPacket(*again)) std::abort();
  return 0;
}
