// The main view's process-event dispatcher: what the view does for each code of the queue. Most
// codes hand the work to the communication layer and answer its result; false keeps the event
// queued for the next frame.
#include <algorithm>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/file_commands.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/map_services.h"
#include "app/main_view_utils.h"
#include "app/map_screen.h"
#include "app/party_handlers.h"
#include "app/splash.h"
#include "app/vek_menu.h"
#include "app/keyboard_input.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "events/demo_input.h"
#include "events/demo_player.h"
#include "events/hl_events_recorder.h"
#include "avatars/avatar_emotes_mgr.h"
#include "city/background_music.h"
#include "city/screen.h"
#include "platform/gdi/gdiplus.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/stats_manager.h"
#include "groups/groups.h"
#include "net/login_mgr.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

using namespace Vekra;

namespace {

// A server value must not freeze the user-interface thread.
constexpr int kMaxInCityLoadDelayMs = 2000;
constexpr LONGLONG kCitySplashMinimumMs = 2000;

bool g_inCityDelayClampLogged = false;
bool g_firstCityVisibleSeen = false;



// Each stage the screen moves through, only from the stage before it.
bool Advance(CAppForm& view, int from, int to) {
  if (MainViewState == from) view.SetInterfaceScreenState(to, 0, 0);
  return true;
}

bool HasViewportWindow(const CAppForm& view) { return ::IsWindow(view.ViewportWindow()) != FALSE; }

bool g_demoRecordedThisRun = false;
// A stop that is offered again because the loader has not stopped yet.
bool g_stopLoadingWaiting = false;
// Its place in the File popup of the menu resource.
constexpr int kStopRecordingPlace = 3;
// How many frames a played demo holds its opening message.
constexpr std::int32_t kDemoOpeningFrames = 100;

CString RecorderFile(EVekSetting index, const wchar_t* fallback) {
  const CString name = CVekSettings::GetInstance()->GetText(index);
  return name.IsEmpty() ? CString(fallback) : name;
}

}  // namespace

// The File menu offers "Stop recording" only while input is being recorded, or at start-up when
// the command line asked for a recording; otherwise start-up takes it away, so a recording puts
// it back at its place under "Save as".
void UpdateRecorderDisplay() {
  if (RecorderMode != 1 && !(RecorderMode == 0 && PendingRecorderMode == 1)) {
    DeleteStopRecordingItem();
    return;
  }
  HMENU bar = CVekMenu::CurrentMenu();
  HMENU file = bar ? ::GetSubMenu(bar, 0) : nullptr;
  if (!file || ::GetMenuState(file, kCmdStopRecording, MF_BYCOMMAND) != static_cast<UINT>(-1)) return;
  const int count = ::GetMenuItemCount(file);
  const UINT place = static_cast<UINT>(std::min(count < 0 ? 0 : count, kStopRecordingPlace));
  ::InsertMenuW(file, place, MF_BYPOSITION | MF_STRING, kCmdStopRecording, L"Stop &recording");
}

namespace {

// The statistics drop what is recorded while the user is in a room; the view tells them at each
// place it enters. Answers `inRoom`.
// Once the place shows: a demo or a random party that a command URL asked for starts now, then the
// user's input is taken again.
void RunPendingStart() {
  const int pending = app::CLValue(CLOp::TakePendingStart);
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  if (pending == 1) {
    events->PostEventTraced(std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_StartDemoIfAvailable),
                            L"CAppForm::ProcessEvent", __LINE__, 0);
  } else if (pending == 2) {
    auto join = std::make_unique<Vekra::CHLJoinRandom>();
    join->SetJoinWithoutAsking(false);
    join->SetJoinHere(false);
    events->PostEventTraced(std::move(join), L"CAppForm::ProcessEvent", __LINE__, 0);
  }
  (void)app::CL(CLOp::ResumeUserInput);
}

bool ReportStatsRoomState(bool inRoom) {
  StatsState& stats = CStatsManager::GetInstance()->State();
  std::scoped_lock guard(stats.lock);
  stats.insideRoom = inRoom;
  return inRoom;
}

void DoStartRecording() {
  if (UseHLEventsRecorder) {
    RecorderMode = 5;
    GetKeyboardInput().SetLiveInput(true);
    CHLEventsRecorder::GetInstance()->StartRecording();
    return;
  }
  RecorderMode = 1;
  UpdateRecorderDisplay();
  SetPlaybackDisplayFlags();
  CDemoRecorder& recorder = GetDemoRecorder();
  // A demo in memory (one being played) goes on from where it stands; its opening is kept.
  const bool fresh = DemoRecordIndex == 0 || DemoRecords.empty();
  recorder.StartOrResumeRecording(RecorderFile(VS_RecFile, kDefaultRecFile).GetString());
  const bool loading = GetLoadingState().IsActive();
  if (fresh && !g_demoRecordedThisRun) {
    g_demoRecordedThisRun = true;
    recorder.AddShowTooltip(
        CString(plat::Format(L"A short %s demo is about to start.\nThe demo will pause if you move\nyour mouse or press a key",
                             L"Vek")
                    .c_str()),
        430, 300, 200, 60);
    // The message stays up for the opening frames, then goes.
    DemoFrameCounter += kDemoOpeningFrames;
    recorder.AddHideTooltip();
    ++DemoFrameCounter;
    // A recording made in a city replays in that city, and waits there until it has loaded;
    // where the user stands is the controller's go-to below (a second one here would carry the
    // user twice).
    CString room;
    const int cityId = app::CurrentCityId();
    if (!loading && !app::CurrentRoomUrl(room) && cityId != 0) {
      recorder.AddCityUrlCommand(cityId, true);
      ++DemoFrameCounter;
      recorder.AddLoadFinished();
      ++DemoFrameCounter;
    }
  }
  // The controller's start position, once nothing is loading.
  if (!loading) (void)app::CL(CLOp::StartRecording);
}

void DoStartPlayback() {
  CDemoInputState& demo = DemoInput();
  demo.playedCursorX = demo.playedCursorY = 0;
  CKeyboardInput& keyboard = GetKeyboardInput();
  if (UseHLEventsRecorder) {
    RecorderMode = 6;
    keyboard.SetLiveInput(false);
    if (!CHLEventsRecorder::GetInstance()->ReplayRecording()) RecorderMode = 0;
    return;
  }
  RecorderMode = 2;
  keyboard.SetLiveInput(false);
  UpdateRecorderDisplay();
  PlaybackStartMs = plat::TickCount64() + kPlaybackResumeDelayMs;
  PlaybackStartPending = true;
  SetPlaybackDisplayFlags();
  if (!GetPlayBack().LoadRecording(RecorderFile(VS_PlayFile, kDefaultPlayFile).GetString())) {
    GetPlayBack().Stop();
    ResetPlaybackDisplayFlags();
    keyboard.SetLiveInput(true);
    RecorderMode = 0;
    PlaybackStartPending = false;
  }
}

}  // namespace

void ResetFirstCityVisibleOfRun() { g_firstCityVisibleSeen = false; }
bool FirstCityVisibleOfRun() { return g_firstCityVisibleSeen; }
void ResetDemoRecordedOfRun() { g_demoRecordedThisRun = false; }

void CAppForm::SetInterfaceScreenState(int state, int a, int b) {
  MainViewState = state;
  (void)a;
  (void)b;
  (void)app::CL(CLOp::SetInterfaceScreenState, state);
  RequestRepaint(false);
}

void CAppForm::ShowLoadingScreen() {
  if (CurrentView != 3) CurrentView = 3;
  if (MainViewState != 4) SetInterfaceScreenState(4, 0, 0);
  RedrawView(true);
}

void CAppForm::OnCityEntered() {
  m_fullRepaint = true;
  if (m_pd3dDevice && m_loadingBackground) {
    C3DScreenSecond::GetInstance()->SetImage(m_pd3dDevice, m_loadingBackground.get());
  }
  // The view may already be the 3D world (a restart): the next frame's repaint takes the picture
  // off again.
  RequestRepaint(false);
  (void)app::CL(CLOp::DoCityEntered);
  // The map's legend lists the categories of the city now shown.
  app::TheMapHost().LegendRebuild();
  // The load is over: the menus offer what an idle view allows, the city's tour among them.
  UpdateMenusForLoading(true);
  CVekEventMgr::GetInstance()->RemoveEvents(ChangeInstallerSlide);
  m_cityFrameMarker = true;
}

void CAppForm::ShowCitySplash() {
  SetInterfaceScreenState(9, 0, 0);
  const LONGLONG now = static_cast<LONGLONG>(plat::TickCount64());
  if (m_citySplashShownAt == 0) m_citySplashShownAt = now;
  const LONGLONG shown = now - m_citySplashShownAt;
  if (shown < kCitySplashMinimumMs) plat::Sleep(static_cast<DWORD>(kCitySplashMinimumMs - shown));
  m_citySplashShownAt = static_cast<LONGLONG>(plat::TickCount64());
}

bool CAppForm::ProcessEvent(std::int32_t code) {
  using app::CL;
  switch (code) {
    case StopLoading: {
      m_stopLoadingInProgress = true;
      (void)CL(CLOp::DoStopLoading);
      m_stopLoadingInProgress = false;
      // The party hears of the stop once, not on every pass that waits for the loader.
      if (!g_stopLoadingWaiting) PushPartyStatus();
      DoDeferredRepaint();
      (void)CL(CLOp::ShowMovementButtons, 0);
      (void)RenderFrameNow();
      if (CMusicMgr::HasInstance()) CMusicMgr::GetInstance()->Clear();
      if (CJukeBoxStarter::HasInstance()) CJukeBoxStarter::GetInstance()->Stop();
      // Until the loader has stopped the event stays queued; what follows runs once, when it has.
      g_stopLoadingWaiting = !CL(CLOp::DoFinishStopLoading);
      if (g_stopLoadingWaiting) return false;
      // A played demo waiting for a load to end would otherwise wait for good.
      if (RecorderMode == 2 && GetPlayBack().IsWaitingForLoad()) GetPlayBack().OnLoadFinished();
      app::CheckDefaultDemo();
      if (CGroups::HasInstance() && CGroups::GetInstance()->IsInGroup()) {
        SendPartyLocation();
        PushPartyStatus();
      }
      return true;
    }
    case RequestUniverse: return CL(CLOp::DoRequestUniverse, 0);
    case ReRequestUniverse: return CL(CLOp::DoRequestUniverse, 1);
    case ReRequestUniverseUseCachedResourceCPSOnly: return CL(CLOp::DoRequestUniverse, 2);
    case UniverseLoaded:
      if (!CL(CLOp::DoUniverseLoaded)) return true;
      // The new universe's driver rules are asked at once: a driver it rules out ends the run.
      DoCheckVideoDriver(0);
      UniverseAccepted = true;
      // The chat's emote commands match only once the universe's words meet the definitions.
      if (CAvatarEmotesMgr* emotes = CAvatarEmotesMgr::GetUniverseEmotes()) emotes->BuildCommandMap();
      return true;
    case UniverseReplyResourceSummary:
      CVekEventMgr::GetInstance()->RemoveEvents(TimerUniverseRequestResourceSummary);
      (void)CL(CLOp::SaveLastFromServer);
      if (CL(CLOp::ConnectionMessagePending)) {
        CString text, caption;
        (void)LoadStringByIndex(64, text);
        (void)LoadStringByIndex(125, caption);
        DispatchEventNow(HLE_Int_InModalDialogOn);
        MessageBoxW(nullptr, text, plat::Format(caption.GetString(), kProductName).c_str(),
                    MB_OK | MB_ICONWARNING | MB_TASKMODAL);
        DispatchEventNow(HLE_Int_InModalDialogOff);
      }
      if (!CL(CLOp::UniverseRequestFinished)) CVekEventMgr::GetInstance()->PostDefaultEvent(TimerInDelayUpdateOnDataCheck, VEK_LIST_BOTH);
      PostProcessEvent(UserRegistration);
      return true;
    case TimerUniverseRequestResourceSummary: return CL(CLOp::DoUniverseRequestTimeout);
    case UniverseConnectionError: return CL(CLOp::DoUniverseConnectionError);
    case UniverseConnectionErrorSetProxy: return CL(CLOp::DoUniverseConnectionErrorSetProxy);
    case RequestCityLoad: {
      if (CurrentView != 3) {
        CurrentView = 3;
        SetInterfaceScreenState(4, 0, 0);
      }
      m_loadingRequest = true;
      if (CGroups::HasInstance() && CGroups::GetInstance()->IsInGroup()) PushPartyStatus();
      RedrawView(true);
      // The buttons would move the user through a city that is going away.
      (void)CL(CLOp::ShowMovementButtons, 0);
      (void)RenderFrameNow();
      const bool result = CL(CLOp::DoRequestCity, 0);
      m_loadingRequest = false;
      return result;
    }
    case ReRequestCityLoad: return CL(CLOp::DoRequestCity, 1);
    case ReRequestCityUseCachedResourceCPSOnly: return CL(CLOp::DoRequestCity, 2);
    case CityReplyResourceSummary: return CL(CLOp::DoCityReply);
    case TimerCityRequestResourceSummary: (void)CL(CLOp::DoCityRequestTimeout); return true;
    case CityConnectionError: PostProcessEvent(StopLoading); return CL(CLOp::DoCityConnectionError, 0);
    case ForcedCityConnectionError: PostProcessEvent(StopLoading); return CL(CLOp::DoCityConnectionError, 1);
    case RequestLoad: {
      m_loadingRequest = true;
      const bool result = CL(CLOp::DoRequestLoad);
      m_loadingRequest = false;
      return result;
    }
    case RequestVillageFile: ShowLoadingScreen(); return CL(CLOp::DoRequestVillageFile);
    case VillageFileLoading: return CL(CLOp::DoVillageFileLoading);
    case RequestVillageURL: ShowLoadingScreen(); return CL(CLOp::DoRequestVillageURL);
    case TimerVillageRequestResponce: return CL(CLOp::DoVillageRequestTimeout);
    case VillageResponce: CVekEventMgr::GetInstance()->RemoveEvents(TimerVillageRequestResponce); return true;
    case VillageConnectionError: return CL(CLOp::DoVillageConnectionError);
    case VillageLoaded: return CL(CLOp::DoVillageLoaded);
    case PreRequestVillageTemplateCityLoad: return CL(CLOp::DoPreRequestVillageTemplateCity);
    case RequestVillageTemplateCityLoad: return CL(CLOp::DoRequestVillageTemplateCity, 0);
    case ReRequestVillageTemplateCityLoad: return CL(CLOp::DoRequestVillageTemplateCity, 1);
    case ReRequestVillageTemplateCityUseCachedResourceCPSOnly: return CL(CLOp::DoRequestVillageTemplateCity, 2);
    case TemplateCityReplyResourceSummary: return CL(CLOp::DoTemplateCityReply);
    case TimerTemplateCityRequestResourceSummary: (void)CL(CLOp::DoTemplateCityRequestTimeout); return true;
    case TemplateCityConnectionError: PostProcessEvent(StopLoading); return CL(CLOp::DoTemplateCityConnectionError, 0);
    case ForcedTemplateCityConnectionError: PostProcessEvent(StopLoading); return CL(CLOp::DoTemplateCityConnectionError, 1);
    case UserRegistration: {
      CSplashThread* splash = g_pSplashThread.load();
      HWND splashWindow = splash ? splash->Splash().Created() : nullptr;
      CWnd* main = AfxGetMainWnd();
      CLoginMgr::GetInstance()->RunLoginFlow(splashWindow ? splashWindow : (main ? main->GetSafeHwnd() : nullptr));
      return true;
    }
    case UserReRegistration: return true;
    case CityLoaded_NoThumbnails: return CL(CLOp::DoCityLoadedNoThumbnails);
    case CityLoaded: return true;
    case CreateCity:
      if (!HasViewportWindow(*this)) return false;
      (void)CL(CLOp::DoCreateCity);
      return true;
    case TemplateCityLoaded_NoThumbnails: return CL(CLOp::DoTemplateCityLoadedNoThumbnails);
    case TemplateCityLoaded: return true;
    case TemplateCreateCity:
      if (!HasViewportWindow(*this)) return false;
      (void)CL(CLOp::DoCreateTemplateCity);
      return true;
    case TimerMinCityInDelayWait: return true;
    case TimerMaxCityInDelayWait: return CL(CLOp::DoMaxCityInDelayWait);
    case TimerInDelayUpdate: return CL(CLOp::DoInDelayUpdate);
    case TimerInDelayUpdateOnDataCheck: return CL(CLOp::DoInDelayUpdateOnDataCheck);
    case Vekra::EnterCity:
      // A played demo goes on behind its load-finished record (also while minimised, paused);
      // a recorded one gets one.
      if (RecorderMode == 2 || RecorderMode == 4) GetPlayBack().OnLoadFinished();
      if (RecorderMode == 1) GetDemoRecorder().AddLoadFinished();
      OnCityEntered();
      app::CheckDefaultDemo();
      if (CString room; ReportStatsRoomState(app::CurrentRoomUrl(room))) {
        // The starter listens for the first track to arrive: it must exist before the downloads start.
        (void)CJukeBoxStarter::GetInstance();
        CMusicMgr* music = CMusicMgr::GetInstance();
        music->SelectJukeBox(0);
        music->SetPlayOrder(1);
        music->StartAll();
      }
      DispatchEventNow(HLE_Int_CityLoaded);
      return true;
    case EnterCity3DVisible: {
      if (!g_firstCityVisibleSeen) {
        CVekSettings* settings = CVekSettings::GetInstance();
        settings->SetValue(VS_DemoRunCountdown, settings->GetValue(VS_DemoRunCountdown) + 1.0f);
        (void)settings->SaveSetting(VS_DemoRunCountdown);
      }
      if (RecorderMode != 2) RunPendingStart();
      g_firstCityVisibleSeen = true;
      return true;
    }
    case None: return true;
    case InCityLoadDelaySleep: {
      int delay = app::CLValue(CLOp::InCityLoadDelayMs);
      if (delay > kMaxInCityLoadDelayMs) {
        if (!g_inCityDelayClampLogged) {
          g_inCityDelayClampLogged = true;
          std::fprintf(stderr, "vek: in-city load delay of %d ms limited to %d ms\n", delay, kMaxInCityLoadDelayMs);
        }
        delay = kMaxInCityLoadDelayMs;
      }
      if (delay > 0) plat::Sleep(static_cast<DWORD>(delay));
      return true;
    }
    case CitySplashPageLoaded: ShowCitySplash(); return true;
    case Loaded_CityData: return Advance(*this, 9, 10);
    case Loaded_ContentList: return Advance(*this, 10, 11);
    case Loaded_LocationList: return Advance(*this, 11, 12);
    case Loaded_PathData: return Advance(*this, 12, 13);
    case Loaded_ContentChange: return Advance(*this, 13, 14);
    case Verified_City:
      if (MainViewState == 13 || MainViewState == 14) SetInterfaceScreenState(15, 0, 0);
      return true;
    case CC_Start_TextureCache:
      if (CL(CLOp::DoStartTextureCacheStep)) SetInterfaceScreenState(16, 0, 0);
      return true;
    case CC_CreateTreeAndQuads:
      if (!HasViewportWindow(*this)) return false;
      if (CL(CLOp::DoCityBuildStep, 1)) SetInterfaceScreenState(18, 0, 0);
      return true;
    case CC_Init3D:
    case CC_LoadThumbnails:
    case CC_Use3DResources:
    case CC_3DCheck:
    case CC_CreateWalkBys:
    case CC_ParticlePath:
    case CC_3DUserInterface: {
      const int stage = code - CC_Init3D;
      if (CL(CLOp::DoCityBuildStep, stage)) SetInterfaceScreenState(17 + stage, 0, 0);
      return true;
    }
    case CC_SetInCity_Delay: (void)CL(CLOp::DoSetInCityDelay); return true;
    case CityRestart:
      if (!CL(CLOp::DoCityRestart)) return false;
      if (RecorderMode == 2 || RecorderMode == 4) GetPlayBack().OnLoadFinished();
      OnCityEntered();
      // The party's members see where the restarted place is.
      if (CGroups::HasInstance() && CGroups::GetInstance()->IsActive()) {
        const PartyLocation place = CurrentPartyLocation();
        CGroups::GetInstance()->DoSendLocationChange(place.room ? 0u : static_cast<std::uint32_t>(place.cityId),
                                                     place.room ? place.url : CString());
      }
      RunPendingStart();
      return true;
    case ChangeInstallerSlide: return CL(CLOp::DoChangeInstallerSlide);
    case TimerInCityStatsUpdate: (void)CL(CLOp::DoInCityStatsTimer); return true;
    case SendStatsNowIfReady: (void)CL(CLOp::DoSendStatsNowIfReady); return true;
    case PostStatsFailed: (void)CL(CLOp::DoPostStatsFailed); return true;
    case PostStatsCompleted: (void)CL(CLOp::DoPostStatsCompleted); return true;
    case CityRefreshLoadCompleted: (void)CL(CLOp::DoCityRefreshLoadEnd, 1); return true;
    case CityRefreshLoadFailed: (void)CL(CLOp::DoCityRefreshLoadEnd, 0); return true;
    case AskUserStopPlayback: (void)CL(CLOp::DoAskUserStopPlayback); return true;
    case PlayDefaultDemo:
      if (!CL(CLOp::DoPlayDefaultDemo)) (void)CL(CLOp::ResumeUserInput);
      return true;
    case CallDoTryVekCommand: (void)CL(CLOp::DoTryVekCommand); return true;
    case PlaybackStopped: (void)CL(CLOp::DoPlaybackStopped); return true;
    case ShowStartToolTip: (void)CL(CLOp::DoShowStartTooltip, 149); return true;
    case HideStartToolTip: (void)CL(CLOp::HideMainTooltipWindow); return true;
    case ShowClickToStopToolTip: (void)CL(CLOp::DoShowStartTooltip, 150); return true;
    case TooltipWasHidden:
      if (CurrentView == 2) MapRepaintAlways = true;
      return true;
    case StartRecording: DoStartRecording(); return true;
    case StartPlayback: DoStartPlayback(); return true;
    case Vekra::StopRecording: {
      const std::int32_t mode = RecorderMode;
      if (mode == 6) {
        // What the replay still had queued is not played after it ended.
        CHLEventsMgr::GetInstance()->CancelEventsOfOrigin(HLE_ORIGIN_RECORDER);
        CHLEventsMgr::GetInstance()->CancelEvents(HLE_Int_HLEPlaybackEnded);
      }
      if (mode == 5) CHLEventsRecorder::GetInstance()->SaveRecording();
      // Nothing plays while input is recorded; the recorder writes its file.
      if (mode == 1) {
        GetDemoRecorder().StopRecording();
        ResetPlaybackDisplayFlags();
      }
      RecorderMode = 0;
      UpdateRecorderDisplay();
      if (mode == 6) {
        DispatchEventNow(HLE_Int_InModalDialogOn);
        MessageBoxW(nullptr, L"High Level Events playback ended.", L"HLE Playback", MB_OK | MB_TASKMODAL);
        DispatchEventNow(HLE_Int_InModalDialogOff);
      }
      return true;
    }
    case GoingToStartInWebView: return true;
    case GoingToStartInVek:
    case GoingToStartInVek_UniverseConnectionError:
      EndSplash();
      if (CWinApp* app = AfxGetApp(); app && (app->m_nCmdShow == 12 || app->m_nCmdShow == -1)) {
        app->m_nCmdShow = SW_SHOWNORMAL;
      }
      RestoreMainWindow();
      if (code == GoingToStartInVek_UniverseConnectionError) (void)CL(CLOp::DoUniverseErrorAtStart);
      return true;
    case TestStartupWebPage: (void)CL(CLOp::DoTestStartupWebPage); return true;
    case TimerTestStartupWebPage: (void)CL(CLOp::DoTestStartupWebPageTimeout); return true;
    case RespondingTestStartupWebPage: (void)CL(CLOp::DoStartupWebPageResponding); return true;
    case CannotConnectTestStartupWebPage: (void)CL(CLOp::DoStartupWebPageFailed); return true;
    case BringWindowToFront: RestoreMainWindow(); return true;
    case Vekra::UpdateMouseIcon: CAppForm::UpdateMouseIcon(); return true;
    case RefreshFocusQuad: (void)CL(CLOp::DoRefreshFocusQuad); return true;
    default: return true;
  }
}
