/*
 * Brings the controller up and takes it down again. At construction the settings are reset, loaded
 * and saved, then copied into the globals and caches that other code reads, and the textures list
 * is read. At destruction history and statistics go out first, then the shared tables, the
 * universe, the villages and the texture files are cleared. Both ends ask the host whether the
 * work may run at all, and parts owned elsewhere are reached through that host.
 */
#include "controller/startup_work.h"

#include "city/city3d.h"
#include "city/error_box.h"
#include "controller/city_scene_links.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/system/cache_files.h"
#include "controller/system/system_work.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "core/system_info.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"
#include "engine/material.h"
#include "events/demo_player.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "net/texture_cache.h"
#include "net/universe.h"
#include "city/village.h"
#include "platform/fs/fs.h"

bool ControllerShuttingDown = false;


namespace {

constexpr int kTexturesListMinor = 8678;

// A path that names its own root ("/..." here, "X:..." as stored by other systems) stays as it is.
bool IsRootedPath(const CString& path) {
  // A colon as second character marks a drive, so "X:web" counts as rooted while "web/bin" does
  // not. An empty path is not rooted.
  const std::wstring& text = path.str();
  return !text.empty() && (text[0] == L'/' || text[0] == L'\\' || (text.size() > 1 && text[1] == L':'));
}

}  // namespace

void CMainController::DoApplySettings() {
  CVekSettings* settings = CVekSettings::GetInstance();
  const CAppliedSettings applied =
      ConvertSettings(*settings, GetSystemInfoValues().totalPhysicalKB, CSystemInfo::GetInstance()->processorMHz);
  AppliedSettings() = applied;
  SetMultisampleRequested(applied.tryMultiSample2);
  C3DViewGlobals& view = GetViewGlobals();
  view.fieldOfView = applied.fieldOfView;
  view.aspectRatio = applied.aspectRatio;
  // A city sets its own far plane from its size; the setting holds until one does.
  if (CitySceneCity() == nullptr) view.farPlane = applied.farPlane;
  SpeedLevel = applied.speedLevel;
  m_viewpoint.moveSpeed = applied.moveSpeed;
  m_viewpoint.strafeSpeed = applied.strafeSpeed;
  m_viewpoint.turnSpeed = applied.turnSpeed;
  ViewDistances.eyeHeight = applied.cameraHeight;
  ViewDistances.keepOff = applied.distanceOffQuads;
  ViewDistances.viewing = applied.distanceToViewQuads;
  // How often the city asks for pages; a period of 0 or less would ask every frame.
  if (applied.texturePoolUpdate > 0.0f) CitySceneGlobals().schedulingPeriod = applied.texturePoolUpdate;
  controller::TheSystemWorkHost().SetInsetMapScaleStart(applied.insetMapScaleStart);
  // Either the cache sizes itself or it takes the bound and the reduction from the settings; the
  // two are not combined.
  if (applied.autoSetCacheSizeLimit) {
    AutoSizeTextureCache();
  } else {
    TextureCache* cache = TextureCache::GetInstance();
    cache->SetSizeBound(applied.cacheSizeLimitBytes);
    cache->SetReduction(applied.cacheSizeReductionBytes);
  }
  ResetTempFilePaths(settings->GetText(VS_CacheFolder).str(), true);
  // The first texture written out as DDS removes what an earlier run left at this name.
  SetCurrentTempDdsName(CString(TempFilePaths().texture.c_str()));
}

void CMainController::DoResetTempFilePaths() {
  ResetTempFilePaths(CVekSettings::GetInstance()->GetText(VS_CacheFolder).str(), false);
}

void CMainController::DoMakeTexturePathsAbsolute() {
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString folder = settings->GetText(VS_ProgramFolder);
  // The folder is put before each name without a test or an added separator: "C:/app/" and "a.dds"
  // give "C:/app/a.dds". A second call on the same list would prefix the names twice, so call this
  // once for each list read. The web view path below is tested first.
  for (auto& [key, record] : ControllerTexturesList().table) record.name = folder + record.name;
  const CString webview = settings->GetText(VS_MozillaPath);
  if (!IsRootedPath(webview)) settings->SetText(VS_MozillaPath, folder + webview);
}

void CMainController::DoLoadTexturesList() {
  const CString folder = CVekSettings::GetInstance()->GetText(VS_ProgramFolder);
  CTexturesList& list = ControllerTexturesList();
  // A failed read is reported in the error box, and the start goes on with whatever the list then
  // holds.
  if (ReadTexturesList(plat::JoinPath(folder.str(), L"textures/textures.txt"), list) != TexturesListStatus::Read)
    ShowErrorBox(kErrorTextMissingFile, 0, kTexturesListMinor);
}

void CMainController::DoRegisterControllerListeners(Vekra::HLEventCallback listener) {
  // A null listener registers nothing. Otherwise the same callback serves all the ids and has to
  // tell the events apart itself.
  if (!listener) return;
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  for (std::int32_t id : kControllerListenerIds) events->AddListener(listener, id);
}

void CMainController::DoStartOrShutDown(bool shutDown) {
  if (shutDown) {
    DoShutDownWork();
    return;
  }
  controller::SystemWorkHost& host = controller::TheSystemWorkHost();
  CVekSettings* settings = CVekSettings::GetInstance();
  UniverseReRequestPending = true;
  DoResetUserState();
  DoUpdateMemoryStatus();
  // Defaults go in before the load, so that stored values replace them and not the reverse. The
  // save follows the load, since saving earlier would write defaults over the user's values.
  settings->ResetSettingsToDefaults(CVekSettings::kNotStored);
  bool needsSaving = false;
  settings->LoadAllSettings(&needsSaving);
  m_graphicsSettingsChanged = needsSaving ? 1 : 0;
  (void)settings->SaveAllSettings(false);
  // The cache folder is marked as the program's before anything is deleted from it.
  (void)MarkCacheFolder(settings->GetText(VS_CacheFolder));
  DoRemoveUserAgentTokens();
  DoSetUserAgentToken();
  if (settings->HasFlag(1)) {
    const CString folder = settings->GetText(VS_ProgramFolder);
    host.GeckoDesktopKeys();
    DoSetGeckoKeys(folder);
    host.CreateWebviewProfile(folder);
  }
  // Must come after the load, because it copies the settings into the globals once and does not
  // follow later changes.
  DoApplySettings();
  DoLoadTexturesList();
  // The result, the point and the host's cache are reset together, so no old answer is taken for a
  // new point; -1, -1 lies outside any view.
  m_groundTestResult = 0;
  m_groundTestX = m_groundTestY = -1;
  host.ClearGroundTestCache();
  m_pageTextureTime = 0.0f;
  m_loadingLock = 0;
  m_userTargetPending = 0;
}

void CMainController::DoShutDownWork() {
  controller::SystemWorkHost& host = controller::TheSystemWorkHost();
  CVekSettings* settings = CVekSettings::GetInstance();
  // History and the visit's end go out first, while the settings, the universe and the village
  // still hold their data.
  host.SaveHistory();
  // No visit end is sent if the renderers were never started or if the session is marked private.
  if (m_renderersStarted && settings->GetValue(VS_SessionPrivate) != 1.0f) host.SendVisitEnd();
  ControllerShuttingDown = true;
  DoRestoreDefaultSound();
  settings->ClearText(VS_SavedSystemSound);
  m_walkByQuads.clear();
  // The entries are released before the list is cleared, while they can still be reached through
  // it.
  DoReleaseWorldEntries();
  m_worldEntries.clear();
  ControllerTexturesList() = CTexturesList();
  // The instance is tested before it is fetched, here and below, so that shut-down does not ask
  // for an object that was never made.
  if (CUniverse::HasInstance()) {
    CUniverse* universe = CUniverse::GetInstance();
    universe->Clear();
    universe->ClearFlagsAndDriverRules();
  }
  GetVillage().Clear();
  if (CVillage::HasInstance()) CVillage::GetInstance()->Clear();
  if (TextureCache::HasInstance()) {
    // InCity drops before the limits are applied, and the limits are applied under the city items'
    // lock, which keeps out other threads that take it.
    InCity = false;
    CCriticalSection& cityLock = CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityItems);
    cityLock.Lock();
    DoApplyTextureCacheLimits();
    cityLock.Unlock();
  }
  (void)DeleteCacheFilesIn(settings->GetText(VS_CacheFolder), CString(L".dds"), false);
  if (RecorderMode == 1) GetDemoRecorder().StopRecording();
}

void CMainController::DoSystemWorkAtConstruction() {
  if (!controller::TheSystemWorkHost().WorkAtConstruction()) return;
  DoSetProgramFolder();
  DoStartOrShutDown(false);
  DoRegisterDocumentType(CVekSettings::GetInstance()->GetText(VS_ProgramFolder), false);
  DoMuteDefaultSound();
  // Listeners come last, so the callback first hears of events when the settings and the textures
  // list are in place.
  DoRegisterControllerListeners(controller::TheSystemWorkHost().Listener());
}

void CMainController::DoSystemWorkAtDestruction() {
  // The same answer guards both ends: a controller made without the start-up work is not shut down
  // either.
  if (controller::TheSystemWorkHost().WorkAtConstruction()) Shutdown(true);
}
