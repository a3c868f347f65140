// The city scene joined to the build steps and the frame.
#include "controller/city_scene_links.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "city/city3d.h"
#include "city/city_rmi.h"
#include "city/generator_manager.h"
#include "city/page_pool.h"
#include "city/village.h"
#include "city/world.h"
#include "app/view_input.h"
#include "controller/city_entry.h"
#include "engine/octree.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/place_categories.h"
#include "controller/system/textures_list.h"
#include "controller/visit_stats.h"
#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "city/quad_area_db.h"
#include "city/video_quad_manager.h"
#include "city/visibility_table.h"
#include "controller/quad_movement.h"
#include "controller/quad_tooltip.h"
#include "controller/room_loads.h"
#include "platform/http/url.h"
#include "platform/text/convert.h"
#include "engine/d3d_app.h"
#include "core/settings.h"
#include "events/stats_manager.h"

namespace {

// Set by InstallCitySceneLinks. Either function may be empty: without a city source there is no
// city, and without a device source the controller's device is used.
CCitySceneSource SceneSource;

C3DCity* SceneCity() { return SceneSource.city ? SceneSource.city() : nullptr; }

IDirect3DDevice8* SceneDevice() {
  if (SceneSource.device) return SceneSource.device();
  return CMainController::GetInstance()->GetDevice();
}

// Step 1: a new octree over the city's box with the controller's levels, the city's quads and
// scene built into it, its leaves numbered for the visibility tables.
bool SceneTreeAndQuads(C3DCity& city, IDirect3DDevice8* device, HWND parent) {
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  tree.Destroy();
  const CWalkMapFacts walkMap = WalkMapFactsOf(city);
  float box[6];
  CityOctreeBox(city.GetBoundingBox().data(), walkMap.margin, walkMap.heightMargin, box);
  // The box holds the three minima followed by the three maxima, while Create takes minimum and
  // maximum axis by axis, hence the mixed indices.
  tree.Create(box[0], box[3], box[1], box[4], box[2], box[5]);
  // The extents are those of the widened box, margins included, in the order x, z, height. The
  // cell size found here also sets the leaf size and the viewer's grid, so the three must stay the
  // same value.
  const COctreeLevels levels = ComputeOctreeLevels(box[3] - box[0], box[5] - box[2], box[4] - box[1]);
  // A map with fewer cells than the tree's grid cannot answer for every leaf.
  if (walkMap.usable && levels.cellSize > 0.0f &&
      WalkMapTooSmall(box[3] - box[0], box[5] - box[2], levels.cellSize, walkMap.cellCount))
    city.SetWalkMapUsable(false);
  // The limits have to be set between Create and Prebuild, as Prebuild makes the leaves from them.
  tree.m_depthLimit = static_cast<std::uint32_t>(levels.levels);
  tree.m_leafSize = levels.cellSize;
  tree.m_splitLevel = static_cast<std::uint32_t>(levels.verticalLevels);
  // The tree's leaves are the cells of the walk-map grid: the viewer's cell key counts in them.
  SetGridCellSize(levels.cellSize);
  // Every leaf exists before the quads go in, so the view's visibility pass covers empty ground too.
  tree.Prebuild(box[1], box[4]);
  city.SetOuterBox({box[0], box[1], box[2], box[3], box[4], box[5]});
  const float pageSize = CVekSettings::GetInstance()->GetValue(VS_DistanceOffQuads);
  // A failed scene build ends the step here, with the leaves left unnumbered.
  if (!city.BuildScene(device, parent, pageSize)) return false;
  tree.NumberLeaves(box[1], box[4]);
  return true;
}

D3DXVECTOR3 ToD3D(const CVector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

// A vertical plane through p and q whose front side holds `inside`.
CPlane VerticalPlaneFacing(const CVector3& p, const CVector3& q, const CVector3& inside) {
  CPlane plane;
  // The third point lies straight above p, which makes the plane vertical whatever the heights of
  // p and q are.
  plane.SetFromPoints(p, q, p + CVector3(0.0f, 1.0f, 0.0f));
  // Negating the normal and the distance together keeps the same plane and swaps its sides. A
  // point lying on the plane is not behind it and leaves the plane as it is.
  if (plane.ClassifyPoint(inside) == CPlane::kBehind) {
    plane.normal = plane.normal.Negate();
    plane.distance = -plane.distance;
  }
  return plane;
}

// One of the enclosure test's four directions: the nearest hit must be the object (or the first
// hit behind a nearer other one) and lie within the segment's extent widened by the margin.
bool EnclosedAlong(C3DOctree& tree, const C3DObject* object, const CVector3& position, const CVector3& direction,
                   float margin) {
  // The search reaches 30 units, given a direction of length one.
  const CVector3 end = position + direction * 30.0f;
  C3DObject* nearest = nullptr;
  D3DXVECTOR3 hit;
  float distance = 999999.0f;
  tree.QuerySegment(&nearest, ToD3D(position), ToD3D(end), &hit, &distance);
  // Nothing hit means this side is open, which is enough to say the position is not enclosed.
  if (nearest == nullptr) return false;
  if (nearest != object) {
    // The second search runs one unit past the first hit: with a hit at distance 5 the segment is
    // 6 units long.
    const CVector3 behind = position + direction * (distance + 1.0f);
    // The segment may run towards smaller coordinates, so each axis is sorted into minimum and
    // maximum before the box is handed over.
    const float box[6] = {std::min(position.x, behind.x), std::min(position.y, behind.y),
                          std::min(position.z, behind.z), std::max(position.x, behind.x),
                          std::max(position.y, behind.y), std::max(position.z, behind.z)};
    D3DXVECTOR3 second;
    C3DObject* next = tree.QuerySegmentExcept(nearest, ToD3D(position), ToD3D(behind), &second, box);
    if (next == nullptr || next != object) return false;
    const CVector3 h(second.x, second.y, second.z);
    // The object's own hit passes when it is less than 0.001 farther away than the first one. With
    // the first hit at 5, a hit at 5.0005 is accepted and one at 5.2 is not, so in effect the two
    // surfaces have to coincide.
    if (GetDistance(h, position) >= distance + 0.001f) return false;
    hit = second;
  }
  // The ends may come in either order, because a value fails just when it is below both or above
  // both. From 10 to -20 with margin 1, values from -21 to 11 pass.
  const auto within = [margin](float value, float from, float to) {
    if (value < from - margin && value < to - margin) return false;
    if (value > from + margin && value > to + margin) return false;
    return true;
  };
  // Height is left out because the caller's four directions are horizontal.
  return within(hit.x, position.x, end.x) && within(hit.z, position.z, end.z);
}

}  // namespace

C3DCity* CitySceneCity() { return SceneCity(); }

// One table for the whole program, refilled by build step 0. Its entries point into the city's
// nodes, so it must not be read after that city's nodes have changed or gone.
CPathNeighbourTable& CityPathNeighbours() {
  static CPathNeighbourTable table;
  return table;
}

// Each node gets an entry, even one without links. The stored neighbours are addresses inside the
// city's node map, not copies, so the table has to be built again for another city.
void DoBuildPathNeighbours(const CCity& city, CPathNeighbourTable& table) {
  table.clear();
  const auto& nodes = city.GetPathNodes();
  const auto& links = city.GetPathConnections();
  const auto& nodeLinks = city.GetNodeConnections();
  for (const auto& [id, node] : nodes) {
    CPathNeighbours& entry = table[id];
    const auto [first, last] = nodeLinks.equal_range(id);
    int total = 0;
    for (auto it = first; it != last; ++it) {
      // Counting goes on after the slots are full so that the message below can give the real
      // number of links.
      ++total;
      if (entry.count == CPathNeighbours::kSlots) continue;
      const auto link = links.find(it->second);
      const CPathNode* other = nullptr;
      float value = 0.0f;
      // A link id without a record, or one whose other end is unknown, still takes a slot with a
      // null neighbour. Readers must therefore test the pointer for each slot up to the count.
      if (link != links.end()) {
        // Gives the end that is not this node: a link from 3 to 7 yields 7 when seen from 3, and 3
        // when seen from 7.
        const int otherId = link->second.startId == id ? link->second.endId : link->second.startId;
        const auto found = nodes.find(otherId);
        if (found != nodes.end()) other = &found->second;
        value = link->second.distance;
      }
      entry.nodes[entry.count] = other;
      entry.values[entry.count] = value;
      ++entry.count;
    }
    if (total > CPathNeighbours::kSlots)
      std::fprintf(stderr, "vek: path node %d has %d links; the first %d are kept\n", id, total,
                   CPathNeighbours::kSlots);
  }
}

// Looks just at the links filed under fromNode and returns the first that matches. For a link from
// 3 to 7, asking from 7 to 3 succeeds undirected and fails directed. With partial set, one fitting
// end is enough. Both outputs may be null and are left untouched when nothing is found; the
// returned link points into the city's own table.
bool FindPathLink(const CCity& city, int fromNode, int toNode, bool directed, bool partial,
                  const CPathConnection** link, float* value) {
  const auto& links = city.GetPathConnections();
  const auto [first, last] = city.GetNodeConnections().equal_range(fromNode);
  for (auto it = first; it != last; ++it) {
    const auto found = links.find(it->second);
    // An id listed for the node but absent from the link table is passed over instead of ending
    // the search.
    if (found == links.end()) continue;
    const int p = found->second.startId;
    const int q = found->second.endId;
    bool match;
    if (directed) match = partial ? (p == fromNode || q == toNode) : (p == fromNode && q == toNode);
    else if (partial) match = p == fromNode || q == fromNode || p == toNode || q == toNode;
    else match = (p == fromNode && q == toNode) || (p == toNode && q == fromNode);
    if (!match) continue;
    if (link != nullptr) *link = &found->second;
    if (value != nullptr) *value = found->second.distance;
    return true;
  }
  return false;
}

// Fills the list with link ids, in place of its old contents, without checking that the link table
// knows them. A node without links gives an empty list and false.
bool CountPathLinks(const CCity& city, int node, std::vector<int>& links) {
  links.clear();
  const auto [first, last] = city.GetNodeConnections().equal_range(node);
  for (auto it = first; it != last; ++it) links.push_back(it->second);
  return !links.empty();
}

// Builds the patch of ground in front of a quad, one unit deep and wider at its outer edge than at
// the quad. For bottom corners (0,0,0) and (4,0,0) with normal (0,0,1), the outer corners are
// (-1,0,1) and (5,0,1), and the rectangle spans x from -1.5 to 5.5 and z from -0.5 to 1.5. The
// zone is written to just when the result is true.
bool MakeWalkByZone(const CCityQuad& quad, CWalkByZone& zone) {
  const CVector3& a = quad.bottomLeft;
  const CVector3& b = quad.bottomRight;
  // Apart from windows, a quad must touch the ground: at least one bottom corner has to be at
  // height exactly 0.
  if (quad.kind != kQuadKindWindow && a.y != 0.0f && b.y != 0.0f) return false;
  CVector3 n = quad.normal;
  if (n.IsZero()) return false;
  n = Normalize(n);
  // This points from the right bottom corner to the left one, so adding it at a and subtracting it
  // at b moves both outer corners outwards. Coincident corners leave it zero, which avoids
  // normalizing a vector without length.
  CVector3 e = a - b;
  if (!e.IsZero()) e = Normalize(e);
  const CVector3 a1 = a + n + e;
  const CVector3 b1 = b + n - e;
  const CVector3 centre = (quad.topLeft + quad.topRight + quad.bottomLeft + quad.bottomRight) * 0.25f;
  // A point half a unit in front of the quad's centre lies inside the zone, and so tells each
  // plane which side is its front.
  const CVector3 m = centre + n * 0.5f;
  zone.quadId = quad.quadId;
  // The first two planes are the slanted sides, the third runs along the quad itself and the
  // fourth along the outer edge.
  zone.planes[0] = VerticalPlaneFacing(a, a1, m);
  zone.planes[1] = VerticalPlaneFacing(b, b1, m);
  zone.planes[2] = VerticalPlaneFacing(b, a, m);
  zone.planes[3] = VerticalPlaneFacing(a1, b1, m);
  // The order is minimum x, maximum x, minimum z, maximum z, as the ground query takes it. The
  // extra half unit makes the rectangle slightly larger than the zone.
  zone.rect[0] = std::min({a.x, b.x, a1.x, b1.x}) - 0.5f;
  zone.rect[1] = std::max({a.x, b.x, a1.x, b1.x}) + 0.5f;
  zone.rect[2] = std::min({a.z, b.z, a1.z, b1.z}) - 0.5f;
  zone.rect[3] = std::max({a.z, b.z, a1.z, b1.z}) + 0.5f;
  return true;
}

// A point on an edge counts as inside. The planes are vertical, so the height of the point does
// not matter and an eye position can be passed as it is.
bool IsInWalkByZone(const CWalkByZone& zone, const CVector3& point) {
  return std::all_of(std::begin(zone.planes), std::end(zone.planes),
                     [&point](const CPlane& plane) { return plane.ClassifyPoint(point) != CPlane::kBehind; });
}

CWalkByZones& CityWalkByZones() {
  static CWalkByZones zones;
  return zones;
}

// Fills two indexes: leafQuads gives the quads whose zone reaches a leaf, and zones gives the
// exact shape for a quad id. The tree must already hold its leaves, which is why this runs as step
// 5, after step 1. Quads that get no zone are missing from both.
void DoBuildStepWalkBys(const CCity& city, C3DOctree& tree, CWalkByZones& out) {
  out.Clear();
  for (const auto& [id, quad] : city.GetQuads()) {
    CWalkByZone zone;
    if (!MakeWalkByZone(*quad, zone)) continue;
    for (std::uint32_t leaf : tree.QueryGroundRectangle(zone.rect[0], zone.rect[1], zone.rect[2], zone.rect[3],
                                                        zone.planes, 4))
      out.leafQuads.emplace(leaf, id);
    out.zones[id] = zone;
  }
}

// The same single object must close off all four directions, taken in the order +z, +x, -z, -x.
// The first open side ends the test.
bool IsEnclosedIn(C3DOctree& tree, const C3DObject* object, const CVector3& position, float margin) {
  if (object == nullptr) return false;
  for (int quarter = 0; quarter < 4; ++quarter) {
    const float angle = static_cast<float>(quarter) * 1.5707964f;
    // (0, 0, 1) turned about the vertical axis.
    const CVector3 direction(std::sin(angle), 0.0f, std::cos(angle));
    if (!EnclosedAlong(tree, object, position, direction, margin)) return false;
  }
  return true;
}

// An unknown key gives false, and so does an object that has no scene object, since IsEnclosedIn
// refuses a null one.
bool IsEnclosedByObject(C3DCity& city, std::int32_t objectKeyId, const CVector3& position, float margin) {
  const auto found = city.Replies().objects.find(objectKeyId);
  if (found == city.Replies().objects.end()) return false;
  return IsEnclosedIn(C3DWorld::GetInstance()->GetOctree(), found->second.sceneObject.get(), position, margin);
}

// Objects are tested one at a time, so a position shut in by several objects together, none of
// which surrounds it alone, does not count as enclosed.
bool IsEnclosedByAnyObject(C3DCity& city, const CVector3& position) {
  for (const auto& [key, info] : city.Replies().objects)
    if (IsEnclosedByObject(city, key, position, 0.0f)) return true;
  return false;
}

void CityOctreeBox(const float cityBox[6], float out[6]) { CityOctreeBox(cityBox, 1.0f, 1.0f, out); }

// The bottom is fixed at ground level and the top is at least heightMargin above it. With margins
// of 1, a city from x 2 to 10 with its top at 7 gets x from 1 to 11 and y from 0 to 8; a top of -3
// gives a box top of 1.
void CityOctreeBox(const float cityBox[6], float margin, float heightMargin, float out[6]) {
  out[0] = cityBox[0] - margin;
  out[1] = 0.0f;
  out[2] = cityBox[2] - margin;
  out[3] = cityBox[3] + margin;
  out[4] = std::max(cityBox[4], 0.0f) + heightMargin;
  out[5] = cityBox[5] + margin;
}

// Without a usable walk map the defaults are returned and the visibility table is not consulted.
CWalkMapFacts WalkMapFactsOf(const C3DCity& city) {
  CWalkMapFacts facts;
  if (!city.IsWalkMapUsable()) return facts;
  const CVisibilityTable& table = GetVisibilityTable();
  facts.usable = true;
  facts.cellCount = table.GetRowCount();
  facts.margin = static_cast<float>(table.header[3]);
  facts.heightMargin = static_cast<float>(table.header[4]);
  return facts;
}

// Compares the cells the ground needs with those the map has. An area of 40 by 30 with cells of 4
// needs 10 times 7.5, so 75: a map of 75 cells is enough and one of 74 is too small. The fraction
// is cut from the product, not from each side. A cell size of zero or less gives false, which also
// avoids the division.
bool WalkMapTooSmall(float extentX, float extentZ, float cellSize, std::uint32_t cellCount) {
  if (cellSize <= 0.0f) return false;
  const double cells = std::trunc(static_cast<double>(extentZ / cellSize) * static_cast<double>(extentX / cellSize));
  return cells > static_cast<double>(cellCount);
}

// The names are replaced, not merged, so none from an earlier list stay behind.
void ApplyTexturesListToCity(const CTexturesList& list, C3DCity& city) {
  std::map<std::uint32_t, CString>& names = city.TextureNames();
  names.clear();
  for (const auto& [key, record] : list.table) names[key] = record.name;
  city.SetTextureGroups(list.count1, list.count2);
}

void DoCityBuildStepInit3D(C3DCity& city) {
  ApplyTexturesListToCity(ControllerTexturesList(), city);
  CMainController* controller = CMainController::GetInstance();
  CUserViewpoint& viewpoint = controller->GetViewpoint();
  viewpoint.moved = true;
  controller->DoResetViewpoint();
  // The shared eye, view direction and last walk position are copied after the reset; taken
  // earlier, they would still describe the user's former position.
  UserEye = viewpoint.GetEye();
  ViewDirection = viewpoint.GetDirection();
  ControllerShared.lastWalkPosition = UserEye;
  DoBuildPathNeighbours(city, CityPathNeighbours());

  // The names go into a local map because ChoosePlaceName may add an entry for a missing language,
  // and the city's own texts should not change through it.
  std::map<std::int32_t, CString> names;
  for (const auto& [language, text] : city.GetLanguageTexts()) names[language] = text.displayName;
  const auto language = static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  // A room is named by its village, which takes "Room" when it has no name of its own.
  CVillage& village = CurrentVillage();
  controller->SetPlaceName(ChoosePlaceName(RoomMode, RoomMode ? &village.m_displayName : nullptr, names, language),
                           CString());
  controller::TheHost().SetStatusMessage(0);
  CStatsManager* stats = CStatsManager::GetInstance();
  // This comes after the place name is chosen, as that may have filled in the village's name,
  // which is read here. Outside a room the village id is 0 and the name is empty.
  stats->MovePlaceValues(city.Data().cityId, RoomMode ? static_cast<LONGLONG>(village.m_uid) : 0,
                         RoomMode ? plat::WideToUtf8(village.m_displayName.str()) : std::string());
  // The universe names the statistics this city wants; the others are not built while in it.
  stats->SetEnabledEventsForCity(city.Data().cityId);
  // The visit starts here: its clock stamps the place's events that follow, EnterCity first.
  controller->DoSendVisitStart(city.Data().cityId);
}

// Changes are applied in list order, so the later of two texts for the same quad stays. An empty
// text leaves the quad's current one in place, and keys the city does not know are skipped.
void DoApplyQuadTexts(CCity& city) {
  for (const CPlaceContentChange& change : PendingPlace.contentChanges)
    for (const CPlaceQuadEntry& entry : change.quads) {
      if (entry.text.IsEmpty()) continue;
      if (CCityQuad* quad = city.FindQuad(entry.quadKey)) quad->contentText = entry.text;
    }
}

void DoFinishPlaceLoad(bool refresh) {
  CMainController* controller = CMainController::GetInstance();
  controller->DoRegisterPlaceCategories(refresh);
  // The texts are put on the quads before the user is placed and the tour starts.
  if (C3DCity* city = SceneCity()) DoApplyQuadTexts(*city);
  controller->DoPlaceUserAtStart(refresh);
  controller->DoStartPlaceTour();
  // A demo that records or plays keeps its frames uncapped across the loads it makes.
  FrameCapEnabled = !FrameCapSuspended;
  if (FrameCap.waitStepCount != CFrameCapValues::kStepCount3D) FrameCap.waitStepCount = CFrameCapValues::kStepCount3D;
}

// Reads the newest stamp from the city's thumbnail cache file, keeps it in the city and splits it
// into two 32-bit halves: 0x0000000100000002 gives low 2 and high 1. Either output may be null.
void GetCachedThumbnailStamp(C3DCity& city, int cityId, LONG* low, LONG* high) {
  CThumbnailCache& cache = city.ThumbnailCache();
  cache.SetFolder(CacheFolderOnDisk(CVekSettings::GetInstance()->GetText(VS_CacheFolder)));
  CThumbnailFileHeader header;
  // After a failed read the header is replaced by a fresh one, so that no partly read value is
  // taken for a stamp.
  if (!cache.LoadThumbnails(true, cityId, &header)) header = CThumbnailFileHeader{};
  const auto stamp = static_cast<std::uint64_t>(header.newestStamp);
  city.cachedThumbnailStamp = stamp;
  if (low != nullptr) *low = static_cast<LONG>(static_cast<std::uint32_t>(stamp));
  if (high != nullptr) *high = static_cast<LONG>(static_cast<std::uint32_t>(stamp >> 32));
}

bool DoBuildStepLoadThumbnails(C3DCity& city) {
  const CGraphicsLevels& levels = CMainController::GetInstance()->GetLevels();
  const bool conversionOn = levels.compressedTextures != 0;
  CThumbnailCache& cache = city.ThumbnailCache();
  cache.SetFolder(CacheFolderOnDisk(CVekSettings::GetInstance()->GetText(VS_CacheFolder)));
  cache.SetCityId(city.Data().cityId);
  // The same switch goes to the textures here and to the load step below, so both work with one
  // setting.
  city.ThumbnailTextures().conversionOn = conversionOn;
  // The cache files are read with the device the pages use; a missing or broken file only
  // leaves the quads without thumbnails until the pages come.
  (void)cache.LoadThumbnailsStep(levels.graphicsLevel, conversionOn);
  CMainController::GetInstance()->DoResetCityCacheLimits();
  return true;
}

// The steps build on one another: step 1 makes the tree that step 5 searches for the zones, and
// step 0 has to reset the viewpoint before the scene is built. Steps 1 and 6 can report failure;
// the others return true, and so does a number without a case.
bool RunCitySceneStep(C3DCity& city, int step, IDirect3DDevice8* device, HWND parent) {
  switch (step) {
    case 0: {
      DoCityBuildStepInit3D(city);
      (void)city.ReleaseLoadQueues(device, true);
      const CCityData& data = city.Data();
      // Negative timeouts become 0 first, because converting -1 to unsigned would give 4294967295.
      CGeneratorManager::GetInstance()->Init(static_cast<std::uint32_t>(std::max(data.layoutTimeout, 0)),
                                             static_cast<std::uint32_t>(std::max(data.layoutMaxTimeout, 0)));
      return true;
    }
    case 1: return SceneTreeAndQuads(city, device, parent);
    case 2: return DoBuildStepLoadThumbnails(city);
    case 3: {
      // The room models are put in the world's render list; a room without its model is still
      // entered, so this step never stops the load.
      (void)city.ReloadCityResources(kRoomModelNumber, &C3DWorld::GetInstance()->GetRenderQueue());
      // The resources are in use now: pages without a thumbnail wait for their refresh, a large
      // set of city textures lowers the page-image budget, and the resources' data goes.
      const CGraphicsLevels& levels = CMainController::GetInstance()->GetLevels();
      // A setting of kDetect or above is not a level in itself, so the detected level takes its
      // place.
      const int level =
          levels.graphicsLevel >= CGraphicsLevels::kDetect ? levels.detectedLevel : levels.graphicsLevel;
      GetCityRMI().FinishResourceUse(CGenerateQuadPool::GetInstance()->budget, level,
                                     GetSystemInfoValues().totalPhysicalKB);
      return true;
    }
    case 4:
      // The render list is finalised: layers sorted, the far plane from the finished scene.
      (void)city.FinishScene();
      return true;
    case 5: DoBuildStepWalkBys(city, C3DWorld::GetInstance()->GetOctree(), CityWalkByZones()); return true;
    // The city description carries no particle-layer flag: the route takes the first layer.
    case 6: return CMainController::GetInstance()->DoBuildStepParticlePath(false);
    case 7: {
      // The buttons are made now and shown once the user is in the city.
      CMainController& controller = *CMainController::GetInstance();
      controller.DoCreateUserInterfacePanels();
      controller::TheHost().ShowMovementButtons(false);
      return true;
    }
    default: return true;
  }
}

// Both dimensions come from the same source: a skin with width 800 and height 0 falls back to the
// content width and height together. On false the outputs are not written, which lets the caller
// supply its own default.
bool QuadPageSize(const CCityQuad& quad, std::uint32_t* width, std::uint32_t* height) {
  CSkinInfo* skin = nullptr;
  if (quad.skinId == 0 || !CSkinTable::GetInstance()->Find(quad.skinId, skin) || skin == nullptr) return false;
  // The rendered size, else the size the page was asked for.
  int w = skin->width, h = skin->height;
  if (w <= 0 || h <= 0) {
    w = skin->contentWidth;
    h = skin->contentHeight;
  }
  if (w <= 0 || h <= 0) return false;
  *width = static_cast<std::uint32_t>(w);
  *height = static_cast<std::uint32_t>(h);
  return true;
}

// A quad counts as settled when it is in focus now, was in focus before and the user is neither
// riding nor moving. In the other cases just the moving flag is set and the rest keeps its
// defaults.
CVideoFocusState VideoFocusOf(const CCityQuad* focus, const CCityQuad* previousFocus, bool riding, float activeTime) {
  CVideoFocusState state;
  state.moving = riding || activeTime > 0.0f;
  if (!state.moving && focus != nullptr && focus == previousFocus) {
    state.settledQuad = focus;
    state.movementMode = kVideoFocusMovementEnded;
  }
  return state;
}

void InstallVideoQuadLinks() {
  CVideoQuadHooks hooks;
  // The city is looked up at each call, so the hooks stay usable when the city is replaced and
  // give no quad while there is none.
  hooks.findQuad = [](std::uint32_t quadId) -> const CCityQuad* {
    C3DCity* city = SceneCity();
    return city ? city->FindQuad(static_cast<int>(quadId)) : nullptr;
  };
  hooks.pageSize = [](const CCityQuad& quad, std::uint32_t* width, std::uint32_t* height) {
    if (QuadPageSize(quad, width, height)) return true;
    // A page not rendered yet has the size the city asks for.
    C3DCity* city = SceneCity();
    if (city == nullptr || city->Data().defaultSkinWidth <= 0 || city->Data().defaultSkinHeight <= 0) return false;
    *width = static_cast<std::uint32_t>(city->Data().defaultSkinWidth);
    *height = static_cast<std::uint32_t>(city->Data().defaultSkinHeight);
    return true;
  };
  // A paused taxi ride counts as standing still, so a video may settle during the pause unless
  // there is active time.
  hooks.focus = [] {
    return VideoFocusOf(FocusQuad, PreviousFocusQuad, TaxiRideActive && !TaxiRidePaused,
                        CFrameRate::GetInstance()->GetActiveTime());
  };
  SetVideoQuadHooks(hooks);
}

// The id is checked before the conversion to unsigned, which would turn a negative one into a
// large key. Both outputs are written just when a manager is found.
bool controller::QuadTooltipOwn::QuadArea(std::int32_t areaId, bool* hasVideo, bool* videoActive) {
  CQuadAreaMgr* manager = nullptr;
  if (areaId <= 0 || !CQuadAreaMgrDB::GetInstance()->GetManagers().Get(static_cast<unsigned>(areaId), manager) ||
      manager == nullptr)
    return false;
  *hasVideo = manager->HasVideoArea();
  *videoActive = manager->HasActiveVideoArea();
  return true;
}

// Relative addresses are taken from where the room came from (its folder, or its address's server
// and path).
void BuildRoomIntoTemplateCity() {
  C3DCity* city = SceneCity();
  if (city == nullptr || !CMainController::HasInstance()) return;
  const CVillage& room = CMainController::GetInstance()->GetVillage();
  // A room from a file passes its own name in place of an address, with empty server parts and
  // port 0.
  if (RoomDocumentFromFile) {
    city->ApplyVillageContent(room, true, room.m_displayName, CurrentRoomName, CurrentRoomName, L"File://", L"", L"", L"",
                              0);
    return;
  }
  // An address that does not split leaves the server parts empty: only absolute pages apply.
  plat::UrlComponents parts;
  // A failed split may have filled some of the parts, so they are all cleared.
  if (!plat::CrackUrl(plat::WideToUtf8(CurrentRoomName.str()), parts)) parts = plat::UrlComponents();
  // The port is passed on just when the address names one: an address with port 8080 written out
  // gives 8080, and one without gives 0.
  city->ApplyVillageContent(room, false, room.m_displayName, CurrentRoomName, L"", L"", CString(parts.scheme),
                            CString(parts.hostName), CString(parts.path), parts.explicitPort ? parts.port : 0);
}

// The links fetch the city whenever they run, so this may be called before a city is loaded. With
// no city they answer true, and the build sequence goes on without the scene's share of the work.
void InstallCitySceneLinks(CCitySceneSource source) {
  SceneSource = std::move(source);
  CityBuildLinks.computeBoundingBox = [] {
    C3DCity* city = SceneCity();
    return city == nullptr || city->ComputeBoundingBox();
  };
  // The loaded description against what the universe allows the city (its sizes, counts, skins).
  CityBuildLinks.cityValid = [] {
    C3DCity* city = SceneCity();
    return city == nullptr || city->ValidateAgainstUniverse();
  };
  // The step's data pointer is handed on as the parent window for the scene.
  CityBuildLinks.cityStep = [](int step, void* data) {
    C3DCity* city = SceneCity();
    return city == nullptr || RunCitySceneStep(*city, step, SceneDevice(), static_cast<HWND>(data));
  };

  CityBuildLinks.enterCityView = [] { CMainController::GetInstance()->DoEnterCityView(); };
  CityBuildLinks.finishPlaceLoad = DoFinishPlaceLoad;

  InstallVideoQuadLinks();
}

namespace controller::VisitStatsOwn {

// These are candidates: the quad's zone reaches the viewer's current leaf, but the viewer may
// still stand outside it. UserInWalkByZone makes the exact test.
std::vector<std::int32_t> QuadsUnderLeaf() {
  std::vector<std::int32_t> quads;
  if (!C3DWorld::HasInstance()) return quads;
  const CWalkByZones& zones = CityWalkByZones();
  const auto [first, last] = zones.leafQuads.equal_range(C3DWorld::GetInstance()->GetOctree().m_currentLeaf);
  for (auto it = first; it != last; ++it) quads.push_back(it->second);
  return quads;
}

bool UserInWalkByZone(std::int32_t quadId) {
  const CWalkByZones& zones = CityWalkByZones();
  const auto found = zones.zones.find(quadId);
  return found != zones.zones.end() && IsInWalkByZone(found->second, UserEye);
}

CCityQuad* CityQuad(std::int32_t quadId) {
  C3DCity* city = SceneCity();
  return city ? city->FindQuad(quadId) : nullptr;
}

}  // namespace controller::VisitStatsOwn

namespace CityScene {

void InitVideoQuads() { CVideoQuadManager::GetInstance()->Init(CitySceneLayers::kVideo); }

void VideoQuadsFrameMove(HWND window, CCityQuad* focus, float elapsed) {
  CVideoQuadManager::GetInstance()->FrameMove(window, focus, elapsed);
}

void StopVideo() {
  // Without a manager there is no video to stop, so none is requested for it.
  if (CVideoQuadManager::HasInstance()) CVideoQuadManager::GetInstance()->StopVideo();
}

void ResetVideoQuads() {
  if (CVideoQuadManager::HasInstance()) CVideoQuadManager::GetInstance()->Reset();
}

// With no city loaded nothing can block, so the answer is false.
bool StartPositionBlocked(const CVector3& position) {
  C3DCity* city = SceneCity();
  return city != nullptr && IsEnclosedByAnyObject(*city, position);
}

void UpdatePageTextures(IDirect3DDevice8* device, float step) {
  if (C3DCity* city = SceneCity()) city->FrameMove(device, step);
}

void RecentrePageGeneration(const CVector3& eye) {
  C3DCity* city = SceneCity();
  if (city == nullptr) return;
  CQuadScheduler& scheduler = city->Scheduler();
  // The position must be stored before the sweep list is rebuilt, or the rebuild would still work
  // from the old one.
  scheduler.viewer[0] = eye.x;
  scheduler.viewer[1] = eye.y;
  scheduler.viewer[2] = eye.z;
  scheduler.RebuildSweepList();
}

void ReleaseLoadQueues() {
  if (C3DCity* city = SceneCity()) (void)city->ReleaseLoadQueues(SceneDevice(), true);
}

// An id of 0 stands for no city.
std::int32_t CurrentCityId() {
  C3DCity* city = SceneCity();
  return city ? city->Data().cityId : 0;
}

// A city without quads has no bounds to give. On false, min and max keep what the caller had in
// them.
bool CityBounds(CVector3& min, CVector3& max) {
  C3DCity* city = SceneCity();
  if (city == nullptr || city->GetQuads().empty()) return false;
  const std::array<float, 6>& box = city->GetBoundingBox();
  min = CVector3(box[0], box[1], box[2]);
  max = CVector3(box[3], box[4], box[5]);
  return true;
}

CCityQuad* FindQuad(std::int32_t id) {
  C3DCity* city = SceneCity();
  return city ? city->FindQuad(id) : nullptr;
}

std::int32_t StartQuadId() {
  C3DCity* city = SceneCity();
  return city ? city->Data().defaultQuadId : 0;
}

// Gateways and signage are not places to return to, so they are refused and the outputs stay
// unchanged. A quad without a display name is listed under its address.
bool HistoryPlace(const CCityQuad* quad, CString& name, CString& tooltip, std::int32_t& quadId) {
  if (quad == nullptr || quad->kind == kQuadKindGateway || quad->kind == kQuadKindSignage) return false;
  name = quad->displayName.IsEmpty() ? quad->url : quad->displayName;
  tooltip = quad->url;
  quadId = quad->quadId;
  return true;
}

// Hands over the top right and bottom left corners and the normal; the caller's placement is
// unchanged when there is no quad.
bool QuadPlacement(const CCityQuad* quad, CQuadPlacement& placement) {
  if (quad == nullptr) return false;
  placement.corner2 = quad->topRight;
  placement.corner3 = quad->bottomLeft;
  placement.facing = quad->normal;
  return true;
}

}  // namespace CityScene
