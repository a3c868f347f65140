// The interface communication layer: it turns what the user and the main view ask for into
// loads, server requests, dialogs and state changes, and their outcome into the next step. The
// main view's process-event dispatcher reaches its handlers through the communication services
// (InstallCommunicationLayerServices); its one listener hears every high-level event.
//
// Its one instance is made by a static initialiser, so it exists before the application object
// starts. User-interface thread only, except the download counters (see below).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_services.h"
#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}
struct PreferencesValues;

// ---- process-wide state that the layer writes ----
// The loading sequence's state is the main view's MainViewState (app/main_view_state.h), set here
// through SetApplicationState.
extern bool RoomMode;
extern bool LoadFailed;
extern bool FirstCityRequested;
// Set once the start-up steps after the universe are done; the load requests wait for it.
extern bool StartUpStepsDone;
// Set by the controller's start-up work; the per-frame update turns it into a universe request.
extern bool UniverseReRequestPending;
// The city being loaded (0 when none).
extern std::int32_t LoadingCityId;
// The installer slide shown while the first city loads (1 to 4; beyond 4 no more slides).
extern std::int32_t InstallerSlideCounter;
// The HTTP layer's cache-bypass flag: edited cache entries are fetched again while set.
extern std::atomic<bool> CacheBypassFlag;
// The program was told to end (the proxy configuration changed).
extern bool QuitMarked;
// The template city of the room being loaded (set by the room reader).
extern std::int32_t TemplateCityId;
// Preferences changed the levels: they take effect at the next start (the view warns).
extern bool PreferencesRestartNeeded;
extern bool PreferencesApplied;
// The page renderers were started (process-wide mark).
extern bool PageRenderersStarted;
// The start page address kept for the start-in-web-view road.
extern CString StartPageAddress;
// The city request limits the universe may replace.
struct CCityRequestLimits {
  int attempts = 4;
  int timeoutSeconds = 300;
  float summaryDelaySeconds = 30.0f;
};
extern CCityRequestLimits CityRequestLimits;
// The values the Preferences dialog works on.
PreferencesValues& GetPreferencesValues();
// Asks Preferences to open on its Advanced tab with the cache (false) or the proxy (true) fields.
void AskPreferencesAdvancedTab(bool proxy);

// The download progress counters that the connection listeners advance while data arrives
// (written by download threads).
std::int64_t DownloadProgress();
void ResetDownloadProgress();

// A proxy choice as every network user of the program takes it.
struct CProxyChoice {
  enum Kind { None, Manual, Script } kind = None;
  int parts[4] = {0, 0, 0, 0};
  int port = 0;
  CString script;  // the configuration address
};
// The proxy choice of the settings; an inconsistent one (script chosen but empty) is None, and
// clears UseProxyConfigFileUrl when `clearEmptyScript`.
CProxyChoice ReadProxyChoice(bool clearEmptyScript);
// Hands the choice to the page-renderer client, the bitmap source proxy, the resource manager, the
// two simple request managers, the user login and the file downloader.
void ApplyProxyToNetworkUsers(const CProxyChoice& choice);

// The party as the layer's rules read it: online in a group, the own mode (0 leader, 1 follower,
// 2 detached, 3 catching up), whether this user leads, and the follower counts.
struct CCommGroupState {
  bool online = false;
  int mode = 2;
  bool leader = false;
  int activeFollowers = 0;
  int oldClientFollowers = 0;
  bool Following() const { return online && (mode == 1 || mode == 3); }
};
CCommGroupState CommGroupState();
// The party actions the layer takes.
enum class CommGroupAction { SendLocation, Leave, Detach, ResumeLeadership };
void CommGroupDo(CommGroupAction action, std::uint32_t cityId = 0, const CString& location = CString());

// The view's state-changed flag set, the result flag and setPendingFlags stored in its two
// pending-refresh flags (app/main_view_state.h).
void SetMainViewStateFlags(bool resultFlag, bool setPendingFlags);
// The main view's start-in-web-view address and flag set.
void StartMainViewInWebView(const CString& url);
// The city model takes the universe that arrived.
void TakeUniverseIntoCity();
// The pending recorder mode (events/recorder_mode.h) becomes the recorder mode: 1 starts recording
// into the "RecFile" file, 2 plays the "PlayFile" file back (a file that cannot be loaded leaves
// the recorder idle with the keyboard read live).
void DoStartPendingRecording();

class CInterfaceCommunicationLayer : public CTVekSingleton<CInterfaceCommunicationLayer> {
public:
  static constexpr std::int32_t kAirportCityId = 1000;
  static constexpr std::uint32_t kDownloadFailure = 0x800C0008u;  // INET_E_DOWNLOAD_FAILURE
  static constexpr std::uint64_t kMemoryNeededKB = 192000;
  static constexpr std::uint64_t kCacheNeededMB = 500;
  static constexpr int kLastInstallerSlide = 4;
  static constexpr int kThumbnailResourceType = 13;

  CInterfaceCommunicationLayer();
  ~CInterfaceCommunicationLayer() override;
  CInterfaceCommunicationLayer(const CInterfaceCommunicationLayer&) = delete;
  CInterfaceCommunicationLayer& operator=(const CInterfaceCommunicationLayer&) = delete;

  // ---- the process-event handlers, by the shell's operation ----
  // Whether the layer has a handler for the operation.
  static bool Handles(CLOp op);
  // Runs the handler (false for an operation it has none for).
  bool Handle(CLOp op, int argument, int* value);

  // ---- the layer ----
  static void OnHLEvent(Vekra::CHLEvent* event);
  void DoProcessHLEvent(Vekra::CHLEvent* event);
  void SetCacheBypassMode(int mode);
  void SetSkipNextLoadingTick(bool flag) { m_skipNextLoadingTick = flag; }
  void SetApplicationState(int state, bool setPendingFlags, bool keepFlags, int arg);
  void DoQuitApplication();
  void ShowModalWarningBox(const CString& caption, int textIndex);
  bool ConfirmExitShoppingMode();
  void UpdateMenuState(int a, int b);
  // The menus and the toolbar for a state: the File and Options items for the state and whether
  // the user follows a leader, then the toolbar marked for a redraw.
  void UpdateMenusForState(int state);
  // Stall detection of a request's timer event.
  void DoStallCheck(std::int32_t timerCode, std::int32_t replyCode, std::int32_t failureCode);

  // ---- city and template-city requests ----
  bool DoRequestCity(bool re, bool cachedOnly);
  bool DoRequestVillageTemplateCity(bool re, bool cachedOnly);
  bool ResolveCityServer(std::int32_t cityId, CString* serverBase, std::string* addressText);
  bool DoCityReplyResourceSummary();
  bool DoTemplateCityReplyResourceSummary();
  bool DoCityRequestTimer();
  bool DoTemplateCityRequestTimer();
  bool DoCityConnectionError(bool forced);
  bool DoTemplateCityConnectionError(bool forced);
  bool AskRetryConnection(bool atAirport);
  void DoPrepareForNewLoad(bool leaveRoom);
  void DoResetCityResources();
  // The ride flags cleared, the destination quad forgotten, the map marked for a repaint and the
  // controller's taxi route emptied.
  void DoResetMovementFlags();
  // The connection error text: "(", the name of the code and " 0x%08x)".
  static void AppendConnectionErrorText(std::uint32_t code, CString& text);

  // ---- navigation ----
  bool DoHLGotoCity(std::int32_t cityId);
  bool DoHLReloadCurrentCity();
  bool DoHLGotoDefaultCity();
  void DoHLGotoVillage(const CString& address, bool callingAppIgnore);
  void DoHLGoToAirport();
  bool DoCheckIfWantToRequestForCity(std::int32_t cityId);
  bool DoCheckOpenVillageWhileInGroup(const CString& address);
  void SendUrlRequest(const CString& address, bool withTarget);
  void DoWebviewOpenFromLookup(const Vekra::CHLEvent* event);

  // ---- universe and start-up ----
  bool DoRequestUniverse(bool re, bool cachedOnly);
  bool DoCheckLanguageSupport();
  static bool IsLanguageGroupInstalled(int languageId);
  bool DoEnsureFreeDiskSpace();
  int DoCheckFreeDiskSpace();
  bool DoCheckMemory();
  bool DoUniverseRequestTimer();
  bool DoUniverseConnectionError();
  bool DoUniverseConnectionErrorSetProxy();
  void DoShowUniverseConnectionError();
  bool DoUniverseLoaded();
  void DoStartAfterUniverse();
  void DoStartAtHome(bool allowTestPage);
  void DoTestStartupWebPage();
  void DoTestStartupWebPageTimer();
  void DoRespondingTestStartupWebPage();
  void DoCannotConnectTestStartupWebPage();
  bool DoChangeInstallerSlide();
  void DoReRequestUniverseIfPending();
  // Opens the upgrade address: only http and https addresses are handed to the desktop.
  static bool OpenUpgradeUrl(const CString& url);

  // ---- the city build, entry and stop ----
  bool DoCityLoaded();
  void DoCreateCity();
  // A room's template city: checked and offered like a city, then built with the room's pages.
  bool DoTemplateCityLoaded();
  void DoCreateRoomCity();
  bool DoStartTextureCache();
  // Runs build step 0 to 7 and posts the next code, or StopLoading when it failed.
  bool DoCityBuildStep(int step);
  bool DoSetInCityDelay();
  void DoStartCityEntryTimers();
  // One tick of the entry delay: true when the city has finished loading.
  bool DoLoadingTick();
  bool DoInDelayUpdate();
  bool DoInDelayDataCheck();
  bool DoMaxCityInDelayWait();
  void DoCityEntered();
  void DoFinishCityEntry(int arg);
  bool DoStopLoading();
  bool DoFinishStopLoading();
  bool DoCityRestart();

  // ---- room files, room addresses and command documents ----
  bool DoRequestLoad();
  bool DoRequestVillageFile();
  bool DoVillageFileLoading();
  bool DoRequestVillageURL();
  bool DoVillageRequestTimer();
  bool DoVillageConnectionError();
  bool DoVillageLoaded();
  bool DoPreRequestVillageTemplateCity();
  // Sets a room address as the load target, or stops loading when it is not one.
  void DoRequestRoomUrl(const CString& url);
  // False for a text without "."; puts "http://" in front of a text without a web scheme.
  static bool NormaliseRoomUrl(CString& url);
  bool DoTryLoadCommandFile(const CString& path);
  // A URL-command or user-group document acted on (group_documents.cpp); false for anything else.
  bool DoTryProcessFileAsUserGroupOrURLCommand(const CString& path);
  bool DoParseCommandDocument(const std::string& document);
  bool DoRunPendingCommandUrl();
  // Process event 75: the command the recorder or a page left.
  bool DoTryPendingVekCommand();

  // ---- Preferences ----
  void DoPreferences();

  // ---- the loading page's values ----
  // The thumbnails of the city being entered: announced by the reply, and taken so far (never
  // more than announced).
  int LoadItemsToLoad() const { return m_loadItemsToLoad; }
  int LoadItemsLoaded() const;
  // The progress of the request the load follows, in thousandths; it only grows during one load
  // (the record may go once the request closes) and is 0 without a request.
  int LoadRequestProgress();
  void SetLoadRequestId(LONG requestId);
  // The reply's summary is in: the thumbnails it announced become the items to load.
  void TakeAnnouncedLoadItems();
  // A new load starts with no items, no request and the flag clear.
  void ResetLoadValues();
  void SetLoadMayFinish() { m_loadMayFinish = true; }
  bool LoadMayFinish() const { return m_loadMayFinish; }

  // ---- the pending search ----
  // A search term from elsewhere, for the main view's next search; taking it clears the flag.
  void SetPendingSearch(const CString& text);
  bool TakePendingSearch(CString& text);

  // ---- fields ----
  std::int32_t UniverseRetries() const { return m_universeRetries; }
  std::int32_t CityRetries() const { return m_cityRetries; }
  std::int32_t TemplateCityRetries() const { return m_templateCityRetries; }
  std::uint32_t LastErrorCode() const { return m_lastErrorCode; }
  void SetLastError(std::uint32_t code, std::uint32_t detail) {
    m_lastErrorCode = code;
    m_lastErrorDetail = detail;
  }
  std::int32_t RequestCityId() const { return m_requestCityId; }
  std::int32_t PreviousCityId() const { return m_previousCityId; }
  std::int32_t RequestLanguage() const { return m_requestLanguage; }
  const CString& RequestUrl() const { return m_requestUrl; }
  const CString& PreviousRequestUrl() const { return m_previousRequestUrl; }
  std::int32_t PreviousRequestLanguage() const { return m_previousRequestLanguage; }
  bool UniverseCachedOnly() const { return m_universeCachedOnly; }
  bool CityCachedOnly() const { return m_cityCachedOnly; }
  bool TemplateCachedOnly() const { return m_templateCachedOnly; }
  bool CityRequestActive() const { return m_cityRequestActive; }
  bool TemplateRequestActive() const { return m_templateRequestActive; }
  bool UniverseRequestActive() const { return m_universeRequestActive; }
  bool SkipNextLoadingTick() const { return m_skipNextLoadingTick; }
  std::int32_t CacheBypassMode() const { return m_cacheBypassMode; }
  std::int32_t StatsSequence() const { return m_statsSequence; }
  // Back to the constructor's values (tests).
  void ResetFields();

private:
  bool ConnectionErrorQuestion(bool atAirport, bool* retry);
  void PostVillageRequest(const CString& address);

  std::int32_t m_universeRetries = 0;
  std::int32_t m_cityRetries = 0;
  std::int32_t m_templateCityRetries = 0;
  std::uint32_t m_lastErrorCode = 0;
  std::uint32_t m_lastErrorDetail = 0;
  std::int32_t m_requestLanguage = 0;
  std::int32_t m_previousRequestLanguage = 0;
  std::int32_t m_requestCityId = 0;
  std::int32_t m_previousCityId = 0;
  std::int32_t m_statsSequence = 1;
  void* m_statsBlock = nullptr;
  void* m_statsExtraBlock = nullptr;
  std::int32_t m_statsCityId = 0;
  bool m_universeCachedOnly = false;
  bool m_cityCachedOnly = false;
  bool m_templateCachedOnly = false;
  bool m_cityRequestActive = false;
  bool m_templateRequestActive = false;
  bool m_universeRequestActive = false;
  bool m_skipNextLoadingTick = false;
  std::uint32_t m_progressLow = 0;
  std::uint32_t m_progressHigh = 0;
  CString m_requestUrl;
  CString m_previousRequestUrl;
  std::int32_t m_cacheBypassMode = 0;
  int m_loadItemsToLoad = 0;
  bool m_loadMayFinish = false;
  LONG m_loadRequestId = 0;
  int m_loadRequestPermille = 0;
  CString m_pendingSearchText;
  bool m_pendingSearch = false;
};

class CLoadRequest;
// The thumbnails a load request's summary announces, and those taken off its queue so far (0
// without a request).
int ThumbnailsAnnounced(CLoadRequest* request);
int ThumbnailsTaken(CLoadRequest* request);

// The instance made at start-up, for the application shell.
extern CInterfaceCommunicationLayer* g_interfaceCommunicationLayer;

// Hands the shell the layer's handlers (keeping its other communication services).
void InstallCommunicationLayerServices();
// The program's text of an index (empty when the string table has none).
CString CommText(int index);
// Puts the process-wide state above back to its start (tests).
void ResetCommLayerProcessState();

// The folder of the cache-path setting on disk: the setting is a program path (either
// separator), mapped by the platform; a relative one lies under the program's home. Empty for an
// empty setting.
std::wstring CacheFolderOnDisk(const CString& setting);
