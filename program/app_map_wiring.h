// The main view's 2D side wired to the city, the universe and the dialogs: the map's quads, areas
// and legend, the search over the city and the status line's wall notice. (The clicks are wired
// with the 3D view's picks.)
#pragma once

#include "app/map_services.h"
#include "dialogs/map_legend.h"

class ProgramMapHost final : public app::MapHost {
public:
  const MapQuad* FindQuad(int quadId) override;
  void ForEachQuad(const std::function<void(const MapQuad&)>& visit) override;
  const std::map<int, std::vector<int>>* Areas() override;
  const std::vector<MapItem>* Items() override;
  Gdiplus::Image* IconImage(int number) override;
  std::vector<MapRouteSegment> Route() override;
  bool InActiveParty() override;
  int PartyMode() override;
  std::vector<CVector3> PartyMemberPositions() override;
  bool TaxiRideActive() override;
  bool LegendDrawCategories(Gdiplus::Graphics* graphics, bool force, int hoverX, int hoverY) override;
  bool LegendShowsCategories() override;
  void LegendRebuild() override;
  void LegendSelectCategory(int categoryId) override;
  void DrawMapViewToolbar(Gdiplus::Graphics* graphics) override;
  void SetSmallMapButtonImage(Gdiplus::Image* picture) override;
  ULONGLONG ClockMs() override;
  std::vector<int> QuadsNear(const CVector3& point, float radius) override;
  bool IsSubwayStationArea(int areaId) override;
};

class ProgramMapLegendHost final : public MapLegendHost {
public:
  bool IsMapViewCurrent() override;
  bool IsLegendBlocked() override;
  void SetRedrawRequested() override;
  void SetPointerState(int state) override;
  void SetCategoryFilter(bool on) override;
  void EmptyMarkers(bool selectedSet) override;
  void FillCategoryMarkers(bool selectedSet, int categoryId, bool clearFirst, bool colourGiven, std::uint32_t colour,
                           int flag) override;
  void ReportCategorySelect(int categoryId) override;
  void SetListPosition(int categoryId) override;
  void SetMapMode(int mode, int currentCategoryId) override;
  bool MapCategoryAt(std::size_t index, CString& name, std::uint8_t& id, std::uint32_t& argb) override;
};

ProgramMapHost& TheProgramMapHost();
ProgramMapLegendHost& TheProgramMapLegendHost();

// Installs the map's and the legend's hosts and fills the search and status line services.
void InstallAppMapServices();

// The pointer (view coordinates) lies on the map legend or on a button of the map toolbar.
bool PointerOverMapControl();
