// Internal: the streams whose bytes live in anonymous shared memory (a memfd). Crossing to a peer,
// such a stream is sealed for good (no write, shrink or grow) and its descriptor travels beside
// the frame, so both sides read the same pages instead of copies; a side that writes afterwards
// first takes a private copy, which keeps the by-value meaning of a stream argument.
#pragma once

#include <cstdint>

#include "platform/com/stream.h"

namespace plat::com::detail {

// For a stream made by CreateStreamOnSharedMemory: seals it and gives a new descriptor of its
// memory (close-on-exec, the caller's to close), its size and its position. E_NOINTERFACE for any
// other stream, E_OUTOFMEMORY above `maxBytes`.
HRESULT ShareStream(IUnknown* object, std::uint64_t maxBytes, int& fd, std::uint64_t& size,
                    std::uint64_t& position);

// A stream over memory a peer shared, at `position`. `fd` (not taken) must be a memfd sealed
// against writing, shrinking and growing, of exactly `size` bytes, at most `maxBytes`; anything
// else is RPC_E_INVALID_DATA, so a peer can neither change the bytes later nor cut them short
// under a reader.
HRESULT StreamFromSharedMemory(int fd, std::uint64_t size, std::uint64_t position, std::uint64_t maxBytes,
                               IUnknown** object);

}  // namespace plat::com::detail
