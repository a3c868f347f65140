// The scene of the city: what BuildScene makes of the description (standard materials, ground,
// one object per quad), the clip planes, the per-frame step and the releases of the page records.
#include <algorithm>
#include <cmath>
#include <thread>

#include <boost/make_shared.hpp>

#include "city/city3d.h"
#include "city/city_rmi.h"
#include "city/error_box.h"
#include "city/quad_area_db.h"
#include "city/page_texture.h"
#include "city/skin_table.h"
#include "city/village.h"
#include "city/visibility_table.h"
#include "city/world.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "events/stats_manager.h"
#include "platform/fs/fs.h"
#include "platform/gdi/gdiplus.h"
#include "platform/time/time.h"

// The one set of scene globals, built on the first call and kept until the program ends, so a new
// city build still finds the values an earlier one left there.
CCitySceneGlobals& CitySceneGlobals() {
  static CCitySceneGlobals globals;
  return globals;
}

namespace {

// A mip count of 0 makes SceneLoadTexture skip GenerateMipMaps and keep the chain the file load
// made.
struct StandardMaterialRow {
  const wchar_t* file;  // null: not loaded from a file
  UINT mips;
};

// Ids 0 to 49 of manager 0; ids 6, 7 and 9 are colour materials.
StandardMaterialRow SceneStandardRow(int id) {
  static const wchar_t* const kGenerate[12] = {
      L"textures\\sysgen1.tga", L"textures\\sysgen2.tga",  L"textures\\sysgen3.tga",  L"textures\\sysgen4.tga",
      L"textures\\sysgen5.tga", L"textures\\sysgen6.tga",  L"textures\\sysgen7.tga",  L"textures\\sysgen8.tga",
      L"textures\\sysgen9.tga", L"textures\\sysgen10.tga", L"textures\\sysgen11.tga", L"textures\\sysgen12.tga"};
  static const wchar_t* const kLoad[5] = {L"textures\\load1.bmp", L"textures\\load2.bmp", L"textures\\load3.bmp",
                                          L"textures\\load4.bmp", L"textures\\load5.bmp"};
  switch (id) {
    case 0:
    case 1: return {L"textures\\black.dds", 6};
    case 2:
    case 3: return {L"textures\\sysNotLoaded.png", 6};
    case 5: return {L"textures\\sysNoContent.png", 6};
    case 16: return {L"textures\\sysBlank.dds", 6};
    case 17: return {L"textures\\sysSubwayfront.jpg", 6};
    case 18: return {L"textures\\sysParticle.tga", 3};
    case 31: return {L"textures\\sysgenred.tga", 0};
    case 32: return {L"textures\\MoveLeftButton.tga", 0};
    case 33: return {L"textures\\MoveRightButton.tga", 0};
    case 34: return {L"textures\\MoveForwardButton.tga", 0};
    case 35: return {L"textures\\Bottom_BackwardsButton.tga", 0};
    case 36: return {L"textures\\Bottom_MoveLeftButton.tga", 0};
    case 37: return {L"textures\\Bottom_MoveRightButton.tga", 0};
    case 38: return {L"textures\\vplay.tga", 0};
    case 39: return {L"textures\\vplayerror.tga", 0};
    case 40: return {L"textures\\vcplay.tga", 0};
    case 41: return {L"textures\\vcpause.tga", 0};
    case 42: return {L"textures\\vcrestart.tga", 0};
    case 43: return {L"textures\\vcnone.tga", 0};
    case 49: return {L"textures\\sysHighlight.tga", 0};
    default: break;
  }
  // The two numbered runs index their tables from 0: id 19 gives sysgen1.tga, id 30 gives
  // sysgen12.tga, and id 44 gives load1.bmp.
  if (id >= 19 && id <= 30) return {kGenerate[id - 19], 3};
  if (id >= 44 && id <= 48) return {kLoad[id - 44], 0};
  return {nullptr, 0};
}

// The two parts are joined without a separator, so the program folder setting has to end with one
// for a name such as "textures\\black.dds" to be found.
CString SceneProgramPath(const CString& relative) {
  return CVekSettings::GetInstance()->GetText(VS_ProgramFolder) + relative;
}

bool SceneFileExists(const CString& path) { return plat::FileExists(std::wstring(path.GetString())); }

// Loads a texture file into the material with a limited mip chain; false when it cannot be read.
bool SceneLoadTexture(IDirect3DDevice8* device, C3DMaterial& material, const CString& path, UINT mips) {
  // Without a device, or when the file fails to load, the material is left as it is, with no mip
  // chain or filter settings applied on top.
  if (!device || FAILED(material.LoadFromFile(device, path, false))) return false;
  if (mips > 0) (void)material.GenerateMipMaps(device, mips);
  material.SetFiltersFromCaps(device);
  return true;
}

// The material under the id, made when there is none.
C3DMaterial* SceneMaterialWithId(C3DMaterialManager& manager, std::uint32_t id) {
  // CreateWithId gives null when it makes nothing new under the id. The lookup then returns the
  // entry already there, so loading a texture again fills the same material that objects already
  // point to.
  if (C3DMaterial* made = manager.CreateWithId(id)) return made;
  C3DMaterial* existing = nullptr;
  (void)manager.Get(id, &existing);
  return existing;
}

// False for a null material or one without a texture, so colour materials count as opaque here
// whatever the alpha of their colour.
bool SceneHasAlpha(const C3DMaterial* material) {
  return material && material->GetTexture() && !C3DMaterial::IsOpaqueFormat(material->GetImageInfo().Format);
}

// Sets or clears flag 0x80 to match the material. It has to be called again whenever an object's
// material changes, or the flag still describes the previous texture.
void SceneFollowAlpha(C3DObject& object, const C3DMaterial* material) {
  if (SceneHasAlpha(material)) object.m_renderFlags |= 0x80;
  else object.m_renderFlags &= ~0x80u;
}

float SceneLowestCorner(const CCityQuad& quad) {
  return std::min({quad.topLeft.y, quad.topRight.y, quad.bottomLeft.y, quad.bottomRight.y});
}

CVector3 SceneQuadCentre(const CCityQuad& quad) {
  return CVector3((quad.topLeft.x + quad.topRight.x + quad.bottomLeft.x + quad.bottomRight.x) * 0.25f,
                  (quad.topLeft.y + quad.topRight.y + quad.bottomLeft.y + quad.bottomRight.y) * 0.25f,
                  (quad.topLeft.z + quad.topRight.z + quad.bottomLeft.z + quad.bottomRight.z) * 0.25f);
}

// The flag bits count for scenery only; the same bits set on another kind of quad are ignored.
bool SceneIsFlaggedScenery(const CCityQuad& quad, std::uint32_t flag) {
  return quad.kind == kQuadKindScenery && (quad.flags & flag) != 0;
}

// The caller's own sleep function takes the place of the platform's when one is installed, so a
// wait loop can run without real delay.
void SceneSleep(const std::function<void(unsigned)>& sleep, unsigned ms) {
  if (sleep) sleep(ms);
  else plat::Sleep(ms);
}

}  // namespace

// Looks the id up anew on each call and gives null when the manager or the id is missing. Callers
// have to expect null, since a material that failed to be made has no entry.
C3DMaterial* C3DCity::MaterialOf(std::uint32_t id) const {
  C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0);
  C3DMaterial* material = nullptr;
  if (!manager || !manager->Get(id, &material)) return nullptr;
  return material;
}

// The six values are the lowest x, y, z followed by the highest x, y, z. UpdateClipPlanes relies
// on this order when it takes box[3] - box[0] as the width.
std::array<float, 6> C3DCity::OuterBox() const {
  // Until the description's outer box is given, the quads' own bounds stand for it.
  const bool set = std::any_of(m_outerBox.begin(), m_outerBox.end(), [](float v) { return v != 0; });
  return set ? m_outerBox : GetBoundingBox();
}

const CQuadSceneRecord* C3DCity::FindQuadScene(int quadId) const {
  auto found = m_quadScenes.find(quadId);
  return found == m_quadScenes.end() ? nullptr : &found->second;
}

// A quad is as near as the nearest quad showing the same skin, because they share one page. If
// quads 4 and 9 share a skin and lie 12 and 3 away, both answer 3. Unknown quads give
// kNoObjectDistance.
float C3DCity::QuadDistanceToViewer(int quadId) {
  CCityQuad* quad = FindQuad(quadId);
  if (!quad) return kNoObjectDistance;
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  // Measures one quad from its record in m_pageQuads. Until BuildScheduleQuads has run there are
  // no records, and each quad answers kNoObjectDistance.
  const auto distanceOf = [&](int id) {
    auto page = m_pageQuads.find(id);
    if (page == m_pageQuads.end()) return kNoObjectDistance;
    return DistanceToCityObject(page->second, pool.viewerPosition(), pool.viewerDirection(), pool.nearbyQuads);
  };
  if (!quad->skinKnown || quad->skinId == 0) return distanceOf(quadId);
  std::vector<CCityQuad*> sharing;
  if (!GetSkinQuads(quad->skinId, sharing)) return distanceOf(quadId);
  float nearest = kNoObjectDistance;
  for (const CCityQuad* other : sharing) nearest = std::min(nearest, distanceOf(other->quadId));
  return nearest;
}

// The reference value is the quad id that CreateQuadObjects stores through SetReferencePoint. A
// value of 0 counts as no quad, so an object without one, such as the ground, has no distance.
float C3DCity::ObjectDistanceToViewer(const C3DObject* object) {
  if (!object || !object->m_hasReferencePoint || object->m_referenceValue == 0) return kNoObjectDistance;
  return QuadDistanceToViewer(static_cast<int>(object->m_referenceValue));
}

// Brings timers, request lists and focus state back to the start for a new city. BuildScene calls
// it before the scheduling quads are made, so nothing queued for the previous city's quads is
// carried over.
void C3DCity::ResetCityState() {
  m_replies.ClearChangedQuads();
  m_slotsChanged = true;
  m_pageRequestsEnabled = true;
  m_pageTimer = m_nearTimer = m_refreshTimer = m_focusTimer = m_statsTimer = 0;
  m_scheduler.pageLoadsPending = false;
  m_scheduler.ClearRequestLists();
  m_focusList.clear();
  m_focusIds.clear();
  m_focusRequests.clear();
  m_scheduleTimer = m_nearbyTimer = 0;
  m_focusChanged = false;
}

// The result is also kept in m_walkMapUsable, so a table that failed to load is marked as not
// usable.
bool C3DCity::LoadWalkMap(const BYTE* data, std::size_t length) {
  m_walkMapUsable = LoadVisibilityTable(data, length);
  return m_walkMapUsable;
}

void C3DCity::ReleaseWalkMap() {
  // Assigning an empty table drops the loaded one. The table is reached through a global accessor,
  // so the release shows to every user of it, not just this city.
  GetVisibilityTable() = CVisibilityTable();
  m_walkMapUsable = false;
}

// A null quad, or an area id without a manager, is passed over silently.
void C3DCity::ClearQuadAreaMarks(const CCityQuad* quad) {
  if (!quad) return;
  CQuadAreaMgr* manager = nullptr;
  if (!CQuadAreaMgrDB::GetInstance()->GetManagers().Get(static_cast<unsigned>(quad->quadAreaId), manager) || !manager)
    return;
  manager->RemoveControlAreas();
}

// Makes two parallel records per quad: the geometry in m_pageQuads and the scheduling entry in
// m_scheduler.quads. Both are cleared together because each entry points at its geometry record;
// clearing one alone would leave dangling or stale pointers.
void C3DCity::BuildScheduleQuads() {
  m_pageQuads.clear();
  m_scheduler.quads.clear();
  CSkinTable& skins = *CSkinTable::GetInstance();
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  for (const auto& [id, quad] : GetQuads()) {
    CPageQuad& page = m_pageQuads[id];
    page.id = id;
    const CVector3 centre = SceneQuadCentre(*quad);
    page.centre[0] = centre.x;
    page.centre[1] = centre.y;
    page.centre[2] = centre.z;
    page.normal[0] = quad->normal.x;
    page.normal[1] = quad->normal.y;
    page.normal[2] = quad->normal.z;
    CScheduleQuad& entry = m_scheduler.quads[id];
    entry.quadId = id;
    entry.kind = quad->kind;
    // Scenery with its own texture id shows a picture from the description, which
    // AssignDefaultQuadMaterials puts on it, rather than a page.
    entry.ownContent = quad->kind == kQuadKindScenery && quad->textureId != 0;
    entry.scene = &page;
    CSkinInfo* skin = nullptr;
    if (quad->skinId != 0 && skins.Find(quad->skinId, skin)) entry.skin = skin;
    if (skin && skin->jobId > 0) {
      // The pool is searched under the item lock, held for this lookup alone. Skins without a
      // positive job id are not looked up, and the entry keeps its default item.
      CSingleLock lock(&ItemLock(), TRUE);
      entry.item = pool.Find(skin->jobId);
    }
  }
  LinkQuadsSharingItems();
}

// Joins the quads that show the same skin into a ring, so that starting from one of them the
// others can be reached. Quads A, B and C become A to B, B to C and C back to A.
void C3DCity::LinkQuadsSharingItems() {
  std::map<int, std::vector<CPageQuad*>> byItem;
  for (const auto& [id, quad] : GetQuads()) {
    auto page = m_pageQuads.find(id);
    if (page == m_pageQuads.end()) continue;
    // The old link is cleared first, so a quad that no longer shares its skin, or is the only one
    // with it, ends with null.
    page->second.nextOfItem = nullptr;
    if (quad->skinKnown && quad->skinId != 0) byItem[quad->skinId].push_back(&page->second);
  }
  for (auto& [item, quads] : byItem) {
    if (quads.size() < 2) continue;
    for (std::size_t i = 0; i < quads.size(); ++i) quads[i]->nextOfItem = quads[(i + 1) % quads.size()];
  }
}

// Builds the whole scene in a fixed order: globals and slots, materials, scheduling quads, ground,
// quad objects, then default materials. Later steps look up what earlier ones made, for instance
// CreateGround colours material 6. sceneBusy is raised for the duration, and the result is always
// true.
bool C3DCity::BuildScene(IDirect3DDevice8* device, HWND parent, float minimumDistance) {
  CCitySceneGlobals& globals = CitySceneGlobals();
  ++globals.sceneBusy;
  m_device = device;
  if (device) PageTextureOptions().device = device;

  // Milliseconds become seconds, and a value outside 0.05 to 60 falls back to 1 second: 2500 gives
  // 2.5, while 0 and 70000 both give 1.
  float inFocus = m_data.timeInFocusBeforeGoingLive / 1000.0f;
  if (inFocus < 0.05f || inFocus > 60.0f) inFocus = 1.0f;
  globals.inFocusSeconds = inFocus;

  C3DViewGlobals& view = GetViewGlobals();
  // A near plane of 0 means the description gave none. The view's value is then copied back, so
  // both places hold the same number either way.
  if (m_data.nearClippingPlane != 0) view.nearPlane = m_data.nearClippingPlane;
  else m_data.nearClippingPlane = view.nearPlane;

  // Only an absent colour (0) takes the default grey: opaque black (0xFF000000) is a choice.
  if (m_data.floorRgb == 0 && !globals.forceBlackFloor) m_data.floorRgb = 0x787878;
  m_viewGlobals = ApplyDescriptionGlobals(minimumDistance);

  // The page slots are emptied before the city state and quads are set up, so no page of the
  // previous build is still held when scheduling starts.
  ResetPageImageSlots(false);
  ResetCityState();
  CStatsManager::GetInstance()->AddEnterCity(m_data.cityId);

  int skinCount = 0;
  CSkinTable::GetInstance()->ForEach([&skinCount](CSkinInfo&) { ++skinCount; });
  globals.loadedItemCount = skinCount;
  globals.quadCount = static_cast<int>(GetQuads().size());

  if (m_data.generateTimeout != 0) globals.generateTimeoutMs = static_cast<int>(m_data.generateTimeout);
  // Keeps the wait per quad from being shorter than the generate timeout. With a timeout of 30000
  // ms, a wait of 20 seconds is raised to 40, while a wait of 30 or more stays.
  if (globals.perQuadWaitSeconds < globals.generateTimeoutMs * 0.001f)
    globals.perQuadWaitSeconds = globals.generateTimeoutMs * 0.001f + 10.0f;

  LoadStandardMaterials(parent);
  // The resource interface binds the city's objects to this city's descriptions.
  GetCityRMI().AttachCity(this);
  BuildScheduleQuads();
  m_scheduler.AssignItemRandomNumbers();
  const CGroundExtent ground = ComputeGroundExtent(OuterBox(), 0.0f);
  CreateGround(false, ground.width, ground.depth, D3DXVECTOR3(ground.centreX, 0.0f, ground.centreZ));
  CreateQuadObjects(0, parent);
  // Each quad has just been built from current data, so changes noted up to here need no second
  // pass by RebuildChangedQuads.
  m_replies.ClearChangedQuads();
  m_scheduler.ClassifyLoadedItems();
  // Runs after CreateQuadObjects because it finds the objects through the records made there;
  // quads without an object are skipped.
  AssignDefaultQuadMaterials(parent);

  if (globals.sceneBusy > 0) --globals.sceneBusy;
  return true;
}

void C3DCity::LoadStandardMaterials(HWND /*parent*/) {
  C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0);
  // Material 6 stands for the whole table: when it exists the materials are taken as loaded, and
  // only the pointer to the white one is fetched again.
  if (!manager || manager->Exists(6)) {
    m_white = manager ? MaterialOf(kWhiteMaterial) : nullptr;
    return;
  }
  const CString black = SceneProgramPath(L"textures\\black.dds");
  // The managers keep no id 0 (it means "no entry"): the table starts at 1.
  for (int id = 1; id < kStandardMaterialCount; ++id) {
    const auto uid = static_cast<std::uint32_t>(id);
    if (id == 6 || id == 7) {
      C3DMaterial* colour = SceneMaterialWithId(*manager, uid);
      // Material 6 starts as grey and material 7 as black with alpha 0x96. CreateGround later
      // gives material 6 the city's floor colour.
      const DWORD value = id == 6 ? 0x787878 : 0x96000000;
      colour->SetDiffuseColor(value);
      colour->SetAmbientColor(value);
      continue;
    }
    if (id == 9) {
      C3DMaterial* white = SceneMaterialWithId(*manager, uid);
      (void)white->SetColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1.0f);
      m_white = white;
      continue;
    }
    const StandardMaterialRow row = SceneStandardRow(id);
    // Ids without a row in the table, such as 8 and 10 to 15, get no material at all, so
    // MaterialOf gives null for them unless something else makes them.
    if (!row.file) continue;
    C3DMaterial* material = SceneMaterialWithId(*manager, uid);
    CString path = SceneProgramPath(row.file);
    if (!SceneFileExists(path)) {
      // Id 1 is black.dds itself, the substitute for the other files. The box therefore appears
      // when the substitute is absent; other missing files are replaced without a message.
      if (id == 1) ShowErrorBox(kErrorTextMissingFile, 1, 363);
      path = black;
    }
    (void)SceneLoadTexture(m_device, *material, path, row.mips);
  }

  bool missing = false;
  for (int j = 1; j <= m_textureGroup2; ++j) {
    // The description's textures follow the standard ids: with group sizes 10 and 3 they get ids
    // 61, 62 and 63. AssignDefaultQuadMaterials repeats this sum with the quad's texture id in
    // place of j, so both must change together.
    const auto id = static_cast<std::uint32_t>(m_textureGroup1 + j + 50);
    auto entry = m_textureNames.find(id);
    if (entry == m_textureNames.end()) {
      missing = true;
      continue;
    }
    C3DMaterial* material = SceneMaterialWithId(*manager, id);
    CString path = entry->second;
    // A relative name is found in the program folder.
    if (!path.IsEmpty() && path[0] != L'/' && path[0] != L'\\') path = SceneProgramPath(path);
    if (!SceneFileExists(path)) {
      path = black;
      // A missing file is reported for the first texture only, a missing name for any of them. The
      // flag gathers these so that one box is shown after the loop instead of one per texture.
      if (j == 1) missing = true;
    }
    (void)SceneLoadTexture(m_device, *material, path, 6);
  }
  // Label ids start above the texture ids. With groups of 10 and 3 the counter is 68, the last
  // texture has id 63, and the first label gets 69 because the counter is raised before use.
  m_labelCounter = static_cast<std::uint32_t>(m_textureGroup1 + m_textureGroup2 + 55);
  if (missing) ShowErrorBox(kErrorTextMissingFile, 1, 489);
}

// Makes the ground rectangle around the centre, or with `reuse` just moves the corners of the one
// already in the queue, which keeps its material and flags.
void C3DCity::CreateGround(bool reuse, float width, float depth, const D3DXVECTOR3& centre) {
  const CCitySceneGlobals& globals = CitySceneGlobals();
  CVekSettings& settings = *CVekSettings::GetInstance();
  const auto channel = [&settings](int index) {
    // Each channel is held to 0 to 255 before the shift; a larger setting would spill into the
    // neighbouring colour.
    return static_cast<DWORD>(std::clamp(static_cast<int>(settings.GetValue(index)), 0, 255));
  };
  const D3DCOLOR colour = (channel(VS_GroundRed) << 16) | (channel(VS_GroundGreen) << 8) | channel(VS_GroundBlue);
  const float x = centre.x, z = centre.z, y = centre.y, w = width * 0.5f, d = depth * 0.5f;
  // Four corners with upward normals, ordered so that each new one forms a triangle with the two
  // before it. Width 20 and depth 10 around the origin give x from -10 to 10 and z from -5 to 5.
  const C3DVertexND vertices[4] = {{x - w, y, z + d, 0, 1, 0, colour},
                                   {x - w, y, z - d, 0, 1, 0, colour},
                                   {x + w, y, z + d, 0, 1, 0, colour},
                                   {x + w, y, z - d, 0, 1, 0, colour}};
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  boost::shared_ptr<C3DVisibleEntity> existing;
  if (reuse && m_groundItem != 0 && queue.GetSharedItem(m_groundItem, CitySceneLayers::kGround, &existing)) {
    if (auto* object = dynamic_cast<C3DObject*>(existing.get()))
      (void)object->SetVerticesNormalDiffuse(m_device, vertices, 4, false, true);
    return;
  }
  boost::shared_ptr<C3DObject> object(new C3DObject());
  (void)object->SetVerticesNormalDiffuse(m_device, vertices, 4, false, true);
  C3DMaterial* floor = MaterialOf(6);
  if (floor) {
    // This recolours the shared material 6, so anything else drawn with it takes the floor colour
    // too.
    floor->SetDiffuseColor(m_data.floorRgb);
    floor->SetAmbientColor(m_data.floorRgb);
    object->SetMaterial(floor);
  }
  std::uint32_t& flags = object->m_renderFlags;
  flags &= ~(C3DObjectRenderFlags::kLighting | C3DObjectRenderFlags::kAlphaBlend);
  SceneFollowAlpha(*object, floor);
  flags &= ~(0x1u | 0x1000u | 0x2000u | 0x10000u);
  if (globals.wireframeDebug) flags |= 0x4000;
  m_groundItem = queue.AddItem(object, CitySceneLayers::kGround);
  queue.SetLayerVisible(CitySceneLayers::kGround, true);
}

// Fills the corners in the order bottom left, top left, bottom right, top right. `clamp` tells the
// caller whether the coordinates came from the skin's content window, in which case they must not
// wrap around.
bool C3DCity::FillQuadVertices(C3DVertexNDT1* v, const CCityQuad& quad, D3DCOLOR colour, bool& clamp) const {
  const CVector3* corners[4] = {&quad.bottomLeft, &quad.topLeft, &quad.bottomRight, &quad.topRight};
  // Left corners take tvx and right corners tux, bottom corners tvy and top corners tuy. With tux
  // 0 and tvx 1, the texture's left edge lies at the quad's right corners.
  float u[4] = {quad.tvx, quad.tvx, quad.tux, quad.tux};
  float w[4] = {quad.tvy, quad.tuy, quad.tvy, quad.tuy};
  clamp = false;
  CSkinInfo* skin = nullptr;
  // The description's coordinates stay when the skin is unknown, its content size is not yet
  // positive, or no window can be computed.
  if (quad.skinId != 0 && CSkinTable::GetInstance()->Find(quad.skinId, skin) && skin &&
      skin->contentWidth > 0 && skin->contentHeight > 0) {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (CCity::GetSkinTextureWindow(skin, u0, v0, u1, v1, quad.width, quad.height)) {
      // Oriented as the page mapping: the page's left edge at the quad's right corners (a city
      // names the corners from behind the wall).
      u[0] = u1, w[0] = v1;
      u[1] = u1, w[1] = v0;
      u[2] = u0, w[2] = v1;
      u[3] = u0, w[3] = v0;
      clamp = true;
    }
  }
  for (int i = 0; i < 4; ++i)
    v[i] = {corners[i]->x, corners[i]->y, corners[i]->z, quad.normal.x, quad.normal.y, quad.normal.z, colour,
            u[i], w[i]};
  return true;
}

// Fills two sets of texture coordinates. A gateway uses the first for its label and the second for
// the picture beneath in stage 1; other quads get the page coordinates in both. False means a
// gateway without a label texture, which the caller skips.
bool C3DCity::FillLabelQuadVertices(C3DVertexNDT2* v, const CCityQuad& quad, C3DMaterial* label,
                                    D3DCOLOR colour) const {
  const CVector3* corners[4] = {&quad.bottomLeft, &quad.topLeft, &quad.bottomRight, &quad.topRight};
  const float pageU[4] = {quad.tvx, quad.tvx, quad.tux, quad.tux};
  const float pageV[4] = {quad.tvy, quad.tuy, quad.tvy, quad.tuy};
  float first[4][2], second[4][2];
  if (quad.kind == kQuadKindGateway) {
    if (!label || !label->GetTexture()) {
      ShowErrorBox(kErrorTextUnexpected, 1, 1814);
      return false;
    }
    // The size is raised to at least 1 so that the divisions below cannot divide by zero.
    const float w = static_cast<float>(std::max<UINT>(1, label->GetImageInfo().Width));
    const float h = static_cast<float>(std::max<UINT>(1, label->GetImageInfo().Height));
    // The label window reaches 512 texels to each side of the text position and 256 up and down.
    // On a 1024 by 512 texture both steps are 0.5, so a position of 0.5, 0.5 covers the texture
    // exactly once.
    const float du = 512.0f / w, dv = 256.0f / h;
    const float labelUv[4][2] = {{quad.textX + du, quad.textY + dv},
                                 {quad.textX + du, quad.textY - dv},
                                 {quad.textX - du, quad.textY + dv},
                                 {quad.textX - du, quad.textY - dv}};
    for (int i = 0; i < 4; ++i) {
      first[i][0] = labelUv[i][0], first[i][1] = labelUv[i][1];
      second[i][0] = pageU[i], second[i][1] = pageV[i];
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      first[i][0] = second[i][0] = pageU[i];
      first[i][1] = second[i][1] = pageV[i];
    }
  }
  for (int i = 0; i < 4; ++i)
    v[i] = {corners[i]->x, corners[i]->y,  corners[i]->z, quad.normal.x, quad.normal.y, quad.normal.z,
            colour,        first[i][0],    first[i][1],   second[i][0],  second[i][1]};
  return true;
}

// Draws the text into a new material and returns its id, or 0 for empty text or no manager. The id
// is also returned when drawing fails; the material then has no texture, and FillLabelQuadVertices
// turns the gateway down.
std::uint32_t C3DCity::CreateLabelTexture(CCityQuad& quad, const CString& text) {
  if (text.IsEmpty()) return 0;
  C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0);
  if (!manager) return 0;
  const std::uint32_t id = ++m_labelCounter;
  C3DMaterial* material = SceneMaterialWithId(*manager, id);
  // Stored before the drawing starts, so later passes that do not draw labels can find the
  // material by the quad's id.
  m_quadScenes[quad.quadId].labelMaterial = id;
  if (!m_device) return id;
  {
    // The one-pixel bitmap is never shown; it exists to give GDI+ a drawing surface on which the
    // text can be measured.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics measure(&scratch);
    Gdiplus::Font font(L"Microsoft Sans Serif", 20, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    if (FAILED(material->LoadFromText(m_device, &measure, text, &font, &centred, &white))) return id;
  }
  (void)material->GenerateMipMaps(m_device, 6);
  const CCitySceneGlobals& globals = CitySceneGlobals();
  if (globals.convertLabelTextures && globals.preferredLabelFormat != D3DFMT_UNKNOWN)
    (void)material->ConvertFormat(m_device, globals.preferredLabelFormat);
  material->SetFiltersFromCaps(m_device);
  return id;
}

// Mode 0 builds each quad and draws gateway labels, mode 2 updates only the changed quads that
// already have an object, and any other mode walks all quads but reuses the existing labels.
void C3DCity::CreateQuadObjects(int mode, HWND parent) {
  const CCitySceneGlobals& globals = CitySceneGlobals();
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float labelLimit = settings.GetValue(VS_CameraHeight) + 0.1f;
  const bool gradFog = static_cast<int>(settings.GetValue(VS_GradFogBuildingsOnHeight)) == 1;
  const bool mapFile = static_cast<int>(settings.GetValue(VS_LoadAMapFile)) == 1;
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  C3DOctree& octree = C3DWorld::GetInstance()->GetOctree();

  std::vector<CCityQuad*> walk;
  if (mode == 2) {
    // A changed id whose quad is no longer in the city is dropped here.
    for (int id : m_replies.ChangedQuads())
      if (CCityQuad* quad = FindQuad(id)) walk.push_back(quad);
  } else {
    for (const auto& [id, quad] : GetQuads()) walk.push_back(quad.get());
  }

  for (CCityQuad* quadPointer : walk) {
    CCityQuad& quad = *quadPointer;
    const CVector3 centre = SceneQuadCentre(quad);
    // Scenery with flag 0x8 is blended, so its vertices carry full alpha; the other quads carry
    // white with alpha 0.
    const D3DCOLOR colour = SceneIsFlaggedScenery(quad, 0x8) ? 0xFFFFFFFF : 0x00FFFFFF;
    CQuadSceneRecord* known = nullptr;
    if (auto found = m_quadScenes.find(quad.quadId); found != m_quadScenes.end()) known = &found->second;

    const bool label = (quad.textType & 1) != 0;
    C3DMaterial* labelMaterial = nullptr;
    C3DVertexNDT1 plain[4];
    C3DVertexNDT2 labelled[4];
    bool clamp = false;
    if (label) {
      if (quad.kind == kQuadKindGateway) {
        if (mode == 0) {
          if (!parent) {
            ShowErrorBox(kErrorTextUnexpected, 1, 1281);
            continue;
          }
          const std::uint32_t id = CreateLabelTexture(quad, quad.label);
          labelMaterial = id ? MaterialOf(id) : nullptr;
        } else {
          // Outside a full build no label is drawn, so a gateway without a stored label material
          // is left as it is.
          if (!known || known->labelMaterial == 0) continue;
          labelMaterial = MaterialOf(known->labelMaterial);
          if (!labelMaterial) continue;
        }
      } else if (known && known->labelMaterial) {
        labelMaterial = MaterialOf(known->labelMaterial);
      }
      if (!FillLabelQuadVertices(labelled, quad, labelMaterial, colour)) continue;
    } else {
      (void)FillQuadVertices(plain, quad, colour, clamp);
    }

    // Scenery whose centre lies above camera height plus 0.1 goes into a layer of its own. At a
    // camera height of 1.7, a centre at 1.9 is high scenery and one at 1.8 or less stays with the
    // quads.
    const std::uint32_t layer = quad.kind == kQuadKindScenery && centre.y > labelLimit ? CitySceneLayers::kHighScenery
                                                                                        : CitySceneLayers::kQuads;
    CQuadSceneRecord& record = m_quadScenes[quad.quadId];
    boost::shared_ptr<C3DObject> object;
    boost::shared_ptr<C3DVisibleEntity> existing;
    // An object is reused only when it is still in the queue under the same layer. Otherwise mode
    // 2 skips the quad, and the other modes make a new object.
    const bool have = record.itemId != 0 && record.layer == layer &&
                      queue.GetSharedItem(record.itemId, layer, &existing) && existing;
    if (have) {
      object = boost::dynamic_pointer_cast<C3DObject>(existing);
      if (object && mode == 0) {
        // A full build assigns the materials again; the old ones may be gone with their managers.
        object->m_stage0Material = object->m_stage1Material = nullptr;
        object->m_stage0.reset();
        object->m_stage1.reset();
      }
    } else if (mode == 2) {
      continue;
    } else {
      object.reset(new C3DObject());
    }
    if (!object) continue;
    if (label) (void)object->SetVerticesNormalDiffuseTex2(m_device, labelled, 4, false, true);
    else (void)object->SetVerticesNormalDiffuseTex1(m_device, plain, 4, false, true);
    if (!have) {
      record.itemId = queue.AddItem(object, layer);
      record.layer = layer;
    }

    std::uint32_t& flags = object->m_renderFlags;
    const float lowest = SceneLowestCorner(quad);
    // Billboards (0x4) and blended scenery (0x8) stay out of the octree, and mode 2 does not enter
    // quads again. The box is lowest x, y, z, then highest x, y, z.
    if (mode != 2 && !SceneIsFlaggedScenery(quad, 0x4) && !SceneIsFlaggedScenery(quad, 0x8)) {
      const float box[6] = {std::min({quad.topLeft.x, quad.topRight.x, quad.bottomLeft.x, quad.bottomRight.x}),
                            lowest,
                            std::min({quad.topLeft.z, quad.topRight.z, quad.bottomLeft.z, quad.bottomRight.z}),
                            std::max({quad.topLeft.x, quad.topRight.x, quad.bottomLeft.x, quad.bottomRight.x}),
                            std::max({quad.topLeft.y, quad.topRight.y, quad.bottomLeft.y, quad.bottomRight.y}),
                            std::max({quad.topLeft.z, quad.topRight.z, quad.bottomLeft.z, quad.bottomRight.z})};
      record.ground = lowest <= 0.01f;
      record.pathNode = 0;
      // Takes the first path node that links to this quad; 0 stands for none. The last argument of
      // Insert tells the two cases apart.
      for (const auto& [nodeId, node] : GetPathNodes()) {
        if (std::find(node.links.begin(), node.links.end(), quad.quadId) != node.links.end()) {
          record.pathNode = nodeId;
          break;
        }
      }
      octree.Insert(object.get(), box, record.pathNode == 0 ? 1 : 0);
    }

    if (m_viewGlobals.fogOn) {
      flags |= C3DObjectRenderFlags::kFog;
      float start = m_viewGlobals.fogStart, end = m_viewGlobals.fogEnd;
      // Fog starts and ends farther away for quads that hang higher. With a lowest corner at 2 the
      // scale is 1.4, so fog from 10 to 50 becomes 14 to 70. Below 0.64 the city's values apply
      // unchanged.
      if (gradFog && lowest >= 0.64f) {
        const float scale = lowest * 0.2f + 1.0f;
        start *= scale;
        end *= scale;
      }
      object->m_fogStart = start;
      object->m_fogEnd = end;
      object->m_fogColour = m_viewGlobals.fogColour;
      object->m_fogDensity = m_viewGlobals.fogDensity;
    } else {
      flags &= ~C3DObjectRenderFlags::kFog;
    }

    flags &= ~C3DObjectRenderFlags::kLighting;
    // When the quad shows exactly one whole texture, or a content window, clamping keeps filtering
    // from mixing in the opposite edge. Other coordinates may repeat the texture and need
    // wrapping.
    const bool exact = quad.tux == 0 && quad.tuy == 0 && quad.tvx == 1 && quad.tvy == 1;
    if (clamp || exact) flags |= C3DObjectRenderFlags::kClampU | C3DObjectRenderFlags::kClampV;
    else flags &= ~(C3DObjectRenderFlags::kClampU | C3DObjectRenderFlags::kClampV);

    flags &= ~(C3DObjectRenderFlags::kCullClockwise | C3DObjectRenderFlags::kCullCounterClockwise);
    // Blended scenery gets no cull flag and is seen from both sides. The other quads drop one
    // side, and which one depends on whether the city comes from a map file.
    if (SceneIsFlaggedScenery(quad, 0x8)) {
      flags |= C3DObjectRenderFlags::kAlphaBlend;
    } else {
      flags &= ~C3DObjectRenderFlags::kAlphaBlend;
      flags |= mapFile ? C3DObjectRenderFlags::kCullClockwise : C3DObjectRenderFlags::kCullCounterClockwise;
    }
    SceneFollowAlpha(*object, object->GetStageMaterial(0));
    flags |= C3DObjectRenderFlags::kDepth;
    if (globals.wireframeDebug) flags |= 0x4001;

    if (SceneIsFlaggedScenery(quad, 0x4)) {
      flags |= C3DObjectRenderFlags::kBillboard;
      object->SetPosition(D3DXVECTOR3(quad.scenery.centre.x, quad.scenery.centre.y, quad.scenery.centre.z));
    }
    // Ties the object to its quad: ObjectDistanceToViewer reads the id back from here.
    object->SetReferencePoint(nullptr, D3DXVECTOR3(centre.x, centre.y, centre.z),
                              static_cast<std::uint32_t>(quad.quadId));
    if (labelMaterial) {
      object->SetMaterial(labelMaterial);
      // Stage 0 has just changed, so the alpha flag set earlier from the old material has to be
      // worked out again.
      SceneFollowAlpha(*object, labelMaterial);
    }
    // The record holds the object weakly and has to be locked before use; the render queue's share
    // is what keeps it alive.
    record.object = object;
    SetQuadObject(quad.quadId, object);
  }
}

// Gives each built quad the material it shows before a page arrives: its own picture, the gateway
// picture, or one of the placeholders. Ids 2 and 3 load the same not-loaded image, and id 5 the
// no-content one.
void C3DCity::AssignDefaultQuadMaterials(HWND /*parent*/) {
  C3DMaterial* content = MaterialOf(3);
  C3DMaterial* blank = MaterialOf(16);
  C3DMaterial* noContent = MaterialOf(2);
  C3DMaterial* noItem = MaterialOf(5);
  C3DMaterial* subway = MaterialOf(17);
  CCitySceneGlobals& globals = CitySceneGlobals();
  CSkinTable& skins = *CSkinTable::GetInstance();
  for (const auto& [id, quadPointer] : GetQuads()) {
    const CCityQuad& quad = *quadPointer;
    auto record = m_quadScenes.find(id);
    if (record == m_quadScenes.end()) continue;
    boost::shared_ptr<C3DObject> object = record->second.object.lock();
    if (!object) continue;
    if (quad.kind == kQuadKindScenery && quad.textureId != 0) {
      C3DMaterial* chosen = MaterialOf(static_cast<std::uint32_t>(m_textureGroup1 + quad.textureId + 50));
      // A texture that has no material falls back to the blank one. If that is absent as well, a
      // box is shown and the pass ends.
      if (!chosen) chosen = blank;
      if (!chosen) {
        ShowErrorBox(kErrorTextMissingFile, 1, 2434);
        return;
      }
      SceneFollowAlpha(*object, chosen);
      object->SetMaterial(chosen);
      continue;
    }
    if (quad.kind == kQuadKindGateway) {
      SceneFollowAlpha(*object, subway);
      // The gateway picture goes into stage 1, because stage 0 already holds the label set by
      // CreateQuadObjects. This matches the two coordinate sets of FillLabelQuadVertices.
      object->SetTexture(subway, 1);
      m_hasGateways = true;
      // Lets a gateway be found by its sending frame id. If two gateways carry the same id, the
      // one visited last is kept.
      globals.windowQuads[quad.gateway.sendingFrameId] = quad.quadId;
      continue;
    }
    CSkinInfo* skin = nullptr;
    const bool item = quad.skinId != 0 && skins.Find(quad.skinId, skin) && skin;
    if (!item) {
      if (object->GetStageMaterial(1)) ShowErrorBox(kErrorTextUnexpected, 1, 2488);
      object->SetMaterial(noItem);
    } else if (skin->url.IsEmpty()) {
      object->SetMaterial(noContent);
    } else {
      object->SetMaterial(content);
      // Only skins with an address are marked for refresh; without one there is nothing to fetch.
      skin->flags |= kSkinFlagRefresh;
    }
  }
}

void C3DCity::RebuildChangedQuads() {
  // No parent window is needed, because mode 2 reuses the labels and does not draw new ones.
  if (!m_replies.ChangedQuads().empty()) CreateQuadObjects(2, nullptr);
}

bool C3DCity::ReloadCityResources(int number, void* scene) {
  // The leading :: selects the free function from city_rmi.h; without it the name would find this
  // member instead.
  return ::ReloadCityResources(GetCityRMI(), CurrentVillage(), number, scene);
}

// Belongs after BuildScene: sorting the layers and measuring the farthest distance both work on
// the objects placed in the queue there.
bool C3DCity::FinishScene() {
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  queue.SetLayerOrdered(CitySceneLayers::kGenerateIndicators, true);
  // The loaded items are the description's skins themselves, so they need no refresh from it;
  // their names (addresses) lose the escaped spaces.
  DecodeSkinUrls();
  queue.SortLayers();
  return UpdateClipPlanes();
}

// An override other than 0 is used as given. Otherwise the far plane is the box diagonal, or the
// farthest distance the queue reports from a floor corner if that is greater. A box of 30 by 40
// gives at least 50, and the outer visibility is 3 more.
bool C3DCity::UpdateClipPlanes() {
  float farDistance = 0;
  if (m_data.farClippingPlaneOverride == 0) {
    const std::array<float, 6> box = OuterBox();
    const float dx = box[3] - box[0], dz = box[5] - box[2];
    farDistance = std::sqrt(dx * dx + dz * dz);
    CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
    const D3DXVECTOR3 corners[4] = {D3DXVECTOR3(box[0], 0, box[2]), D3DXVECTOR3(box[0], 0, box[5]),
                                    D3DXVECTOR3(box[3], 0, box[2]), D3DXVECTOR3(box[3], 0, box[5])};
    for (const D3DXVECTOR3& corner : corners) farDistance = std::max(farDistance, queue.GetFarthestDistance(corner));
    // An empty scene measures 0, which would make a useless projection, so 100 stands in.
    if (farDistance <= 0) farDistance = 100.0f;
  } else {
    farDistance = m_data.farClippingPlaneOverride;
  }
  GetViewGlobals().farPlane = farDistance;
  m_outerVisibility = farDistance + 3.0f;
  m_data.farClippingPlane = farDistance;
  // Without a device the numbers are still stored, and only the camera's projection is left alone.
  if (m_device) (void)C3DWorld::GetInstance()->GetCamera().SetProjection(m_device);
  return true;
}

// One frame of the city: finished work and wakes are taken in first, then pages are collected,
// scheduled and held to the budget, and last the indicators, materials and timers follow.
void C3DCity::FrameMove(IDirect3DDevice8* /*device*/, float elapsed) {
  CCitySceneGlobals& globals = CitySceneGlobals();
  // A content change read since the last frame moves the texture windows of its quads.
  if (TakeContentChangeParsed()) RebuildChangedQuads();
  {
    CSingleLock lock(&ItemLock(), TRUE);
    // exchange reads and clears the request in one step, so a wake asked for by another thread at
    // that moment is neither lost nor served twice.
    if (globals.wakeWorker3.exchange(false)) CCityLoaderWorker::WakeCityWorker(kJobBuild);
  }
  // Any other wake the page records asked for (workers 1 to 3); a failed cache load asks the
  // scheduling to look at the visible set again.
  if (WakePendingWorker()) m_visibleSetReset = true;

  // Until a view has been set explicitly, the viewer follows the camera. The pool gets its copy
  // under the item lock.
  if (!m_viewSet) {
    C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
    const float eye[3] = {camera.m_eye.x, camera.m_eye.y, camera.m_eye.z};
    const float direction[3] = {camera.m_direction.x, camera.m_direction.y, camera.m_direction.z};
    std::copy(eye, eye + 3, m_eye);
    std::copy(direction, direction + 3, m_direction);
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->SetViewer(m_eye, m_direction);
  }

  // Cleared before the focus requests are served, so the flag speaks for this frame alone.
  m_focusChanged = false;
  ServeFocusRequests();
  CollectFinishedPages();
  SchedulePages(elapsed);
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  // The budget is brought up to date before CancelOverCommitted reads its overCommitted flag and
  // ApplyBudget runs, so both work with this frame's figures.
  pool.UpdateBudget();
  CancelOverCommitted();
  ApplyBudget(false);
  RequestNearbyPages(elapsed);
  UpdateGenerateIndicators(elapsed);
  UpdatePageMaterials();

  // Only the refresh pass advances its timer, by the frame's time: the countdowns run at real time.
  m_refreshTimer += elapsed;
  m_scheduler.AdvanceRefreshTimers(elapsed);
  if (elapsed > 0) AdvanceTimers(elapsed);

  m_watchdogTimer += elapsed;
  // The workers are checked about every 30 seconds of frame time. The timer restarts from 0, so
  // the excess of a long frame is not carried over.
  if (m_watchdogTimer > 30.0f) {
    m_watchdogTimer = 0;
    WatchWorkers();
  }
}

// Answers one over-commit by moving the first finished item to state 20. The flag is cleared even
// when nothing has finished, so a further step needs the flag to be raised again.
void C3DCity::CancelOverCommitted() {
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  CSingleLock lock(&ItemLock(), TRUE);
  if (!pool.budget.overCommitted) return;
  pool.budget.overCommitted = false;
  std::vector<CGenerateQuadSlot*> finished;
  pool.CollectFinishedItems(finished);
  if (!finished.empty()) finished.front()->state = 20;
}

// m_refreshTimer is left out because FrameMove advances it itself; adding it here would count the
// frame twice.
void C3DCity::AdvanceTimers(float elapsed) {
  m_pageTimer += elapsed;
  m_nearTimer += elapsed;
  m_focusTimer += elapsed;
  m_statsTimer += elapsed;
}

// Gives up the pages under the city lock, then makes the slots anew for the current slot count and
// sets the pool's limit to match. The two locks are taken one after the other, not nested.
void C3DCity::ResetPageImageSlots(bool clearRenderer) {
  RemoveAllGenerateIndicators();
  {
    CSingleLock city(&CityLock(), TRUE);
    // Lifts the stop that ReleaseLoadQueues sets when it waits. Without `clearRenderer` the flag
    // stays as it was.
    if (clearRenderer) m_slots->stopping() = false;
    CGenerateQuadPool::GetInstance()->ReleaseAllPages();
  }
  m_slots->Recreate(RendererSlotCount());
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->budget.maxActive = RendererSlotCount();
  }
  m_slotsChanged = true;
}

// Gives back the load slots. With `wait` it also stops the loading, waits for busy items and
// releases the pages, as needed before the city goes away. The result is always 0.
int C3DCity::ReleaseLoadQueues(IDirect3DDevice8* /*device*/, bool wait) {
  m_slots->ReleaseAll();
  m_slotsChanged = true;
  if (wait) {
    m_slots->stopping() = true;
    CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
    // The item lock is held only for each look, not across the sleep, so the workers can take it
    // and finish in between.
    const auto busy = [&pool] {
      CSingleLock lock(&ItemLock(), TRUE);
      return pool.AnyItemBusy();
    };
    // Polls at most 20 times with 200 ms between, about 4 seconds in all. After that the pages are
    // released even if an item is still busy, so a stuck worker cannot hold up the exit for good.
    for (int poll = 0; poll < 20 && busy(); ++poll) SceneSleep(sleep, 200);
    CSingleLock city(&CityLock(), TRUE);
    pool.ReleaseAllPages();
  }
  m_scheduler.pageLoadsPending = false;
  return 0;
}
