// The universe request, the machine checks before it, its failures, and the start-up steps once
// it has arrived: the new-version offer, the universe's limits and the first destination.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <string>

#include "app/app_form.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/splash.h"
#include "city/generator_manager.h"
#include "controller/comm_layer_host.h"
#include "controller/controller_messages.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "core/url_utils.h"
#include "dialogs/folder_services.h"
#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "net/request_layer.h"
#include "net/texture_cache.h"
#include "net/universe.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"
#include "platform/ui/answerer.h"

extern char** environ;

using namespace Vekra;

namespace {

// The kUniText numbers are indexes for CommText; UniProductText then formats the text found there
// with the product name.
constexpr int kUniTextLanguageMissing = 134;
constexpr int kUniTextDiskSpace = 60;
constexpr const wchar_t* kUniTextCacheReadOnly =
    L"Vek cannot write to its cache folder:\r\n%s\r\nNo page can be shown until it can. Press OK to choose "
    L"another folder in the Preferences, or Cancel to exit.";
constexpr int kUniTextMemory = 102;
constexpr int kUniTextMessageCaption = 125;
// Counts the repeats after the first failure, not all requests: DoUniverseConnectionError adds one
// cached-only attempt after these.
constexpr int kUniverseAttempts = 4;
constexpr LONG kUniverseTimeoutSeconds = 300;

// The event lives on the stack, so it is valid only while the dispatch runs.
void DispatchUniModalEvent(std::int32_t id) {
  CHLEvent event(id);
  CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

void PostUniEvent(std::int32_t code) { CVekEventMgr::GetInstance()->PostEvent(code, false, 0.0f, 0.0f, VEK_LIST_BOTH); }

// Gives null while there is no main window; the message boxes then come up without an owner.
HWND UniMainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

// The text from the table is itself the format pattern and the product name its one argument, so a
// text used here must not ask for a second one.
CString UniProductText(int index) {
  CString pattern;
  pattern = CommText(index);
  return plat::Format(pattern.GetString(), kProductName).c_str();
}

void UniSetApplicationFocus(bool active) {
  controller::TheCommLayerHost().SetApplicationFocus(active);
}

// The setting is a float, so it is cast back to an integer before it is compared with the language
// ids of the universe.
std::int32_t UniLanguage() { return static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID)); }

void SendEmptyLocationIfOnline() {
  if (CommGroupState().online) CommGroupDo(CommGroupAction::SendLocation, 0);
}

// The upgrade address of the user's language; the maker's home page when the universe gives none.
CString UpgradeAddress() {
  const std::int32_t language = UniLanguage();
  // An entry of the right language with an empty URL is passed over and the search goes on, so a
  // later entry of that language can still supply the address.
  for (const CBrowserUpgradeLanguageData& entry : CUniverse::GetInstance()->GetBrowserUpgradeMessages())
    if (entry.Language == language && !entry.URL.IsEmpty()) return entry.URL;
  return ReadMachineSetting(L"MakerHomePage", L"http://localhost/").c_str();
}

}  // namespace

bool CInterfaceCommunicationLayer::OpenUpgradeUrl(const CString& url) {
  const std::wstring text = url.GetString();
  const auto starts = [&text](const wchar_t* prefix) {
    const std::wstring p = prefix;
    if (text.size() < p.size()) return false;
    // Only the address is lowered, so the prefixes given to this lambda must be in lower case. The
    // size test before the loop keeps the index inside a short address.
    for (std::size_t i = 0; i < p.size(); ++i)
      if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[i]))) != p[i]) return false;
    return true;
  };
  if (!starts(L"http://") && !starts(L"https://")) {
    std::fprintf(stderr, "vek: the upgrade address is not a web address and is not opened\n");
    return false;
  }
  controller::TheCommLayerHost().OpenExternalUrl(url);
  return true;
}

bool CInterfaceCommunicationLayer::IsLanguageGroupInstalled(int) {
  // Every language is written in UTF-8 here; there are no language groups to be missing.
  return true;
}

bool CInterfaceCommunicationLayer::DoCheckLanguageSupport() {
  if (IsLanguageGroupInstalled(UniLanguage())) return true;
  (void)MessageBoxW(UniMainWindow(), UniProductText(kUniTextLanguageMissing), L"Vek Error",
                    MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  DoQuitApplication();
  return false;
}

// Turns the cache setting into the absolute path used by the checks below. With the home at /h,
// "Cache/./Pages" becomes /h/Cache/Pages. An empty result means that the setting is empty or that
// no home is known, and callers must test for it.
std::wstring CacheFolderOnDisk(const CString& setting) {
  if (setting.IsEmpty()) return std::wstring();
  std::filesystem::path path(plat::NativePath(setting.str()));
  if (path.is_relative()) {
    // Everything the program writes lies under its home, a relative cache folder too.
    const std::wstring home = plat::VekHome();
    if (home.empty()) return std::wstring();
    path = std::filesystem::path(plat::WideToUtf8(home)) / path;
  }
  // The path is tidied as text alone: the disk is not consulted, so the folder need not exist and
  // links are not resolved.
  return plat::Utf8ToWide(path.lexically_normal().string());
}

namespace {

// The cache folder of the setting exists and its disk holds what the cache still needs. The
// start-up work makes the folder; one missing here is one the user moved or deleted, and goes to
// the question like a full disk.
bool UniCacheSpaceReady() {
  const std::wstring folder = CacheFolderOnDisk(CVekSettings::GetInstance()->GetText(VS_CachePath));
  if (folder.empty() || !plat::FolderExists(folder)) return false;
  const std::uint64_t bytes =
      controller::TheCommLayerHost().TextureCacheBytes();
  // Whole megabytes, rounded down. What the cache already holds counts towards the need, so a
  // well-filled cache passes without asking the disk.
  const std::uint64_t cachedMB = bytes >> 20;
  if (cachedMB >= CInterfaceCommunicationLayer::kCacheNeededMB) return true;
  // The subtraction cannot wrap below zero, because the line above has already returned when the
  // cache holds the needed amount or more.
  return HasDiskSpace(CString(folder), static_cast<DWORD>(CInterfaceCommunicationLayer::kCacheNeededMB - cachedMB), 0);
}

// Whether a file can be made in the folder: pages are drawn into the cache folder, so in one the
// user may not write to no page is ever shown.
bool UniFolderWritable(const std::wstring& folder) {
  // mkstemp replaces the six X characters in place with a unique ending, so the buffer must be
  // writable and no existing file is touched. Making a real file also catches a read-only disk,
  // which the permission bits of the folder would not show.
  std::string probe = plat::NativePath(folder) + "/.vek-write-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

// Returns 0 when the start can go on, 1 when the user has been through the Preferences and the
// check must run again, and 2 when the user chose to exit. DoEnsureFreeDiskSpace loops on 1 and
// quits on 2.
int CInterfaceCommunicationLayer::DoCheckFreeDiskSpace() {
  const std::wstring folder = CacheFolderOnDisk(CVekSettings::GetInstance()->GetText(VS_CachePath));
  // Only an existing folder is probed. A missing one falls through to UniCacheSpaceReady, which
  // fails for it and so leads to the disk space question.
  if (!folder.empty() && plat::FolderExists(folder) && !UniFolderWritable(folder)) {
    const CString text = plat::Format(kUniTextCacheReadOnly, folder.c_str()).c_str();
    if (MessageBoxW(UniMainWindow(), text, UniProductText(kUniTextMessageCaption),
                    MB_OKCANCEL | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND) != IDOK)
      return 2;
    AskPreferencesAdvancedTab(false);
    DoPreferences();
    return 1;
  }
  if (UniCacheSpaceReady()) return 0;
  CString text;
  text = UniProductText(kUniTextDiskSpace);
  const int answer = MessageBoxW(UniMainWindow(), text, UniProductText(kUniTextMessageCaption),
                                 MB_OKCANCEL | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  if (answer != IDOK) return 2;
  CVekSettings* settings = CVekSettings::GetInstance();
  // Both cache limits are overwritten and saved before the Preferences open, whatever the user had
  // set earlier; the next pass reads the settings afresh.
  settings->SetValue(VS_CacheSizeLimit, 500);
  settings->SetValue(VS_CacheSizeReduction, 75);
  (void)settings->SaveAllSettings(false);
  AskPreferencesAdvancedTab(false);
  DoPreferences();
  return 1;
}

bool CInterfaceCommunicationLayer::DoEnsureFreeDiskSpace() {
  // Asked again after each visit to the Preferences, until the space is there or the user quits.
  int result = 0;
  while ((result = DoCheckFreeDiskSpace()) == 1) {
  }
  if (result == 2) {
    DoQuitApplication();
    return false;
  }
  return true;
}

// Too little memory is a warning the user may override: OK goes on, anything else quits.
// MB_DEFBUTTON2 makes Cancel the default, so pressing Enter without reading does not go on.
bool CInterfaceCommunicationLayer::DoCheckMemory() {
  std::uint64_t kb = 0;
  kb = controller::TheCommLayerHost().TotalPhysicalKB();
  if (kb >= kMemoryNeededKB) return true;
  const int answer = MessageBoxW(UniMainWindow(), UniProductText(kUniTextMemory), UniProductText(kUniTextMessageCaption),
                                 MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  if (answer == IDOK) return true;
  DoQuitApplication();
  return false;
}

// Runs the machine checks, then sends the request and starts its stall timer. With re false the
// retry count and the stored error start afresh and the use is counted; a repeat must pass true,
// or the retry limit would never be reached. The result is true even when a check stopped the
// request, so it does not tell whether one was sent.
bool CInterfaceCommunicationLayer::DoRequestUniverse(bool re, bool cachedOnly) {
  SetCacheBypassMode(1);
  CVekSettings* settings = CVekSettings::GetInstance();
  if (!re) {
    m_universeRetries = 0;
    m_lastErrorCode = m_lastErrorDetail = 0;
    settings->SetValue(VS_UsedCount, settings->GetValue(VS_UsedCount) + 1.0f);
    (void)settings->SaveSetting(VS_UsedCount);
  }
  // The checks run in this order and stop at the first refusal, so a user who chose to exit gets
  // no further question. The check that failed has already asked for the quit.
  if (!DoCheckLanguageSupport() || !DoEnsureFreeDiskSpace() || !DoCheckMemory()) return true;
  FrameCap.waitStepCount = CFrameCapValues::kStepCountReduced;
  // This request also answers a waiting re-request, so the mark is dropped; otherwise
  // DoReRequestUniverseIfPending would post another.
  UniverseReRequestPending = false;
  SetApplicationState(6, false, false, 0);
  // The mark is cleared before the attempt, so repeats of the request do not start the renderers
  // again.
  if (PageRenderersToBeStarted) {
    PageRenderersToBeStarted = false;
    const bool started = controller::TheCommLayerHost().StartPageRenderers();
    if (!started) return true;
  }
  settings->SetValue(VS_SessionID, 0);
  ResetDownloadProgress();
  m_progressLow = m_progressHigh = 0;
  // City, template and universe requests share the progress fields, and just one of the three
  // flags is left set here.
  m_cityRequestActive = false;
  m_templateRequestActive = false;
  m_universeRequestActive = true;
  (void)controller::TheCommLayerHost().RequestUniverse(UniLanguage(), kUniverseTimeoutSeconds, cachedOnly);
  CVekEventMgr::GetInstance()->PostDefaultEvent(TimerUniverseRequestResourceSummary, VEK_LIST_BOTH);
  m_universeCachedOnly = cachedOnly;
  return true;
}

// The stall logic is in DoStallCheck; this method supplies the timer, reply and error events that
// belong to the universe.
bool CInterfaceCommunicationLayer::DoUniverseRequestTimer() {
  DoStallCheck(TimerUniverseRequestResourceSummary, UniverseReplyResourceSummary, UniverseConnectionError);
  return true;
}

// Chooses the next step from the number of failures in a row. Failures 1 to 4 post a repeat,
// failure 5 posts the cached-only attempt, and failure 6 sets the count back to 0 and posts the
// start with the connection error.
bool CInterfaceCommunicationLayer::DoUniverseConnectionError() {
  // A timer left from the failed request would otherwise fire during the next one and count a
  // failure against it.
  CVekEventMgr::GetInstance()->RemoveEvents(TimerUniverseRequestResourceSummary);
  const int n = ++m_universeRetries;
  if (n <= kUniverseAttempts) {
    PostUniEvent(ReRequestUniverse);
  } else if (n == kUniverseAttempts + 1) {
    std::uint32_t code = 0, detail = 0;
    // The loader's result is stored before the cached attempt is posted, so it describes the
    // failure that led there. If the loader has none, both numbers are 0.
    if (!controller::TheCommLayerHost().LoaderResult(&code, &detail)) code = detail = 0;
    m_lastErrorCode = code;
    m_lastErrorDetail = detail;
    PostUniEvent(ReRequestUniverseUseCachedResourceCPSOnly);
  } else {
    m_universeRetries = 0;
    PostUniEvent(GoingToStartInVek_UniverseConnectionError);
  }
  return true;
}

// The calls are nested: focus off, modal on, dialog, modal off, focus on. A return added in
// between would leave the program without focus or in its modal state.
void CInterfaceCommunicationLayer::DoShowUniverseConnectionError() {
  UniSetApplicationFocus(false);
  DispatchUniModalEvent(HLE_Int_InModalDialogOn);
  controller::TheCommLayerHost().RunConnectionProblemDialog();
  DispatchUniModalEvent(HLE_Int_InModalDialogOff);
  UniSetApplicationFocus(true);
}

// The splash is dispatched at once, while the request is only posted, so it starts from the event
// queue after this handler has returned and with the proxy settings just chosen.
bool CInterfaceCommunicationLayer::DoUniverseConnectionErrorSetProxy() {
  AskPreferencesAdvancedTab(true);
  DoPreferences();
  CHLEvent splash(HLE_Int_ShowBigSplash);
  CHLEventsMgr::GetInstance()->DispatchEvent(&splash);
  PostUniEvent(RequestUniverse);
  return true;
}

bool CInterfaceCommunicationLayer::DoUniverseLoaded() {
  // The statistics headers carry the service's clock from the universe reply on.
  if (const LONGLONG serverTime = GetLastServerTime(); serverTime != 0) {
    CStatsManager::GetInstance()->SyncServerTime(serverTime, false);
    (void)SaveServerTimeDifference();
  }
  // The start-up steps run before the splash ends and the request is closed, so the new-version
  // question is asked while both are still there.
  TakeUniverseIntoCity();
  DoStartPendingRecording();
  DoStartAfterUniverse();
  controller::TheCommLayerHost().EndSplash();
  controller::TheCommLayerHost().CloseUniverseRequest();
  return true;
}

// Has three outcomes. An accepted upgrade opens its address and quits; a start without a mandatory
// version takes over the limits and picks a destination; a declined mandatory version skips the
// limits and quits at the end.
void CInterfaceCommunicationLayer::DoStartAfterUniverse() {
  CUniverse* universe = CUniverse::GetInstance();
  const CUniverseHeader& header = universe->GetHeader();
  const auto version = static_cast<std::int64_t>(CUniverse::kClientVersion);
  // Both ends count: with limits 3 and 5, client versions 3, 4 and 5 get the offer and version 6
  // does not. A version outside the range is never mandated either.
  const bool offered = header.MinVersion <= version && version <= header.MaxVersion;
  bool mandated = offered && header.IsMandated == 1;
  bool upgrade = false;
  UniSetApplicationFocus(false);
  DispatchUniModalEvent(HLE_Int_InModalDialogOn);
  // The host receives the address of mandated and may change it, so the branches below must read
  // it after this call.
  if (offered) upgrade = controller::TheCommLayerHost().AskNewVersion(UniLanguage(), &mandated);
  DispatchUniModalEvent(HLE_Int_InModalDialogOff);
  if (upgrade) {
    UniSetApplicationFocus(true);
    controller::TheCommLayerHost().StopCityRequests();
    (void)OpenUpgradeUrl(UpgradeAddress());
    DoQuitApplication();
  } else if (!mandated) {
    UniSetApplicationFocus(true);
    controller::TheCommLayerHost().AddUniverseCitiesToMyPlaces();
    // The header gives milliseconds. The total timeout is cut to whole seconds, 45500 becoming 45,
    // while the summary delay keeps its fraction, 2500 becoming 2.5. A value of 0 or less leaves
    // the present limit alone.
    if (header.CityRequestTotalTimeout > 0) CityRequestLimits.timeoutSeconds = header.CityRequestTotalTimeout / 1000;
    if (header.CityRequestAttempts > 0) CityRequestLimits.attempts = header.CityRequestAttempts;
    if (header.CityRequestSummaryTimeout > 0)
      CityRequestLimits.summaryDelaySeconds = static_cast<float>(header.CityRequestSummaryTimeout) / 1000.0f;
    CUniverseHeader& writable = universe->GetHeader();
    if (writable.ThumbnailProcessingPerSecond == 0) writable.ThumbnailProcessingPerSecond = 12;
    if (writable.ThumbnailProcessingSleep == 0) writable.ThumbnailProcessingSleep = 25;
    controller::TheCommLayerHost().RebuildBookmarkMenus();
    CHistoryManager::GetInstance()->Init();
    CVekSettings* settings = CVekSettings::GetInstance();
    // Flag 4 asks for the default city once. Clearing its bit, 6 becoming 2, and saving keeps the
    // next start from applying it again; a start address already set is not replaced.
    if (settings->HasFlag(4) && settings->GetText(VS_DefaultCityURLPath).IsEmpty()) {
      controller::TheCommLayerHost().ApplyDefaultCity();
      const auto flags = static_cast<int>(settings->GetValue(VS_Flags));
      settings->SetValue(VS_Flags, static_cast<float>(flags & ~4));
      (void)settings->SaveAllSettings(true);
    }
  }
  if (!upgrade) {
    // A load already in the queue is the first destination, so home must not be posted on top of
    // it.
    if (!CVekEventMgr::GetInstance()->FindEvent(RequestLoad, nullptr, nullptr, VEK_LIST_BOTH)) {
      if (RecorderMode == 2) PostUniEvent(GoingToStartInVek);
      else DoStartAtHome(true);
    }
  }
  StartUpStepsDone = true;
  if (mandated && !upgrade) {
    UniSetApplicationFocus(true);
    DoQuitApplication();
  }
}

// Picks the first destination in this order: the test page if allowed, the default city by id, the
// default city by path. With none of them the program goes to state 1. Callers pass false after a
// failed page test, which keeps the same page from being tested again in a loop.
void CInterfaceCommunicationLayer::DoStartAtHome(bool allowTestPage) {
  CVekSettings* settings = CVekSettings::GetInstance();
  // A user not marked as adult with flag 2 set loses the stored default city, both id and path, so
  // neither can be picked up later.
  if (!settings->IsAdult() && settings->HasFlag(2)) {
    settings->SetValue(VS_DefaultCityID, 0);
    settings->ClearText(VS_DefaultCityURLPath);
  } else {
    CString startPage;
    // The start page is considered only while the user has not chosen a default city.
    if (allowTestPage && settings->GetValue(VS_UserSelectedDefaultCity) == 0.0f &&
        CMainController::GetInstance()->GetStartPageUrl(&startPage)) {
      SetApplicationState(1, false, false, 0);
      SendEmptyLocationIfOnline();
      StartPageAddress = startPage;
      PostUniEvent(TestStartupWebPage);
      return;
    }
    PostUniEvent(GoingToStartInVek);
    const auto cityId = static_cast<std::int32_t>(settings->GetValue(VS_DefaultCityID));
    // An id of 0 means none. A valid id wins over the path, which is read only after it.
    if (cityId != 0) {
      GetLoadingState().SetType1CityId(cityId);
      return;
    }
    const CString path = settings->GetText(VS_DefaultCityURLPath);
    if (!path.IsEmpty()) {
      GetLoadingState().SetType3Url(path);
      return;
    }
  }
  SetApplicationState(1, false, false, 0);
  SendEmptyLocationIfOnline();
}

void CInterfaceCommunicationLayer::DoTestStartupWebPage() {
  ResetDownloadProgress();
  m_progressLow = m_progressHigh = 0;
  const bool sent = controller::TheCommLayerHost().SendTestPageRequest(StartPageAddress.GetString());
  if (!sent) {
    DoStartAtHome(false);
    return;
  }
  // The queued timer doubles as the mark that a test is under way, so it is posted only once the
  // request has been sent.
  CVekEventMgr::GetInstance()->PostDefaultEvent(TimerTestStartupWebPage, VEK_LIST_BOTH);
}

// A reply already waiting in the queue wins over the timeout; its own handler will finish the
// test.
void CInterfaceCommunicationLayer::DoTestStartupWebPageTimer() {
  if (!CVekEventMgr::GetInstance()->FindEvent(RespondingTestStartupWebPage, nullptr, nullptr, VEK_LIST_BOTH))
    DoCannotConnectTestStartupWebPage();
}

namespace {

bool TestPageTimerQueued() {
  return CVekEventMgr::GetInstance()->FindEvent(TimerTestStartupWebPage, nullptr, nullptr, VEK_LIST_BOTH);
}

void CloseTestPage() {
  controller::TheCommLayerHost().CloseTestPageRequest();
}

}  // namespace

void CInterfaceCommunicationLayer::DoRespondingTestStartupWebPage() {
  // Without the timer the test has already ended, so a late reply must not pull the user out of
  // the place where the program started.
  if (!TestPageTimerQueued()) return;
  CloseTestPage();
  controller::TheCommLayerHost().StartInWebView(StartPageAddress);
  PostUniEvent(GoingToStartInWebView);
  CVekEventMgr::GetInstance()->RemoveEvents(TimerTestStartupWebPage);
}

void CInterfaceCommunicationLayer::DoCannotConnectTestStartupWebPage() {
  // The timer's own pass is the timer event itself: it counts as queued then.
  if (!TestPageTimerQueued() && !CVekEventMgr::GetInstance()->IsCurrent(TimerTestStartupWebPage)) return;
  CloseTestPage();
  DoStartAtHome(false);
  CVekEventMgr::GetInstance()->RemoveEvents(TimerTestStartupWebPage);
}

// The counter ends one past the last slide. If the last were 3, the step from 3 to 4 still redraws
// but posts no further event, and later calls change nothing.
bool CInterfaceCommunicationLayer::DoChangeInstallerSlide() {
  if (InstallerSlideCounter > kLastInstallerSlide) return true;
  ++InstallerSlideCounter;
  RedrawNeeded = true;
  if (InstallerSlideCounter <= kLastInstallerSlide)
    CVekEventMgr::GetInstance()->PostDefaultEvent(ChangeInstallerSlide, VEK_LIST_BOTH);
  return true;
}

void CInterfaceCommunicationLayer::DoReRequestUniverseIfPending() {
  if (!UniverseReRequestPending) return;
  // Cleared before posting, so one mark gives one request however often this is called.
  UniverseReRequestPending = false;
  PostUniEvent(RequestUniverse);
}
