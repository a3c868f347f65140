#include "app/app_services.h"

#include "app/cursors.h"
#include "core/hook_points.h"

#include <map>

namespace {

AppControllerServices g_controller;
AppCommunicationServices g_communication;
AppSingleInstanceServices g_singleInstance;
AppStartServices g_start;
AppPlacesServices g_places;
AppCursorServices g_cursor;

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

const char* CLOpName(CLOp op) {
  static constexpr const char* kNames[] = {
      "DoStopLoading", "DoFinishStopLoading", "DoRequestUniverse", "DoUniverseLoaded", "UniverseRequestFinished",
      "ConnectionMessagePending", "DoUniverseRequestTimeout", "DoUniverseConnectionError",
      "DoUniverseConnectionErrorSetProxy", "DoRequestCity", "DoCityReply", "DoCityRequestTimeout",
      "DoCityConnectionError", "DoRequestLoad", "DoRequestVillageFile", "DoVillageFileLoading", "DoRequestVillageURL",
      "DoVillageRequestTimeout", "DoVillageConnectionError", "DoVillageLoaded", "DoPreRequestVillageTemplateCity",
      "DoRequestVillageTemplateCity", "DoTemplateCityReply", "DoTemplateCityRequestTimeout",
      "DoTemplateCityConnectionError", "DoCityLoadedNoThumbnails", "DoCreateCity", "DoTemplateCityLoadedNoThumbnails",
      "DoCreateTemplateCity", "DoMaxCityInDelayWait", "DoInDelayUpdate", "DoInDelayUpdateOnDataCheck",
      "DoCityEntered", "DoStartTextureCacheStep", "DoCityBuildStep", "DoSetInCityDelay", "DoCityRestart",
      "DoChangeInstallerSlide", "DoInCityStatsTimer", "DoSendStatsNowIfReady", "DoPostStatsFailed",
      "DoPostStatsCompleted", "DoCityRefreshLoadEnd", "DoAskUserStopPlayback", "DoPlayDefaultDemo",
      "DoTryVekCommand", "DoPlaybackStopped", "DoShowStartTooltip", "HideMainTooltipWindow",
      "DoUniverseErrorAtStart", "DoTestStartupWebPage", "DoTestStartupWebPageTimeout",
      "DoStartupWebPageResponding", "DoStartupWebPageFailed", "DoRefreshFocusQuad", "SetInterfaceScreenState",
      "ResumeUserInput", "StartRecording", "StartPlayback", "InCityLoadDelayMs",
      "LoadItemsToLoad", "LoadItemsLoaded", "LoadRequestProgress", "ShowLoadingProgress", "SetLoadMayFinish",
      "AvatarSelectWindowOpen", "OpenAvatarSelection", "InParty", "PartyOnline", "PartyJoining", "FocusQuadId",
      "InterfaceModalOpen", "OpenInterfaceSlot", "MarkLoadingPage", "ShoppingMode",
      "StopUserMovement", "ResumeTaxiRide", "ContinuePendingMove", "SetPendingTargetQuad", "StopTaxiRide",
      "ClearTaxiDestination", "HidePath", "StartTour", "TaxiRideState", "PendingTargetKind",
      "PendingTargetQuad", "ClearStopFlag", "DestroySplashInterface", "ShowCityInterface",
      "ShowMovementButtons", "UserInputBlocked", "GotoDefaultCity", "ReloadCurrentCity", "GoToAirport",
      "MovementState", "HaltMovement", "WalkToPointer", "SetFocusQuad", "DoActionOnActionKey",
      "SetAvatarVisibility", "AvatarOpacity", "SetFrameCapEnabled", "TakePendingStart",
      "SaveLastFromServer",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<std::size_t>(CLOp::Count));
  const auto index = static_cast<std::size_t>(op);
  return index < static_cast<std::size_t>(CLOp::Count) ? kNames[index] : "";
}

namespace {
std::map<int, MainViewHLHandler>& HLHandlers() {
  static std::map<int, MainViewHLHandler> handlers;
  return handlers;
}
}  // namespace

void SetMainViewHLHandler(int id, MainViewHLHandler handler) {
  if (handler) HLHandlers()[id] = std::move(handler);
  else HLHandlers().erase(id);
}

const MainViewHLHandler* FindMainViewHLHandler(int id) {
  const auto it = HLHandlers().find(id);
  return it == HLHandlers().end() ? nullptr : &it->second;
}

void SetAppControllerServices(AppControllerServices services) { g_controller = std::move(services); }
void SetAppCommunicationServices(AppCommunicationServices services) { g_communication = std::move(services); }
void SetAppSingleInstanceServices(AppSingleInstanceServices services) { g_singleInstance = std::move(services); }
void SetAppStartServices(AppStartServices services) { g_start = std::move(services); }
void SetAppPlacesServices(AppPlacesServices services) { g_places = std::move(services); }
void SetAppCursorServices(AppCursorServices services) { g_cursor = std::move(services); }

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
void DoHLGotoCity(int cityId) {
  if (g_communication.doHLGotoCity) g_communication.doHLGotoCity(cityId);
}
void ShowErrorBox(int textIndex, int code1, int code2) {
  if (g_communication.showErrorBox) g_communication.showErrorBox(textIndex, code1, code2);
}
int CurrentCityId() { return g_controller.currentCityId ? g_controller.currentCityId() : 0; }
bool CurrentRoomUrl(CString& url) {
  url.Empty();
  return g_controller.currentRoomUrl && g_controller.currentRoomUrl(url);
}
bool ConfirmExitShoppingMode() {
  return g_controller.confirmExitShoppingMode && g_controller.confirmExitShoppingMode();
}
void SetPendingStartAction(int action, int target, int second) {
  if (g_controller.setPendingStartAction) g_controller.setPendingStartAction(action, target, second);
}
bool UserPositionAndLookAt(CVector3& position, CVector3& lookAt) {
  return g_controller.userPosition && g_controller.userPosition(position, lookAt);
}
void SetMoveSpeedFactors(float movement, float second, float third) {
  if (g_controller.setMoveSpeedFactors) g_controller.setMoveSpeedFactors(movement, second, third);
}
int ArrivalQuadId() { return g_controller.arrivalQuadId ? g_controller.arrivalQuadId() : 0; }
int NearestSubwayQuadId(const CVector3& position) {
  return g_controller.nearestSubwayQuadId ? g_controller.nearestSubwayQuadId(position) : 0;
}
bool CityBounds(float& minX, float& minZ, float& maxX, float& maxZ) {
  return g_controller.cityBounds && g_controller.cityBounds(minX, minZ, maxX, maxZ);
}
void DoKeyHandling() {
  if (g_controller.doKeyHandling) g_controller.doKeyHandling();
}
void SetTaxiTarget(const CVector3& position, const CVector3& lookAt) {
  if (g_controller.setTaxiTarget) g_controller.setTaxiTarget(position, lookAt);
}
void RequestProgress(Vekra::CHLEvent* event) {
  if (g_controller.requestProgress) g_controller.requestProgress(event);
}
void CheckDefaultDemo() {
  if (g_controller.checkDefaultDemo) g_controller.checkDefaultDemo();
}
void DescribeCursorSituation(CursorSituation& situation) {
  if (g_cursor.describe) g_cursor.describe(situation);
  const AppCursorServices& c = g_cursor;
  for (int i = 0; i < 5; ++i) {
    const int window = CursorSituation::kWindowOrder[i];
    if (c.interfaceWindowShown) situation.windowShown[i] = c.interfaceWindowShown(window);
    if (c.textFieldUnderMouse) situation.textFieldUnderMouse[i] = situation.windowShown[i] && c.textFieldUnderMouse(window);
  }
  if (c.controllerState) situation.controllerState = c.controllerState();
  if (c.controllerMode) situation.controllerMode = c.controllerMode();
  if (c.overControllerPanel) situation.overControllerPanel = c.overControllerPanel();
  if (c.videoQuadUnderMouse) situation.videoQuadUnderMouse = c.videoQuadUnderMouse();
  if (c.focusQuadUnderMouse) situation.focusQuadUnderMouse = c.focusQuadUnderMouse();
  if (c.focusQuadLink) {
    QuadLinkInfo quad;
    if (c.focusQuadLink(quad)) situation.focusQuad = quad;
  }
  if (c.movementCursor) situation.movementCursor = c.movementCursor();
  if (c.floorWalkable) situation.floorWalkable = c.floorWalkable();
  if (c.overMapControl) situation.overMapControl = c.overMapControl();
  const bool keeps = c.controllerKeepsPosition && c.controllerKeepsPosition();
  if (c.controllerKeepsPosition || c.controllerState)
    situation.focusQuadUnderMouseInMotion = situation.focusQuadUnderMouse && !keeps &&
                                            (situation.controllerState == 5 || situation.controllerState == 6);
}
int CursorControllerState() { return g_cursor.controllerState ? g_cursor.controllerState() : 0; }
void SetInterfaceControllerState6(bool inState6) {
  if (g_cursor.setInterfaceControllerState6) g_cursor.setInterfaceControllerState6(inState6);
}
void SetPartyChatOpaque(bool opaque) {
  if (g_cursor.setPartyChatOpaque) g_cursor.setPartyChatOpaque(opaque);
}
bool FindHistoryCommand(UINT command, AppPlaceTarget& target) {
  return g_places.findHistoryCommand && g_places.findHistoryCommand(command, target);
}
void ShowAddToMyPlaces() {
  if (g_places.showAddToMyPlaces) g_places.showAddToMyPlaces();
}

void ShowOrganizeMyPlaces() {
  if (g_places.showOrganizeMyPlaces) g_places.showOrganizeMyPlaces();
}

bool FindMyPlacesCommand(UINT command, AppPlaceTarget& target) {
  return g_places.findMyPlacesCommand && g_places.findMyPlacesCommand(command, target);
}
bool CL(CLOp op, int argument) {
  return g_communication.handle ? g_communication.handle(op, argument, nullptr) : false;
}
int CLValue(CLOp op) {
  int value = 0;
  if (g_communication.handle) (void)g_communication.handle(op, 0, &value);
  return value;
}
int CheckCacheSpace() { return g_communication.checkCacheSpace ? g_communication.checkCacheSpace() : 0; }
bool StartHeartBeat(const CString& commandLine) {
  return g_singleInstance.startHeartBeat ? g_singleInstance.startHeartBeat(commandLine) : true;
}
void AfterStartUp() {
  if (g_start.afterStartUp) g_start.afterStartUp();
}

}  // namespace app
