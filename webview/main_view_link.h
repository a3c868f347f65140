// What the bridge tells the main view about the 2D web view. The main view lies above the bridge,
// so the program installs these at start-up; unset, the bridge tells nobody.
#pragma once

#include "platform/base/base.h"

struct WebViewMainViewHooks {
  // Each request reports whether its page could be shown (true: it could not).
  void (*openFailed)(bool failed) = nullptr;
  // The web view shows a page: the main window is to be hidden behind it.
  void (*hideMainWindow)() = nullptr;
  // The web view is gone without a page's return: the main window is to be shown again.
  void (*mainWindowShownAgain)() = nullptr;
  // The web view's window rectangle (screen coordinates) as a page returned the user.
  void (*returnedFrom)(const RECT& webviewRect) = nullptr;
};
void SetWebViewMainViewHooks(const WebViewMainViewHooks& hooks);
WebViewMainViewHooks GetWebViewMainViewHooks();
