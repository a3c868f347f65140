// Moving the user to a quad, clicks in the 3D view, the action key and the controller's own
// high-level events: what these steps need of the city, the statistics and the view, and the
// state they keep between frames.
//
// The city's window graph, its octree and the ride legs are reached through controller::QuadMoveHost,
// which the program installs at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geometry.h"
#include "core/host_slot.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

struct CCityQuad;
class C3DCity;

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

namespace controller {

// What the movement steps ask of the city, the statistics and the view. The program answers every
// method (program/click_services.h), so a link it lacks does not compile.
class QuadMoveHost {
public:
  // ---- the city ----
  // The up to three scene items nearest the point within the radius, the second excluding the
  // first and the third both; the count found.
  virtual int NearestItems(const CVector3& point, float radius, CNearItem items[3]) = 0;
  // The window of the quad nearest the point (its front); false when the quad has none.
  virtual bool FindNearestWindow(CCityQuad* quad, const CVector3& point, int* windowId) = 0;
  virtual bool IsWindowOfQuad(int windowId, std::int32_t quadId) = 0;
  // The window path from start to end, as the city gives it (end first); false without a path.
  virtual bool FindPath(int start, int end, std::vector<CVector3>* points, std::vector<int>* windows) = 0;
  virtual bool IsQuadFrontReachable(const CVector3& from, CCityQuad* quad, float distance) = 0;
  // Builds the ride legs from the first `count` nodes; false when a leg is missing.
  virtual bool BuildTaxiLegs(const std::vector<CVector3>& points, const std::vector<int>& windows, int count) = 0;
  virtual void ClearParticles() = 0;
  // False for a null quad or one the city does not describe.
  virtual bool QuadInfo(CCityQuad* quad, CMoveQuadInfo& info) = 0;
  // The city's approach target (null clears it).
  virtual void SetApproachTarget(const CVector3* point) = 0;
  // Makes room for the quad's page among those being generated; the city's answer.
  virtual bool MakeRoomForPage(CCityQuad* quad) = 0;
  // Whether the quad's city item is loaded and not pending.
  virtual bool QuadItemReady(CCityQuad* quad) = 0;
  virtual void RegeneratePage(CCityQuad* quad) = 0;
  // Advances the city's update timer by the seconds; a negative value: each timer by its period.
  virtual void AdvanceCityTimers(float seconds) = 0;
  virtual std::int32_t StartQuadId() = 0;  // the current city's start quad
  // ---- the status line (message number, quad name) ----
  virtual void StatusMessage(int message, const CString& name) = 0;
  virtual void LeaveStatusMessage(int message) = 0;
  // ---- statistics ----
  virtual void RecordQuadSelectStart(CCityQuad* quad) = 0;
  virtual void RecordTaxiStart(CCityQuad* quad, const CVector3& centre) = 0;
  virtual void RecordTaxiEnd(CCityQuad* quad) = 0;
  virtual void RecordWallSelect(std::int32_t statsWallId) = 0;
  // ---- the view, the interface ----
  virtual bool AvatarWindowOpen() = 0;  // the avatar-create or avatar-select window
  virtual void SetRepaintRequest() = 0;
  virtual bool SceneReadyForInput() = 0;
  // The cursor in view client coordinates.
  virtual bool CursorPoint(int* x, int* y) = 0;
  virtual bool PickRay(int x, int y, CVector3* origin, CVector3* direction) = 0;
  virtual CPickResult PickSegment(const CVector3& from, const CVector3& to) = 0;
  // -1 no ground object, 0 missed, 1 hit at *point.
  virtual int GroundHit(const CVector3& from, const CVector3& to, CVector3* point) = 0;
  virtual bool QuadHitInfo(CCityQuad* quad, bool stats, int x, int y, CQuadLinkHit* link) = 0;
  virtual void CancelTooltip() = 0;
  virtual void OpenCityMap() = 0;
  // The raw key table (pressed bytes and held seconds) of the input keys is cleared.
  virtual void ClearRawKeys() = 0;
  // ---- the action key and the web view ----
  virtual bool LoadInProgress() = 0;
  virtual int ViewType() = 0;  // 0 the 3D view
  virtual bool BridgeRunning() = 0;
  virtual void StopQuadVideo() = 0;
  virtual void RecordEnterWebview() = 0;
  virtual void PostStopLoading() = 0;
  // The bridge's request to show the 2D web view with the address over the window's rectangle.
  virtual bool ShowWebBrowser(const CString& address, const RECT& window) = 0;
  virtual RECT MainWindowRect() = 0;

protected:
  ~QuadMoveHost() = default;
};

inline QuadMoveHost* InstallQuadMoveHost(QuadMoveHost& host) { return HostSlot<QuadMoveHost>::Install(host); }
inline QuadMoveHost& TheQuadMoveHost() { return HostSlot<QuadMoveHost>::Get("the movement to a quad"); }

// The controller's own answers, for the hosts that leave a question to it.
namespace QuadMoveOwn {
// The controller's ride legs, windows and particles.
bool FindNearestWindow(CCityQuad* quad, const CVector3& point, int* windowId);
bool IsWindowOfQuad(int windowId, std::int32_t quadId);
bool BuildTaxiLegs(const std::vector<CVector3>& points, const std::vector<int>& windows, int count);
void ClearParticles();
// The city's window path (none without a city).
bool FindPath(C3DCity* city, int start, int end, std::vector<CVector3>* points, std::vector<int>* windows);
void SetApproachTarget(C3DCity* city, const CVector3* point);
// The view's status line.
void StatusMessage(int message, const CString& name);
void LeaveStatusMessage(int message);
// The controller's visit statistics.
void RecordQuadSelectStart();
void RecordTaxiStart(CCityQuad* quad, const CVector3& centre);
void RecordTaxiEnd(CCityQuad* quad);
void RecordEnterWebview();
void OpenCityMap();
}  // namespace QuadMoveOwn

}  // namespace controller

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
