// The platform's input area: the key table behind GetKeyState, caret and wheel settings, the
// clipboard with its global memory blocks, the mouse capture and position, and cursors.
//
// Everything works without a display: the on-screen layer (and tests) feed key and scan-code
// state in as input is delivered. With SDL's video running, clipboard text is exchanged with the
// X11 clipboard as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base.h"
#include "platform/base/global_memory.h"

// ---- virtual keys ----
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_CANCEL = 0x03;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F12 = 0x7B;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_OEM_1 = 0xBA;
inline constexpr int VK_OEM_PLUS = 0xBB;
inline constexpr int VK_OEM_COMMA = 0xBC;
inline constexpr int VK_OEM_MINUS = 0xBD;
inline constexpr int VK_OEM_PERIOD = 0xBE;
inline constexpr int VK_OEM_2 = 0xBF;
inline constexpr int VK_OEM_3 = 0xC0;

// Bit 15 set while the key is down, bit 0 toggled by each press (caps lock and the like), from the
// key table as key messages were delivered.
SHORT GetKeyState(int virtKey);
// The same table: bit 15 while down.
SHORT GetAsyncKeyState(int virtKey);

// ---- settings ----
inline constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
// 530 ms.
UINT GetCaretBlinkTime();
inline constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029;
// SPI_GETWHEELSCROLLLINES writes 3 into the UINT at pvParam; the user-interface layer answers
// the window metrics (SPI_GETNONCLIENTMETRICS); other actions fail.
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID pvParam, UINT winIni);
namespace plat::input {
// The user-interface layer's answers to the actions this area does not know; FALSE for none.
using SystemParameterHandler = BOOL (*)(UINT action, UINT param, PVOID pvParam);
void SetSystemParameterHandler(SystemParameterHandler handler);
}  // namespace plat::input
inline BOOL SystemParametersInfo(UINT a, UINT p, PVOID v, UINT w) { return SystemParametersInfoW(a, p, v, w); }

// ---- global memory: platform/base/global_memory.h ----

// ---- clipboard ----
inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_HDROP = 15;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// One process-wide store. It is open for one thread at a time: opening it while another thread
// holds it fails (ERROR_ACCESS_DENIED), as does every open while the test switch is set.
// CF_UNICODETEXT blocks hold UTF-16LE ending in a 0 unit (not wchar_t, which is 32 bits here);
// CF_TEXT blocks UTF-8 ending in a 0 byte.
BOOL OpenClipboard(HWND newOwner);
BOOL CloseClipboard();
// Frees every block held; needs the clipboard open.
BOOL EmptyClipboard();
// The store takes the block (replacing one of the same format) and returns it; needs the clipboard
// open. Null data is refused here (no delayed rendering).
HANDLE SetClipboardData(UINT format, HANDLE data);
// The store's block (still the store's); needs the clipboard open. Null when absent.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
// Names compare without regard to case; the same name gives the same id (0xC000 and up).
UINT RegisterClipboardFormatW(LPCWSTR name);
inline UINT RegisterClipboardFormat(LPCWSTR name) { return RegisterClipboardFormatW(name); }
namespace plat {
// Puts the text on the open clipboard as a CF_UNICODETEXT block; false (the block freed) when the
// store does not take it.
bool SetClipboardUnicodeText(std::wstring_view text);
}  // namespace plat

// ---- mouse ----
// The window that receives mouse input wherever the pointer is; one per process.
HWND SetCapture(HWND hwnd);  // returns the previous capture
BOOL ReleaseCapture();
HWND GetCapture();
// Screen coordinates.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

// ---- cursors ----
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// The system cursors, as the integer resources LoadCursor takes.
inline LPCWSTR MakeIntResourceW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
#define MAKEINTRESOURCEW(i) MakeIntResourceW(static_cast<WORD>(i))
#define MAKEINTRESOURCE(i) MakeIntResourceW(static_cast<WORD>(i))
inline const LPCWSTR IDC_ARROW = MakeIntResourceW(32512);
inline const LPCWSTR IDC_IBEAM = MakeIntResourceW(32513);
inline const LPCWSTR IDC_WAIT = MakeIntResourceW(32514);
inline const LPCWSTR IDC_CROSS = MakeIntResourceW(32515);
inline const LPCWSTR IDC_SIZEALL = MakeIntResourceW(32646);
inline const LPCWSTR IDC_NO = MakeIntResourceW(32648);
inline const LPCWSTR IDC_HAND = MakeIntResourceW(32649);
inline const LPCWSTR IDC_APPSTARTING = MakeIntResourceW(32650);

// A system cursor with a null instance; the same handle for the same id. Null for anything else.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
inline HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name) { return LoadCursorW(instance, name); }
// An .ico or .cur file: the entry closest to 32 × 32 (BMP with its AND mask, or PNG). An .ico's
// hot spot is its centre. Null for a missing, truncated or damaged file.
HCURSOR LoadCursorFromFileW(LPCWSTR fileName);
inline HCURSOR LoadCursorFromFile(LPCWSTR fileName) { return LoadCursorFromFileW(fileName); }
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// System cursors are never destroyed; file cursors are.
BOOL DestroyCursor(HCURSOR cursor);

namespace plat::input {

// ---- fed by the on-screen layer and tests ----
// Updates the key table from a key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) or a
// mouse button message; anything else changes nothing.
void NoteMessage(UINT message, WPARAM wParam);
void SetKeyDown(int virtKey, bool down);
// The keyboard's scan-code state (SDL scan codes) that the DirectInput keyboard reads.
void SetScancodeDown(int sdlScancode, bool down);
bool IsScancodeDown(int sdlScancode);
// Clears keys, scan codes and capture (tests).
void ResetInputState();
// The pointer position kept for GetCursorPos (the on-screen layer moves it with the mouse).
void NotePointer(int x, int y);
// SetCursorPos asks this to move the real pointer; null leaves only the kept position.
using PointerMover = void (*)(int x, int y);
void SetPointerMover(PointerMover mover);

// The DIK code of an SDL scan code, 0 when the keyboard has none.
BYTE DikFromScancode(int sdlScancode);
// The virtual key of an SDL scan code, 0 when none.
int VirtualKeyFromScancode(int sdlScancode);

// Makes every OpenClipboard fail while set (tests).
void SetClipboardFailure(bool fail);
// Drops every block and format name (tests).
void ResetClipboard();

// A cursor's picture: straight-alpha BGRA rows, top first.
struct CursorImage {
  int width = 0;
  int height = 0;
  POINT hotSpot;
  std::vector<BYTE> bgra;
  WORD systemId = 0;  // the IDC_ id of a system cursor, else 0
};
// Reads an .ico or .cur file held in memory; false when it is not one or is damaged.
bool ReadCursorFile(const void* data, std::size_t size, CursorImage* out);
// The picture behind a handle; null for an unknown handle.
const CursorImage* GetCursorImage(HCURSOR cursor);
// Called when SetCursor changes the cursor, so the on-screen layer can show it.
using CursorChanged = void (*)(HCURSOR cursor);
void SetCursorChangedHook(CursorChanged hook);

}  // namespace plat::input
