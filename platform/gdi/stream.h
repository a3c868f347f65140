// The stream interface images are read from and saved to, and a stream over memory.
// Lives here until the COM area exists; that area is to take it over unchanged.
#pragma once

#include "platform/base/base.h"
#include "platform/d3d8/unknown.h"

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IStream : IUnknown {
  // S_OK with *read < size at the end of the stream.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;

protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;

// A read-write stream over a copy of `data` (which may be null), positioned at its start, with a
// reference count of 1.
IStream* SHCreateMemStream(const BYTE* data, UINT size);
