// Random payloads for every type, 100,000 each: slow under the sanitizers that check them.
#include <gtest/gtest.h>

#include <random>

#include "groups/group_pkts.h"
#include "tests/groups/group_pkts_support.h"

namespace {

using namespace grouptest;

// Random payloads for every type decode or fail, never crash or read outside the buffer (the
// sanitizer builds run this too). Half start from a valid packet with bytes changed.
TEST(GroupPkts, RandomPayloadsDecodeOrFailCleanly) {
  std::mt19937 random(83);
  for (std::int32_t type = 0; type < MSGT_MAX; ++type) {
    std::unique_ptr<CGroupPkt> valid = CreateGroupPacket(type);
    FillEveryField(*valid);
    const Bytes base = PayloadOf(*valid);
    for (int i = 0; i < 100000; ++i) {
      Bytes payload;
      if (i % 2 == 0 || base.empty()) {
        payload.resize(random() % 48);
        for (auto& b : payload) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 8);
      } else {
        payload = base;
        for (int k = 1 + random() % 3; k > 0; --k) payload[random() % payload.size()] = static_cast<std::uint8_t>(random());
        if (random() % 4 == 0) payload.resize(random() % (payload.size() + 1));
      }
      auto packet = DecodeGroupPacket(*Raw(type, payload));
      if (packet) {
        std::unique_ptr<CGroupRawPkt> again;
        (void)packet->Serialize(again);
      }
    }
  }
}

}  // namespace
