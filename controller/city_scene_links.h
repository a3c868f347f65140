// The city scene's part of the build steps and of each frame: what the controller asks of the
// city it shows (its box, octree, quads, scene and page pipeline), joined through the build and
// controller links. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/geometry.h"
#include "platform/d3d8/d3d8.h"
#include "platform/text/cstring.h"

class C3DCity;
class C3DObject;
class C3DOctree;
class CCity;
struct CCityQuad;
struct CPathConnection;
struct CPathNode;

// Where the links find the city and the device. Unset or null: no city (the steps then do
// nothing and succeed, as unset links do).
struct CCitySceneSource {
  std::function<C3DCity*()> city;
  // The device of the build; unset: the controller's.
  std::function<IDirect3DDevice8*()> device;
};

// The city's own work of build step `step` (0 to 7) after the controller's. `parent` is the
// window step 1 was given (the owner of the build's boxes). False fails the step.
bool RunCitySceneStep(C3DCity& city, int step, IDirect3DDevice8* device, HWND parent);

// The room's pages go on the quads of the scene's city (its template city) that the room names.
// Nothing without a scene city or a controller.
void BuildRoomIntoTemplateCity();

// Step 2: the thumbnails cached for the city are read (the cache folder of the settings, the
// device's texture format), then the thumbnail size level is chosen.
bool DoBuildStepLoadThumbnails(C3DCity& city);
// The number step 3 hands to the room models with the render list.
inline constexpr int kRoomModelNumber = 1;

// The controller's part of step 0 before the city's: the viewpoint back to the city's start, the
// statistics' walk position and the place name; the city takes the program's texture list.
void DoCityBuildStepInit3D(C3DCity& city);

// The two 32-bit halves (low, high) of the newest stamp in the header of the thumbnails cached
// for `cityId` (0 and 0 when none is readable); the city requests send them and the city keeps
// the stamp.
void GetCachedThumbnailStamp(C3DCity& city, int cityId, LONG* low, LONG* high);

struct CTexturesList;
// The city's texture names and its two group sizes become the list's.
void ApplyTexturesListToCity(const CTexturesList& list, C3DCity& city);

// The controller's work once a place is loaded and entered: the place's categories, the user at
// the start, the tour, and the frame cap back at its 3D step count.
void DoFinishPlaceLoad(bool refresh);

// Each quad of the place's content changes that has a text takes a copy of it.
void DoApplyQuadTexts(CCity& city);

// The octree box of a city box (minima x, y, z then maxima): one unit wider in x and z, from
// height 0 to one unit above the top.
void CityOctreeBox(const float cityBox[6], float out[6]);
// The same with the margins given: `margin` in x and z, `heightMargin` above the top.
void CityOctreeBox(const float cityBox[6], float margin, float heightMargin, float out[6]);

// What the tree step reads of the city's walk map. The map is the visibility table: one row per
// cell, so its row count is its cell count; its first two further header values are the box
// margins (x and z, then height) in whole units. Without a usable map the margins are 1.
struct CWalkMapFacts {
  bool usable = false;
  float margin = 1.0f;
  float heightMargin = 1.0f;
  std::uint32_t cellCount = 0;
};
CWalkMapFacts WalkMapFactsOf(const C3DCity& city);
// True when the octree's grid over the box, (z extent / cell size) × (x extent / cell size)
// truncated, has more cells than the walk map.
bool WalkMapTooSmall(float extentX, float extentZ, float cellSize, std::uint32_t cellCount);

// ---- the path graph ----
// A path node's neighbours: the node at the other end of each of its links (null when that node
// is missing) with the link's value, in link order; a node keeps its first 32.
struct CPathNeighbours {
  static constexpr int kSlots = 32;
  int count = 0;
  const CPathNode* nodes[kSlots] = {};
  float values[kSlots] = {};
};
using CPathNeighbourTable = std::map<int, CPathNeighbours>;
void DoBuildPathNeighbours(const CCity& city, CPathNeighbourTable& table);
// The table of the shown city, made by step 0.
CPathNeighbourTable& CityPathNeighbours();
// The first link of `fromNode` matching by `directed` and `partial`; false when none does.
bool FindPathLink(const CCity& city, int fromNode, int toNode, bool directed, bool partial,
                  const CPathConnection** link, float* value);
// The link ids of the node, in order; false when it has none.
bool CountPathLinks(const CCity& city, int node, std::vector<int>& links);

// ---- walk-by zones ----
// The ground in front of a wall quad: four vertical planes whose front sides hold the zone,
// and the zone's x/z rectangle (x0, x1, z0, z1) widened by half a unit.
struct CWalkByZone {
  std::int32_t quadId = 0;
  CPlane planes[4];
  float rect[4] = {0, 0, 0, 0};
};
// False for a quad that gets no zone (not a window quad with both lower corners above ground).
bool MakeWalkByZone(const CCityQuad& quad, CWalkByZone& zone);
bool IsInWalkByZone(const CWalkByZone& zone, const CVector3& point);
// The walk-by zones of the shown city and the quads filed under each octree leaf.
struct CWalkByZones {
  std::map<std::int32_t, CWalkByZone> zones;
  std::multimap<std::uint32_t, std::int32_t> leafQuads;
  void Clear() {
    zones.clear();
    leafQuads.clear();
  }
};
CWalkByZones& CityWalkByZones();
// Step 5: a zone for every quad that gets one, filed under the octree leaves it covers.
void DoBuildStepWalkBys(const CCity& city, C3DOctree& tree, CWalkByZones& out);

// Whether the object of the place (by its key) surrounds the point: in each of the four ground
// directions the nearest hit within 30 units, or the first behind a nearer other object, is that
// object and lies within the segment's extent widened by `margin`.
bool IsEnclosedIn(C3DOctree& tree, const C3DObject* object, const CVector3& position, float margin);
bool IsEnclosedByObject(C3DCity& city, std::int32_t objectKeyId, const CVector3& position, float margin);
// Whether any 3D object of the place encloses the point (margin 0), in key order.
bool IsEnclosedByAnyObject(C3DCity& city, const CVector3& position);

// The route render layers: the first for a city without its particle-layer flag, the second
// (and the third switched on) for one with it.
namespace RouteParticleLayers {
inline constexpr std::uint32_t kFirst = 75;
inline constexpr std::uint32_t kSecond = 82;
inline constexpr std::uint32_t kThird = 87;
}  // namespace RouteParticleLayers

// The video quads' links and hooks, the one wiring of them: made ready at the controller's
// construction, the frame's step with the focus quad, stopped on device loss or a move, emptied
// on leaving a city; the tooltip's question whether a quad holds a (playing) video area.
void InstallVideoQuadLinks();
// The focus as the video quads follow it: settled once the user stands at the focus quad with no
// ride and no glide left (a movement that has ended); moving otherwise.
inline constexpr int kVideoFocusMovementEnded = 6;
struct CVideoFocusState;
CVideoFocusState VideoFocusOf(const CCityQuad* focus, const CCityQuad* previousFocus, bool riding, float activeTime);
// The page size of the quad's skin: rendered, else requested; false without one.
bool QuadPageSize(const CCityQuad& quad, std::uint32_t* width, std::uint32_t* height);

// The city of the scene source; null without one.
C3DCity* CitySceneCity();

struct CQuadPlacement;
// The city scene's answers to the controller's questions and steps (the video quads, the page
// pipeline, the quad map, the bounds), for the controller's host and its link table.
namespace CityScene {
void InitVideoQuads();
void VideoQuadsFrameMove(HWND window, CCityQuad* focus, float elapsed);
void StopVideo();
void ResetVideoQuads();
bool StartPositionBlocked(const CVector3& position);
// The page pipeline runs with the page-texture step of the frame (every 0.05 s or when forced).
void UpdatePageTextures(IDirect3DDevice8* device, float step);
// The sweep's pages are sorted again by their distance from the new centre.
void RecentrePageGeneration(const CVector3& eye);
void ReleaseLoadQueues();
std::int32_t CurrentCityId();
bool CityBounds(CVector3& min, CVector3& max);
CCityQuad* FindQuad(std::int32_t id);
std::int32_t StartQuadId();
// Gateways and signage stay out of the history.
bool HistoryPlace(const CCityQuad* quad, CString& name, CString& tooltip, std::int32_t& quadId);
bool QuadPlacement(const CCityQuad* quad, CQuadPlacement& placement);
}  // namespace CityScene

// Fills the city's parts of CityBuildLinks (box, build steps, entry and place-load work) and the
// scene that the CityScene answers read. Links other parts fill (the loader's) are left as they are.
void InstallCitySceneLinks(CCitySceneSource source);
