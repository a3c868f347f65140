/*
 * Forwards the shell's calls to code that is registered at run time, by two routes. Controller
 * calls go to the installed host object, looked up again on each call; the rest go through tables
 * of std::function kept as file-wide state and tested before use. A setter replaces its whole
 * table, so registration has to come before the calls that depend on it. Main-view handlers sit
 * apart, in a map keyed by event id.
 */
#include "app/app_services.h"

#include "app/cursors.h"
#include "core/hook_points.h"

#include <map>

namespace {

// The tables start with empty functions. The hook-point lambdas below read them when run, not when
// declared, so a later registration shows in their answer.
AppCommunicationServices g_communication;
AppSingleInstanceServices g_singleInstance;
AppStartServices g_start;
AppPlacesServices g_places;
AppCursorServices g_cursor;

const CHookPointDeclaration g_controllerHookPoint("shell: main controller",
                                                  [] { return HostSlot<app::ControllerHost>::Installed(); });
// One member stands for the whole table: with handle set but doQuitApplication empty, this still
// answers false.
const CHookPointDeclaration g_communicationHookPoint("shell: communication layer",
                                                     [] { return static_cast<bool>(g_communication.doQuitApplication); });
const CHookPointDeclaration g_singleInstanceHookPoint("shell: single-instance hand-over",
                                                      [] { return static_cast<bool>(g_singleInstance.startHeartBeat); });
const CHookPointDeclaration g_startHookPoint("shell: start of the first load",
                                             [] { return static_cast<bool>(g_start.afterStartUp); });

}  // namespace

const char* CLOpName(CLOp op) {
  // Names are indexed by the enum's value, so both lists must keep the same order. The assertion
  // below catches a missing or extra name, but not two that are swapped.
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
  // The unsigned cast turns a negative value into a huge one, so one comparison covers both ends
  // of the range. CLOp::Count itself yields the empty string.
  const auto index = static_cast<std::size_t>(op);
  return index < static_cast<std::size_t>(CLOp::Count) ? kNames[index] : "";
}

namespace {
// The map is built on first use, so a static initialiser in another source file can register a
// handler whatever the initialisation order.
std::map<int, MainViewHLHandler>& HLHandlers() {
  static std::map<int, MainViewHLHandler> handlers;
  return handlers;
}
}  // namespace

// An empty handler removes the id instead of being stored, so whatever FindMainViewHLHandler finds
// can be called without another test. Registering an id again replaces its handler.
void SetMainViewHLHandler(int id, MainViewHLHandler handler) {
  if (handler) HLHandlers()[id] = std::move(handler);
  else HLHandlers().erase(id);
}

// The pointer leads into the map. Adding or removing other ids leaves it valid, since map nodes do
// not move; erasing this id ends it.
const MainViewHLHandler* FindMainViewHLHandler(int id) {
  const auto it = HLHandlers().find(id);
  return it == HLHandlers().end() ? nullptr : &it->second;
}

// Like the setters after it, this replaces the table as a whole: a second registration that fills
// only one member empties the others. To change one member, pass a full copy with that member
// altered.
void SetAppCommunicationServices(AppCommunicationServices services) { g_communication = std::move(services); }
void SetAppSingleInstanceServices(AppSingleInstanceServices services) { g_singleInstance = std::move(services); }
void SetAppStartServices(AppStartServices services) { g_start = std::move(services); }
void SetAppPlacesServices(AppPlacesServices services) { g_places = std::move(services); }
void SetAppCursorServices(AppCursorServices services) { g_cursor = std::move(services); }

const AppCommunicationServices& CommunicationServices() { return g_communication; }

namespace app {

// The controller forwards have no fallback of their own and do not ask whether a host is
// installed, so the host must be in place before the first of them runs.
void CreateMainController() { TheControllerHost().CreateMainController(); }
HRESULT InitWorld() { return TheControllerHost().InitWorld(); }
HRESULT ControllerInitDeviceObjects(IDirect3DDevice8* device) { return TheControllerHost().InitDeviceObjects(device); }
HRESULT ControllerRestoreDeviceObjects(IDirect3DDevice8* device) {
  return TheControllerHost().RestoreDeviceObjects(device);
}
HRESULT ControllerInvalidateDeviceObjects() { return TheControllerHost().InvalidateDeviceObjects(); }
HRESULT ControllerDeleteDeviceObjects() { return TheControllerHost().DeleteDeviceObjects(); }
HRESULT ControllerFrameMove(float elapsedSeconds) { return TheControllerHost().FrameMove(elapsedSeconds); }
HRESULT ControllerRender(IDirect3DDevice8* device) { return TheControllerHost().Render(device); }
void DoQuitApplication() {
  // Calling an empty std::function throws std::bad_function_call, hence the test before each call
  // through a table.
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
int CurrentCityId() { return TheControllerHost().CurrentCityId(); }
bool CurrentRoomUrl(CString& url) {
  // Cleared first, so the caller's old text does not survive when the host answers false without
  // writing an address.
  url.Empty();
  return TheControllerHost().CurrentRoomUrl(url);
}
bool ConfirmExitShoppingMode() { return TheControllerHost().ConfirmExitShoppingMode(); }
void SetPendingStartAction(int action, int target, int second) {
  TheControllerHost().SetPendingStartAction(action, target, second);
}
bool UserPositionAndLookAt(CVector3& position, CVector3& lookAt) {
  return TheControllerHost().UserPosition(position, lookAt);
}
void SetMoveSpeedFactors(float movement, float second, float third) {
  TheControllerHost().SetMoveSpeedFactors(movement, second, third);
}
int ArrivalQuadId() { return TheControllerHost().ArrivalQuadId(); }
int NearestSubwayQuadId(const CVector3& position) { return TheControllerHost().NearestSubwayQuadId(position); }
bool CityBounds(float& minX, float& minZ, float& maxX, float& maxZ) {
  return TheControllerHost().CityBounds(minX, minZ, maxX, maxZ);
}
void DoKeyHandling() { TheControllerHost().DoKeyHandling(); }
void SetTaxiTarget(const CVector3& position, const CVector3& lookAt) { TheControllerHost().SetTaxiTarget(position, lookAt); }
void RequestProgress(Vekra::CHLEvent* event) { TheControllerHost().RequestProgress(event); }
void CheckDefaultDemo() { TheControllerHost().CheckDefaultDemo(); }
// Works in layers: describe fills what it can, then each callback that is set overwrites its own
// field. A callback left unset keeps the value from describe, or the one the caller passed in.
void DescribeCursorSituation(CursorSituation& situation) {
  if (g_cursor.describe) g_cursor.describe(situation);
  const AppCursorServices& c = g_cursor;
  for (int i = 0; i < 5; ++i) {
    // Results are stored by position in kWindowOrder, not by window id, so a reader of these
    // arrays must use the same order.
    const int window = CursorSituation::kWindowOrder[i];
    if (c.interfaceWindowShown) situation.windowShown[i] = c.interfaceWindowShown(window);
    // A hidden window counts as having no text field under the mouse, and its callback is not even
    // asked. This relies on windowShown[i] being settled just before.
    if (c.textFieldUnderMouse) situation.textFieldUnderMouse[i] = situation.windowShown[i] && c.textFieldUnderMouse(window);
  }
  if (c.controllerState) situation.controllerState = c.controllerState();
  if (c.controllerMode) situation.controllerMode = c.controllerMode();
  if (c.overControllerPanel) situation.overControllerPanel = c.overControllerPanel();
  if (c.videoQuadUnderMouse) situation.videoQuadUnderMouse = c.videoQuadUnderMouse();
  if (c.focusQuadUnderMouse) situation.focusQuadUnderMouse = c.focusQuadUnderMouse();
  if (c.focusQuadLink) {
    // Filled in a local first, so a callback that answers false cannot leave a half-written
    // focusQuad behind.
    QuadLinkInfo quad;
    if (c.focusQuadLink(quad)) situation.focusQuad = quad;
  }
  if (c.movementCursor) situation.movementCursor = c.movementCursor();
  if (c.floorWalkable) situation.floorWalkable = c.floorWalkable();
  if (c.overMapControl) situation.overMapControl = c.overMapControl();
  const bool keeps = c.controllerKeepsPosition && c.controllerKeepsPosition();
  // Derived from fields settled above, so it has to stay last. With the focus quad under the mouse
  // and state 5, it is true if the controller does not keep its position and false if it does; in
  // state 4 it is false either way. With neither callback set, the earlier value stands.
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
// Passes no place for a value, so operations that answer through one need CLValue instead.
bool CL(CLOp op, int argument) {
  return g_communication.handle ? g_communication.handle(op, argument, nullptr) : false;
}
// The handler's boolean result is dropped, and 0 comes back both for a real zero and when nothing
// was written. For TaxiRideState, 0 can therefore mean no ride or no handler.
int CLValue(CLOp op) {
  int value = 0;
  if (g_communication.handle) (void)g_communication.handle(op, 0, &value);
  return value;
}
// The fallback 0 lets DoCacheLimitCheck carry on with its own adjustment.
int CheckCacheSpace() { return g_communication.checkCacheSpace ? g_communication.checkCacheSpace() : 0; }
bool StartHeartBeat(const CString& commandLine) {
  // The fallback here is true, unlike the other boolean calls: without a hand-over service,
  // start-up goes on.
  return g_singleInstance.startHeartBeat ? g_singleInstance.startHeartBeat(commandLine) : true;
}
void AfterStartUp() {
  if (g_start.afterStartUp) g_start.afterStartUp();
}

}  // namespace app
