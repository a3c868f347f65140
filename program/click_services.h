// Clicks and picks in the 3D view: the view's click router and the controller's links to the
// scene under the mouse (the pick ray, the item the ray meets and its quad, the ground), so that a
// click on a wall carries the user there.
#pragma once

#include <cstdint>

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

// The viewport reports its left clicks to the view, which otherwise never sees them (the
// viewport's window lies over the view's client area). Once the view exists.
void NotifyViewportClicks();

// A click of the map view handed to the map legend (it lives with the map's wiring: the legend's
// header and the controller's cannot meet in one unit).
void ClickMapLegend(int x, int y);

// The pointer on the screen and in the viewport's client coordinates; false without a viewport.
bool ViewportCursor(POINT* screen, POINT* client);

// Installs the main view's click router with its links to the controller, the in-scene windows
// and the map legend, and the controller's pick, quad and ground links (a link already set is left
// alone).
void InstallClickServices();
