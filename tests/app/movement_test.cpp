// Moving without the keyboard: the Move commands and the random step as key holds, the speed
// levels, the taxi requests, the district map's arrows and their key repeat, the district answer.
#include "app/movement.h"
#include "tests/app/app_controller_test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/app_services.h"
#include "app/keyboard_input.h"
#include "app/main_view_state.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "platform/input/input.h"

using namespace Vekra;

namespace {

std::vector<std::unique_ptr<CHLEvent>>* g_moved = nullptr;
// Stores a copy, as the tests read the parameters after the queue has been processed. The copy is
// a plain CHLEvent, from which a test rebuilds the typed event when it needs its getters.
void RecordMovementEvent(CHLEvent* event) { g_moved->push_back(std::make_unique<CHLEvent>(*event)); }

// The count of calls lets a test tell factors that were left alone from factors set again to the
// same values.
struct SpeedFactorsSeen {
  int calls = 0;
  float movement = 0, second = 0, third = 0;
};
SpeedFactorsSeen* g_factors = nullptr;
// The quad given as the nearest station; 0 stands for no station.
int g_nearestTube = 0;

// The movement functions are driven directly. Their effects are read from the keyboard's held
// keys, the posted events and the controller host's answers, which SetUp replaces with fixed ones.
class MovementTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    plat::input::ResetInputState();
    CHLEventsMgr::DestroyInstance();  // no event queued by an earlier suite
    g_moved = &events;
    g_factors = &factors;
    g_nearestTube = 0;
    vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
    controller.setMoveSpeedFactors = [](float a, float b, float c) {
      ++g_factors->calls;
      g_factors->movement = a;
      g_factors->second = b;
      g_factors->third = c;
    };
    // A city of 3 x 2 districts of 16 units.
    controller.cityBounds = [](float& minX, float& minZ, float& maxX, float& maxZ) {
      minX = 0;
      minZ = 0;
      maxX = 48;
      maxZ = 32;
      return true;
    };
    controller.arrivalQuadId = [] { return 77; };
    controller.nearestSubwayQuadId = [](const CVector3&) { return g_nearestTube; };
    CHLEventsMgr::GetInstance()->AddListenerForAll(&RecordMovementEvent, false);
  }
  // Resetting the host drops the lambdas that use the global pointers, and destroying the event
  // manager drops the recorder. Only then are the pointers cleared.
  void TearDown() override {
    vektest::TestAppControllerHost().Reset();
    CHLEventsMgr::DestroyInstance();
    CHLRequestResult::DestroyInstance();
    ResetShellState();
    plat::input::ResetInputState();
    g_moved = nullptr;
    g_factors = nullptr;
  }
  // Delivers what was posted and hands it over.
  std::vector<std::unique_ptr<CHLEvent>> Posted() {
    // Processing the queue makes the listener fill the member vector, which is then moved out and
    // left empty. Each call therefore returns only what was posted since the last one.
    CHLEventsMgr::GetInstance()->ProcessDueEvents(HLE_FILTER_NORMAL, true);
    return std::move(events);
  }
  // A missing parameter reads as -1, which none of the expected values equals, so it fails the
  // comparison instead of passing as 0.
  static int Int(const CHLEvent& event, const wchar_t* name) {
    std::int32_t value = -1;
    (void)event.GetParamInt(name, &value);
    return value;
  }
  // The same for the 16-bit district parameters, with 0xFFFF for a missing one. They are stored in
  // another type and need their own reader.
  static int U16(const CHLEvent& event, const wchar_t* name) {
    std::uint16_t value = 0xFFFF;
    (void)GetHLEventU16(&event, name, &value);
    return value;
  }

  std::vector<std::unique_ptr<CHLEvent>> events;
  SpeedFactorsSeen factors;
};

TEST_F(MovementTest, AMoveCommandFromTheMapSwitchesToTheWorldAndHoldsItsKeyForTwoSeconds) {
  CurrentView = 2;
  CKeyboardInput& keyboard = GetKeyboardInput();
  // A key already down when the command comes must be released, or the user would turn while
  // walking forwards.
  keyboard.SetKeyDown(CKeyboardInput::kKeyLeft, true);
  EXPECT_TRUE(DoMenuMove(kMoveForwardsCommand));
  EXPECT_TRUE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  EXPECT_FLOAT_EQ(keyboard.HeldTime(CKeyboardInput::kKeyUp), 2.0f);
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyLeft));
  EXPECT_TRUE(MenuMoveActive);
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  // View 2 is the map and view 0 the world, so the command first asks for the switch through the
  // queue.
  EXPECT_EQ(posted[0]->GetId(), HLE_ChangeView);
  EXPECT_EQ(Int(*posted[0], L"View"), 0);

  // In the world already: no switch; the shuffle keys are 33 and 34.
  CurrentView = 0;
  EXPECT_TRUE(DoMenuMove(kMoveShuffleRightCommand));
  EXPECT_TRUE(keyboard.IsKeyDown(34));
  EXPECT_TRUE(Posted().empty());
  // The number just past the last move command is refused.
  EXPECT_FALSE(DoMenuMove(kMoveShuffleRightCommand + 1));
}

TEST_F(MovementTest, TheMenuMoveHoldsTheKeyboardUntilItsTimeRunsOut) {
  int handled = 0;
  // The handler has no captures, so the counter is reached through a static pointer.
  static int* s_handled = nullptr;
  s_handled = &handled;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.doKeyHandling = [] { ++*s_handled; };
  CKeyboardInput& keyboard = GetKeyboardInput();
  ASSERT_TRUE(keyboard.Create(nullptr, nullptr, false));
  ASSERT_TRUE(DoMenuMove(kMoveForwardsCommand));
  // The device shows no key, but the hold is not polled away while it lasts.
  DoKeyService(1.5f);
  EXPECT_TRUE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  EXPECT_TRUE(MenuMoveActive);
  // The hold started at 2.0 seconds and 1.5 have been used, which leaves 0.5. This step of 0.6
  // overruns it, so the move ends and the key is released.
  DoKeyService(0.6f);
  EXPECT_FALSE(MenuMoveActive);
  EXPECT_FALSE(keyboard.IsKeyDown(CKeyboardInput::kKeyUp));
  // Key handling ran in both calls, during the hold as well as in the call that ended it.
  EXPECT_EQ(handled, 2);
  keyboard.Release();
}

// A fixed generator replaces the random one, so each draw can be matched with its key. Keys 33 and
// 34 are the shuffle keys, and the draw of 7 shows that a larger number still ends on a key.
TEST_F(MovementTest, TheRandomStepHoldsTheKeyOfItsDraw) {
  const struct {
    int draw;
    int key;
  } cases[] = {{0, CKeyboardInput::kKeyDown}, {1, CKeyboardInput::kKeyUp}, {2, 33}, {7, 34}};
  for (const auto& c : cases) {
    // Static, so that the generator can read it without a capture and it stays valid for as long
    // as the generator is set.
    static int s_draw = 0;
    s_draw = c.draw;
    SetRandomStepGenerator([] { return s_draw; });
    DoMoveInRandomDirection();
    EXPECT_TRUE(GetKeyboardInput().IsKeyDown(c.key)) << c.draw;
    EXPECT_FLOAT_EQ(GetKeyboardInput().HeldTime(c.key), 2.0f);
  }
}

TEST_F(MovementTest, EachSpeedLevelSetsItsFactorsAndIsSaved) {
  const MoveSpeedFactors expected[] = {{0.5f, 0.45f, 0.35f}, {1.0f, 0.9f, 0.7f}, {1.25f, 1.125f, 1.0f},
                                       {1.5f, 1.35f, 1.25f}};
  for (int level = 0; level < 4; ++level) {
    DoHLSetMoveSpeed(level);
    for (const auto& event : Posted()) {
      ASSERT_EQ(event->GetId(), HLE_ChangeSpeed);
      // Setting a level only posts a request. The test applies the event itself, and that is the
      // step that changes the level, the factors and the saved setting.
      ApplyMoveSpeed(event.get());
    }
    EXPECT_EQ(MoveSpeedLevel, level);
    EXPECT_FLOAT_EQ(factors.movement, expected[level].movement) << level;
    EXPECT_FLOAT_EQ(factors.second, expected[level].second) << level;
    EXPECT_FLOAT_EQ(factors.third, expected[level].third) << level;
    EXPECT_FLOAT_EQ(CVekSettings::GetInstance()->GetValue(VS_UserMoveSpeed), static_cast<float>(level));
  }
  // A level no menu gives is stored, and the factors stay.
  CHLEvent outside(HLE_ChangeSpeed);
  outside.SetParamInt(L"Speed", 7);
  // The factors still hold those of level 3, so the count of calls is what proves that they were
  // not set again.
  const int calls = factors.calls;
  ApplyMoveSpeed(&outside);
  EXPECT_EQ(MoveSpeedLevel, 7);
  EXPECT_EQ(factors.calls, calls);
}

// The steps run from 0 to 3. At either end nothing is posted, not even a request for the same
// level.
TEST_F(MovementTest, SpeedStepsStopAtTheEnds) {
  MoveSpeedLevel = 3;
  DoHLIncreaseUserSpeed();
  EXPECT_TRUE(Posted().empty());
  MoveSpeedLevel = 0;
  DoHLDecreaseUserSpeed();
  EXPECT_TRUE(Posted().empty());
  MoveSpeedLevel = 1;
  DoHLIncreaseUserSpeed();
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(Int(*posted[0], L"Speed"), 2);
  // Level 4 lies above the four levels of the menu. A step down from there asks for level 1, not
  // 3.
  MoveSpeedLevel = 4;
  DoHLDecreaseUserSpeed();
  posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(Int(*posted[0], L"Speed"), 1);
}

TEST_F(MovementTest, TaxiRequestsCarryTheUsersPlaceAndTarget) {
  UserPosition = CVector3(1, 2, 3);
  UserDirection = CVector3(0, 0, 1);
  DestinationQuadId = 55;
  DoHLTakeTaxi();
  DoHLTaxiToArrivalPoint();
  DoHLTaxiToNearestTube();  // no station: nothing
  auto posted = Posted();
  // Three requests give two events, as the one for the nearest station posts nothing while there
  // is none.
  ASSERT_EQ(posted.size(), 2u);
  // Rebuilt from the recorded plain event to get at the typed getters for the position and target.
  CHLStartTaxiEvent taxi(*posted[0]);
  EXPECT_EQ(Int(taxi, L"QuadId"), 55);
  bool goToQuad = false;
  EXPECT_TRUE(taxi.GetGoToQuad(&goToQuad));
  EXPECT_TRUE(goToQuad);
  CVector3 position, lookAt;
  EXPECT_TRUE(taxi.GetPos(&position));
  EXPECT_TRUE(taxi.GetLookAt(&lookAt));
  EXPECT_EQ(position, CVector3(1, 2, 3));
  // The event carries a point to look at, not a direction: the position (1, 2, 3) plus the
  // direction (0, 0, 1) gives (1, 2, 4).
  EXPECT_EQ(lookAt, CVector3(1, 2, 4));
  EXPECT_EQ(Int(*posted[1], L"QuadId"), 77);

  g_nearestTube = 12;
  DoHLTaxiToNearestTube();
  DoHLStopTaxi();
  posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(Int(*posted[0], L"QuadId"), 12);
  EXPECT_EQ(posted[1]->GetId(), HLE_StopTaxi);
  bool pauseOnly = false;
  EXPECT_TRUE(CHLStopTaxiEvent(*posted[1]).GetPauseOnly(&pauseOnly));
  // Stopping the taxi by this command asks for a pause only.
  EXPECT_TRUE(pauseOnly);
}

TEST_F(MovementTest, AHeldRightArrowStepsADistrictEveryThirdOfASecondUpToTheLastColumn) {
  CurrentView = 2;
  DistrictMapShown = true;
  // With the user in column 0, the offset of the shown district equals its column, so the posted
  // column can be stored as the offset unchanged.
  UserPosition = CVector3(1, 0, 1);  // district (0, 0)
  GetKeyboardInput().SetKeyDown(CKeyboardInput::kKeyRight, true);
  std::vector<int> columns;
  // Forty frames of 0.05 seconds make 2 seconds, time enough for about six repeats. That only two
  // steps come out is due to the edge of the city, not to the loop ending.
  for (int frame = 0; frame < 40; ++frame) {
    // Worked out again in every frame, since each step changes which arrows are available.
    UpdateMapArrowAvailability();
    DoMapArrowKeyRepeat(0.05f);
    for (const auto& event : Posted()) {
      ASSERT_EQ(event->GetId(), HLE_ChangeMapZoom);
      EXPECT_EQ(Int(*event, L"Zoom"), 2);
      EXPECT_EQ(Int(*event, L"DistrictType"), 2);
      columns.push_back(U16(*event, L"DistrictX"));
      // The map takes the step: the shown district moves.
      MapDistrictOffsetX = static_cast<std::int16_t>(columns.back());
    }
  }
  // Three columns: 0 -> 1 -> 2, then the right arrow is no longer available.
  EXPECT_EQ(columns, (std::vector<int>{1, 2}));
  EXPECT_EQ(StatsMapChangeReason, 4);
}

TEST_F(MovementTest, ArrowsAtTheEdgesOfTheCityDoNothing) {
  // With districts of 16 units, 20 / 16 gives index 1 on both axes. Rows count upwards with z, so
  // row 1 of 0 and 1 is the top one.
  UserPosition = CVector3(20, 0, 20);  // district (1, 1): the top row of two
  UpdateMapArrowAvailability();
  EXPECT_FALSE(MapArrowUpClicked());
  EXPECT_TRUE(MapArrowDownClicked());
  UserPosition = CVector3(20, 0, 1);  // row 0
  // The user has moved to another row, so the availability has to be worked out again before the
  // next clicks.
  UpdateMapArrowAvailability();
  EXPECT_FALSE(MapArrowDownClicked());
  EXPECT_TRUE(MapArrowUpClicked());
  EXPECT_TRUE(MapArrowLeftClicked());
  const auto posted = Posted();
  // Five clicks give three events, as the two refused ones return false and post nothing.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(U16(*posted[0], L"DistrictY"), 0);  // down from row 1
  EXPECT_EQ(U16(*posted[1], L"DistrictY"), 1);  // up from row 0
  EXPECT_EQ(U16(*posted[2], L"DistrictX"), 0);  // left from column 1
}

// The key numbers the districts row by row: x is the remainder and z the quotient of the division
// by the width. Key 35 is 2 * 16 + 3, which gives x 3 and z 2, while a width of 10 gives x 5 and z
// 3. The largest 16-bit key, 65535, is 4095 * 16 + 15.
TEST_F(MovementTest, TheDistrictPositionAnswerDividesTheKeyByTheDistrictWidth) {
  const struct {
    float width;
    int key, x, z;
  } cases[] = {{16.0f, 0, 0, 0}, {16.0f, 35, 3, 2}, {10.0f, 35, 5, 3}, {16.0f, 65535, 15, 4095}};
  for (const auto& c : cases) {
    DistrictWidth = c.width;
    CHLDistrictPositionEvent request;
    request.SetDistrictNum(c.key);
    AnswerDistrictPosition(&request);
    std::uint16_t key = 0, x = 0, z = 0;
    // The answer comes back through the shared result object and not through the request. TearDown
    // destroys that object, so no answer outlives the test.
    CHLRequestResult::GetInstance()->GetDistrictPosition(&key, &x, &z);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(x, c.x) << c.key;
    EXPECT_EQ(z, c.z) << c.key;
  }
}

}  // namespace
