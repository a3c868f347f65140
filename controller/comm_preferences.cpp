// Preferences applied: the dialog runs modally, then the levels, the texture mode, the cache
// bounds and the proxy it left in the settings take effect.
#include <algorithm>

#include "app/app_form.h"
#include "app/main_view_utils.h"
#include "controller/comm_layer_host.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "dialogs/preferences.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "net/texture_cache.h"
#include "platform/text/format.h"
#include "platform/ui/answerer.h"

using namespace Vekra;

// Set when a run changes the graphics level or the renderer count; DoPreferences never clears it,
// so a later run without changes leaves the request for a restart standing.
bool PreferencesRestartNeeded = false;
// Set at the end of each run's saving, even when the user changed nothing.
bool PreferencesApplied = false;

namespace {

constexpr BYTE kPrefsMenuSelectCode = 35;
constexpr int kPrefsTextProxyChanged = 279;
// Texture pool megabytes by graphics level, compressed textures off and on.
constexpr int kPrefsPoolOff[8] = {3, 3, 3, 3, 3, 5, 6, 6};
// Level 5 takes 6 MB with compressed textures and 5 MB without. Both tables have eight entries, so
// the level has to be within 0 to 7 before it is used as an index.
constexpr int kPrefsPoolOn[8] = {3, 3, 3, 5, 5, 6, 8, 8};

// The proxy settings at one moment. DoPreferences takes one before the dialog and one after, and
// applies the proxy only when they differ.
struct ProxySnapshot {
  float useProxy = 0;
  float parts[4] = {0, 0, 0, 0};
  float port = 0;
  float useScript = 0;
  CString script;

  static ProxySnapshot Take() {
    CVekSettings* settings = CVekSettings::GetInstance();
    ProxySnapshot s;
    s.useProxy = settings->GetValue(VS_UseProxy);
    // Relies on the four address settings having consecutive numbers.
    for (int i = 0; i < 4; ++i) s.parts[i] = settings->GetValue(VS_ProxyAddress1 + i);
    s.port = settings->GetValue(VS_ProxyPort);
    s.useScript = settings->GetValue(VS_UseProxyConfigFileUrl);
    s.script = settings->GetText(VS_ProxyConfigFileUrl);
    return s;
  }
  // The script address is compared without regard to case, so changing only its capitals does not
  // count as a change.
  bool operator==(const ProxySnapshot& o) const {
    return useProxy == o.useProxy && std::equal(parts, parts + 4, o.parts) && port == o.port &&
           useScript == o.useScript && script.CompareNoCase(o.script) == 0;
  }
};

void PrefsModalEvent(std::int32_t id) {
  CHLEvent event(id);
  CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

void PrefsSetApplicationFocus(bool active) {
  controller::TheCommLayerHost().SetApplicationFocus(active);
}

// Inconsistent input is turned off rather than applied.
void MakeProxyConsistent(CVekSettings* settings) {
  // A script chosen without an address turns the proxy off. The script choice itself stays set, so
  // the next check returns and the numeric address is left alone.
  if (settings->GetValue(VS_UseProxy) != 0.0f && settings->GetValue(VS_UseProxyConfigFileUrl) != 0.0f &&
      settings->GetText(VS_ProxyConfigFileUrl).IsEmpty()) {
    settings->SetValue(VS_UseProxy, 0);
    settings->ClearText(VS_ProxyConfigFileUrl);
  }
  if (settings->GetValue(VS_UseProxyConfigFileUrl) != 0.0f) return;
  bool allZero = true;
  for (int i = 0; i < 4; ++i) allZero = allZero && settings->GetValue(VS_ProxyAddress1 + i) == 0.0f;
  const float port = settings->GetValue(VS_ProxyPort);
  // An all-zero address or a port of 0 or from 65536 up clears the whole entry: port 70000 wipes a
  // filled-in address too, so no half-valid pair remains.
  if (allZero || port == 0.0f || port >= 65536.0f) {
    settings->SetValue(VS_UseProxy, 0);
    for (int i = 0; i < 4; ++i) settings->SetValue(VS_ProxyAddress1 + i, 0);
    settings->SetValue(VS_ProxyPort, 0);
  }
}

// The pages show the levels the program runs with: the network level is the one whose renderer
// count is running, so a run that changes nothing asks for no restart.
void ShareRunningLevels(PreferencesValues& values, int runningRenderers) {
  // The inverse of the level plus one that DoPreferences stores: 4 running renderers show as level
  // 3, and 9 or more as level 7.
  values.networkLevel = std::clamp(runningRenderers - 1, 0, 7);
  if (!CMainController::HasInstance()) return;
  CMainController* controller = CMainController::GetInstance();
  const CGraphicsLevels& levels = controller->GetLevels();
  // A level of kDetect or above is no level itself but stands for the detected one.
  const int level = levels.graphicsLevel >= CGraphicsLevels::kDetect ? levels.detectedLevel : levels.graphicsLevel;
  values.displayWallResolutionLevel = std::clamp(level, 0, 15);
  values.compressedTextures = levels.compressedTextures != 0;
  // Clamped so that it stays a valid index into the array of compressed formats.
  const std::size_t format = static_cast<std::size_t>(std::clamp(levels.compressedFormatIndex, 0, 4));
  values.adapterOffersCompressedTextures = controller->GetCaps().compressedFormats[format] != 0;
  // A detected level of 0 leaves the memory class as it was.
  if (levels.detectedLevel > 0) values.graphicsMemoryClass = levels.detectedLevel;
  values.physicalMemoryKB = GetSystemInfoValues().totalPhysicalKB;
}

}  // namespace

void CInterfaceCommunicationLayer::DoPreferences() {
  CStatsManager::GetInstance()->AddMenuSelect(kPrefsMenuSelectCode);
  CVekSettings* settings = CVekSettings::GetInstance();
  // Must be taken before the dialog runs, because the dialog writes the proxy straight into the
  // settings.
  const ProxySnapshot before = ProxySnapshot::Take();

  PreferencesValues& values = GetPreferencesValues();
  // Has to precede the two copies below: they are what the result is compared with, and comparing
  // with older values would report changes the user never made.
  ShareRunningLevels(values, controller::TheCommLayerHost().PageRendererCount());
  PrefsSetApplicationFocus(false);
  const bool compressedBefore = values.compressedTextures;
  const int levelBefore = values.displayWallResolutionLevel;
  PrefsModalEvent(HLE_Int_InModalDialogOn);
  controller::TheCommLayerHost().RunPreferences(values);
  PrefsModalEvent(HLE_Int_InModalDialogOff);

  bool changed = false;
  controller::TheHost().ShowMovementButtons(settings->GetValue(VS_Show3DMovementButtons) != 0.0f);

  // The dialog's level may be as high as 15, but the stored one and the pool tables stop at 7:
  // level 12 is saved as 7 and takes 8 or 6 MB.
  const int level = std::clamp(values.displayWallResolutionLevel, 0, 7);
  const int network = std::clamp(values.networkLevel, 0, 7);
  const int pool = values.compressedTextures ? kPrefsPoolOn[level] : kPrefsPoolOff[level];
  const int renderers = network + 1;
  const int currentRenderers = controller::TheCommLayerHost().PageRendererCount();
  // The level is compared before clamping, the renderers with the count now in force. Going from
  // network level 3 to 5 gives 6 renderers against 4, which stores all the levels and asks for a
  // restart.
  if (values.displayWallResolutionLevel != levelBefore || renderers != currentRenderers) {
    changed = true;
    settings->SetValue(VS_Xa, 1);
    settings->SetValue(VS_GFXSetting, static_cast<float>(level));
    settings->SetValue(VS_NetworkProcessing, static_cast<float>(network));
    settings->SetValue(VS_Xs, static_cast<float>(renderers));
    settings->SetValue(VS_Xt, static_cast<float>(pool));
    PreferencesRestartNeeded = true;
    controller::TheCommLayerHost().ResetCityCacheLimits();
  }
  if (values.compressedTextures != compressedBefore) {
    settings->SetValue(VS_CompressedTextures, values.compressedTextures ? 1.0f : 0.0f);
    changed = true;
  }
  // Megabytes to bytes. The cast to 64 bits comes before the multiplication, since 4096 MB would
  // already overflow 32 bits.
  const auto limit = static_cast<std::uint64_t>(settings->GetValue(VS_CacheSizeLimit)) * 1048576ULL;
  const auto reduction = static_cast<std::uint64_t>(settings->GetValue(VS_CacheSizeReduction)) * 1048576ULL;
  controller::TheCommLayerHost().SetTextureCacheBounds(limit, reduction);

  // Comes before the save and the second snapshot, so an inconsistent entry is neither stored nor
  // applied.
  MakeProxyConsistent(settings);
  (void)settings->SaveAllSettings(!changed);
  PreferencesApplied = true;
  PrefsSetApplicationFocus(true);
  // Only the adult-content choice changes what the history and bookmark menus show.
  if (values.adultContentChanged) {
    // The values object is shared and outlives this run; left set, the flag would refresh the
    // menus again after the next dialog.
    values.adultContentChanged = false;
    controller::TheCommLayerHost().RefreshMenus();
  }

  const ProxySnapshot after = ProxySnapshot::Take();
  // Before the page renderers have started, a changed proxy is only saved.
  if (!(after == before) && PageRenderersStarted) {
    const CProxyChoice choice = ReadProxyChoice(false);
    ApplyProxyToNetworkUsers(choice);
    if (choice.kind == CProxyChoice::Script) {
      CString pattern;
      pattern = CommText(kPrefsTextProxyChanged);
      PrefsModalEvent(HLE_Int_InModalDialogOn);
      (void)MessageBoxW(nullptr, plat::Format(pattern.GetString(), kProductName).c_str(), L" Vek",
                        MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
      PrefsModalEvent(HLE_Int_InModalDialogOff);
      // A change to a script proxy ends the program after the message; other proxy choices take
      // effect while it runs.
      QuitMarked = true;
    }
  }
  // Kept last, so the settings are saved and focus is restored before quitting. The mark may also
  // have been set elsewhere, so this is not tied to the proxy.
  if (QuitMarked) DoQuitApplication();
}
