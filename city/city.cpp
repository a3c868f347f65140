/*
 * Holds the description of one city while it is read, and answers questions about it afterwards.
 * GetOrCreateQuad opens a quad, the setters then write to this current quad, and FinishQuad closes
 * it. m_quads owns the records; the building, skin and scenery tables, the cursor and the current
 * quad only point at them, so whatever removes a quad must clean those first. Once all is read,
 * RebuildSkinMaps, ComputeBoundingBox and ValidateAgainstUniverse derive or check values over the
 * whole city. The skin table, the universe and the city tour are process-wide, so changes made to
 * them here outlast the city object.
 */
#include "city/city.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <boost/make_shared.hpp>

#include "city/city_tour.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "net/universe.h"

namespace {

// A minimum extent equal to this counts as not measured. It is compared by exact equality, so it
// must stay the value an untouched minimum has.
constexpr float kExtentUnset = 9999999.0f;

}  // namespace

void CCity::GetWelcomeScreenFlags(bool& first, bool& second) const {
  first = (m_data.welcomeScreenFlags & 1) != 0;
  second = (m_data.welcomeScreenFlags & 2) != 0;
}

// True does not promise a quad: the id may be 0. With flags 1 and default quad 7 the result is
// quad 7. With flags 2 the default is passed over, the id is 0, and the universe's level position
// decides the result.
bool CCity::GetCurrentQuadId(int& id) const {
  if ((m_data.welcomeScreenFlags & 2) == 0 && m_data.defaultQuadId != 0) {
    id = m_data.defaultQuadId;
    return true;
  }
  id = 0;
  return (m_data.welcomeScreenFlags & 1) == 0 && CUniverse::HasInstance() &&
         CUniverse::GetInstance()->IsUniverseLevelPosition();
}

void CCity::TakeUniverse() { CUniverse::GetInstance()->SetUniverseLevelPosition(true); }

// ---- quads ----

CCity::CCity() {
  // Not full: the skin table is the process's and may already hold the next city's skins.
  Reset(false, true);
  m_startValues = CCityStartValues{};
  // Must follow Reset, because ClearAll empties the scheme, host and path strings.
  SetServerUrl(L"http", L"", L"", 80);
}

CCity::~CCity() = default;

int& CCity::CityClearedValue() {
  // One value for the whole process, shared by all cities. ClearAll sets it to 1 through this
  // reference.
  static int value = 0;
  return value;
}

// Without `clear` only the extents and the local base are reset, while quads, streets and all
// other tables stay.
void CCity::Reset(bool full, bool clear, BYTE* cleared) {
  m_extents.fill(CQuadKindExtents());
  m_localBase.Empty();
  if (cleared) *cleared = 0;
  if (clear) ClearAll(full);
}

void CCity::ClearAll(bool full) {
  m_extents.fill(CQuadKindExtents());
  m_boundingBox.fill(0.0f);
  CityClearedValue() = 1;
  m_quadOpen = false;
  m_pendingCategories.clear();

  // Tables that point at quads go before the quads.
  m_cursor = nullptr;
  m_current = nullptr;
  m_buildingQuads.clear();
  m_sceneryWithoutBuilding.clear();
  m_gatewayQuadIds.clear();
  m_quads.clear();
  m_buildings.clear();
  m_buildingSequences.clear();

  // The quad pointers of the skin map went with the quads; the ids stay unless `full`.
  m_skinQuads.clear();
  if (full) {
    CSkinTable::GetInstance()->Clear();
    m_skinQuadIds.clear();
  }

  m_data = CCityData{};
  m_streets.clear();
  m_categories.clear();
  m_gatewayTargets.clear();
  m_languageTexts.clear();
  m_pathNodes.clear();
  m_currentNode = nullptr;
  m_pathConnections.clear();
  // Serials start again at 1 together with the emptied connection tables, so none of them can
  // refer to a connection of the last city.
  m_nextConnectionSerial = 1;
  m_nodeConnections.clear();
  m_nodeLinks.clear();
  m_tourName.Empty();
  m_tourDelay = 0.0f;
  m_tourQuads.clear();
  // The process-wide tour is this description's: the next city starts without one.
  GetCityTour().Clear();
  m_landmarks.clear();
  m_mapLabels.clear();
  m_placeName.Empty();
  m_scheme.Empty();
  m_hostWithPort.Empty();
  m_host.Empty();
  m_path.Empty();
  m_directory.Empty();
  m_portText.Empty();
  m_localBase.Empty();
}

CCityQuad* CCity::GetOrCreateQuad(int quadId) {
  // The categories collected so far belong to the previous quad, so they are stored before the
  // current quad changes. The last quad has no successor to do this and needs a FinishQuad call of
  // its own.
  if (m_quadOpen) FinishQuad();
  m_quadOpen = true;
  // A quad read again keeps its record and all values that the following setters do not overwrite.
  if (CCityQuad* existing = FindQuad(quadId)) {
    m_current = existing;
    return existing;
  }
  auto quad = std::make_unique<CCityQuad>();
  quad->quadId = quadId;
  // Quad 7 starts with the label "W7: ", which stays until SetQuadLabel replaces it.
  quad->label.Format(L"W%d: ", quadId);
  m_current = quad.get();
  m_cursor = quad.get();
  // Moving the owner into the table does not move the record, so m_current and m_cursor remain
  // valid.
  m_quads[quadId] = std::move(quad);
  return m_current;
}

void CCity::FinishQuad() {
  if (!m_current) {
    m_quadOpen = false;
    return;
  }
  // The sort is stable, so categories with the same position keep the order in which they arrived.
  std::stable_sort(m_pendingCategories.begin(), m_pendingCategories.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Four category bytes: later categories of the same quad are not kept.
  const std::size_t kept = std::min<std::size_t>(m_pendingCategories.size(), kQuadCategoryCount);
  for (std::size_t i = 0; i < kept; ++i)
    m_current->categories[i] = static_cast<BYTE>(m_pendingCategories[i].second);
  m_pendingCategories.clear();
  m_quadOpen = false;
  m_current->gateway.afterTargets = 0;
}

// Needs the corners to be set first. The width is the length of the bottom edge and the height
// that of the right edge: a bottom edge from (0, 0, 0) to (3, 0, 4) gives a width of 5. Quads of a
// building are left as they are.
void CCity::ComputeQuadSize() {
  if (!m_current || m_current->buildingId != 0) return;
  m_current->width = GetDistance(m_current->bottomLeft, m_current->bottomRight);
  m_current->height = GetDistance(m_current->topRight, m_current->bottomRight);
}

// Each setter made here writes one field of the current quad and does nothing when no quad is
// current.
#define VEK_CURRENT_QUAD_SETTER(method, field, type) \
  void CCity::method(type value) {                   \
    if (m_current) m_current->field = value;         \
  }
VEK_CURRENT_QUAD_SETTER(SetQuadStreetId, streetId, int)
VEK_CURRENT_QUAD_SETTER(SetQuadContentId, contentId, int)
VEK_CURRENT_QUAD_SETTER(SetQuadLayoutOnly, layoutOnly, int)
VEK_CURRENT_QUAD_SETTER(SetQuadChangeLog, changeLog, int)
VEK_CURRENT_QUAD_SETTER(SetQuadInService, inService, bool)
VEK_CURRENT_QUAD_SETTER(SetQuadStreetOrder, streetOrder, int)
VEK_CURRENT_QUAD_SETTER(SetQuadTextureId, textureId, std::uint16_t)
VEK_CURRENT_QUAD_SETTER(SetQuadLanguage, language, int)
VEK_CURRENT_QUAD_SETTER(SetQuadFlags, flags, std::uint32_t)
VEK_CURRENT_QUAD_SETTER(SetQuadRenderFlags, renderFlags, std::uint32_t)
VEK_CURRENT_QUAD_SETTER(SetQuadOverrideFlags, overrideFlags, std::uint32_t)
VEK_CURRENT_QUAD_SETTER(SetQuadReplacedQuadId, replacedQuadId, int)
VEK_CURRENT_QUAD_SETTER(SetQuadBuildingSequence, buildingSequence, int)
#undef VEK_CURRENT_QUAD_SETTER

void CCity::SetQuadPriorities(BYTE update, BYTE map, BYTE live) {
  if (!m_current) return;
  m_current->updatePriority = update;
  m_current->mapPriority = map;
  m_current->livePriority = live;
}

void CCity::SetQuadTextureWindow(float tux, float tuy, float tvx, float tvy) {
  if (!m_current) return;
  m_current->tux = tux;
  m_current->tuy = tuy;
  m_current->tvx = tvx;
  m_current->tvy = tvy;
}

void CCity::SetQuadThumbnailSent(bool sent) {
  // False leaves a flag that is already set. SetQuadFlags replaces the whole word, so it has to
  // come before this setter and SetQuadRefreshOnReturn, or their bits are lost.
  if (m_current && sent) m_current->flags |= kQuadFlagThumbnailSent;
}

void CCity::SetQuadTextPlacement(float x, float y, BYTE type) {
  if (!m_current) return;
  m_current->textX = x;
  m_current->textY = y;
  m_current->textType = type;
}

void CCity::SetQuadRefreshOnReturn(bool set) {
  if (!m_current) return;
  if (set)
    m_current->flags |= kQuadFlagRefreshOnReturn;
  else
    m_current->flags &= ~kQuadFlagRefreshOnReturn;
}

void CCity::SetQuadType(int type) {
  if (!m_current) return;
  m_current->type = type;
  // Type and kind are separate: a type not listed here is stored, but the quad keeps the kind it
  // had.
  switch (type) {
    case 1: SwitchKind(*m_current, kQuadKindWindow); break;
    case 102: SwitchKind(*m_current, kQuadKindGateway); break;
    case 101: SwitchKind(*m_current, kQuadKindScenery); break;
    case 2: SwitchKind(*m_current, kQuadKindSignage); break;
    default: break;
  }
}

void CCity::SwitchKind(CCityQuad& quad, int kind) {
  // Returning early for the same kind keeps the quad's data and prevents a second entry in
  // m_gatewayQuadIds.
  if (quad.kind == kind) return;
  if (quad.kind == kQuadKindGateway) {
    quad.gateway = CGatewayData();
    std::erase(m_gatewayQuadIds, quad.quadId);
  }
  // Leaving scenery takes the quad off the standalone list, but entering it adds nothing here.
  // SetScenery and AddStandaloneScenery do that, since it depends on the building.
  if (quad.kind == kQuadKindScenery) {
    quad.scenery = CSceneryData();
    std::erase(m_sceneryWithoutBuilding, &quad);
  }
  quad.kind = kind;
  if (kind == kQuadKindGateway) m_gatewayQuadIds.push_back(quad.quadId);
}

// Setting a corner does not update the size; ComputeQuadSize has to be called after the last
// corner.
#define VEK_CORNER_SETTER(method, field)               \
  void CCity::method(float x, float y, float z) {      \
    if (m_current) m_current->field = CVector3{x, y, z}; \
  }
VEK_CORNER_SETTER(SetQuadTopLeft, topLeft)
VEK_CORNER_SETTER(SetQuadTopRight, topRight)
VEK_CORNER_SETTER(SetQuadBottomLeft, bottomLeft)
VEK_CORNER_SETTER(SetQuadBottomRight, bottomRight)
VEK_CORNER_SETTER(SetQuadNormal, normal)
#undef VEK_CORNER_SETTER

void CCity::SetQuadDisplayName(const CString& text) {
  // An empty text is ignored and the earlier name stays, whereas SetQuadLabel and the other text
  // setters accept an empty text.
  if (m_current && !text.IsEmpty() && m_current->displayName != text) m_current->displayName = text;
}

#define VEK_CHANGED_TEXT_SETTER(method, field)                           \
  void CCity::method(const CString& text) {                             \
    if (m_current && m_current->field != text) m_current->field = text; \
  }
VEK_CHANGED_TEXT_SETTER(SetQuadLabel, label)
VEK_CHANGED_TEXT_SETTER(SetQuadStreetAddress, streetAddress)
VEK_CHANGED_TEXT_SETTER(SetQuadDescription, description)
#undef VEK_CHANGED_TEXT_SETTER

#define VEK_TEXT_SETTER(method, field)                \
  void CCity::method(const CString& text) {          \
    if (m_current) m_current->field = text;           \
  }
VEK_TEXT_SETTER(SetQuadUrl, url)
VEK_TEXT_SETTER(SetQuadSendingUrl, sendingUrl)
VEK_TEXT_SETTER(SetQuadReceivingUrl, receivingUrl)
VEK_TEXT_SETTER(SetQuadShortName, shortName)
#undef VEK_TEXT_SETTER

void CCity::SetQuadSkin(int skinId) {
  if (m_current) AssignSkin(*m_current, skinId);
}

void CCity::SetQuadSkin(int quadId, int skinId) {
  // Works on any quad by its id and leaves the current quad alone, though the search moves the
  // cursor.
  if (CCityQuad* quad = FindQuad(quadId)) AssignSkin(*quad, skinId);
}

// A quad shows one skin: its entries for an earlier skin go, so a quad read again or given a
// new skin is found once, under the skin it shows.
void CCity::AssignSkin(CCityQuad& quad, int skinId) {
  // The removal matches by quad and not by skin, so it has to run before the new entries are added
  // or it would take them out too.
  RemoveSkinEntries(&quad);
  quad.skinId = skinId;
  m_skinQuadIds.emplace(skinId, quad.quadId);
  m_skinQuads.emplace(skinId, &quad);
}

void CCity::AddQuadCategory(int position, int categoryId, int sortOrder) {
  // A sort order of 0 moves the category to the front. Category 5 at position 3, category 6 at
  // position 1 with sort order 0, and category 7 at position 2 get the keys 3, 0 and 2, so
  // FinishQuad stores 6, 7, 5.
  m_pendingCategories.emplace_back(sortOrder != 0 ? position : 0, categoryId);
}

void CCity::LinkQuadToBuilding(int buildingId, CCityQuad* quad) {
  if (!quad) return;
  // A quad belongs to one building at a time, so its earlier link goes before the new one is
  // entered.
  std::erase_if(m_buildingQuads, [quad](const auto& entry) { return entry.second == quad; });
  m_buildingQuads.emplace(buildingId, quad);
  quad->buildingId = buildingId;
  // The standalone list holds quads without a building only. Linking to building 0 therefore
  // leaves the quad in the list, but does not put it there.
  if (buildingId != 0) std::erase(m_sceneryWithoutBuilding, quad);
}

void CCity::AddStandaloneScenery(int quadId) {
  CCityQuad* quad = FindQuad(quadId);
  if (!quad || quad->buildingId != 0) return;
  // A second call for the same quad adds nothing, so the list holds it once.
  if (std::find(m_sceneryWithoutBuilding.begin(), m_sceneryWithoutBuilding.end(), quad) ==
      m_sceneryWithoutBuilding.end())
    m_sceneryWithoutBuilding.push_back(quad);
}

bool AddQuadAreaToManager(std::uint32_t& managerId, const CString& href, const CString& alt, const CString& shape,
                          const CString& coords, const CString& type, int loop, int download,
                          boost::shared_ptr<CQuadArea>& area) {
  // The shape is checked before a manager is made, so a refused area leaves no empty manager.
  CQuadAreaMgr probe;
  boost::shared_ptr<CQuadArea> unused;
  if (!probe.AddArea(href, alt, shape, coords, type, loop, download, unused)) return false;
  CTMap<CQuadAreaMgr>& managers = CQuadAreaMgrDB::GetInstance()->GetManagers();
  boost::shared_ptr<CQuadAreaMgr> manager;
  // Id 0 or an id the table no longer knows leads to a new manager. The caller's id changes only
  // after the table has accepted it.
  if (managerId == 0 || !managers.GetShared(managerId, manager)) {
    manager = boost::make_shared<CQuadAreaMgr>();
    const unsigned id = managers.AddShared(manager);
    if (id == 0) return false;
    managerId = id;
  }
  return manager->AddArea(href, alt, shape, coords, type, loop, download, area);
}

bool CCity::AddAreaToCurrentQuad(const CString& href, const CString& alt, const CString& shape, const CString& coords,
                                 const CString& type, int loop, int download, boost::shared_ptr<CQuadArea>& area) {
  if (!m_current) return false;
  // The quad stores the id as a signed int, so a local copy is passed by reference and written
  // back. When the area is refused by its shape, the id comes back unchanged.
  auto managerId = static_cast<std::uint32_t>(m_current->quadAreaId);
  const bool added = AddQuadAreaToManager(managerId, href, alt, shape, coords, type, loop, download, area);
  m_current->quadAreaId = static_cast<int>(managerId);
  return added;
}

void CCity::SetGateway(BYTE directConnect, BYTE isTube, int sendingFrameId, int receivingFrameId) {
  if (!m_current) return;
  // For a quad that is already a gateway SwitchKind returns at once and resets nothing, which is
  // why the target slots are cleared separately. SetGatewayTarget has to come after this call, or
  // its slots are emptied again.
  SwitchKind(*m_current, kQuadKindGateway);
  // A gateway's targets follow it: earlier ones leave its slots.
  m_current->gateway.targets.fill(0);
  m_current->gateway.directConnect = directConnect;
  m_current->gateway.isTube = isTube;
  m_current->gateway.sendingFrameId = sendingFrameId;
  m_current->gateway.receivingFrameId = receivingFrameId;
}

void CCity::SetScenery(const CSceneryData& scenery) {
  if (!m_current) return;
  SwitchKind(*m_current, kQuadKindScenery);
  m_current->scenery = scenery;
  // Scenery that belongs to a building stays out of the list, and scenery read twice is entered
  // once.
  if (m_current->buildingId == 0 &&
      std::find(m_sceneryWithoutBuilding.begin(), m_sceneryWithoutBuilding.end(), m_current) ==
          m_sceneryWithoutBuilding.end())
    m_sceneryWithoutBuilding.push_back(m_current);
}

void CCity::SetSignage(int linkId) {
  if (!m_current) return;
  SwitchKind(*m_current, kQuadKindSignage);
  m_current->signage.linkId = linkId;
}

void CCity::SetStreet(const CCityStreet& street) {
  // The whole record is replaced, so a display name set earlier is lost. SetStreetDisplayName
  // ignores unknown streets and therefore has to come after this call.
  m_streets.erase(street.streetId);
  m_streets[street.streetId] = street;
}

void CCity::SetStreetDisplayName(int streetId, const CString& text) {
  const auto it = m_streets.find(streetId);
  if (it != m_streets.end()) it->second.displayName = text;
}

void CCity::SetWindowCategory(const CWindowCategory& category) {
  m_categories.erase(category.id);
  m_categories[category.id] = category;
}

void CCity::SetWindowCategoryText(BYTE id, const CString& displayName, int sortOrder, std::uint32_t rgb) {
  const auto it = m_categories.find(id);
  // The text may only follow its category: for an id not yet entered by SetWindowCategory it is
  // dropped.
  if (it == m_categories.end()) return;
  it->second.displayName = displayName;
  it->second.sortOrder = sortOrder;
  it->second.rgb = rgb;
}

void CCity::SetGatewayTarget(const CGatewayTarget& target, int slot) {
  // The target enters the table whatever the current quad is. The gateway's slot holds just the
  // key, through which the target is found here.
  m_gatewayTargets[target.key] = target;
  // Twelve slots in a gateway; further targets stay in the table without a slot.
  if (m_current && m_current->kind == kQuadKindGateway && slot >= 0 && slot < kGatewayTargetSlots)
    m_current->gateway.targets[static_cast<std::size_t>(slot)] = target.key;
}

void CCity::RemoveSkinEntries(const CCityQuad* quad) {
  // One table is keyed to quad ids and the other to record pointers, so each needs its own
  // comparison. The id is read from the record, which must still exist.
  std::erase_if(m_skinQuadIds, [quad](const auto& entry) { return entry.second == quad->quadId; });
  std::erase_if(m_skinQuads, [quad](const auto& entry) { return entry.second == quad; });
}

void CCity::RemoveQuad(int quadId) {
  const auto it = m_quads.find(quadId);
  if (it == m_quads.end()) return;
  CCityQuad* quad = it->second.get();
  RemoveSkinEntries(quad);
  // No table may keep a pointer to the removed record.
  std::erase_if(m_buildingQuads, [quad](const auto& entry) { return entry.second == quad; });
  std::erase(m_sceneryWithoutBuilding, quad);
  std::erase(m_gatewayQuadIds, quadId);
  if (m_cursor == quad) m_cursor = nullptr;
  // Pending categories belong to the current quad. If they stayed, they would end up in the next
  // quad that is finished.
  if (m_current == quad) {
    m_current = nullptr;
    m_quadOpen = false;
    m_pendingCategories.clear();
  }
  // The record is freed here, after every comparison with its pointer. Tour entries hold plain ids
  // and are not touched, so a tour may still name the removed quad.
  m_quads.erase(it);
}

// ---- path network, texts, buildings, tours ----

void CCity::AddPathNode(int id) {
  // An id that is already known gives back its node with position, flags and links intact, and
  // makes it the one the node setters write to.
  CPathNode& node = m_pathNodes[id];
  node.id = id;
  m_currentNode = &node;
}

void CCity::SetPathNodePosition(float x, float z) {
  if (!m_currentNode) return;
  m_currentNode->x = x;
  m_currentNode->z = z;
}

void CCity::SetPathNodeFlags(std::uint32_t flags) {
  if (m_currentNode) m_currentNode->flags = flags;
}

void CCity::AddPathConnection(CPathConnection connection) {
  // The connection is filed under both of its ends. The first one after a clear, from node 4 to
  // node 9, gets serial 1, which is then entered for node 4 and for node 9.
  connection.serial = m_nextConnectionSerial++;
  m_nodeConnections.emplace(connection.startId, connection.serial);
  m_nodeConnections.emplace(connection.endId, connection.serial);
  m_pathConnections[connection.serial] = connection;
}

void CCity::AddPathNodeLink(int nodeId, int linkId) {
  const auto it = m_pathNodes.find(nodeId);
  if (it != m_pathNodes.end()) it->second.links.push_back(linkId);
  // The link is recorded here even when the node is not known yet, so CountPathNodeLinks can
  // report links for a node that has no record.
  m_nodeLinks.emplace(nodeId, linkId);
}

void CCity::SetLanguageText(int language, const CString& displayName, const CString& disclaimer,
                            const CString& redirectUrl) {
  const auto it = m_languageTexts.find(language);
  // For a language already present only the display name changes; disclaimer and redirect URL stay
  // as first given.
  if (it != m_languageTexts.end()) {
    it->second.displayName = displayName;
    return;
  }
  m_languageTexts[language] = CCityLanguageText{language, displayName, disclaimer, redirectUrl};
}

void CCity::SetBuilding(const CCityBuilding& building) { m_buildings.emplace(building.buildingId, building); }

bool CCity::SetBuildingText(int buildingId, const CString& displayName, int language) {
  const auto it = m_buildings.find(buildingId);
  if (it == m_buildings.end()) return false;
  it->second.displayName = displayName;
  it->second.language = language;
  return true;
}

void CCity::SetTour(const CString& displayName, float delayTime) {
  // The tour is kept twice, in this city and in the process-wide record. Both have to change
  // together, as they do here, in AddTourQuad and in ClearAll.
  m_tourName = displayName;
  m_tourDelay = delayTime;
  GetCityTour().SetTour(displayName, delayTime);
}

// The first quad of a sort order stays, as the tour record keeps it.
void CCity::AddTourQuad(int sortOrder, int quadId) {
  m_tourQuads.emplace(sortOrder, quadId);
  GetCityTour().AddTourQuad(static_cast<std::uint32_t>(sortOrder), static_cast<std::uint32_t>(quadId));
}
// The first landmark of a sort order stays.
void CCity::AddLandmark(int sortOrder, const CCityLandmark& landmark) { m_landmarks.emplace(sortOrder, landmark); }
void CCity::AddMapLabel(int sortOrder, const CCityMapLabel& label) { m_mapLabels.emplace(sortOrder, label); }

// ---- queries ----

CCityQuad* CCity::FindQuad(int quadId) {
  // The cursor remembers the last quad found, which makes repeated lookups of one id cheap. A
  // failed search leaves it where it was.
  if (m_cursor && m_cursor->quadId == quadId) return m_cursor;
  const auto it = m_quads.find(quadId);
  if (it == m_quads.end()) return nullptr;
  m_cursor = it->second.get();
  return m_cursor;
}

bool CCity::FindQuad(int quadId, CCityQuad*& quad) {
  quad = FindQuad(quadId);
  return quad != nullptr;
}

// Relies on the table being sorted by id, so its last entry has the highest one.
int CCity::GetHighestCategoryId() const { return m_categories.empty() ? 0 : m_categories.rbegin()->first; }

bool CCity::FindNearestGateway(int& quadId, const CVector3& position) {
  bool found = false;
  float best = 0.0f;
  for (int id : m_gatewayQuadIds) {
    // Searches the table directly instead of through FindQuad, so the cursor does not move.
    const auto it = m_quads.find(id);
    if (it == m_quads.end()) continue;
    const CCityQuad& quad = *it->second;
    if (quad.kind != kQuadKindGateway || !quad.gateway.isTube) continue;
    const CVector3 centre{(quad.topLeft.x + quad.bottomRight.x) * 0.5f, (quad.topLeft.y + quad.bottomRight.y) * 0.5f,
                          (quad.topLeft.z + quad.bottomRight.z) * 0.5f};
    // Squared distances order the same way as real ones, so no root is needed. With equal
    // distances the gateway entered first wins, and without a tube gateway quadId is left
    // unwritten.
    const float distance = GetDistanceSquared(centre, position);
    if (!found || distance < best) {
      found = true;
      best = distance;
      quadId = id;
    }
  }
  return found;
}

bool CCity::GetSkinQuads(int skinId, std::vector<CCityQuad*>& quads) const {
  const auto [first, last] = m_skinQuads.equal_range(skinId);
  // Appends to the caller's list without emptying it; the result tells whether this call found a
  // quad.
  for (auto it = first; it != last; ++it) quads.push_back(it->second);
  return first != last;
}

int CCity::CountPathNodeLinks(int nodeId) const { return static_cast<int>(m_nodeLinks.count(nodeId)); }

const CString* CCity::GetLanguageText(int language) const {
  const auto it = m_languageTexts.find(language);
  // The text returned is the disclaimer. An empty one is reported like a missing language, and the
  // pointer refers into the table, so it must not be kept beyond ClearAll.
  if (it == m_languageTexts.end() || it->second.disclaimer.IsEmpty()) return nullptr;
  return &it->second.disclaimer;
}

void CCity::ComputeTypeExtents() {
  // Starting afresh keeps a repeated call from adding to the counts and extremes of the last one.
  m_extents.fill(CQuadKindExtents());
  for (const auto& [id, quad] : m_quads) {
    if (quad->kind < 0 || quad->kind >= kQuadKindCount) continue;
    const auto sq = [](float a, float b) { return (a - b) * (a - b); };
    const CCityQuad& q = *quad;
    // The extents are gathered as squared lengths, widths in the x-z plane and heights in the x-y
    // plane. A bottom edge from x 0, z 0 to x 3, z 4 is entered as 25; ValidateAgainstUniverse
    // takes the roots later.
    const float bottom = sq(q.bottomLeft.x, q.bottomRight.x) + sq(q.bottomLeft.z, q.bottomRight.z);
    const float top = sq(q.topLeft.x, q.topRight.x) + sq(q.topLeft.z, q.topRight.z);
    const float left = sq(q.bottomLeft.x, q.topLeft.x) + sq(q.bottomLeft.y, q.topLeft.y);
    const float right = sq(q.bottomRight.x, q.topRight.x) + sq(q.bottomRight.y, q.topRight.y);
    CQuadKindExtents& e = m_extents[static_cast<std::size_t>(q.kind)];
    e.maxWidth = std::max(e.maxWidth, std::max(bottom, top));
    e.maxHeight = std::max(e.maxHeight, std::max(left, right));
    e.minWidth = std::min(e.minWidth, std::min(bottom, top));
    e.minHeight = std::min(e.minHeight, std::min(left, right));
    ++e.count;
  }
}

// Returns false at the first limit that is broken. The extents are left as squares when it stops
// before the roots, and as plain lengths after them, so a reader of m_extents has to know which
// steps have run.
bool CCity::ValidateAgainstUniverse() {
  ComputeTypeExtents();
  const auto& cities = CUniverse::GetInstance()->GetCities();
  const auto found = cities.find(m_data.cityId);
  if (found == cities.end()) return false;
  const CUniverseCity& u = found->second;

  if (static_cast<int>(m_quads.size()) > u.MaxQuads) return false;
  if (m_data.cityRefresh < u.MinCityRefresh || m_data.cityRefresh > u.MaxCityRefresh) return false;
  if (m_data.maxCategories > u.MaxCategories || m_data.maxWindows > u.MaxWindows) return false;
  if (m_data.districtSize < u.MinDistrictSize || m_data.districtSize > u.MaxDistrictSize) return false;
  if (m_data.districtOverlap < u.MinDistrictOverlap || m_data.districtOverlap > u.MaxDistrictOverlap) return false;
  if (static_cast<float>(m_tourQuads.size()) > u.MaxTourQuads) return false;

  // Skins are corrected rather than refused, and stay corrected even if a later check fails. The
  // inner maximum keeps the range valid for std::clamp: with a minimum of 64 and a maximum of 32
  // the upper bound becomes 64.
  CSkinTable::GetInstance()->ForEach([&u](CSkinInfo& skin) {
    skin.width = std::clamp(skin.width, u.MinSkinWidth, std::max(u.MinSkinWidth, u.MaxSkinWidth));
    skin.height = std::clamp(skin.height, u.MinSkinHeight, std::max(u.MinSkinHeight, u.MaxSkinHeight));
    LimitSkinArea(skin);
  });

  // Indexed by kind below, so the rows must stand in the order of the kQuadKind constants.
  const std::array<std::pair<float, float>, kQuadKindCount> universeMinima{{
      {u.MinWindowWidth, u.MinWindowHeight},
      {u.MinGatewayWidth, u.MinGatewayHeight},
      {u.MinSceneryWidth, u.MinSceneryHeight},
      {u.MinSignageWidth, u.MinSignageHeight},
  }};
  // Fractions are cut off before the comparison: a square of 150 becomes 12, so it passes a
  // maximum of 12 but fails a minimum of 12.1.
  const auto root = [](float v) { return v > 0.0f ? std::trunc(std::sqrt(v)) : 0.0f; };
  for (int kind = 0; kind < kQuadKindCount; ++kind) {
    CQuadKindExtents& e = m_extents[static_cast<std::size_t>(kind)];
    // An unset minimum is taken as the universe's, which is already a plain length.
    const bool widthUnset = e.minWidth == kExtentUnset;
    const bool heightUnset = e.minHeight == kExtentUnset;
    // The roots replace the squares in place. The unset marks had to be read first, since 9999999
    // would turn into 3162 and look like a measured length.
    e.maxWidth = root(e.maxWidth);
    e.maxHeight = root(e.maxHeight);
    e.minWidth = widthUnset ? universeMinima[static_cast<std::size_t>(kind)].first : root(e.minWidth);
    e.minHeight = heightUnset ? universeMinima[static_cast<std::size_t>(kind)].second : root(e.minHeight);
  }

  const CQuadKindExtents& windows = m_extents[kQuadKindWindow];
  const CQuadKindExtents& gateways = m_extents[kQuadKindGateway];
  const CQuadKindExtents& sceneries = m_extents[kQuadKindScenery];
  const CQuadKindExtents& signages = m_extents[kQuadKindSignage];
  if (windows.count > u.MaxWindows || signages.count > u.MaxSignages || sceneries.count > u.MaxSceneries ||
      gateways.count > u.MaxGateways)
    return false;
  // A city without windows passes only if it has a quad of another kind, so an empty city is
  // refused.
  if (windows.count == 0) {
    if (signages.count == 0 && sceneries.count == 0 && gateways.count == 0) return false;
  } else if (windows.maxHeight > u.MaxWindowHeight || windows.maxWidth > u.MaxWindowWidth ||
             windows.minHeight < u.MinWindowHeight || windows.minWidth < u.MinWindowWidth) {
    return false;
  }
  const auto within = [](const CQuadKindExtents& e, float minW, float maxW, float minH, float maxH) {
    // A kind without quads has no measured sizes and passes whatever its limits are.
    return e.count == 0 || (e.maxWidth <= maxW && e.maxHeight <= maxH && e.minWidth >= minW && e.minHeight >= minH);
  };
  if (!within(signages, u.MinSignageWidth, u.MaxSignageWidth, u.MinSignageHeight, u.MaxSignageHeight)) return false;
  if (!within(sceneries, u.MinSceneryWidth, u.MaxSceneryWidth, u.MinSceneryHeight, u.MaxSceneryHeight)) return false;
  if (!within(gateways, u.MinGatewayWidth, u.MaxGatewayWidth, u.MinGatewayHeight, u.MaxGatewayHeight)) return false;
  return HasCompleteBuildingSequences();
}

// A quad linked to a building needs a sequence other than 0; one such quad without it fails the
// whole city.
bool CCity::HasCompleteBuildingSequences() const {
  for (const auto& [id, quad] : m_quads)
    if (quad->buildingId != 0 && quad->buildingSequence == 0) return false;
  return true;
}

bool CCity::ComputeBoundingBox() {
  // Minimum x, y, z, then maximum x, y, z. The start values are reversed so that the first corner
  // replaces all six.
  std::array<float, 6> box{99999.0f, 99999.0f, 99999.0f, -99999.0f, -99999.0f, -99999.0f};
  bool counted = false;
  for (const auto& [id, quad] : m_quads) {
    const CCityQuad& q = *quad;
    // Scenery outside a building and quads flagged out do not widen the box.
    if (q.kind == kQuadKindScenery && q.buildingId == 0) continue;
    if (q.flags & kQuadFlagNoBoundingBox) continue;
    counted = true;
    // Every corner counts: a quad's top-left corner is its maximum only on some walls' facing.
    for (const CVector3* corner : {&q.topLeft, &q.topRight, &q.bottomLeft, &q.bottomRight}) {
      box[0] = std::min(box[0], corner->x);
      box[1] = std::min(box[1], corner->y);
      box[2] = std::min(box[2], corner->z);
      box[3] = std::max(box[3], corner->x);
      box[4] = std::max(box[4], corner->y);
      box[5] = std::max(box[5], corner->z);
    }
  }
  // The box is stored even when no quad counted. It then keeps the reversed start values, and the
  // false result is the sign not to use it.
  m_boundingBox = box;
  if (!counted) return false;
  // Only a limit of 0 is derived: a largest x of 40 gives 41. The value is then no longer 0, so a
  // later call does not adjust it to a box that has grown.
  if (m_data.maxLeafX == 0.0f) m_data.maxLeafX = box[3] + 1.0f;
  if (m_data.maxLeafZ == 0.0f) m_data.maxLeafZ = box[5] + 1.0f;
  return true;
}

void CCity::RebuildSkinMaps() {
  // ClearAll may have kept the skin ids of earlier quads, so both tables are emptied and filled
  // from the present quads alone.
  m_skinQuadIds.clear();
  m_skinQuads.clear();
  for (auto& [id, quad] : m_quads) {
    m_skinQuadIds.emplace(quad->skinId, id);
    m_skinQuads.emplace(quad->skinId, quad.get());
    // Every quad first counts as having an unknown skin, and the pass over the skin table then
    // marks those whose skin exists. That pass searches m_skinQuads, so it can run only once the
    // loop has filled it.
    quad->skinKnown = 0;
  }
  CSkinTable::GetInstance()->ForEach([this](CSkinInfo& skin) {
    const auto [first, last] = m_skinQuads.equal_range(skin.skinId);
    for (auto it = first; it != last; ++it) it->second->skinKnown = 1;
  });
}
