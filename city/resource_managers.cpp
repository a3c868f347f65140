/*
 * Turns city resources into engine textures, vertex shaders, meshes and placed scene objects, and
 * picks the lights for shaded objects. A resource's engineObjectId links it to what was built: 0
 * means nothing, textures and shaders store their engine table id, and 3D objects store an
 * ObjectKeyID. The managers share the description map behind Objects(), which names resources by
 * id and holds the scene objects. Textures and shaders bind only to scene objects that exist, so
 * 3D objects have to be loaded before a RefreshAll can reach them. Lights in turn need an effect
 * already bound to the object.
 */
#include "city/resource_managers.h"

#include <cmath>

#include "city/world.h"
#include "core/text_utils.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "platform/text/convert.h"

namespace {

constexpr int kResMgrQueueIndexOpaque = 4;
constexpr int kResMgrQueueIndexTransparent = 7;
constexpr std::uint8_t kResMgrCollidable = 0x2;

// The world only while it lives: managers are destroyed at exit, possibly after the world.
C3DWorld* ResMgrWorld() { return C3DWorld::HasInstance() ? C3DWorld::GetInstance() : nullptr; }

C3DMaterialManager* ResMgrTextures() {
  // The result is null once the world is gone, so callers test it before use; this matters for
  // removals that run during program exit.
  C3DWorld* world = ResMgrWorld();
  return world ? world->GetMaterialManagers().GetManager(kCityTextureMaterialManager) : nullptr;
}

IDirect3DDevice8* ResMgrDevice() {
  C3DWorld* world = ResMgrWorld();
  return world ? world->GetDevice() : nullptr;
}

C3DVertexShader* ResMgrShader(const CVekResource* resource) {
  C3DWorld* world = ResMgrWorld();
  C3DVertexShader* shader = nullptr;
  // An id of 0 marks a resource with nothing built, so it is answered without asking the table.
  if (!world || !resource || resource->engineObjectId == 0) return nullptr;
  if (!world->GetVertexShaderManager().Get(static_cast<std::uint32_t>(resource->engineObjectId), &shader))
    return nullptr;
  return shader;
}

// The resource must not be null here. Its name is converted from UTF-8 because the reports are
// wide text.
CString ResMgrName(const CVekResource* resource) { return CString(plat::Utf8ToWide(resource->name).c_str()); }

}  // namespace

// Index 4 gives 1 + 10 * 4 = 41 and index 7 gives 71, the opaque and transparent keys used below.
std::uint32_t CityRenderQueueId(int index) { return 1u + 10u * static_cast<std::uint32_t>(index); }

std::map<int, CObject3DInfo>& CCityResourceMgr::Objects() {
  static std::map<int, CObject3DInfo> none;
  if (m_source.objects) return *m_source.objects;
  // The fallback map is static and shared, so it is emptied on each call that returns it; an entry
  // added by one caller would otherwise appear to the next. Iterators into it do not survive
  // another call.
  none.clear();
  return none;
}

// ---- textures ----

C3DMaterial* C3DCityTextureManager::FindTexture(const CVekResource* resource) {
  C3DMaterialManager* textures = ResMgrTextures();
  C3DMaterial* material = nullptr;
  if (!textures || !resource || resource->engineObjectId == 0) return nullptr;
  if (!textures->Get(static_cast<std::uint32_t>(resource->engineObjectId), &material)) return nullptr;
  return material;
}

void C3DCityTextureManager::ResetState() { m_acceptNonPow2 = false; }

bool C3DCityTextureManager::CanRemove(CVekResource* resource) {
  C3DMaterialManager* textures = ResMgrTextures();
  if (textures && resource && resource->engineObjectId != 0)
    textures->Remove(static_cast<std::uint32_t>(resource->engineObjectId));
  // The id is cleared even when the world is gone, so the resource does not keep pointing at a
  // texture that was dropped.
  if (resource) resource->engineObjectId = 0;
  return true;
}

bool C3DCityTextureManager::Load(CVekResource* resource) {
  C3DMaterialManager* textures = ResMgrTextures();
  if (!resource || !textures) return false;
  // A second texture would overwrite engineObjectId and lose the link to the first one.
  if (FindTexture(resource)) return false;
  if (!resource->data.data || resource->data.length <= 0) return false;
  C3DMaterial* material = nullptr;
  const std::uint32_t id = textures->CreateNew(&material);
  resource->engineObjectId = static_cast<LONG>(id);
  C3DMemoryImage image;
  image.data = resource->data.data.get();
  image.size = static_cast<std::uint32_t>(resource->data.length);
  const bool loaded = material && SUCCEEDED(material->LoadFromMemory(ResMgrDevice(), image, false, D3DX_DEFAULT));
  // Both failures undo the same two steps: the table entry is removed and the id goes back to 0,
  // so a later Load starts afresh. A 256 x 200 image ends here unless m_acceptNonPow2 is set,
  // because 200 is not a power of two.
  if (!loaded || (!material->IsPowerOfTwoSize() && !m_acceptNonPow2)) {
    textures->Remove(id);
    resource->engineObjectId = 0;
    return false;
  }
  material->SetResourceId(static_cast<std::uint32_t>(resource->id));
  return true;
}

void C3DCityTextureManager::RefreshAll() {
  // Usage is counted afresh from the descriptions; without this, a texture that is no longer named
  // would keep its old mark and survive RemoveUnused.
  SetUsedAll(0);
  for (auto& [key, description] : Objects()) {
    for (int slot = 0; slot < 8; ++slot) {
      const LONG id = description.textureResources[slot];
      if (id == 0) continue;
      CVekResource* resource = Find(id);
      C3DMaterial* material = FindTexture(resource);
      // FindTexture accepts a null resource, so a material found here also proves that the
      // resource is not null and can be marked below.
      if (!material) continue;
      resource->used = 1;
      if (description.sceneObject) description.sceneObject->SetTexture(material, slot);
    }
  }
}

void C3DCityTextureManager::Report(CVekResource* resource, CString& text) {
  if (!resource) return;
  CString line;
  line.Format(L"---[ Textures Resource ID %d \r\n", static_cast<int>(resource->id));
  text += line;
  for (const auto& [key, description] : Objects()) {
    for (const std::int32_t id : description.textureResources) {
      // Slots are compared one by one, so an object that uses the texture in two slots is listed
      // twice.
      if (id != resource->id) continue;
      line.Format(L"Used by Object ID %d Resource ID %d \r\n", description.objectKeyId, description.objectResourceId);
      text += line;
    }
  }
}

void C3DCityTextureManager::DescribeAll(CString& out) {
  // Describe adds each texture's size to this total, so it has to start from zero before the lines
  // are written and be printed after them.
  m_reportTotal = 0;
  out += L"Resource Textures used in the city.\r\n";
  out += L"Resource ID, width x height, [ memory size ], format, description.\r\n";
  CVekResourceMgr::DescribeAll(out);
  CString digits;
  digits.Format(L"%I64i", static_cast<long long>(m_reportTotal));
  CString grouped;
  FormatThousands(digits.GetString(), &grouped);
  CString line;
  line.Format(L"------ Total Memory use: %s", grouped.GetString());
  out += line;
}

void C3DCityTextureManager::Describe(CVekResource* resource, CString& out) {
  C3DMaterial* material = FindTexture(resource);
  if (!material) return;
  CString own;
  material->DescribeTexture(&own);
  const std::uint32_t size = material->GetMemorySize();
  CString line;
  // The converted name is a temporary that lives until the end of this statement, which is long
  // enough for the formatting.
  line.Format(size == 0 ? L"Warning (size = 0) %s %s\r\n" : L"%s %s\r\n", own.GetString(),
              ResMgrName(resource).GetString());
  out += line;
  m_reportTotal += size;
}

bool C3DCityTextureManager::Activate(CVekResource*) { return true; }

// Moves references from an old id to this resource, rebinding scene objects on the way. It returns
// true even when no slot held the old id; false means only that there was no resource.
bool C3DCityTextureManager::AdoptId(LONG oldId, CVekResource* resource) {
  if (!resource) return false;
  C3DMaterial* material = FindTexture(resource);
  for (auto& [key, description] : Objects()) {
    for (int slot = 0; slot < 8; ++slot) {
      if (description.textureResources[slot] != oldId) continue;
      description.textureResources[slot] = resource->id;
      // The reference has already been changed at this point. Without a loaded texture only the
      // binding is left out, and a RefreshAll after loading makes up for it.
      if (!material) continue;
      resource->used = 1;
      if (description.sceneObject) description.sceneObject->SetTexture(material, slot);
    }
  }
  return true;
}

bool C3DCityTextureManager::RedirectReferences(CVekResource* oldResource, CVekResource* newResource) {
  if (!oldResource || !AdoptId(oldResource->id, newResource)) return false;
  // With its references moved, the old resource loses its mark, so a removal that keeps used
  // resources no longer keeps it.
  oldResource->used = 0;
  return true;
}

void C3DCityTextureManager::RemoveUnused() {
  // The order matters: RemoveAll(true) goes by the used marks, which are current only after the
  // rebinding.
  RefreshAll();
  RemoveAll(true);
}

// ---- vertex shaders ----

bool C3DCityVertexShaderManager::CanRemove(CVekResource* resource) {
  C3DWorld* world = ResMgrWorld();
  if (world && resource && resource->engineObjectId != 0)
    world->GetVertexShaderManager().Remove(static_cast<std::uint32_t>(resource->engineObjectId));
  if (resource) resource->engineObjectId = 0;
  return true;
}

bool C3DCityVertexShaderManager::Load(CVekResource* resource) {
  C3DWorld* world = ResMgrWorld();
  if (!resource || !world) return false;
  // Unlike the texture manager, an existing shader counts as success, and the resource's data is
  // not looked at again.
  if (ResMgrShader(resource)) return true;
  C3DVertexShader* shader = nullptr;
  const std::uint32_t id = world->GetVertexShaderManager().CreateNew(&shader);
  // The tests run left to right, so LoadFromMemory is not called without a shader object or with
  // empty data. Either case takes the same cleanup path as a failed load.
  const bool made = shader && resource->data.data && resource->data.length > 0 &&
                    SUCCEEDED(shader->LoadFromMemory(ResMgrDevice(), resource->data.data.get(),
                                                     static_cast<std::uint32_t>(resource->data.length)));
  if (!made) {
    world->GetVertexShaderManager().Remove(id);
    resource->engineObjectId = 0;
    return false;
  }
  // The id is stored only after success, so ResMgrShader does not find a half-made shader through
  // this resource.
  resource->engineObjectId = static_cast<LONG>(id);
  return true;
}

void C3DCityVertexShaderManager::RefreshAll() {
  SetUsedAll(0);
  for (auto& [key, description] : Objects()) {
    if (description.vertexShaderResourceId == 0) continue;
    CVekResource* resource = Find(description.vertexShaderResourceId);
    C3DVertexShader* shader = ResMgrShader(resource);
    // A shader found here implies a resource that is not null, as ResMgrShader returns null for a
    // null one.
    if (!shader) continue;
    resource->used = 1;
    if (description.sceneObject) description.sceneObject->SetEffect(ResMgrDevice(), shader);
  }
}

bool C3DCityVertexShaderManager::Activate(CVekResource* resource) { return ResMgrShader(resource) != nullptr; }

bool C3DCityVertexShaderManager::AdoptId(LONG oldId, CVekResource* resource) {
  if (!resource) return false;
  C3DVertexShader* shader = ResMgrShader(resource);
  for (auto& [key, description] : Objects()) {
    if (description.vertexShaderResourceId != oldId) continue;
    description.vertexShaderResourceId = resource->id;
    // As with textures, the description takes the new id even if the shader is not loaded; marking
    // and binding then wait for RefreshAll.
    if (!shader) continue;
    resource->used = 1;
    if (description.sceneObject) description.sceneObject->SetEffect(ResMgrDevice(), shader);
  }
  return true;
}

bool C3DCityVertexShaderManager::RedirectReferences(CVekResource* oldResource, CVekResource* newResource) {
  if (!oldResource || !AdoptId(oldResource->id, newResource)) return false;
  oldResource->used = 0;
  return true;
}

void C3DCityVertexShaderManager::RemoveUnused() {
  RefreshAll();
  RemoveAll(true);
}

// ---- 3D objects ----

C3DCity3DObjectManager::C3DCity3DObjectManager(LONG typeCode, ResourceType type, LONG defaultLanguage)
    : CCityResourceMgr(typeCode, type, defaultLanguage) {
  // The qualified call states which version runs: during construction a virtual call would not
  // reach an override in a derived class.
  C3DCity3DObjectManager::ResetState();
}

C3DCity3DObjectManager::~C3DCity3DObjectManager() {
  // The map belongs to someone else, so it must still exist when this manager is destroyed, or the
  // source must have been set to null before.
  if (m_source.objects) {
    for (auto& [key, description] : *m_source.objects) ReleaseSceneObject(description);
    m_source.objects->clear();
  }
}

void C3DCity3DObjectManager::ResetState() {
  m_queueIdA = CityRenderQueueId(kResMgrQueueIndexOpaque);
  m_queueIdB = CityRenderQueueId(kResMgrQueueIndexTransparent);
}

void C3DCity3DObjectManager::ReleaseSceneObject(CObject3DInfo& description) {
  C3DWorld* world = ResMgrWorld();
  // The item can be found in the queue only with the id and key it was added under, so both are
  // used here before they are reset below.
  if (description.sceneObject && world)
    world->GetRenderQueue().RemoveItem(description.renderItemId, description.renderKey);
  description.sceneObject.reset();
  description.renderItemId = 0;
  description.renderKey = 0;
}

bool C3DCity3DObjectManager::CanRemove(CVekResource* resource) {
  if (!resource) return true;
  C3DWorld* world = ResMgrWorld();
  auto& objects = Objects();
  // Several descriptions can share one resource, so the whole map is searched. The iterator moves
  // on by hand because erase returns the next valid position.
  for (auto it = objects.begin(); it != objects.end();) {
    CObject3DInfo& description = it->second;
    if (description.objectResourceId != resource->id) {
      ++it;
      continue;
    }
    if (world) {
      // Meshes are stored under the resource id, not the ObjectKeyID; type 0 is in the optimised
      // mesh table and type 1 in the progressive one.
      const auto meshId = static_cast<std::uint32_t>(description.objectResourceId);
      if (description.objectMeshType == 0) world->GetOptMeshManager().Remove(meshId);
      if (description.objectMeshType == 1) world->GetProMeshManager().Remove(meshId);
    }
    ReleaseSceneObject(description);
    it = objects.erase(it);
  }
  return true;
}

void C3DCity3DObjectManager::RemoveAll(bool keepUsed) {
  CVekResourceMgr::RemoveAll(keepUsed);
  // The parent links are dropped only when everything goes; with keepUsed, objects that remain may
  // still need them.
  if (!keepUsed && m_source.parents) m_source.parents->clear();
}

bool C3DCity3DObjectManager::Load(CVekResource* resource) {
  if (!resource) return false;
  C3DWorld* world = ResMgrWorld();
  IDirect3DDevice8* device = ResMgrDevice();
  for (auto& [key, d] : Objects()) {
    // Descriptions that already have a scene object are skipped, so Load can be repeated after new
    // descriptions arrive. If there is nothing to build it returns true, even without a world.
    if (d.objectResourceId != resource->id || d.sceneObject) continue;
    if (!world) return false;
    // With several descriptions the last one processed stays as the owner, which RemoveUnused
    // looks up later.
    resource->engineObjectId = d.objectKeyId;
    boost::shared_ptr<C3DObject> object(new C3DObject);
    const auto meshId = static_cast<std::uint32_t>(d.objectResourceId);
    const BYTE* bytes = resource->data.data.get();
    const auto length = static_cast<DWORD>(resource->data.data ? resource->data.length : 0);
    if (d.objectMeshType == 0) {
      C3DOptMeshManager& meshes = world->GetOptMeshManager();
      C3DOptMesh* mesh = nullptr;
      // Objects of the same resource share one mesh. Its settings come from the description that
      // created it; those of later descriptions are not applied.
      if (!meshes.Get(meshId, &mesh)) {
        mesh = meshes.CreateWithId(meshId);
        if (!mesh) return false;
        mesh->SetOptimisation(static_cast<DWORD>(d.opt));
        mesh->SetDrawMode(static_cast<DWORD>(d.show));
        mesh->SetAlpha(d.transparency);
        mesh->SetDither(d.useDither);
        mesh->SetCull(d.backFaceClipping);
        (void)mesh->SetDynamic(nullptr, static_cast<DWORD>(d.mem));
        if (FAILED(mesh->SetSource(device, bytes, length))) {
          // Taking the mesh out again lets a later Load create it anew instead of finding one
          // without a source.
          meshes.Remove(meshId);
          return false;
        }
      }
      object->AttachOptMesh(mesh, d.boundingType);
    } else if (d.objectMeshType == 1) {
      C3DProMeshManager& meshes = world->GetProMeshManager();
      C3DProMesh* mesh = nullptr;
      // This follows the same share-or-create pattern as above, but with the level-of-detail
      // distances and vertex limits that progressive meshes take.
      if (!meshes.Get(meshId, &mesh)) {
        mesh = meshes.CreateWithId(meshId);
        if (!mesh) return false;
        mesh->SetDistances(d.lodStartDistance, d.lodEndDistance);
        mesh->SetVertexLimits(static_cast<DWORD>(d.lodStartVerts), static_cast<DWORD>(d.lodEndVerts));
        mesh->SetLodEnabled(d.lod != 0);
        mesh->SetAlpha(d.transparency);
        mesh->SetDither(d.useDither);
        mesh->SetCull(d.backFaceClipping);
        if (FAILED(mesh->SetSource(device, bytes, length))) {
          meshes.Remove(meshId);
          return false;
        }
      }
      object->AttachProMesh(mesh, d.boundingType);
    } else {
      return false;
    }
    // The object is stored only once its mesh is attached, so an early return above leaves the
    // description unbuilt and open to another try.
    d.sceneObject = object;
    d.renderKey = d.transparency ? m_queueIdB : m_queueIdA;
    d.renderItemId = world->GetRenderQueue().AddItem(object, d.renderKey);
    if (d.transparency) world->GetRenderQueue().SetLayerOrdered(m_queueIdB, true);
    if (object->m_bounding) {
      const std::uint8_t flags = object->m_bounding->GetFlags();
      // Only the collidable bit changes: flags 0x5 become 0x7 when it is set, and 0x7 becomes 0x5
      // when it is cleared.
      object->m_bounding->SetFlags(d.boundingCollidable ? (flags | kResMgrCollidable)
                                                        : (flags & ~kResMgrCollidable));
    }
    PlaceObject(d.objectKeyId, d.posX, d.posY, d.posZ, d.scaleX, d.scaleY, d.scaleZ, d.rotX, d.rotY, d.rotZ);
  }
  return true;
}

void C3DCity3DObjectManager::PlaceObject(int objectKeyId, float posX, float posY, float posZ, float scaleX,
                                         float scaleY, float scaleZ, float rotX, float rotY, float rotZ) {
  auto& objects = Objects();
  auto it = objects.find(objectKeyId);
  if (it == objects.end() || !it->second.sceneObject) return;
  CObject3DInfo& d = it->second;
  C3DObject& object = *d.sceneObject;
  // An object without a mesh is left alone, and its description keeps the old placement because
  // the values are written only after this test.
  if (!object.m_optMesh && !object.m_proMesh) return;
  d.posX = posX, d.posY = posY, d.posZ = posZ;
  d.rotX = rotX, d.rotY = rotY, d.rotZ = rotZ;
  d.scaleX = scaleX, d.scaleY = scaleY, d.scaleZ = scaleZ;
  object.SetPosition(D3DXVECTOR3(posX, posY, posZ));
  object.SetRotationDegrees(D3DXVECTOR3(rotX, rotY, rotZ));
  object.SetScale(D3DXVECTOR3(scaleX, scaleY, scaleZ));
  // The matrices are updated once, after position, rotation and scale have all been set.
  object.UpdateMatrices();
}

void C3DCity3DObjectManager::RemoveUnused() {
  // Resources that were never built have an owner of 0 and go first; the second pass then looks up
  // the remaining owners in the map.
  auto& objects = Objects();
  // The owner is the ObjectKeyID a description gave the resource when it was built.
  RemoveIf([](CVekResource* resource) { return resource->engineObjectId == 0; });
  RemoveIf([&](CVekResource* resource) {
    auto it = objects.find(resource->engineObjectId);
    if (it == objects.end()) return true;
    const CObject3DInfo& d = it->second;
    const bool hasMesh = d.sceneObject && (d.sceneObject->m_optMesh || d.sceneObject->m_proMesh);
    // A resource whose object is not built, or has no mesh, is kept.
    if (!hasMesh) return false;
    for (const std::int32_t id : d.textureResources)
      if (id != 0) return false;
    return d.vertexShaderResourceId == 0 && d.pixelShaderResourceId == 0;
  });
}

// ---- lights ----

bool C3DCity3DLightManager::CanRemove(CVekResource*) { return true; }

bool C3DCity3DLightManager::Load(CVekResource*) { return true; }

void C3DCity3DLightManager::RefreshAll() {
  C3DLightManager* lights = C3DLightManager::GetInstance();
  for (auto& [key, d] : Objects()) {
    if (!d.sceneObject || d.vertexShaderResourceId == 0) continue;
    C3DVertexShader* effect = d.sceneObject->GetEffect();
    if (!effect) continue;
    // Old lights are cleared first, because fewer lights may be in reach now than at the last call
    // and leftover slots would stay lit.
    for (int slot = 0; slot < C3DVertexShader::kLightSlots; ++slot) effect->SetLight(slot, nullptr);
    const D3DXVECTOR3& at = d.sceneObject->m_position;
    int slot = 0;
    C3DLight* light = nullptr;
    for (bool more = lights->First(&light); more && slot < C3DVertexShader::kLightSlots;
         more = lights->Next(&light)) {
      const D3DXVECTOR3 offset(light->m_position.x - at.x, light->m_position.y - at.y, light->m_position.z - at.z);
      const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
      // The light's m_scale.x serves as its range. An object at the origin and a light at (3, 4,
      // 0) are 5 apart, so a range of 5 still reaches it. The slot advances only for lights that
      // are taken, leaving no gaps.
      if (distance <= light->m_scale.x) effect->SetLight(slot++, light);
    }
  }
}
