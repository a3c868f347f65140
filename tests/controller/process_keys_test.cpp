// The per-frame key pass: the action key's one action per press, its pause of a ride and the
// cooldown after it, the party follower's warning, and the movement cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/loading_state.h"
#include "controller/main_controller.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "tests/controller/controller_test_host.h"

namespace {

int g_keysAutoFocusCount = 0;
void KeysCountAutoFocus(Vekra::CHLEvent*) { ++g_keysAutoFocusCount; }

// Runs the key pass against a fake host: the down map says which actions are held and for how
// long, and the counters record what the pass asked the host to do.
class ProcessKeysTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    // The loading state is global, and one of these tests leaves it active, so it is renewed
    // before each.
    GetLoadingState() = CLoadingState();
    controller = std::make_unique<CMainController>();
    vektest::TestControllerHost().keyAction = [this](int action, float* held) {
      const auto it = down.find(action);
      if (it == down.end()) return false;
      *held = it->second;
      return true;
    };
    vektest::TestControllerHost().stopTaxiRide = [this] { ++ridePauses; };
    vektest::TestControllerHost().stopAnyUserMovement = [this] { ++stops; };
    vektest::TestControllerHost().showNoControlWarning = [this] { ++warnings; };
    // Removing the listener first keeps a registration left from before from standing beside the
    // new one.
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&KeysCountAutoFocus);
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&KeysCountAutoFocus, Vekra::HLE_Int_AutoFocusQuad);
    g_keysAutoFocusCount = 0;
  }
  void TearDown() override {
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&KeysCountAutoFocus);
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    controller.reset();
    ResetControllerProcessState();
  }
  // One frame polls first and processes second, because the processing works on the slots the poll
  // has just filled.
  void Frame() {
    controller->DoPollKeySlots();
    controller->DoProcessKeys();
  }
  static constexpr int kSpace = 30, kW = 26, kEnter = 49, kEscape = 50;
  std::map<int, float> down;
  std::unique_ptr<CMainController> controller;
  int ridePauses = 0, stops = 0, warnings = 0;
};

TEST_F(ProcessKeysTest, ActionKeyActsOncePerPress) {
  down = {{kSpace, 0.02f}};
  Frame();
  // The count has changed as soon as the frame returns, so the focus event reaches its listener
  // without the queue being run.
  EXPECT_EQ(g_keysAutoFocusCount, 1);
  for (int i = 0; i < 3; ++i) Frame();  // still held
  EXPECT_EQ(g_keysAutoFocusCount, 1);
  down.clear();
  // A frame with the key up is what releases the latch; without it the next press would look like
  // the same hold.
  Frame();
  EXPECT_FALSE(controller->IsActionKeyLatched());
  down = {{kSpace, 0.02f}};
  Frame();
  EXPECT_EQ(g_keysAutoFocusCount, 2);
}

// While the view's keys go to its 2D side, the world reads none: a held key comes up, movement
// keys do not count, and the 3D set reads them again.
TEST_F(ProcessKeysTest, TheTwoDKeySetLeavesTheWorldsKeysUp) {
  down = {{kSpace, 0.02f}, {kW, 0.02f}};
  // Only the poll runs here, so the checks see the slots before any action is taken on them.
  controller->DoPollKeySlots();
  ASSERT_TRUE(MovementKeyDown);
  const auto anyDown = [&] {
    const BYTE* slots = controller->KeySlotsDown();
    return std::any_of(slots, slots + CMainController::kKeySlotCount, [](BYTE b) { return b != 0; });
  };
  ASSERT_TRUE(anyDown());
  // The down map is not touched, so the slots clear because of the key set and not because a key
  // was released.
  controller->SelectKeySet(true);
  controller->DoPollKeySlots();
  EXPECT_FALSE(anyDown());
  EXPECT_FALSE(MovementKeyDown);
  EXPECT_FALSE(ControllerShared.movementKeyPressed);
  controller->SelectKeySet(false);
  controller->DoPollKeySlots();
  EXPECT_TRUE(anyDown());
  EXPECT_TRUE(MovementKeyDown);
}

TEST_F(ProcessKeysTest, ActionKeyPausesARideThenWaitsItsCooldown) {
  // With a ride under way the press goes to the pause and no focus event is sent.
  TaxiRideActive = true;
  down = {{kSpace, 0.02f}};
  Frame();
  EXPECT_EQ(ridePauses, 1);
  EXPECT_FLOAT_EQ(controller->GetActionKeyCooldown(), 0.5f);
  EXPECT_EQ(g_keysAutoFocusCount, 0);
  // Released and pressed again inside the 0.5 s: ignored.
  TaxiRidePaused = true;
  down.clear();
  Frame();
  down = {{kSpace, 0.02f}};
  Frame();
  EXPECT_EQ(g_keysAutoFocusCount, 0);
  // The cooldown is ended by hand, and the frame with the key up that follows gives the next press
  // a fresh start.
  controller->SetActionKeyCooldown(0.0f);
  down.clear();
  Frame();
  down = {{kSpace, 0.02f}};
  Frame();
  EXPECT_EQ(g_keysAutoFocusCount, 1);  // the paused ride: the action key focuses again
}

TEST_F(ProcessKeysTest, PartyFollowerKeepsOnlyEnter) {
  vektest::TestControllerHost().followsGroupLeader = [] { return true; };
  down = {{kEnter, 0.1f}};
  Frame();
  EXPECT_EQ(warnings, 0);
  down = {{kW, 0.1f}, {kEscape, 0.1f}};
  Frame();
  // Two refused keys are down, yet there is one warning, since the pass stops at the first of
  // them.
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(stops, 0);  // the pass ended at the first refused slot
  vektest::TestControllerHost().followsGroupLeader = [] { return false; };
  // The same keys are still down; with the follower flag off they now reach the host and stop the
  // movement once.
  Frame();
  EXPECT_EQ(stops, 1);
}

TEST_F(ProcessKeysTest, NothingWhileALoadIsActive) {
  GetLoadingState().SetActive(true);
  down = {{kSpace, 0.02f}, {kEscape, 0.1f}};
  Frame();
  EXPECT_EQ(g_keysAutoFocusCount, 0);
  EXPECT_EQ(stops, 0);
}

TEST(MoveCursorTest, AreasAndAmounts) {
  struct Case {
    int area;
    float forward, left, right;
    int cursor;
  };
  // In area 2 a negative forward amount wins over both sides, then left wins over right even when
  // right is larger (0.5 against 1 gives 9), and with nothing set the cursor is 7. Area 3 rests at
  // 8 instead. Areas 1 and 6 give 14, in area 1 even with all three amounts set.
  const Case cases[] = {{2, -0.1f, 1, 1, 8}, {2, 0, 0.5f, 1, 9}, {2, 0, 0, 0.5f, 10}, {2, 0, 0, 0, 7},
                        {3, 0, 0, 0, 8},     {3, 0, 0.2f, 0, 9}, {1, -1, 1, 1, 14},   {6, 0, 0, 0, 14}};
  for (const Case& c : cases) EXPECT_EQ(GetMoveCursor(c.area, c.forward, c.left, c.right), c.cursor) << c.area;
}

}  // namespace
