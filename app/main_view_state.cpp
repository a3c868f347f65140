/*
 * Gives the shell's shared globals their storage and starting values, and adds a few helpers over
 * them. The flags that other threads touch are atomics, while the rest are plain variables without
 * a lock. A web-view return and the web view's window place each travel as a payload plus a flag,
 * and the payload is stored first. ResetShellState repeats the starting values and then calls the
 * resets for movement, view input, view switching and the 2D layer.
 */
#include "app/main_view_state.h"

#include <cstdint>

#include "app/main_view_2d.h"
#include "app/movement.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "events/hl_events_mgr.h"

int MainViewState = 0;
bool InCity = false;
int CurrentView = 0;
bool UniverseAccepted = false;
bool ViewStateChanged = false;
bool ViewPendingRefresh[2] = {false, false};
bool ViewRoomModeDisplay = false;
bool ViewAdultDisplay = false;
CString StartInWebViewAddress;
bool StartInWebViewFlag = false;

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
bool RenderFailed = false;

int DestinationQuadId = 0;
bool RouteHidden = false;
bool CameFromMyPlaces = false;
int MyPlacesTaxiTarget = 0;

std::atomic<bool> WebViewOpen{false};
std::atomic<bool> WebViewReturnRequested{false};
std::atomic<int> WebViewReturnKind{0};

std::atomic<bool> WebViewOpenFailed{false};
std::atomic<bool> WebViewReturnKeepsPosition{false};
std::atomic<bool> WebViewReturnSecondOption{false};
std::atomic<bool> WebViewInputResetOnReturn{false};
std::atomic<bool> WebViewHideRequested{false};
std::atomic<bool> MainWindowShownAgain{false};

namespace {
// x and y packed, so that a reader never sees one of a new place with the other of an old one.
std::atomic<std::uint64_t> g_webViewPosition{0};
// Needed beside the packed value because place 0,0 packs to the same zero as the start value.
std::atomic<bool> g_webViewPositionKnown{false};
}  // namespace

void SetWebViewLastPosition(int x, int y) {
  // The casts through uint32 keep a negative coordinate in its own half. With y = -8 the low half
  // is 0xFFFFFFF8; widened directly, its sign bits would overwrite x.
  g_webViewPosition.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
                          static_cast<std::uint32_t>(y));
  g_webViewPositionKnown.store(true);
}

bool WebViewLastPosition(int& x, int& y) {
  // On false, x and y keep whatever the caller had in them.
  if (!g_webViewPositionKnown.load()) return false;
  const std::uint64_t packed = g_webViewPosition.load();
  x = static_cast<int>(static_cast<std::uint32_t>(packed >> 32));
  y = static_cast<int>(static_cast<std::uint32_t>(packed));
  return true;
}

void RequestReturnFromWebView(int kind) {
  // The kind goes first, so a reader that sees the request flag does not pick up the kind of an
  // earlier return.
  WebViewReturnKind.store(kind);
  WebViewReturnRequested.store(true);
}

void RegisterMainViewStateWithEventPump() {
  // The hook reads the global at each call, so the pump gets the current state and not the one at
  // registration.
  Vekra::SetHLEventMainViewStateHook([] { return MainViewState; });
}

void ResetShellState() {
  // These values must stay equal to the initialisers above; a global added there needs its line
  // here too.
  MainViewState = 0;
  InCity = false;
  CurrentView = 0;
  UniverseAccepted = false;
  ViewStateChanged = false;
  ViewPendingRefresh[0] = ViewPendingRefresh[1] = false;
  ViewRoomModeDisplay = false;
  ViewAdultDisplay = false;
  StartInWebViewAddress.Empty();
  StartInWebViewFlag = false;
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
  RenderFailed = false;
  DestinationQuadId = 0;
  RouteHidden = false;
  CameFromMyPlaces = false;
  MyPlacesTaxiTarget = 0;
  WebViewOpen = false;
  WebViewReturnRequested = false;
  WebViewReturnKind = 0;
  WebViewOpenFailed = WebViewReturnKeepsPosition = WebViewReturnSecondOption = false;
  WebViewInputResetOnReturn = WebViewHideRequested = MainWindowShownAgain = false;
  g_webViewPosition = 0;
  g_webViewPositionKnown = false;
  ResetMovementState();
  ResetViewInputState();
  ResetViewSwitchState();
  ResetMainView2DState();
}
