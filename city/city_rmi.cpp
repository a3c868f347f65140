/*
 * Owns the city's resource managers and ties them to the attached city's object descriptions.
 * Managers are made from a fixed type list or on first request, and each gets the current object
 * source, which AttachCity sets or clears. Reload parses the stored city description again before
 * the managers reload from it; FinishResourceUse runs after a build, refreshes skins, may set a
 * texture budget and frees the resource data. One instance serves the whole program, and a flag
 * records when it is being destroyed at exit.
 */
#include "city/city_rmi.h"

#include <atomic>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "city/city.h"
#include "city/city3d.h"
#include "city/page_pool.h"
#include "city/skin_table.h"
#include "city/village.h"
#include "city/world.h"
#include "engine/entity_object.h"
#include "engine/material_manager.h"
#include "platform/text/format.h"

namespace {

constexpr std::uint32_t kCityRmiHiddenFlag = 0x40;
constexpr std::uint32_t kCityRmiThumbnailFlag = 0x800;
constexpr LONG kCityRmiDescriptionId = 1;
constexpr std::uint64_t kCityRmiTextureFloor = 3999999;
constexpr std::uint64_t kCityRmiTextureCeiling = 10000000;
constexpr std::uint64_t kCityRmiSmallMemory = 260000;

// The city's managers, in the order they are made.
constexpr ResourceType kCityRmiTypes[] = {0, 1, 2, 3, 4, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23};

}  // namespace

// Cuts decimals off toward zero instead of rounding, by printing the value and ending the text
// early: 1.239 with 2 digits becomes 1.23, and -1.239 becomes -1.23. Infinities and NaN give 0. A
// negative digit count, or one of 20 or more, returns the value unchanged, since 20 decimals are
// printed.
float TruncateDecimals(float value, int digits) {
  if (!std::isfinite(value)) return 0;
  char text[400];
  std::snprintf(text, sizeof text, "%0.20f", static_cast<double>(value));
  const char* point = std::strchr(text, '.');
  if (!point || point == text || digits < 0) return value;
  const std::size_t after = std::strlen(point + 1);
  if (after <= static_cast<std::size_t>(digits)) return value;
  const_cast<char*>(point)[1 + digits] = '\0';
  return std::strtof(text, nullptr);
}

// Levels outside 0 to 15 are clamped to the table's ends: -3 gives 2, 7 gives 4 and 20 gives 10.
int LargeTextureBudgetMegabytes(int memoryLevel) {
  static constexpr int kBudgets[16] = {2, 2, 2, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7, 7, 8, 10};
  if (memoryLevel < 0) memoryLevel = 0;
  if (memoryLevel > 15) memoryLevel = 15;
  return kBudgets[memoryLevel];
}

CCityRMI::~CCityRMI() { Reset(); }

void CCityRMI::CreateCityManager(ResourceType type) {
  // An existing manager is kept with its contents; only an absent or empty slot is filled, so
  // repeated calls are harmless. The count test comes first because indexing the map would insert
  // an empty slot.
  if (m_managers.count(type) && m_managers[type]) return;
  const LONG code = GetResourceTypeCode(type);
  std::unique_ptr<CCityResourceMgr> manager;
  switch (type) {
    case k3DObject:
      manager = std::make_unique<C3DCity3DObjectManager>(code, type, m_defaultLanguage);
      break;
    case kTexture:
      manager = std::make_unique<C3DCityTextureManager>(code, type, m_defaultLanguage);
      break;
    case kVertexShader:
      manager = std::make_unique<C3DCityVertexShaderManager>(code, type, m_defaultLanguage);
      break;
    case kLight:
      manager = std::make_unique<C3DCity3DLightManager>(code, type, m_defaultLanguage);
      break;
    default:
      manager = std::make_unique<CCityResourceMgr>(code, type, m_defaultLanguage);
      break;
  }
  // A manager made after AttachCity gets the source here; those that already exist get it from
  // SetObjectSource.
  manager->SetObjectSource(m_source);
  m_managers[type] = std::move(manager);
}

void CCityRMI::InitTypeSet(bool create, ResourceTypeSet) {
  // The base is told not to create, whatever the caller asked; the managers are made below from
  // the city's own list. The type set argument is ignored.
  CRMI::InitTypeSet(false, ResourceTypeSetEnd);
  if (!create) return;
  for (const ResourceType type : kCityRmiTypes) CreateCityManager(type);
}

bool CCityRMI::ExportSet(LONG id, const std::wstring& folder) { return SaveObjectDescription(id, folder); }

template <class T>
T* CCityRMI::GetOrCreate(ResourceType type) {
  // An empty slot is treated like a missing one. The lookup is repeated after creation because the
  // old iterator no longer points at a valid entry. The result is null when the slot holds a
  // manager of a class other than T.
  auto it = m_managers.find(type);
  if (it == m_managers.end() || !it->second) {
    m_managers.erase(type);
    CreateCityManager(type);
    it = m_managers.find(type);
  }
  return dynamic_cast<T*>(it->second.get());
}

C3DCity3DObjectManager* CCityRMI::GetObjectManager() { return GetOrCreate<C3DCity3DObjectManager>(k3DObject); }
C3DCityTextureManager* CCityRMI::GetTextureManager() { return GetOrCreate<C3DCityTextureManager>(kTexture); }
C3DCityVertexShaderManager* CCityRMI::GetVertexShaderManager() {
  return GetOrCreate<C3DCityVertexShaderManager>(kVertexShader);
}

void CCityRMI::SetObjectSource(const CCityObjectSource& source) {
  m_source = source;
  for (auto& [type, manager] : m_managers) {
    // Managers that are not city managers have no object source and are skipped.
    if (auto* city = dynamic_cast<CCityResourceMgr*>(manager.get())) city->SetObjectSource(source);
  }
}

void CCityRMI::AttachCity(C3DCity* city) {
  // Passing null detaches: the source points into the city's replies and the reparse function
  // holds the city's raw pointer, so both must be dropped before the city is destroyed.
  if (!city) {
    SetObjectSource({});
    reparse = nullptr;
    return;
  }
  SetObjectSource({&city->Replies().objects, &city->Replies().objectParents});
  reparse = [city](const std::string& text) {
    // A parse that did not start is not waited for. One that did blocks the caller, in waits of up
    // to 200 milliseconds, until it ends.
    if (!city->ParseResourceXml(text, kCityDescription)) return;
    // The reader writes the descriptions the managers are about to bind; nothing may go on
    // before it has finished.
    while (!city->WaitForReplyParse(std::chrono::milliseconds(200))) {
    }
  };
}

void CCityRMI::Reload() {
  CVekResourceMgr* descriptions = GetManager(kCityDescription);
  // A resource whose data was freed after the build is as good as none: an empty text would
  // fail the parse and stop the city.
  const CVekResource* description = descriptions ? descriptions->Find(kCityRmiDescriptionId) : nullptr;
  if (description && description->data.data && description->data.length > 0 && reparse) {
    const std::string text(reinterpret_cast<const char*>(description->data.data.get()),
                           static_cast<std::size_t>(description->data.length));
    reparse(text);
  }
  // Without a texture manager nothing is reloaded, although the description has already been
  // parsed again.
  auto* textures = dynamic_cast<C3DCityTextureManager*>(GetManager(kTexture));
  if (!textures) return;
  // The flag is raised only around the reload and is always false afterwards, whatever it was
  // before.
  textures->m_acceptNonPow2 = true;
  LoadAndRefreshAll();
  textures->m_acceptNonPow2 = false;
}

void CCityRMI::Purge() {
  for (auto& [type, manager] : m_managers) manager->RemoveUnused();
}

std::wstring CCityRMI::DoLogInMemory(const CString* message, LONGLONG* bytes) const {
  const wchar_t* own = L"CCityRMI";
  // The message "Before" gives "Before CCityRMI"; a null or empty message gives the class name
  // alone. The base adds its figures only when the caller supplies a byte counter.
  const std::wstring line =
      message && !message->IsEmpty() ? plat::Format(L"%s %s", message->GetString(), own) : std::wstring(own);
  if (bytes) CRMI::DoLogInMemory(line.c_str(), *bytes);
  return line;
}

void CCityRMI::FinishResourceUse(CTextureBudget& budget, int memoryLevel, std::uint64_t memoryFigure) {
  // The city is built: the visible set looks the full distance ahead again.
  CitySceneGlobals().startupSlowdown = 0;
  {
    // The image lock covers the whole walk over the skins and is released at the end of this
    // block, before the texture managers are touched.
    CSingleLock hold(&ImageLock(), TRUE);
    CSkinTable::GetInstance()->ForEach([](CSkinInfo& skin) {
      // Only skins that are in a texture and do not carry the thumbnail flag are marked for a
      // forced refresh.
      if ((skin.flags & kSkinFlagInTexture) == 0 || (skin.flags & kCityRmiThumbnailFlag) != 0) return;
      skin.flags |= kSkinFlagForcedRefresh | kSkinFlagRefresh;
      skin.flags &= ~kSkinFlagMarked;
    });
  }
  C3DMaterialManager* textures = C3DWorld::HasInstance()
                                     ? C3DWorld::GetInstance()->GetMaterialManagers().GetManager(
                                           kCityTextureMaterialManager)
                                     : nullptr;
  if (textures) {
    const std::uint64_t used = textures->GetMemorySize();
    // Usage must pass the floor, and then either pass the ceiling or meet a small memory figure.
    // 5000000 bytes used with a figure of 200000 sets the budget, with 300000 it does not, and
    // 12000000 used sets it with either.
    if (used > kCityRmiTextureFloor && (used > kCityRmiTextureCeiling || memoryFigure < kCityRmiSmallMemory))
      SetTextureBudget(budget, LargeTextureBudgetMegabytes(memoryLevel));
  }
  FreeAllData();
}

void CCityRMI::SetObjectsHidden(bool hide) {
  // Called for its side effect alone: it makes the object manager if there is none yet.
  GetObjectManager();
  if (!m_source.objects) return;
  for (auto& [key, description] : *m_source.objects) {
    if (!description.sceneObject) continue;
    // Showing does not simply clear the flag; each object works out its own hidden state again, so
    // some may stay hidden.
    if (hide)
      description.sceneObject->m_renderFlags |= kCityRmiHiddenFlag;
    else
      description.sceneObject->UpdateHiddenFromFrustum();
  }
}

bool CCityRMI::FindObject(const std::function<bool(C3DObject& object)>& hitTest, std::uint32_t mask,
                          boost::shared_ptr<C3DObject>* found) {
  if (!m_source.objects) return false;
  for (auto& [key, description] : *m_source.objects) {
    const boost::shared_ptr<C3DObject>& object = description.sceneObject;
    // Every bit of the mask must be set: flags 0x2 fail a mask of 0x6, while a mask of 0 lets any
    // object through. A missing hit test accepts the first such object, and found stays untouched
    // when nothing matches.
    if (!object || (object->m_renderFlags & mask) != mask) continue;
    if (hitTest && !hitTest(*object)) continue;
    if (found) *found = object;
    return true;
  }
  return false;
}

void CCityRMI::PlaceObject(int objectKeyId, float posX, float posY, float posZ, float scaleX, float scaleY,
                           float scaleZ, float rotX, float rotY, float rotZ) {
  if (C3DCity3DObjectManager* objects = GetObjectManager())
    objects->PlaceObject(objectKeyId, posX, posY, posZ, scaleX, scaleY, scaleZ, rotX, rotY, rotZ);
}

namespace {

// Set once the program's resource interface is gone at exit, for cities destroyed after it.
std::atomic<bool> g_cityRmiGone{false};

// The destructor's body runs before the member is destroyed, so the flag is already set while the
// managers are being torn down.
struct CityRmiHolder {
  CCityRMI rmi;
  ~CityRmiHolder() { g_cityRmiGone = true; }
};

}  // namespace

CCityRMI& GetCityRMI() {
  static CityRmiHolder holder;
  return holder.rmi;
}

// Also true before the first GetCityRMI call, and asking does not create the instance.
bool CityRMIAlive() { return !g_cityRmiGone; }

bool ReloadCityResources(CCityRMI& rmi, CVillage& village, int number, void* scene) {
  // The managers are reloaded first so that the rooms are loaded against the refreshed resources.
  rmi.Reload();
  village.LoadRooms(number, &rmi, scene);
  return true;
}
