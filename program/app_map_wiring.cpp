/*
 * Connects the map, its legend, the search and the status line to the running program by answering
 * their host and service interfaces from the current city, the group manager, the toolbars and the
 * dialogs. InstallAppMapServices hands over the two host objects and the two sets of callbacks.
 * Map queries go through CurrentCityMap, which converts the city's quads to MapQuad once and keeps
 * the result, while the search converts quads afresh on every walk. The legend's host works mostly
 * on shared view state such as CategoryMarks and MapDirty.
 */
#include "program/app_map_wiring.h"

#include <algorithm>
#include <list>

#include "app/app_form.h"
#include "app/city_map_services.h"
#include "app/cursors.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/status_line.h"
#include "app/view_switching.h"
#include "city/city3d.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/toolbar_services.h"
#include "controller/vek_toolbars.h"
#include "dialogs/map_legend.h"
#include "dialogs/other_dialogs.h"
#include "dialogs/tooltips_mgr.h"
#include "engine/vector_d3dx.h"
#include "events/stats_manager.h"
#include "groups/group_user_data.h"
#include "groups/groups.h"
#include "net/universe.h"
#include "platform/time/time.h"
#include "program/city_map_view.h"
#include "program/click_services.h"
#include "program/controller_wiring.h"

namespace {

// The map keeps pointers into the view until the city changes; a city that grew since (its quads
// arrive in steps) is read again.
struct CachedCityMap {
  // Used only to recognise the city the view was built from; it is compared, never dereferenced.
  const C3DCity* city = nullptr;
  // The size of the city's quad container at the last build. Address and count alone decide
  // whether to rebuild, so a change inside an existing quad does not refresh the view.
  std::size_t quadCount = 0;
  CityMapView view;
};
CachedCityMap g_cityMap;

const CityMapView* CurrentCityMap() {
  C3DCity* city = C3DCity::Current();
  if (city == nullptr) {
    // Dropping the cache along with the city matters because a later city could be allocated at
    // the same address.
    g_cityMap = {};
    return nullptr;
  }
  if (g_cityMap.city != city || g_cityMap.quadCount != city->GetQuads().size()) {
    g_cityMap.city = city;
    g_cityMap.quadCount = city->GetQuads().size();
    // Replaces the whole view, so every MapQuad or area pointer handed out earlier becomes invalid
    // here. Callers must fetch them again after the city has changed or grown.
    g_cityMap.view = BuildCityMapView(*city);
  }
  return &g_cityMap.view;
}

}  // namespace

// ---- the map ----

const MapQuad* ProgramMapHost::FindQuad(int quadId) {
  const CityMapView* view = CurrentCityMap();
  if (view == nullptr) return nullptr;
  // The result points into the cached view and is null for an unknown id as well as when there is
  // no city.
  auto found = view->quads.find(quadId);
  return found == view->quads.end() ? nullptr : &found->second;
}

// Walks the cached view itself, so visit must not do anything that makes CurrentCityMap rebuild
// it, such as loading another city and then querying the map.
void ProgramMapHost::ForEachQuad(const std::function<void(const MapQuad&)>& visit) {
  if (const CityMapView* view = CurrentCityMap())
    for (const auto& [id, quad] : view->quads) visit(quad);
}

const std::map<int, std::vector<int>>* ProgramMapHost::Areas() {
  const CityMapView* view = CurrentCityMap();
  return view ? &view->areas : nullptr;
}

const std::vector<MapItem>* ProgramMapHost::Items() { return CurrentCityMapItems(); }

Gdiplus::Image* ProgramMapHost::IconImage(int number) { return CurrentCityIconImage(number); }

std::vector<MapRouteSegment> ProgramMapHost::Route() {
  std::vector<MapRouteSegment> segments;
  for (const auto& leg : ControllerRouteSegments()) segments.push_back({{leg[0], leg[1], leg[2], leg[3]}});
  return segments;
}

// The HasInstance test lets the map ask at any time: without a group manager the answer is simply
// no, and PartyMode below gives 0.
bool ProgramMapHost::InActiveParty() { return Vekra::CGroups::HasInstance() && Vekra::CGroups::GetInstance()->IsInGroup(); }

int ProgramMapHost::PartyMode() { return Vekra::CGroups::HasInstance() ? Vekra::CGroups::GetInstance()->GetOwnMode() : 0; }

// Gives other members' positions only, in member order. The own user and members whose data cannot
// be fetched are left out, so an index here does not match an index in the member list.
std::vector<CVector3> ProgramMapHost::PartyMemberPositions() {
  std::vector<CVector3> positions;
  if (!Vekra::CGroups::HasInstance()) return positions;
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  const auto own = static_cast<std::int32_t>(groups->GetPacketsMgr().GetOwnUserId());
  std::list<std::int32_t> members;
  // Works on a copy of the ids, and GetMember fills a local copy for each one, so no reference
  // into the group manager is held.
  groups->CopyMemberOrder(members);
  for (std::int32_t id : members) {
    Vekra::CGroupUserData member;
    if (id != own && groups->GetMember(id, member)) positions.push_back(member.GetPosition());
  }
  return positions;
}

// The leading :: is essential: inside the class the bare name means this method, not the global
// flag. The same holds for the toolbar and SetMapMode forwarders below, which would otherwise call
// themselves without end.
bool ProgramMapHost::TaxiRideActive() { return ::TaxiRideActive; }

bool ProgramMapHost::LegendDrawCategories(Gdiplus::Graphics* graphics, bool force, int hoverX, int hoverY) {
  CMapLegend* legend = CMapLegend::GetInstance();
  // A negative coordinate means no pointer: (-1, -1) draws the list normally, (0, 0) already
  // counts as hovering. The hover path does not use force.
  if (hoverX >= 0 && hoverY >= 0) return legend->DoHoverCategories(graphics, hoverX, hoverY);
  return legend->DoDrawCategories(graphics, force);
}

bool ProgramMapHost::LegendShowsCategories() {
  return CMapLegend::HasInstance() && CMapLegend::GetInstance()->IsShowLabelsSelected();
}

void ProgramMapHost::LegendRebuild() { CMapLegend::GetInstance()->RebuildCategories(); }

void ProgramMapHost::LegendSelectCategory(int categoryId) { CMapLegend::DoHLSelectCategory(categoryId); }

void ProgramMapHost::DrawMapViewToolbar(Gdiplus::Graphics* graphics) { ::DrawMapViewToolbar(graphics); }

void ProgramMapHost::SetSmallMapButtonImage(Gdiplus::Image* picture) { ::SetSmallMapButtonImage(picture); }

ULONGLONG ProgramMapHost::ClockMs() { return static_cast<ULONGLONG>(plat::TickCount64()); }

std::vector<int> ProgramMapHost::QuadsNear(const CVector3& point, float radius) {
  std::vector<int> ids;
  C3DCity* city = C3DCity::Current();
  if (city == nullptr || !C3DWorld::HasInstance()) return ids;
  std::vector<C3DObject*> objects;
  // The octree returns scene objects of every sort within the radius; those that do not belong to
  // a quad of this city give null and are skipped. Ids come in the octree's order, not by
  // distance.
  C3DWorld::GetInstance()->GetOctree().QueryRadius(&objects, ToD3DX(point), radius);
  for (C3DObject* object : objects)
    if (const CCityQuad* quad = QuadOfSceneObject(*city, object)) ids.push_back(quad->quadId);
  return ids;
}

bool ProgramMapHost::IsSubwayStationArea(int areaId) { return IsCurrentCitySubwayStationArea(areaId); }

// ---- the legend's host: its marks go to the map's category marks ----

bool ProgramMapLegendHost::IsMapViewCurrent() { return CurrentView == 2; }

bool ProgramMapLegendHost::IsLegendBlocked() { return LegendBlocked; }

void ProgramMapLegendHost::SetRedrawRequested() { MapDirty = true; }

void ProgramMapLegendHost::SetPointerState(int state) { MapPointerState = state; }

void ProgramMapLegendHost::SetCategoryFilter(bool on) { CategoryMarksShown = on; }

// The map keeps one set of category marks for the selection and the highlight.
void ProgramMapLegendHost::EmptyMarkers(bool) { CategoryMarks.clear(); }

// The unnamed first flag is ignored, as in EmptyMarkers, because selection and highlight share one
// set of marks.
void ProgramMapLegendHost::FillCategoryMarkers(bool, int categoryId, bool clearFirst, bool colourGiven,
                                               std::uint32_t colour, int flag) {
  // The callee takes the colour by address, so it gets a local copy that lives only for this call.
  // Whether it is to be applied is told by colourGiven, not by a null pointer.
  const Gdiplus::ARGB argb = colour;
  CAppForm::MarkCategoryQuads(CategoryMarks, categoryId, clearFirst, colourGiven, &argb, flag != 0);
  // New marks show only after a redraw, so one is requested here; EmptyMarkers leaves that to its
  // caller.
  MapDirty = true;
}

void ProgramMapLegendHost::ReportCategorySelect(int categoryId) {
  CStatsManager::GetInstance()->AddMapCategorySelect(categoryId);
}

void ProgramMapLegendHost::SetListPosition(int categoryId) { SetLegendListPosition(categoryId); }

void ProgramMapLegendHost::SetMapMode(int mode, int currentCategoryId) { ::SetMapMode(mode, currentCategoryId); }

// Lets a caller list the categories by counting index up from 0 until the result is false. The
// outputs are written only on success.
bool ProgramMapLegendHost::MapCategoryAt(std::size_t index, CString& name, std::uint8_t& id, std::uint32_t& argb) {
  C3DCity* city = C3DCity::Current();
  if (city == nullptr) return false;
  const auto& categories = city->GetWindowCategories();
  if (index >= categories.size()) return false;
  // index is a position in the container, not a category id, and std::next steps there one entry
  // at a time. Below, a colour of 0x00FF8000 becomes 0xFFFF8000, while one with any alpha bits set
  // is passed on as it is.
  const CWindowCategory& category = std::next(categories.begin(), static_cast<std::ptrdiff_t>(index))->second;
  name = category.displayName;
  id = category.id;
  // The city gives a colour without alpha: an opaque marker.
  argb = (category.rgb & 0xFF000000u) ? category.rgb : (category.rgb | 0xFF000000u);
  return true;
}

// Built on first use and kept until the program exits, so the reference given to the map at
// installation stays valid. The legend's host below works the same way.
ProgramMapHost& TheProgramMapHost() {
  static ProgramMapHost host;
  return host;
}

ProgramMapLegendHost& TheProgramMapLegendHost() {
  static ProgramMapLegendHost host;
  return host;
}

namespace {

// ---- the search ----

void InstallSearchServices() {
  // None of these callbacks captures anything: each looks up the current city, table or layer when
  // it is called. One installation therefore serves across city changes, and each callback has to
  // cope with its source being absent.
  AppSearchServices search;
  // Each SearchQuad is a temporary that ends with its visit, so the visitor must copy whatever it
  // wants to keep.
  search.forEachQuad = [](const std::function<void(const SearchQuad&)>& visit) {
    if (C3DCity* city = C3DCity::Current())
      for (const auto& [id, quad] : city->GetQuads()) visit(SearchQuadOf(*quad));
  };
  search.categoryName = [](int categoryId, CString& name) {
    C3DCity* city = C3DCity::Current();
    // The range is checked before the cast to BYTE; without that, 256 would turn into 0 and find
    // the wrong category.
    if (city == nullptr || categoryId < 0 || categoryId > 255) return false;
    const auto& categories = city->GetWindowCategories();
    auto found = categories.find(static_cast<BYTE>(categoryId));
    if (found == categories.end()) return false;
    name = found->second.displayName;
    return true;
  };
  // Texts are appended, so the caller's vector is not emptied first. True means the area's manager
  // was found, even if none of its areas had a text.
  search.areaTexts = [](int areaId, std::vector<CString>& texts) {
    if (areaId <= 0 || !CQuadAreaMgrDB::HasInstance()) return false;
    CQuadAreaMgr* manager = nullptr;
    if (!CQuadAreaMgrDB::GetInstance()->GetManagers().Get(static_cast<unsigned>(areaId), manager) || !manager)
      return false;
    CQuadArea* area = nullptr;
    for (bool more = manager->GetAreas().GetFirst(area); more; more = manager->GetAreas().GetNext(area)) {
      if (area == nullptr) continue;
      if (!area->GetFirstText().IsEmpty()) texts.push_back(area->GetFirstText());
      if (!area->GetSecondText().IsEmpty()) texts.push_back(area->GetSecondText());
    }
    return true;
  };
  search.skinUrl = [](int skinId, CString& url) {
    CSkinInfo* skin = nullptr;
    if (skinId == 0 || !CSkinTable::GetInstance()->Find(skinId, skin) || skin == nullptr) return false;
    url = skin->url;
    return true;
  };
  // The order of arguments differs from MatchSearch, which takes skipAdult last. The query string
  // is needed for the call but not passed on.
  search.matchSearch = [](const CString& text, bool skipAdult, CString& message, CString& url, bool& adult) {
    CString query;
    return CUniverse::GetInstance()->GetSearchChecker().MatchSearch(text, query, message, url, adult, skipAdult);
  };
  search.showRedirect = [](const CString& message, const CString& url, bool adult, bool& dontShowAdult) {
    CSearchRedirectDlg dialog;
    dialog.m_strMessage = message;
    dialog.m_strTarget = url;
    dialog.m_bShowCheckBox = adult ? 1 : 0;
    // Blocks until the dialog closes, and anything but OK means do not go. The check box is read
    // either way, so the choice not to be asked again counts even when the user cancels.
    const bool go = dialog.DoModal() == IDOK;
    dontShowAdult = dialog.m_bDontShowAgain != 0;
    return go;
  };
  search.leadsFollowers = [] {
    if (!Vekra::CGroups::HasInstance()) return false;
    const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
    // Leader mode alone is not enough: without an active follower there is nobody to lead, and the
    // answer is false.
    return groups->IsLeaderMode() && groups->CountActiveFollowers() > 0;
  };
  search.sendUrlRequest = [](const CString& url) {
    // Without a communication layer the request is silently dropped; takePendingSearch likewise
    // reports nothing pending.
    if (g_interfaceCommunicationLayer) g_interfaceCommunicationLayer->SendUrlRequest(url, false);
  };
  search.cityCategoryCount = []() -> int {
    C3DCity* city = C3DCity::Current();
    return city ? static_cast<int>(city->GetWindowCategories().size()) : 0;
  };
  search.takePendingSearch = [](CString& text) {
    return g_interfaceCommunicationLayer != nullptr && g_interfaceCommunicationLayer->TakePendingSearch(text);
  };
  // The struct is moved away here, so every callback has to be assigned before this line.
  SetAppSearchServices(std::move(search));
}

// ---- the status line ----

void InstallStatusLineServices() {
  AppStatusLineServices status;
  // The tooltip carries its own copy of the notice.
  status.showNotClickableTooltip = [](const CString&) { Vekra::CTooltipsMgr::GetInstance()->ShowNonWindowQuad(); };
  status.setButtonImage = SetStatusLineToolbarImage;
  SetAppStatusLineServices(std::move(status));
}

}  // namespace

// The kind codes shared by the map and the search: 1 for windows, 2 for scenery, 0 for everything
// else. Gateways fall under 0 too, and MapQuadOf marks them through link instead.
int MapKindOf(const CCityQuad& quad) {
  if (quad.kind == kQuadKindWindow) return 1;
  if (quad.kind == kQuadKindScenery) return 2;
  return 0;
}

MapQuad MapQuadOf(const CCityQuad& quad) {
  MapQuad map;
  map.kind = MapKindOf(quad);
  map.quadId = quad.quadId;
  // A block of the map is a building of the description, its walls in building order (the quad's
  // area id of its image map names one quad's links, not a block).
  map.areaId = quad.buildingId;
  // Position only has meaning within a building, so quads without one get 0, whatever their
  // sequence says.
  map.position = quad.buildingId != 0 ? static_cast<std::uint32_t>(quad.buildingSequence) : 0u;
  // On the map a wall is the line under its foot: bottom corners (10, 0, 5) and (20, 0, 5) become
  // the segment from (10, 5) to (20, 5). The y values are used only for height.
  map.x1 = quad.bottomLeft.x;
  map.z1 = quad.bottomLeft.z;
  map.x2 = quad.bottomRight.x;
  map.z2 = quad.bottomRight.z;
  // The order is row by row, top then bottom, not around the outline, so joining neighbouring
  // entries would draw crossed lines.
  map.corners[0] = quad.topLeft;
  map.corners[1] = quad.topRight;
  map.corners[2] = quad.bottomLeft;
  map.corners[3] = quad.bottomRight;
  // A wall whose foot stands above the ground is raised (a sign on a roof, a bridge's side).
  map.height = std::min(quad.bottomLeft.y, quad.bottomRight.y);
  map.normal = quad.normal;
  map.link = quad.kind == kQuadKindGateway;
  map.name = quad.displayName;
  map.wallLabel = quad.label;
  return map;
}

SearchQuad SearchQuadOf(const CCityQuad& quad) {
  SearchQuad search;
  search.kind = MapKindOf(quad);
  search.quadId = quad.quadId;
  search.address = quad.url;
  search.title = quad.displayName;
  // This is the quad's own area id, while MapQuad.areaId holds a building id. The two number
  // different things and must not be exchanged.
  search.areaId = quad.quadAreaId;
  search.skinId = quad.skinId;
  // The bound is the smaller of the quad's category count and 4, which keeps both arrays within
  // range if kQuadCategoryCount changes.
  for (int i = 0; i < kQuadCategoryCount && i < 4; ++i) search.primaryCategories[i] = quad.categories[i];
  return search;
}

CityMapView BuildCityMapView(const CCity& city) {
  CityMapView view;
  for (const auto& [id, quad] : city.GetQuads()) {
    const MapQuad map = MapQuadOf(*quad);
    // Quads without a building are still in view.quads but in no area. The ids in an area follow
    // the city's own quad order; building order is found in each quad's position.
    if (map.areaId != 0) view.areas[map.areaId].push_back(map.quadId);
    view.quads.emplace(map.quadId, map);
  }
  return view;
}

void ClickMapLegend(int x, int y) { CMapLegend::GetInstance()->DoClickCategories(x, y); }

// Both take their clicks in view coordinates, so the pointer is tested there too.
bool PointerOverMapControl() {
  // A blocked legend takes no clicks, so it is passed over and only the map's toolbar can claim
  // the pointer. The renderer may be null even when the legend exists.
  if (!LegendBlocked && CMapLegend::HasInstance()) {
    const MapCategoriesGDIRenderer* legend = CMapLegend::GetInstance()->Renderer();
    if (legend != nullptr && legend->HitTest(MousePos.x, MousePos.y)) return true;
  }
  return VekMapView().HitTest(MousePos.x, MousePos.y, true) != 0;
}

void InstallAppMapServices() {
  // Both hosts are passed by reference and have static lifetime, so they outlast this call.
  app::InstallMapHost(TheProgramMapHost());
  InstallMapLegendHost(TheProgramMapLegendHost());
  InstallSearchServices();
  InstallStatusLineServices();
}
