#include "app/app_services.h"

#include "core/hook_points.h"

namespace {

AppControllerServices g_controller;
AppCommunicationServices g_communication;
AppSingleInstanceServices g_singleInstance;
AppStartServices g_start;

const CHookPointDeclaration g_controllerHookPoint("shell: main controller", [] {
  return g_controller.initWorld && g_controller.frameMove && g_controller.render;
});
const CHookPointDeclaration g_communicationHookPoint("shell: communication layer",
                                                     [] { return static_cast<bool>(g_communication.doQuitApplication); });
const CHookPointDeclaration g_singleInstanceHookPoint("shell: single-instance hand-over",
                                                      [] { return static_cast<bool>(g_singleInstance.startHeartBeat); });
const CHookPointDeclaration g_startHookPoint("shell: start of the first load",
                                             [] { return static_cast<bool>(g_start.afterStartUp); });

}  // namespace

void SetAppControllerServices(AppControllerServices services) { g_controller = std::move(services); }
void SetAppCommunicationServices(AppCommunicationServices services) { g_communication = std::move(services); }
void SetAppSingleInstanceServices(AppSingleInstanceServices services) { g_singleInstance = std::move(services); }
void SetAppStartServices(AppStartServices services) { g_start = std::move(services); }

const AppControllerServices& ControllerServices() { return g_controller; }
const AppCommunicationServices& CommunicationServices() { return g_communication; }

namespace app {

void CreateMainController() {
  if (g_controller.createMainController) g_controller.createMainController();
}
HRESULT InitWorld() { return g_controller.initWorld ? g_controller.initWorld() : E_FAIL; }
HRESULT ControllerInitDeviceObjects(IDirect3DDevice8* device) {
  return g_controller.initDeviceObjects ? g_controller.initDeviceObjects(device) : E_FAIL;
}
HRESULT ControllerRestoreDeviceObjects(IDirect3DDevice8* device) {
  return g_controller.restoreDeviceObjects ? g_controller.restoreDeviceObjects(device) : E_FAIL;
}
HRESULT ControllerInvalidateDeviceObjects() {
  return g_controller.invalidateDeviceObjects ? g_controller.invalidateDeviceObjects() : E_FAIL;
}
HRESULT ControllerDeleteDeviceObjects() {
  return g_controller.deleteDeviceObjects ? g_controller.deleteDeviceObjects() : E_FAIL;
}
HRESULT ControllerFrameMove(float elapsedSeconds) {
  return g_controller.frameMove ? g_controller.frameMove(elapsedSeconds) : E_FAIL;
}
HRESULT ControllerRender(IDirect3DDevice8* device) { return g_controller.render ? g_controller.render(device) : E_FAIL; }
void DoQuitApplication() {
  if (g_communication.doQuitApplication) g_communication.doQuitApplication();
}
bool DoTryProcessFileAsUserGroupOrURLCommand(const CString& text) {
  return g_communication.doTryProcessFileAsUserGroupOrURLCommand &&
         g_communication.doTryProcessFileAsUserGroupOrURLCommand(text);
}
void DoHLGotoVillage(const CString& text, int flag) {
  if (g_communication.doHLGotoVillage) g_communication.doHLGotoVillage(text, flag);
}
int CheckCacheSpace() { return g_communication.checkCacheSpace ? g_communication.checkCacheSpace() : 0; }
bool StartHeartBeat(const CString& commandLine) {
  return g_singleInstance.startHeartBeat ? g_singleInstance.startHeartBeat(commandLine) : true;
}
void AfterStartUp() {
  if (g_start.afterStartUp) g_start.afterStartUp();
}

}  // namespace app
