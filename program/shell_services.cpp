#include "program/shell_services.h"

#include "app/app.h"
#include "app/app_form.h"
#include "app/app_services.h"
#include "app/splash.h"
#include "core/settings.h"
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

HRESULT ClearToBlack(IDirect3DDevice8* device) {
  if (!device) return E_FAIL;
  if (FAILED(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0))) return E_FAIL;
  if (FAILED(device->BeginScene())) return E_FAIL;
  return device->EndScene();
}

}  // namespace

void InstallShellServices() {
  AppControllerServices controller;
  // The controller reads the settings when it is made; until it exists, the stand-in does.
  controller.createMainController = [] {
    bool needsSaving = false;
    CVekSettings* settings = CVekSettings::GetInstance();
    settings->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser |
                                      CVekSettings::kLocalMachine);
    settings->LoadAllSettings(&needsSaving);
    if (needsSaving) (void)settings->SaveAllSettings(false);
  };
  controller.initWorld = [] { return S_OK; };
  controller.initDeviceObjects = [](IDirect3DDevice8*) { return S_OK; };
  controller.restoreDeviceObjects = [](IDirect3DDevice8*) { return S_OK; };
  controller.invalidateDeviceObjects = [] { return S_OK; };
  controller.deleteDeviceObjects = [] { return S_OK; };
  controller.frameMove = [](float) { return S_OK; };
  controller.render = ClearToBlack;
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

  SetAppStartServices({[] {
    EndSplash();
    if (CAppForm* view = CAppForm::Instance()) view->RestoreMainWindow();
  }});
}

void StopShellServices() {
  if (g_bridgeMade) BitmapSourceProxy::GetInstance()->quit();
  g_bridgeMade = false;
}
