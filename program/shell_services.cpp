#include "program/shell_services.h"

#include "app/app.h"
#include "app/app_form.h"
#include "app/app_services.h"
#include "app/city_map_services.h"
#include "app/main_view_state.h"
#include "app/splash.h"
#include "city/village.h"
#include "controller/city_load.h"
#include "controller/city_scene_links.h"
#include "controller/command_urls.h"
#include "controller/demo_handover.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/user_viewpoint.h"
#include "core/settings.h"
#include "if3d/interface_manager.h"
#include "program/app_map_wiring.h"
#include "program/app_places_wiring.h"
#include "program/city_load_services.h"
#include "program/click_services.h"
#include "program/comm_layer_services.h"
#include "program/controller_wiring.h"
#include "program/idle_wiring.h"
#include "program/main_view_wiring.h"
#include "program/startup_services.h"
#include "program/tooltip_services.h"
#include "webview/bitmap_source_proxy.h"
#include "webview/heartbeat.h"

namespace {

// The heartbeat's calls reach the application object.
class AppWatcher : public ClientWatcherInterface {
public:
  void BringToFront() override {
    if (CApp* app = CApp::Instance()) app->bringToFront(nullptr);
  }
  void OpenUrl(const wchar_t* url, int count) override {
    if (CApp* app = CApp::Instance()) app->bringToFront(count > 0 ? url : nullptr);
  }
};

AppWatcher g_watcher;
// The bridge starts threads of its own as soon as it is made, owner or not.
bool g_bridgeMade = false;

// The frame's description of the device, kept by the controller for its statistics.
const wchar_t* DeviceDescription() {
  CAppForm* view = CAppForm::Instance();
  return view ? view->GetDeviceStats().GetString() : L"";
}

}  // namespace

namespace {

// The main controller as the view's frame and the map reach it, with the loader's step before the
// controller's own, the highlight kept to one city and the frame-rate line after the render.
class ProgramAppControllerHost final : public app::ControllerHost {
public:
  // The settings are read before the controller is made: it reads them in its constructor.
  void CreateMainController() override {
    bool needsSaving = false;
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser |
                                      CVekSettings::kLocalMachine);
    settings->LoadAllSettings(&needsSaving);
    if (needsSaving) (void)settings->SaveAllSettings(false);
    (void)CMainController::GetInstance();
    PrepareStartupFolders();
    AttachCityLoad();
  }
  HRESULT InitWorld() override { return CMainController::GetInstance()->InitWorld(); }
  // The controller sets the device up at its first restore, which follows at once.
  HRESULT InitDeviceObjects(IDirect3DDevice8*) override { return S_OK; }
  // The in-scene windows take the mouse of the 3D viewport, which exists once the device is set up.
  HRESULT RestoreDeviceObjects(IDirect3DDevice8* device) override {
    const HRESULT result = CMainController::GetInstance()->RestoreDeviceObjects(device, DeviceDescription());
    if (CAppForm* view = CAppForm::Instance(); view && view->ViewportWindow())
      C3DInterfaceManager::GetInstance()->SetViewWindow(view->ViewportWindow());
    return result;
  }
  // The frame lets its device go as the view ends; a controller already gone is not made again.
  HRESULT InvalidateDeviceObjects() override {
    ResetQuadHighlight();
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoInvalidateDeviceObjects();
    return S_OK;
  }
  HRESULT DeleteDeviceObjects() override {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoDeleteDeviceObjects();
    return S_OK;
  }
  // The loader's step comes first in the frame, before the controller's own update (the main
  // view's per-frame order); the city may change in it, so the highlight is checked on both sides.
  // The controller measures the frame's time itself.
  HRESULT FrameMove(float) override {
    ResetHighlightOnCityChange();
    DoCityLoadFrameStep();
    DoCommLayerFrameStep();
    const HRESULT result = CMainController::GetInstance()->DoFrameMove();
    ResetHighlightOnCityChange();
    return result;
  }
  // The controller keeps the frame's texts for its statistics and the About text.
  HRESULT Render(IDirect3DDevice8*) override {
    CMainController* main = CMainController::GetInstance();
    if (CAppForm* view = CAppForm::Instance()) main->SetDeviceDescription(view->GetFrameStats(), view->GetDeviceStats());
    const HRESULT result = main->DoRender();
    WriteFrameRateLine();
    return result;
  }
  int CurrentCityId() override { return InCity ? static_cast<int>(CityScene::CurrentCityId()) : 0; }
  // A room is loaded while the place shown is a city and the kept village has its address (the
  // controller keeps a village only with one, and clears it before another place loads).
  bool CurrentRoomUrl(CString& url) override {
    if (!InCity) return false;
    const CString& address = CurrentVillage().m_refreshUrl;
    if (address.IsEmpty()) return false;
    url = address;
    return true;
  }
  bool ConfirmExitShoppingMode() override {
    return !g_interfaceCommunicationLayer || g_interfaceCommunicationLayer->ConfirmExitShoppingMode();
  }
  // A taxi ride asked for before the next place loads is the controller's pending taxi path, which
  // the entry rides once the place is entered. No other start action is asked for.
  void SetPendingStartAction(int action, int target, int) override {
    if (action != app::kPendingTaxiAction) return;
    PendingTaxiPath = true;
    PendingTaxiPathQuadId = target;
  }
  // No Part says what the speed factors do to the controller: nothing is kept.
  void SetMoveSpeedFactors(float, float, float) override {}
  bool UserPosition(CVector3& position, CVector3& lookAt) override {
    if (!InCity || !CMainController::HasInstance()) return false;
    const CUserViewpoint& viewpoint = CMainController::GetInstance()->GetViewpoint();
    position = viewpoint.GetEye();
    lookAt = viewpoint.GetTarget();
    return true;
  }
  int ArrivalQuadId() override { return CurrentCityArrivalQuadId(); }
  int NearestSubwayQuadId(const CVector3& position) override { return CurrentCityNearestSubwayQuadId(position); }
  // The 2D map fits and centres the city by these bounds, and counts its districts by them.
  bool CityBounds(float& minX, float& minZ, float& maxX, float& maxZ) override {
    CVector3 min, max;
    if (!InCity || !CityScene::CityBounds(min, max)) return false;
    minX = min.x;
    minZ = min.z;
    maxX = max.x;
    maxZ = max.z;
    return true;
  }
  // The view's key service of each 3D frame, after its keyboard poll: the controller's key slots
  // follow the keyboard, and its key step and the user's movement act on them.
  void DoKeyHandling() override {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoPollKeySlots();
  }
  // A played ride to a position: the controller's pending target, which the pending move rides to.
  void SetTaxiTarget(const CVector3& position, const CVector3& lookAt) override {
    CMainController::GetInstance()->SetPendingTargetPosition(position, lookAt);
  }
  void RequestProgress(Vekra::CHLEvent* event) override {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoRequestProgress(event);
  }
  void CheckDefaultDemo() override { CheckDefaultDemoForView(); }
};

}  // namespace

void InstallShellServices() {
  static ProgramAppControllerHost controller;
  app::InstallControllerHost(controller);

  AppCommunicationServices communication;
  communication.doQuitApplication = [] {
    if (CWnd* main = AfxGetMainWnd()) {
      main->ShowWindow(SW_HIDE);
      main->PostMessage(WM_CLOSE);
    }
  };
  SetAppCommunicationServices(std::move(communication));

  SetAppSingleInstanceServices({[](const CString& commandLine) {
    BitmapSourceProxy* bridge = BitmapSourceProxy::GetInstance();
    g_bridgeMade = true;
    const bool owner = bridge->StartHeartBeat(&g_watcher, commandLine.GetString());
    if (owner) bridge->StartHeartbeatThread();
    return owner;
  }});

  // The tooltips' box belongs to the main window; the layer's start asks for the universe.
  // Until the city loader announces the universe (and with it the start in the 3D view), the
  // main window is shown here.
  SetAppStartServices({[] {
    (void)CreateToolbarButtons(CAppForm::Instance());
    CreateMainTooltipBox(AfxGetMainWnd());
    InitDialogsManager(AfxGetMainWnd() ? AfxGetMainWnd()->GetSafeHwnd() : nullptr);
    StartCommunicationLayer();
    EndSplash();
    if (CAppForm* view = CAppForm::Instance()) view->RestoreMainWindow();
    NotifyViewportClicks();
  }});

  InstallAppPlacesServices();
  InstallAppMapServices();
}

void StopShellServices() {
  // The city's loader threads use the page pool and other singletons: the city ends here, its
  // threads joined, before the exit handlers destroy those singletons in their own order.
  if (CCityLoad::HasInstance()) CCityLoad::DestroyInstance();
  if (g_bridgeMade) BitmapSourceProxy::GetInstance()->quit();
  g_bridgeMade = false;
}
