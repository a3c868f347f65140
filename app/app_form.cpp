#include "app/app_form.h"

#include "app/app_resources.h"
#include "app/app_services.h"
#include "app/cache_limit.h"
#include "app/file_commands.h"
#include "app/history_drop_down.h"
#include "app/party_commands.h"
#include "app/party_handlers.h"
#include "app/screenshot_upload.h"
#include "app/keyboard_input.h"
#include "app/main_view_2d.h"
#include "app/main_view_state.h"
#include "app/menu_hooks.h"
#include "app/main_view_utils.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "core/wnd_hook.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "if3d/manager.h"
#include "net/file_downloader.h"
#include "net/login_mgr.h"
#include "net/texture_cache.h"
#include "net/universe.h"
#include "platform/gdi/gdiplus.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

namespace {

CAppForm* g_view = nullptr;

// The search edit box's place: area 1 of the view's 2D areas.
constexpr RECT kSearchBoxArea{451, 28, 451 + 242, 28 + 19};



// Every high-level event reaches the view while it exists.
void ForwardHLEvent(Vekra::CHLEvent* event) {
  if (g_view && event) g_view->DoProcessHLEvent(event);
}

int SettingInt(int index) { return static_cast<int>(CVekSettings::GetInstance()->GetValue(index)); }

}  // namespace

IMPLEMENT_DYNCREATE(CAppForm, CFormView)

namespace {
constexpr UINT kSpeedSlowCommand = 50042;
constexpr UINT kSpeedMediumCommand = 203;
constexpr UINT kSpeedVeryFastCommand = 205;
}  // namespace

BEGIN_MESSAGE_MAP(CAppForm, CFormView)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_CONTROL(STN_CLICKED, IDC_3D_VIEWPORT, OnViewportClicked)
ON_EN_CHANGE(IDC_SEARCH_EDIT, OnSearchChange)
ON_EN_SETFOCUS(IDC_SEARCH_EDIT, OnSearchSetFocus)
ON_BN_CLICKED(IDC_DEFAULT_FIND, OnFindButton)
ON_WM_MOUSEWHEEL()
ON_WM_NCMOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_MENUSELECT()
ON_WM_SETFOCUS()
ON_COMMAND_RANGE(kMoveForwardsCommand, kMoveShuffleRightCommand, OnMoveCommand)
ON_COMMAND_RANGE(kSpeedMediumCommand, kSpeedVeryFastCommand, OnMoveSpeedCommand)
ON_COMMAND_RANGE(kSpeedSlowCommand, kSpeedSlowCommand, OnMoveSpeedCommand)
ON_COMMAND_RANGE(kCmd3DView, kCmd3DView, OnViewCommand)
ON_COMMAND_RANGE(kCmdLastViewed, kCmdStraightAhead, OnViewCommand)
ON_COMMAND_RANGE(kCmdHelp, kCmdHelp, OnViewCommand)
ON_COMMAND_RANGE(kCmdMapCity, kCmdSubwayMap, OnViewCommand)
ON_COMMAND_RANGE(kCmdSupport, kCmdSupport, OnViewCommand)
ON_COMMAND_RANGE(kCmdFileOpen, kCmdFileOpen, OnFileCommand)
ON_COMMAND_RANGE(kCmdFileSaveAs, kCmdFileSaveAs, OnFileCommand)
ON_COMMAND_RANGE(kCmdSaveScreenshot, kCmdSaveScreenshot, OnFileCommand)
ON_COMMAND_RANGE(kCmdStopLoading, kCmdStopLoading, OnFileCommand)
ON_COMMAND_RANGE(kCmdStopRecording, kCmdStopRecording, OnFileCommand)
ON_COMMAND_RANGE(kCmdExit, kCmdExit, OnFileCommand)
ON_COMMAND_RANGE(kCmdRefreshPlaces, kCmdRefreshWall, OnFileCommand)
ON_COMMAND_RANGE(kCmdPreferences, kCmdPreferences, OnFileCommand)
ON_COMMAND_RANGE(kCmdAbout, kCmdAbout, OnFileCommand)
ON_COMMAND_RANGE(kCmdUploadScreenshot, kCmdUploadAvatar, OnFileCommand)
ON_COMMAND_RANGE(kCmdLoginAsDifferentUser, kCmdChangePassword, OnPartyCommand)
ON_COMMAND_RANGE(kCmdGoHome, kCmdMyScreenGrabs, OnPartyCommand)
ON_COMMAND_RANGE(kCmdBookmarkRoom, kCmdSortBookmarks, OnPartyCommand)
ON_COMMAND_RANGE(kCmdGotoRandomCity, kCmdGotoRandomCity, OnPartyCommand)
ON_COMMAND_RANGE(kCmdViewDemo, kCmdViewDemo, OnPartyCommand)
ON_COMMAND_RANGE(kCmdShowGroups, kCmdShowParties, OnPartyCommand)
ON_COMMAND_RANGE(kCmdActiveParties, kCmdCustomizeAvatar, OnPartyCommand)
ON_COMMAND_RANGE(kCmdSendInvite, kCmdLeaveParty, OnPartyMenuCommand)
ON_COMMAND_RANGE(kCmdStopFollowing, kCmdStopFollowing, OnPartyMenuCommand)
ON_UPDATE_COMMAND_UI_RANGE(kCmdShowGroups, kCmdShowParties, OnUpdatePartyItem)
ON_UPDATE_COMMAND_UI_RANGE(kCmdSendInvite, kCmdLeaveParty, OnUpdatePartyItem)
ON_UPDATE_COMMAND_UI_RANGE(kCmdStopFollowing, kCmdStopFollowing, OnUpdatePartyItem)
ON_UPDATE_COMMAND_UI_RANGE(kCmdCustomizeAvatar, kCmdCustomizeAvatar, OnUpdatePartyItem)
ON_COMMAND_RANGE(kCmdForum, kCmdFaq, OnViewCommand)
ON_COMMAND_RANGE(kCmdTakeTour, kCmdStartingPlaces, OnViewCommand)
ON_COMMAND_RANGE(kCmdNearestSubway, kCmdNearestSubway, OnViewCommand)
ON_COMMAND_RANGE(kCmdAvatarHide, kCmdAvatar50Percent, OnAvatarVisibilityCommand)
ON_COMMAND_RANGE(kCmdAvatarShow, kCmdAvatarShow, OnAvatarVisibilityCommand)
ON_UPDATE_COMMAND_UI_RANGE(kCmdAvatarHide, kCmdAvatar50Percent, OnUpdateAvatarVisibility)
ON_UPDATE_COMMAND_UI_RANGE(kCmdAvatarShow, kCmdAvatarShow, OnUpdateAvatarVisibility)
ON_COMMAND_RANGE(kCmdFullPageView, kCmdFullPageView, OnFullPageView)
END_MESSAGE_MAP()

void CAppForm::OnViewCommand(UINT id) { (void)DoViewMenuCommand(id); }

void CAppForm::EnterWorldControls() {
  if (::IsWindow(m_viewport)) ::SetFocus(m_viewport);
  if (m_searchEdit.GetSafeHwnd()) {
    m_searchEdit.EnableWindow(FALSE);
    m_searchEdit.SetWindowText(L"");
  }
}

BOOL CAppForm::PreTranslateMessage(MSG* msg) {
  if (!msg) return FALSE;
  // The history drop-down holds the keyboard: a click on the view still reaches the view.
  if (msg->message == WM_LBUTTONDOWN && KeyboardFocusTarget == 3) {
    OnLButtonDown(static_cast<UINT>(msg->wParam),
                  CPoint(static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))));
    return TRUE;
  }
  if (msg->message == kVideoGraphMessage && ViewServices().videoGraphEvents) ViewServices().videoGraphEvents();
  if (CView::PreTranslateMessage(msg)) return TRUE;
  // Keys of the form's controls: the dialog navigation dispatches them once, and the in-scene
  // interface's hooks of the viewport pre-translate them once; the base form would navigate again.
  if (msg->hwnd == CFormView::m_hWnd || !::IsChild(CFormView::m_hWnd, msg->hwnd)) return FALSE;
  if (!::IsDialogMessageW(CFormView::m_hWnd, msg)) return FALSE;
  if (::IsWindow(m_viewport)) (void)CWndHookManager::GetInstance()->PreTranslate(m_viewport, msg);
  return TRUE;
}

void CAppForm::OnMoveCommand(UINT id) { (void)DoMenuMove(id); }

void CAppForm::OnMoveSpeedCommand(UINT id) {
  DoHLSetMoveSpeed(id == kSpeedSlowCommand ? 0 : static_cast<int>(id - kSpeedMediumCommand) + 1);
}

CAppForm::CAppForm() : CFormView(IDD_MAIN_FORM) {
  g_view = this;
  m_ready = false;
  m_active = false;
  m_pd3dDevice = nullptr;
  m_windowed = true;
  m_useDepthBuffer = true;
  Vekra::CVekEventMgr::GetInstance()->SetEventProcessCallback(this);
  Vekra::CHLEventsMgr::GetInstance()->AddListenerForAll(&ForwardHLEvent, false);
}

CAppForm::~CAppForm() {
  m_destroying = true;
  // Only the view that loaded the pictures releases them.
  if (m_initialUpdateDone) ReleaseScreenResources();
  Cleanup3DEnvironment();
  GetKeyboardInput().Release();
  if (Vekra::CVekEventMgr::HasInstance()) {
    // Whatever is still queued for the going view is only neutralised: nothing after it runs a step.
    Vekra::CVekEventMgr::GetInstance()->ClearCurrent();
    Vekra::CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
  }
  if (Vekra::CHLEventsMgr::HasInstance()) Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&ForwardHLEvent);
  if (g_view == this) g_view = nullptr;
}

CAppForm* CAppForm::Instance() { return g_view; }

void CAppForm::PostNcDestroy() {
  if (m_inIdleFrame) {
    m_deleteAfterFrame = true;
    return;
  }
  CFormView::PostNcDestroy();
}

void CAppForm::DoDataExchange(CDataExchange* dx) {
  CFormView::DoDataExchange(dx);
  DDX_Control(dx, IDC_SEARCH_EDIT, m_searchEdit);
}

void CAppForm::OnInitialUpdate() {
  if (m_initialUpdateDone) return;
  m_initialUpdateDone = true;
  CFormView::OnInitialUpdate();
  LoadSkinImage(kSkinAllInterface);
  LoadSkinImage(kSkinHistoryArrow);
  CHistoryDropDown::GetInstance()->SetArrowImage(GetSkinImage(kSkinHistoryArrow));

  CWnd* viewport = GetDlgItem(IDC_3D_VIEWPORT);
  m_viewport = viewport ? viewport->GetSafeHwnd() : nullptr;
  if (m_viewport) (void)SetCursorHook().HookWindow(m_viewport);

  // The viewport fills the window below the toolbar band, inside the frame of 1024 x 716.
  CVekSettings* settings = CVekSettings::GetInstance();
  const int startX = SettingInt(VS_3DViewportStartX);
  const int startY = SettingInt(VS_3DViewportStartY);
  const int height = 716 - 2 * GetSystemMetrics(SM_CYDLGFRAME) - startY - GetSystemMetrics(SM_CYCAPTION) -
                     GetSystemMetrics(SM_CYMENUSIZE);
  const int width = 2 * (510 - GetSystemMetrics(SM_CXDLGFRAME));
  settings->SetValue(VS_3DViewportHeight, static_cast<float>(height));
  settings->SetValue(VS_3DViewportWidth, static_cast<float>(width));
  if (viewport) {
    viewport->MoveWindow(startX, startY, width, height);
    viewport->ShowWindow(SW_SHOW);
  }
  if (CWnd* restoring = GetDlgItem(IDC_RESTORING_TEXT)) {
    restoring->MoveWindow(0, 0, 1024, 768);
    restoring->ShowWindow(SW_HIDE);
  }

  SetWindow(m_viewport);
  // Shared and in the background: the keys are read only while the view has the focus anyway.
  CWnd* frame = GetParentFrame();
  (void)GetKeyboardInput().Create(AfxGetInstanceHandle(), frame ? frame->GetSafeHwnd() : GetSafeHwnd(), false);
  (void)app::InitWorld();
  bool created = false;
  TextureCache* textures = TextureCache::GetInstance();
  if (textures->Open(settings->GetText(VS_CacheFolder), created) && created) (void)textures->ImportOrClear(nullptr);

  AddBuiltInDriverRules();
  DoCheckVideoDriver(0);
  if (GetApplicationExitFlag()) return;
  CUniverse::GetInstance()->ClearDriverRules();
  if (!CheckDisplayMode()) {
    g_displayModeAccepted = false;
    SendMessage(WM_CLOSE);
    return;
  }
  if (FAILED(CD3DApplication::Create(nullptr)) || GetApplicationExitFlag()) return;
  // The frame places its window by screen coordinates; the viewport is a child of the view.
  if (viewport) viewport->MoveWindow(startX, startY, width, height);

  m_searchEdit.MoveWindow(&kSearchBoxArea);
  m_searchEdit.LimitText(kSearchBoxLimit);
  m_searchEdit.EnableWindow(FALSE);
  m_searchEdit.SetWindowText(L"");
  if (m_viewport) ::SetFocus(m_viewport);
  // Only the interfaces built up to here may fall back to the checkered texture.
  IF3D::CManager::DisableDefaultImageTexture();
}

// ---- the Direct3D frame's operations ----

HRESULT CAppForm::AdjustWindowForChange() {
  // The frame always runs windowed: render into the viewport.
  SetWindow(m_viewport);
  return S_OK;
}

HRESULT CAppForm::ConfirmDevice(D3DCAPS8* caps, DWORD behavior, D3DFORMAT format) {
  if (!(caps->SrcBlendCaps & D3DPBLENDCAPS_ONE) || !(caps->DestBlendCaps & D3DPBLENDCAPS_ONE)) return E_FAIL;
  if ((behavior & 0xC0) && caps->MaxPointSize <= 1.0f) return E_FAIL;
  return CD3DApplication::ConfirmDevice(caps, behavior, format);
}

HRESULT CAppForm::OneTimeSceneInit() {
  if (m_viewport) ::SetFocus(m_viewport);
  return S_OK;
}

HRESULT CAppForm::InitDeviceObjects() {
  m_deviceInvalidated = false;
  return FAILED(app::ControllerInitDeviceObjects(m_pd3dDevice)) ? E_FAIL : S_OK;
}

HRESULT CAppForm::RestoreDeviceObjects() {
  CSingleLock device(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kControllerView), TRUE);
  DispatchEventNow(Vekra::HLE_Int_InModalDialogOn);
  const bool displayOk = CheckDisplayMode();
  DispatchEventNow(Vekra::HLE_Int_InModalDialogOff);
  if (!displayOk) {
    g_quitFlag = true;
    return E_FAIL;
  }
  if (CWnd* main = AfxGetMainWnd()) {
    const int x = std::max(0, static_cast<int>(g_viewPlacementRect.left) - GetSystemMetrics(SM_CXDLGFRAME));
    const int y = std::max(0, static_cast<int>(g_viewPlacementRect.top) -
                                  (GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION) +
                                   GetSystemMetrics(SM_CYMENUSIZE) + 1));
    main->MoveWindow(x, y, 1024, 721, FALSE);
  }
  if (!::IsWindow(m_viewport)) {
    g_quitFlag = true;
    return E_FAIL;
  }
  D3DDISPLAYMODE mode{};
  if (m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(m_currentAdapter, &mode))) {
    g_displayColourDepth = (mode.Format == D3DFMT_X8R8G8B8 || mode.Format == D3DFMT_A8R8G8B8) ? 32 : 16;
  }
  if (FAILED(app::ControllerRestoreDeviceObjects(m_pd3dDevice))) {
    g_quitFlag = true;
    return E_FAIL;
  }
  if (m_deviceInvalidated) {
    if (m_cityReentry) {
      // Back to the city as it was shown: the map when the map was up, else the 3D world.
      SetViewActivity(PreviousView == 2 ? 2 : 0);
    } else if (MainViewState != 6) {
      PostProcessEvent(Vekra::StopLoading);
    }
  }
  m_cityReentry = false;
  m_deviceInvalidated = false;
  m_deviceCheckMark = false;
  m_afterRestore = true;
  if (CWnd* restoring = GetDlgItem(IDC_RESTORING_TEXT)) restoring->ShowWindow(SW_HIDE);
  m_searchEdit.ShowWindow(SW_SHOW);
  ::ShowWindow(m_viewport, SW_SHOW);
  return S_OK;
}

HRESULT CAppForm::FrameMove() {
  CSingleLock frame(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kFrame), TRUE);
  return DoUpdateFrameMove();
}

HRESULT CAppForm::Render() {
  ++m_renderCalls;
  if (m_deviceCheckMark) return E_FAIL;
  if (!ApplicationHasFocus && !Vekra::CGroups::GetInstance()->IsInGroup()) {
    // Out of focus a frame is drawn only now and then, and never presented twice.
    if (OutOfFocusSeconds > kOutOfFocusFrameSeconds) {
      if (SUCCEEDED(app::ControllerRender(m_pd3dDevice))) {
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
        ++m_framesDrawn;
      }
      OutOfFocusSeconds = 0.0f;
    }
    return E_FAIL;
  }
  // The history drop-down is painted over the last frame; a new one would cover it.
  if (KeyboardFocusTarget == 3) return E_FAIL;
  if (!m_firstRenderSkipped) {
    // The first frame after start comes before the window has its final place.
    m_firstRenderSkipped = true;
    return E_FAIL;
  }
  if (FAILED(app::ControllerRender(m_pd3dDevice))) return E_FAIL;
  ++m_framesDrawn;
  if (m_cityFrameMarker) {
    m_cityFrameMarker = false;
    if (m_viewport) ::SetFocus(m_viewport);
    PostProcessEvent(Vekra::EnterCity3DVisible);
  }
  return S_OK;
}

HRESULT CAppForm::InvalidateDeviceObjects() {
  if (IsActive()) {
    DoCheckVideoDriver(1);
    if (GetApplicationExitFlag()) return E_FAIL;
  }
  CSingleLock device(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kControllerView), TRUE);
  if (m_destroying) return FAILED(app::ControllerInvalidateDeviceObjects()) ? E_FAIL : S_OK;
  m_deviceInvalidated = true;
  m_deviceCheckMark = true;
  if (FAILED(app::ControllerInvalidateDeviceObjects())) return E_FAIL;
  // A load under way cannot go on without the device: it is stopped, and taken up again after
  // the restore.
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  m_cityReentry = false;
  if (MainViewState == 6) {
    // The universe request goes on by itself.
  } else if (MainViewState >= 9 && MainViewState <= 25) {
    PostProcessEvent(Vekra::StopLoading);
    events->ProcessEvents(0.0f);
  } else if (InCity) {
    m_cityReentry = true;
    SetViewActivity(3);
  } else if (MainViewState != 0 && MainViewState != 1 && MainViewState != 6) {
    PostProcessEvent(Vekra::StopLoading);
    events->ProcessEvents(0.0f);
  }
  return S_OK;
}

HRESULT CAppForm::DeleteDeviceObjects() { return FAILED(app::ControllerDeleteDeviceObjects()) ? E_FAIL : S_OK; }

// ---- the frame ----

HRESULT CAppForm::DoUpdateFrameMove() {
  FrameDeltaSeconds = m_elapsedTime;

  CLoginMgr* login = CLoginMgr::GetInstance();
  const std::int32_t loginState = login->GetLoginState();
  if (loginState != 7 && loginState != 8) {
    if (loginState == 6) SetApplicationExitFlag(true);
    login->LoginStep();
  }
  Vekra::CFileDownloader::GetInstance()->ReapFinishedThreads();

  if (g_quitFlag || GetApplicationExitFlag()) {
    app::DoQuitApplication();
    return S_OK;
  }
  if (m_afterRestore) {
    // The time spent restoring is no time of the scene.
    m_afterRestore = false;
    FrameDeltaSeconds = 0.0f;
  }
  if (PowerResumed) {
    // Once per resume: the program may not have come back whole.
    PowerResumed = false;
    CString text, caption;
    (void)LoadStringByIndex(98, text);
    (void)LoadStringByIndex(99, caption);
    DispatchEventNow(Vekra::HLE_Int_InModalDialogOn);
    (void)MessageBoxW(nullptr, plat::Format(text.GetString(), kProductName).c_str(), caption.GetString(),
                      MB_TASKMODAL | MB_ICONWARNING | MB_SETFOREGROUND);
    DispatchEventNow(Vekra::HLE_Int_InModalDialogOff);
  }

  DoCheckIfSignalMousePosition(AfxGetMainWnd());
  DoInputFrame(AfxGetMainWnd());
  DoRouteClick();
  InMenuLoop = false;
  DoWebViewWatch();
  Vekra::CHLEventMsgFlow::GetInstance()->PumpEvents();
  if (m_postScreenshotRequested) {
    m_postScreenshotRequested = false;
    DoPostScreenShotNow(0);
  }
  if (m_postAvatarRequested) {
    m_postAvatarRequested = false;
    DoPostAvatarNow();
  }
  Vekra::CVekEventMgr::GetInstance()->ProcessEvents(FrameDeltaSeconds);
  DoDeferredRepaint();
  if (MenuActivitySeen) {
    // The time a menu was open is no time of the scene, and the menu drew over the 2D layer.
    MenuActivitySeen = false;
    FrameDeltaSeconds = 0.0f;
    m_viewCapture.MarkScreenshotSaved();
  }
  DoWindowPositionCheck();

  if (!InCity || CurrentView == 3) {
    DoOutOfCityUpdate(FrameDeltaSeconds);
    if (FAILED(app::ControllerFrameMove(FrameDeltaSeconds))) return E_FAIL;
    DoToolbarStep();
    UpdateMouseIcon();
    UpdateMainView2D();
  } else if (ApplicationHasFocus) {
    (void)DoCacheLimitCheck();
    DoTaxiButtonHover(FrameDeltaSeconds);
    // Runs the 3D world's keys (unless the search box has them) and the district map's arrows.
    UpdateMainView2D();
    if (FAILED(app::ControllerFrameMove(FrameDeltaSeconds))) return E_FAIL;
    if (m_searchRequested) {
      m_searchRequested = false;
      DoStartSearch();
    }
  } else {
    OutOfFocusSeconds += FrameDeltaSeconds;
    if (FAILED(app::ControllerFrameMove(FrameDeltaSeconds))) return E_FAIL;
    plat::Sleep(100);
  }
  return S_OK;
}

bool CAppForm::DoIdleFrame(CWnd* mainWindow) {
  if (!mainWindow || !::IsWindow(mainWindow->GetSafeHwnd())) return false;
  if (mainWindow->IsIconic()) {
    RedrawNeeded = true;
    m_minimised = true;
    m_deviceCheckMark = true;
  } else if (m_minimised) {
    m_minimised = false;
    m_deviceCheckMark = false;
  } else if (m_deviceCheckMark && !m_deviceInvalidated) {
    return true;
  }

  if (HasResetFailed()) {
    const CString caption = plat::Format(L"Close %s", kProductName).c_str();
    CString text;
    (void)LoadStringByIndex(277, text);
    text = plat::Format(text.GetString(), kProductName, kProductName, kProductName).c_str();
    MessageBoxW(nullptr, text, caption, MB_TASKMODAL | MB_ICONHAND);
    app::DoQuitApplication();
    return true;
  }

  if (!m_startupRepaintArmed) {
    // The first pass asks the overlay for one full repaint once the window has its place.
    m_startupRepaintArmed = true;
    StartupRepaintCount = 1;
  }
  // The main window may be destroyed (and its object deleted) inside the frame step.
  const HWND main = mainWindow->GetSafeHwnd();
  if (IsReady() && !GetApplicationExitFlag()) {
    (void)CheckDeviceWhileFullscreen();
    m_inIdleFrame = true;
    (void)Render3DEnvironment(false);
    m_inIdleFrame = false;
    if (m_deleteAfterFrame) {
      // Closed during the step: the close has asked the loop to end already.
      delete this;
      return true;
    }
    if (GetApplicationExitFlag()) app::DoQuitApplication();
  }
  if (!::IsWindow(main)) return false;

  if (::GetForegroundWindow() == ::GetLastActivePopup(main)) {
    m_firstPass = false;
    SetApplicationFocus(true);
  } else {
    m_firstPass = true;
    SetApplicationFocus(false);
  }
  return true;
}

void CAppForm::SetApplicationFocus(bool active) {
  if (active == ApplicationHasFocus) return;
  DispatchEventNow(active ? Vekra::HLE_Int_InFocus : Vekra::HLE_Int_OutOfFocus);
  ApplicationHasFocus = active;
  const LONGLONG now = static_cast<LONGLONG>(plat::TickCount64());
  if (active) {
    m_outOfFocusTotalMs += now - m_focusLostAt;
    // Only a ride that the loss stopped goes on; one the user paused stays paused.
    if (m_rideStoppedByFocus && app::CLValue(CLOp::TaxiRideState) == 2) ResumeRideStoppedByFocus();
    else (void)app::CL(CLOp::ClearStopFlag);
    m_rideStoppedByFocus = false;
    RedrawNeeded = true;
  } else {
    if (app::CLValue(CLOp::TaxiRideState) == 1) {
      m_rideStoppedByFocus = true;
      (void)app::CL(CLOp::StopTaxiRide);
    }
    m_focusLostAt = now;
  }
}

void CAppForm::ResumeRideStoppedByFocus() {
  // A ride to a position goes on to it, never to an earlier destination quad; a ride to a quad
  // starts again for its quad, which becomes the destination.
  const bool asItIs = app::CLValue(CLOp::PendingTargetKind) == 1;
  if (!asItIs) {
    DestinationQuadId = app::CLValue(CLOp::PendingTargetQuad);
    if (DestinationQuadId == 0) {
      StatusLineState = 12;
      return;
    }
    (void)app::CL(CLOp::SetPendingTargetQuad, DestinationQuadId);
  }
  (void)app::CL(CLOp::ContinuePendingMove, 0);
  SubwayMapShown = false;
  ViewChangePending = true;
  SetViewActivity(0);
}

void CAppForm::RestoreMainWindow() {
  CWnd* main = AfxGetMainWnd();
  if (!main) return;
  main->MoveWindow(SettingInt(VS_TLPosX), SettingInt(VS_TLPosY), 1024, 721, FALSE);
  if (main->IsIconic()) main->ShowWindow(SW_RESTORE);
  if (!main->IsWindowVisible()) main->ShowWindow(SW_SHOW);
  main->BringWindowToTop();
  main->SetForegroundWindow();
  main->UpdateWindow();
}

void CAppForm::DoWindowPositionCheck() {
  CWnd* main = AfxGetMainWnd();
  if (!main || main->IsIconic()) return;
  if (!m_lastKnownSet) {
    m_lastKnownRect = g_mainWindowRect;
    m_lastKnownSet = true;
  }
  GetWindowRect(&g_viewPlacementRect);
  const RECT& r = g_viewPlacementRect;
  if ((r.bottom == m_lastKnownRect.bottom && r.left == m_lastKnownRect.left && !RedrawNeeded) ||
      !::IsWindow(m_viewport)) {
    return;
  }
  const int x = r.left - GetSystemMetrics(SM_CXDLGFRAME);
  int y = r.top - GetSystemMetrics(SM_CYDLGFRAME) - GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYMENUSIZE);
  if (y == 1) y = 0;
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_TLPosX, static_cast<float>(x));
  settings->SetValue(VS_TLPosY, static_cast<float>(y));
  (void)settings->SaveSetting(VS_TLPosX);
  (void)settings->SaveSetting(VS_TLPosY);
  RepaintMainView(true, true);
  m_lastKnownRect = r;
  if (ApplicationHasFocus) RedrawNeeded = false;
}

void CAppForm::DoDeferredRepaint() {
  // The communication layer moves the screen state and the view on its own too: a change seen
  // here asks for the same repaint as the view's own state setter.
  if (MainViewState != m_seenState || CurrentView != m_seenView) {
    m_seenState = MainViewState;
    m_seenView = CurrentView;
    m_repaintRequested = true;
  }
  if (!m_repaintRequested || !::IsWindow(m_viewport)) return;
  const bool full = m_repaintFull;
  m_repaintRequested = m_repaintFull = false;
  RepaintMainView(full, full);
}

