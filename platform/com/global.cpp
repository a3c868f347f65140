/*
 * Provides movable global memory on top of the C heap. A handle is the address of a small header,
 * and the bytes live in an allocation of their own, so a resize can move them while the handle
 * stays the same. Functions that take a handle check its mark and use the header under one
 * process-wide mutex. Locks are counted, and a resize is refused while the count is above 0.
 */
#include "platform/com/global.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::uint32_t kMagic = 0x47424C4B;  // "GBLK"

struct Block {
  std::uint32_t magic;
  std::uint32_t locks;
  std::size_t size;
  void* bytes;
};

std::mutex& BlockLock() {
  static std::mutex lock;
  return lock;
}

Block* BlockOf(HGLOBAL handle) {
  auto* block = reinterpret_cast<Block*>(handle);
  return block && block->magic == kMagic ? block : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
  // One byte at least, so that a lock of an empty block still gives a pointer.
  void* data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  // Either allocation may have failed alone; free accepts null, so both are released without
  // asking which.
  if (!block || !data) {
    std::free(block);
    std::free(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  *block = Block{kMagic, 0, bytes, data};
  return reinterpret_cast<HGLOBAL>(block);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  if (!handle) return nullptr;
  std::scoped_lock lock(BlockLock());
  Block* block = BlockOf(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  block->magic = 0;
  std::free(block->bytes);
  std::free(block);
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL handle) {
  std::scoped_lock lock(BlockLock());
  Block* block = BlockOf(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++block->locks;
  return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  std::scoped_lock lock(BlockLock());
  Block* block = BlockOf(handle);
  if (!block || block->locks == 0) {
    SetLastError(block ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --block->locks;
  // FALSE together with ERROR_SUCCESS means that the last lock is gone: a count of 2 drops to 1
  // and gives TRUE, the next call gives FALSE.
  SetLastError(ERROR_SUCCESS);
  return block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  std::scoped_lock lock(BlockLock());
  Block* block = BlockOf(handle);
  return block ? block->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
  std::scoped_lock lock(BlockLock());
  Block* block = BlockOf(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (block->locks > 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  void* data = std::realloc(block->bytes, bytes ? bytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Only the added tail is cleared: growing from 10 to 16 bytes zeroes bytes 10 to 15.
  if ((flags & GMEM_ZEROINIT) && bytes > block->size)
    std::memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
  block->bytes = data;
  block->size = bytes;
  return handle;
}
