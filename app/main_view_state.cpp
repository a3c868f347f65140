#include "app/main_view_state.h"

#include "app/main_view_2d.h"
#include "app/movement.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "events/hl_events_mgr.h"

int MainViewState = 0;
bool InCity = false;
int CurrentView = 0;
bool UniverseAccepted = false;

std::atomic<bool> g_quitFlag{false};
bool g_startedFlag = false;
bool g_displayModeAccepted = true;
int g_displayColourDepth = 16;
RECT g_mainWindowRect{};
RECT g_viewPlacementRect{};

bool ApplicationHasFocus = true;
float FrameDeltaSeconds = 0.0f;
float OutOfFocusSeconds = 0.0f;
bool RedrawNeeded = false;

int DestinationQuadId = 0;
bool RouteHidden = false;
bool CameFromMyPlaces = false;
int MyPlacesTaxiTarget = 0;

std::atomic<bool> WebViewOpen{false};
std::atomic<bool> WebViewReturnRequested{false};
std::atomic<int> WebViewReturnKind{0};

void RequestReturnFromWebView(int kind) {
  WebViewReturnKind.store(kind);
  WebViewReturnRequested.store(true);
}

void RegisterMainViewStateWithEventPump() {
  Vekra::SetHLEventMainViewStateHook([] { return MainViewState; });
}

void ResetShellState() {
  MainViewState = 0;
  InCity = false;
  CurrentView = 0;
  UniverseAccepted = false;
  g_quitFlag = false;
  g_startedFlag = false;
  g_displayModeAccepted = true;
  g_displayColourDepth = 16;
  g_mainWindowRect = RECT{};
  g_viewPlacementRect = RECT{};
  ApplicationHasFocus = true;
  FrameDeltaSeconds = 0.0f;
  OutOfFocusSeconds = 0.0f;
  RedrawNeeded = false;
  DestinationQuadId = 0;
  RouteHidden = false;
  CameFromMyPlaces = false;
  MyPlacesTaxiTarget = 0;
  WebViewOpen = false;
  WebViewReturnRequested = false;
  WebViewReturnKind = 0;
  ResetMovementState();
  ResetViewInputState();
  ResetViewSwitchState();
  ResetMainView2DState();
}
