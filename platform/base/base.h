// The Windows base types, codes and records that the system's classes and interfaces use.
// Widths follow the Windows data model (LLP64): a Windows LONG is 32 bits here, never `long`.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using DWORD64 = std::uint64_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using SIZE_T = std::size_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using FLOAT = float;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = wchar_t;
using TCHAR = wchar_t;
using ATOM = WORD;
using COLORREF = DWORD;
using HRESULT = LONG;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using PCSTR = const char*;
using PCWSTR = const wchar_t*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef _T
// Pastes L onto the argument as written, so _T("a") becomes L"a". The argument has to be a
// literal: a macro name is not expanded first, and _T(NAME) would become LNAME.
#define _T(x) L##x
#endif
#ifndef _TEXT
#define _TEXT(x) L##x
#endif

// The count includes the terminating null, which leaves 259 characters for the path itself.
inline constexpr std::size_t MAX_PATH = 260;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Opaque handles: each kind is its own pointer type, so a window cannot be passed for a file.
#define VEK_DECLARE_HANDLE(name) \
  struct name##__ {              \
    int unused;                  \
  };                             \
  using name = name##__*
VEK_DECLARE_HANDLE(HWND);
VEK_DECLARE_HANDLE(HINSTANCE);
VEK_DECLARE_HANDLE(HMENU);
VEK_DECLARE_HANDLE(HICON);
VEK_DECLARE_HANDLE(HCURSOR);
VEK_DECLARE_HANDLE(HDC);
VEK_DECLARE_HANDLE(HBITMAP);
VEK_DECLARE_HANDLE(HFONT);
VEK_DECLARE_HANDLE(HBRUSH);
VEK_DECLARE_HANDLE(HPEN);
// A distinct type here as well, so an HBITMAP, HFONT, HBRUSH or HPEN needs a cast to be passed as
// an HGDIOBJ.
VEK_DECLARE_HANDLE(HGDIOBJ);
VEK_DECLARE_HANDLE(HRGN);
VEK_DECLARE_HANDLE(HKEY);
VEK_DECLARE_HANDLE(HHOOK);
VEK_DECLARE_HANDLE(HMONITOR);
// The struct behind it is only a tag: global_memory.cpp casts its own block records to and from
// this type, so a handle must not be dereferenced.
VEK_DECLARE_HANDLE(HGLOBAL);
#undef VEK_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HANDLE = void*;
// All bits set, not null, so a null test does not catch it. It is const and not constexpr because
// reinterpret_cast is not allowed in a constant expression.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// ---- HRESULT ----
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// The severity is the sign bit, so each negative value is a failure and S_FALSE, being 1, is not.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Severity goes to bit 31, the facility from bit 16 up, and the code is cut to 16 bits.
// MAKE_HRESULT(1, 7, 5) gives 0x80070005, which is E_ACCESSDENIED. The facility is not masked, so
// a value above 0x7FFF would spill into the severity bit.
constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code) {
  return static_cast<HRESULT>((static_cast<DWORD>(severity) << 31) | (static_cast<DWORD>(facility) << 16) |
                              static_cast<DWORD>(code & 0xFFFFu));
}
// DirectX's own error codes, one facility for all its libraries.
constexpr HRESULT MAKE_DDHRESULT(unsigned code) { return MAKE_HRESULT(1, 0x876, code); }
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
// The cast to DWORD keeps the shift from dragging the sign bit along, and the mask drops the
// severity: 0x80070005 shifts to 0x8007 and leaves 7.
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFFu; }
inline constexpr unsigned FACILITY_WIN32 = 7;
inline constexpr unsigned FACILITY_ITF = 4;
// Zero stays S_OK, and a value with the top bit set is taken for a finished HRESULT and passed
// through, so converting twice does no harm. Code 2 becomes 0x80070002.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return static_cast<LONG>(code) <= 0 ? static_cast<HRESULT>(code)
                                      : MAKE_HRESULT(1, FACILITY_WIN32, code);
}

inline constexpr HRESULT S_OK = 0;
// Passes SUCCEEDED like S_OK, so a caller that cares about the difference must compare with it
// directly.
inline constexpr HRESULT S_FALSE = 1;
// The failure literals are unsigned because they do not fit a LONG; the cast turns them negative,
// which is what FAILED tests.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// This and the next three are Win32 codes wrapped in facility 7: 5, 6, 14 and 87. E_OUTOFMEMORY
// therefore corresponds to ERROR_OUTOFMEMORY, not to ERROR_NOT_ENOUGH_MEMORY.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// ---- Win32 error codes (GetLastError) ----
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

// The calling thread's last error, as the Windows calls leave it.
DWORD GetLastError();
void SetLastError(DWORD code);

// ---- records ----
struct POINT {
  LONG x = 0;
  LONG y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};
struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

// 100-nanosecond intervals since 1601-01-01 (UTC).
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
  friend bool operator==(const FILETIME&, const FILETIME&) = default;
};
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 4294967298.
constexpr std::uint64_t FileTimeToUInt64(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME UInt64ToFileTime(std::uint64_t v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// Months count from 1 and wDayOfWeek from 0 for Sunday, so a default-made record, with month and
// day 0, is not a valid date.
struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
  friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

// LowPart comes first, so the halves line up with QuadPart on little-endian machines only.
// HighPart is signed here because it carries the sign of QuadPart.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

struct GUID {
  DWORD Data1 = 0;
  WORD Data2 = 0;
  WORD Data3 = 0;
  BYTE Data4[8] = {};
  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  // Orders by bytes in memory, which suits sorted containers but is not numeric order: on a
  // little-endian machine a Data1 of 0x100 sorts before a Data1 of 1.
  friend bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline constexpr GUID GUID_NULL{};

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(UINT) == 4);
static_assert(sizeof(WORD) == 2 && sizeof(BYTE) == 1 && sizeof(BOOL) == 4);
// GUID compares whole objects with memcmp, so it must have no padding: 4 + 2 + 2 + 8 bytes make
// exactly 16.
static_assert(sizeof(GUID) == 16 && sizeof(FILETIME) == 8 && sizeof(RECT) == 16);

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31, also of a 64-bit value, and the result is unsigned: a packed coordinate of
// -1 reads as 65535 until it is cast to SHORT.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
// Red sits in the lowest byte and the top byte stays 0, so RGB(255, 128, 0) is 0x000080FF.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
