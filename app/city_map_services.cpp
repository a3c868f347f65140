/*
 * Answers the map's questions about a city: its label items, icon images, subway stations and
 * arrival quad. The functions ending in "Of" work on the data they are given, while the "Current"
 * ones look up the loaded city first and answer null, false or 0 without one. Items and icons come
 * from one shared cache that CachedCity brings up to date before each use.
 */
#include "app/city_map_services.h"

#include <algorithm>
#include <string>

#include "app/app_services.h"
#include "city/city.h"
#include "city/city3d.h"
#include "core/settings.h"
#include "platform/fs/fs.h"

std::vector<MapItem> MapItemsOfLabels(const std::map<int, CCityMapLabel>& labels) {
  std::vector<MapItem> items;
  items.reserve(labels.size());
  // The map iterates in ascending key order, so the items come out sorted by sort order. The
  // label's centrePosY becomes z, because the map lies in the x-z plane.
  for (const auto& [sortOrder, label] : labels) {
    MapItem item;
    item.kind = label.objectType;
    item.icon = label.textureId;
    item.x = label.centrePosX;
    item.z = label.centrePosY;
    item.rotation = label.rotation;
    item.width = label.width;
    item.height = label.height;
    item.text = label.displayName;
    item.colour = label.boxRgb;
    item.visibility = label.flags;
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

bool IsSubwayStation(const CCityQuad& quad) { return quad.kind == kQuadKindGateway && quad.gateway.isTube != 0; }

}  // namespace

bool IsSubwayStationAreaOf(const CCity& city, int areaId) {
  // Area 0 is refused up front, otherwise station quads whose buildingId is 0 would match it.
  if (areaId == 0) return false;
  for (const auto& [id, quad] : city.GetQuads())
    if (IsSubwayStation(*quad) && quad->buildingId == areaId) return true;
  return false;
}

// Compares squared distances, which order the same way as real ones. Corners spanning x 0 to 10 at
// z 4 have their centre at (5, 4); from (2, 0) that gives 9 + 16 = 25. On a tie the quad met first
// stays.
int NearestSubwayQuadIdOf(const CCity& city, const CVector3& point) {
  int nearest = 0;
  float best = 0.0f;
  for (const auto& [id, quad] : city.GetQuads()) {
    if (!IsSubwayStation(*quad)) continue;
    const CVector3* corners[] = {&quad->topLeft, &quad->topRight, &quad->bottomLeft, &quad->bottomRight};
    float minX = corners[0]->x, maxX = minX, minZ = corners[0]->z, maxZ = minZ;
    for (const CVector3* c : corners) {
      minX = std::min(minX, c->x), maxX = std::max(maxX, c->x);
      minZ = std::min(minZ, c->z), maxZ = std::max(maxZ, c->z);
    }
    const float dx = (minX + maxX) / 2 - point.x, dz = (minZ + maxZ) / 2 - point.z;
    const float distance = dx * dx + dz * dz;
    if (nearest == 0 || distance < best) {
      nearest = quad->quadId;
      best = distance;
    }
  }
  return nearest;
}

namespace {

// The file of a server-supplied name, inside the program folder; empty for an absolute name or
// one with a ".." part, which could reach any file on the machine.
std::wstring IconPath(const CString& name) {
  const std::wstring path(name.GetString());
  if (path.empty() || path[0] == L'/' || path[0] == L'\\' || path.find(L':') != std::wstring::npos) return {};
  // Compares each part between slashes as a whole: "a/../b" is refused at its second part, while
  // "a..b/c" passes.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = path.size();
    if (path.compare(start, end - start, L"..") == 0) return {};
    start = end + 1;
  }
  return plat::MapPath(std::wstring(CVekSettings::GetInstance()->GetText(VS_ProgramFolder).GetString()) + path);
}

}  // namespace

// Failures are cached as null too, so a missing or unreadable icon is not tried again until the
// cache is cleared. The cache owns the image; callers must not delete it or keep it past a clear.
Gdiplus::Image* CMapIconImages::Get(int number, const std::map<std::uint32_t, CString>& names) {
  auto found = m_images.find(number);
  if (found != m_images.end()) return found->second.get();
  std::unique_ptr<Gdiplus::Image> image;
  // The sign is tested before the cast, since -1 would turn into a large unsigned key.
  auto name = number > 0 ? names.find(static_cast<std::uint32_t>(number)) : names.end();
  if (name != names.end() && !name->second.IsEmpty()) {
    const std::wstring path = IconPath(name->second);
    if (!path.empty()) {
      image = std::make_unique<Gdiplus::Image>(path.c_str());
      if (image->GetLastStatus() != Gdiplus::Ok) image.reset();
    }
  }
  return m_images.emplace(number, std::move(image)).first->second.get();
}

// The first quad with the arrival flag wins. The city's default quad is used only if it is among
// the loaded quads.
int ArrivalQuadIdOf(const CCity& city) {
  const auto& quads = city.GetQuads();
  for (const auto& [id, quad] : quads)
    if ((quad->flags & kQuadFlagArrivalPoint) != 0) return id;
  const int fallback = city.Data().defaultQuadId;
  return fallback != 0 && quads.contains(fallback) ? fallback : 0;
}

namespace {

// What was read of the current city; read again when the city changes (another object, or the
// same one holding another city) or its labels grow (the description arrives in steps).
struct CityMapCache {
  const C3DCity* city = nullptr;
  int cityId = 0;
  std::size_t labelCount = 0;
  std::vector<MapItem> items;
  CMapIconImages icons;
};
CityMapCache g_cityMapCache;

C3DCity* CachedCity() {
  C3DCity* city = C3DCity::Current();
  // The id is compared as well as the address, because the same object can come to hold another
  // city.
  if (city != g_cityMapCache.city || (city && city->Data().cityId != g_cityMapCache.cityId)) {
    g_cityMapCache.city = city;
    g_cityMapCache.cityId = city ? city->Data().cityId : 0;
    g_cityMapCache.labelCount = 0;
    g_cityMapCache.items.clear();
    g_cityMapCache.icons.Clear();
    if (city) {
      g_cityMapCache.items = MapItemsOfLabels(city->GetMapLabels());
      g_cityMapCache.labelCount = city->GetMapLabels().size();
    }
  } else if (city && city->GetMapLabels().size() != g_cityMapCache.labelCount) {
    // Only the items are rebuilt when the label count changes; icons already loaded for this city
    // are kept.
    g_cityMapCache.items = MapItemsOfLabels(city->GetMapLabels());
    g_cityMapCache.labelCount = city->GetMapLabels().size();
  }
  return city;
}

}  // namespace

// The pointer leads to the shared cache, whose contents a later call may replace, so use it at
// once and do not store it.
const std::vector<MapItem>* CurrentCityMapItems() { return CachedCity() ? &g_cityMapCache.items : nullptr; }

const std::map<int, CCityMapLabel>* CurrentCityMapLabels() {
  const C3DCity* city = C3DCity::Current();
  return city ? &city->GetMapLabels() : nullptr;
}

Gdiplus::Image* CurrentCityIconImage(int number) {
  C3DCity* city = CachedCity();
  return city ? g_cityMapCache.icons.Get(number, city->TextureNames()) : nullptr;
}

bool IsCurrentCitySubwayStationArea(int areaId) {
  const C3DCity* city = C3DCity::Current();
  return city != nullptr && IsSubwayStationAreaOf(*city, areaId);
}

int CurrentCityNearestSubwayQuadId(const CVector3& position) {
  const C3DCity* city = C3DCity::Current();
  return city ? NearestSubwayQuadIdOf(*city, position) : 0;
}

int CurrentCityArrivalQuadId() {
  const C3DCity* city = C3DCity::Current();
  return city ? ArrivalQuadIdOf(*city) : 0;
}
