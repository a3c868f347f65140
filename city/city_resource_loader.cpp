/*
 * Turns the resources queued on a load request into city, universe or refresh state, a small step
 * per frame. A Begin method picks a phase and marks which types are wanted; FrameMove then runs
 * that phase, which takes resources through DoProcessResource. Types carrying a document go from
 * wanted to parsing to done, and a new parse starts only after the previous one has ended, because
 * they share one reply buffer. A phase closes through Finish, which goes idle and posts the result
 * event.
 */
#include "city/city_resource_loader.h"

#include <algorithm>

#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"

namespace {

// Resource type indexes the loader handles by name.
constexpr ResourceType kLoaderCityDescription = 0;
constexpr ResourceType kLoader3DObject = 1;
constexpr ResourceType kLoaderTexture = 2;
constexpr ResourceType kLoaderVertexShader = 3;
constexpr ResourceType kLoaderLight = 4;
// Types 5 to 9 must stay consecutive: the city phase walks them in order, and the event posted for
// each is computed from its distance to this one.
constexpr ResourceType kLoaderCityData = 5;
constexpr ResourceType kLoaderPathData = 8;
constexpr ResourceType kLoaderContentChange = 9;
constexpr ResourceType kLoaderCitySplash = 10;
constexpr ResourceType kLoaderShoppingSplash = 11;
constexpr ResourceType kLoaderPvs = 12;
constexpr ResourceType kLoaderThumbnail = 13;
constexpr ResourceType kLoaderUniverse = 14;
constexpr ResourceType kLoaderRecorderFile = 15;
constexpr ResourceType kLoaderSplashXml = 16;
constexpr ResourceType kLoaderShoppingSplashXml = 20;
constexpr ResourceType kLoaderSplashLast = 23;
constexpr ResourceType kLoaderAvatar2Xml = 37;
constexpr ResourceType kLoaderAvatarSelectionXml = 44;
constexpr ResourceType kLoaderAvatarCreateXml = 46;
constexpr ResourceType kLoaderWelcomeScreenXml = 48;
constexpr ResourceType kLoaderWelcomeScreenTexture = 49;
constexpr ResourceType kLoaderObjectQuestionXml = 52;
constexpr ResourceType kLoaderObjectCreateXml = 54;
constexpr ResourceType kLoaderObjectSelectionTexture = 57;

// Bounds the work of one frame: the loops that drain the queues give up after this many passes and
// carry on in the next frame.
constexpr int kLoaderPasses = 20;

void LoaderPost(int code) { Vekra::CVekEventMgr::GetInstance()->PostDefaultEvent(code, Vekra::VEK_LIST_BOTH); }

}  // namespace

// A null request has not failed, and a failure flag raised while the request is still running does
// not count until it has ended.
bool RequestFailed(CLoadRequest* request) { return request && request->Ended() && request->FailedFlag(); }

CCityResourceLoader::CCityResourceLoader(CCityLoadTargets& targets, int slotCount, CPageSlotTable::RequestPage request)
    : C3DCity(slotCount, std::move(request)), m_targets(&targets) {
  ResetLoadRequest();
}

CCityResourceLoader::~CCityResourceLoader() {
  ResetLoadRequest();
  m_missingTypes.clear();
}

// Forgets the request without deleting it. Swapping with an empty string releases the reply's
// memory, which clear() would usually keep allocated.
void CCityResourceLoader::ResetLoadRequest() {
  m_typeStatus.fill(kStatusWanted);
  m_request = nullptr;
  m_arrivalsPending = false;
  m_phase = kPhaseIdle;
  m_cityLoadFlag = true;
  std::string().swap(m_replyText);
  m_replyCounter = 0;
  m_splashPhase = false;
  m_earlyAnnouncement = false;
}

// The reset must come first, since it would wipe the request and phase set here. The taken types
// and the language stop are cleared only here, so they outlast a plain reset.
void CCityResourceLoader::BeginRequest(CLoadRequest* request, int phase) {
  ResetLoadRequest();
  m_request = request;
  m_phase = phase;
  m_takenInterfaceTypes.clear();
  m_languageStop = false;
}

// Any mode other than the template one loads as a normal city. Every type starts as wanted except
// the universe, so a universe resource in the queue cannot hold back the end of a city load.
void CCityResourceLoader::BeginCityLoad(CLoadRequest* request, int mode) {
  BeginRequest(request, mode == kPhaseTemplateCity ? kPhaseTemplateCity : kPhaseCity);
  m_cityLoadFlag = true;
  m_typeStatus.fill(kStatusWanted);
  m_typeStatus[kLoaderUniverse] = kStatusDone;
  m_splashPhase = true;
  m_earlyAnnouncement = true;
  m_itemSequence = 1;
  // Both belong to the city being loaded; a city without a PVS resource must not keep the last
  // one's table.
  welcomeScreenPresent = false;
  ReleaseWalkMap();
}

// Only the universe is wanted. The interface and avatar types stay marked done, and
// ProcessUniversePhase lifts that mark for a moment when it takes one.
void CCityResourceLoader::BeginUniverseLoad(CLoadRequest* request) {
  BeginRequest(request, kPhaseUniverse);
  m_cityLoadFlag = false;
  m_missingTypes.clear();
  m_typeStatus.fill(kStatusDone);
  m_typeStatus[kLoaderUniverse] = kStatusWanted;
  for (auto& block : m_universeBlocks) block.fill(0);
}

void CCityResourceLoader::BeginContentChangeLoad(CLoadRequest* request) {
  BeginRequest(request, kPhaseRefresh);
  m_cityLoadFlag = false;
  m_typeStatus.fill(kStatusDone);
  m_typeStatus[kLoaderContentChange] = kStatusWanted;
}

// Nothing is wanted here, so DoProcessResource refuses every type; the phases that run through
// m_targets do their own stepping.
void CCityResourceLoader::BeginOtherLoad(CLoadRequest* request, int mode) {
  BeginRequest(request, mode);
  m_cityLoadFlag = false;
  m_typeStatus.fill(kStatusDone);
}

// The resource must not be null. Missing or empty data still goes to the parser as an empty text,
// so the type passes through the same states as a full one.
void CCityResourceLoader::Parse(std::unique_ptr<ResourceCPS> resource, ResourceType type) {
  if (resource->data.data && resource->data.length > 0)
    m_replyText.assign(reinterpret_cast<const char*>(resource->data.data.get()),
                       static_cast<std::size_t>(resource->data.length));
  else
    m_replyText.clear();
  ++m_replyCounter;
  (void)m_targets->StartParse(m_replyText, type);
  // ProcessArrivedResources looks for this status once the parser is idle; until then the type
  // counts as unfinished and a second resource of it is refused.
  m_typeStatus[static_cast<std::size_t>(type)] = kStatusParsing;
  m_arrivalsPending = true;
}

// Takes at most one resource from the queue and returns true if it was used up. A type left as
// wanted can be taken again and again, as textures are; one set to done is taken once per load, as
// the splash XML is.
bool CCityResourceLoader::DoProcessResource(ResourceType type) {
  if (!m_request || type < 0 || type >= ResourceTypeCount) return false;
  const auto index = static_cast<std::size_t>(type);
  if (m_typeStatus[index] != kStatusWanted || m_request->QueueLength(type) == 0) return false;
  std::unique_ptr<ResourceCPS> resource = m_request->TakeResource(type);
  if (!resource) return false;

  switch (type) {
    case kLoaderCityDescription:
    case kLoaderCityData:
    case 6:
    case 7:
    case kLoaderPathData:
    case kLoaderUniverse:
      Parse(std::move(resource), type);
      return true;
    case kLoader3DObject:
      // An object resource that arrives before its description is dropped.
      if (!m_targets->HasObjectDescription(resource->id)) return false;
      m_targets->AddCityResource(type, std::move(resource));
      return true;
    case kLoaderTexture:
    case kLoaderVertexShader:
    case kLoaderLight:
      // Lights are consumed like the other city resources: one left queued would hold the load.
      m_targets->AddCityResource(type, std::move(resource));
      return true;
    case kLoaderContentChange:
      m_targets->ClearContentChangePending();
      Parse(std::move(resource), type);
      return true;
    case kLoaderCitySplash:
    case kLoaderShoppingSplash:
      m_typeStatus[index] = kStatusDone;
      return true;
    case kLoaderPvs:
      // A null buffer or a negative length is passed as size 0; cast directly, a length of -1
      // would become a huge size_t.
      m_targets->BuildWalkBitmap(resource->data.data.get(),
                                 resource->data.data ? static_cast<std::size_t>(std::max<LONG>(resource->data.length, 0)) : 0);
      return true;
    case kLoaderThumbnail:
      m_targets->ApplyThumbnail(std::move(resource));
      return true;
    case kLoaderSplashXml:
    case kLoaderShoppingSplashXml:
      m_targets->InterfaceResource(type, std::move(resource), true);
      m_typeStatus[index] = kStatusDone;
      return true;
    case 17:
    case 18:
    case 19:
    case 21:
    case 22:
    case kLoaderSplashLast:
      m_targets->InterfaceResource(type, std::move(resource), false);
      return true;
    case kLoaderAvatar2Xml:
      m_targets->AvatarResource(std::move(resource));
      return true;
    case kLoaderAvatarSelectionXml:
    case kLoaderAvatarCreateXml:
      m_targets->InterfaceResource(type, std::move(resource), true);
      m_typeStatus[index] = kStatusDone;
      return true;
    case 45:
    case 47:
      m_targets->InterfaceResource(type, std::move(resource), false);
      return true;
    case kLoaderWelcomeScreenXml:
      m_targets->SetWelcomeScreenPresent();
      m_typeStatus[index] = kStatusDone;
      return true;
    case kLoaderObjectQuestionXml:
      m_typeStatus[index] = kStatusDone;
      return true;
    case kLoaderObjectCreateXml:
    case 56:
      m_targets->AnnounceObjectInterface(type);
      m_typeStatus[index] = kStatusDone;
      return true;
    case 55:
    case kLoaderObjectSelectionTexture:
      m_targets->AnnounceObjectInterface(type);
      return true;
    default:
      // The recorder file (15) and the welcome screen texture (49) end up here. Returning true
      // tells the caller that the queue got shorter, so it keeps draining.
      return true;  // nobody takes it: dropped
  }
}

// Call this only when no parse is running, because every type still marked as parsing is taken to
// be finished. It also frees the reply text.
void CCityResourceLoader::ProcessArrivedResources() {
  if (!m_arrivalsPending) return;
  for (ResourceType type = 0; type < ResourceTypeCount; ++type) {
    auto& status = m_typeStatus[static_cast<std::size_t>(type)];
    if (status != kStatusParsing) continue;
    status = kStatusDone;
    m_arrivalsPending = false;
    std::string().swap(m_replyText);
    // Other parsed types, such as the description (0) and the universe (14), become done without
    // an event.
    if (type < kLoaderCityData || type > kLoaderContentChange) continue;
    // The language text and the skin maps are handled before the type's own event is posted, so a
    // StopLoading for the language is posted ahead of Loaded_CityData.
    if (type == kLoaderCityData) ApplyCityLanguageText();
    if (type == kLoaderContentChange) {
      RebuildSkinMaps();
      m_targets->ClearContentChangePending();
    }
    // Type 8, for example, posts Loaded_CityData + 3, so the event codes must run in the same
    // order as the types.
    LoaderPost(Vekra::Loaded_CityData + (type - kLoaderCityData));
  }
}

void CCityResourceLoader::AnnounceFinishedTypes() { ProcessArrivedResources(); }

// Returns true when no parse is in the way. If the parse is marked as running but its thread is
// gone, the buffer is reset and StopLoading posted; silent suppresses only the event. Unlike
// WaitForParse, it leaves the phase alone.
bool CCityResourceLoader::ContinueLoading(bool silent) {
  if (m_targets->ParseRunning()) {
    if (m_targets->ParseThreadExists()) return false;
    m_targets->ResetXmlReplyBuffer();
    if (!silent) LoaderPost(Vekra::StopLoading);
    return false;
  }
  ProcessArrivedResources();
  return true;
}

// True tells the caller to leave this frame's step: either the parse is still working or the load
// has just been ended with failureEvent.
bool CCityResourceLoader::WaitForParse(int failureEvent) {
  if (!m_targets->ParseRunning()) return false;
  if (m_targets->ParseThreadExists()) return true;
  // The parse can never finish: the load ends here.
  m_targets->ResetXmlReplyBuffer();
  Finish(failureEvent);
  return true;
}

// The phase goes idle before the event is posted, so a load begun in response is not switched off
// again. The request is kept, which lets ApplyQueuedThumbnails go on afterwards.
void CCityResourceLoader::Finish(int event) {
  m_phase = kPhaseIdle;
  LoaderPost(event);
}

void CCityResourceLoader::FrameMove() {
  if (!m_request) return;
  switch (m_phase) {
    case kPhaseUniverse:
      (void)ProcessUniversePhase();
      return;
    case kPhaseVillageFile:
      m_targets->VillageFileStep();
      return;
    case kPhaseRefresh:
      (void)ProcessRefreshPhase();
      return;
    case kPhaseStartupTest:
      m_targets->StartupPageTestStep();
      return;
    case kPhaseCity:
    case kPhaseTemplateCity:
      FinishCityPhase();
      return;
    default:
      return;
  }
}

// Most steps return as soon as they have used something, so the checks for failure and completion
// are reached only in a frame where the earlier steps found nothing to take.
void CCityResourceLoader::FinishCityPhase() {
  if (m_splashPhase && ProcessSplashTypes()) return;
  // Taken ahead of the parse check because neither needs the parser, so a long parse does not
  // delay them.
  if (DoProcessResource(kLoaderPvs) || DoProcessResource(kLoaderRecorderFile)) return;
  if (WaitForParse(Vekra::StopLoading)) return;
  AnnounceFinishedTypes();
  if (DoProcessResource(kLoaderCityDescription)) return;

  // Objects wait for the parsed description, since an object resource without a known description
  // is dropped.
  if (m_typeStatus[kLoaderCityDescription] == kStatusDone) {
    static constexpr ResourceType kObjectTypes[] = {kLoader3DObject, kLoaderVertexShader, kLoaderTexture,
                                                   kLoaderLight, kLoaderWelcomeScreenXml,
                                                   kLoaderWelcomeScreenTexture};
    bool handled = false;
    for (int pass = 0; pass < kLoaderPasses; ++pass) {
      bool any = false;
      // The call stands before `|| any` on purpose: the other way round, one success would skip
      // the remaining types of the pass.
      for (ResourceType type : kObjectTypes) any = DoProcessResource(type) || any;
      if (!any) break;
      handled = true;
    }
    if (handled) return;
  }

  // Strictly in order: a type is tried only when all before it are done. If 5 never arrives but 6
  // is queued, the loop stops at 5 until AllWantedResourcesArrived marks it done, and a later
  // frame takes 6.
  for (ResourceType type = kLoaderCityData; type <= kLoaderContentChange; ++type) {
    if (DoProcessResource(type)) return;
    if (m_typeStatus[static_cast<std::size_t>(type)] != kStatusDone) break;
  }

  const bool templateCity = m_phase == kPhaseTemplateCity;
  const int early = templateCity ? Vekra::TemplateCityLoaded_NoThumbnails : Vekra::CityLoaded_NoThumbnails;
  // The city can be entered while its thumbnails are still being applied.
  if (m_earlyAnnouncement && m_request->QueueLength(kLoaderThumbnail) > 0) {
    // Cleared so that the event is posted once per load. It does not promise success, as the
    // failure check comes after it.
    m_earlyAnnouncement = false;
    LoaderPost(early);
  }
  if (RequestFailed(m_request)) {
    Finish(templateCity ? Vekra::TemplateCityConnectionError : Vekra::CityConnectionError);
    return;
  }
  // The summary must be tested first: AllWantedResourcesArrived marks types with an empty queue as
  // done, and resources of those types arriving later would then be refused.
  if (!m_request->SummaryReceived() || !AllWantedResourcesArrived()) return;
  // Without queued thumbnails the early event has not been sent yet, so it goes out here and still
  // precedes the final one.
  if (m_earlyAnnouncement) {
    m_earlyAnnouncement = false;
    LoaderPost(early);
  }
  Finish(templateCity ? Vekra::TemplateCityLoaded : Vekra::CityLoaded);
}

bool CCityResourceLoader::ProcessUniversePhase() {
  if (WaitForParse(Vekra::UniverseConnectionError)) return true;
  AnnounceFinishedTypes();
  if (m_arrivalsPending) return true;
  bool taken = DoProcessResource(kLoaderUniverse);

  // The interface and avatar resources of the universe are taken whatever their type's status.
  static constexpr ResourceType kInterfaceTypes[] = {44, 45, 46, 47, 37, 40, 38, 39};
  static constexpr ResourceType kObjectInterfaceTypes[] = {54, 55, 56, 57};
  // Lifts the status to wanted so that DoProcessResource accepts the type, then restores it unless
  // the handler changed it. Type 45 goes from done to wanted and back; left as wanted, it would
  // block the completion check below for good.
  auto takeOne = [this](ResourceType type) {
    if (m_request->QueueLength(type) == 0) return false;
    const int status = m_typeStatus[static_cast<std::size_t>(type)];
    m_typeStatus[static_cast<std::size_t>(type)] = kStatusWanted;
    const bool done = DoProcessResource(type);
    if (m_typeStatus[static_cast<std::size_t>(type)] == kStatusWanted) m_typeStatus[static_cast<std::size_t>(type)] = status;
    return done;
  };
  // Each pass takes one resource, and the object interface types get a turn only when no interface
  // type gave one.
  for (int pass = 0; pass < kLoaderPasses; ++pass) {
    bool any = false;
    for (ResourceType type : kInterfaceTypes) {
      if (takeOne(type)) {
        m_takenInterfaceTypes.insert(type);
        any = true;
        break;
      }
    }
    if (!any)
      for (ResourceType type : kObjectInterfaceTypes)
        if (takeOne(type)) {
          any = true;
          break;
        }
    if (!any) break;
    taken = true;
  }
  if (taken) return true;

  if (RequestFailed(m_request)) {
    Finish(Vekra::UniverseConnectionError);
    return true;
  }
  if (!m_request->SummaryReceived()) return true;
  // A universe that never came does not hold the load; only one still waiting in the queue does.
  if (m_typeStatus[kLoaderUniverse] != kStatusDone && m_request->QueueLength(kLoaderUniverse) != 0) return true;
  for (ResourceType type = 0; type < ResourceTypeCount; ++type)
    if (type != kLoaderUniverse && m_typeStatus[static_cast<std::size_t>(type)] != kStatusDone) return true;

  int event = Vekra::UniverseConnectionError;
  // Success depends on the avatar selection XML (44) having been taken during this load, not on
  // the universe document itself.
  if (m_takenInterfaceTypes.count(kLoaderAvatarSelectionXml) != 0 && m_targets->MayBuildUserInterface()) {
    (void)m_targets->LoadUserInterfaces();
    event = Vekra::UniverseLoaded;
  } else {
    m_targets->CancelPendingRequests();
  }
  Finish(event);
  return true;
}

// A content change that has arrived is parsed and applied before the request's outcome is looked
// at, so it counts even if the request failed.
bool CCityResourceLoader::ProcessRefreshPhase() {
  if (DoProcessResource(kLoaderContentChange)) return true;
  if (WaitForParse(Vekra::CityRefreshLoadFailed)) return true;
  AnnounceFinishedTypes();
  const bool failed = RequestFailed(m_request);
  if (!failed && !m_request->SummaryReceived()) return true;
  Finish(failed ? Vekra::CityRefreshLoadFailed : Vekra::CityRefreshLoadCompleted);
  return true;
}

// Takes at most one splash resource per frame, then checks whether the splash is complete; that
// check is what ends the splash phase.
bool CCityResourceLoader::ProcessSplashTypes() {
  bool handled = false;
  for (ResourceType type = kLoaderSplashXml; type <= kLoaderSplashLast && !handled; ++type)
    handled = DoProcessResource(type);
  (void)DoCheckSplashLoaded();
  return handled;
}

// A limit of zero or less means all. With 12 queued and a limit of 5, five are applied and 5 is
// returned.
int CCityResourceLoader::ApplyQueuedThumbnails(int limit) {
  if (!m_request) return 0;
  std::size_t count = m_request->QueueLength(kLoaderThumbnail);
  if (limit > 0 && count > static_cast<std::size_t>(limit)) count = static_cast<std::size_t>(limit);
  for (std::size_t i = 0; i < count; ++i) (void)DoProcessResource(kLoaderThumbnail);
  return static_cast<int>(count);
}

// Ready means nothing is queued and at least the announced number has arrived: with 3 announced
// and 2 arrived it is false. A type the summary does not list, or a missing summary, expects 0.
bool CCityResourceLoader::ResourceTypeReady(ResourceType type) {
  if (!m_request) return false;
  if (m_request->QueueLength(type) != 0) return false;
  LONG expected = 0;
  std::vector<LONG> codes, counts;
  if (m_request->ResourceSummary(codes, counts)) {
    const LONG code = GetResourceTypeCode(type);
    for (std::size_t i = 0; i < codes.size() && i < counts.size(); ++i)
      if (codes[i] == code) {
        expected = counts[i];
        break;
      }
  }
  return m_request->ArrivedCount(type) >= expected;
}

// With a summary, every splash type must be ready. Without one, some data must have come and the
// splash queues must be empty; otherwise the length of the first non-empty queue is returned and
// the phase goes on.
int CCityResourceLoader::DoCheckSplashLoaded() {
  if (!m_request) return 0;
  std::vector<LONG> codes, counts;
  if (m_request->ResourceSummary(codes, counts)) {
    for (ResourceType type = kLoaderSplashXml; type <= kLoaderSplashLast; ++type)
      if (!ResourceTypeReady(type)) return 0;
  } else {
    if (!m_request->HasData()) return 0;
    for (ResourceType type = kLoaderSplashXml; type <= kLoaderSplashLast; ++type)
      if (const std::size_t waiting = m_request->QueueLength(type)) return static_cast<int>(waiting);
  }
  m_replyCounter = 0;
  m_splashPhase = false;
  return Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(
             std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_CitySplashDownloaded),
             L"CCityResourceLoader::DoCheckSplashLoaded", __LINE__, 0)
             ? 1
             : 0;
}

// This is more than a query: a wanted type with an empty queue becomes done. Queued thumbnails are
// passed over and stay wanted, so they can still be applied after the city is announced.
bool CCityResourceLoader::AllWantedResourcesArrived() {
  for (ResourceType type = 0; type < ResourceTypeCount; ++type) {
    auto& status = m_typeStatus[static_cast<std::size_t>(type)];
    if (status == kStatusParsing) return false;
    if (status != kStatusWanted) continue;
    if (!m_request || m_request->QueueLength(type) == 0) {
      status = kStatusDone;
    } else if (type != kLoaderThumbnail) {
      return false;
    }
  }
  return true;
}

// Complete means none of these types is recorded as missing, so an empty set passes.
bool CCityResourceLoader::AvatarResourcesComplete() const {
  static constexpr ResourceType kAvatarTypes[] = {44, 45, 46, 47, 37, 38, 40};
  for (ResourceType type : kAvatarTypes)
    if (m_missingTypes.count(type) != 0) return false;
  return true;
}

// A non-empty text for the current language posts StopLoading and is kept for later use. It does
// not go through Finish, so the phase itself stays as it is.
void CCityResourceLoader::ApplyCityLanguageText() {
  if (CitySceneGlobals().alternativeMode) return;
  const int language = static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  const CString* text = nullptr;
  const auto found = GetLanguageTexts().find(language);
  if (found != GetLanguageTexts().end()) text = &found->second.displayName;
  if (!text || text->IsEmpty()) return;
  LoaderPost(Vekra::StopLoading);
  m_languageStop = true;
  m_languageStopText = *text;
}

// Ends the load only if the request has failed while the startup page timer event is still listed;
// otherwise nothing changes.
void CCityResourceLoader::CheckStartupPageTest() {
  if (!RequestFailed(m_request)) return;
  if (!Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::TimerTestStartupWebPage, nullptr, nullptr,
                                                      Vekra::VEK_LIST_BOTH))
    return;
  Finish(Vekra::CannotConnectTestStartupWebPage);
}
