/*
 * Turns the 256-byte state of a DirectInput 8 keyboard into a down flag and a held time for each
 * key of a fixed table. Create must succeed before reads give anything; Poll and FirstLiveKey both
 * go through ReadState. The flags may live in storage outside the object, so other code can write
 * them and Poll still times them.
 */
#include "app/keyboard_input.h"

#include "events/demo_input.h"

// The demo's flags arrive as a bare pointer without a length, so the two key counts are held equal
// at build time.
static_assert(CKeyboardInput::kKeyCount == kDemoKeyCount);

// A key's index is its position here: entry 21 is 19, the code behind kKeyR. Reordering the table
// changes what stored indices and flags mean.
const BYTE CKeyboardInput::kScanCodes[kKeyCount] = {
    200, 208, 203, 205,                                                                  // arrows
    30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  50,                      // A-M
    49,  24,  25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,                      // N-Z
    57,  78,  12,  51,  52,  14,                                                         // space + - , . backspace
    2,   3,   4,   5,   6,   7,   8,   9,   10,  11,                                     // 1-0
    201, 209, 41,  28,  1,   42,  54,                                                    // page keys, grave, enter, esc, shifts
    59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  87,  88,  100, 101, 102,           // F1-F15
};

// Storage passed in is borrowed and must outlive this object.
CKeyboardInput::CKeyboardInput(std::uint8_t* downFlags) : m_down(downFlags ? downFlags : m_ownFlags) {}

CKeyboardInput::~CKeyboardInput() { Release(); }

bool CKeyboardInput::Create(HINSTANCE instance, HWND window, bool exclusive) {
  Release();
  void* input = nullptr;
  if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W, &input, nullptr))) return false;
  m_input = static_cast<IDirectInput8W*>(input);
  const DWORD level = exclusive ? (DISCL_EXCLUSIVE | DISCL_FOREGROUND) : (DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  if (FAILED(m_input->CreateDevice(GUID_SysKeyboard, &m_device, nullptr)) ||
      FAILED(m_device->SetDataFormat(&c_dfDIKeyboard)) || FAILED(m_device->SetCooperativeLevel(window, level)) ||
      FAILED(m_device->Acquire())) {
    Release();
    return false;
  }
  return true;
}

void CKeyboardInput::Release() {
  if (m_device) {
    // The device is unacquired before its release, and goes before the interface that created it.
    m_device->Unacquire();
    m_device->Release();
    m_device = nullptr;
  }
  if (m_input) {
    m_input->Release();
    m_input = nullptr;
  }
}

bool CKeyboardInput::ReadState(BYTE (&state)[256]) {
  if (!m_device) return false;
  if (FAILED(m_device->GetDeviceState(sizeof state, state))) {
    // Input can be lost, for example with the focus, so the device is acquired here for the next
    // read; this one still fails.
    m_device->Acquire();
    return false;
  }
  return true;
}

void CKeyboardInput::Poll(float elapsedSeconds) {
  // Cleared before the read, so a failed read reports no key pressed.
  m_keyPressed = false;
  BYTE state[256];
  if (!ReadState(state)) return;
  for (int i = 0; i < kKeyCount; ++i) {
    if (m_liveInput) m_down[i] = (state[kScanCodes[i]] & 0x80) ? 1 : 0;
    // Three frames of 0.02 s with the key down give 0.06; one frame with it up gives 0.
    m_held[i] = m_down[i] ? m_held[i] + elapsedSeconds : 0.0f;
    if (m_down[i]) m_keyPressed = true;
  }
}

// Reads the device and not m_down, so keys set by playback do not count.
int CKeyboardInput::FirstLiveKey() {
  BYTE state[256];
  if (!ReadState(state)) return kNoKey;
  for (int i = 0; i < kKeyCount; ++i)
    if (state[kScanCodes[i]] & 0x80) return i;
  return kNoKey;
}

void CKeyboardInput::Clear() {
  for (int i = 0; i < kKeyCount; ++i) {
    m_down[i] = 0;
    m_held[i] = 0.0f;
  }
  m_keyPressed = false;
}

void CKeyboardInput::SetKeyDown(int index, bool down) {
  if (index >= 0 && index < kKeyCount) m_down[index] = down ? 1 : 0;
}

void CKeyboardInput::SetHeldTime(int index, float seconds) {
  if (index >= 0 && index < kKeyCount) m_held[index] = seconds;
}

CKeyboardInput& GetKeyboardInput() {
  // Never destroyed: the device may still be polled while singletons end at exit.
  static auto* keyboard = new CKeyboardInput(DemoInput().keyFlags.data());
  return *keyboard;
}
