// The main view's keyboard on the platform's DirectInput keyboard, its scan codes fed as the
// on-screen layer feeds them.
#include "app/keyboard_input.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include "events/demo_input.h"
#include "platform/input/input.h"

namespace {

// Checks how key flags and hold times follow the device from one Poll to the next. A fixture test
// starts with an empty platform key state and a newly created keyboard, sets scan codes through
// plat::input, and sees them in the flags only after a Poll, whereas FirstLiveKey answers without
// one. The platform state outlives a test, so it is reset both before and after. The last test
// takes the shared keyboard from GetKeyboardInput instead, whose flags are the same storage as
// DemoInput().keyFlags.
class KeyboardInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::input::ResetInputState();
    ASSERT_TRUE(keyboard.Create(nullptr, nullptr, false));
  }
  void TearDown() override { plat::input::ResetInputState(); }
  CKeyboardInput keyboard;
};

TEST_F(KeyboardInputTest, TheTableHoldsEachScanCodeOnce) {
  // 256 entries cover every value of a BYTE, so no scan code can index past the end.
  bool seen[256] = {};
  for (BYTE code : CKeyboardInput::kScanCodes) {
    EXPECT_FALSE(seen[code]) << int(code);
    seen[code] = true;
  }
  // Ties the enumerators to their table positions: swapping two entries would still pass the
  // uniqueness loop above but fail here.
  EXPECT_EQ(CKeyboardInput::kScanCodes[CKeyboardInput::kKeyUp], DIK_UP);
  EXPECT_EQ(CKeyboardInput::kScanCodes[CKeyboardInput::kKeyR], DIK_R);
  EXPECT_EQ(CKeyboardInput::kScanCodes[67], DIK_F15);
}

TEST_F(KeyboardInputTest, AHeldKeyAgesByEachFramesElapsedTime) {
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, true);
  keyboard.Poll(0.25f);
  EXPECT_TRUE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  EXPECT_TRUE(keyboard.KeyPressedThisFrame());
  EXPECT_FLOAT_EQ(keyboard.HeldTime(CKeyboardInput::kKeyUp), 0.25f);
  keyboard.Poll(0.5f);
  // The first frame already counted in full, so 0.25 + 0.5 gives 0.75.
  EXPECT_FLOAT_EQ(keyboard.HeldTime(CKeyboardInput::kKeyUp), 0.75f);
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyDown));

  plat::input::SetScancodeDown(SDL_SCANCODE_UP, false);
  keyboard.Poll(0.1f);
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  // A release sets the time back to exactly zero; the 0.1 of this frame is not added.
  EXPECT_EQ(keyboard.HeldTime(CKeyboardInput::kKeyUp), 0.0f);
  EXPECT_FALSE(keyboard.KeyPressedThisFrame());
}

TEST_F(KeyboardInputTest, AFailedReadAcquiresAgainAndChangesNothing) {
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, true);
  keyboard.Poll(0.25f);
  // The keys change only after the device is lost, so old flags can be told from new ones once the
  // next read fails.
  keyboard.Device()->Unacquire();
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, false);
  plat::input::SetScancodeDown(SDL_SCANCODE_LEFT, true);
  keyboard.Poll(0.25f);
  EXPECT_TRUE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyLeft));
  // The failed frame's 0.25 is not added either, or this would be 0.5.
  EXPECT_FLOAT_EQ(keyboard.HeldTime(CKeyboardInput::kKeyUp), 0.25f);
  // Acquired again: the next frame reads.
  keyboard.Poll(0.25f);
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  EXPECT_TRUE(keyboard.IsKeyDown(CKeyboardInput::kKeyLeft));
}

TEST_F(KeyboardInputTest, WithoutLiveInputOnlyFlaggedKeysAge) {
  keyboard.SetLiveInput(false);
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, true);
  keyboard.SetKeyDown(CKeyboardInput::kKeyRight, true);
  keyboard.Poll(0.5f);
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  EXPECT_EQ(keyboard.HeldTime(CKeyboardInput::kKeyUp), 0.0f);
  EXPECT_FLOAT_EQ(keyboard.HeldTime(CKeyboardInput::kKeyRight), 0.5f);
  EXPECT_TRUE(keyboard.KeyPressedThisFrame());
  // The device still tells which key the user presses, in table order.
  EXPECT_EQ(keyboard.FirstLiveKey(), CKeyboardInput::kKeyUp);
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, false);
  plat::input::SetScancodeDown(SDL_SCANCODE_R, true);
  // R and Z are down together and R is the answer. No Poll runs between these changes and the
  // calls, so FirstLiveKey must ask the device itself.
  plat::input::SetScancodeDown(SDL_SCANCODE_Z, true);
  EXPECT_EQ(keyboard.FirstLiveKey(), CKeyboardInput::kKeyR);
  plat::input::SetScancodeDown(SDL_SCANCODE_R, false);
  plat::input::SetScancodeDown(SDL_SCANCODE_Z, false);
  EXPECT_EQ(keyboard.FirstLiveKey(), CKeyboardInput::kNoKey);

  keyboard.Clear();
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyRight));
  EXPECT_EQ(keyboard.HeldTime(CKeyboardInput::kKeyRight), 0.0f);
  EXPECT_FALSE(keyboard.KeyPressedThisFrame());
}

TEST_F(KeyboardInputTest, ReleasedItReadsNothing) {
  keyboard.Release();
  EXPECT_FALSE(keyboard.IsCreated());
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, true);
  // Poll may still be called after Release; it leaves the flags as they are.
  keyboard.Poll(0.5f);
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  EXPECT_EQ(keyboard.FirstLiveKey(), CKeyboardInput::kNoKey);
}

TEST(ProgramKeyboard, ItsFlagsAreTheOnesTheDemoPlayerWritesAndTheRecorderReads) {
  CKeyboardInput& keyboard = GetKeyboardInput();
  // The shared keyboard may carry flags from earlier use in the process, so it starts from a
  // cleared state.
  keyboard.Clear();
  DemoInput().keyFlags[CKeyboardInput::kKeyUp] = 1;
  EXPECT_TRUE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  keyboard.SetKeyDown(CKeyboardInput::kKeyR, true);
  EXPECT_EQ(DemoInput().keyFlags[CKeyboardInput::kKeyR], 1);
  keyboard.Clear();
  EXPECT_EQ(DemoInput().keyFlags[CKeyboardInput::kKeyUp], 0);
}

}  // namespace
