// The local-server RPC decoder on arbitrary bytes: a frame header, then the body.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>
#include <vector>

#include "platform/com/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::com::detail;
  if (size >= 4) FrameLength(std::span<const BYTE, 4>(data, 4));
  if (auto message = DecodeMessage(std::span<const BYTE>(data, size))) {
    // What decodes must encode to the same body.
    const std::vector<BYTE> frame = EncodeFrame(*message);
    if (frame.size() - 4 != size || !std::equal(frame.begin() + 4, frame.end(), data)) __builtin_trap();
  }
  return 0;
}
