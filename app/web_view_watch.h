// The main view's watch of the 2D web view: each frame it acts on what the renderer bridge's
// threads reported (the page open or failed, a return asked for, the main window to hide or
// shown again) and takes the user back into the view the return names.
#pragma once

#include <functional>

#include "platform/text/cstring.h"

// What the watch needs of the renderer bridge, the controller and the tooltips. The program
// registers them; an unset operation does nothing and answers false.
struct AppWebViewServices {
  // The renderer bridge has been started, and the call that tells it the 3D program is visible.
  std::function<bool()> bridgeStarted;
  std::function<void()> notifyVisible;
  // A page waits to be handed to the web view, and the controller's call that hands it over
  // (false when the web view could not be asked to show it).
  std::function<bool()> showPending;
  std::function<bool()> showWebView;
  // The controller can still show the page whose opening failed.
  std::function<bool()> canStillShowPage;
  // The controller re-checks its focus quad; true when it did.
  std::function<bool()> recheckFocusQuad;
  // Steps the user back from the wall it read.
  std::function<void()> stepBackFromWall;
  // Keeps the controller's position at the next entry of the 3D world.
  std::function<void()> keepPosition;
  std::function<void()> clearStopFlag;
  // Marks the controller's input for a reset.
  std::function<void()> resetInput;
  // The tooltips manager refreshes its party tooltips.
  std::function<void()> refreshPartyTooltips;
  // The controller opens the address in the web view (the view's start-in-web-view address).
  std::function<void(const CString& address)> openInWebView;
};
void SetAppWebViewServices(AppWebViewServices services);

// A recorded return from the web view, played back: a page open in the web view is left as the
// user left it (the program installs it as the demo records' resetWebViewState).
void ResetWebViewStateForDemo();
