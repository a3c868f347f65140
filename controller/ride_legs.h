// What the taxi ride's legs and its arrival need of the city and the view. The city's path graph
// is reached through RideLegLinks, filled by InstallRideLegLinks; an unset link answers "none".
#pragma once

#include <functional>
#include <vector>

#include "controller/taxi_legs.h"
#include "platform/text/cstring.h"

struct CCityQuad;
class C3DCity;

struct CRideLegLinks {
  // ---- the city's path graph ----
  std::function<bool(int windowA, int windowB, CPathLinkEnds* link)> findPathLink;
  // The windows whose links name the quad; false when none does.
  std::function<bool(std::int32_t quadId, std::vector<CWindowPlace>* windows)> quadWindows;
  // The quads a window's links name; false when it has no links.
  std::function<bool(int windowId, std::vector<std::int32_t>* quads)> windowQuads;
  // The quad's first three corners; false when the city has no such quad.
  std::function<bool(std::int32_t quadId, CVector3 corners[3])> quadCorners;
  std::function<std::int32_t(CCityQuad*)> quadId;
  // Particles along a leg, with their size and spacing.
  std::function<void(const CBezierPath& curve, float size, float spacing)> emitRouteParticles;
  // ---- the arrival ----
  std::function<void()> clearCityPendingQuad;
  // The quad's address becomes the current page.
  std::function<void(CCityQuad*)> rememberCurrentPage;
  std::function<void(CCityQuad*)> addToHistory;
  // The view hears that the ride ended.
  std::function<void()> rideEnded;
};
extern CRideLegLinks RideLegLinks;

// Fills RideLegLinks and FocusLinks from the city the source gives (null: no city), and the ride's
// links of QuadMoveLinks (the legs, the window queries, the particles) with the controller's own
// operations.
void InstallRideLegLinks(std::function<C3DCity*()> city);
// The first point of the running ride's first leg; false without a leg.
bool RideFirstLegPoint(CVector3& point);
