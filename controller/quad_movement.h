// Moving the user to a quad, clicks in the 3D view, the action key and the controller's own
// high-level events: what these steps need of the city, the statistics and the view, and the
// state they keep between frames.
//
// The city's window graph, its octree and the ride legs are reached through QuadMoveLinks, filled
// by the program; an unset link is skipped (a query answers "none"), so the steps run and are
// tested without the parts that come later.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geometry.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

struct CCityQuad;

// What the steps read of one quad.
struct CMoveQuadInfo {
  std::int32_t id = 0;
  int kind = 0;            // 0 a page, 1 a map or action quad
  bool clickable = true;
  bool actionByte = false;  // a kind-1 quad that opens the city map
  bool refreshOnReturn = false;
  std::int32_t statsWallId = 0;
  CString name;
  CString wallNumber;
  bool hasUrl = false;
  CString url;  // the page's (link) address
  BYTE flags = 0;  // bit 7: not a usable page
  std::int32_t areaId = 0;
  CVector3 centre;
};

// A quad of kind 0 with an address whose flag bit 7 is clear.
bool IsUsablePageQuad(const CMoveQuadInfo& quad);

// One scene item near a point (FindUserWindow): its quad, if any, the item's point nearest to
// the point asked about, and the quad's facing and centre.
struct CNearItem {
  CCityQuad* quad = nullptr;
  CVector3 nearest;
  CVector3 facing;
  CVector3 centre;
};

// The link under the cursor on a quad: kind 1 a media link, 3 to 6 a video link, others a page.
struct CQuadLinkHit {
  bool hit = false;
  int kind = 0;
  CString href;
  CString alt;
  int pixelX = 0;
  int pixelY = 0;
};

// What a pick segment met: nothing, an item without a quad, or a quad.
struct CPickResult {
  bool itemHit = false;
  CCityQuad* quad = nullptr;
};

struct CQuadMoveLinks {
  // ---- the city ----
  // The up to three scene items nearest the point within the radius, the second excluding the
  // first and the third both; the count found.
  std::function<int(const CVector3& point, float radius, CNearItem items[3])> nearestItems;
  // The window of the quad nearest the point (its front); false when the quad has none.
  std::function<bool(CCityQuad*, const CVector3& point, int* windowId)> findNearestWindow;
  std::function<bool(int windowId, std::int32_t quadId)> isWindowOfQuad;
  // The window path from start to end, as the city gives it (end first); false without a path.
  std::function<bool(int start, int end, std::vector<CVector3>* points, std::vector<int>* windows)> findPath;
  std::function<bool(const CVector3& from, CCityQuad*, float distance)> isQuadFrontReachable;
  // Builds the ride legs from the first `count` nodes; false when a leg is missing.
  std::function<bool(const std::vector<CVector3>& points, const std::vector<int>& windows, int count)> buildTaxiLegs;
  std::function<void()> clearParticles;
  std::function<bool(CCityQuad*, CMoveQuadInfo&)> quadInfo;
  // The city's approach target (null clears it).
  std::function<void(const CVector3*)> setApproachTarget;
  // Makes room for the quad's page among those being generated; the city's answer.
  std::function<bool(CCityQuad*)> makeRoomForPage;
  // Whether the quad's city item is loaded and not pending.
  std::function<bool(CCityQuad*)> quadItemReady;
  std::function<void(CCityQuad*)> regeneratePage;
  // Advances one of the city's update timers by the seconds; a negative value: all by a period.
  std::function<void(float)> advanceCityTimers;
  std::function<std::int32_t()> startQuadId;  // the current city's start quad
  // ---- the status line (message number, quad name) ----
  std::function<void(int, const CString&)> statusMessage;
  std::function<void(int)> leaveStatusMessage;
  // ---- statistics ----
  std::function<void(CCityQuad*)> recordQuadSelectStart;
  std::function<void(CCityQuad*, const CVector3& centre)> recordTaxiStart;
  std::function<void(CCityQuad*)> recordTaxiEnd;
  std::function<void(std::int32_t statsWallId)> recordWallSelect;
  // ---- the view, the interface ----
  std::function<bool()> avatarWindowOpen;  // the avatar-create or avatar-select window
  std::function<void()> setRepaintRequest;
  std::function<bool()> sceneReadyForInput;
  // The cursor in view client coordinates.
  std::function<bool(int* x, int* y)> cursorPoint;
  std::function<bool(int x, int y, CVector3* origin, CVector3* direction)> pickRay;
  std::function<CPickResult(const CVector3& from, const CVector3& to)> pickSegment;
  // -1 no ground object, 0 missed, 1 hit at *point.
  std::function<int(const CVector3& from, const CVector3& to, CVector3* point)> groundHit;
  std::function<bool(CCityQuad*, bool stats, int x, int y, CQuadLinkHit*)> quadHitInfo;
  std::function<void()> cancelTooltip;
  std::function<void()> openCityMap;
  // The raw key table (pressed bytes and held seconds) of the input keys is cleared.
  std::function<void()> clearRawKeys;
  // ---- the action key and the web view ----
  std::function<bool()> loadInProgress;
  std::function<int()> viewType;  // 0 the 3D view
  std::function<bool()> bridgeRunning;
  std::function<void()> stopQuadVideo;
  std::function<void()> recordEnterWebview;
  std::function<void()> postStopLoading;
  // The bridge's request to show the 2D web view with the address over the window's rectangle.
  std::function<bool(const CString& address, const RECT& window)> showWebBrowser;
  std::function<RECT()> mainWindowRect;
};
extern CQuadMoveLinks QuadMoveLinks;

// The selection values the statistics events read.
struct CClickStatsValues {
  std::int32_t lastSelectionInput = 0;  // 1 keyboard, 2 mouse
  std::int32_t rideStopReason = 0;      // 2 a click, 6 the tour
  float clickU = 0.0f;
  float clickV = 0.0f;
  std::int32_t linkId = 0;
};
extern CClickStatsValues ClickStats;
extern std::int32_t StatsActionKind;  // 3 the action key, 4 a click

// The ride flags beside TaxiRideActive and TaxiRidePaused.
struct CRideFlags {
  bool userRide = false;       // the user started the ride
  bool clickedRide = false;    // a click on a quad started it
  bool finalApproach = false;
  bool tour = false;
  bool rideRequested = false;  // by a click or the action key
  bool rideStats = false;      // the next start records a quad selection
  bool startedByClick = false;
  bool pathHidden = false;
  bool pauseStatsMark = false;
  CVector3 pausePoint;
};
extern CRideFlags RideFlags;

// The per-controller state of these steps.
struct CQuadMoveState {
  std::vector<CVector3> pathPoints;
  std::vector<int> pathWindows;
  std::uint16_t nodeCount = 0;
  std::uint16_t nodesToRide = 0;
  std::uint16_t legIndex = 0;
  int rideCounters[2] = {0, 0};
  float approachTimer = 0.0f;
  std::int32_t quadSelections = 0;
  int lastClickX = 0;
  int lastClickY = 0;
};

// Which of up to three candidates wins FindUserWindow's scoring: the index, or -1 without one.
// A candidate without a quad scores nothing.
int ChooseUserWindowQuad(const CVector3& point, const CNearItem* items, int count);

// How many nodes of a path (ride order) a ride to a position needs: the target is seen from node
// n − 2 for the last ones; 0 when the eye sees it too.
int RideNodesForPosition(const std::vector<CVector3>& points, const CVector3& eye, const CVector3& target,
                         const std::function<bool(const CVector3&, const CVector3&)>& isFree);

// The shopping page's address (`page` is host and path) with the quad and the cookie; the cookie's '&', '#', '+' and bytes
// outside printable ASCII are percent-encoded (UTF-8) so it cannot add query keys.
CString ShoppingPageAddress(const CString& page, std::int32_t quadId, const CString& cookie);

// Posts PlayQAVideo for the quad at the picture's pixel.
void PostPlayQAVideo(std::int32_t quadId, int x, int y, bool click, bool playDefault);

// "SessionPrivate" 1: nothing is recorded for the statistics.
bool StatsSessionPrivate();

// Back to the start (tests run several controllers in one process).
void ResetQuadMoveProcessState();
