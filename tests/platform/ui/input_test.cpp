/*
 * Exercises keyboard and button state, capture and pointer, scancode tables, the DirectInput
 * keyboard, the clipboard and global memory blocks. The tests mostly push state in through
 * plat::input calls and read it back through the Win32 or DirectInput functions a program would
 * use. That state is shared by the whole process, so the fixture resets it around each test. The
 * clipboard text test passes its data through two helpers that turn wide strings into UTF-16
 * blocks and back.
 */
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "platform/base/messages.h"
#include "platform/input/dinput.h"
#include "platform/input/input.h"
#include "platform/text/convert.h"

namespace {

class InputTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::input::ResetInputState();
    plat::input::ResetClipboard();
    plat::input::SetClipboardFailure(false);
  }
  // Running the same reset afterwards keeps held keys, clipboard data or a failure switch left on
  // by an aborted test from reaching whatever runs next.
  void TearDown() override { SetUp(); }
};

TEST_F(InputTest, KeyTableFollowsKeyMessages) {
  EXPECT_EQ(GetKeyState('A'), 0);
  plat::input::NoteMessage(WM_KEYDOWN, 'A');
  EXPECT_NE(GetKeyState('A') & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState('A') & 0x8000, 0);
  // A repeat does not toggle again; the release clears the down bit only.
  plat::input::NoteMessage(WM_KEYDOWN, 'A');
  plat::input::NoteMessage(WM_KEYUP, 'A');
  // Bit 0x8000 means down and the low bit is the toggle. The first press set the toggle, and
  // neither the repeat nor the release changed it, so 1 remains; the next full press flips it back
  // to 0. GetAsyncKeyState is expected to show no toggle.
  EXPECT_EQ(GetKeyState('A'), 1);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
  plat::input::NoteMessage(WM_KEYDOWN, 'A');
  plat::input::NoteMessage(WM_KEYUP, 'A');
  EXPECT_EQ(GetKeyState('A'), 0);

  // Either side holds the combined key.
  plat::input::SetKeyDown(VK_LSHIFT, true);
  plat::input::SetKeyDown(VK_RSHIFT, true);
  plat::input::SetKeyDown(VK_LSHIFT, false);
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  plat::input::SetKeyDown(VK_RSHIFT, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);

  plat::input::NoteMessage(WM_LBUTTONDOWN, MK_LBUTTON);
  EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  plat::input::NoteMessage(WM_LBUTTONUP, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  // Key codes run from 0 to 255. These two lie just outside either end and must read as up rather
  // than index past the table.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(0x100), 0);
}

TEST_F(InputTest, SettingsCaptureAndPointer) {
  EXPECT_EQ(GetCaretBlinkTime(), 530u);
  UINT lines = 0;
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);
  // An unknown action and a null output pointer both have to fail.
  EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &lines, 0));
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, nullptr, 0));

  // These handles are bare numbers with no window behind them, so the capture calls must store and
  // return them as given. SetCapture answers with the previous holder: null first, then a.
  auto a = reinterpret_cast<HWND>(0x100), b = reinterpret_cast<HWND>(0x200);
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_EQ(GetCapture(), b);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);

  // Static storage lets the lambda write here without capturing anything.
  static POINT moved;
  plat::input::SetPointerMover([](int x, int y) { moved = POINT{x, y}; });
  EXPECT_TRUE(SetCursorPos(12, 34));
  // The mover is removed before the position is read, so GetCursorPos must answer from the
  // position that SetCursorPos recorded itself.
  plat::input::SetPointerMover(nullptr);
  POINT p;
  EXPECT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p, (POINT{12, 34}));
  EXPECT_EQ(moved, (POINT{12, 34}));
  // NotePointer reports a position from the other direction, and negative coordinates must survive
  // unclamped.
  plat::input::NotePointer(-5, 7);
  EXPECT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p, (POINT{-5, 7}));
}

// The view's keyboard keys in its own index order, as SDL names them, and their DIK codes.
TEST_F(InputTest, ScancodeTableGivesTheViewsKeys) {
  struct Key {
    SDL_Scancode sdl;
    BYTE dik;
  };
  std::vector<Key> keys = {{SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_DOWN, 208}, {SDL_SCANCODE_LEFT, 203},
                           {SDL_SCANCODE_RIGHT, 205}};
  // Listed from A to Z. DIK codes follow the rows of the keyboard, not the alphabet (Q is 16, W is
  // 17, E is 18), so letters need a table instead of an offset.
  const BYTE letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i) keys.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), letters[i]});
  keys.insert(keys.end(), {{SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_KP_PLUS, 78}, {SDL_SCANCODE_MINUS, 12},
                           {SDL_SCANCODE_COMMA, 51}, {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_BACKSPACE, 14}});
  // SDL orders the digits 1 to 9 and then 0, and the DIK codes do too: 1 gives 2, 9 gives 10, and
  // 0 follows with 11.
  for (int i = 0; i < 9; ++i) keys.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i), static_cast<BYTE>(2 + i)});
  keys.push_back({SDL_SCANCODE_0, 11});
  keys.insert(keys.end(), {{SDL_SCANCODE_PAGEUP, 201}, {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_GRAVE, 41},
                           {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_LSHIFT, 42},
                           {SDL_SCANCODE_RSHIFT, 54}});
  // F1 to F10 are consecutive, 59 to 68. F11 jumps to 87, so the later function keys are listed
  // singly.
  for (int i = 0; i < 10; ++i) keys.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i), static_cast<BYTE>(59 + i)});
  keys.insert(keys.end(), {{SDL_SCANCODE_F11, 87}, {SDL_SCANCODE_F12, 88}, {SDL_SCANCODE_F13, 100},
                           {SDL_SCANCODE_F14, 101}, {SDL_SCANCODE_F15, 102}});
  // Guards the list itself: 4 arrows, 26 letters, 10 digits, 15 function keys and 13 others make
  // 68.
  ASSERT_EQ(keys.size(), 68u);
  for (const auto& k : keys) EXPECT_EQ(plat::input::DikFromScancode(k.sdl), k.dik) << static_cast<int>(k.sdl);
  // 0 is the answer for a scancode that has no DIK code.
  EXPECT_EQ(plat::input::DikFromScancode(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(plat::input::DikFromScancode(SDL_SCANCODE_AC_BACK), 0);
  EXPECT_EQ(plat::input::VirtualKeyFromScancode(SDL_SCANCODE_A), 'A');
  EXPECT_EQ(plat::input::VirtualKeyFromScancode(SDL_SCANCODE_F1), VK_F1);
}

TEST_F(InputTest, DirectInputKeyboardReadsTheScancodeState) {
  IDirectInput8W* di = nullptr;
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8W, reinterpret_cast<void**>(&di), nullptr),
            DIERR_OLDDIRECTINPUTVERSION);
  ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<void**>(&di), nullptr),
            DI_OK);
  IDirectInputDevice8W* mouse = nullptr;
  // An interface id is not a device id, so it serves here as an unregistered device.
  EXPECT_EQ(di->CreateDevice(IID_IDirectInput8W, &mouse, nullptr), DIERR_DEVICENOTREG);
  IDirectInputDevice8W* kb = nullptr;
  ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DI_OK);

  BYTE state[256];
  EXPECT_EQ(kb->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
  EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  // A cooperative level needs exactly one of exclusive and nonexclusive, and one of foreground and
  // background. This call breaks the first rule, the next one the second.
  EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
            DIERR_INVALIDPARAM);
  EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
  EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  EXPECT_EQ(kb->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
  EXPECT_EQ(kb->Acquire(), DI_OK);
  // Acquiring twice does not nest: the single Unacquire further down is enough to make reads fail
  // again.
  EXPECT_EQ(kb->Acquire(), DI_NOEFFECT);
  EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DIERR_ACQUIRED);
  // The size must match the 256-byte keyboard format set above.
  EXPECT_EQ(kb->GetDeviceState(128, state), DIERR_INVALIDPARAM);

  plat::input::SetScancodeDown(SDL_SCANCODE_A, true);
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, true);
  // The filler makes any byte that GetDeviceState leaves unwritten fail the comparison with 0
  // below.
  std::memset(state, 0x55, sizeof state);
  ASSERT_EQ(kb->GetDeviceState(sizeof state, state), DI_OK);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(state[i], (i == DIK_A || i == DIK_UP) ? 0x80 : 0) << i;
  plat::input::SetScancodeDown(SDL_SCANCODE_A, false);
  ASSERT_EQ(kb->GetDeviceState(sizeof state, state), DI_OK);
  EXPECT_EQ(state[DIK_A], 0);

  EXPECT_EQ(kb->Unacquire(), DI_OK);
  EXPECT_EQ(kb->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
  // A count of 0 shows that nothing else still holds a reference. The device goes first, then the
  // object that created it.
  EXPECT_EQ(kb->Release(), 0u);
  EXPECT_EQ(di->Release(), 0u);
}

// Collects code units up to a zero unit or the end of the block, whichever comes first, so an
// unterminated block is not overrun; 5 bytes would give at most two units. A handle that cannot be
// locked gives an empty string.
std::u16string ReadUtf16(HANDLE h) {
  const auto* p = static_cast<const char16_t*>(GlobalLock(static_cast<HGLOBAL>(h)));
  std::u16string s;
  for (std::size_t i = 0; p && (i + 1) * 2 <= GlobalSize(static_cast<HGLOBAL>(h)) && p[i]; ++i) s += p[i];
  GlobalUnlock(static_cast<HGLOBAL>(h));
  return s;
}

// Allocates two bytes beyond the text for the terminating zero unit, so "other" takes 12 bytes.
// The caller owns the block until SetClipboardData accepts it.
HGLOBAL Utf16Block(const std::wstring& text) {
  const std::string bytes = plat::WideToUtf16LeBytes(text);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 2);
  auto* p = static_cast<char*>(GlobalLock(h));
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = p[bytes.size() + 1] = 0;
  GlobalUnlock(h);
  return h;
}

TEST_F(InputTest, ClipboardKeepsUtf16TextAndRefusesWhenSwitchedToFail) {
  const std::wstring text = L"Vek \U0001F600 city";  // a character beyond the BMP: a surrogate pair
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL block = Utf16Block(text);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), block) << "the clipboard's block cannot be freed by its old owner";
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);

  // Asking whether a format is present works on a closed clipboard; fetching its data does not.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);  // not open
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE got = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(got, nullptr);
  const std::u16string units = ReadUtf16(got);
  // The wide text has 10 characters where wchar_t is 32 bits, and 11 units in UTF-16. The pair
  // sits at units 4 and 5, after "Vek ".
  EXPECT_EQ(units.size(), text.size() + 1);  // the pair counts two units
  EXPECT_EQ(units[4], 0xD83D);
  EXPECT_EQ(units[5], 0xDE00);
  EXPECT_EQ(plat::Utf16ToWide(units), text);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(static_cast<HGLOBAL>(got)));
  EXPECT_EQ(bytes[0], 'V');
  EXPECT_EQ(bytes[1], 0);  // little-endian
  GlobalUnlock(static_cast<HGLOBAL>(got));
  EXPECT_TRUE(CloseClipboard());

  // With the switch on, nothing opens and the text stays.
  plat::input::SetClipboardFailure(true);
  EXPECT_FALSE(OpenClipboard(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(EmptyClipboard());
  HGLOBAL other = Utf16Block(L"other");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, other), nullptr);
  // A refused SetClipboardData leaves the block with the caller, who must still free it; null
  // means that worked.
  EXPECT_EQ(GlobalFree(other), nullptr);
  plat::input::SetClipboardFailure(false);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(plat::Utf16ToWide(ReadUtf16(GetClipboardData(CF_UNICODETEXT))), text);
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(CountClipboardFormats(), 0);
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(InputTest, ClipboardFormatsAndGlobalBlocks) {
  const UINT f = RegisterClipboardFormatW(L"Vek Quad");
  // Registered formats are numbered from 0xC000 up. Names match without regard to case, and an
  // empty name gets 0.
  EXPECT_GE(f, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(L"vek quad"), f);
  EXPECT_NE(RegisterClipboardFormatW(L"Other"), f);
  EXPECT_EQ(RegisterClipboardFormatW(L""), 0u);

  // The clipboard is one thread's at a time.
  ASSERT_TRUE(OpenClipboard(nullptr));
  bool otherOpened = true;
  // Starting from true means only a real refusal clears the flag, and the join finishes the write
  // before it is read.
  std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(otherOpened);
  HGLOBAL a = GlobalAlloc(GHND, 3);
  HGLOBAL b = GlobalAlloc(GHND, 5);
  EXPECT_EQ(SetClipboardData(f, a), a);
  EXPECT_EQ(SetClipboardData(f, b), b);  // replaces (and frees) a
  // Size 0 is the answer for a handle that has been freed.
  EXPECT_EQ(GlobalSize(a), 0u);
  EXPECT_EQ(GlobalSize(static_cast<HGLOBAL>(GetClipboardData(f))), 5u);
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
  EXPECT_TRUE(CloseClipboard());

  // A zero-byte block is still a valid handle that locks to a non-null pointer.
  HGLOBAL z = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(z, nullptr);
  EXPECT_NE(GlobalLock(z), nullptr);
  EXPECT_NE(GlobalLock(z), nullptr);
  // Locks are counted. After two locks the first unlock leaves one, hence TRUE; the second reaches
  // zero and returns FALSE, as does one more on an unlocked block.
  EXPECT_TRUE(GlobalUnlock(z));
  EXPECT_FALSE(GlobalUnlock(z));
  EXPECT_FALSE(GlobalUnlock(z));
  EXPECT_EQ(GlobalFree(z), nullptr);
  EXPECT_EQ(GlobalLock(z), nullptr);  // a freed handle is refused
  // A request of 2^40 bytes has to fail with null.
  EXPECT_EQ(GlobalAlloc(GHND, SIZE_T{1} << 40), nullptr);
}

}  // namespace
