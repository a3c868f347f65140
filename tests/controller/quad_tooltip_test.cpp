/*
 * Drives the tooltip that follows a resting pointer over city quads, and checks the events it
 * sends rather than anything drawn. The fixture replaces the clock, pointer, pick and quad data
 * with callbacks that read its own members, so a test changes a member and then calls the tooltip.
 * Hear copies the show, cancel and play-video events into Heard. Show and cancel events are
 * expected there as soon as the call returns, while the play-video tests first run
 * ProcessDueEvents. Much of the state is process-wide, so it is reset both before and after a
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "city/city.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/quad_tooltip.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "platform/ui/window.h"
#include "tests/controller/idle_test_hosts.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/quad_move_test_host.h"

namespace quad_tooltip_test {

// A single static quad whose address is its identity: the pick returns this pointer and the
// quadInfo callback accepts no other.
CCityQuad* TipQuad() {
  static CCityQuad storage;
  return &storage;
}

// Events are stored by value, so a test can still read their parameters after the callback has
// returned.
std::vector<Vekra::CHLEvent> Heard;
void Hear(Vekra::CHLEvent* event) { Heard.emplace_back(*event); }

class QuadTooltipTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    // A new instance makes the test start with a full countdown and nothing shown.
    CQuadTooltip::DestroyInstance();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    (void)CMainController::GetInstance();
    CVekSettings::GetInstance()->SetValue(VS_ShowWallNumbers, 0.0f);
    InCity = true;
    // 26 is a state in which the tooltip may show; NothingWhileItMayNotShow switches to 25 to
    // block it.
    vektest::TestControllerHost().applicationState = [] { return 26; };
    vektest::TestQuadTooltipHost().clockMs = [this] { return now; };
    vektest::TestQuadTooltipHost().highlightedQuad = [] { return TipQuad(); };
    // Screen and client points differ by (40, 60), so code that took the wrong one would give a
    // wrong position: the expected x builds on 200, not 240.
    vektest::TestQuadTooltipHost().cursor = [this](POINT* screen, POINT* client) {
      *screen = POINT{mouse.x + 40, mouse.y + 60};
      *client = mouse;
      return true;
    };
    vektest::TestQuadMoveHost().pickRay = [](int, int, CVector3* origin, CVector3* direction) {
      *origin = CVector3(0, 0.32f, 0);
      *direction = CVector3(0, 0, 1);
      return true;
    };
    vektest::TestQuadMoveHost().pickSegment = [](const CVector3&, const CVector3&) { return CPickResult{true, TipQuad()}; };
    // Copies info afresh at each call, so a test can change the name or flags between two
    // tooltips.
    vektest::TestQuadMoveHost().quadInfo = [this](CCityQuad* quad, CMoveQuadInfo& out) {
      out = info;
      return quad == TipQuad();
    };
    // Looking for a link under a resting pointer must not ask for statistics, hence the check on
    // the flag.
    vektest::TestQuadMoveHost().quadHitInfo = [this](CCityQuad*, bool stats, int, int, CQuadLinkHit* out) {
      EXPECT_FALSE(stats);
      *out = link;
      return link.hit;
    };
    info.id = 7;
    info.name = L"Shop";
    info.hasUrl = true;
    // The trailing space is the separator: with wall numbers on, the text becomes "12 Shop".
    info.wallNumber = L"12 ";
    Heard.clear();
    for (std::int32_t id : {Vekra::ShowQuadTooltip, Vekra::HLE_Int_CancelTooltip, Vekra::PlayQAVideo})
      Vekra::CHLEventsMgr::GetInstance()->AddListener(&Hear, id);
  }
  void TearDown() override {
    // The listener goes first, so nothing sent during the rest of the teardown reaches Heard.
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&Hear);
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    CQuadTooltip::DestroyInstance();
    CMainController::DestroyInstance();
    ResetQuadMoveProcessState();
    ResetControllerProcessState();
  }
  CQuadTooltip* tip() { return CQuadTooltip::GetInstance(); }
  // Rests the mouse: updates at 0, 500 and 1000 ms after `from`.
  void Rest(std::int64_t from) {
    // The last update comes exactly one second after the first, which is the whole delay the
    // tooltip needs.
    for (std::int64_t t : {from, from + 500, from + 1000}) {
      now = t;
      tip()->DoUpdate();
    }
  }
  // CopyFrom doubles as a type check, since it must succeed for a show event; at() throws on a bad
  // index instead of reading past the end.
  std::wstring ShownText(std::size_t i) {
    Vekra::CHLShowQuadTooltip show;
    EXPECT_TRUE(show.CopyFrom(&Heard.at(i)));
    CString msg;
    show.GetMsg(&msg);
    return msg.GetString();
  }
  std::int32_t ShownY(std::size_t i) {
    Vekra::CHLShowQuadTooltip show;
    EXPECT_TRUE(show.CopyFrom(&Heard.at(i)));
    std::int32_t y = -1;
    show.GetPosY(&y);
    return y;
  }

  std::int64_t now = 0;
  POINT mouse{200, 100};
  CMoveQuadInfo info;
  CQuadLinkHit link;
};

TEST_F(QuadTooltipTest, AppearsAfterOneSecondOfRest) {
  // 999 is the last millisecond before the limit, so this and the update at 1000 pin the delay
  // from both sides.
  for (std::int64_t t : {0, 500, 999}) {
    now = t;
    tip()->DoUpdate();
  }
  EXPECT_FALSE(tip()->IsShown());
  EXPECT_TRUE(Heard.empty());
  now = 1000;
  tip()->DoUpdate();
  EXPECT_TRUE(tip()->IsShown());
  // Stops the test here on a wrong count, because the lines below index Heard[0].
  ASSERT_EQ(Heard.size(), 1u);
  EXPECT_EQ(Heard[0].GetId(), Vekra::ShowQuadTooltip);
  EXPECT_EQ(ShownText(0), L"Shop");
  Vekra::CHLShowQuadTooltip show;
  ASSERT_TRUE(show.CopyFrom(&Heard[0]));
  std::int32_t x = 0, maxX = 0, maxY = 0;
  show.GetPosX(&x);
  show.GetMaxScreenX(&maxX);
  show.GetMaxScreenY(&maxY);
  EXPECT_EQ(x, 200 + GetSystemMetrics(SM_CXDLGFRAME));
  EXPECT_EQ(maxX, 1024 - GetSystemMetrics(SM_CXDLGFRAME));
  EXPECT_EQ(maxY, 738);
  // Shown: further rest sends nothing more.
  now = 3000;
  tip()->DoUpdate();
  EXPECT_EQ(Heard.size(), 1u);
}

// Hiding with nothing shown sends nothing but starts the rest over: half a rest, a hide, and
// the tooltip needs a whole second again.
TEST_F(QuadTooltipTest, HidingWithNothingShownOnlyRestartsTheDelay) {
  for (std::int64_t t : {0, 600}) {
    now = t;
    tip()->DoUpdate();
  }
  tip()->DoCancel();
  EXPECT_TRUE(Heard.empty());
  // The 600 ms already rested are forgotten: the countdown is back at its full second.
  EXPECT_FLOAT_EQ(tip()->GetCountdown(), 1.0f);
  for (std::int64_t t : {1000, 1500}) {
    now = t;
    tip()->DoUpdate();
  }
  EXPECT_FALSE(tip()->IsShown());
  now = 2000;
  tip()->DoUpdate();
  EXPECT_TRUE(tip()->IsShown());
}

// Tries three obstacles in turn: a movement key, application state 25, and the pointer over
// interface kind 5. Each is lifted before the next rest, so that rest is blocked by one cause
// alone, and each rest is long enough to show the tooltip otherwise.
TEST_F(QuadTooltipTest, NothingWhileItMayNotShow) {
  MovementKeyDown = true;
  Rest(0);
  vektest::TestControllerHost().applicationState = [] { return 25; };
  MovementKeyDown = false;
  Rest(2000);
  vektest::TestControllerHost().applicationState = [] { return 26; };
  vektest::TestQuadTooltipHost().mouseOverInterface = [](int kind) { return kind == 5; };
  Rest(4000);
  EXPECT_TRUE(Heard.empty());
  EXPECT_FALSE(tip()->IsShown());
}

TEST_F(QuadTooltipTest, AQuadWithoutANameShowsNone) {
  info.name.Empty();
  Rest(0);
  EXPECT_FALSE(tip()->IsShown());
  EXPECT_TRUE(Heard.empty());
}

// Calls DoShowTooltip directly, so no delay applies. The settings build up from case to case,
// which also tests which text wins: the flag 0x80 replaces number and name, "Click again" omits
// the wall number although it is still switched on, and a link's alt text beats "Click again".
TEST_F(QuadTooltipTest, TextsForPagesWallNumbersUnusableQuadsAndLinks) {
  CVekSettings::GetInstance()->SetValue(VS_ShowWallNumbers, 1.0f);
  tip()->DoShowTooltip();
  info.flags = 0x80;
  tip()->DoCancel();
  tip()->DoShowTooltip();
  info.flags = 0;
  vektest::TestQuadTooltipHost().viewingState = [] { return 1; };
  vektest::TestQuadTooltipHost().cursorOverFocusQuad = [](int, int) { return true; };
  tip()->DoCancel();
  tip()->DoShowTooltip();
  link.hit = true;
  link.kind = 2;
  link.alt = L"Buy now";
  tip()->DoCancel();
  tip()->DoShowTooltip();
  std::vector<std::wstring> texts;
  // The cancels between the cases are heard too, so only show events are compared.
  for (std::size_t i = 0; i < Heard.size(); ++i)
    if (Heard[i].GetId() == Vekra::ShowQuadTooltip) texts.push_back(ShownText(i));
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"12 Shop", L"This display wall is not clickable",
                                              L"Click again to view Shop", L"Buy now"}));
}

// "Click again" is offered only while the pointer the view last looked under lies on the focus quad:
// not when the pointer rests on another quad while the click that chose the focus was elsewhere.
TEST_F(QuadTooltipTest, ClickAgainOnlyWhileThePointerIsOverTheFocusQuad) {
  vektest::TestQuadTooltipHost().viewingState = [] { return 1; };
  vektest::TestQuadTooltipHost().cursorOverFocusQuad = [](int x, int y) { return x == 300 && y == 200; };
  CMainController* controller = CMainController::GetInstance();
  // The last click stays on the focus quad in both cases. Code that tested the click instead of
  // the pointer would offer "Click again" in the first case as well.
  controller->GetQuadMoveState().lastClickX = 300;  // the click on the focus quad
  controller->GetQuadMoveState().lastClickY = 200;
  const struct {
    POINT pointer;
    const wchar_t* text;
  } cases[] = {{{50, 60}, L"Shop"}, {{300, 200}, L"Click again to view Shop"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer.x);
    Heard.clear();
    mouse = c.pointer;
    vektest::TestQuadMoveHost().cursorPoint = [&c](int* x, int* y) {
      *x = c.pointer.x;
      *y = c.pointer.y;
      return true;
    };
    (void)controller->PickUnderPointer();  // the view's cursor choice as the pointer moves
    tip()->DoCancel();
    tip()->DoShowTooltip();
    ASSERT_FALSE(Heard.empty());
    // Reads the last event because, in the second round, the cancel of the first tooltip comes
    // before the new show.
    EXPECT_EQ(ShownText(Heard.size() - 1), c.text);
  }
}

TEST_F(QuadTooltipTest, NearTheBottomItIsPlacedAbove) {
  // The distance added to the pointer's y before it is compared with the limit; subtracting it
  // here lets the test hit 692 and 693 exactly.
  const int offset = GetSystemMetrics(SM_CYMENUSIZE) + GetSystemMetrics(SM_CYCAPTION) +
                     GetSystemMetrics(SM_CYDLGFRAME) + 93;
  mouse.y = 692 - offset;  // exactly 692: still below the cursor
  tip()->DoShowTooltip();
  tip()->DoCancel();
  mouse.y = 693 - offset;
  tip()->DoShowTooltip();
  tip()->DoCancel();
  // The focus quad the user stands at keeps it below.
  FocusQuad = PreviousFocusQuad = TipQuad();
  CMainController::GetInstance()->GetViewpoint().moved = false;
  tip()->DoShowTooltip();
  std::vector<std::int32_t> ys;
  for (std::size_t i = 0; i < Heard.size(); ++i)
    if (Heard[i].GetId() == Vekra::ShowQuadTooltip) ys.push_back(ShownY(i));
  // Below adds 26 and above subtracts 20: 692 gives 718, 693 flips to 673, and 693 at the focus
  // quad stays below at 719.
  EXPECT_EQ(ys, (std::vector<std::int32_t>{692 + 26, 693 - 20, 693 + 26}));
}

// Link kind 1 starts a video where kind 2 showed its alt text. The single event heard proves that
// no tooltip was sent along with it.
TEST_F(QuadTooltipTest, RestingOnAVideoLinkStartsItWithoutATooltip) {
  vektest::TestQuadTooltipHost().quadArea = [](std::int32_t, bool* media, bool* modeSet) {
    *media = false;
    *modeSet = false;
    return true;
  };
  link.hit = true;
  link.kind = 1;
  link.pixelX = 5;
  link.pixelY = 6;
  Rest(0);
  Vekra::CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  ASSERT_EQ(Heard.size(), 1u);
  ASSERT_EQ(Heard[0].GetId(), Vekra::PlayQAVideo);
  Vekra::CHLPlayVideo play;
  ASSERT_TRUE(play.CopyFrom(&Heard[0]));
  // The flags start at -1, so the zeros expected below must have been written by the event: not a
  // click, and not the default video.
  std::int32_t quad = 0, x = 0, click = -1, playDefault = -1;
  play.GetQuadID(&quad);
  play.GetPosX(&x);
  play.GetClick(&click);
  play.GetPlayDefault(&playDefault);
  EXPECT_EQ(quad, 7);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(click, 0);
  EXPECT_EQ(playDefault, 0);
}

TEST_F(QuadTooltipTest, VideoStartCheckPlaysTheDefaultVideoOnlyWhenNoneRuns) {
  bool media = true;
  bool modeSet = false;
  // Captures by reference, so setting modeSet later changes the answer for the following calls.
  vektest::TestQuadTooltipHost().quadArea = [&](std::int32_t, bool* m, bool* s) {
    *m = media;
    *s = modeSet;
    return true;
  };
  tip()->DoVideoStartCheck(TipQuad(), false, 9, 9);
  modeSet = true;
  tip()->DoVideoStartCheck(TipQuad(), false, 9, 9);
  tip()->DoVideoStartCheck(TipQuad(), true, 9, 9);
  tip()->DoVideoStartCheck(nullptr, true, 9, 9);
  Vekra::CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  // Four calls, one event: nothing plays once modeSet is true, with either value of the flag, nor
  // for a null quad.
  ASSERT_EQ(Heard.size(), 1u);
  Vekra::CHLPlayVideo play;
  ASSERT_TRUE(play.CopyFrom(&Heard[0]));
  std::int32_t x = -1, playDefault = -1;
  play.GetPosX(&x);
  play.GetPlayDefault(&playDefault);
  // The default video starts at position 0, not at the 9 passed in.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(playDefault, 1);
}

TEST_F(QuadTooltipTest, TenPixelsKeepItElevenCancel) {
  Rest(0);
  ASSERT_TRUE(tip()->IsShown());
  // Ten pixels on both axes is about 14 in a straight line and still keeps the tooltip, so each
  // axis is measured by itself. One more pixel in x makes 11 and cancels.
  mouse.x += 10;
  mouse.y -= 10;
  tip()->DoCheckHide();
  EXPECT_TRUE(tip()->IsShown());
  mouse.x += 1;
  tip()->DoCheckHide();
  EXPECT_FALSE(tip()->IsShown());
  ASSERT_EQ(Heard.size(), 2u);
  EXPECT_EQ(Heard[1].GetId(), Vekra::HLE_Int_CancelTooltip);
  std::int32_t type = 0;
  Vekra::CHLCancelTooltipEvent cancel;
  ASSERT_TRUE(cancel.CopyFrom(&Heard[1]));
  cancel.GetTooltipType(&type);
  EXPECT_EQ(type, 18);
  EXPECT_FLOAT_EQ(tip()->GetCountdown(), 1.0f);

  // An unpaused ride, or forbidding the tooltip, cancels too.
  Rest(5000);
  ASSERT_TRUE(tip()->IsShown());
  TaxiRideActive = true;
  tip()->DoCheckHide();
  EXPECT_FALSE(tip()->IsShown());
  TaxiRideActive = false;
  Rest(9000);
  ASSERT_TRUE(tip()->IsShown());
  // Remembers the count so far, so the checks below measure only what SetShowAllowed adds.
  const std::size_t heard = Heard.size();
  // Forbidding hides the tooltip within the call itself, without waiting for DoCheckHide or an
  // update.
  tip()->SetShowAllowed(false);
  EXPECT_FALSE(tip()->IsShown());
  ASSERT_EQ(Heard.size(), heard + 1);
  EXPECT_EQ(Heard.back().GetId(), Vekra::HLE_Int_CancelTooltip);
  // Asked again every frame: nothing more is sent, and a rest shows nothing while forbidden.
  tip()->SetShowAllowed(false);
  Rest(12000);
  EXPECT_FALSE(tip()->IsShown());
  EXPECT_EQ(Heard.size(), heard + 1);
  // Allowing it again sends nothing by itself; a full rest is still needed before the tooltip
  // returns.
  tip()->SetShowAllowed(true);
  tip()->SetShowAllowed(true);
  EXPECT_EQ(Heard.size(), heard + 1);
  Rest(15000);
  EXPECT_TRUE(tip()->IsShown());
}

}  // namespace quad_tooltip_test
