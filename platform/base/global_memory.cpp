/*
 * Keeps zero-filled heap blocks behind HGLOBAL handles, each handle being the address of a Block
 * record. The live set decides which handles are real: Live looks the pointer up by value and
 * follows it only when found. One mutex guards the set and the records; it is not recursive, so
 * these functions must not call one another while holding it. Open locks stop GlobalReAlloc, while
 * the held mark stops GlobalFree.
 */
#include "platform/base/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

constexpr SIZE_T kMaximumBytes = SIZE_T{1} << 30;

struct Block {
  std::uint32_t locks = 0;
  bool held = false;
  std::size_t size = 0;
  void* bytes = nullptr;
};

struct Store {
  std::mutex mutex;
  std::unordered_set<Block*> live;  // so that a stale handle is refused, not followed
};

Store& St() {
  static Store* store = new Store();  // never destroyed: blocks may be freed during exit
  return *store;
}

// Callers hold the lock.
Block* Live(Store& s, HGLOBAL handle) {
  auto* block = reinterpret_cast<Block*>(handle);
  return block && s.live.count(block) ? block : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
  if (bytes > kMaximumBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // One byte at least, so that a lock of an empty block still gives a pointer.
  void* data = std::calloc(bytes ? bytes : 1, 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* block = new Block{0, false, bytes, data};
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  s.live.insert(block);
  return reinterpret_cast<HGLOBAL>(block);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  if (!handle) return nullptr;
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  Block* block = Live(s, handle);
  if (!block || block->held) {
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  s.live.erase(block);
  std::free(block->bytes);
  delete block;
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL handle) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  Block* block = Live(s, handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++block->locks;
  return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  Block* block = Live(s, handle);
  if (!block || block->locks == 0) {
    // FALSE is also the answer for a last successful unlock, so the last error is what tells a
    // dead handle from a live block without locks.
    SetLastError(block ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --block->locks;
  SetLastError(ERROR_SUCCESS);
  return block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  Block* block = Live(s, handle);
  return block ? block->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  Block* block = Live(s, handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // realloc may move the bytes, which would leave pointers from GlobalLock dangling.
  if (block->locks > 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // When realloc fails it leaves the old bytes alone, and the block still records them. At least 1
  // byte is asked for, as a size of 0 might free them.
  void* data = bytes > kMaximumBytes ? nullptr : std::realloc(block->bytes, bytes ? bytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // realloc leaves the added part unset, so it is cleared to match GlobalAlloc: growing from 10 to
  // 16 zeroes bytes 10 to 15.
  if (bytes > block->size)
    std::memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
  block->bytes = data;
  block->size = bytes;
  return handle;
}

namespace plat {

bool IsGlobalBlock(HGLOBAL handle) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  return Live(s, handle) != nullptr;
}

bool SetGlobalBlockHeld(HGLOBAL handle, bool held) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  Block* block = Live(s, handle);
  if (!block) return false;
  block->held = held;
  return true;
}

}  // namespace plat
