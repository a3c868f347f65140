// The main view's state, set only by the main view's state setter; 26 is the state in which the
// 3D city is shown. Beside it the flags and rectangles of the shell that its parts share.
#pragma once

#include <atomic>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

extern int MainViewState;
// A city is loaded and shown.
extern bool InCity;
// 0 the 3D world, 1 the web view, 2 the map view, 3 the loading screen.
extern int CurrentView;
// The universe has been accepted (process event UniverseLoaded).
extern bool UniverseAccepted;
// Set by the loading sequence's state changes: the state changed, and the two refreshes that
// change asks of the view (the first after a state that settles the menus, the second when asked).
extern bool ViewStateChanged;
extern bool ViewPendingRefresh[2];
// The view's display of the room mode; a new load clears it with the room mode itself.
extern bool ViewRoomModeDisplay;
// The view shows adult content for the room being entered (set from the room before its template
// city is requested).
extern bool ViewAdultDisplay;
// The address the view starts with in the web view (the start page that answered, or a command's
// second web-view address), and the flag that asks for it.
extern CString StartInWebViewAddress;
extern bool StartInWebViewFlag;

// Lets the high-level event pump read the state. Called once at start-up.
void RegisterMainViewStateWithEventPump();

// ---- the application's process-wide state ----
// Set by any thread (a second start's quit, a failed device restore); the next idle pass quits.
extern std::atomic<bool> g_quitFlag;
// The last step of a successful start-up; the shut-down's started part runs only when set.
extern bool g_startedFlag;
// Cleared when the desktop display mode is refused.
extern bool g_displayModeAccepted;
extern int g_displayColourDepth;
// The main window's rectangle read right after it was placed (screen coordinates), and the view's
// last read window rectangle.
extern RECT g_mainWindowRect;
extern RECT g_viewPlacementRect;
// " Vek ".
inline constexpr const wchar_t* kMainWindowTitle = L" Vek ";

// ---- the main view's per-frame state ----
extern bool ApplicationHasFocus;
extern float FrameDeltaSeconds;
extern float OutOfFocusSeconds;
// Out of focus and outside a party, a frame is drawn once this much out-of-focus time has passed.
inline constexpr float kOutOfFocusFrameSeconds = 10.0f;
// Forces the next window-position check to repaint the 2D layer.
extern bool RedrawNeeded;
// The controller's render found the device unable to begin a scene.
extern bool RenderFailed;

// The quad chosen as destination by a search, on the map or by a menu place; 0 for none.
extern int DestinationQuadId;
// A leader's or a recording's route was taken off the screen.
extern bool RouteHidden;
// A My Places room was chosen from the menu, with the taxi target it carries for the view.
extern bool CameFromMyPlaces;
extern int MyPlacesTaxiTarget;

// ---- the web view's state, set by the renderer bridge's threads ----
// A page is open in the 2D web view.
extern std::atomic<bool> WebViewOpen;
// A return to the 3D program is requested, with its kind (0-5); the main view acts on it.
extern std::atomic<bool> WebViewReturnRequested;
extern std::atomic<int> WebViewReturnKind;
void RequestReturnFromWebView(int kind);
// The web view could not open its page.
extern std::atomic<bool> WebViewOpenFailed;
// The return keeps the user's position; the second option cancels the controller's keep marker.
extern std::atomic<bool> WebViewReturnKeepsPosition;
extern std::atomic<bool> WebViewReturnSecondOption;
// The controller's input is reset once the return is handled.
extern std::atomic<bool> WebViewInputResetOnReturn;
// The main window is to be hidden while the web view shows, or has been shown again.
extern std::atomic<bool> WebViewHideRequested;
extern std::atomic<bool> MainWindowShownAgain;
// The web view's last window place, which becomes the main window's on return.
void SetWebViewLastPosition(int x, int y);
// False while the web view has reported no place.
bool WebViewLastPosition(int& x, int& y);

// Puts the state above back to its start (tests that run the shell more than once).
void ResetShellState();
