/*
 * Defines the controller's process-wide variables and puts them back to their start values. Those
 * values stand both in the definitions and in ResetControllerProcessState, so a change such as the
 * idle TaxiState of 5 must be made in both. The reset also covers InCity and ViewDistances, which
 * are not defined here.
 */
#include "controller/controller_state.h"

#include "controller/user_viewpoint.h"
#include "core/reuse_id.h"

// InCity is the shell's (app/main_view_state.cpp): one flag, read and reset by both.
CCityQuad* FocusQuad = nullptr;
CCityQuad* PreviousFocusQuad = nullptr;
bool TaxiRideActive = false;
bool TaxiRidePaused = false;
bool MovementKeyDown = false;
bool FrameCapEnabled = false;
CVector3 UserEye;
CVector3 ViewDirection;
std::int32_t TaxiState = 5;
std::int32_t ShoppingMode = 0;
bool PageRenderersToBeStarted = false;
bool TwodBrowserOpen = false;
bool TwodBrowserAskedToReturn = false;
CString StatusText;
std::int32_t StatusCode = 0;
CString PlaceNameText;
boost::shared_ptr<CReuseIDManager> ControllerIdPool;
CFrameCapValues FrameCap;
CSharedControllerState ControllerShared;

void ResetControllerProcessState() {
  InCity = false;
  // The quad pointers are only dropped; nothing is deleted through them.
  FocusQuad = nullptr;
  PreviousFocusQuad = nullptr;
  TaxiRideActive = false;
  TaxiRidePaused = false;
  MovementKeyDown = false;
  FrameCapEnabled = false;
  UserEye = CVector3();
  ViewDirection = CVector3();
  TaxiState = 5;
  ShoppingMode = 0;
  PageRenderersToBeStarted = false;
  TwodBrowserOpen = false;
  TwodBrowserAskedToReturn = false;
  StatusText.Empty();
  StatusCode = 0;
  PlaceNameText.Empty();
  // Releases this reference; the pool lives on while another shared_ptr holds it.
  ControllerIdPool.reset();
  FrameCap = CFrameCapValues();
  ControllerShared = CSharedControllerState();
  ViewDistances = CViewDistances();
}
