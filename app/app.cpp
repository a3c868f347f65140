/*
 * Carries the application object from start to exit. RunApplication calls InitInstance, which
 * passes the single-instance gate, answers the COM switches, creates the window through the
 * document template and installs the view's handlers. The message loop then drives OnIdle, where a
 * normal pass runs one frame through CAppForm::DoIdleFrame. ExitInstance can run more than once,
 * since the destructor calls it too, so its steps must stand a repeat. Calls from the heartbeat
 * thread meet the frame loop in two ways: quit only raises a flag that the loop polls, while
 * bringToFront works under the frame lock.
 */
#include "app/app.h"

#include "app/file_commands.h"
#include "app/history_drop_down.h"
#include "app/main_view_2d.h"
#include "app/party_chat.h"
#include "app/party_commands.h"
#include "app/party_handlers.h"

#include "app/app_doc.h"
#include "app/app_form.h"
#include "app/app_module.h"
#include "app/app_resources.h"
#include "app/cursors.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/menu_hooks.h"
#include "app/main_view_utils.h"
#include "app/main_view_state.h"
#include "app/splash.h"
#include "city/media_players.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "engine/d3d_app.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "webview/thread_context.h"
#include "platform/fs/set_aside.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "platform/ui/menu.h"

namespace {

CApp* g_app = nullptr;

// Both bounds are inclusive and serve x and y alike: -300 is kept, 1700 becomes 0.
constexpr float kWindowPositionMin = -512.0f;
constexpr float kWindowPositionMax = 1600.0f;


// Reloads a stored window coordinate; one far off every screen becomes 0.
void ReloadWindowPosition(int index) {
  CVekSettings* settings = CVekSettings::GetInstance();
  (void)settings->LoadSetting(index);
  const float value = settings->GetValue(index);
  if (value < kWindowPositionMin || value > kWindowPositionMax) settings->SetValue(index, 0.0f);
}

// Files found damaged (the settings hives at start, the history and My Places when they load) were
// set aside and begun anew: the user hears of them once, all in one box.
void ReportSetAsideFiles() {
  const std::vector<plat::SetAsideFile> files = plat::TakeSetAsideFiles();
  // OnIdle calls this on each normal pass, so an empty list is the usual case and must cost next
  // to nothing.
  if (files.empty()) return;
  CString text = L"Vek found damaged files it could not read:\n";
  for (const plat::SetAsideFile& file : files) {
    text += (L"\n" + plat::Utf8ToWide(file.file.string())).c_str();
    if (!file.reason.empty()) text += (L"\n    (" + file.reason + L")").c_str();
  }
  text += L"\n\nEach was renamed with the time and left where it was; Vek started it afresh. Your other "
          L"settings and data were kept.";
  ShowVekErrorBox(text, MB_ICONWARNING);
}

}  // namespace

CApp::CApp() : CWinApp(L"Vek") { g_app = this; }

CApp::~CApp() {
  // After a failed InitInstance, RunApplication has already made this call; the cleared
  // g_startedFlag keeps the settings from being saved twice.
  ExitInstance();
  // A splash thread ending destroys windows, and the window procedure reads the application.
  (void)WaitForSplashThreadsEnded(5000);
  // Cleared after the wait above, because a window procedure may still ask for the application
  // while splash windows go.
  if (g_app == this) g_app = nullptr;
}

CApp* CApp::Instance() { return g_app; }

bool CApp::CheckSingleInstance() {
  const CString handOver = HandOverText(plat::RawCommandLine().c_str());
  // The mutex covers only the decision below, so two processes starting together take it one after
  // the other. A wait that times out counts as a refusal.
  if (!m_startupMutex.Acquire(kStartupMutexWaitMs)) {
    EndSplash();
    return false;
  }
  const bool owner = app::StartHeartBeat(handOver);
  if (!owner) EndSplash();
  m_startupMutex.Release();
  return owner;
}

void InstallMainViewHandlers() {
  InstallMovementHandlers();
  InstallViewSwitchHandlers();
  InstallFileCommandHandlers();
  InstallMainView2DHandlers();
  InstallPartyChatHandlers();
  InstallPartyCommandHandlers();
  InstallPartyHandlers();
}

BOOL CApp::InitInstance() {
  if (!CheckSingleInstance()) {
    plat::Sleep(1000);
    // RunApplication prefers a nonzero m_exitCode, so the caller sees -1 and not ExitInstance's 0.
    m_exitCode = -1;
    return FALSE;
  }
  SetApplicationExitFlag(false);
  // Must be set before the window is created: CAppForm::OnInitialUpdate clears it when the display
  // mode is refused, and the check after ProcessShellCommand reads it.
  g_displayModeAccepted = true;
  // A starting value; CAppForm::RestoreDeviceObjects replaces it with 32 or 16 from the adapter's
  // format.
  g_displayColourDepth = 16;
  CWinApp::InitInstance();

  CCustomCommandLine commandLine;
  ParseCommandLine(commandLine);
  // Comes before the embedded return, since a process started for automation has to offer its
  // class objects though it opens no window.
  if (FAILED(GetVekModule().RegisterClassObjects(0, 0))) return FALSE;
  if (commandLine.m_bRunEmbedded || commandLine.m_bRunAutomated) {
    m_embedded = true;
    return TRUE;
  }
  // For both registration switches FALSE means finished, not failed: m_exitCode stays 0, and so
  // does the process's exit code.
  if (commandLine.m_nShellCommand == CCommandLineInfo::AppUnregister) {
    (void)GetVekModule().UnregisterServer();
    return FALSE;
  }
  if (commandLine.m_nShellCommand == CCommandLineInfo::AppRegister) {
    (void)GetVekModule().RegisterServer();
    return FALSE;
  }

  // A recording or playback asked for here starts when the universe has arrived.
  if (commandLine.m_recorderMode != 0) PendingRecorderMode = commandLine.m_recorderMode;
  app::CreateMainController();
  CUniverse::GetInstance();
  StartSplash();

  RegisterAppResources();
  auto* docTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CAppDoc), RUNTIME_CLASS(CAppFrameWnd),
                                             RUNTIME_CLASS(CAppForm));
  docTemplate->m_strDocStrings = kDocTemplateString;
  AddDocTemplate(docTemplate);

  const CString raw = plat::RawCommandLine().c_str();
  bool keepStartArgument = false;
  if (raw.IsEmpty()) {
    Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(
        std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_ShowBigSplash), L"CApp::InitInstance", __LINE__);
  } else {
    keepStartArgument = IsStartArgumentKept(raw, commandLine);
  }

  // CAppFrameWnd::ActivateFrame returns early on this value, so creating the frame does not show
  // it.
  m_nCmdShow = CAppFrameWnd::kHiddenShowCommand;
  // Forced to a plain new document, so the framework does not try to open the start argument as a
  // file. The raw text kept above is used for it further down.
  commandLine.m_nShellCommand = CCommandLineInfo::FileNew;
  commandLine.m_strFileName.Empty();
  if (!ProcessShellCommand(commandLine)) {
    EndSplash();
    return FALSE;
  }

  CWnd* main = m_pMainWnd;
  main->DragAcceptFiles(TRUE);
  main->MoveWindow(0, 0, 1024, 721, FALSE);
  // Read back after the move, because DoWindowPositionCheck takes this rectangle as the first
  // known position to compare with.
  main->GetWindowRect(&g_mainWindowRect);
  g_viewPlacementRect = RECT{};
  main->SetActiveWindow();
  main->BringWindowToTop();
  // The menu loop sees each message first.
  (void)MenuToolTipHook().HookWindow(main->GetSafeHwnd());
  (void)MenuLoopHook().HookWindow(main->GetSafeHwnd());
  main->SetForegroundWindow();
  main->UpdateWindow();

  CAppForm* view = CAppForm::Instance();
  // Creating the window can succeed while the view's own setup does not: the mode may be refused,
  // the view already gone, or its Direct3D device not ready.
  if (!g_displayModeAccepted || !view || !view->IsReady()) {
    EndSplash();
    return FALSE;
  }

  main->SetWindowText(kMainWindowTitle);
  LoadCursors();
  InstallMainViewHandlers();
  UpdateRecorderDisplay();

  if (keepStartArgument) {
    // Stored before the event is posted, so the address is in place when the event is handled.
    GetLoadingState().SetType3Url(WithoutQuotes(raw));
    PostProcessEvent(Vekra::GoingToStartInVek);
  }
  // Videos on quads and the rooms' music play from here on, once the window they play in exists.
  if (!CVekSettings::GetInstance()->GetText(VS_ProgramFolder).IsEmpty()) {
    CVideoGraphPlayer::EnableVideo();
    CAudioGraphPlayer::EnableAudio();
  }
  // Set only once the start has succeeded, as ExitInstance saves the settings on this flag. A
  // failed start or an embedded run therefore saves nothing there.
  g_startedFlag = true;
  app::AfterStartUp();
  return TRUE;
}

BOOL CApp::OnIdle(LONG count) {
  if (m_embedded) return CWinApp::OnIdle(count);
  // The page bridge ended for good (its web view died while it was shown): the program ends too.
  if (g_quitFlag || ThreadContext::GetInstance()->ShouldQuit()) {
    app::DoQuitApplication();
    return TRUE;
  }
  ReportSetAsideFiles();
  CAppForm* view = CAppForm::Instance();
  if (!m_pMainWnd || !view || !view->DoIdleFrame(m_pMainWnd)) {
    m_exitCode = -1;
    AfxPostQuitMessage(-1);
    return FALSE;
  }
  // The base's answer is dropped and TRUE returned, which asks the loop for another idle pass;
  // that keeps frames coming without new messages.
  CWinApp::OnIdle(count);
  return TRUE;
}

int CApp::ExitInstance() {
  (void)GetVekModule().RevokeClassObjects();
  if (g_startedFlag) {
    g_startedFlag = false;
    // Asking HasInstance first avoids creating the settings object merely to save it at exit.
    if (CVekSettings::HasInstance()) (void)CVekSettings::GetInstance()->SaveAllSettings(false);
  }
  EndSplash();
  CloseTooltipsAtExit();
  if (CHistoryDropDown::HasInstance()) CHistoryDropDown::GetInstance()->ReleaseImages();
  return 0;
}

int CApp::RunApplication() {
  if (!InitInstance()) {
    const int code = ExitInstance();
    return m_exitCode != 0 ? m_exitCode : code;
  }
  const int code = Run();
  return m_exitCode != 0 ? m_exitCode : code;
}

// Nothing is torn down on the calling thread; OnIdle or DoUpdateFrameMove sees the flag and quits
// from the frame loop.
void CApp::quit() { g_quitFlag = true; }

void CApp::bringToFront(const wchar_t* url) {
  {
    // CAppForm::FrameMove holds the same section, so this work cannot fall in the middle of a
    // scene step.
    CSingleLock frame(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kFrame), TRUE);
    // RestoreMainWindow places the window from these two settings, so they are refreshed and
    // bounded first.
    ReloadWindowPosition(VS_TLPosX);
    ReloadWindowPosition(VS_TLPosY);
    if (!url) {
      // The same return as the web view's own: the frame's web-view watch brings the 3D view back.
      if (WebViewOpen.load()) RequestReturnFromWebView(0);
      PostProcessEvent(Vekra::BringWindowToFront);
      return;
    }
    const CString text = url;
    // Text recognised as a user group or URL command ends here; anything else is loaded as a room
    // address.
    if (app::DoTryProcessFileAsUserGroupOrURLCommand(text)) return;
    Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(
        std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_RedrawBringWindowToFront), L"CApp::bringToFront", __LINE__, 0);
    if (MainViewState != Vekra::kMainViewStateCity) PostProcessEvent(Vekra::StopLoading);
    (void)DetachFromPartyToTravel();
    app::DoHLGotoVillage(text, 0);
  }
  CFrameRate::GetInstance()->WakeUp();
}
