// The city's four resource managers that turn resources into engine objects: textures into
// material manager 3 of the scene world, vertex shaders into the world's effect table, 3D objects
// into meshes and scene objects placed from their descriptions, and lights assigned to the
// effects of shaded objects. Each also binds its engine objects to the city's 3D-object
// descriptions again whenever resources are created or replaced (RefreshAll).
//
// The descriptions are the city reader's object map (by ObjectKeyID); the city RMI points the
// managers at it. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>

#include "city/reply_documents.h"
#include "net/vek_resource.h"

class C3DMaterial;
class C3DMaterialManager;

// Where the managers find the city's 3D-object descriptions and their parent links; both null
// while no city is attached, which the managers treat as a city without objects.
struct CCityObjectSource {
  std::map<int, CObject3DInfo>* objects = nullptr;
  std::multimap<int, int>* parents = nullptr;
};

// The material manager of the scene world that holds the city's textures.
inline constexpr std::uint32_t kCityTextureMaterialManager = 3;

// The program's render-queue ids: a base of 1 plus 0, 10, 20 ... 80 (index 0 to 8).
std::uint32_t CityRenderQueueId(int index);

// The common part: the description source every city manager reads.
class CCityResourceMgr : public CVekResourceMgr {
public:
  using CVekResourceMgr::CVekResourceMgr;
  void SetObjectSource(const CCityObjectSource& source) { m_source = source; }

protected:
  // An empty map while no city is attached.
  std::map<int, CObject3DInfo>& Objects();
  CCityObjectSource m_source;
};

class C3DCityTextureManager : public CCityResourceMgr {
public:
  using CCityResourceMgr::CCityResourceMgr;

  void ResetState() override;
  // Takes the texture out of material manager 3.
  bool CanRemove(CVekResource* resource) override;
  // Creates the texture; false when it exists already, has no data, cannot be loaded or (unless
  // m_acceptNonPow2) has a side that is not a power of two.
  bool Load(CVekResource* resource) override;
  // Marks the used textures and gives every description's scene object its stage textures.
  void RefreshAll() override;
  // The users of one texture: "---[ Textures Resource ID …" then one line per object slot.
  void Report(CVekResource* resource, CString& text) override;
  // The texture report: header, one line per texture and the grouped total.
  void DescribeAll(CString& out) override;
  // One report line; a texture of size 0 starts with "Warning (size = 0)".
  void Describe(CVekResource* resource, CString& out) override;
  bool Activate(CVekResource* resource) override;
  bool AdoptId(LONG oldId, CVekResource* resource) override;
  bool RedirectReferences(CVekResource* oldResource, CVekResource* newResource) override;
  // Rebinds to learn which textures are used, then removes the others.
  void RemoveUnused() override;

  // The texture of a resource in material manager 3, or null.
  static C3DMaterial* FindTexture(const CVekResource* resource);

  bool m_acceptNonPow2 = false;
  std::uint64_t m_reportTotal = 0;
};

class C3DCityVertexShaderManager : public CCityResourceMgr {
public:
  using CCityResourceMgr::CCityResourceMgr;

  bool CanRemove(CVekResource* resource) override;
  // A shader that exists already is kept (a reload after the data was freed rebinds it).
  bool Load(CVekResource* resource) override;
  void RefreshAll() override;
  bool Activate(CVekResource* resource) override;
  bool AdoptId(LONG oldId, CVekResource* resource) override;
  bool RedirectReferences(CVekResource* oldResource, CVekResource* newResource) override;
  void RemoveUnused() override;
};

class C3DCity3DObjectManager : public CCityResourceMgr {
public:
  C3DCity3DObjectManager(LONG typeCode, ResourceType type, LONG defaultLanguage);
  // Takes every built object out of the scene and forgets the descriptions.
  ~C3DCity3DObjectManager() override;

  // Reads the two render-queue keys again.
  void ResetState() override;
  // Removes the meshes, render items and descriptions built from the resource.
  bool CanRemove(CVekResource* resource) override;
  // Without keepUsed the parent links go too.
  void RemoveAll(bool keepUsed) override;
  // Builds a scene object for every description of the resource that has none yet.
  bool Load(CVekResource* resource) override;
  // Removes resources no description owns, and those whose built object has a mesh while the
  // description names no texture and no shader.
  void RemoveUnused() override;

  // Places a built object from the description's position, rotation (degrees) and scale.
  void PlaceObject(int objectKeyId, float posX, float posY, float posZ, float scaleX, float scaleY, float scaleZ,
                   float rotX, float rotY, float rotZ);

  // Opaque objects go under A, transparent ones under B (an ordered layer).
  std::uint32_t m_queueIdA = 0;
  std::uint32_t m_queueIdB = 0;

private:
  void ReleaseSceneObject(CObject3DInfo& description);
};

class C3DCity3DLightManager : public CCityResourceMgr {
public:
  using CCityResourceMgr::CCityResourceMgr;

  bool CanRemove(CVekResource* resource) override;
  bool Load(CVekResource* resource) override;
  // Gives every shaded object's effect the lights (at most three, in table order) whose range
  // reaches the object.
  void RefreshAll() override;
};
