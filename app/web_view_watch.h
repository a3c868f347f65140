// The main view's watch of the 2D web view: each frame it acts on what the renderer bridge's
// threads reported (the page open or failed, a return asked for, the main window to hide or
// shown again) and takes the user back into the view the return names.
#pragma once

#include "core/host_slot.h"
#include "platform/text/cstring.h"

namespace app {

// What the watch needs of the renderer bridge, the controller and the tooltips. The program
// answers every method (program/view_services.h).
class WebViewWatchHost {
public:
  // The renderer bridge has been started, and the call that tells it the 3D program is visible.
  virtual bool BridgeStarted() = 0;
  virtual void NotifyVisible() = 0;
  // A page waits to be handed to the web view, and the controller's call that hands it over
  // (false when the web view could not be asked to show it).
  virtual bool ShowPending() = 0;
  virtual bool ShowWebView() = 0;
  // The controller can still show the page whose opening failed.
  virtual bool CanStillShowPage() = 0;
  // The controller re-checks its focus quad; true when it did.
  virtual bool RecheckFocusQuad() = 0;
  // Steps the user back from the wall it read.
  virtual void StepBackFromWall() = 0;
  // Keeps the controller's position at the next entry of the 3D world.
  virtual void KeepPosition() = 0;
  virtual void ClearStopFlag() = 0;
  // Marks the controller's input for a reset.
  virtual void ResetInput() = 0;
  // The tooltips manager refreshes its party tooltips.
  virtual void RefreshPartyTooltips() = 0;
  // The controller opens the address in the web view (the view's start-in-web-view address).
  virtual void OpenInWebView(const CString& address) = 0;

protected:
  ~WebViewWatchHost() = default;
};

inline WebViewWatchHost* InstallWebViewWatchHost(WebViewWatchHost& host) {
  return HostSlot<WebViewWatchHost>::Install(host);
}
inline WebViewWatchHost& TheWebViewWatchHost() { return HostSlot<WebViewWatchHost>::Get("the web view's watch"); }

}  // namespace app

// A recorded return from the web view, played back: a page open in the web view is left as the
// user left it (the program installs it as the demo records' resetWebViewState).
void ResetWebViewStateForDemo();
