// Installs the shared test hosts of the controller (its own, the communication layer's, the
// statistics posting's, the inactivity check's, the quad tooltip's, the movement buttons', the
// visit statistics', the quad highlight's, the demo questions', the taxi ride's, the movement
// steps', the room loads' and the start-up work's), with nothing set, before each test of the suite.
#include <gtest/gtest.h>

#include "tests/controller/comm_layer_test_host.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/idle_test_hosts.h"
#include "tests/controller/quad_highlight_test_host.h"
#include "tests/controller/quad_move_test_host.h"
#include "tests/controller/ride_leg_test_host.h"
#include "tests/controller/room_load_test_host.h"
#include "tests/controller/stats_posting_test_host.h"
#include "tests/controller/system_work_test_host.h"
#include "tests/controller/user_interface_test_host.h"
#include "tests/controller/visit_stats_test_host.h"

namespace vektest {

namespace {

// Each test starts from the shared hosts with nothing set, whatever hosts the test before left.
void InstallFreshHosts() {
  TestControllerHost().Reset();
  controller::InstallHost(TestControllerHost());
  TestCommLayerHost().Reset();
  controller::InstallCommLayerHost(TestCommLayerHost());
  TestStatsPostingHost().Reset();
  controller::InstallStatsPostingHost(TestStatsPostingHost());
  TestInactivityHost().Reset();
  controller::InstallInactivityHost(TestInactivityHost());
  TestQuadTooltipHost().Reset();
  controller::InstallQuadTooltipHost(TestQuadTooltipHost());
  TestUserInterfaceHost().Reset();
  controller::InstallUserInterfaceHost(TestUserInterfaceHost());
  TestVisitStatsHost().Reset();
  controller::InstallVisitStatsHost(TestVisitStatsHost());
  TestQuadHighlightHost().Reset();
  controller::InstallQuadHighlightHost(TestQuadHighlightHost());
  TestDemoQuestionHost().Reset();
  controller::InstallDemoQuestionHost(TestDemoQuestionHost());
  TestRideLegHost().Reset();
  controller::InstallRideLegHost(TestRideLegHost());
  TestQuadMoveHost().Reset();
  controller::InstallQuadMoveHost(TestQuadMoveHost());
  TestRoomLoadHost().Reset();
  controller::InstallRoomLoadHost(TestRoomLoadHost());
  TestSystemWorkHost().Reset();
  controller::InstallSystemWorkHost(TestSystemWorkHost());
}

class FreshHostEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { InstallFreshHosts(); }
};

const bool Registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHostEachTest);
  InstallFreshHosts();
  return true;
}();

}  // namespace

}  // namespace vektest
