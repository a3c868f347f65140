#include <SDL2/SDL_scancode.h>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/base/messages.h"
#include "platform/input/input.h"

namespace {

constexpr BYTE kDown = 0x80;
constexpr BYTE kToggled = 0x01;

// One byte per virtual key: the down bit and the toggle bit, as GetKeyState reports them.
std::array<std::atomic<BYTE>, 256>& Keys() {
  static std::array<std::atomic<BYTE>, 256> keys{};
  return keys;
}

std::array<std::atomic<bool>, SDL_NUM_SCANCODES>& Scancodes() {
  static std::array<std::atomic<bool>, SDL_NUM_SCANCODES> codes{};
  return codes;
}

struct Pointer {
  std::mutex mutex;
  POINT pos;
  HWND capture = nullptr;
  plat::input::PointerMover mover = nullptr;
};

Pointer& Ptr() {
  static Pointer* pointer = new Pointer();
  return *pointer;
}

// The combined key follows either of its sides.
int Combined(int vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return 0;
  }
}

void SetOne(int vk, bool down) {
  auto& key = Keys()[static_cast<std::size_t>(vk) & 0xFF];
  BYTE old = key.load();
  BYTE now;
  do {
    now = down ? static_cast<BYTE>(old | kDown) : static_cast<BYTE>(old & ~kDown);
    if (down && !(old & kDown)) now ^= kToggled;
  } while (!key.compare_exchange_weak(old, now));
}

struct ScanEntry {
  SDL_Scancode scancode;
  BYTE dik;
  int vk;
};

// The keyboard as DirectInput and the virtual keys name it, by SDL (USB) scan code.
constexpr ScanEntry kScanTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, VK_ESCAPE},
    {SDL_SCANCODE_1, 0x02, '1'}, {SDL_SCANCODE_2, 0x03, '2'}, {SDL_SCANCODE_3, 0x04, '3'},
    {SDL_SCANCODE_4, 0x05, '4'}, {SDL_SCANCODE_5, 0x06, '5'}, {SDL_SCANCODE_6, 0x07, '6'},
    {SDL_SCANCODE_7, 0x08, '7'}, {SDL_SCANCODE_8, 0x09, '8'}, {SDL_SCANCODE_9, 0x0A, '9'},
    {SDL_SCANCODE_0, 0x0B, '0'},
    {SDL_SCANCODE_MINUS, 0x0C, VK_OEM_MINUS}, {SDL_SCANCODE_EQUALS, 0x0D, VK_OEM_PLUS},
    {SDL_SCANCODE_BACKSPACE, 0x0E, VK_BACK}, {SDL_SCANCODE_TAB, 0x0F, VK_TAB},
    {SDL_SCANCODE_Q, 0x10, 'Q'}, {SDL_SCANCODE_W, 0x11, 'W'}, {SDL_SCANCODE_E, 0x12, 'E'},
    {SDL_SCANCODE_R, 0x13, 'R'}, {SDL_SCANCODE_T, 0x14, 'T'}, {SDL_SCANCODE_Y, 0x15, 'Y'},
    {SDL_SCANCODE_U, 0x16, 'U'}, {SDL_SCANCODE_I, 0x17, 'I'}, {SDL_SCANCODE_O, 0x18, 'O'},
    {SDL_SCANCODE_P, 0x19, 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0xDB}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0xDD},
    {SDL_SCANCODE_RETURN, 0x1C, VK_RETURN}, {SDL_SCANCODE_LCTRL, 0x1D, VK_LCONTROL},
    {SDL_SCANCODE_A, 0x1E, 'A'}, {SDL_SCANCODE_S, 0x1F, 'S'}, {SDL_SCANCODE_D, 0x20, 'D'},
    {SDL_SCANCODE_F, 0x21, 'F'}, {SDL_SCANCODE_G, 0x22, 'G'}, {SDL_SCANCODE_H, 0x23, 'H'},
    {SDL_SCANCODE_J, 0x24, 'J'}, {SDL_SCANCODE_K, 0x25, 'K'}, {SDL_SCANCODE_L, 0x26, 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, VK_OEM_1}, {SDL_SCANCODE_APOSTROPHE, 0x28, 0xDE},
    {SDL_SCANCODE_GRAVE, 0x29, VK_OEM_3}, {SDL_SCANCODE_LSHIFT, 0x2A, VK_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, 0x2B, 0xDC},
    {SDL_SCANCODE_Z, 0x2C, 'Z'}, {SDL_SCANCODE_X, 0x2D, 'X'}, {SDL_SCANCODE_C, 0x2E, 'C'},
    {SDL_SCANCODE_V, 0x2F, 'V'}, {SDL_SCANCODE_B, 0x30, 'B'}, {SDL_SCANCODE_N, 0x31, 'N'},
    {SDL_SCANCODE_M, 0x32, 'M'},
    {SDL_SCANCODE_COMMA, 0x33, VK_OEM_COMMA}, {SDL_SCANCODE_PERIOD, 0x34, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, 0x35, VK_OEM_2}, {SDL_SCANCODE_RSHIFT, 0x36, VK_RSHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, VK_MULTIPLY}, {SDL_SCANCODE_LALT, 0x38, VK_LMENU},
    {SDL_SCANCODE_SPACE, 0x39, VK_SPACE}, {SDL_SCANCODE_CAPSLOCK, 0x3A, VK_CAPITAL},
    {SDL_SCANCODE_F1, 0x3B, VK_F1}, {SDL_SCANCODE_F2, 0x3C, VK_F1 + 1}, {SDL_SCANCODE_F3, 0x3D, VK_F1 + 2},
    {SDL_SCANCODE_F4, 0x3E, VK_F1 + 3}, {SDL_SCANCODE_F5, 0x3F, VK_F1 + 4}, {SDL_SCANCODE_F6, 0x40, VK_F1 + 5},
    {SDL_SCANCODE_F7, 0x41, VK_F1 + 6}, {SDL_SCANCODE_F8, 0x42, VK_F1 + 7}, {SDL_SCANCODE_F9, 0x43, VK_F1 + 8},
    {SDL_SCANCODE_F10, 0x44, VK_F1 + 9},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, VK_NUMLOCK}, {SDL_SCANCODE_SCROLLLOCK, 0x46, VK_SCROLL},
    {SDL_SCANCODE_KP_7, 0x47, VK_NUMPAD0 + 7}, {SDL_SCANCODE_KP_8, 0x48, VK_NUMPAD0 + 8},
    {SDL_SCANCODE_KP_9, 0x49, VK_NUMPAD0 + 9}, {SDL_SCANCODE_KP_MINUS, 0x4A, VK_SUBTRACT},
    {SDL_SCANCODE_KP_4, 0x4B, VK_NUMPAD0 + 4}, {SDL_SCANCODE_KP_5, 0x4C, VK_NUMPAD0 + 5},
    {SDL_SCANCODE_KP_6, 0x4D, VK_NUMPAD0 + 6}, {SDL_SCANCODE_KP_PLUS, 0x4E, VK_ADD},
    {SDL_SCANCODE_KP_1, 0x4F, VK_NUMPAD0 + 1}, {SDL_SCANCODE_KP_2, 0x50, VK_NUMPAD0 + 2},
    {SDL_SCANCODE_KP_3, 0x51, VK_NUMPAD0 + 3}, {SDL_SCANCODE_KP_0, 0x52, VK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, VK_DECIMAL}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0xE2},
    {SDL_SCANCODE_F11, 0x57, VK_F1 + 10}, {SDL_SCANCODE_F12, 0x58, VK_F12},
    {SDL_SCANCODE_F13, 0x64, VK_F1 + 12}, {SDL_SCANCODE_F14, 0x65, VK_F1 + 13},
    {SDL_SCANCODE_F15, 0x66, VK_F1 + 14},
    {SDL_SCANCODE_KP_ENTER, 0x9C, VK_RETURN}, {SDL_SCANCODE_RCTRL, 0x9D, VK_RCONTROL},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5, VK_DIVIDE}, {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0x2C},
    {SDL_SCANCODE_RALT, 0xB8, VK_RMENU}, {SDL_SCANCODE_PAUSE, 0xC5, VK_PAUSE},
    {SDL_SCANCODE_HOME, 0xC7, VK_HOME}, {SDL_SCANCODE_UP, 0xC8, VK_UP},
    {SDL_SCANCODE_PAGEUP, 0xC9, VK_PRIOR}, {SDL_SCANCODE_LEFT, 0xCB, VK_LEFT},
    {SDL_SCANCODE_RIGHT, 0xCD, VK_RIGHT}, {SDL_SCANCODE_END, 0xCF, VK_END},
    {SDL_SCANCODE_DOWN, 0xD0, VK_DOWN}, {SDL_SCANCODE_PAGEDOWN, 0xD1, VK_NEXT},
    {SDL_SCANCODE_INSERT, 0xD2, VK_INSERT}, {SDL_SCANCODE_DELETE, 0xD3, VK_DELETE},
    {SDL_SCANCODE_LGUI, 0xDB, VK_LWIN}, {SDL_SCANCODE_RGUI, 0xDC, VK_RWIN},
    {SDL_SCANCODE_APPLICATION, 0xDD, 0x5D},
};

const ScanEntry* FindScan(int scancode) {
  for (const auto& e : kScanTable)
    if (e.scancode == scancode) return &e;
  return nullptr;
}

}  // namespace

SHORT GetKeyState(int virtKey) {
  if (virtKey < 0 || virtKey > 0xFF) return 0;
  const BYTE b = Keys()[static_cast<std::size_t>(virtKey)].load();
  return static_cast<SHORT>(((b & kDown) ? 0x8000 : 0) | (b & kToggled));
}

SHORT GetAsyncKeyState(int virtKey) { return static_cast<SHORT>(GetKeyState(virtKey) & 0x8000); }

UINT GetCaretBlinkTime() { return 530; }

namespace {
std::atomic<plat::input::SystemParameterHandler> g_systemParameters{nullptr};
}  // namespace

void plat::input::SetSystemParameterHandler(SystemParameterHandler handler) { g_systemParameters = handler; }

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID pvParam, UINT) {
  if (action == SPI_GETWHEELSCROLLLINES && pvParam) {
    *static_cast<UINT*>(pvParam) = 3;
    return TRUE;
  }
  if (const auto handler = g_systemParameters.load(); handler && pvParam && handler(action, param, pvParam)) return TRUE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

HWND SetCapture(HWND hwnd) {
  Pointer& p = Ptr();
  std::scoped_lock lock(p.mutex);
  return std::exchange(p.capture, hwnd);
}

BOOL ReleaseCapture() {
  Pointer& p = Ptr();
  std::scoped_lock lock(p.mutex);
  p.capture = nullptr;
  return TRUE;
}

HWND GetCapture() {
  Pointer& p = Ptr();
  std::scoped_lock lock(p.mutex);
  return p.capture;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Pointer& p = Ptr();
  std::scoped_lock lock(p.mutex);
  *point = p.pos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  plat::input::PointerMover mover;
  {
    Pointer& p = Ptr();
    std::scoped_lock lock(p.mutex);
    p.pos = POINT{x, y};
    mover = p.mover;
  }
  if (mover) mover(x, y);
  return TRUE;
}

namespace plat::input {

void NoteMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: SetKeyDown(static_cast<int>(wParam & 0xFF), true); break;
    case WM_KEYUP: case WM_SYSKEYUP: SetKeyDown(static_cast<int>(wParam & 0xFF), false); break;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: SetOne(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetOne(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetOne(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetOne(VK_RBUTTON, false); break;
    default: break;
  }
}

void SetKeyDown(int virtKey, bool down) {
  if (virtKey <= 0 || virtKey > 0xFF) return;
  SetOne(virtKey, down);
  if (const int both = Combined(virtKey)) {
    const int left = both == VK_SHIFT ? VK_LSHIFT : both == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    const bool either = (Keys()[left].load() & kDown) || (Keys()[left + 1].load() & kDown);
    SetOne(both, either);
  }
}

void SetScancodeDown(int sdlScancode, bool down) {
  if (sdlScancode > 0 && sdlScancode < SDL_NUM_SCANCODES) Scancodes()[static_cast<std::size_t>(sdlScancode)] = down;
}

bool IsScancodeDown(int sdlScancode) {
  return sdlScancode > 0 && sdlScancode < SDL_NUM_SCANCODES && Scancodes()[static_cast<std::size_t>(sdlScancode)];
}

void ResetInputState() {
  for (auto& k : Keys()) k = 0;
  for (auto& s : Scancodes()) s = false;
  Pointer& p = Ptr();
  std::scoped_lock lock(p.mutex);
  p.capture = nullptr;
  p.pos = POINT{};
}

void NotePointer(int x, int y) {
  Pointer& p = Ptr();
  std::scoped_lock lock(p.mutex);
  p.pos = POINT{x, y};
}

void SetPointerMover(PointerMover mover) {
  Pointer& p = Ptr();
  std::scoped_lock lock(p.mutex);
  p.mover = mover;
}

BYTE DikFromScancode(int sdlScancode) {
  const ScanEntry* e = FindScan(sdlScancode);
  return e ? e->dik : 0;
}

int VirtualKeyFromScancode(int sdlScancode) {
  const ScanEntry* e = FindScan(sdlScancode);
  return e ? e->vk : 0;
}

}  // namespace plat::input
