// What the taxi ride's legs and its arrival need of the city and the view: the city's path graph,
// the particles along a leg and the history, through a host the program installs.
#pragma once

#include <functional>
#include <vector>

#include "controller/taxi_legs.h"
#include "core/host_slot.h"
#include "platform/text/cstring.h"

struct CCityQuad;
class C3DCity;

namespace controller {

// The program answers every method (program/controller_wiring.h).
class RideLegHost {
public:
  // ---- the city's path graph ----
  virtual bool FindPathLink(int windowA, int windowB, CPathLinkEnds* link) = 0;
  // The windows whose links name the quad; false when none does.
  virtual bool QuadWindows(std::int32_t quadId, std::vector<CWindowPlace>* windows) = 0;
  // The quads a window's links name; false when it has no links.
  virtual bool WindowQuads(int windowId, std::vector<std::int32_t>* quads) = 0;
  // The quad's first three corners; false when the city has no such quad.
  virtual bool QuadCorners(std::int32_t quadId, CVector3 corners[3]) = 0;
  // Particles along a leg, with their size and spacing.
  virtual void EmitRouteParticles(const CBezierPath& curve, float size, float spacing) = 0;
  // ---- the arrival ----
  virtual void AddToHistory(CCityQuad* quad) = 0;

protected:
  ~RideLegHost() = default;
};

inline RideLegHost* InstallRideLegHost(RideLegHost& host) { return HostSlot<RideLegHost>::Install(host); }
inline RideLegHost& TheRideLegHost() { return HostSlot<RideLegHost>::Get("the taxi ride"); }

// The path graph of a city (none without one).
namespace RideLegOwn {
bool FindPathLink(C3DCity* city, int windowA, int windowB, CPathLinkEnds* link);
bool QuadWindows(C3DCity* city, std::int32_t quadId, std::vector<CWindowPlace>* windows);
bool WindowQuads(C3DCity* city, int windowId, std::vector<std::int32_t>* quads);
bool QuadCorners(C3DCity* city, std::int32_t quadId, CVector3 corners[3]);
}  // namespace RideLegOwn

}  // namespace controller

// Fills FocusLinks from the city the source gives (null: no city).
void InstallRideLegLinks(std::function<C3DCity*()> city);
// The first point of the running ride's first leg; false without a leg.
bool RideFirstLegPoint(CVector3& point);
