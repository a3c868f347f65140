// The map's services that read the current city's description: its map items (the map labels),
// the icon images those items name, and its subway-station areas.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/map_services.h"
#include "core/geometry.h"
#include "platform/gdi/gdiplus.h"
#include "platform/text/cstring.h"

class CCity;
struct CCityMapLabel;

// The map items of a city's map labels, in sort order: the object type is the item's kind, the
// texture id its icon number, the flags its visibility bits, the box colour its colour.
std::vector<MapItem> MapItemsOfLabels(const std::map<int, CCityMapLabel>& labels);

// The city's subway stations are its gateway quads marked as tube (`IsTube`); an area is a
// subway-station area when it holds one.
bool IsSubwayStationAreaOf(const CCity& city, int areaId);
// The station quad whose box centre lies nearest to the point in x and z; 0 when there is none.
int NearestSubwayQuadIdOf(const CCity& city, const CVector3& point);
// The quad the description marks as the city's arrival point (the lowest id when several are),
// else the city's default quad when it has one; 0 when neither is there.
int ArrivalQuadIdOf(const CCity& city);

// The icon images of one city, loaded from the texture-name table on first use. A file that is
// missing or unreadable is remembered as absent, so the map does not try it again every frame.
class CMapIconImages {
public:
  // `names`: material id (icon number + 50) to a file relative to the program folder; an absolute
  // name or one that climbs out with ".." is refused.
  Gdiplus::Image* Get(int number, const std::map<std::uint32_t, CString>& names);
  void Clear() { m_images.clear(); }
  std::size_t LoadedCount() const { return m_images.size(); }

private:
  std::map<int, std::unique_ptr<Gdiplus::Image>> m_images;
};

// The map's answers read from the current city (C3DCity::Current()); without a city they answer
// nothing.
const std::vector<MapItem>* CurrentCityMapItems();
// The current city's map-label table (sort order to label); null without a city.
const std::map<int, CCityMapLabel>* CurrentCityMapLabels();
Gdiplus::Image* CurrentCityIconImage(int number);
bool IsCurrentCitySubwayStationArea(int areaId);

// The current city's subway-station quad nearest to the position, and its arrival-point quad; 0
// without a city or such a quad.
int CurrentCityNearestSubwayQuadId(const CVector3& position);
int CurrentCityArrivalQuadId();
