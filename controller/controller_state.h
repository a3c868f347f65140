// The state that the main controller owns outside its object: any part of the program reads it,
// and the communication layer, the view and the controller's own steps write it. Everything
// starts at zero unless given a value here.
//
// The view, the city and the input side are reached through CControllerLinks: the shell fills
// them at start-up; an unset link is skipped, so the controller works (and is tested) without
// the parts that come later.
#pragma once

#include <cstdint>
#include <functional>

#include <boost/shared_ptr.hpp>

#include "core/geometry.h"
#include "platform/base/base.h"
#include "platform/d3d8/d3d8.h"
#include "platform/text/cstring.h"

struct CCityQuad;
class CReuseIDManager;
class C3DObject;

// ---- process-wide controller state ----
extern bool InCity;  // defined with the main view's state (app/)
extern CCityQuad* FocusQuad;
extern CCityQuad* PreviousFocusQuad;
extern bool TaxiRideActive;
extern bool TaxiRidePaused;
extern bool MovementKeyDown;
extern bool FrameCapEnabled;
extern CVector3 UserEye;
extern CVector3 ViewDirection;
extern std::int32_t TaxiState;  // 0 to 4 while a ride runs, 5 idle
extern std::int32_t ShoppingMode;
extern bool PageRenderersToBeStarted;
extern bool TwodBrowserOpen;
extern bool TwodBrowserAskedToReturn;
extern CString StatusText;
extern std::int32_t StatusCode;
extern CString PlaceNameText;  // read by the statistics and the window title
// The pool of reusable ids (54020 to 64999) made by the controller.
extern boost::shared_ptr<CReuseIDManager> ControllerIdPool;

// The frame cap, applied from the settings at start-up.
struct CFrameCapValues {
  static constexpr BYTE kStepCount3D = 25;
  static constexpr BYTE kStepCountReduced = 5;
  float capFps = 30.0f;        // CappingMaxFPS; the cap target is 1 / capFps seconds
  DWORD waitStepMs = 5;        // CappingSleep
  BYTE waitStepCount = 25;     // lowered to 5 while a request runs
  BYTE settingStepCount = 25;  // CappingSleepCount
};
extern CFrameCapValues FrameCap;

// The flags and values that the frame steps, movement and statistics share.
struct CSharedControllerState {
  bool movementKeyPressed = false;
  bool waitArmed = false;
  float idleStatsTime = 0.0f;
  bool statsSendPending = false;
  std::int32_t statsSendCount = 0;
  float pendingFullRateTime = 0.0f;
  bool arrivalPending = false;
  bool focusChanged = false;
  bool clickReady = true;
  bool linkBlocked = false;
  bool actionKeyUsed = false;
  bool hoverSuppressed = false;
  bool fineSubdivision = false;
  // The place tour.
  bool tourRunning = false;
  std::int32_t tourStep = 0;
  float tourTime = 0.0f;
  float tourInterval = 5.0f;
  // For the visit statistics.
  float walkDistance = 0.0f;
  float taxiDistance = 0.0f;
  CVector3 lastWalkPosition;
  CVector3 lastTaxiPosition;
  float visitFramesPerSecond = 0.0f;
  // The view's far distance of the view cone (far plane + 3).
  float farPlane = 30.0f;  // read only while the city gives its own
  bool cityFarPlane = false;
  // Set when the user came back from the web view; the next back-off glide clears it.
  bool returnedFromWebView = false;
};
extern CSharedControllerState ControllerShared;

// What the status line shows of the focus quad.
struct CFocusQuadStatus {
  CString address;
  CString wallNumber;
  bool itemLoaded = false;  // the quad's city item is loaded
  std::uint32_t itemFlags = 0;
};

// What the loaded share ahead reads of one octree item that belongs to a quad.
struct CQuadShareInfo {
  int kind = 0;
  int secondId = 0;
  bool hidden = false;
  bool hasTexture = false;
  CVector3 centre;
  bool itemExists = false;
  std::uint32_t itemFlags = 0;  // bit 2: the page picture is loaded
};

// What the glides read of a quad: its corners c2 and c3 and the unit vector out of its front.
struct CQuadPlacement {
  CVector3 corner2;
  CVector3 corner3;
  CVector3 facing;
};

// The parts of the main view and the city that the controller calls each frame. Filled by the
// shell at start-up; tests set what they watch.
struct CControllerLinks {
  // ---- the main view's values (read each frame) ----
  std::function<bool()> noCapping;            // the view's no-capping flag
  std::function<bool()> mouseCaptured;
  std::function<bool()> keysTo2D;             // keys go to the 2D interface
  std::function<bool()> keyPollingDuringWait; // unset: on
  std::function<void()> renderFailed;         // BeginScene failed
  std::function<void(int)> setStatusMessage;
  std::function<int()> statusMessageLastDrawn;
  std::function<int()> applicationState;      // 26 = in the city
  std::function<void(bool)> setQuit;
  std::function<HWND()> mainWindow;
  std::function<int()> userInterfaceActiveArea;  // the movement buttons' active area
  std::function<void(bool)> showMovementButtons;
  // The focus quad's wall for the history: its name, tooltip and id; false for a quad the
  // history does not keep (kinds 1 and 3).
  std::function<bool(const CCityQuad*, CString& name, CString& tooltip, std::int32_t& quadId)> historyPlace;
  // ---- input ----
  std::function<void(float)> pollKeyboard;
  std::function<void()> pollKeySlots;         // refreshes the controller's key slots
  // The keyboard's key action (0 to 67): whether it is down, and its held time in seconds.
  std::function<bool(int action, float* held)> keyAction;
  // A control of an in-scene interface dialog has the keyboard focus.
  std::function<bool()> interfaceDialogHasKeyFocus;
  std::function<void()> recorderStep;
  // ---- per-frame steps of other parts, in the order the frame calls them ----
  std::function<void()> tooltipCheckHide;
  std::function<void()> tooltipUpdate;
  std::function<void(float)> groupPlayersTick;
  std::function<void(HWND, CCityQuad*, float)> videoQuadsFrameMove;
  std::function<void(float)> trackMouse;
  std::function<void(float)> tourStep;
  std::function<void(float)> updateMouse;
  // The action key pauses a running ride; Escape stops any movement.
  std::function<void()> stopTaxiRide;
  std::function<void()> stopAnyUserMovement;
  // The city's update periods: the turning set or the normal one.
  std::function<void(bool turning)> selectCityUpdatePeriods;
  // The warning that a party follower has no control over the movement.
  std::function<void()> showNoControlWarning;
  // The taxi ride's step (the ride legs).
  std::function<void(float)> taxiStep;
  std::function<void(float)> detectFocus;
  std::function<void(float)> hover;
  std::function<void(float)> trackQuadViews;
  std::function<void()> checkSignalUserPosition;
  std::function<void(float)> musicAdvance;
  std::function<void(float)> accountArrival;   // the arrival hooks of the visit statistics
  // ---- hover ----
  // The 3D interface shows a dialog and the mouse is over a control of its groups interface.
  std::function<bool()> hoverOverGroupsInterface;
  // The pick under the mouse: false when no ray can be built; *hit whether an item was hit, with
  // its quad, the quad's clickable flag and its kind.
  std::function<bool(int x, int y, bool* hit, CCityQuad** quad, bool* clickable, int* kind)> hoverPick;
  // The highlight handler with the quad (null: none) and the interface state.
  std::function<void(CCityQuad*, int visibility)> highlightQuad;
  // ---- the city ----
  std::function<void(float)> citySkippedTime;
  std::function<void(IDirect3DDevice8*, float)> updatePageTextures;
  std::function<void(bool)> cityHint;
  std::function<void()> releaseLoadQueues;
  std::function<void()> resetLoadState;
  // The hover frame is dropped and the movement buttons reset before the device objects return.
  std::function<void()> resetInterfaceLayer;
  // The city's page scheduler sorts its pages from this point on.
  std::function<void(const CVector3&)> recentrePageGeneration;
  std::function<void(int, int)> setGeneratorSlots;  // the page generator's two slot counts
  std::function<void(float)> setCityXs;
  std::function<void()> stopVideo;
  // The video quads: made ready once by the controller's construction, emptied on leaving a city.
  std::function<void()> initVideoQuads;
  std::function<void()> resetVideoQuads;
  // One object of the octree cell the view entered, for the statistics of visible quads.
  std::function<void(C3DObject*)> recordVisibleQuad;
  std::function<bool(CFocusQuadStatus&)> focusQuadStatus;
  // False for an item that is not part of a quad.
  std::function<bool(C3DObject*, CQuadShareInfo&)> describeQuadItem;
  std::function<std::int32_t()> currentCityId;
  std::function<void()> hoverReset;
  std::function<void(std::uint32_t mask, bool takeLock)> clearCityItemFlagsMask;
  // ---- the viewpoint and the glides ----
  std::function<bool(CVector3& min, CVector3& max)> cityBounds;
  std::function<CCityQuad*(std::int32_t id)> findQuad;  // the city's quad map
  std::function<bool(const CCityQuad*, CQuadPlacement&)> quadPlacement;
  // The place's start quad (its arrival point); unset or 0: none.
  std::function<std::int32_t()> startQuadId;
  // Whether one of the place's 3D objects encloses the point; unset: nothing encloses it.
  std::function<bool(const CVector3&)> startPositionBlocked;
  // Whether the straight segment between two points crosses nothing; unset: free.
  std::function<bool(const CVector3&, const CVector3&)> isSegmentFree;
  // The first point of the ride's first leg; false without a leg.
  std::function<bool(CVector3&)> firstLegPoint;
  // Places the user's own avatar: position, facing point, view type (0 the 3D view, 1 the web
  // view), the on-screen buttons enabled, walking.
  std::function<void(const CVector3&, const CVector3&, int, bool, bool)> placeOwnAvatar;
  // Whether the user follows a group leader (group mode 1 or 3, the group active).
  std::function<bool()> followsGroupLeader;
  std::function<void(bool)> setOwnAvatarFollow;
  // ---- world start-up ----
  std::function<void()> prepareCityTables;
  std::function<void()> applyStartupPaths;
  std::function<void()> updateResManBasePath;
};
extern CControllerLinks ControllerLinks;

// Puts every value above back to its start (tests run several controllers in one process).
void ResetControllerProcessState();
