// The keyboard of the main view: a DirectInput 8 keyboard polled once a frame by the main
// controller. 68 keys are watched, each with its down flag and how long it has been held. During
// input playback the player sets the flags and the device is read only to let the user stop it.
#pragma once

#include <cstdint>

#include "platform/base/base.h"
#include "platform/input/dinput.h"

class CKeyboardInput {
public:
  static constexpr int kKeyCount = 68;
  // The index that names no key.
  static constexpr int kNoKey = 68;
  // Key indices callers name.
  static constexpr int kKeyUp = 0;
  static constexpr int kKeyDown = 1;
  static constexpr int kKeyLeft = 2;
  static constexpr int kKeyRight = 3;
  static constexpr int kKeyR = 21;
  // The DIK scan code of each key, in index order.
  static const BYTE kScanCodes[kKeyCount];

  // `downFlags` (kKeyCount bytes) holds the down flags when given: the program's keyboard keeps
  // them where the demo recorder reads them and the player writes them.
  explicit CKeyboardInput(std::uint8_t* downFlags = nullptr);
  ~CKeyboardInput();
  CKeyboardInput(const CKeyboardInput&) = delete;
  CKeyboardInput& operator=(const CKeyboardInput&) = delete;

  // Opens the system keyboard for `window`: exclusive in the foreground, else shared in the
  // background; acquires it. On any failure releases what was made and answers false.
  bool Create(HINSTANCE instance, HWND window, bool exclusive);
  void Release();
  bool IsCreated() const { return m_device != nullptr; }

  // Once a frame with the frame's elapsed seconds. A failed read acquires the device again and
  // changes nothing.
  void Poll(float elapsedSeconds);
  // The first key in table order that is down on the device, kNoKey for none or a failed read.
  int FirstLiveKey();
  void Clear();

  void SetLiveInput(bool live) { m_liveInput = live; }
  bool IsLiveInput() const { return m_liveInput; }
  bool LiveInput() const { return m_liveInput; }
  bool KeyPressedThisFrame() const { return m_keyPressed; }
  bool IsKeyDown(int index) const { return index >= 0 && index < kKeyCount && m_down[index] != 0; }
  float HeldTime(int index) const { return index >= 0 && index < kKeyCount ? m_held[index] : 0.0f; }
  // The player's (and the view's own key commands') way to hold or release a key.
  void SetKeyDown(int index, bool down);
  // Sets the held time of a key (a command that holds a key for a while).
  void SetHeldTime(int index, float seconds);
  IDirectInputDevice8W* Device() const { return m_device; }

private:
  bool ReadState(BYTE (&state)[256]);

  BYTE m_ownFlags[kKeyCount]{};
  std::uint8_t* m_down;
  float m_held[kKeyCount]{};
  IDirectInput8W* m_input = nullptr;
  IDirectInputDevice8W* m_device = nullptr;
  bool m_keyPressed = false;
  bool m_liveInput = true;
};

// The one keyboard of the program; its flags are the demo input's key flags.
CKeyboardInput& GetKeyboardInput();
