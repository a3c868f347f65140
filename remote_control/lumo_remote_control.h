// The script object behind the page global `LumoRemoteControl`. The web view's start-up instance
// also publishes the driver's class object while it lives and, as it ends, tells the main program
// that the web view is going away; further instances only serve page script.
#pragma once

#include "platform/base/base.h"

namespace lumo {

class CLumoRemoteControl {
public:
  // `hostIsWebView`: the instance the web view makes at its start.
  explicit CLumoRemoteControl(bool hostIsWebView);
  ~CLumoRemoteControl();
  CLumoRemoteControl(const CLumoRemoteControl&) = delete;
  CLumoRemoteControl& operator=(const CLumoRemoteControl&) = delete;

  // Hands the user back to the main program: its sink when it runs and listens, else starts it.
  HRESULT switchToApplication();
  // Opens the main program's map when it listens; never starts it.
  HRESULT switchToApplicationMapView();

  // The class object's registration, 0 when none.
  DWORD cookie() const { return m_cookie; }

private:
  DWORD m_cookie = 0;
  bool m_hostIsWebView = false;
  bool m_comStarted = false;
};

}  // namespace lumo
