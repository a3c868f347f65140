/*
 * Checks the video driver against the universe's rules and carries out the action that comes back.
 * AddBuiltInDriverRules puts the built-in rules into the same CUniverse that DoCheckVideoDriver
 * asks, so they can only count in checks made after it. The action may show a box, end the
 * program, or switch off multisampling or turn on safe fonts.
 */
#include <memory>

#include "app/app_form.h"
#include "app/main_view_utils.h"
#include "app/splash.h"
#include "app/view_switching.h"
#include "core/system_info.h"
#include "engine/d3d_app.h"
#include "engine/font.h"
#include "net/driver_rule.h"
#include "net/universe.h"
#include "platform/d3d8/device_gl.h"
#include "platform/text/convert.h"

namespace {

// A driver known to fail on that system: one rule per version.
void AddKnownBadDriverRules(CUniverse& universe) {
  for (const wchar_t* version : {L"6.14.0010.6396", L"6.14.0010.6404", L"6.14.0010.6414"}) {
    auto rule = std::make_unique<CDriverRule>();
    rule->SetOS(2);  // 5.1
    rule->SetManufacturer(L"ATI Technologies Inc.");
    rule->SetName(L"RADEON");
    rule->SetDriverVersion(version);
    rule->SetExitOnStart(true);
    rule->AddMessage(1, L"Vek is not able to run on your computer (software). There are solutions to the problem.",
                     kSupportPageUrl);
    // The universe takes ownership, so `rule` is empty after this line.
    universe.AddDriverRule(std::move(rule));
  }
}

}  // namespace

void CAppForm::AddBuiltInDriverRules() { AddKnownBadDriverRules(*CUniverse::GetInstance()); }

// `phase` is passed on to the rules unchanged. The adapter query supplies all five texts; when GL
// answers, its maker, name and version replace three of them, while the device id and INF section
// remain the adapter's.
void CAppForm::DoCheckVideoDriver(int phase) {
  CString name, driverVersion, maker, pnpDeviceId, infSection;
  {
    CWMIVideoInfo adapter;
    (void)adapter.GetAdapterInfo(name, driverVersion, maker, pnpDeviceId, infSection);
    adapter.Release();
  }
  // The driver that draws is the one GL names; the bus's device id stays the card's.
  plat::d3d8::GlDriverIdentity gl;
  if (plat::d3d8::QueryGlDriverIdentity(&gl)) {
    maker = CString(plat::Utf8ToWide(gl.vendor).c_str());
    name = CString(plat::Utf8ToWide(gl.renderer).c_str());
    driverVersion = CString(plat::Utf8ToWide(gl.version).c_str());
  }
  CString message, link;
  const std::int32_t action = CUniverse::GetInstance()->CheckDriverRules(
      phase, maker.GetString(), name.GetString(), driverVersion.GetString(), pnpDeviceId.GetString(),
      infSection.GetString(), message, link);
  switch (action) {
    case kDriverActionWarn:
    case kDriverActionWarnAndQuit: {
      // Offset that places the box below the splash window: a splash 300 high gives 300 / 2 + 15 =
      // 165. It stays 0 without a splash window.
      int below = 0;
      if (CSplashThread* splash = g_pSplashThread.load()) {
        RECT r{};
        if (HWND window = splash->Splash().Created(); window && ::GetWindowRect(window, &r))
          below = (r.bottom - r.top) / 2 + 15;
      }
      // The application gives up its focus while the box is open and gets it back afterwards; the
      // modal events inside are paired the same way.
      SetApplicationFocus(false);
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
      TheDriverCheckHost().ShowDriverCheckBox(message, link, action == kDriverActionWarn, below);
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
      SetApplicationFocus(true);
      // The exit flag is set only after the box has closed, so the user sees the message first.
      if (action == kDriverActionWarnAndQuit) SetApplicationExitFlag(true);
      break;
    }
    case kDriverActionNoAntiAliasing: SetMultisampleRequested(false); break;
    case kDriverActionSafeFonts: SetSafeFontMode(true); break;
    case kDriverActionSafeFontsNoAntiAliasing:
      SetMultisampleRequested(false);
      SetSafeFontMode(true);
      break;
    default: break;
  }
}
