// Clicks and picks in the 3D view: the view's click router and the controller's links to the
// scene under the mouse (the pick ray, the item the ray meets and its quad, the ground), so that a
// click on a wall carries the user there.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/quad_movement.h"
#include "core/geometry.h"

class C3DCity;
class C3DObject;
struct CCityQuad;
struct CGroundExtent;
struct QuadLinkInfo;

// What the router reads of the view and the party before a click may reach the 3D world.
struct CClickRouteState {
  bool webViewOpen = false;
  bool inputBlockedByParty = false;  // a follower or catching-up member of an active party
  int currentView = 0;               // 0 the 3D world
  bool viewChangePending = false;
  bool avatarWindowShown = false;  // the avatar-select or avatar-create window in the scene
};

// Whether the click of the button (1 left, 2 right) goes on to the controller.
bool ClickReachesController(std::uint16_t button, const CClickRouteState& state);

// What the controller's movement steps read of a quad of the city.
CMoveQuadInfo MoveQuadInfoOf(const CCityQuad& quad);

// What the cursor reads of a quad's link: a window is a page quad, a gateway a link quad with its
// address as the link.
QuadLinkInfo QuadLinkInfoOf(const CCityQuad& quad);

// The quad whose scene object is `object`; null when the object is none of the city's quads.
CCityQuad* QuadOfSceneObject(C3DCity& city, const C3DObject* object);

// Whether the straight segment between two points meets no item of the scene.
bool PickSegmentFree(const CVector3& from, const CVector3& to);
// The pick under the view point (x, y): false when no ray can be built; *hit whether an item was
// hit, with its quad (null: none), the quad's clickable flag and its kind.
bool HoverPickAt(int x, int y, bool* hit, CCityQuad** quad, bool* clickable, int* kind);

// Where the segment meets the city's ground (a rectangle at height 0): -1 without a ground, 0
// missed, 1 hit at *point.
int GroundHitOf(const CGroundExtent& ground, const CVector3& from, const CVector3& to, CVector3* point);

namespace controller {

// The movement steps' host: the city the program shows, the view's pick and pointer, the
// controller's own ride, status line and statistics, the bridge to the 2D web view.
class ProgramQuadMoveHost : public QuadMoveHost {
public:
  int NearestItems(const CVector3& point, float radius, CNearItem items[3]) override;
  bool FindNearestWindow(CCityQuad* quad, const CVector3& point, int* windowId) override;
  bool IsWindowOfQuad(int windowId, std::int32_t quadId) override;
  bool FindPath(int start, int end, std::vector<CVector3>* points, std::vector<int>* windows) override;
  bool IsQuadFrontReachable(const CVector3& from, CCityQuad* quad, float distance) override;
  bool BuildTaxiLegs(const std::vector<CVector3>& points, const std::vector<int>& windows, int count) override;
  void ClearParticles() override;
  bool QuadInfo(CCityQuad* quad, CMoveQuadInfo& info) override;
  void SetApproachTarget(const CVector3* point) override;
  bool MakeRoomForPage(CCityQuad* quad) override;
  bool QuadItemReady(CCityQuad* quad) override;
  void RegeneratePage(CCityQuad* quad) override;
  void AdvanceCityTimers(float seconds) override;
  std::int32_t StartQuadId() override;
  void StatusMessage(int message, const CString& name) override;
  void LeaveStatusMessage(int message) override;
  void RecordQuadSelectStart(CCityQuad* quad) override;
  void RecordTaxiStart(CCityQuad* quad, const CVector3& centre) override;
  void RecordTaxiEnd(CCityQuad* quad) override;
  void RecordWallSelect(std::int32_t statsWallId) override;
  bool AvatarWindowOpen() override;
  void SetRepaintRequest() override;
  bool SceneReadyForInput() override;
  bool CursorPoint(int* x, int* y) override;
  bool PickRay(int x, int y, CVector3* origin, CVector3* direction) override;
  CPickResult PickSegment(const CVector3& from, const CVector3& to) override;
  int GroundHit(const CVector3& from, const CVector3& to, CVector3* point) override;
  bool QuadHitInfo(CCityQuad* quad, bool stats, int x, int y, CQuadLinkHit* link) override;
  void CancelTooltip() override;
  void OpenCityMap() override;
  void ClearRawKeys() override;
  bool LoadInProgress() override;
  int ViewType() override;
  bool BridgeRunning() override;
  void StopQuadVideo() override;
  void RecordEnterWebview() override;
  void PostStopLoading() override;
  bool ShowWebBrowser(const CString& address, const RECT& window) override;
  RECT MainWindowRect() override;
};

ProgramQuadMoveHost& TheProgramQuadMoveHost();

}  // namespace controller

// The viewport reports its left clicks to the view, which otherwise never sees them (the
// viewport's window lies over the view's client area). Once the view exists.
void NotifyViewportClicks();

// A click of the map view handed to the map legend (it lives with the map's wiring: the legend's
// header and the controller's cannot meet in one unit).
void ClickMapLegend(int x, int y);

// The pointer on the screen and in the viewport's client coordinates; false without a viewport.
bool ViewportCursor(POINT* screen, POINT* client);

// Installs the main view's click router with its links to the controller, the in-scene windows
// and the map legend, and the movement steps' host.
void InstallClickServices();
