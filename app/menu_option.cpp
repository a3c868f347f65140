// The pending menu option of the frame: the mouse wheel's steps, and on input playback the menu
// and toolbar commands a demo recorded, performed again by their codes.
#include "app/app_form.h"
#include "app/app_services.h"
#include "app/keyboard_input.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/party_commands.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "events/demo_input.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "groups/groups.h"
#include "platform/ui/cursor.h"

using namespace Vekra;

namespace {

constexpr int kMovementWalking = 2;
constexpr int kMovementStopped = 6;
constexpr int kKeyBackwards = 1;
constexpr float kWheelBackSeconds = 1.0f;

// Goes through the event queue, unlike MenuOptionDispatch; commands 28 and 29 take the other way.
void MenuOptionPost(std::int32_t id) {
  CHLEventsMgr::GetInstance()->PostEventTraced(std::make_unique<CHLEvent>(id), L"DoActOnPendingMenuOption",
                                               __LINE__, 0);
}

void MenuOptionDispatch(std::int32_t id) {
  CHLEventsMgr::GetInstance()->DispatchEventTraced(std::make_unique<CHLEvent>(id), L"DoActOnPendingMenuOption",
                                                   __LINE__);
}

// One step back first halts a walk; only a step made while stopped walks backwards. In other
// movement states, or under a modal interface, nothing happens.
void DoWheelStepBack() {
  if (app::CL(CLOp::InterfaceModalOpen)) return;
  const int state = app::CLValue(CLOp::MovementState);
  if (state == kMovementWalking) {
    (void)app::CL(CLOp::HaltMovement);
    return;
  }
  if (state != kMovementStopped) return;
  // While this is set DoKeyService doesn't poll the keyboard, so the key set below stays down
  // until MenuMoveTime has run out.
  MenuMoveActive = true;
  MenuMoveTime = kWheelBackSeconds;
  CKeyboardInput& keyboard = GetKeyboardInput();
  // Drops keys already held, so that the backwards key acts alone.
  keyboard.Clear();
  keyboard.SetKeyDown(kKeyBackwards, true);
  keyboard.SetHeldTime(kKeyBackwards, kWheelBackSeconds);
}

// Walks towards the lower centre of the main window, where the cursor is put.
void DoWheelStepForwards() {
  if (app::CL(CLOp::InterfaceModalOpen)) return;
  RECT window{};
  // Without a main window the rectangle stays zero and the pointer goes to 0, 0.
  if (CWnd* main = AfxGetMainWnd()) main->GetWindowRect(&window);
  if (app::CLValue(CLOp::MovementState) == kMovementWalking) return;
  (void)app::CL(CLOp::WalkToPointer);
  // A window from 100, 100 to 900, 700 gives x = 100 + 400 = 500 and y = 700 - 150 = 550.
  const int x = window.left + (window.right - window.left) / 2;
  const int y = window.bottom - (window.bottom - window.top) / 4;
  // The player keeps the cursor relative to the main window.
  CDemoInputState& demo = DemoInput();
  // For the same window the played cursor is 400, 450.
  demo.playedCursorX = x - window.left;
  demo.playedCursorY = y - window.top;
  MovePointer(x, y);
  // Ends a key hold that is still running: the next DoKeyService finds no time left and clears
  // MenuMoveActive.
  MenuMoveTime = 0.0f;
}

// The codes come from recorded demos, so a case must keep its number or old recordings would
// perform another command. Codes without a case, such as 26 and 27, do nothing.
void PerformRecordedMenuOption(int code) {
  switch (code) {
    case 1: MenuOptionPost(HLE_StartTour); break;
    case 2: (void)app::CL(CLOp::GotoDefaultCity); break;
    case 3: MenuOptionPost(HLE_StopLoading); break;
    case 4: MenuOptionPost(HLE_ExitApp); break;
    case 5: (void)app::CL(CLOp::ReloadCurrentCity); break;
    case 6: MenuOptionPost(HLE_RefreshFocusQuad); break;
    case 7: DoHLTaxiToArrivalPoint(); break;
    case 8: DoHLTaxiToNearestTube(); break;
    case 9: DoHLSwitchToUserDistrict(); break;
    case 10: DoHLSwitchToDestinationDistrict(); break;
    case 11: DoHLSwitchToTubeStation(); break;
    case 12: OpenLookupPage(L"CreateRoomURL"); break;
    case 13: DoHLSwitchToWebView(4); break;
    case 14: DoHLSwitchToWebView(3); break;
    case 15: DoHLSwitchToVekWorld(); break;
    case 16: DoHLIncreaseUserSpeed(); break;
    case 17: DoHLDecreaseUserSpeed(); break;
    case 18: (void)app::CL(CLOp::GoToAirport); break;
    case 19: DoHLSwitchToMapView(); break;
    case 20: DoHLMapZoomIn(); break;
    case 21: DoHLMapZoomOut(); break;
    case 22:
      // The form may not exist during playback; the search is then skipped.
      if (CAppForm* view = CAppForm::Instance()) view->DoHLSearch();
      break;
    case 23: DoHLTakeTaxi(); break;
    case 24: DoHLStopTaxi(); break;
    case 25: MenuOptionPost(HLE_DropDownCategoryLandmark); break;
    case 28: MenuOptionDispatch(ShowMainOptions); break;
    case 29: MenuOptionDispatch(HistoryDropDownToggle); break;
    // 12 (a new room) and 22 (the search) are performed once their commands exist.
    default: break;
  }
}

}  // namespace

// Performs the pending option once and clears it. For a follower, or while catching up, it returns
// before that, so the option stays pending.
void CAppForm::DoActOnPendingMenuOption() {
  const CGroups* groups = CGroups::GetInstance();
  if (groups->IsFollowerMode() || groups->IsCatchupMode()) {
    // A follower moves with the leader; the tooltips manager shows why nothing happens.
    (void)app::CL(CLOp::UserInputBlocked);
    return;
  }
  // The tests below work on this copy, so a command that changes PendingMenuOption can't set off a
  // second one.
  const int code = PendingMenuOption;
  if (code == kMenuOptionWheelTowards) DoWheelStepBack();
  if (code == kMenuOptionWheelAway) DoWheelStepForwards();
  // The recorded commands are performed in this mode alone, while the wheel steps above work in
  // every mode.
  if (RecorderMode == 2) PerformRecordedMenuOption(code);
  // Cleared last, so an option set by one of the commands above is dropped too.
  PendingMenuOption = 0;
}
