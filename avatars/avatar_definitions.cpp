/*
 * Fills the avatar definition records and answers questions about them: which texture, mesh, item
 * or colour has a given id, which comes next or before for a user, and how many that user may
 * have. Records enter through the Add methods, which drop null pointers, so the searches use each
 * element without testing it. CAvatarMgr passes colour questions to a palette, and CAVItem finds a
 * mesh first and passes texture questions to it. The user's CLimitManager goes down with the call,
 * and each mesh or texture tests its own limits against it. Most lookups leave the output pointer
 * as it was when nothing is found.
 */
#include "avatars/avatar_definitions.h"

#include <cstdlib>
#include <iterator>

namespace AVD {

namespace {

// Sort orders are compared as unsigned numbers.
constexpr std::uint32_t U(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// The container must not be empty, since the size is the divisor; every caller tests that first.
// With 5 entries and rand() giving 7, the offset is 2. The result is an iterator into the
// container, valid only while that entry stays. For a map, advance walks node by node.
template <class Container>
auto RandomPick(const Container& container) -> decltype(container.begin()) {
  auto it = container.begin();
  std::advance(it, static_cast<std::size_t>(std::rand()) % container.size());
  return it;
}

// emplace does nothing when the key is present, so a second record with the same key is dropped
// without notice and the earlier one stays.
template <class Map, class Record>
void InsertFirst(Map& map, std::int32_t key, const boost::shared_ptr<Record>& record) {
  if (record) map.emplace(key, record);
}

}  // namespace

// ---- CLimitManager ----

void CLimitManager::AddLimit(const std::wstring& name) {
  if (!name.empty()) limits.push_back(boost::shared_ptr<CLimit>(new CLimit(name)));
}

// Appends to the names already held. For "a  bc " the first token is 0 to 1, the search resumes at
// 1, finds 3 to 5, then sees only spaces and stops with 2. Only the space character separates, so
// a tab stays part of a name.
int CLimitManager::AddLimits(const std::wstring& text) {
  int added = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = text.find_first_not_of(L' ', pos);
    if (begin == std::wstring::npos) break;
    std::size_t end = text.find(L' ', begin);
    if (end == std::wstring::npos) end = text.size();
    AddLimit(text.substr(begin, end - begin));
    ++added;
    pos = end;
  }
  return added;
}

// The order of the tests matters, and the two sides are not interchangeable. A definition with no
// limits admits a user with none, so its own list is tested first; a definition with "vip" refuses
// that user but admits one holding "VIP".
bool CLimitManager::Matches(const CLimitManager& user) const {
  if (Unlimited || user.Unlimited) return true;
  if (limits.empty()) return true;
  if (user.limits.empty()) return false;
  for (const auto& mine : limits) {
    if (!mine || mine->Name.empty()) continue;
    for (const auto& theirs : user.limits) {
      if (theirs && !theirs->Name.empty() && IFD::EqualsNoCase(mine->Name.c_str(), theirs->Name.c_str())) return true;
    }
  }
  return false;
}

// ---- CColorPalette ----

void CColorPalette::AddColor(const boost::shared_ptr<CAVColor>& color) {
  // The pointer is tested here as well as in InsertFirst because the Id is read to form the
  // argument before InsertFirst runs.
  if (color) InsertFirst(colors, color->Id, color);
}

// The default is the colour with the smallest Id, the map's first key, which need not have the
// smallest SortOrder.
std::int32_t CColorPalette::GetDefaultColor() const {
  return colors.empty() ? 0 : colors.begin()->second->SortOrder;
}

// The map is keyed by Id, so finding a SortOrder takes a scan; if two colours share the value, the
// smaller Id answers.
bool CColorPalette::GetColorBySortOrder(std::int32_t value, boost::shared_ptr<CAVColor>& out) const {
  for (const auto& [id, color] : colors) {
    if (color->SortOrder == value) {
      out = color;
      return true;
    }
  }
  return false;
}

// For a colour of 255, 0, 0, 255 and a request of 204, 51, 0, 255 the distance is 51/255 + 51/255,
// about 0.4. Alpha weighs as much as each other component.
std::int32_t CColorPalette::GetNearestColor(std::int32_t red, std::int32_t green, std::int32_t blue,
                                            std::int32_t alpha) const {
  constexpr float k = 1.0f / 255.0f;
  const auto term = [](std::int32_t a, std::int32_t b) {
    // Widening to long long before subtracting keeps the difference of two extreme 32-bit values
    // from overflowing.
    return static_cast<float>(std::llabs(static_cast<long long>(a) - b)) * k;
  };
  const CAVColor* best = nullptr;
  float bestDistance = 0.0f;
  for (const auto& [id, color] : colors) {
    float distance = 0.0f;
    distance += term(color->Red, red);
    distance += term(color->Green, green);
    distance += term(color->Blue, blue);
    distance += term(color->Alpha, alpha);
    // The strict comparison lets the earlier entry keep a tie, which gives the smaller Id.
    if (!best || distance < bestDistance) {
      best = color.get();
      bestDistance = distance;
    }
  }
  return best ? best->SortOrder : 0;
}

std::int32_t CColorPalette::GetRandomColor() const {
  return colors.empty() ? 0 : RandomPick(colors)->second->SortOrder;
}

// ---- CMesh ----

void CMesh::AddTexture(const boost::shared_ptr<CTexture>& texture) {
  if (texture) InsertFirst(textures, texture->Id, texture);
}

// Joins are keyed by Area, so a mesh holds at most one per area; a later one is dropped even if
// its Type differs.
void CMesh::AddJoin(const boost::shared_ptr<CJoin>& join) {
  if (join) InsertFirst(joins, join->Area, join);
}

void CMesh::GetFirstTexture(boost::shared_ptr<CTexture>& out) const {
  if (!textures.empty()) out = textures.begin()->second;
}

// An unknown id falls back to the texture with the smallest Id, so a filled pointer does not prove
// that the requested texture exists.
void CMesh::GetTextureOrFirst(std::int32_t textureId, boost::shared_ptr<CTexture>& out) const {
  const auto it = textures.find(textureId);
  if (it != textures.end()) {
    out = it->second;
  } else {
    GetFirstTexture(out);
  }
}

std::int32_t CMesh::GetTexturePaletteId(std::int32_t textureId) const {
  // Starts null because GetTextureOrFirst leaves it untouched for a mesh without textures, which
  // is how that case is told apart below.
  boost::shared_ptr<CTexture> texture;
  GetTextureOrFirst(textureId, texture);
  return texture ? texture->PaletteId : 0;
}

// Has no fallback to the first texture: an unknown id gives 0, and the next and previous searches
// then start from 0.
std::int32_t CMesh::GetTextureSortOrder(std::int32_t textureId) const {
  const auto it = textures.find(textureId);
  return it == textures.end() ? 0 : it->second->SortOrder;
}

// The private flag is written on both paths, but the texture pointer only when one is picked.
// Limits are not considered.
std::int32_t CMesh::GetRandomTexture(boost::shared_ptr<CTexture>& out, bool& isPrivate) const {
  if (textures.empty()) {
    isPrivate = false;
    return 0;
  }
  const auto& [id, texture] = *RandomPick(textures);
  out = texture;
  isPrivate = texture->Private != 0;
  return id;
}

std::int32_t CMesh::GetFirstAllowedTextureId(const CLimitManager& user) const {
  for (const auto& [id, texture] : textures) {
    if (texture->Matches(user)) return id;
  }
  return 0;
}

// The requested texture wins if allowed; otherwise the allowed one with the smallest Id, not the
// lowest SortOrder. With 3 refused and 5 and 8 allowed, asking for 3 gives 5 and asking for 8
// gives 8, so callers should go on with the returned id.
std::int32_t CMesh::GetAllowedTexture(std::int32_t textureId, boost::shared_ptr<CTexture>& out,
                                      const CLimitManager& user) const {
  const auto it = textures.find(textureId);
  if (it != textures.end() && it->second->Matches(user)) {
    out = it->second;
    return textureId;
  }
  for (const auto& [id, texture] : textures) {
    if (texture->Matches(user)) {
      out = texture;
      return id;
    }
  }
  out.reset();
  return 0;
}

// Compared unsigned, a SortOrder of -1 ranks above every non-negative one, so it is chosen here
// only if nothing lower is allowed.
std::int32_t CMesh::GetLowestAllowedTexture(bool& isPrivate, const CLimitManager& user) const {
  const CTexture* best = nullptr;
  for (const auto& [id, texture] : textures) {
    if (texture->Matches(user) && (!best || U(texture->SortOrder) < U(best->SortOrder))) best = texture.get();
  }
  isPrivate = best && best->Private != 0;
  return best ? best->Id : 0;
}

std::int32_t CMesh::GetHighestAllowedTexture(bool& isPrivate, const CLimitManager& user) const {
  const CTexture* best = nullptr;
  for (const auto& [id, texture] : textures) {
    if (texture->Matches(user) && (!best || U(texture->SortOrder) > U(best->SortOrder))) best = texture.get();
  }
  isPrivate = best && best->Private != 0;
  return best ? best->Id : 0;
}

// With allowed orders 10, 20 and 30, the step from 20 gives the texture at 30 and the step from 30
// gives 0. The current texture need not be allowed itself, and others sharing its order are
// stepped over.
std::int32_t CMesh::GetNextAllowedTexture(std::int32_t textureId, const CLimitManager& user) const {
  const std::uint32_t current = U(GetTextureSortOrder(textureId));
  std::int32_t bestId = 0;
  const CTexture* best = nullptr;
  for (const auto& [id, texture] : textures) {
    const std::uint32_t order = U(texture->SortOrder);
    if (order > current && texture->Matches(user) && (!best || order < U(best->SortOrder))) {
      best = texture.get();
      bestId = id;
    }
  }
  return bestId;
}

// The mirror of GetNextAllowedTexture. An unknown id starts from order 0, below which no unsigned
// value lies, so the answer is 0.
std::int32_t CMesh::GetPreviousAllowedTexture(std::int32_t textureId, const CLimitManager& user) const {
  const std::uint32_t current = U(GetTextureSortOrder(textureId));
  std::int32_t bestId = 0;
  const CTexture* best = nullptr;
  for (const auto& [id, texture] : textures) {
    const std::uint32_t order = U(texture->SortOrder);
    if (order < current && texture->Matches(user) && (!best || order > U(best->SortOrder))) {
      best = texture.get();
      bestId = id;
    }
  }
  return bestId;
}

std::int32_t CMesh::CountAllowedTextures(const CLimitManager& user) const {
  std::int32_t count = 0;
  for (const auto& [id, texture] : textures) count += texture->Matches(user) ? 1 : 0;
  return count;
}

// Given a texture's own SortOrder, this yields how many allowed textures come before it: 2 for 30
// among 10, 20 and 30. A limit of 0 counts nothing, unlike in CAVItem::CountAllowedTextures.
std::int32_t CMesh::CountAllowedTexturesBelow(std::int32_t sortOrderLimit, const CLimitManager& user) const {
  std::int32_t count = 0;
  for (const auto& [id, texture] : textures) {
    if (U(texture->SortOrder) < U(sortOrderLimit) && texture->Matches(user)) ++count;
  }
  return count;
}

// ---- CAVItem ----

void CAVItem::AddMesh(const boost::shared_ptr<CMesh>& mesh) {
  if (mesh) meshes.push_back(mesh);
}

// Returns a plain pointer still owned by the item, for use within a call. Unlike GetMesh, it
// treats id 0 as a normal success, so the texture methods accept 0 for the first mesh.
const CMesh* CAVItem::FindMesh(std::int32_t meshId) const {
  if (meshes.empty()) return nullptr;
  if (meshId == 0) return meshes.front().get();
  for (const auto& mesh : meshes) {
    if (mesh->ResourceId == meshId) return mesh.get();
  }
  return nullptr;
}

// False does not mean that the pointer is unset: id 0 fills it and still answers false. A caller
// that accepts the first mesh must start with a null pointer and test that instead.
bool CAVItem::GetMesh(std::int32_t meshId, boost::shared_ptr<CMesh>& out) const {
  if (meshes.empty()) return false;
  if (meshId == 0) {
    out = meshes.front();
    return false;
  }
  for (const auto& mesh : meshes) {
    if (mesh->ResourceId == meshId) {
      out = mesh;
      return true;
    }
  }
  return false;
}

bool CAVItem::GetMeshByLayer(std::int32_t layer, boost::shared_ptr<CMesh>& out) const {
  if (meshes.empty()) return false;
  if (layer == 0) {
    out = meshes.front();
    return false;
  }
  for (const auto& mesh : meshes) {
    if (mesh->Layer == layer) {
      out = mesh;
      return true;
    }
  }
  return false;
}

// Picks by lowest ResourceId, not by SortOrder or position. It remembers the address of the
// vector's shared pointer, so ownership is shared only once, for the winner.
bool CAVItem::GetFirstAllowedMesh(boost::shared_ptr<CMesh>& out, const CLimitManager& user) const {
  const boost::shared_ptr<CMesh>* best = nullptr;
  for (const auto& mesh : meshes) {
    if (mesh->Matches(user) && (!best || U(mesh->ResourceId) < U((*best)->ResourceId))) best = &mesh;
  }
  if (!best) return false;
  out = *best;
  return true;
}

std::int32_t CAVItem::GetNextMesh(std::int32_t sortOrder, const CLimitManager& user) const {
  // The first pass looks above the given order, the second above 0 to wrap round. With orders 1, 2
  // and 3, starting at 3 finds nothing at first and then gives 1. A sole allowed mesh can
  // therefore come back as its own successor.
  for (const std::uint32_t from : {U(sortOrder), 0u}) {
    const CMesh* best = nullptr;
    for (const auto& mesh : meshes) {
      const std::uint32_t order = U(mesh->SortOrder);
      if (order > from && mesh->Matches(user) && (!best || order < U(best->SortOrder))) best = mesh.get();
    }
    if (best) return best->ResourceId;
    // If the search already began at 0, a second pass would repeat it, so it ends here.
    if (from == 0) break;
  }
  return 0;
}

std::int32_t CAVItem::GetLastMesh(const CLimitManager& user) const {
  const CMesh* best = nullptr;
  for (const auto& mesh : meshes) {
    // The >= makes the later of two meshes with equal order win, whereas the other searches here
    // keep the earlier one.
    if (mesh->Matches(user) && (!best || U(mesh->SortOrder) >= U(best->SortOrder))) best = mesh.get();
  }
  return best ? best->ResourceId : 0;
}

// Wraps through GetLastMesh: with orders 1, 2 and 3, starting at 1 gives 3. The answer is 0 for
// want of any allowed mesh.
std::int32_t CAVItem::GetPreviousMesh(std::int32_t sortOrder, const CLimitManager& user) const {
  const CMesh* best = nullptr;
  for (const auto& mesh : meshes) {
    const std::uint32_t order = U(mesh->SortOrder);
    if (order < U(sortOrder) && mesh->Matches(user) && (!best || order > U(best->SortOrder))) best = mesh.get();
  }
  return best ? best->ResourceId : GetLastMesh(user);
}

// Counts every texture of the mesh, whatever its limits; CountAllowedTextures is the one that
// filters.
std::int32_t CAVItem::GetTextureCount(std::int32_t meshId) const {
  const CMesh* mesh = FindMesh(meshId);
  return mesh ? static_cast<std::int32_t>(mesh->textures.size()) : 0;
}

void CAVItem::GetFirstTexture(std::int32_t meshId, boost::shared_ptr<CTexture>& out) const {
  if (const CMesh* mesh = FindMesh(meshId)) mesh->GetFirstTexture(out);
}

void CAVItem::GetTexture(std::int32_t meshId, std::int32_t textureId, boost::shared_ptr<CTexture>& out) const {
  if (const CMesh* mesh = FindMesh(meshId)) mesh->GetTextureOrFirst(textureId, out);
}

// If the mesh is not found the output keeps its old content, while a mesh with no allowed texture
// empties it. The returned 0 covers both.
std::int32_t CAVItem::GetAllowedTexture(std::int32_t meshId, std::int32_t textureId, boost::shared_ptr<CTexture>& out,
                                        const CLimitManager& user) const {
  const CMesh* mesh = FindMesh(meshId);
  return mesh ? mesh->GetAllowedTexture(textureId, out, user) : 0;
}

std::int32_t CAVItem::GetTexturePaletteId(std::int32_t meshId, std::int32_t textureId) const {
  const CMesh* mesh = FindMesh(meshId);
  return mesh ? mesh->GetTexturePaletteId(textureId) : 0;
}

std::int32_t CAVItem::GetRandomTexture(boost::shared_ptr<CTexture>& out, bool& isPrivate) const {
  if (meshes.empty()) {
    isPrivate = false;
    return 0;
  }
  return meshes.front()->GetRandomTexture(out, isPrivate);
}

// The limit applies to the order of the meshes, not of their textures. With meshes at 1, 2 and 3
// having 2, 4 and 1 allowed textures, a limit of 3 gives 6 and 0 gives 7. A refused mesh
// contributes nothing, even if its textures are allowed.
std::int32_t CAVItem::CountAllowedTextures(std::int32_t sortOrderLimit, const CLimitManager& user) const {
  std::int32_t count = 0;
  for (const auto& mesh : meshes) {
    if ((sortOrderLimit == 0 || U(mesh->SortOrder) < U(sortOrderLimit)) && mesh->Matches(user))
      count += mesh->CountAllowedTextures(user);
  }
  return count;
}

// Stays within one mesh. Moving on to another is a separate call to GetNextMesh, which takes a
// SortOrder rather than a mesh id.
std::int32_t CAVItem::GetNextTexture(std::int32_t meshId, std::int32_t textureId, const CLimitManager& user) const {
  const CMesh* mesh = FindMesh(meshId);
  return mesh ? mesh->GetNextAllowedTexture(textureId, user) : 0;
}

std::int32_t CAVItem::GetPreviousTexture(std::int32_t meshId, std::int32_t textureId,
                                         const CLimitManager& user) const {
  const CMesh* mesh = FindMesh(meshId);
  return mesh ? mesh->GetPreviousAllowedTexture(textureId, user) : 0;
}

// ---- CBaseMesh ----

void CBaseMesh::AddItem(const boost::shared_ptr<CAVItem>& item) {
  if (item) items.push_back(item);
}

bool CBaseMesh::GetItemAt(std::int32_t index, boost::shared_ptr<CAVItem>& out) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return false;
  out = items[static_cast<std::size_t>(index)];
  return true;
}

bool CBaseMesh::GetItemBySortOrder(std::int32_t sortOrder, boost::shared_ptr<CAVItem>& out) const {
  for (const auto& item : items) {
    if (item->SortOrder == sortOrder) {
      out = item;
      return true;
    }
  }
  return false;
}

bool CBaseMesh::GetItemWithLayer(std::int32_t layer, boost::shared_ptr<CAVItem>& out) const {
  for (const auto& item : items) {
    // Made afresh for each item, because the test below relies on the pointer and not on the
    // returned flag, which is false for layer 0 even when a mesh is given.
    boost::shared_ptr<CMesh> mesh;
    (void)item->GetMeshByLayer(layer, mesh);
    if (mesh) {
      out = item;
      return true;
    }
  }
  return false;
}

// ---- CAvatar ----

void CAvatar::AddBaseMesh(const boost::shared_ptr<CBaseMesh>& baseMesh) {
  if (baseMesh) baseMeshes.push_back(baseMesh);
}

void CAvatar::AddEmote(const boost::shared_ptr<CEmote>& emote) {
  if (emote) emotes.push_back(emote);
}

// AddBaseMesh does not check for repeated ids, so with duplicates the first one added is found.
bool CAvatar::GetBaseMesh(std::int32_t id, boost::shared_ptr<CBaseMesh>& out) const {
  for (const auto& baseMesh : baseMeshes) {
    if (baseMesh->Id == id) {
      out = baseMesh;
      return true;
    }
  }
  return false;
}

bool CAvatar::GetBaseMeshAt(std::int32_t index, boost::shared_ptr<CBaseMesh>& out) const {
  if (index < 0 || static_cast<std::size_t>(index) >= baseMeshes.size()) return false;
  out = baseMeshes[static_cast<std::size_t>(index)];
  return true;
}

bool CAvatar::GetRandomBaseMesh(boost::shared_ptr<CBaseMesh>& out) const {
  if (baseMeshes.empty()) return false;
  out = *RandomPick(baseMeshes);
  return true;
}

bool CAvatar::GetEmoteAt(std::int32_t index, boost::shared_ptr<CEmote>& out) const {
  if (index < 0 || static_cast<std::size_t>(index) >= emotes.size()) return false;
  out = emotes[static_cast<std::size_t>(index)];
  return true;
}

std::int32_t CAvatar::GetAttitudeEmoteCount() const {
  std::int32_t count = 0;
  for (const auto& emote : emotes) count += emote->Attitude ? 1 : 0;
  return count;
}

// ---- CAvatarMgr ----

void CAvatarMgr::AddAvatar(const boost::shared_ptr<CAvatar>& avatar) {
  if (avatar) InsertFirst(avatars, avatar->Id, avatar);
}

void CAvatarMgr::AddColorPalette(const boost::shared_ptr<CColorPalette>& palette) {
  if (palette) InsertFirst(palettes, palette->Id, palette);
}

// Version keeps its value; only the two maps are emptied.
void CAvatarMgr::Clear() {
  avatars.clear();
  palettes.clear();
}

bool CAvatarMgr::GetAvatar(std::int32_t id, boost::shared_ptr<CAvatar>& out) const {
  const auto it = avatars.find(id);
  if (it == avatars.end()) return false;
  out = it->second;
  return true;
}

std::int32_t CAvatarMgr::GetFirstAvatar(boost::shared_ptr<CAvatar>& out) const {
  if (avatars.empty()) return 0;
  out = avatars.begin()->second;
  return avatars.begin()->first;
}

bool CAvatarMgr::GetRandomAvatar(boost::shared_ptr<CAvatar>& out) const {
  if (avatars.empty()) return false;
  out = RandomPick(avatars)->second;
  return true;
}

std::int32_t CAvatarMgr::GetFirstPaletteId() const { return palettes.empty() ? 0 : palettes.begin()->first; }

bool CAvatarMgr::GetColorPalette(std::int32_t id, boost::shared_ptr<CColorPalette>& out) const {
  const auto it = palettes.find(id);
  if (it == palettes.end()) return false;
  out = it->second;
  return true;
}

// False covers both a missing palette and a palette without that value; the output is untouched in
// either case.
bool CAvatarMgr::GetColor(std::int32_t paletteId, std::int32_t value, boost::shared_ptr<CAVColor>& out) const {
  const auto it = palettes.find(paletteId);
  return it != palettes.end() && it->second->GetColorBySortOrder(value, out);
}

// A 0 may be a real colour value or mean that the palette is absent or empty; GetColorPalette
// tells whether it exists.
std::int32_t CAvatarMgr::GetNearestColor(std::int32_t paletteId, std::int32_t red, std::int32_t green,
                                         std::int32_t blue, std::int32_t alpha) const {
  const auto it = palettes.find(paletteId);
  return it == palettes.end() ? 0 : it->second->GetNearestColor(red, green, blue, alpha);
}

std::int32_t CAvatarMgr::GetRandomColor(std::int32_t paletteId) const {
  const auto it = palettes.find(paletteId);
  return it == palettes.end() ? 0 : it->second->GetRandomColor();
}

std::int32_t CAvatarMgr::GetDefaultColor(std::int32_t paletteId) const {
  const auto it = palettes.find(paletteId);
  return it == palettes.end() ? 0 : it->second->GetDefaultColor();
}

// ---- CAnimation ----

CAnimation::~CAnimation() { sets.clear(); }

// Goes straight to emplace rather than through InsertFirst, so a null set is stored too and holds
// its key against later ones.
void CAnimation::AddSet(std::int32_t key, const boost::shared_ptr<CSet>& set) { sets.emplace(key, set); }

}  // namespace AVD
