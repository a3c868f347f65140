/*
 * Keeps one city resource loader in step with the load requests the main controller opens. A
 * record handed over waits in a list until a frame step finds it sent, is then wrapped as the
 * loader's request and started in the phase its kind asks for, and the same step moves the loader
 * on. Records are checked against the controller's handles at each step, so one closed in between
 * is dropped without being read. The free functions in the second half put the entry sequence's
 * questions and orders to this same loader, with a fixed answer for the time before it exists.
 */
#include "controller/city_load.h"

#include <algorithm>

#include "city/city_rmi.h"
#include "city/generator_manager.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "controller/city_entry.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/stats_posting.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "events/recorder_mode.h"
#include "net/request_layer.h"
#include "net/texture_cache.h"

CCityLoad::CCityLoad() : m_targets(GetCityRMI()) {}

CCityLoad::~CCityLoad() {
  m_request.reset();
  if (m_loader) m_loader->ResetLoadRequest();
  m_loader.reset();
}

void CCityLoad::Attach(CMainController& controller) {
  m_controller = &controller;
  controller.SetLoadRequestSink(this);
}

// Once a loader exists this does nothing, so a slot count set after the first request has no
// effect on it. The hooks are applied again here because the default thumbnail consumer needs the
// new loader's cache.
void CCityLoad::MakeLoader() {
  if (m_loader) return;
  m_loader = std::make_unique<CCityResourceLoader>(m_targets, m_slotCount);
  m_targets.SetCity(m_loader.get());
  ApplyHooks();
}

void CCityLoad::SetHooks(CCityLoadHooks hooks) {
  m_hooks = std::move(hooks);
  ApplyHooks();
}

// The default consumer goes into a copy, so m_hooks still shows whether the caller set one.
// Running this from both SetHooks and MakeLoader lets the two come in either order.
void CCityLoad::ApplyHooks() {
  CCityLoadHooks hooks = m_hooks;
  if (!hooks.applyThumbnail && m_loader) hooks.applyThumbnail = ThumbnailConsumer(m_loader->ThumbnailCache());
  m_targets.SetHooks(std::move(hooks));
}

void CCityLoad::AttachLoadRequest(CRequestRecord* record) {
  if (record) m_attached.push_back(record);
}

// The loader holds a plain pointer to the request, so it lets go of it before the wrapper is
// destroyed.
void CCityLoad::ResetLoadRequest() {
  if (m_loader) m_loader->ResetLoadRequest();
  m_request.reset();
}

// Compares addresses and reads nothing through the pointer, since the record may be gone by now. A
// zero handle is an empty slot and matches nothing.
bool CCityLoad::IsOpenLoadRecord(CRequestRecord* record) const {
  if (!m_controller || !record) return false;
  const LONG handles[] = {m_controller->UniverseHandle(), m_controller->CityHandle(), m_controller->VillageHandle(),
                          m_controller->TestPageHandle(), m_controller->UploadHandle()};
  return std::any_of(std::begin(handles), std::end(handles),
                     [record](LONG handle) { return handle != 0 && FindRequestRecord(handle) == record; });
}

void CCityLoad::Begin(CRequestRecord& record, int mode) {
  MakeLoader();
  // The loader must drop the previous request before the assignment below destroys it.
  m_loader->ResetLoadRequest();
  m_request = std::make_unique<CRecordLoadRequest>(record);
  CLoadRequest* request = m_request.get();
  switch (mode) {
    case CCityResourceLoader::kPhaseUniverse: m_loader->BeginUniverseLoad(request); break;
    case CCityResourceLoader::kPhaseCity:
    case CCityResourceLoader::kPhaseTemplateCity:
      // A new city's resources go to fresh managers.
      GetCityRMI().InitTypeSet(true, ResourceTypeSetEnd);
      m_loader->BeginCityLoad(request, mode);
      break;
    default: m_loader->BeginOtherLoad(request, mode); break;
  }
}

void CCityLoad::FrameStep() {
  // Records are started once the controller has sent them (their kind is set then); a record
  // of a data or statistics request, or one closed meanwhile, is not the loader's.
  for (auto it = m_attached.begin(); it != m_attached.end();) {
    CRequestRecord* record = *it;
    if (!IsOpenLoadRecord(record)) {
      it = m_attached.erase(it);
      continue;
    }
    // The kind may be read here because the check above has just found the record among the open
    // ones.
    const int mode = LoaderModeOfRequestKind(record->Kind());
    if (mode < 0) {
      ++it;  // not sent yet
      continue;
    }
    it = m_attached.erase(it);
    // When two records become ready in the same frame, each start replaces the one before, so the
    // loader ends up following the one attached last.
    Begin(*record, mode);
  }
  if (m_loader) {
    // The record may have been closed without the loader being told.
    if (m_request && !IsOpenLoadRecord(m_request->Record())) ResetLoadRequest();
    m_loader->FrameMove();
  }
}

void DoCityLoadFrameStep() {
  if (CCityLoad::HasInstance()) CCityLoad::GetInstance()->FrameStep();
}

CLoadRequest* CurrentCityLoadRequest() {
  if (!CCityLoad::HasInstance()) return nullptr;
  CCityResourceLoader* loader = CCityLoad::GetInstance()->Loader();
  return loader ? loader->Request() : nullptr;
}

namespace {

constexpr ResourceType kEntryThumbnailType = 13;

CCityResourceLoader* ProgramCityLoader() {
  return CCityLoad::HasInstance() ? CCityLoad::GetInstance()->Loader() : nullptr;
}

}  // namespace

// The countdown falls by one per call whatever the count is, even when no thumbnail was waiting: a
// call with count 5 takes it from 6 to 5. It stops at 0, and a count of 0 or less leaves it alone.
int CityLoaderSteps(CCityResourceLoader* loader, int count) {
  if (!loader || count <= 0) return 0;
  if (loader->EntryLoading() && EntryCountdown > 0) --EntryCountdown;
  return loader->ApplyQueuedThumbnails(count);
}

int CityLoaderOpenRequestKind(CCityResourceLoader* loader) {
  return loader ? loader->Phase() : CCityResourceLoader::kPhaseIdle;
}

bool CityLoaderCanStop(CCityResourceLoader* loader) { return !loader || loader->CanStop(kLoaderStopWait); }

void StartCityGeneration(CCityResourceLoader* loader) {
  if (loader) {
    // A city left before stopped it; the renderer's answers count again.
    PageGeneration::generationRunning = true;
    loader->StartGenerationWait();
  }
  CGeneratorManager::GetInstance()->ResumeGeneration();
}

void StopCityGeneration(CCityResourceLoader* loader) {
  CGeneratorManager::GetInstance()->StopGeneration();
  if (loader) loader->StopLoading();
}

bool CityThumbnailsQueued(CLoadRequest* request) {
  return request && request->QueueLength(kEntryThumbnailType) != 0;
}

// No request counts as idle here but not as complete in CityLoaderDataComplete, so a caller that
// needs loaded data must ask both.
bool CityLoaderIdle(CLoadRequest* request) { return !request || (request->Ended() && !CityThumbnailsQueued(request)); }

bool CityLoaderDataComplete(CLoadRequest* request) {
  return request && request->Ended() && !request->FailedFlag();
}

namespace {

// Points the texture cache at the place being entered: it trims itself, hands the place's stored
// pages to the loaded skins and stores new pages in the place's own folder under the place's id.
// A trim that failed or a folder that cannot be made does not keep the place from being entered.
bool StartTextureCacheForPlace() {
  TextureCache* cache = TextureCache::GetInstance();
  std::uint64_t amount = 0;
  // The limit is tested first, so the dialog opens just for a cache that is over it. The result
  // also decides whether SetCity gets a window and whether the dialog is closed afterwards.
  const bool shown = cache->IsOverLimit(amount, false) && ShowCacheDialog();
  const std::int32_t placeId = controller::TheHost().CurrentCityId();
  (void)cache->SetCity(static_cast<std::uint32_t>(placeId), shown ? CacheDialogWindow() : nullptr, RoomMode,
                       RecorderMode, MainViewState);
  if (shown) (void)CloseCacheDialog();
  return true;
}

}  // namespace

// Each link looks the loader up when it is called, so this may run before the first request has
// made one.
void InstallCityLoadEntryLinks() {
  CityBuildLinks.startTextureCache = StartTextureCacheForPlace;
  CityBuildLinks.loaderSteps = [](int count) { return CityLoaderSteps(ProgramCityLoader(), count); };
  CityBuildLinks.loaderIdle = [] { return CityLoaderIdle(CurrentCityLoadRequest()); };
  CityBuildLinks.dataComplete = [] { return CityLoaderDataComplete(CurrentCityLoadRequest()); };
  CityBuildLinks.setEntryLoading = [](bool on) {
    if (CCityResourceLoader* loader = ProgramCityLoader()) loader->SetEntryLoading(on);
  };
  CityBuildLinks.loaderCanStop = [] { return CityLoaderCanStop(ProgramCityLoader()); };
  CityBuildLinks.startGeneration = [] { StartCityGeneration(ProgramCityLoader()); };
  CityBuildLinks.stopGeneration = [] { StopCityGeneration(ProgramCityLoader()); };
}
