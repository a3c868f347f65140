/*
 * Drives the controller's per-frame position and inactivity check with a hand-set clock and
 * watches the signals it posts. Frame sets the time, runs the check and delivers the position,
 * stop and demo events to Collect, which stores them in Signals. The position timer is not
 * delivered by Frame; a test fires it with PositionTimer, and until then further moves are held
 * back. Idle time counts only once the user has come to rest, so most idle tests begin with
 * ComeToRest.
 */
#include <gtest/gtest.h>

#include <vector>

#include "controller/inactivity.h"
#include "controller/command_urls.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "tests/controller/idle_test_hosts.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/quad_move_test_host.h"

namespace inactivity_test {

// Global because the listener is a plain function and cannot reach the fixture. It stores copies,
// so a test can read the events after their delivery.
std::vector<Vekra::CHLEvent> Signals;
void Collect(Vekra::CHLEvent* event) { Signals.emplace_back(*event); }

class InactivityTest : public ::testing::Test {
protected:
  // One test calls TearDown and SetUp by hand to get a second run, so together they must restore
  // everything a run changes.
  void SetUp() override {
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    ResetInactivityProcessState();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    controller = CMainController::GetInstance();
    DefaultDemoAvailable = true;
    controller->SetDemoAllowed(true);
    InCity = true;
    vektest::TestControllerHost().applicationState = [] { return 26; };
    vektest::TestInactivityHost().clockMs = [this] { return now; };
    vektest::TestInactivityHost().loginState = [] { return 8; };
    vektest::TestInactivityHost().loadActive = [this] { return loading; };
    CVekSettings::GetInstance()->SetValue(VS_DemoRunCountdown, 0.0f);
    // The universe's values the tests are written for (its default idle time is 3 s).
    Vekra::CGeneralUniParams& general = CUniverse::GetInstance()->GetGeneralParams();
    general.SetParamByName(L"Demo_InactivityTime", L"30");
    general.SetParamByName(L"Demo_SessionsNum", L"3");
    // Confirms that the text was taken as the number 30. The tests below rely on it as 30 s, or
    // 30000 ms on their clock.
    ASSERT_EQ(general.GetIntParam(Vekra::GUP_Demo_InactivityTime), 30);
    Place(CVector3(1.0f, 0.32f, 1.0f), CVector3(1.0f, 0.32f, 2.0f));
    Signals.clear();
    for (std::int32_t id : {Vekra::HLE_UserPosition, Vekra::HLE_UserStopped, Vekra::HLE_PlayDefaultDemo})
      Vekra::CHLEventsMgr::GetInstance()->AddListener(&Collect, id);
  }
  void TearDown() override {
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&Collect);
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    CMainController::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_DemoRunCountdown, 0.0f);
    CUniverse::GetInstance()->GetGeneralParams().SetParamByName(L"Demo_InactivityTime", L"3");
    ResetInactivityProcessState();
    ResetQuadMoveProcessState();
    ResetControllerProcessState();
  }
  void Place(const CVector3& eye, const CVector3& target) { controller->GetViewpoint().SetEyeAndTarget(eye, target); }
  // One frame at time t; delivers the signals posted without delay (not the position timer).
  void Frame(std::int64_t t) {
    // The clock must be set before the check, which reads it through the host.
    now = t;
    controller->DoCheckIfSignalUserPosition();
    for (std::int32_t id : {Vekra::HLE_UserPosition, Vekra::HLE_UserStopped, Vekra::HLE_PlayDefaultDemo})
      Vekra::CHLEventsMgr::GetInstance()->ProcessDueEventsOfId(Vekra::HLE_FILTER_NORMAL, true, id);
  }
  void PositionTimer() {
    Vekra::CHLEvent timer(Vekra::HLE_Int_Timer_UserPosition);
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&timer);
  }
  // Counts everything since SetUp, not since the last frame, so expected values grow through a
  // test.
  int Count(std::int32_t id) const {
    int n = 0;
    for (const auto& e : Signals) n += e.GetId() == id ? 1 : 0;
    return n;
  }
  // The user comes to rest at time t (one move signal, the timer, one stopped signal).
  void ComeToRest(std::int64_t t) {
    // The first frame signals the position, the timer allows the next report, and the second frame
    // finds no change and signals the stop. The idle count is not started yet; the next frame does
    // that.
    Frame(t);
    PositionTimer();
    Frame(t + 250);
  }

  CMainController* controller = nullptr;
  std::int64_t now = 1000000;
  bool loading = false;
};

TEST_F(InactivityTest, OneStoppedSignalAfterTheLastTimerAndAFirstEtaOfZero) {
  Frame(1000);
  ASSERT_EQ(Count(Vekra::HLE_UserPosition), 1);
  std::int64_t eta = -1;
  CVector3 pos, look;
  EXPECT_TRUE(Vekra::CHLEventPosInterface(Signals[0]).GetPosLookAtETA(&pos, &look, &eta));
  // There is no earlier signal to measure from, so the time is 0.
  EXPECT_EQ(eta, 0);
  EXPECT_EQ(pos, CVector3(1.0f, 0.32f, 1.0f));
  // Moving on before the timer: nothing more; standing still before it: no stop either.
  Place(CVector3(1.0f, 0.32f, 1.5f), CVector3(1.0f, 0.32f, 2.5f));
  Frame(1100);
  Frame(1200);
  EXPECT_EQ(Signals.size(), 1u);
  // The timer: the changed frame signals again, with the time since the last and a velocity.
  PositionTimer();
  Frame(1250);
  ASSERT_EQ(Count(Vekra::HLE_UserPosition), 2);
  Vekra::CHLEventPosInterface(Signals[1]).GetPosLookAtETA(&pos, &look, &eta);
  // Measured from the last signal, not from the held-back frames: 1250 - 1000 = 250.
  EXPECT_EQ(eta, 250);
  // The eye went from z 1.0 to 1.5 in 250 ms, which is 2.0 units per second.
  EXPECT_NEAR(controller->GetSignalledVelocity().z, 0.5f * 1000.0f / 250.0f, 1e-4);
  // The next timer with the user standing still: exactly one stop.
  PositionTimer();
  Frame(1500);
  Frame(1600);
  Frame(1700);
  EXPECT_EQ(Count(Vekra::HLE_UserStopped), 1);
  EXPECT_EQ(Count(Vekra::HLE_UserPosition), 2);
  EXPECT_EQ(controller->GetSignalledVelocity(), CVector3());
  // After the rest the first move again carries an ETA of 0.
  Place(CVector3(2.0f, 0.32f, 1.5f), CVector3(2.0f, 0.32f, 2.5f));
  // No timer is fired before this frame, so a move out of rest is signalled at once. Its ETA is 0,
  // not the 3750 ms since the last position signal.
  Frame(5000);
  ASSERT_EQ(Count(Vekra::HLE_UserPosition), 3);
  Vekra::CHLEventPosInterface(Signals.back()).GetPosLookAtETA(&pos, &look, &eta);
  EXPECT_EQ(eta, 0);
}

// A user at rest is reported to a playing demo (its ride may have arrived), also while the window
// is minimised and the player paused; not while recording or idle.
TEST_F(InactivityTest, ARestingUserIsReportedToAPlayingDemoEvenMinimised) {
  static int reported = 0;
  vektest::TestInactivityHost().reactOnStop = [](const CVector3& eye, const CVector3&) {
    EXPECT_EQ(eye, CVector3(1.0f, 0.32f, 1.0f));
    ++reported;
  };
  struct Case {
    std::int32_t mode;
    bool reported;
  };
  std::int64_t t = 1000;
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{4, true}}) {
    SCOPED_TRACE(c.mode);
    reported = 0;
    RecorderMode = c.mode;
    ComeToRest(t);
    // The user does not move between the cases, so the report cannot depend on a fresh move.
    Frame(t + 300);
    t += 1000;
    EXPECT_EQ(reported > 0, c.reported);
  }
  RecorderMode = 0;
}

TEST_F(InactivityTest, IdleNotQuiteLongEnoughThenATurnGivesNoDemo) {
  ComeToRest(0);
  Frame(1000);  // the count starts here
  // 29.9 s of idling, 100 ms short of the offer.
  Frame(1000 + 29900);
  // The eye stays put and only the target changes, so looking around is enough to end the idling.
  Place(CVector3(1.0f, 0.32f, 1.0f), CVector3(2.0f, 0.32f, 1.0f));  // a turn
  Frame(1000 + 29950);
  Frame(1000 + 30100);
  EXPECT_EQ(Count(Vekra::HLE_PlayDefaultDemo), 0);
  // A start of 0 means that no count is running.
  EXPECT_EQ(controller->GetInactivityStart(), 0);
  // At rest again the count starts anew.
  PositionTimer();
  Frame(40000);
  Frame(40100);
  EXPECT_EQ(controller->GetInactivityStart(), 40100);
  // One millisecond short gives nothing; reaching exactly 30000 ms is enough.
  Frame(40100 + 29999);
  EXPECT_EQ(Count(Vekra::HLE_PlayDefaultDemo), 0);
  Frame(40100 + 30000);
  EXPECT_EQ(Count(Vekra::HLE_PlayDefaultDemo), 1);
  EXPECT_EQ(StartTooltipPending, 1);
  EXPECT_TRUE(controller->IsDemoOfferDone());
  // Offered once per run.
  Frame(200000);
  EXPECT_EQ(Count(Vekra::HLE_PlayDefaultDemo), 1);
}

TEST_F(InactivityTest, DemoRunsLeftDecidesOnceAndForAll) {
  CVekSettings::GetInstance()->SetValue(VS_DemoRunCountdown, 3.0f);
  EXPECT_TRUE(DemoRunsLeft());
  ComeToRest(0);
  Frame(1000);
  Frame(31000);
  EXPECT_EQ(Count(Vekra::HLE_PlayDefaultDemo), 1);

  // A new controller is needed here, because the first one has already marked its offer as done.
  TearDown();
  SetUp();
  CVekSettings::GetInstance()->SetValue(VS_DemoRunCountdown, 3.5f);
  EXPECT_FALSE(DemoRunsLeft());
  ComeToRest(0);
  // The offer is marked as done although none was made, which is what makes the later change of
  // the setting useless.
  EXPECT_TRUE(controller->IsDemoOfferDone());
  CVekSettings::GetInstance()->SetValue(VS_DemoRunCountdown, 0.0f);  // too late: the check has stopped
  Frame(1000);
  Frame(31000);
  EXPECT_EQ(Count(Vekra::HLE_PlayDefaultDemo), 0);
}

TEST_F(InactivityTest, ALoadDoesNotCountAsIdleAndBlockersResetTheCount) {
  ComeToRest(0);
  Frame(1000);
  EXPECT_EQ(controller->GetInactivityStart(), 1000);
  loading = true;
  Frame(20000);
  // The load clears the count, so the frame at 60000 starts from there and not from 1000.
  EXPECT_EQ(controller->GetInactivityStart(), 0);
  Frame(50000);
  loading = false;
  Frame(60000);
  EXPECT_EQ(controller->GetInactivityStart(), 60000);
  Frame(60000 + 29000);
  EXPECT_EQ(Count(Vekra::HLE_PlayDefaultDemo), 0);

  struct Blocker {
    const char* what;
    std::function<void(bool)> set;
  };
  const std::vector<Blocker> blockers = {
      {"not logged in", [](bool on) { vektest::TestInactivityHost().loginState = [on] { return on ? 2 : 7; }; }},
      {"demo not allowed", [this](bool on) { controller->SetDemoAllowed(!on); }},
      {"follower", [](bool on) { vektest::TestInactivityHost().followerOrCatchup = [on] { return on; }; }},
      {"modal window", [](bool on) { vektest::TestInactivityHost().modalInterfaceWindowOpen = [on] { return on; }; }},
      {"not in the city", [](bool on) { InCity = !on; }},
      {"map view", [](bool on) { vektest::TestQuadMoveHost().viewType = [on] { return on ? 2 : 0; }; }},
  };
  // This is 89100, 29.1 s into the count begun at 60000. The first blocker thus acts before an
  // offer could end the check.
  std::int64_t t = 60000 + 29100;
  for (const Blocker& b : blockers) {
    Frame(t);
    // A running count also proves that the previous blocker was fully lifted.
    EXPECT_NE(controller->GetInactivityStart(), 0) << b.what;
    b.set(true);
    Frame(t + 100);
    EXPECT_EQ(controller->GetInactivityStart(), 0) << b.what;
    b.set(false);
    t += 1000;
  }
}

TEST_F(InactivityTest, StartTooltipWaitsForTheCity) {
  StartTooltipPending = 1;
  InCity = false;
  controller->DoCheckShowStartTooltip();
  EXPECT_TRUE(controller->IsStartTooltipDeferred());
  EXPECT_EQ(StartTooltipPending, 1);
  InCity = true;
  EXPECT_FALSE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::ShowStartToolTip, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  controller->DoCheckShowStartTooltip();
  EXPECT_EQ(StartTooltipPending, 0);
  EXPECT_EQ(StartTooltipShown, 1);
  EXPECT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::ShowStartToolTip, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  // The event manager is shared by the process and the fixture does not empty it.
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::ShowStartToolTip);
  StartTooltipPending = 1;
  vektest::TestInactivityHost().modalInterfaceWindowOpen = [] { return true; };
  // A modal window drops the tooltip instead of deferring it: the pending mark is cleared and
  // shown goes back to 0.
  controller->DoCheckShowStartTooltip();
  EXPECT_EQ(StartTooltipPending, 0);
  EXPECT_EQ(StartTooltipShown, 0);
}

// The demo a command named is handed over once; none is pending without a positive number.
TEST(NamedDemoTest, TheCommandsDemoIsTakenOnce) {
  const struct {
    bool pending;
    std::int32_t number;
    bool taken;
  } cases[] = {{true, 7, true}, {false, 7, false}, {true, 0, false}, {true, -2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    PendingRunDemo = c.pending;
    PendingDemoNumber = c.number;
    // The -1 shows that a refused demo leaves the caller's id untouched.
    int id = -1;
    EXPECT_EQ(CMainController::TakeNamedDemo(id), c.taken);
    EXPECT_EQ(id, c.taken ? c.number : -1);
    EXPECT_FALSE(CMainController::TakeNamedDemo(id)) << "taken only once";
  }
  // This test has no fixture, so it resets the globals itself.
  PendingRunDemo = false;
  PendingDemoNumber = 0;
}

}  // namespace inactivity_test
