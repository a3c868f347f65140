// The state that the main controller owns outside its object: any part of the program reads it,
// and the communication layer, the view and the controller's own steps write it. Everything
// starts at zero unless given a value here.
//
// The view, the city and the input side are reached through the one controller::Host the program
// installs at start-up (controller/controller_host.h): every question has an answer, and a host
// that leaves one out does not compile.
#pragma once

#include <cstdint>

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

// Puts every value above back to its start (tests run several controllers in one process).
void ResetControllerProcessState();
