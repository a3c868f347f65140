/*
 * Answers what the inactivity check, the wall tooltip and the demo questions ask about the rest of
 * the program. The three hosts hold no state: their methods forward each question at the moment it
 * is asked, to the controller's own helpers or to the object that knows. Where the interface
 * manager, the groups or the controller may not exist yet, the answer is a plain false or 0.
 * InstallIdleWiring hands the hosts over, and CheckDefaultDemoForView separately publishes whether
 * a default demo was found.
 */
#include "program/idle_wiring.h"

#include "app/loading_state.h"
#include "controller/demo_handover.h"
#include "controller/inactivity.h"
#include "controller/main_controller.h"
#include "events/demo_player.h"
#include "controller/quad_tooltip.h"
#include "groups/group_member.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "if3d/interface_manager.h"
#include "program/click_services.h"

namespace {

// The avatar-create, avatar-select or main-options window of the 3D interface.
bool BlockingInterfaceWindowOpen() {
  // Both the inactivity host and the tooltip host ask here, so a window added to this test blocks
  // both. With no interface manager nothing counts as open.
  if (!C3DInterfaceManager::HasInstance()) return false;
  const C3DInterfaceManager* interfaces = C3DInterfaceManager::GetInstance();
  return interfaces->IsAvatarCreateWindowOpen() || interfaces->IsAvatarSelectWindowOpen() ||
         interfaces->IsMainOptionsWindowOpen();
}

}  // namespace

void CheckDefaultDemoForView() {
  CDemoHandover& handover = GetDemoHandover();
  // The check has to run before DefaultDemoFound is read, as that answer is passed on in the next
  // line. The global is set even when there is no controller to allow the offer.
  handover.DoCheckDefaultDemo();
  DefaultDemoAvailable = handover.DefaultDemoFound();
  // The view offers the demo only once it has stopped a load or entered a place.
  if (CMainController::HasInstance()) CMainController::GetInstance()->SetDemoAllowed(true);
}

namespace controller {

// The local static is made at the first call and keeps its address until the program ends, so the
// reference handed over at installation stays valid. The two functions below work the same way.
ProgramInactivityHost& TheProgramInactivityHost() {
  static ProgramInactivityHost host;
  return host;
}

ProgramQuadTooltipHost& TheProgramQuadTooltipHost() {
  static ProgramQuadTooltipHost host;
  return host;
}

ProgramDemoQuestionHost& TheProgramDemoQuestionHost() {
  static ProgramDemoQuestionHost host;
  return host;
}

int ProgramDemoQuestionHost::AskEndQuestion() { return DemoQuestionOwn::AskEndQuestion(); }

int ProgramDemoQuestionHost::AskStopQuestion() { return DemoQuestionOwn::AskStopQuestion(); }

std::int64_t ProgramInactivityHost::ClockMs() { return InactivityOwn::ClockMs(); }

std::int32_t ProgramInactivityHost::LoginState() { return InactivityOwn::LoginState(); }

bool ProgramInactivityHost::LoadActive() { return GetLoadingState().IsActive(); }

bool ProgramInactivityHost::FollowerOrCatchup() {
  // Without groups the user is neither follower nor catching up, so the answer is false.
  if (!Vekra::CGroups::HasInstance()) return false;
  const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  return groups->IsFollowerMode() || groups->IsCatchupMode();
}

bool ProgramInactivityHost::ModalInterfaceWindowOpen() { return BlockingInterfaceWindowOpen(); }

// The interval is asked of the group parameters on each call and not kept here.
std::int32_t ProgramInactivityHost::UserPositionIntervalMs() {
  return Vekra::GroupParamInt(Vekra::GP_UserPositionInterval);
}

// A played demo that waits for the user's arrival hears where the user stopped.
void ProgramInactivityHost::ReactOnStop(const CVector3& eye, const CVector3& target) {
  GetPlayBack().DoReactOnStop(eye, target);
}

std::int64_t ProgramQuadTooltipHost::ClockMs() { return QuadTooltipOwn::ClockMs(); }

bool ProgramQuadTooltipHost::BlockingWindowOpen() { return BlockingInterfaceWindowOpen(); }

CCityQuad* ProgramQuadTooltipHost::HighlightedQuad() { return QuadTooltipOwn::HighlightedQuad(); }

bool ProgramQuadTooltipHost::MouseOverInterface(int kind) { return GetInterfaceDialogOfKind(kind, nullptr); }

bool ProgramQuadTooltipHost::Cursor(POINT* screen, POINT* client) { return ViewportCursor(screen, client); }

// Standing before the wall the user clicked, the tooltip offers the second click that opens it.
int ProgramQuadTooltipHost::ViewingState() {
  // With no controller the answer is 0, which the caller cannot tell from a viewing state of 0.
  return CMainController::HasInstance() ? CMainController::GetInstance()->GetUserInterface().GetViewingState() : 0;
}

bool ProgramQuadTooltipHost::CursorOverFocusQuad(int x, int y) { return QuadTooltipOwn::CursorOverFocusQuad(x, y); }

bool ProgramQuadTooltipHost::QuadArea(std::int32_t areaId, bool* hasMediaLink, bool* mediaModeSet) {
  return QuadTooltipOwn::QuadArea(areaId, hasMediaLink, mediaModeSet);
}

}  // namespace controller

// Calling this again hands over the same three objects, since each accessor returns its one static
// host.
void InstallIdleWiring() {
  controller::InstallInactivityHost(controller::TheProgramInactivityHost());
  controller::InstallQuadTooltipHost(controller::TheProgramQuadTooltipHost());
  controller::InstallDemoQuestionHost(controller::TheProgramDemoQuestionHost());
}
