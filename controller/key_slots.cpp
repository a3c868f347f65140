// The controller's key slots, fed from the keyboard's key actions.
#include <iterator>
#include <memory>

#include "app/loading_state.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/interface_manager.h"

namespace {

// Key action numbers of the keyboard.
enum KeyAction : int {
  kUp = 0, kDown = 1, kLeft = 2, kRight = 3,
  kA = 4, kC = 6, kD = 7, kF = 9, kH = 11, kM = 16, kP = 19, kR = 21, kS = 22, kW = 26, kX = 27, kZ = 29,
  kSpace = 30, kComma = 33, kPeriod = 34, kDigit1 = 36, kDigit2 = 37, kPageUp = 46, kPageDown = 47,
  kGrave = 48, kEnter = 49, kEscape = 50, kLeftShift = 51, kRightShift = 52,
};

// Ties one slot to the key actions that hold it down. The second key is asked only when the first
// is up, so either key alone is enough and both together count as one press.
struct SlotKeys {
  int slot;
  int first;
  int second;  // -1: one key
};

// In the order the slots are refreshed.
constexpr SlotKeys kSlotKeys[] = {
    {0, kUp, kW},         {1, kDown, kS},        {2, kLeft, kA},       {3, kRight, kD},
    {4, kComma, kZ},      {5, kPeriod, kX},      {8, kSpace, -1},      {9, kEscape, -1},
    {29, kEnter, -1},     {18, kPageUp, -1},     {19, kPageDown, -1},  {17, kGrave, -1},
    {20, kC, -1},         {21, kDigit1, -1},     {22, kDigit2, -1},    {24, kR, -1},
    {25, kP, -1},         {26, kF, -1},          {27, kH, -1},         {28, kM, -1},
    {23, kLeftShift, kRightShift},
};

// Space counts as movement here although its slot 8 is the action key, so movementKeyPressed is
// also set while only space is down.
constexpr int kMovementKeys[] = {kUp, kDown, kLeft, kRight, kW, kS, kA, kD, kComma, kPeriod, kZ, kX, kSpace};

}  // namespace

void CMainController::DoPollKeySlots() {
  // Cleared ahead of the early returns, so a poll that reads no keys reports no movement key.
  ControllerShared.movementKeyPressed = false;
  ControllerShared.actionKeyUsed = false;
  if (controller::TheHost().InterfaceDialogHasKeyFocus()) return;
  // After a reset every slot starts up: a key held while the view was away counts from its next poll.
  if (m_inputResetPending) {
    m_inputResetPending = false;
    m_keyDown.fill(0);
    m_keyWasDown.fill(0);
    m_keyHeld.fill(0.0f);
    m_actionKeyLatched = 0;
    MovementKeyDown = false;
    return;
  }
  // The last pressed state moves to m_keyWasDown before the slots are emptied. A key held at the
  // switch therefore shows as was-down for one poll, and the next poll clears that too.
  if (m_twoDKeySet) {
    m_keyWasDown = m_keyDown;
    m_keyDown.fill(0);
    m_keyHeld.fill(0.0f);
    MovementKeyDown = false;
    return;
  }
  for (const SlotKeys& keys : kSlotKeys) {
    const auto slot = static_cast<std::size_t>(keys.slot);
    float held = 0.0f;
    bool down = controller::TheHost().KeyAction(keys.first, &held);
    if (!down && keys.second >= 0) {
      held = 0.0f;
      down = controller::TheHost().KeyAction(keys.second, &held);
    }
    m_keyWasDown[slot] = m_keyDown[slot];
    m_keyDown[slot] = down ? 1 : 0;
    // The time adds up while the slot stays down: 0.02 from each of three polls gives 0.06, and
    // the first poll with the key up puts it back to 0.
    m_keyHeld[slot] = down ? m_keyHeld[slot] + held : 0.0f;
  }
  bool anyMovement = false;
  for (int action : kMovementKeys) {
    float held = 0.0f;
    anyMovement = anyMovement || controller::TheHost().KeyAction(action, &held);
  }
  ControllerShared.movementKeyPressed = anyMovement;
  MovementKeyDown = anyMovement;
}

void CMainController::DoProcessKeys() {
  if (GetLoadingState().IsActive()) return;
  bool actionTaken = false;
  for (int slot = 0; slot < kKeySlotCount; ++slot) {
    if (!m_keyDown[static_cast<std::size_t>(slot)]) continue;
    // Slot 29 (Enter) is exempt. Another down slot ends the whole pass while the user follows a
    // leader, so the latch and the update periods keep their earlier values.
    if (slot != 29 && controller::TheHost().FollowsGroupLeader()) {
      controller::TheHost().ShowNoControlWarning();
      return;
    }
    switch (slot) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        // The tour ends only between rides; during a ride these keys leave it running and just
        // cancel the tooltip.
        if (!TaxiRideActive && ControllerShared.tourRunning) {
          ControllerShared.tourRunning = false;
          ControllerShared.tourStep = 0;
        }
        {
          auto cancel = std::make_unique<Vekra::CHLCancelTooltipEvent>();
          cancel->SetTooltipType(16);
          (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(cancel), 0);
        }
        break;
      case 8:
        if (!m_actionKeyLatched && !C3DInterfaceManager::GetInstance()->IsModalWindowOpen() &&
            m_actionKeyCooldown <= 0.0f) {
          if (!TaxiRideActive || TaxiRidePaused) {
            Vekra::CHLEvent focus(Vekra::HLE_Int_AutoFocusQuad);
            Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&focus);
            PreviousFocusQuad = FocusQuad;
            // The slot reads as up for the rest of the frame. If space is still held, the next
            // poll sets it again and the latch stops a second action.
            m_keyDown[8] = 0;
          } else {
            controller::TheHost().StopTaxiRide();
            m_actionKeyCooldown = 0.5f;
          }
        }
        actionTaken = true;
        break;
      case 9:
        controller::TheHost().StopAnyUserMovement();
        break;
      default: break;
    }
  }
  // Stays set while space is down and clears on the first pass with it up, so one press acts once
  // however long it is held.
  m_actionKeyLatched = actionTaken ? 1 : 0;
  controller::TheHost().SelectCityUpdatePeriods(m_keyDown[2] || m_keyDown[3]);
}

// Backward wins over sideways, and left over right. In area 2, forward -0.1 with left 0.2 gives 8,
// while forward 0.5 with left 0.2 gives 9. Without any motion area 2 gives 7 and area 3 gives 8.
int GetMoveCursor(int activeArea, float forwardFactor, float leftAmount, float rightAmount) {
  if (activeArea != 2 && activeArea != 3) return 14;
  if (forwardFactor < 0.0f) return 8;
  if (leftAmount > 0.0f) return 9;
  if (rightAmount > 0.0f) return 10;
  return activeArea == 2 ? 7 : 8;
}
