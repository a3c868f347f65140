#include "program/idle_wiring.h"

#include "app/loading_state.h"
#include "controller/demo_handover.h"
#include "controller/inactivity.h"
#include "controller/main_controller.h"
#include "controller/quad_tooltip.h"
#include "groups/group_member.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "if3d/interface_manager.h"

namespace {

// The avatar-create, avatar-select or main-options window of the 3D interface.
bool BlockingInterfaceWindowOpen() {
  if (!C3DInterfaceManager::HasInstance()) return false;
  const C3DInterfaceManager* interfaces = C3DInterfaceManager::GetInstance();
  return interfaces->IsAvatarCreateWindowOpen() || interfaces->IsAvatarSelectWindowOpen() ||
         interfaces->IsMainOptionsWindowOpen();
}

}  // namespace

void CheckDefaultDemoForView() {
  CDemoHandover& handover = GetDemoHandover();
  handover.DoCheckDefaultDemo();
  DefaultDemoAvailable = handover.DefaultDemoFound();
  // The view offers the demo only once it has stopped a load or entered a place.
  if (CMainController::HasInstance()) CMainController::GetInstance()->SetDemoAllowed(true);
}

void InstallIdleWiring() {
  InactivityLinks.loadActive = [] { return GetLoadingState().IsActive(); };
  InactivityLinks.followerOrCatchup = [] {
    if (!Vekra::CGroups::HasInstance()) return false;
    const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
    return groups->IsFollowerMode() || groups->IsCatchupMode();
  };
  InactivityLinks.modalInterfaceWindowOpen = BlockingInterfaceWindowOpen;
  InactivityLinks.userPositionIntervalMs = [] { return Vekra::GroupParamInt(Vekra::GP_UserPositionInterval); };

  QuadTooltipLinks.blockingWindowOpen = BlockingInterfaceWindowOpen;
  QuadTooltipLinks.mouseOverInterface = [](int kind) { return GetInterfaceDialogOfKind(kind, nullptr); };
  QuadTooltipLinks.viewingState = [] {
    return CMainController::HasInstance() ? CMainController::GetInstance()->GetUserInterface().GetViewingState() : 0;
  };
}
