#include "program/shell_services.h"

#include "app/app.h"
#include "app/app_form.h"
#include "app/app_services.h"
#include "app/main_view_state.h"
#include "app/splash.h"
#include "city/village.h"
#include "controller/city_load.h"
#include "controller/city_scene_links.h"
#include "controller/demo_handover.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/user_viewpoint.h"
#include "core/settings.h"
#include "program/app_map_wiring.h"
#include "program/app_places_wiring.h"
#include "program/click_services.h"
#include "program/comm_layer_services.h"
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

void InstallShellServices() {
  AppControllerServices controller;
  // The settings are read before the controller is made: it reads them in its constructor.
  controller.createMainController = [] {
    bool needsSaving = false;
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser |
                                      CVekSettings::kLocalMachine);
    settings->LoadAllSettings(&needsSaving);
    if (needsSaving) (void)settings->SaveAllSettings(false);
    (void)CMainController::GetInstance();
    PrepareStartupFolders();
  };
  controller.initWorld = [] { return CMainController::GetInstance()->InitWorld(); };
  // The controller sets the device up at its first restore, which follows at once.
  controller.initDeviceObjects = [](IDirect3DDevice8*) { return S_OK; };
  controller.restoreDeviceObjects = [](IDirect3DDevice8* device) {
    return CMainController::GetInstance()->RestoreDeviceObjects(device, DeviceDescription());
  };
  // The frame lets its device go as the view ends; a controller already gone is not made again.
  controller.invalidateDeviceObjects = [] {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoInvalidateDeviceObjects();
    return S_OK;
  };
  controller.deleteDeviceObjects = [] {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoDeleteDeviceObjects();
    return S_OK;
  };
  // The controller measures the frame's time itself.
  controller.frameMove = [](float) {
    DoCommLayerFrameStep();
    return CMainController::GetInstance()->DoFrameMove();
  };
  // The controller keeps the frame's texts for its statistics and the About text.
  controller.render = [](IDirect3DDevice8*) {
    CMainController* main = CMainController::GetInstance();
    if (CAppForm* view = CAppForm::Instance()) main->SetDeviceDescription(view->GetFrameStats(), view->GetDeviceStats());
    return main->DoRender();
  };
  controller.confirmExitShoppingMode = [] {
    return !g_interfaceCommunicationLayer || g_interfaceCommunicationLayer->ConfirmExitShoppingMode();
  };
  controller.userPosition = [](CVector3& position, CVector3& lookAt) {
    if (!InCity || !CMainController::HasInstance()) return false;
    const CUserViewpoint& viewpoint = CMainController::GetInstance()->GetViewpoint();
    position = viewpoint.GetEye();
    lookAt = viewpoint.GetTarget();
    return true;
  };
  // The 2D map fits and centres the city by these bounds, and counts its districts by them.
  controller.cityBounds = [](float& minX, float& minZ, float& maxX, float& maxZ) {
    CVector3 min, max;
    if (!InCity || !CityScene::CityBounds(min, max)) return false;
    minX = min.x;
    minZ = min.z;
    maxX = max.x;
    maxZ = max.z;
    return true;
  };
  // A room is loaded while the place shown is a city and the kept village has its address (the
  // controller keeps a village only with one, and clears it before another place loads).
  controller.currentRoomUrl = [](CString& url) {
    if (!InCity) return false;
    const CString& address = CurrentVillage().m_refreshUrl;
    if (address.IsEmpty()) return false;
    url = address;
    return true;
  };
  controller.currentCityId = [] { return InCity ? static_cast<int>(CityScene::CurrentCityId()) : 0; };
  controller.checkDefaultDemo = CheckDefaultDemoForView;
  controller.requestProgress = [](Vekra::CHLEvent* event) {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoRequestProgress(event);
  };
  SetAppControllerServices(std::move(controller));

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
