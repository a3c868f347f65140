// Global memory blocks: an HGLOBAL names a block whose bytes are reached through GlobalLock.
// MOVEABLE and FIXED blocks behave alike here (a block never moves while locked), and every
// block's bytes start cleared, ZEROINIT or not: callers fill a text and count on its end. Calls are safe from any thread; a freed or foreign handle is refused, never
// followed. One store for the whole process: the picture stream and the clipboard share it.
#pragma once

#include "platform/base/base.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Null (ERROR_NOT_ENOUGH_MEMORY) when the bytes cannot be had or exceed 1 GiB.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null on success, the block itself when it cannot be freed (a block the clipboard holds
// belongs to it).
HGLOBAL GlobalFree(HGLOBAL block);
// The block's bytes (a usable address even for 0 bytes); counts locks.
LPVOID GlobalLock(HGLOBAL block);
// TRUE while the block stays locked by other calls.
BOOL GlobalUnlock(HGLOBAL block);
// 0 for a freed or foreign handle.
SIZE_T GlobalSize(HGLOBAL block);
// Grows or shrinks the block (a new tail is zeroed); null on failure, the block is
// then unchanged. A locked block cannot be resized.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);

namespace plat {

// A live block of this store.
bool IsGlobalBlock(HGLOBAL block);
// Marks a block as owned by the clipboard: GlobalFree then refuses it. False for a dead handle.
bool SetGlobalBlockHeld(HGLOBAL block, bool held);

}  // namespace plat
