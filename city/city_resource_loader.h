// CCityResourceLoader: follows one load request at a time (the universe, a city, a village file,
// a village's template city, a content-change refresh, the start-up page test or an upload).
// Every frame it takes the request's queued resources one by one in a fixed order of types and
// hands each to its consumer: the XML parse thread, the city's per-type resource managers, the
// interface and avatar managers, the thumbnails. When the request is complete or has failed it
// posts the low-level event that moves the connection to its next step, and goes idle.
//
// Runs on the user-interface thread. The request's queues are filled by the download threads
// under their own locks; the parse runs on its own thread and is only observed.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "city/city3d.h"
#include "net/resource_types.h"
#include "serialization/resource_messages.h"

// What a load request offers the loader. Queues and the reply are read under their own locks.
class CLoadRequest {
public:
  virtual ~CLoadRequest() = default;
  virtual bool SummaryReceived() = 0;
  virtual bool Ended() = 0;
  virtual bool FailedFlag() = 0;
  // The first queued resource of the type; null when none waits.
  virtual std::unique_ptr<ResourceCPS> TakeResource(ResourceType type) = 0;
  virtual std::size_t QueueLength(ResourceType type) = 0;
  // How many resources of the type have arrived so far.
  virtual LONG ArrivedCount(ResourceType type) = 0;
  virtual bool HasSplashDescription() = 0;
  // The resource summary's type codes and their counts; false when the request has no type list.
  virtual bool ResourceSummary(std::vector<LONG>& codes, std::vector<LONG>& counts) = 0;
  // Whether any reply data has come in.
  virtual bool HasData() = 0;
  // Moves a held reply out; false when none is held.
  virtual bool TakePendingReply(std::string& data) = 0;
};

// A request has failed when it has ended and its failed flag is set.
bool RequestFailed(CLoadRequest* request);

// The consumers of the resources, and the steps of other parts that the loader calls. A
// resource handed over belongs to the callee.
class CCityLoadTargets {
public:
  virtual ~CCityLoadTargets() = default;

  // The XML parse of one resource; false when it could not start.
  virtual bool StartParse(const std::string& text, ResourceType type) = 0;
  virtual bool ParseRunning() = 0;
  virtual bool ParseThreadExists() = 0;
  virtual void ResetXmlReplyBuffer() = 0;

  // The city's 3D-object descriptions and resource managers (types 1 to 4).
  virtual bool HasObjectDescription(LONG resourceId) = 0;
  virtual void AddCityResource(ResourceType type, std::unique_ptr<ResourceCPS> resource) = 0;
  // The city's walk bitmap from a PVS resource.
  virtual void BuildWalkBitmap(const BYTE* data, std::size_t length) = 0;
  virtual void ApplyThumbnail(std::unique_ptr<ResourceCPS> resource) = 0;
  // The 3D interface manager: `announce` first tells it that an interface of the type is coming.
  virtual void InterfaceResource(ResourceType type, std::unique_ptr<ResourceCPS> resource, bool announce) = 0;
  // The object-creation and object-selection interfaces (54 to 57).
  virtual void AnnounceObjectInterface(ResourceType type) = 0;
  virtual void AvatarResource(std::unique_ptr<ResourceCPS> resource) = 0;
  virtual void SetWelcomeScreenPresent() = 0;
  virtual void ClearContentChangePending() = 0;

  // The universe's end: whether the user interface may be built, loading its interfaces
  // (true when loaded), cancelling the resource manager's pending requests.
  virtual bool MayBuildUserInterface() = 0;
  virtual bool LoadUserInterfaces() = 0;
  virtual void CancelPendingRequests() = 0;
  // The village-file and start-up page test phases' own steps (they post their own events).
  virtual void VillageFileStep() = 0;
  virtual void StartupPageTestStep() = 0;
};

class CCityResourceLoader : public C3DCity {
public:
  static constexpr int kStatusWanted = 0;
  static constexpr int kStatusParsing = 1;
  static constexpr int kStatusDone = 2;

  enum Phase : int {
    kPhaseUniverse = 0,
    kPhaseCity = 1,
    kPhaseVillageFile = 2,
    kPhaseTemplateCity = 3,
    kPhaseRefresh = 5,
    kPhaseStartupTest = 6,
    kPhaseUpload = 7,
    kPhaseIdle = 8,
  };

  // `targets` outlives the loader.
  CCityResourceLoader(CCityLoadTargets& targets, int slotCount, CPageSlotTable::RequestPage request = {});
  ~CCityResourceLoader() override;

  // ---- request start ----
  void ResetLoadRequest();
  // Modes 1 (city) and 3 (template city).
  void BeginCityLoad(CLoadRequest* request, int mode);
  void BeginUniverseLoad(CLoadRequest* request);
  void BeginContentChangeLoad(CLoadRequest* request);
  // Modes 2 (village file), 6 (start-up page test) and 7 (upload).
  void BeginOtherLoad(CLoadRequest* request, int mode);

  // ---- per frame ----
  void FrameMove();
  bool DoProcessResource(ResourceType type);
  bool ProcessUniversePhase();
  bool ProcessRefreshPhase();
  bool ProcessSplashTypes();
  // Runs DoProcessResource(Thumbnail) for the queued thumbnails, at most `limit` unless 0.
  int ApplyQueuedThumbnails(int limit);

  // ---- checks ----
  // 0 while the splash waits for its summary or counts, the length of the first splash queue still
  // holding resources, else the result of posting the splash-downloaded event (which ends the phase).
  int DoCheckSplashLoaded();
  bool ResourceTypeReady(ResourceType type);
  bool AllWantedResourcesArrived();
  bool AvatarResourcesComplete() const;
  // Announces finished parses (each status 1 becomes 2, types 5 to 9 post 49 to 53); only while
  // arrivals are pending.
  void ProcessArrivedResources();
  // False while a parse runs; a parse without thread resets the reply buffer and, unless
  // `silent`, posts StopLoading.
  bool ContinueLoading(bool silent);
  void ApplyCityLanguageText();
  // Start-up page test: a failed request while its timer is queued posts the cannot-connect event.
  void CheckStartupPageTest();

  // ---- state ----
  CLoadRequest* Request() const { return m_request; }
  int Phase() const { return m_phase; }
  int TypeStatus(ResourceType type) const { return m_typeStatus[static_cast<std::size_t>(type)]; }
  void SetTypeStatus(ResourceType type, int status) { m_typeStatus[static_cast<std::size_t>(type)] = status; }
  bool CityLoadFlag() const { return m_cityLoadFlag; }
  bool SplashPhase() const { return m_splashPhase; }
  bool EarlyAnnouncementPending() const { return m_earlyAnnouncement; }
  bool ArrivalsPending() const { return m_arrivalsPending; }
  std::set<ResourceType>& MissingTypes() { return m_missingTypes; }
  const std::set<ResourceType>& TakenInterfaceTypes() const { return m_takenInterfaceTypes; }
  const CString& LanguageStopText() const { return m_languageStopText; }
  bool LanguageStopped() const { return m_languageStop; }
  int ItemSequence() const { return m_itemSequence; }
  // Set while the user waits at a city's entry; the entry's load steps count down only then.
  void SetEntryLoading(bool on) { m_entryLoading = on; }
  bool EntryLoading() const { return m_entryLoading; }
  // True when no reply parse is running, waiting up to `wait` for one to end.
  bool CanStop(std::chrono::milliseconds wait) { return WaitForReplyParse(wait); }

private:
  void BeginRequest(CLoadRequest* request, int phase);
  void Parse(std::unique_ptr<ResourceCPS> resource, ResourceType type);
  // Step 2.3 of the frame: the announcement of finished parses.
  void AnnounceFinishedTypes();
  // True when a parse runs (the loader waits or has stopped the load with `failureEvent`).
  bool WaitForParse(int failureEvent);
  void Finish(int event);
  void FinishCityPhase();

  CCityLoadTargets* m_targets;
  int m_itemSequence = 1;
  CLoadRequest* m_request = nullptr;
  std::array<int, ResourceTypeCount> m_typeStatus{};
  bool m_arrivalsPending = false;
  bool m_earlyAnnouncement = false;
  int m_phase = kPhaseIdle;
  bool m_cityLoadFlag = true;
  std::string m_replyText;
  int m_replyCounter = 0;
  bool m_splashPhase = false;
  std::set<ResourceType> m_takenInterfaceTypes;
  std::set<ResourceType> m_missingTypes;
  std::array<std::array<BYTE, 16>, 3> m_universeBlocks{};
  CString m_languageStopText;
  bool m_languageStop = false;
  bool m_entryLoading = false;
};
