// The focus detection of each frame: probes through the world octree keep the user off the walls
// and decide the quad ahead (the focus quad); the statistics hear of each quad first seen. What it
// needs of the city's quads comes through FocusLinks, filled by InstallRideLegLinks.
#pragma once

#include <cstdint>
#include <functional>

#include "core/geometry.h"

struct CCityQuad;
class C3DObject;
class CWalkByObject;

// What the probes read of a quad: ids, centre, the unit vector out of its front and its two
// lower corners.
struct CFocusQuadGeometry {
  std::int32_t id = 0;
  std::int32_t secondId = 0;
  CVector3 centre;
  CVector3 normal;
  CVector3 lowerA;
  CVector3 lowerB;
};

struct CFocusLinks {
  // The quad an octree object draws; null for an object that is no quad.
  std::function<CCityQuad*(C3DObject*)> quadOfObject;
  std::function<bool(CCityQuad*, CFocusQuadGeometry&)> quadGeometry;
  // Sets the quad's seen-once mark; true when it was clear.
  std::function<bool(CCityQuad*)> markSeen;
  // The statistics manager records the view of a quad (with the previous one's id or 0).
  std::function<void(const CFocusQuadGeometry&, std::int32_t previousId)> recordView;
};
extern CFocusLinks FocusLinks;

// Where a probe from `start` meets the quad's base line, put `radius` out in front of it: the
// crossing of the x/z segment start → start − normal × radius with the line of the two lower
// corners, moved out by the radius. False when they do not cross.
bool FocusProbeCorrection(const CVector3& start, const CFocusQuadGeometry& quad, float radius, CVector3* corrected);

// How far a probe's correction bends the direction toward the quad's normal: the forward probe
// (index 0) and the seven side probes (1 to 7); `walking` when the movement buttons walk on
// (area other than 6, forward factor above 0.35).
float FocusBendFactor(int probe, bool walking);

struct CNearItem;
// The up to three scene items nearest the point within the radius (the world octree's vertex
// query; the second leaves out the first, the third both), with their nearest vertices and, for
// a quad, its facing and centre through FocusLinks. The count found.
int FindNearestItems(const CVector3& point, float radius, CNearItem items[3]);

// Where a walk-by object leaves a user who moved from `lastProbe` to `point`: `keep` (three
// quarters of the user radius) off a cylinder's side or a box's walls, at `eyeHeight`. False when
// the viewpoint stays: a box the user neither touches nor walks into, or an object of another kind.
bool WalkByCorrection(const CWalkByObject& object, const CVector3& lastProbe, const CVector3& point, float userRadius,
                      float eyeHeight, CVector3* corrected);
