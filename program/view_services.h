// What the main view, its menus and its window hooks ask of the controller, the city, the party
// and the bookmarks: the focus quad, rides, the web view, menu facts and menu tips.
#pragma once

#include "app/web_view_watch.h"

struct CCityQuad;

namespace app {

// The web view's watch: the bridge is told when the 3D window is back, a stopped user's lock is
// released, a follower back before its leader is asked to wait, and a return to where the user
// stood refreshes a wall marked for it and steps back from it.
class ProgramWebViewWatchHost final : public WebViewWatchHost {
public:
  bool BridgeStarted() override;
  void NotifyVisible() override;
  bool ShowPending() override;
  bool ShowWebView() override;
  bool CanStillShowPage() override;
  bool RecheckFocusQuad() override;
  void StepBackFromWall() override;
  void KeepPosition() override;
  void ClearStopFlag() override;
  void ResetInput() override;
  void RefreshPartyTooltips() override;
  void OpenInWebView(const CString& address) override;
};

ProgramWebViewWatchHost& TheProgramWebViewWatchHost();

}  // namespace app

// The centre in x and z of a quad's corners.
void QuadCentreXZ(const CCityQuad& quad, float& x, float& z);

// Fills the operations of the view, menu and hook service sets that have an owner; the others
// keep their "unset" answers.
void InstallViewServices();

// In the city, whether the focus quad's page may be followed now (not while its item updates).
bool FocusQuadLinkable();
// The main window's focus: keys held while it was away do not act on its return; a panel sliding
// when it goes away ends where it was going.
void OnMainWindowFocus(bool active);
