// The application shell in the window model, without a display: start-up, the idle frame loop,
// the window's stored place, the quit from another thread and the start argument.
#include "app/app.h"

#include <gtest/gtest.h>

#include "webview/thread_context.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "app/app_form.h"
#include "app/app_module.h"
#include "app/app_resources.h"
#include "app/app_services.h"
#include "app/cache_limit.h"
#include "app/city_search.h"
#include "app/keyboard_input.h"
#include "app/loading_state.h"
#include "app/history_drop_down.h"
#include "app/main_view_2d.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_painters.h"
#include "app/main_view_utils.h"
#include "app/menu_hooks.h"
#include "app/movement.h"
#include "app/shell_services.h"
#include "app/skin_images.h"
#include "app/splash.h"
#include "app/status_line.h"
#include "app/map_pick.h"
#include "app/map_transform.h"
#include "app/view_input.h"
#include "if3d/image_manager.h"
#include "events/demo_input.h"
#include "app/view_switching.h"
#include "city/media_players.h"
#include "core/settings.h"
#include "platform/ui/answerer.h"
#include "core/wnd_hook.h"
#include "events/recorder_mode.h"
#include "platform/input/input.h"
#include "platform/time/time.h"
#include "platform/ui/screen.h"
#include <SDL2/SDL_scancode.h>
#include "engine/d3d_app.h"
#include "events/hl_events_mgr.h"
#include "events/demo_player.h"
#include "events/demo_records.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "net/texture_cache.h"
#include "platform/registry/registry.h"
#include "platform/ui/cursor.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/support/test_support.h"

namespace {

// What the shell's services saw.
struct Calls {
  std::atomic<int> renders{0};
  std::atomic<int> frameMoves{0};
  std::atomic<int> quits{0};
  std::atomic<int> afterStart{0};
  std::atomic<bool> renderFails{false};
  // The frame step closes the main window, as a close message pumped by a wait inside it does.
  bool closeInFrameStep = false;
  std::vector<std::wstring> villages;
  int cacheSpace = 0;
};
Calls* g_calls = nullptr;

void SetUpServices(Calls& calls) {
  g_calls = &calls;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.createMainController = [] {
    bool needsSaving = false;
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser |
                                      CVekSettings::kLocalMachine);
    settings->LoadAllSettings(&needsSaving);
  };
  controller.initWorld = [] { return S_OK; };
  controller.initDeviceObjects = [](IDirect3DDevice8*) { return S_OK; };
  controller.restoreDeviceObjects = [](IDirect3DDevice8*) { return S_OK; };
  controller.invalidateDeviceObjects = [] { return S_OK; };
  controller.deleteDeviceObjects = [] { return S_OK; };
  controller.frameMove = [](float) {
    ++g_calls->frameMoves;
    if (std::exchange(g_calls->closeInFrameStep, false)) AfxGetMainWnd()->SendMessage(WM_CLOSE);
    return S_OK;
  };
  controller.render = [](IDirect3DDevice8* device) {
    ++g_calls->renders;
    return device && !g_calls->renderFails ? S_OK : E_FAIL;
  };
  AppCommunicationServices communication;
  communication.doQuitApplication = [] {
    ++g_calls->quits;
    if (CWnd* main = AfxGetMainWnd()) {
      main->ShowWindow(SW_HIDE);
      main->PostMessage(WM_CLOSE);
    }
  };
  communication.doHLGotoVillage = [](const CString& url, int) { g_calls->villages.emplace_back(url.GetString()); };
  communication.checkCacheSpace = [] { return g_calls->cacheSpace; };
  SetAppCommunicationServices(std::move(communication));
  SetAppStartServices({[] {
    ++g_calls->afterStart;
    EndSplash();
    if (CAppForm* view = CAppForm::Instance()) view->RestoreMainWindow();
  }});
}

void ClearServices() {
  vektest::TestAppControllerHost().Reset();
  SetAppCommunicationServices({});
  SetAppStartServices({});
  g_calls = nullptr;
}

class ShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    ForgetStoredSettings();
    ResetShellState();
    ResetD3DAppProcessState();
    SetUpServices(calls);
    // As the program wires it: the login manager the frame steps is made listening.
    RegisterLoginShellServices();
    plat::SetCommandLine(0, nullptr);
  }
  void TearDown() override {
    if (CWnd* main = AfxGetMainWnd()) main->DestroyWindow();
    app.reset();
    ClearServices();
    Vekra::CVekEventMgr::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    TextureCache::DestroyInstance();
    CHistoryDropDown::DestroyInstance();
    GetLoadingState() = CLoadingState();
    ForgetStoredSettings();
    ResetShellState();
    ResetD3DAppProcessState();
    plat::SetCommandLine(0, nullptr);
  }
  // A case's stored window place (and any other setting) must not reach the next start.
  static void ForgetStoredSettings() {
    (void)plat::RegDeleteTree(plat::Hive::CurrentUser, CVekSettings::kKeyPath);
    (void)plat::RegDeleteTree(plat::Hive::LocalMachine, CVekSettings::kKeyPath);
  }
  void Start() {
    app = std::make_unique<CApp>();
    ASSERT_TRUE(app->InitInstance());
  }
  Calls calls;
  std::unique_ptr<CApp> app;
};

TEST_F(ShellTest, StartsShowsTheMainWindowAndRendersEveryIdlePass) {
  CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString((vektest::SourceDir() / "data").wstring().c_str()));
  IF3D::CImageManager::GetInstance()->SetFallbackEnabled(true);
  Start();
  EXPECT_FALSE(IF3D::CImageManager::GetInstance()->FallbackEnabled()) << "interfaces built from now on show no checkers";
  IF3D::CImageManager::GetInstance()->SetFallbackEnabled(true);
  EXPECT_TRUE(IsVideoEnabled()) << "videos on quads may play";
  EXPECT_TRUE(IsAudioEnabled()) << "rooms' music may play";
  CWnd* main = AfxGetMainWnd();
  ASSERT_NE(main, nullptr);
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsReady());
  EXPECT_EQ(calls.afterStart, 1);
  EXPECT_TRUE(g_startedFlag);

  // The window: at (0, 0), 1024 x 721, its title and the menu bar, shown by the start.
  RECT r{};
  main->GetWindowRect(&r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 721);
  CString title;
  main->GetWindowText(title);
  EXPECT_EQ(title, CString(L" Vek "));
  EXPECT_TRUE(main->IsWindowVisible());
  HMENU menu = ::GetMenu(main->GetSafeHwnd());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(plat::MenuItemText(menu, 0), L"&File");
  // "Stop &recording" is taken out of the File menu at start.
  EXPECT_EQ(::GetMenuState(menu, 249, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_NE(::GetMenuState(menu, 239, MF_BYCOMMAND), static_cast<UINT>(-1));

  // The viewport: client (0, 93) of the view, 1020 x 570.
  RECT vp{};
  ::GetWindowRect(view->ViewportWindow(), &vp);
  POINT corner{vp.left, vp.top};
  ::ScreenToClient(view->GetSafeHwnd(), &corner);
  EXPECT_EQ(corner.x, 0);
  EXPECT_EQ(corner.y, 93);
  EXPECT_EQ(vp.right - vp.left, 1020);
  EXPECT_EQ(vp.bottom - vp.top, 570);

  // The first render after start fails once without drawing; every later pass draws.
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(app->OnIdle(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the frame timer must move
  }
  EXPECT_EQ(view->RenderCalls(), 21);
  EXPECT_EQ(calls.renders, 20);
  EXPECT_EQ(view->FramesDrawn(), 20);
  EXPECT_GE(calls.frameMoves, 20);


  // A second initial update does nothing.
  const int renders = view->RenderCalls();
  view->OnInitialUpdate();
  EXPECT_TRUE(view->IsReady());
  EXPECT_EQ(view->RenderCalls(), renders);
}

// The time a menu stayed open does not move the scene: the frame after menu activity takes none.
TEST_F(ShellTest, TheFrameAfterAMenuTakesNoTime) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  Start();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(app->OnIdle(i));
    clock.AdvanceMs(5);
  }
  ::SendMessageW(AfxGetMainWnd()->GetSafeHwnd(), WM_MENUSELECT, 0, 0);
  ASSERT_TRUE(MenuActivitySeen);
  clock.AdvanceMs(20);
  ASSERT_TRUE(app->OnIdle(3));
  EXPECT_FALSE(MenuActivitySeen);
  EXPECT_EQ(FrameDeltaSeconds, 0.0f);
  clock.AdvanceMs(20);
  ASSERT_TRUE(app->OnIdle(4));
  EXPECT_GT(FrameDeltaSeconds, 0.0f) << "the next one moves again";
}

TEST_F(ShellTest, APaintDrawsAFrameAtOnceOrShowsTheRestoringTextWhileTheDeviceIsLost) {
  Start();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  CWnd* restoring = view->GetDlgItem(IDC_RESTORING_TEXT);
  ASSERT_NE(restoring, nullptr);
  calls.renderFails = true;
  view->SendMessage(WM_PAINT);
  EXPECT_TRUE(restoring->IsWindowVisible());
  EXPECT_FALSE(::IsWindowVisible(view->ViewportWindow()));

  calls.renderFails = false;
  OutOfFocusSeconds = 0.0f;
  const int drawn = view->FramesDrawn();
  view->SendMessage(WM_PAINT);
  EXPECT_EQ(view->FramesDrawn(), drawn + 1);
  EXPECT_FALSE(restoring->IsWindowVisible());
  EXPECT_TRUE(::IsWindowVisible(view->ViewportWindow()));
  // The next out-of-focus render step draws at once.
  EXPECT_EQ(OutOfFocusSeconds, 15.0f);
}

// A device lost while a city shows puts up the loading screen; the restore goes back to the view
// the user had (the map here) without stopping anything.
TEST_F(ShellTest, ADeviceLostInACityComesBackToTheViewItShowed) {
  Start();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  InCity = true;
  MainViewState = 26;
  CurrentView = 2;
  PreviousView = 0;
  ASSERT_EQ(view->InvalidateDeviceObjects(), S_OK);
  EXPECT_EQ(CurrentView, 3);
  ASSERT_EQ(view->RestoreDeviceObjects(), S_OK);
  EXPECT_EQ(CurrentView, 2);
  EXPECT_FALSE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::StopLoading, nullptr, nullptr,
                                                             Vekra::VEK_LIST_BOTH))
      << "the city stays";
  InCity = false;
}

// The view taking the keyboard back (from the search box or another window) repaints the map.
TEST_F(ShellTest, TheViewRegainingTheFocusRepaintsTheMap) {
  Start();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  MapRepaintNow = false;
  view->SendMessage(WM_SETFOCUS);
  EXPECT_TRUE(MapRepaintNow);
}

// After the machine resumed from a suspend the next frame warns once that the program may need a
// restart.
TEST_F(ShellTest, AResumeFromSuspendIsToldOnce) {
  auto answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answers};
  Start();
  HWND main = AfxGetMainWnd()->GetSafeHwnd();
  ::SendMessageW(main, WM_POWERBROADCAST, 0, 0);  // query suspend
  ::SendMessageW(main, WM_POWERBROADCAST, 7, 0);  // resumed
  ASSERT_TRUE(app->OnIdle(0));
  ASSERT_TRUE(app->OnIdle(1));
  const auto boxes = answers->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].box.caption, CString(L"Suspend warning"));
  EXPECT_EQ(boxes[0].box.text,
            CString(L"The computer has resumed from a suspended state. If Vek does not respond, please restart it."));
}

TEST_F(ShellTest, AWindowClosedDuringTheFrameStepKeepsTheViewToTheStepsEnd) {
  Start();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->OnIdle(i));
  const int renders = calls.renders;
  calls.closeInFrameStep = true;
  EXPECT_TRUE(app->OnIdle(3));
  // The step went on to draw with its view, which went once the step was over.
  EXPECT_EQ(calls.renders, renders + 1);
  EXPECT_EQ(CAppForm::Instance(), nullptr);
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  EXPECT_EQ(app->ExitCode(), 0);
}

TEST_F(ShellTest, AStoredTopOfOneBecomesZero) {
  Start();
  CWnd* main = AfxGetMainWnd();
  CAppForm* view = CAppForm::Instance();
  CVekSettings* settings = CVekSettings::GetInstance();
  const struct {
    int x, y;
    float storedX, storedY;
  } cases[] = {{5, 1, 5, 0}, {7, 2, 7, 2}, {0, 0, 0, 0}, {30, 1, 30, 0}};
  for (const auto& c : cases) {
    main->MoveWindow(c.x, c.y, 1024, 721, FALSE);
    view->DoWindowPositionCheck();
    EXPECT_EQ(settings->GetValue(VS_TLPosX), c.storedX) << c.x << "," << c.y;
    EXPECT_EQ(settings->GetValue(VS_TLPosY), c.storedY) << c.x << "," << c.y;
    ASSERT_TRUE(settings->LoadSetting(VS_TLPosY));
    EXPECT_EQ(settings->GetValue(VS_TLPosY), c.storedY) << "as saved";
  }
}

TEST_F(ShellTest, TheQuitFlagFromAnotherThreadEndsTheLoopWithZero) {
  Start();
  std::thread quitter([this] {
    while (calls.renders < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app->quit();
  });
  const int code = app->Run();
  quitter.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(app->ExitCode(), 0);
  EXPECT_GE(calls.renders, 20);
  EXPECT_GE(calls.quits, 1);
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  EXPECT_FALSE(g_startedFlag);
  // The shut-down saved the window's place in the current user's hive.
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::CurrentUser, CVekSettings::kKeyPath), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(key.QueryInfo(L"TLPosX", type, size), ERROR_SUCCESS);
  EXPECT_EQ(key.QueryInfo(L"TLPosY", type, size), ERROR_SUCCESS);
}

// The page bridge's end (its web view died while shown) ends the program's loop as the quit
// flag does.
TEST_F(ShellTest, TheBridgesEndEndsTheLoop) {
  Start();
  ThreadContext& context = *ThreadContext::GetInstance();
  std::thread ender([this, &context] {
    while (calls.renders < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    context.appRunning = false;
  });
  const int code = app->Run();
  ender.join();
  context.appRunning = true;
  EXPECT_EQ(code, 0);
  EXPECT_GE(calls.quits, 1);
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(ShellTest, BringToFrontClampsTheStoredPlaceAndLoadsTheHandedOverText) {
  Start();
  CVekSettings* settings = CVekSettings::GetInstance();
  const struct {
    float stored, kept;
  } cases[] = {{-600, 0}, {1700, 0}, {-512, -512}, {1600, 1600}, {12, 12}};
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  for (const auto& c : cases) {
    settings->SetValue(VS_TLPosX, c.stored);
    settings->SetValue(VS_TLPosY, c.stored);
    ASSERT_TRUE(settings->SaveSetting(VS_TLPosX));
    ASSERT_TRUE(settings->SaveSetting(VS_TLPosY));
    events->ClearCurrent();
    app->bringToFront(nullptr);
    EXPECT_EQ(settings->GetValue(VS_TLPosX), c.kept) << c.stored;
    EXPECT_EQ(settings->GetValue(VS_TLPosY), c.kept) << c.stored;
  }
  // Without a text only BringWindowToFront is posted.
  EXPECT_TRUE(events->FindEvent(Vekra::BringWindowToFront, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  EXPECT_FALSE(events->FindEvent(Vekra::StopLoading, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  EXPECT_TRUE(calls.villages.empty());

  // With one, the current load stops (not in a city) and the text is loaded.
  app->bringToFront(L"https://a/b");
  EXPECT_TRUE(events->FindEvent(Vekra::StopLoading, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  ASSERT_EQ(calls.villages.size(), 1u);
  EXPECT_EQ(calls.villages[0], L"https://a/b");
}

TEST_F(ShellTest, BringToFrontReturnsFromTheWebViewAndDetachesAFollower) {
  Start();
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  // Without a text, an open web view is asked to return as its own return would (kind 0).
  WebViewOpen = true;
  WebViewReturnKind = 3;
  events->ClearCurrent();
  app->bringToFront(nullptr);
  EXPECT_TRUE(WebViewReturnRequested.load());
  EXPECT_EQ(WebViewReturnKind.load(), 0);
  EXPECT_TRUE(events->FindEvent(Vekra::BringWindowToFront, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  WebViewOpen = false;
  WebViewReturnRequested = false;

  // A follower handed a text leaves its leader before the text loads.
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  groups.m_inGroup = true;
  groups.m_ownMode = Vekra::Mode_Catchup;
  app->bringToFront(L"https://a/c");
  EXPECT_TRUE(groups.IsDetachedMode());
  EXPECT_TRUE(Vekra::CHLEventsMgr::GetInstance()->CancelEvents(Vekra::HLE_Int_ShowDetachedInfo));
  ASSERT_EQ(calls.villages.size(), 1u);
  EXPECT_EQ(calls.villages[0], L"https://a/c");
  Vekra::CGroups::DestroyInstance();
}

TEST_F(ShellTest, TheGoAndSpeedMenusReachTheView) {
  Start();
  CWnd* main = AfxGetMainWnd();
  ASSERT_NE(main, nullptr);
  main->SendMessage(WM_COMMAND, 186, 0);  // Right turn (right arrow)
  EXPECT_TRUE(GetKeyboardInput().IsKeyDown(CKeyboardInput::kKeyRight));
  EXPECT_TRUE(MenuMoveActive);
  main->SendMessage(WM_COMMAND, 50042, 0);  // Slow
  main->SendMessage(WM_COMMAND, 205, 0);    // Very fast
  std::vector<int> speeds;
  static std::vector<int>* s_speeds = nullptr;
  s_speeds = &speeds;
  Vekra::CHLEventsMgr::GetInstance()->AddListener(
      [](Vekra::CHLEvent* event) {
        std::int32_t level = -1;
        (void)event->GetParamInt(L"Speed", &level);
        s_speeds->push_back(level);
      },
      Vekra::HLE_ChangeSpeed);
  Vekra::CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  EXPECT_EQ(speeds, (std::vector<int>{0, 3}));
  // The view's handler took the last one.
  EXPECT_EQ(MoveSpeedLevel, 3);
  Vekra::CHLEventsMgr::DestroyInstance();
}

struct RoutedClick {
  int button, x, y;
};
std::vector<RoutedClick>* g_routed = nullptr;
void RecordRoutedClick(std::uint16_t button, int x, int y) { g_routed->push_back({button, x, y}); }

TEST_F(ShellTest, AClickIsRoutedOnceInTheNextFrameAtThatFramesMousePosition) {
  Start();
  CWnd* main = AfxGetMainWnd();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  std::vector<RoutedClick> routed;
  g_routed = &routed;
  SetClickRouter(&RecordRoutedClick);

  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  // The mouse moved on before the frame: the click takes the frame's position.
  POINT at{200, 300};
  view->ClientToScreen(&at);
  plat::input::NotePointer(at.x, at.y);
  view->DoInputFrame(main);
  EXPECT_EQ(FrameClick, kClickLeft);
  view->DoRouteClick();
  view->DoInputFrame(main);
  view->DoRouteClick();
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0].button, kClickLeft);
  EXPECT_EQ(routed[0].x, 200);
  EXPECT_EQ(routed[0].y, 300);

  // A right click routes a right click; its release asks for the context menu at a screen point.
  view->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 9));
  view->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(7, 9));
  POINT release{7, 9};
  view->ClientToScreen(&release);
  EXPECT_TRUE(ContextMenuRequest);
  EXPECT_EQ(ContextMenuPoint.x, release.x);
  EXPECT_EQ(ContextMenuPoint.y, release.y);
  view->DoInputFrame(main);
  view->DoRouteClick();
  ASSERT_EQ(routed.size(), 2u);
  EXPECT_EQ(routed[1].button, kClickRight);

  // The wheel in the world sets the option towards or away from the user; in the map, nothing.
  view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(MenuOptionCode, kMenuOptionWheelTowards);
  view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(MenuOptionCode, kMenuOptionWheelAway);
  MenuOptionCode = 0;
  CurrentView = 2;
  view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(MenuOptionCode, 0);
  SetClickRouter(nullptr);
  g_routed = nullptr;
}

TEST_F(ShellTest, AKeptStartArgumentBecomesTheUrlTarget) {
  const char* args[] = {"\"https://a/b\""};
  plat::SetCommandLine(1, args);
  Start();
  CString url;
  GetLoadingState().GetUrl(&url);
  EXPECT_EQ(url, CString(L"https://a/b"));
  EXPECT_TRUE(GetLoadingState().IsActive());
  EXPECT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::GoingToStartInVek, nullptr, nullptr,
                                                            Vekra::VEK_LIST_BOTH));
  GetLoadingState().Clear();
}

TEST_F(ShellTest, RegistrationSwitchesEndTheStartWithoutAWindow) {
  const std::wstring appIdKey = std::wstring(L"AppID\\") + kVekAppId;
  for (const char* flag : {"/RegServer", "/UnregServer"}) {
    const char* args[] = {flag};
    plat::SetCommandLine(1, args);
    app = std::make_unique<CApp>();
    EXPECT_FALSE(app->InitInstance()) << flag;
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    plat::RegKey key;
    const bool registered = std::string(flag) == "/RegServer";
    EXPECT_EQ(key.Open(plat::Hive::ClassesRoot, appIdKey) == ERROR_SUCCESS, registered) << flag;
    EXPECT_EQ(key.Open(plat::Hive::ClassesRoot, L"AppID") == ERROR_SUCCESS, true) << "AppID itself stays";
    app.reset();
  }
  // An embedded start makes no window and stays.
  const char* args[] = {"/Embedding"};
  plat::SetCommandLine(1, args);
  app = std::make_unique<CApp>();
  EXPECT_TRUE(app->InitInstance());
  EXPECT_TRUE(app->IsEmbedded());
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(ShellTest, ASecondStartThatFindsAnOwnerGivesUp) {
  SetAppSingleInstanceServices({[](const CString&) { return false; }});
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  app = std::make_unique<CApp>();
  const ULONGLONG before = plat::TickCount64();
  EXPECT_EQ(app->RunApplication(), -1);
  // It gives the owner a second before it ends.
  EXPECT_EQ(plat::TickCount64() - before, 1000u);
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  SetAppSingleInstanceServices({});
}

TEST(StartArgument, KeptTexts) {
  vektest::TempDir tmp;
  vektest::WriteFile(tmp / "empty.vkx", "");
  vektest::WriteFile(tmp / "one.vkx", "x");
  const std::string empty = (tmp / "empty.vkx").string();
  const std::string one = (tmp / "one.vkx").string();
  const struct {
    std::vector<std::string> args;
    bool kept;
  } cases[] = {
      {{"https://a/b"}, true},
      {{"\"https://a/b\""}, true},
      {{"http:\\a"}, true},
      {{"x", "http://a"}, false},
      {{empty}, false},
      {{one}, true},
      {{"\"" + one + "\""}, false},  // the parser's file name keeps its quotes: no such file
      {{}, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv;
    for (const auto& a : c.args) argv.push_back(a.c_str());
    plat::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    CCustomCommandLine parsed;
    CWinApp parser;
    parser.ParseCommandLine(parsed);
    const CString raw = plat::RawCommandLine().c_str();
    EXPECT_EQ(IsStartArgumentKept(raw, parsed), c.kept) << (c.args.empty() ? "" : c.args.back());
  }
  EXPECT_EQ(WithoutQuotes(L"\"https://a/b\""), CString(L"https://a/b"));
  plat::SetCommandLine(0, nullptr);
}

// -record and -play (either switch form, any case) ask the recorder for a recording or a playback;
// neither is a start argument.
TEST(StartArgument, RecorderSwitches) {
  const struct {
    std::vector<const char*> args;
    int mode;
  } cases[] = {
      {{"-record"}, 1},      {{"/PLAY"}, 2},         {{"-Record", "-play"}, 2}, {{"-recording"}, 0},
      {{"/home/u/record"}, 0}, {{"record"}, 0},      {{}, 0},
  };
  for (const auto& c : cases) {
    plat::SetCommandLine(static_cast<int>(c.args.size()), c.args.data());
    CCustomCommandLine parsed;
    CWinApp parser;
    parser.ParseCommandLine(parsed);
    const std::string text = c.args.empty() ? "" : c.args.back();
    EXPECT_EQ(parsed.m_recorderMode, c.mode) << text;
    EXPECT_FALSE(IsStartArgumentKept(plat::RawCommandLine().c_str(), parsed)) << text;
  }
  plat::SetCommandLine(0, nullptr);
}

TEST(StartArgument, TheHandOverTextLosesItsEnclosingQuotes) {
  EXPECT_EQ(HandOverText(L"\"/home/u/a b.vkx\""), CString(L"/home/u/a b.vkx"));
  EXPECT_EQ(HandOverText(L"\"\""), CString(L"\""));
  EXPECT_EQ(HandOverText(L"https://a\""), CString(L"https://a"));
  EXPECT_EQ(HandOverText(L""), CString(L""));
}

TEST(StartupMutex, OneHolderAtATime) {
  CStartupMutex first;
  CStartupMutex second;
  ASSERT_TRUE(first.Acquire(0));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.Acquire(200));
  // The wait is counted on the millisecond tick, whose first step may come just after the start.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(199));
  first.Release();
  EXPECT_TRUE(second.Acquire(0));
  EXPECT_EQ(CStartupMutex::FileName(), CString(L"Vek_Browser_Startup_check"));
}

class CacheLimitTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_calls = &calls;
    AppCommunicationServices communication;
    communication.checkCacheSpace = [] { return g_calls->cacheSpace; };
    SetAppCommunicationServices(std::move(communication));
    SetTextureCacheSizeReader([] { return std::uint64_t{400} << 20; });
    settings->SetValue(VS_CacheSizeLimit, 2000);
    settings->SetValue(VS_CacheSizeReduction, 10);
  }
  void TearDown() override {
    SetFreeDiskReader({});
    SetTextureCacheSizeReader({});
    SetAppCommunicationServices({});
    TextureCache::DestroyInstance();
    g_calls = nullptr;
  }
  Calls calls;
  CVekSettings* settings = CVekSettings::GetInstance();
};

TEST_F(CacheLimitTest, A49MegabyteDiskAfterAShortWriteLowersTheLimitToItsFloor) {
  SetFreeDiskReader([](const CString&) { return std::uint64_t{49}; });
  EXPECT_FALSE(DoCacheLimitCheck()) << "nothing before a short write";
  ReportTextureCacheShortWrite();
  EXPECT_TRUE(DoCacheLimitCheck());
  EXPECT_FALSE(IsTextureCacheShortWriteReported());
  EXPECT_EQ(settings->GetValue(VS_CacheSizeLimit), 500.0f);
  EXPECT_EQ(settings->GetValue(VS_CacheSizeReduction), 75.0f);
  EXPECT_EQ(TextureCache::GetInstance()->GetSizeBound(), 500ull * 1048576);
  EXPECT_EQ(TextureCache::GetInstance()->GetReduction(), 75ull * 1048576);
  // Saved too, in thousandths.
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);
  DWORD stored = 0;
  ASSERT_EQ(key.QueryDword(L"CacheSizeLimit", stored), ERROR_SUCCESS);
  EXPECT_EQ(stored, 500000u);
}

TEST_F(CacheLimitTest, FiftyMegabytesOrTheLayersOwnAnswerChangeNothing) {
  SetFreeDiskReader([](const CString&) { return std::uint64_t{50}; });
  ReportTextureCacheShortWrite();
  EXPECT_FALSE(DoCacheLimitCheck());
  EXPECT_EQ(settings->GetValue(VS_CacheSizeLimit), 2000.0f);

  SetFreeDiskReader([](const CString&) { return std::uint64_t{10}; });
  calls.cacheSpace = 1;
  ReportTextureCacheShortWrite();
  EXPECT_FALSE(DoCacheLimitCheck());
  EXPECT_EQ(settings->GetValue(VS_CacheSizeLimit), 2000.0f);

  // A big cache keeps four fifths of what it holds.
  calls.cacheSpace = 0;
  SetTextureCacheSizeReader([] { return std::uint64_t{1000} << 20; });
  ReportTextureCacheShortWrite();
  EXPECT_TRUE(DoCacheLimitCheck());
  EXPECT_FLOAT_EQ(settings->GetValue(VS_CacheSizeLimit), 800.0f);
  EXPECT_FLOAT_EQ(settings->GetValue(VS_CacheSizeReduction), 120.0f);
}

}  // namespace

namespace {

TEST_F(ShellTest, TypingInSearchFromARecordingFillsTheSearchBox) {
  Start();
  CAppForm* view = CAppForm::Instance();
  const std::wstring typed(150, L'k');
  Vekra::CHLEvent local(Vekra::HLE_TypingInSearch);
  local.SetParamString(L"Text", typed.c_str());
  view->DoProcessHLEvent(&local);
  EXPECT_TRUE(view->SearchText().IsEmpty());
  Vekra::CHLEvent replayed(Vekra::HLE_TypingInSearch);
  replayed.SetOrigin(Vekra::HLE_ORIGIN_RECORDER);
  replayed.SetParamString(L"Text", typed.c_str());
  view->DoProcessHLEvent(&replayed);
  EXPECT_EQ(view->SearchText(), CString(typed.substr(0, 100).c_str()));
}

}  // namespace

namespace {
int g_askedToStop = 0;
int g_playbackStopped = 0;
int g_frameCapEnabled = -1;

// The communication layer counts the player's questions whether to stop and its stops, and keeps
// the frame cap it was last told.
void CountStopQuestions() {
  AppCommunicationServices communication;
  communication.doQuitApplication = [] {};
  communication.handle = [](CLOp op, int argument, int*) {
    if (op == CLOp::DoAskUserStopPlayback) ++g_askedToStop;
    if (op == CLOp::DoPlaybackStopped) ++g_playbackStopped;
    if (op == CLOp::SetFrameCapEnabled) g_frameCapEnabled = argument;
    return true;
  };
  SetAppCommunicationServices(std::move(communication));
  g_askedToStop = g_playbackStopped = 0;
  g_frameCapEnabled = -1;
}
}  // namespace

TEST_F(ShellTest, PlaybackPausesWhileMinimisedAndStopsOnRWithItsOption) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  Start();
  CWnd* main = AfxGetMainWnd();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  CountStopQuestions();
  CKeyboardInput& keyboard = GetKeyboardInput();

  // A playback as the view starts one: its end record lies far ahead.
  SetPlaybackDisplayFlags();
  keyboard.SetLiveInput(false);
  RecorderMode = 2;
  ASSERT_TRUE(GetPlayBack().LoadRecordingFromText("0,1,0,0,0,0\n1,5000\n"));
  ASSERT_EQ(g_frameCapEnabled, 0);
  main->ShowWindow(SW_MINIMIZE);
  view->DoInputFrame(main);
  EXPECT_EQ(RecorderMode, 4);
  EXPECT_TRUE(keyboard.IsLiveInput());
  main->ShowWindow(SW_RESTORE);
  const ULONGLONG restoredAt = plat::TickCount64();
  view->DoInputFrame(main);
  EXPECT_EQ(RecorderMode, 2);
  EXPECT_FALSE(keyboard.IsLiveInput());
  EXPECT_EQ(PlaybackStartMs, restoredAt + 2000);

  // Within the two seconds a key changes nothing; after them, any key but R asks the user.
  plat::input::SetScancodeDown(SDL_SCANCODE_A, true);
  view->DoInputFrame(main);
  clock.AdvanceMs(2000);
  view->DoInputFrame(main);
  Vekra::CVekEventMgr::GetInstance()->ProcessEvents(0.0f);
  EXPECT_EQ(g_askedToStop, 1);
  EXPECT_EQ(RecorderMode, 2);
  plat::input::SetScancodeDown(SDL_SCANCODE_A, false);

  // With the stop option R ends the playback at once.
  plat::input::SetScancodeDown(SDL_SCANCODE_R, true);
  PlaybackStopOnR = true;
  view->DoInputFrame(main);
  EXPECT_EQ(RecorderMode, 0);
  // Stopped like any other end: the player is done, the cap is back on and the keys are live.
  Vekra::CVekEventMgr::GetInstance()->ProcessEvents(0.0f);
  EXPECT_FALSE(GetPlayBack().IsPlaying());
  EXPECT_EQ(g_playbackStopped, 1);
  EXPECT_FALSE(FrameCapSuspended);
  EXPECT_EQ(g_frameCapEnabled, 1);
  EXPECT_TRUE(keyboard.IsLiveInput());
  EXPECT_EQ(g_askedToStop, 1);
  plat::input::ResetInputState();
}

TEST_F(ShellTest, AUsersCursorMoveDuringPlaybackAsksOnceAndIsPutBack) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  Start();
  CWnd* main = AfxGetMainWnd();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  CountStopQuestions();
  RECT window{};
  main->GetWindowRect(&window);
  CDemoInputState& demo = DemoInput();
  demo.playedCursorX = 100;
  demo.playedCursorY = 120;
  demo.playedCursorAtMs = plat::TickCount64();
  PlaybackStartMs = 0;
  RecorderMode = 2;
  const auto moveTo = [&](int x, int y) {
    (void)::SetCursorPos(window.left + x, window.top + y);
    plat::input::NotePointer(window.left + x, window.top + y);
    view->DoInputFrame(main);
    Vekra::CVekEventMgr::GetInstance()->ProcessEvents(0.0f);
  };
  const auto expectPutBack = [&] {
    POINT at{};
    (void)::GetCursorPos(&at);
    EXPECT_EQ(at.x, window.left + 100);
    EXPECT_EQ(at.y, window.top + 120);
    EXPECT_EQ(MouseScreenPos.x, 100);
    EXPECT_EQ(MouseScreenPos.y, 120);
  };
  // Within the grace after the player placed the cursor: put back without a question.
  moveTo(300, 300);
  EXPECT_EQ(g_askedToStop, 0);
  expectPutBack();
  clock.AdvanceMs(2000);
  // A small move (distance² 50) and a move along one axis are not questions either.
  moveTo(105, 125);
  moveTo(100, 400);
  EXPECT_EQ(g_askedToStop, 0);
  moveTo(300, 300);
  EXPECT_EQ(g_askedToStop, 1);
  expectPutBack();
  // Asked already: the next move away only clears the mark; the one after asks again.
  moveTo(300, 300);
  EXPECT_EQ(g_askedToStop, 1);
  moveTo(300, 300);
  EXPECT_EQ(g_askedToStop, 2);
  // Back on the recorded place the mark goes.
  moveTo(100, 120);
  moveTo(300, 300);
  EXPECT_EQ(g_askedToStop, 3);
  RecorderMode = 0;
  demo.playedCursorX = demo.playedCursorY = 0;
}

// The user's wheel during a demo does not act; after the player's two seconds it asks to stop.
TEST_F(ShellTest, AUsersWheelDuringPlaybackAsksAndDoesNotAct) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  Start();
  CWnd* main = AfxGetMainWnd();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  CountStopQuestions();
  CDemoInputState& demo = DemoInput();
  demo.playedCursorAtMs = plat::TickCount64();
  PlaybackStartMs = 0;
  RecorderMode = 2;
  CurrentView = 0;
  MenuOptionCode = 0;
  const auto wheelFrame = [&](bool turn) {
    if (turn) view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(MenuOptionCode, 0);
    view->DoInputFrame(main);
    Vekra::CVekEventMgr::GetInstance()->ProcessEvents(0.0f);
  };
  wheelFrame(true);  // within the grace
  EXPECT_EQ(g_askedToStop, 0);
  clock.AdvanceMs(2000);
  wheelFrame(false);
  EXPECT_EQ(g_askedToStop, 0);
  wheelFrame(true);
  EXPECT_EQ(g_askedToStop, 1);
  EXPECT_EQ(PendingMenuOption, 0);
  RecorderMode = 0;
}

// A menu or toolbar option of a recorded frame is written as a Menu record; played back, the
// record is the option its frame performs.
TEST_F(ShellTest, MenuOptionsAreRecordedAndPlayedBack) {
  Start();
  CWnd* main = AfxGetMainWnd();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  vektest::TempDir temp;
  GetDemoRecorder().StartRecording((temp.path() / "menu.rec").wstring().c_str());
  RecorderMode = 1;
  MenuOptionCode = 16;  // as the toolbar's faster button leaves it
  view->DoInputFrame(main);
  std::vector<std::int32_t> recorded;
  for (const auto& [index, record] : DemoRecords)
    if (const auto* menu = dynamic_cast<const CRecordMenu*>(record.get())) recorded.push_back(menu->commandId);
  EXPECT_EQ(recorded, std::vector<std::int32_t>{16});
  view->DoRouteClick();
  GetDemoRecorder().StopRecording();

  RecorderMode = 2;
  ASSERT_TRUE(GetPlayBack().LoadRecordingFromText("0,1,0,0,0,0\n6,1,21\n1,50\n"));
  view->DoInputFrame(main);
  EXPECT_EQ(PendingMenuOption, 21);
  GetPlayBack().Stop();
  RecorderMode = 0;
  MenuOptionCode = PendingMenuOption = 0;
}

// A city load asked for while input is recorded is written as the command URL of that city, so
// that the demo asks for the same city when it is played.
TEST_F(ShellTest, ACityRequestedWhileRecordingIsRecordedAsItsCommand) {
  Start();
  CWnd* main = AfxGetMainWnd();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  vektest::TempDir temp;
  GetDemoRecorder().StartRecording((temp.path() / "city.rec").wstring().c_str());
  RecorderMode = 1;
  GetLoadingState().SetType1CityId(2000);
  view->DoInputFrame(main);
  std::vector<CString> commands;
  for (const auto& [index, record] : DemoRecords)
    if (const auto* command = dynamic_cast<const CRecordURLCommand*>(record.get())) commands.push_back(command->text);
  EXPECT_EQ(commands, std::vector<CString>{L"VekCity:2000/RefreshCity:0"});
  GetDemoRecorder().StopRecording();
  RecorderMode = 0;
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::RequestCityLoad);
  GetLoadingState().EndLoad();
}

TEST_F(ShellTest, AFormKeyReachesTheViewportsHooksOnce) {
  Start();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  struct CountingHook : CWndHook {
    int keys = 0;
    bool PreTranslate(MSG* msg) override {
      if (msg->message == WM_KEYDOWN) ++keys;
      return CWndHook::PreTranslate(msg);
    }
  } hook;
  ASSERT_TRUE(hook.HookWindow(view->ViewportWindow()));
  HWND edit = ::GetDlgItem(view->GetSafeHwnd(), IDC_SEARCH_EDIT);
  ASSERT_NE(edit, nullptr);
  MSG msg{edit, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_TRUE(app->PreTranslateMessage(&msg));
  EXPECT_EQ(hook.keys, 1);
  (void)hook.Unhook();
}

TEST_F(ShellTest, TheMousePositionIsSignalledWhenItMovesAndAgainWhenItRests) {
  Start();
  CWnd* main = AfxGetMainWnd();
  CAppForm* view = CAppForm::Instance();
  static std::vector<POINT>* s_signals = nullptr;
  std::vector<POINT> signals;
  s_signals = &signals;
  Vekra::CHLEventsMgr::GetInstance()->AddListener(
      [](Vekra::CHLEvent* event) {
        std::int32_t x = 0, y = 0;
        (void)event->GetParamInt(L"MouseX", &x);
        (void)event->GetParamInt(L"MouseY", &y);
        s_signals->push_back(POINT{x, y});
      },
      Vekra::HLE_MousePointerPosition);
  RECT window{};
  main->GetWindowRect(&window);
  plat::input::NotePointer(window.left + 40, window.top + 50);
  view->DoCheckIfSignalMousePosition(main);
  // Moving, with no timer request: nothing more is signalled.
  plat::input::NotePointer(window.left + 41, window.top + 50);
  view->DoCheckIfSignalMousePosition(main);
  Vekra::CHLEventsMgr::GetInstance()->ProcessDueEventsOfId(Vekra::HLE_FILTER_NORMAL, true,
                                                            Vekra::HLE_MousePointerPosition);
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].x, 40);
  EXPECT_EQ(signals[0].y, 50);
  // The timer asks again: the pointer moved once more, so it is signalled and the timer restarts.
  MouseSignalRequest = true;
  view->DoCheckIfSignalMousePosition(main);
  MouseSignalRequest = true;
  view->DoCheckIfSignalMousePosition(main);  // at rest now: signalled once more, then quiet
  view->DoCheckIfSignalMousePosition(main);
  Vekra::CHLEventsMgr::GetInstance()->ProcessDueEventsOfId(Vekra::HLE_FILTER_NORMAL, true,
                                                            Vekra::HLE_MousePointerPosition);
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(signals[2].x, 41);
  EXPECT_FALSE(MouseMoving);
  Vekra::CHLEventsMgr::DestroyInstance();
}

namespace {

std::vector<int> g_modalEvents;
void RecordModalEvent(Vekra::CHLEvent* event) {
  const int id = event->GetId();
  if (id == Vekra::HLE_Int_InModalDialogOn || id == Vekra::HLE_Int_InModalDialogOff) g_modalEvents.push_back(id);
}

TEST_F(ShellTest, TheMyPlacesDialogsAreModalAndTheWindowsMoveAndEndReachTheTooltips) {
  Start();
  CAppForm* view = CAppForm::Instance();
  std::vector<CString> shown;
  AppPlacesServices places;
  places.showAddToMyPlaces = [&] {
    g_modalEvents.push_back(0);
    shown.push_back(L"add");
  };
  places.showOrganizeMyPlaces = [&] {
    g_modalEvents.push_back(0);
    shown.push_back(L"organise");
  };
  SetAppPlacesServices(places);
  int moved = 0, closed = 0;
  AppHookServices hooks;
  hooks.mainWindowMoved = [&] { ++moved; };
  hooks.closeTooltips = [&] { ++closed; };
  SetAppHookServices(hooks);
  g_modalEvents.clear();
  Vekra::CHLEventsMgr::GetInstance()->AddListenerForAll(&RecordModalEvent, false);

  Vekra::CHLEvent add(Vekra::HLE_AddMyPlaces);
  view->DoProcessHLEvent(&add);
  EXPECT_TRUE(view->ViewCapture().ScreenshotSaved());
  view->ViewCapture().ClearScreenshotSaved();
  Vekra::CHLEvent organise(Vekra::HLE_OrganiseMyPlaces);
  view->DoProcessHLEvent(&organise);
  EXPECT_TRUE(view->ViewCapture().ScreenshotSaved());
  EXPECT_EQ(shown, (std::vector<CString>{L"add", L"organise"}));
  EXPECT_EQ(g_modalEvents, (std::vector<int>{Vekra::HLE_Int_InModalDialogOn, 0, Vekra::HLE_Int_InModalDialogOff,
                                             Vekra::HLE_Int_InModalDialogOn, 0, Vekra::HLE_Int_InModalDialogOff}));
  EXPECT_TRUE(ApplicationHasFocus);
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&RecordModalEvent);

  CWnd* main = AfxGetMainWnd();
  main->SetWindowPos(nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_GE(moved, 1);
  EXPECT_EQ(closed, 0);
  (void)app->ExitInstance();
  EXPECT_EQ(closed, 1);
  SetAppPlacesServices({});
  SetAppHookServices({});
}

}  // namespace

namespace {

SearchQuad NamedQuad(int id, const wchar_t* title) {
  SearchQuad quad;
  quad.kind = 1;
  quad.quadId = id;
  quad.title = title;
  quad.skinId = 1;
  return quad;
}

TEST_F(ShellTest, ASearchTermRunsOnTheNextFrameAndActsOnItsResultCount) {
  Start();
  CAppForm* view = CAppForm::Instance();
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
  CVekSettings::GetInstance()->SetValue(VS_DisableAdultSearchPopup, 0.0f);
  std::vector<SearchQuad> quads = {NamedQuad(3, L"Lion House"), NamedQuad(4, L"Tiger Hall"),
                                   NamedQuad(5, L"Tiger Pond")};
  std::vector<CString> sent;
  int dialogs = 0;
  AppSearchServices services;
  services.forEachQuad = [&](const std::function<void(const SearchQuad&)>& visit) {
    for (const SearchQuad& quad : quads) visit(quad);
  };
  services.skinUrl = [](int, CString& url) {
    url = L"https://skins.example/";
    return true;
  };
  services.matchSearch = [](const CString& text, bool skipAdult, CString& message, CString& url, bool& adult) {
    if (text != L"zebra" || skipAdult) return false;
    message = L"Zebras live elsewhere";
    url = L"https://zebras.example/";
    adult = true;
    return true;
  };
  services.showRedirect = [&](const CString&, const CString&, bool, bool& dontShowAdult) {
    ++dialogs;
    dontShowAdult = true;
    return true;
  };
  services.sendUrlRequest = [&](const CString& url) { sent.push_back(url); };
  SetAppSearchServices(services);

  const auto term = [&](const wchar_t* text) {
    Vekra::CHLEvent event(Vekra::HLE_SearchTerm);
    event.SetParamString(L"SearchText", text);
    view->DoProcessHLEvent(&event);
    EXPECT_TRUE(view->SearchRequested());
    EXPECT_EQ(StatusLineState, 6);
    view->DoStartSearch();
  };

  // One result: the destination and the taxi button above the city map.
  term(L"LION");
  EXPECT_EQ(view->SearchText(), CString(L"LION"));
  EXPECT_EQ(*StatusTargetText, CString(L"LION"));
  EXPECT_EQ(DestinationQuadId, 3);
  EXPECT_EQ(StatusLineState, 7);
  EXPECT_EQ(LocationsShownCount, 1);
  EXPECT_EQ(TaxiButtonX, MapLeft + MapOriginX - TaxiButtonWidth() / 2);
  EXPECT_EQ(TaxiButtonY, TaxiButtonHeight() + MapWindowTop + 2);

  // Several: the whole city with both marked.
  DistrictMapShown = true;
  term(L"tiger");
  EXPECT_FALSE(DistrictMapShown);
  EXPECT_EQ(LocationsShownCount, 2);
  EXPECT_TRUE(SearchMarksShown);

  // None: the redirect rule's page, once; its check box turns the adult rules off.
  term(L"zebra");
  EXPECT_EQ(StatusLineState, 8);
  EXPECT_EQ(LocationsShownCount, 0);
  EXPECT_EQ(sent, (std::vector<CString>{L"https://zebras.example/"}));
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_DisableAdultSearchPopup), 1.0f);
  term(L"zebra");
  EXPECT_EQ(dialogs, 1);

  // A follower (or one catching up) gets no redirect: no result only.
  CVekSettings::GetInstance()->SetValue(VS_DisableAdultSearchPopup, 0.0f);
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  groups.m_inGroup = true;
  for (const Vekra::GroupMode mode : {Vekra::Mode_Follower, Vekra::Mode_Catchup}) {
    groups.m_ownMode = mode;
    term(L"zebra");
    EXPECT_EQ(StatusLineState, 8);
  }
  groups.m_inGroup = false;
  groups.m_ownMode = Vekra::kGroupModeNone;
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(sent.size(), 1u);

  // The hint never searches.
  term(L"Search this city:");
  EXPECT_TRUE(SearchedText.IsEmpty());
  EXPECT_EQ(StatusLineState, 8);
  EXPECT_EQ(dialogs, 1);
  SetAppSearchServices({});
  CVekSettings::GetInstance()->SetValue(VS_DisableAdultSearchPopup, 0.0f);
  StatusTargetText = nullptr;
}

}  // namespace

namespace {

TEST_F(ShellTest, AViewChangeTellsTheControllerOnceAndMarksTheMapForRepaint) {
  Start();
  CAppForm* view = CAppForm::Instance();
  std::vector<int> shown;
  int stopFlagsCleared = 0;
  AppClickServices services;
  services.viewShown = [&](int v) { shown.push_back(v); };
  services.clearStopFlag = [&] { ++stopFlagsCleared; };
  SetAppClickServices(services);

  CurrentView = 2;
  ViewChangePending = true;
  PopupAreaId = 4;
  MapDirty = DistrictBaseStale = false;
  view->OnViewChanged();
  EXPECT_FALSE(ViewChangePending);
  EXPECT_EQ(PopupAreaId, 0);
  EXPECT_TRUE(MapDirty && DistrictBaseStale && MapRepaintNow);
  EXPECT_EQ(stopFlagsCleared, 0);

  CurrentView = 0;
  ViewChangePending = true;
  view->OnViewChanged();
  EXPECT_EQ(stopFlagsCleared, 1);
  EXPECT_EQ(shown, (std::vector<int>{2, 0}));

  CurrentView = 3;  // the loading screen only clears the flag
  ViewChangePending = true;
  view->OnViewChanged();
  EXPECT_FALSE(ViewChangePending);
  EXPECT_EQ(shown.size(), 2u);
  SetAppClickServices({});
  CurrentView = 0;
}

}  // namespace

namespace {

TEST_F(ShellTest, TheViewportNotifiesItsClicks) {
  Start();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view->ViewportWindow(), nullptr);
  EXPECT_NE(::GetWindowLongPtrW(view->ViewportWindow(), GWL_STYLE) & SS_NOTIFY, 0);
}

TEST_F(ShellTest, TheFrame2DStepServesTheViewChangeRouteFlagsViewTimeAndKeySet) {
  Start();
  CAppForm* view = CAppForm::Instance();
  std::vector<int> shown;
  AppClickServices clicks;
  clicks.viewShown = [&](int v) { shown.push_back(v); };
  SetAppClickServices(clicks);
  std::vector<bool> keySets;
  AppOverlayServices overlay;
  overlay.selectKeySet = [&](bool twoD) { keySets.push_back(twoD); };
  SetAppOverlayServices(overlay);
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  events->RemoveEvents(Vekra::UpdateMouseIcon);
  events->ProcessEvents(0.0f);

  InCity = true;
  CurrentView = 2;
  ViewChangePending = true;
  DestinationQuadId = 12;
  RouteEndedRequest = true;
  FrameDeltaSeconds = 0.25f;
  view->UpdateMainView2D();
  EXPECT_FALSE(ViewChangePending);
  EXPECT_EQ(shown, (std::vector<int>{2}));
  EXPECT_EQ(DestinationQuadId, 0);
  EXPECT_TRUE(NoDestination);
  EXPECT_DOUBLE_EQ(StatsTimeMap, 0.25);
  EXPECT_TRUE(events->FindEvent(Vekra::UpdateMouseIcon, nullptr, nullptr, 2));
  EXPECT_EQ(keySets, (std::vector<bool>{true}));
  // A destination that stays clears the "no destination" mark; the same keys are not handed again.
  DestinationQuadId = 5;
  view->UpdateMainView2D();
  EXPECT_FALSE(NoDestination);
  EXPECT_EQ(keySets.size(), 1u);

  // In the 3D world the search box is enabled only while it has the keyboard.
  CWnd* box = view->GetDlgItem(IDC_SEARCH_EDIT);
  ASSERT_NE(box, nullptr);
  CurrentView = 0;
  KeyboardFocusTarget = 1;
  view->UpdateMainView2D();
  EXPECT_TRUE(box->IsWindowEnabled());
  KeyboardFocusTarget = 0;
  view->UpdateMainView2D();
  EXPECT_FALSE(box->IsWindowEnabled());
  EXPECT_EQ(keySets, (std::vector<bool>{true, false}));
  EXPECT_DOUBLE_EQ(StatsTime3D, 0.5);
  // Out of a city only the view change and the overlay run.
  InCity = false;
  view->UpdateMainView2D();
  EXPECT_DOUBLE_EQ(StatsTime3D, 0.5);
  SetAppClickServices({});
  SetAppOverlayServices({});
}

TEST_F(ShellTest, TheMapHoverServiceWaitsForTheTaxiButtonAndRepaintsAnExpiredHover) {
  CurrentView = 2;
  TaxiButtonTime = 1.0f;
  HoverTime = 0.05f;
  HoverPointValid = true;
  DoMapHoverService(0.02f);
  EXPECT_EQ(HoverTime, 0.0f);
  EXPECT_FALSE(HoverPointValid);
  TaxiButtonTime = 0.0f;
  MapRepaintNow = MapDirty = PopupChanged = false;
  HoverTime = 0.2f;
  CurrentView = 0;  // the expiry is served in every view
  DoMapHoverService(0.02f);
  EXPECT_EQ(HoverTime, 0.0f);
  EXPECT_TRUE(MapRepaintNow && MapDirty && PopupChanged);
}

TEST_F(ShellTest, TheOverlayStepsTheToolbarsUnlessHiddenOrTheDropDownIsOpen) {
  Start();
  CAppForm* view = CAppForm::Instance();
  int mainUpdates = 0, mapUpdates = 0;
  bool linkable = false;
  AppOverlayServices overlay;
  overlay.focusQuadLinkable = [] { return true; };
  overlay.updateMainToolbar = [&](bool link, float elapsed) {
    ++mainUpdates;
    linkable = link;
    EXPECT_FLOAT_EQ(elapsed, 0.1f);
    return false;
  };
  overlay.updateMapViewToolbar = [&](float) {
    ++mapUpdates;
    return false;
  };
  SetAppOverlayServices(overlay);
  view->UpdateMainViewOverlay();
  EXPECT_EQ(mainUpdates, 1);
  EXPECT_EQ(mapUpdates, 1);
  EXPECT_TRUE(linkable);
  MainViewHidden = true;
  WebViewOpen = true;
  view->UpdateMainViewOverlay();
  EXPECT_EQ(mainUpdates, 1);
  MainViewHidden = false;
  WebViewOpen = false;

  // The drop-down open and freshly built: the toolbars once for the picture under it, then none.
  SetAppHistoryServices({[] {
    HistoryListEntry entry;
    entry.name = L"Oldtown";
    entry.cityId = 3;
    return std::vector<HistoryListEntry>{entry};
  }});
  ASSERT_TRUE(CHistoryDropDown::GetInstance()->Toggle());
  KeyboardFocusTarget = 3;
  KeyboardTo2D = false;
  view->UpdateMainViewOverlay();
  EXPECT_EQ(mainUpdates, 2);
  EXPECT_FALSE(CHistoryDropDown::GetInstance()->IsDirty());
  EXPECT_TRUE(KeyboardTo2D);
  view->UpdateMainViewOverlay();
  EXPECT_EQ(mainUpdates, 2);

  // A click outside the lists closes it and gives the keyboard back.
  int toolbarRedraws = 0;
  AppClickServices clicks;
  clicks.redrawMainToolbar = [&] { ++toolbarRedraws; };
  SetAppClickServices(clicks);
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
  RouteLeftClick(kClickLeft, 900, 700);
  EXPECT_FALSE(CHistoryDropDown::GetInstance()->IsShown());
  EXPECT_EQ(KeyboardFocusTarget, 0);
  EXPECT_EQ(toolbarRedraws, 1);
  CHistoryDropDown::DestroyInstance();
  SetAppHistoryServices({});
  SetAppClickServices({});
  SetAppOverlayServices({});
}

TEST_F(ShellTest, TypingPostsTheTextAndResetsALegendSelectionButTheHintDoesNot) {
  Start();
  CAppForm* view = CAppForm::Instance();
  static std::vector<CString>* s_typed = nullptr;
  std::vector<CString> typed;
  s_typed = &typed;
  auto listener = [](Vekra::CHLEvent* event) {
    CString text;
    (void)event->GetParamString(L"Text", &text);
    s_typed->push_back(text);
  };
  Vekra::CHLEventsMgr* hle = Vekra::CHLEventsMgr::GetInstance();
  (void)hle->CancelEvents(Vekra::HLE_TypingInSearch);  // typed by earlier tests' searches
  hle->AddListener(listener, Vekra::HLE_TypingInSearch);
  int legendResets = 0;
  AppOverlayServices overlay;
  overlay.legendResetSelection = [&] { ++legendResets; };
  SetAppOverlayServices(overlay);
  CWnd* box = view->GetDlgItem(IDC_SEARCH_EDIT);
  ASSERT_NE(box, nullptr);

  SelectedResultIndex = 3;
  ViewChangePending = false;
  box->SetWindowText(L"zoo");  // the box notifies its change
  EXPECT_EQ(SelectedResultIndex, 0);
  EXPECT_TRUE(ResultSelectionPending && ViewChangePending);
  EXPECT_EQ(legendResets, 1);
  box->SetWindowText(L"Search this city:");
  box->SetWindowText(L"");
  hle->ProcessDueEventsOfId(Vekra::HLE_FILTER_NORMAL, true, Vekra::HLE_TypingInSearch);
  EXPECT_EQ(typed, (std::vector<CString>{L"zoo"}));
  EXPECT_EQ(legendResets, 1);

  // Focusing the box takes the hint away.
  box->SetWindowText(L"Search this city:");
  view->OnSearchSetFocus();
  CString text;
  box->GetWindowText(text);
  EXPECT_TRUE(text.IsEmpty());

  // Enter while an in-scene control has the keys does nothing; otherwise it searches.
  overlay.interfaceHasFocus = [] { return true; };
  SetAppOverlayServices(overlay);
  MenuOptionCode = 0;
  view->OnFindButton();
  EXPECT_EQ(MenuOptionCode, 0);
  overlay.interfaceHasFocus = nullptr;
  SetAppOverlayServices(overlay);
  view->OnFindButton();
  EXPECT_EQ(MenuOptionCode, 22);
  MenuOptionCode = 0;
  hle->RemoveListener(listener);
  SetAppOverlayServices({});
}

}  // namespace

namespace {

TEST_F(ShellTest, TheDropDownEventsGiveItTheKeyboardAndAMenuClosesIt) {
  Start();
  SetAppHistoryServices({[] {
    HistoryListEntry entry;
    entry.name = L"Oldtown";
    entry.cityId = 3;
    return std::vector<HistoryListEntry>{entry};
  }});
  int toolbarRedraws = 0;
  AppViewServices services;
  services.redrawToolbars = [&](bool mainToolbar, bool) { toolbarRedraws += mainToolbar ? 1 : 0; };
  SetAppViewServices(services);
  Vekra::CHLEvent toggle(Vekra::HistoryDropDownToggle);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&toggle);
  EXPECT_TRUE(CHistoryDropDown::GetInstance()->IsShown());
  EXPECT_EQ(KeyboardFocusTarget, 3);
  // No frame is drawn over the open drop-down.
  EXPECT_EQ(CAppForm::Instance()->Render(), E_FAIL);
  Vekra::CHLEvent menu(Vekra::InMenu);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&menu);
  EXPECT_FALSE(CHistoryDropDown::GetInstance()->IsShown());
  EXPECT_EQ(KeyboardFocusTarget, 0);
  EXPECT_EQ(toolbarRedraws, 2);
  // A menu with the drop-down closed leaves it closed.
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&menu);
  EXPECT_FALSE(CHistoryDropDown::GetInstance()->IsShown());
  CHistoryDropDown::DestroyInstance();
  SetAppHistoryServices({});
  SetAppViewServices({});
}

// The open history list is painted through the view's DC after the frame; while it is open no
// frame is drawn, so its rows stay over the 3D viewport below y 93 as the screen shows the window.
TEST_F(ShellTest, TheOpenHistoryListShowsOverTheViewportAcrossIdlePasses) {
  Start();
  CAppForm* view = CAppForm::Instance();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(::IsWindowVisible(view->ViewportWindow()));
  std::vector<HistoryListEntry> history(46);
  for (std::size_t i = 0; i < history.size(); ++i) {
    history[i].name = L"City";
    history[i].heading = L"Go to the city";
    history[i].cityId = static_cast<int>(i) + 1;
  }
  SetAppHistoryServices({[history] { return history; }});
  ASSERT_TRUE(CHistoryDropDown::GetInstance()->Toggle());
  KeyboardFocusTarget = 3;
  view->UpdateMainView2D();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->OnIdle(i));

  HWND main = AfxGetMainWnd()->GetSafeHwnd();
  std::vector<DWORD> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(plat::screen::ComposedPixels(main, &pixels, &width, &height));
  RECT frame{};
  ::GetWindowRect(main, &frame);
  const auto shown = [&](int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(view->GetSafeHwnd(), &p);
    return pixels[static_cast<std::size_t>(p.y - frame.top) * width + (p.x - frame.left)] & 0xFFFFFF;
  };
  for (const int row : {0, 20, 35}) {
    SCOPED_TRACE(row);
    const int y = CHistoryDropDown::kListY + row * CHistoryDropDown::kRowHeight + 8;
    EXPECT_EQ(shown(CHistoryDropDown::kListX + 240, y), 0xFFFFFFu);
    EXPECT_EQ(shown(CHistoryDropDown::kListX, y), 0xA2A2A2u);
  }
  CHistoryDropDown::DestroyInstance();
  SetAppHistoryServices({});
}

}  // namespace
