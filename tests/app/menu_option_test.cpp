// The frame's pending menu option: the wheel steps in every mode, the recorded commands only on
// input playback, against a recording communication layer and the real high-level event queue.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/history_drop_down.h"
#include "app/keyboard_input.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/view_input.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "platform/time/time.h"

namespace {

using namespace Vekra;
using Call = std::pair<CLOp, int>;

// What the communication layer was asked and what it answers. In these tests movement state 6 lets
// the wheel start a step, 2 means the user is walking and 0 is neither.
struct OptionLayer {
  std::vector<Call> calls;
  int movementState = 6;
  bool modal = false;
};
// The service handler and the event listener are lambdas without captures, so they find the
// running test's data through these two pointers.
OptionLayer* g_optionLayer = nullptr;
std::vector<std::int32_t>* g_delivered = nullptr;

class MenuOptionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    RecorderMode = 0;
    g_optionLayer = &layer;
    AppCommunicationServices services;
    // Every request is recorded before it is answered, so a test sees the queries as well as the
    // commands.
    services.handle = [](CLOp op, int argument, int* value) {
      g_optionLayer->calls.emplace_back(op, argument);
      if (op == CLOp::MovementState && value) *value = g_optionLayer->movementState;
      if (op == CLOp::InterfaceModalOpen) return g_optionLayer->modal;
      // Input is reported as not blocked, since a yes here would stop the options under test. The
      // remaining operations simply report success.
      return op != CLOp::UserInputBlocked;
    };
    SetAppCommunicationServices(std::move(services));
    view = new CAppForm;
    g_delivered = &delivered;
    CHLEventsMgr::GetInstance()->AddListenerForAll([](CHLEvent* e) { g_delivered->push_back(e->GetId()); }, false);
  }
  // The form is deleted first, while the services and event managers it may use are still there.
  // The pointers are cleared only after the managers are gone.
  void TearDown() override {
    delete view;
    CHistoryDropDown::DestroyInstance();  // option 29 opens it
    SetAppCommunicationServices({});
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    GetKeyboardInput().Clear();
    g_optionLayer = nullptr;
    g_delivered = nullptr;
    RecorderMode = 0;
    ResetShellState();
  }
  // Compares the operation alone and ignores the argument. It searches everything recorded so far,
  // so a test with several steps clears the calls between them.
  bool Called(CLOp op) const {
    for (const Call& c : layer.calls)
      if (c.first == op) return true;
    return false;
  }
  // The events the option posted, as they come due with the city shown.
  std::vector<std::int32_t> Delivered() {
    // Clearing first limits the answer to events that were still queued. Events dispatched during
    // the step itself are lost here, so a test interested in those reads the member before calling
    // this.
    delivered.clear();
    CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_NORMAL, true);
    return delivered;
  }
  // Sets both option globals, as a chosen command would, and runs the form's step that consumes
  // them. The wheel test checks that both are back at 0 afterwards.
  void Perform(int code) {
    MenuOptionCode = code;
    PendingMenuOption = code;
    view->DoRouteClick();
  }

  OptionLayer layer;
  CAppForm* view = nullptr;
  std::vector<std::int32_t> delivered;
  // Declared before the scope that installs it, so it is built first and destroyed last. As
  // members, both cover SetUp and TearDown as well as the test.
  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
};

TEST_F(MenuOptionTest, TheWheelAwayWalksToThePointerUnlessTheUserIsWalking) {
  CurrentView = 0;
  Perform(kMenuOptionWheelAway);
  EXPECT_TRUE(Called(CLOp::WalkToPointer));
  EXPECT_EQ(MenuOptionCode, 0);
  EXPECT_EQ(PendingMenuOption, 0);

  layer.calls.clear();
  layer.movementState = 2;
  Perform(kMenuOptionWheelAway);
  EXPECT_FALSE(Called(CLOp::WalkToPointer));

  layer.calls.clear();
  // The state goes back to the one that walked in the first case, which leaves the open dialog as
  // the only reason for the step to be dropped.
  layer.movementState = 6;
  layer.modal = true;
  Perform(kMenuOptionWheelAway);
  EXPECT_FALSE(Called(CLOp::WalkToPointer)) << "a modal dialog of the 3D interface drops the step";
}

TEST_F(MenuOptionTest, TheWheelTowardsStepsBackForASecondOrHaltsAWalk) {
  CurrentView = 0;
  CKeyboardInput& keyboard = GetKeyboardInput();
  Perform(kMenuOptionWheelTowards);
  EXPECT_TRUE(MenuMoveActive);
  EXPECT_FLOAT_EQ(MenuMoveTime, 1.0f);
  EXPECT_TRUE(keyboard.IsKeyDown(1));
  // The key is held for the same 1.0 second as the menu move.
  EXPECT_FLOAT_EQ(keyboard.HeldTime(1), 1.0f);
  EXPECT_FALSE(keyboard.IsKeyDown(0));

  // Wipes the hold left by the first case, so that the checks below show that halting a walk
  // starts no new step.
  keyboard.Clear();
  MenuMoveActive = false;
  layer.movementState = 2;
  Perform(kMenuOptionWheelTowards);
  EXPECT_TRUE(Called(CLOp::HaltMovement));
  EXPECT_FALSE(MenuMoveActive);
  EXPECT_FALSE(keyboard.IsKeyDown(1));

  layer.calls.clear();
  layer.movementState = 0;
  Perform(kMenuOptionWheelTowards);
  EXPECT_FALSE(Called(CLOp::HaltMovement));
  EXPECT_FALSE(MenuMoveActive) << "neither walking nor stopped: nothing";
}

TEST_F(MenuOptionTest, RecordedCommandsArePerformedOnlyOnPlayback) {
  // A command shows itself either as posted events or as a call to the layer. Code 4, for
  // instance, posts HLE_ExitApp and calls nothing, while code 2 posts nothing and calls
  // GotoDefaultCity.
  struct Case {
    int code;
    std::vector<std::int32_t> delivered;
    CLOp layerOp;  // Count: none
  } cases[] = {
      {1, {HLE_StartTour}, CLOp::Count},       {2, {}, CLOp::GotoDefaultCity},
      {3, {HLE_StopLoading}, CLOp::Count},     {4, {HLE_ExitApp}, CLOp::Count},
      {5, {}, CLOp::ReloadCurrentCity},        {6, {HLE_RefreshFocusQuad}, CLOp::Count},
      {18, {}, CLOp::GoToAirport},             {25, {HLE_DropDownCategoryLandmark}, CLOp::Count},
      {12, {WebviewOpenFromLookup}, CLOp::Count},
  };
  for (const Case& c : cases) {
    // Mode 2 is playback. Running mode 0 first shows that the same code has no effect outside it.
    for (int mode : {0, 2}) {
      RecorderMode = mode;
      layer.calls.clear();
      Perform(c.code);
      // Also empties the queue, so no event can leak into the next mode or case.
      const std::vector<std::int32_t> got = Delivered();
      EXPECT_EQ(got, mode == 2 ? c.delivered : std::vector<std::int32_t>{}) << c.code << " mode " << mode;
      if (c.layerOp != CLOp::Count) {
        EXPECT_EQ(Called(c.layerOp), mode == 2) << c.code << " mode " << mode;
      }
    }
  }
}

// 28 and 29 open their windows during the step itself; a follower is only warned.
TEST_F(MenuOptionTest, TheWindowCommandsAreDispatchedAtOnceAndAFollowerIsOnlyWarned) {
  RecorderMode = 2;
  for (const auto& c : {std::pair{28, std::int32_t{ShowMainOptions}}, std::pair{29, std::int32_t{HistoryDropDownToggle}}}) {
    delivered.clear();
    Perform(c.first);
    // Reads the member directly, before the queue is processed, to prove that the event was
    // dispatched within the step. The next check proves that it was not queued a second time.
    EXPECT_EQ(delivered, std::vector<std::int32_t>{c.second}) << c.first;
    EXPECT_TRUE(Delivered().empty()) << c.first;
  }
  CGroups& groups = *CGroups::GetInstance();
  // Playback is still on, and code 4 posted its exit event under it in the test above, so being a
  // follower is the only difference.
  groups.m_inGroup = true;
  groups.m_ownMode = Mode_Follower;
  layer.calls.clear();
  Perform(4);
  EXPECT_TRUE(Delivered().empty());
  // The layer hears nothing but the query whether input is blocked, so the command goes no
  // further.
  EXPECT_EQ(layer.calls, (std::vector<Call>{{CLOp::UserInputBlocked, 0}}));
  // TearDown leaves the groups alone, and a remaining follower state would hold back the commands
  // of later tests.
  CGroups::DestroyInstance();
}

}  // namespace
