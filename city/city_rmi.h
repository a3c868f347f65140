// CCityRMI: the city's resource-manager interface. It keeps one manager per resource type of the
// city (the four in resource_managers.h for textures, vertex shaders, 3D objects and lights, a
// plain one for the others), reloads the city's engine objects from the description, puts the
// 3D resources to use once the city is built, and saves the scene's 3D objects and lights as a
// description document (ife_writer.cpp).
//
// User-interface thread only; the reload's re-parse runs on the XML reply thread while Reload
// waits for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <boost/shared_ptr.hpp>

#include "city/resource_managers.h"
#include "city/walk_by_objects.h"
#include "net/rmi.h"

class C3DCity;
class C3DBoundingSphere;
class C3DObject;
struct CTextureBudget;

// The value printed with 20 decimals, cut (not rounded) after `digits` decimals and read back;
// 0 for a value that is not finite.
float TruncateDecimals(float value, int digits);

// The large-texture budget in MiB for graphics memory level 0 to 15 (clamped).
int LargeTextureBudgetMegabytes(int memoryLevel);

class CCityRMI : public CRMI {
public:
  // The city's resource types by ResourceType index.
  static constexpr ResourceType kCityDescription = 0;
  static constexpr ResourceType k3DObject = 1;
  static constexpr ResourceType kTexture = 2;
  static constexpr ResourceType kVertexShader = 3;
  static constexpr ResourceType kLight = 4;
  static constexpr float kDegreesToRadians = 0.017453292f;

  CCityRMI() = default;
  ~CCityRMI() override;

  // Clears the managers (type set 16); with `create`, makes the city's seventeen managers.
  void InitTypeSet(bool create, ResourceTypeSet setId) override;
  // The save of the interface: SaveObjectDescription.
  bool ExportSet(LONG id, const std::wstring& folder) override;

  // Reads the description resource (id 1) again, then makes and binds every manager's engine
  // objects, accepting textures whose sides are not powers of two meanwhile.
  void Reload();
  // Every manager drops the resources nothing uses.
  void Purge();
  // Adds the data bytes every manager holds to `bytes` under the line "<message> CCityRMI" (or
  // "CCityRMI" without a message); the line is returned.
  std::wstring DoLogInMemory(const CString* message, LONGLONG* bytes) const;
  // After the city's build: pages without a thumbnail are marked stale and waiting, the budget
  // of large page textures follows the city's texture memory, and resource data is freed.
  // `memoryFigure` is the machine's memory in KiB.
  void FinishResourceUse(CTextureBudget& budget, int memoryLevel, std::uint64_t memoryFigure);

  // The city whose descriptions the managers bind to and whose reader re-parses the description;
  // null detaches (the city calls it before it goes).
  void AttachCity(C3DCity* city);
  // The descriptions alone, without a re-parse (a city read elsewhere, tests).
  void SetObjectSource(const CCityObjectSource& source);
  const CCityObjectSource& GetObjectSource() const { return m_source; }
  // The re-parse of Reload: hands the description text to the reader and returns once the
  // parse has ended. AttachCity installs the city's.
  std::function<void(const std::string& text)> reparse;

  // The manager of that index; made first when missing. Null only when it cannot be made.
  C3DCity3DObjectManager* GetObjectManager();
  C3DCityTextureManager* GetTextureManager();
  C3DCityVertexShaderManager* GetVertexShaderManager();

  // true hides every built object (render flag 0x40); false lets each object's own visibility
  // test decide again.
  void SetObjectsHidden(bool hide);
  // The first built object in ObjectKeyID order whose render flags hold every bit of `mask`
  // (0 accepts all) and that `hitTest` accepts.
  bool FindObject(const std::function<bool(C3DObject& object)>& hitTest, std::uint32_t mask,
                  boost::shared_ptr<C3DObject>* found);
  void PlaceObject(int objectKeyId, float posX, float posY, float posZ, float scaleX, float scaleY, float scaleZ,
                   float rotX, float rotY, float rotZ);
  // The first built object in ObjectKeyID order whose bounding volume holds every bit of
  // `zoneMask` (CWalkByObject::kZoneMask: collidable and in its walk-by zone) and meets the
  // sphere (walk_by_objects.cpp).
  bool FindWalkByObject(const C3DBoundingSphere& sphere, std::uint8_t zoneMask, CWalkByObject* found);

  // ---- the 3D-object description document (ife_writer.cpp) ----
  // Writes "R_3DTemp_<id>.ife" in the folder and makes it the description resource (id 1);
  // false when the file cannot be written or there is no description manager.
  bool SaveObjectDescription(LONG id, const std::wstring& folder);
  void WriteObjectDescription(std::FILE* out);
  void WriteLightElements(std::FILE* out);

private:
  template <class T>
  T* GetOrCreate(ResourceType type);
  void CreateCityManager(ResourceType type);

  CCityObjectSource m_source;
};

// The program's city interface, for the whole run.
CCityRMI& GetCityRMI();
// False once the program's resource interface was destroyed at exit.
bool CityRMIAlive();

class CVillage;
// The city build step that makes the city's engine objects again: the interface's reload, then
// the models of the village's rooms (through the interface). Always true.
bool ReloadCityResources(CCityRMI& rmi, CVillage& village, int number, void* scene);
