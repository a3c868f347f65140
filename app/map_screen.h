// The 2D map of the main view: the map screen image handed to the third screen overlay, the
// cached bases of the whole city, the subway map and one district, the overlays painted from them
// on each repaint, the repaint throttle, and the small map on the main toolbar's button 9.
#pragma once

#include <cstdint>
#include <memory>

#include "app/map_marks.h"
#include "app/map_painters.h"
#include "platform/gdi/gdiplus.h"

// Set by "TooltipWasHidden" while the map is shown; nothing clears it.
extern bool MapRepaintAlways;
// The next repaint clears the map screen image to black first (a city is being entered).
extern bool MapScreenCleared;
extern bool DistrictBaseRebuild;
extern bool TaxiFrameSeen;
extern bool MiniMapTaxiSeen;
extern int LastUserCellX, LastUserCellZ;
extern CVector3 LastUserDirection;
// 1 city small map, 0 district small map, 3 city map, 2 district map.
extern int LastMapPaintKind;
extern float LastDistrictCentrePxX, LastDistrictCentrePxY;
extern float DistrictGridOriginX, DistrictGridOriginZ;
// The larger of the built-in small-map sizes, the border around the district form's base.
inline constexpr int SmallMapPad = 80;
inline constexpr int kMapRepaintIntervalMs = 200;

class CMapScreen {
public:
  enum class Result { None, Show, Hide };

  static CMapScreen& Get();

  // Decides whether the map must be repainted and paints it: Show when the map screen image is to
  // go into the third screen overlay, Hide when the overlay is to be hidden.
  Result RepaintMapScreen();
  bool RepaintDue();
  void PaintCityMap(Gdiplus::Graphics* screen);
  void PaintDistrictMap(Gdiplus::Graphics* screen);
  void BuildCityMapBase(Gdiplus::Graphics* graphics);
  std::unique_ptr<Gdiplus::Graphics> BuildDistrictMapBase();
  void DrawMapArrows(Gdiplus::Graphics* graphics);
  void GetDistrictCentre(const CVector3& position, float& x, float& z, bool applyOffset);
  void ClipToMapInset(Gdiplus::Graphics* graphics);
  void DimMap(Gdiplus::Graphics* graphics);
  // The legend's categories and the map key; true when the screen image is to be shown again.
  bool DrawMapKey(bool showNow);

  void UpdateCityMiniMap();
  void PaintCityMiniMap(Gdiplus::Graphics* picture);
  void UpdateDistrictMiniMap();
  void PaintDistrictMiniMap(Gdiplus::Graphics* picture);
  void BuildDistrictMiniMapBase();

  // A new city: the bases, work images and small-map pictures go.
  void ReleaseMapImages();
  // The view goes: the screen image too, and both mark sets are emptied.
  void Destroy();

  Gdiplus::Bitmap* ScreenImage() const { return m_screen.get(); }
  Gdiplus::Bitmap* WorkImage() const { return m_work.get(); }
  Gdiplus::Bitmap* CityBase() const { return m_cityBase.get(); }
  Gdiplus::Bitmap* CityMiniPicture() const { return m_miniCity.get(); }
  Gdiplus::Bitmap* DistrictMiniPicture() const { return m_miniDistrict.get(); }
  Gdiplus::Bitmap* DistrictMiniBase() const { return m_miniDistrictBase.get(); }
  // Repaints counted since the start (tests and benchmarks).
  int RepaintCount() const { return m_repaints; }

private:
  void PopupHoverStep();
  void DrawRouteLayer(Gdiplus::Graphics* graphics, int settingWidth, float halfWidth, float halfHeight);
  void DrawMapMarks(Gdiplus::Graphics* graphics);
  void DrawPopupLayers(Gdiplus::Graphics* graphics);
  void TaxiMemory();

  std::unique_ptr<Gdiplus::Bitmap> m_screen;
  std::unique_ptr<Gdiplus::Bitmap> m_cityBase, m_subwayBase, m_districtBase, m_work;
  std::unique_ptr<Gdiplus::Bitmap> m_miniCity, m_miniCityBase, m_miniCityWork;
  std::unique_ptr<Gdiplus::Bitmap> m_miniDistrict, m_miniDistrictBase, m_miniDistrictWork;
  ULONGLONG m_lastRepaintMs = 0;
  bool m_timerStarted = false;
  int m_repaints = 0;
};

// A copy of the whole bitmap.
std::unique_ptr<Gdiplus::Bitmap> CopyBitmap(Gdiplus::Bitmap* source);
// Makes target a copy of source, reusing target's pixels when it has source's size: a refresh
// then copies pixels instead of allocating and clearing a new image each time.
void CopyBitmapInto(std::unique_ptr<Gdiplus::Bitmap>& target, Gdiplus::Bitmap* source);
void ResetMapScreenState();
