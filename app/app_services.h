// The services of higher folders that the application shell calls: the main controller's frame
// and device steps and its world start-up (a host the program installs), the communication
// layer's quit, go-to and cache-space operations, and the single-instance hand-over of the
// renderer bridge. The program registers them at start-up; an operation of the tables left unset
// does nothing and answers its failure value (false, E_FAIL, 0).
#pragma once

#include <functional>

#include "core/geometry.h"
#include "core/host_slot.h"
#include "platform/d3d8/d3d8.h"

namespace Vekra {
class CHLEvent;
}
#include "platform/text/cstring.h"

namespace app {

// The one start action the shell asks for: once the next place is entered, a taxi ride to the
// quad given as the target.
inline constexpr int kPendingTaxiAction = 3;

// The main controller's frame and device steps, its world start-up and what the view, the map and
// the movement ask of the controller and the city; the program answers each and installs it at
// start-up.
class ControllerHost {
public:
  // Makes the main controller (and with it what it reads at start, such as the settings).
  virtual void CreateMainController() = 0;
  virtual HRESULT InitWorld() = 0;
  virtual HRESULT InitDeviceObjects(IDirect3DDevice8* device) = 0;
  virtual HRESULT RestoreDeviceObjects(IDirect3DDevice8* device) = 0;
  virtual HRESULT InvalidateDeviceObjects() = 0;
  virtual HRESULT DeleteDeviceObjects() = 0;
  // The controller's frame step, with the frame's elapsed seconds.
  virtual HRESULT FrameMove(float elapsedSeconds) = 0;
  // Clears the target, begins the scene and renders the world.
  virtual HRESULT Render(IDirect3DDevice8* device) = 0;
  // The city loaded now (0 for none).
  virtual int CurrentCityId() = 0;
  // True while a room is loaded, with its address.
  virtual bool CurrentRoomUrl(CString& url) = 0;
  // Asks the user whether to leave shopping mode; false keeps the user where it is.
  virtual bool ConfirmExitShoppingMode() = 0;
  // What to do once the next place is entered (kPendingTaxiAction: a taxi ride to quad `target`).
  virtual void SetPendingStartAction(int action, int target, int second) = 0;
  // The user's current position and look-at point; false without a world.
  virtual bool UserPosition(CVector3& position, CVector3& lookAt) = 0;
  // The three movement-speed factors of a speed level.
  virtual void SetMoveSpeedFactors(float movement, float second, float third) = 0;
  // The current city's arrival-point quad (0 for none).
  virtual int ArrivalQuadId() = 0;
  // The subway-station quad whose box centre is nearest to the position in x and z (0 for none).
  virtual int NearestSubwayQuadId(const CVector3& position) = 0;
  // The city's bounds in x and z; false without a city.
  virtual bool CityBounds(float& minX, float& minZ, float& maxX, float& maxZ) = 0;
  // The controller's key handling of the frame: moves the user by the held keys.
  virtual void DoKeyHandling() = 0;
  // The taxi's target when it goes to a position instead of a quad.
  virtual void SetTaxiTarget(const CVector3& position, const CVector3& lookAt) = 0;
  // The controller's handler of a simple request's progress event (HLE 161).
  virtual void RequestProgress(Vekra::CHLEvent* event) = 0;
  // Asks again whether the default demo can be played and tells the menus.
  virtual void CheckDefaultDemo() = 0;

protected:
  ~ControllerHost() = default;
};
inline ControllerHost* InstallControllerHost(ControllerHost& host) { return HostSlot<ControllerHost>::Install(host); }
inline ControllerHost& TheControllerHost() { return HostSlot<ControllerHost>::Get("the shell's controller"); }

}  // namespace app


// The communication layer's and the controller's handlers that the process events reach, with the
// one integer argument some of them take (first request 0, retry 1, cached only 2; a build stage;
// a forced flag; a text index).
enum class CLOp {
  DoStopLoading, DoFinishStopLoading, DoRequestUniverse, DoUniverseLoaded, UniverseRequestFinished,
  ConnectionMessagePending, DoUniverseRequestTimeout, DoUniverseConnectionError,
  DoUniverseConnectionErrorSetProxy, DoRequestCity, DoCityReply, DoCityRequestTimeout, DoCityConnectionError,
  DoRequestLoad, DoRequestVillageFile, DoVillageFileLoading, DoRequestVillageURL, DoVillageRequestTimeout,
  DoVillageConnectionError, DoVillageLoaded, DoPreRequestVillageTemplateCity, DoRequestVillageTemplateCity,
  DoTemplateCityReply, DoTemplateCityRequestTimeout, DoTemplateCityConnectionError, DoCityLoadedNoThumbnails,
  DoCreateCity, DoTemplateCityLoadedNoThumbnails, DoCreateTemplateCity, DoMaxCityInDelayWait, DoInDelayUpdate,
  DoInDelayUpdateOnDataCheck, DoCityEntered, DoStartTextureCacheStep, DoCityBuildStep, DoSetInCityDelay,
  DoCityRestart, DoChangeInstallerSlide, DoInCityStatsTimer, DoSendStatsNowIfReady, DoPostStatsFailed,
  DoPostStatsCompleted, DoCityRefreshLoadEnd, DoAskUserStopPlayback, DoPlayDefaultDemo, DoTryVekCommand,
  DoPlaybackStopped, DoShowStartTooltip, HideMainTooltipWindow, DoUniverseErrorAtStart, DoTestStartupWebPage,
  DoTestStartupWebPageTimeout, DoStartupWebPageResponding, DoStartupWebPageFailed, DoRefreshFocusQuad,
  SetInterfaceScreenState, ResumeUserInput, StartRecording, StartPlayback, InCityLoadDelayMs,
  // The loading screen: the item counts of the city being entered, the progress of the request of
  // the loading target in thousandths, the loading page's progress bar (thousandths) and the flag
  // that the load may finish.
  LoadItemsToLoad, LoadItemsLoaded, LoadRequestProgress, ShowLoadingProgress, SetLoadMayFinish,
  // The 3D interface manager, the party manager and the controller, as the high-level events ask.
  AvatarSelectWindowOpen, OpenAvatarSelection, InParty, PartyOnline, PartyJoining, FocusQuadId,
  InterfaceModalOpen,
  // Opens an in-scene interface slot for the main window; true when it is open and shows a page.
  // ShoppingMode: true while the controller's shopping mode is on.
  OpenInterfaceSlot, MarkLoadingPage, ShoppingMode,
  // The taxi and the route as the high-level events ask: the ride to a quad (argument) started or
  // resumed, the pending move continued with the route shown (argument 1) or not, the controller's
  // pending target quad, and the communication layer's clearing of the destination and route.
  StopUserMovement, ResumeTaxiRide, ContinuePendingMove, SetPendingTargetQuad, StopTaxiRide,
  ClearTaxiDestination, HidePath, StartTour,
  // The ride as the focus handling asks (through `value`): 0 none, 1 under way, 2 paused; the
  // controller's pending target kind (0 a quad, 1 a position, 2 none) and quad; the clear of
  // the controller's stop flag.
  TaxiRideState, PendingTargetKind, PendingTargetQuad, ClearStopFlag,
  // The 3D interface manager once a room's page has loaded: the splash interface closed, the city
  // interface and the movement buttons (argument 1 shown) shown.
  DestroySplashInterface, ShowCityInterface, ShowMovementButtons,
  // The pending menu option: the tooltips manager's follower check (true: the input is blocked,
  // the warning shown), the communication layer's place commands, and the controller's movement
  // state (answered through `value`), its halt (vector zero, state 6) and its walk to the pointer.
  UserInputBlocked, GotoDefaultCity, ReloadCurrentCity, GoToAirport, MovementState, HaltMovement,
  WalkToPointer,
  // A quad picked by the high-level events: the city's quad of that id (argument) made the focus
  // quad when it is not already, and the controller's action-key step that follows.
  SetFocusQuad, DoActionOnActionKey,
  // The 3D interface manager's avatar opacity: set (argument) and read (through `value`).
  SetAvatarVisibility, AvatarOpacity,
  // The controller's frame cap switched on (argument 1) or off while a demo records or plays.
  SetFrameCapEnabled,
  // What a command URL left to do once the place shows (through `value`): 1 a named demo (its
  // handler takes it), 2 a random party to join (taken now), 0 nothing.
  TakePendingStart,
  // The server time of the last universe reply stored as "LastFromServer" (when not 0).
  SaveLastFromServer,
  Count
};
const char* CLOpName(CLOp op);

struct AppCommunicationServices {
  // Runs a handler: its boolean result (the queries answer with it too; InCityLoadDelayMs answers
  // through `value`).
  std::function<bool(CLOp op, int argument, int* value)> handle;
  // Hides and closes the main window.
  std::function<void()> doQuitApplication;
  // True when the text was a party invitation or URL-command document and has been taken.
  std::function<bool(const CString&)> doTryProcessFileAsUserGroupOrURLCommand;
  std::function<void(const CString&, int)> doHLGotoVillage;
  std::function<void(int cityId)> doHLGotoCity;
  // The city's error box with a text index and its two codes.
  std::function<void(int textIndex, int code1, int code2)> showErrorBox;
  // Non-zero when it has dealt with a shortage of cache space itself.
  std::function<int()> checkCacheSpace;
};

// The single-instance hand-over: hands the command line to the running instance, or takes the
// ownership of it (true). Unset, this process is the owner.
struct AppSingleInstanceServices {
  std::function<bool(const CString& commandLine)> startHeartBeat;
};

// After a successful start-up: what starts the first load (the communication layer's start).
struct AppStartServices {
  std::function<void()> afterStartUp;
};

struct CursorSituation;
struct QuadLinkInfo;
// The in-scene interface's and the controller's part of the cursor choice.
struct AppCursorServices {
  // Fills what they know of the place under the mouse; the fields below, when set, then fill the
  // rest.
  std::function<void(CursorSituation& situation)> describe;
  std::function<void(bool opaque)> setPartyChatOpaque;
  // The 3D interface manager's windows (5, 1, 4, 3, 6): shown, and a text field of it under the
  // mouse.
  std::function<bool(int window)> interfaceWindowShown;
  std::function<bool(int window)> textFieldUnderMouse;
  // The main controller's state and mode, whether it keeps its position, whether the mouse is
  // over one of its six user-interface panels, and its pick under the mouse: a video quad, its
  // focus quad (with what its link leads to), the movement cursor (7-10, 14 for none) and a
  // walkable floor.
  std::function<int()> controllerState;
  std::function<int()> controllerMode;
  std::function<bool()> controllerKeepsPosition;
  std::function<bool()> overControllerPanel;
  std::function<bool()> videoQuadUnderMouse;
  std::function<bool()> focusQuadUnderMouse;
  std::function<bool(QuadLinkInfo& quad)> focusQuadLink;
  std::function<int()> movementCursor;
  std::function<bool()> floorWalkable;
  // Map view: the mouse is over the legend's category list or a clickable map-toolbar element.
  std::function<bool()> overMapControl;
  // Tells the in-scene interface manager whether the controller is in its state 6 (each frame).
  std::function<void(bool inState6)> setInterfaceControllerState6;
};

// A place that a history or My Places menu command leads to.
struct AppPlaceTarget {
  int cityId = 0;
  CString roomUrl;
  int taxiTarget = 0;
  // The place is marked as a room (My Places flag bit 1; history's own marker).
  bool roomMarker = false;
};

// The history manager's and My Places' lookups of a menu command id; false when the id is not theirs.
struct AppPlacesServices {
  std::function<bool(UINT command, AppPlaceTarget& target)> findHistoryCommand;
  std::function<bool(UINT command, AppPlaceTarget& target)> findMyPlacesCommand;
  // The modal "Add to My Places" dialog and the one that organises My Places (HLE 18 and 19).
  std::function<void()> showAddToMyPlaces;
  std::function<void()> showOrganizeMyPlaces;
};

void SetAppCommunicationServices(AppCommunicationServices services);
void SetAppSingleInstanceServices(AppSingleInstanceServices services);
void SetAppStartServices(AppStartServices services);
void SetAppPlacesServices(AppPlacesServices services);
void SetAppCursorServices(AppCursorServices services);

const AppCommunicationServices& CommunicationServices();

// The main view's handlers of high-level events that other parts of the shell specify, by event id;
// an id without one does nothing.
using MainViewHLHandler = std::function<void(Vekra::CHLEvent*)>;
void SetMainViewHLHandler(int id, MainViewHLHandler handler);
const MainViewHLHandler* FindMainViewHLHandler(int id);

// The calls; those of the tables answer their failure value when unset.
namespace app {
void CreateMainController();
HRESULT InitWorld();
HRESULT ControllerInitDeviceObjects(IDirect3DDevice8* device);
HRESULT ControllerRestoreDeviceObjects(IDirect3DDevice8* device);
HRESULT ControllerInvalidateDeviceObjects();
HRESULT ControllerDeleteDeviceObjects();
HRESULT ControllerFrameMove(float elapsedSeconds);
HRESULT ControllerRender(IDirect3DDevice8* device);
void DoQuitApplication();
bool DoTryProcessFileAsUserGroupOrURLCommand(const CString& text);
void DoHLGotoVillage(const CString& text, int flag);
void DoHLGotoCity(int cityId);
void ShowErrorBox(int textIndex, int code1, int code2);
int CurrentCityId();
bool CurrentRoomUrl(CString& url);
bool ConfirmExitShoppingMode();
void SetPendingStartAction(int action, int target, int second);
bool UserPositionAndLookAt(CVector3& position, CVector3& lookAt);
void SetMoveSpeedFactors(float movement, float second, float third);
int ArrivalQuadId();
int NearestSubwayQuadId(const CVector3& position);
bool CityBounds(float& minX, float& minZ, float& maxX, float& maxZ);
void DoKeyHandling();
void SetTaxiTarget(const CVector3& position, const CVector3& lookAt);
void RequestProgress(Vekra::CHLEvent* event);
void CheckDefaultDemo();
void DescribeCursorSituation(CursorSituation& situation);
// The controller's state as the cursor services answer it (0 unset).
int CursorControllerState();
void SetInterfaceControllerState6(bool inState6);
void SetPartyChatOpaque(bool opaque);
bool FindHistoryCommand(UINT command, AppPlaceTarget& target);
bool FindMyPlacesCommand(UINT command, AppPlaceTarget& target);
void ShowAddToMyPlaces();
void ShowOrganizeMyPlaces();
int CheckCacheSpace();
// The handler's result; false when no handler is registered.
bool CL(CLOp op, int argument = 0);
int CLValue(CLOp op);
// True when this process may go on as the one instance.
bool StartHeartBeat(const CString& commandLine);
void AfterStartUp();
}  // namespace app
