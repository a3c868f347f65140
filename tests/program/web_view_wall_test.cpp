// A return from the web view to the wall the user read, through what the program installs: the
// controller refreshes the wall's page when the wall asks for it and steps the user back from it.
#include <gtest/gtest.h>

#include "app/app_form.h"
#include "app/main_view_state.h"
#include "city/city.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "program/click_services.h"
#include "program/controller_host.h"
#include "program/program_hooks.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/quad_move_test_host.h"

namespace {

// Back at the wall: its page is made again only when the wall asks for it, and the user steps
// back from it unless following a leader.
TEST(WebViewReturn, TheWallIsRefreshedWhenMarkedAndTheUserStepsBackUnlessFollowing) {
  ResetShellState();
  ResetControllerProcessState();
  InstallProgramHooks();
  (void)CMainController::GetInstance();
  CCityQuad wall;
  int regenerated = 0, placementsAsked = 0;
  bool marked = false;
  // The wall asks for its refresh when marked; the page made again is counted.
  struct MarkedWallHost : controller::ProgramQuadMoveHost {
    const bool* marked = nullptr;
    int* regenerated = nullptr;
    bool QuadInfo(CCityQuad*, CMoveQuadInfo& info) override {
      info.refreshOnReturn = *marked;
      return true;
    }
    void RegeneratePage(CCityQuad*) override { ++*regenerated; }
  } moves;
  moves.marked = &marked;
  moves.regenerated = &regenerated;
  const vektest::ScopedQuadMoveHost scopedMoves(moves);
  // The back-off starts by asking where the wall stands; unanswered, nobody moves.
  struct UnplacedWallHost : controller::ProgramHost {
    int* asked;
    explicit UnplacedWallHost(int* counter) : asked(counter) {}
    bool QuadPlacement(const CCityQuad*, CQuadPlacement&) override {
      ++*asked;
      return false;
    }
  } host(&placementsAsked);
  const vektest::ScopedControllerHost scopedHost(host);
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  auto* view = new CAppForm;
  const struct {
    bool marked, follower;
    int regenerated, placementsAsked;
  } rows[] = {{true, false, 1, 1}, {false, false, 0, 1}, {true, true, 1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.marked << row.follower);
    groups.m_inGroup = row.follower;
    groups.m_ownMode = row.follower ? Vekra::Mode_Follower : Vekra::Mode_Leader;
    marked = row.marked;
    regenerated = placementsAsked = 0;
    FocusQuad = &wall;
    InCity = true;
    view->DoReturnFromWebView(0);
    EXPECT_EQ(regenerated, row.regenerated);
    EXPECT_EQ(placementsAsked, row.placementsAsked);
  }
  delete view;
  FocusQuad = nullptr;
  CMainController::DestroyInstance();
  Vekra::CGroups::DestroyInstance();
  Vekra::CHLEventsMgr::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
  ResetControllerProcessState();
  ResetShellState();
}

}  // namespace
