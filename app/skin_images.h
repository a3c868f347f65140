// The interface pictures of the program folder: one process-wide slot per picture, filled at
// start-up and shared by whoever draws them (splash screen, map view, status line, history
// drop-down), and the small GDI+ drawing routines of the map view.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/gdi/gdiplus.h"
#include "platform/text/cstring.h"

struct CCityMapLabel;

inline constexpr int kSkinImageCount = 25;
// Index 0 is the fallback file, 21 stands for "1 to 20", 24 is the history drop-down's arrow.
inline constexpr int kSkinFallback = 0;
inline constexpr int kSkinAllInterface = 21;
inline constexpr int kSkinStatusBackground = 6;
inline constexpr int kSkinTaxiButton = 13;
inline constexpr int kSkinSplashSmall = 14;
inline constexpr int kSkinSlideFirst = 15;
inline constexpr int kSkinProgressBar = 20;
inline constexpr int kSkinDropDownSlider = 9;
inline constexpr int kSkinHistoryArrow = 24;

// The file of an index relative to the program folder (empty for 21 and out-of-range indexes).
const wchar_t* SkinImageFile(int index);
// Whether the index has a slot (1, 21, 22 and 23 have none; 0 is only the fallback file).
bool SkinImageHasSlot(int index);

// Loads one index, or 1 to 20 in order for 21. A picture that fails takes the fallback.
void LoadSkinImage(int index);
// Empties the slots of 2 to 20; the history arrow stays until ReleaseAllSkinImages at exit.
void ReleaseSkinImages();
void ReleaseAllSkinImages();
// Puts the fallback picture into the slot of `index`; for the history arrow it only empties the
// slot, so that no arrows are drawn.
void SetFallbackSkinImage(int index);

// A shared reference to the picture in a slot; null when the slot is empty. Safe from any thread:
// the holder keeps the picture alive across a reload.
std::shared_ptr<Gdiplus::Image> GetSkinImage(int index);
// The drop-down slider is a plain bitmap; owned by its slot, used on the user-interface thread.
Gdiplus::Bitmap* GetSkinSliderBitmap();

// The taxi button's size, taken from its picture when it loads.
std::uint16_t TaxiButtonWidth();
std::uint16_t TaxiButtonHeight();

// The interface text font (family, size in pixels).
const wchar_t* InterfaceFontFamily();
float InterfaceFontSize();

// What the map view shows now: the current city's labels, pixels per world unit and the scroll
// offsets. The map view keeps it up to date; DrawMapLabels reads it.
struct MapLabelView {
  const std::map<int, CCityMapLabel>* labels = nullptr;
  float scale = 1.0f;
  float scrollX = 0.0f;
  float scrollY = 0.0f;
};
void SetMapLabelView(const MapLabelView& view);

// Draws the labels of object type 2 whose point lies within `margin` of the view (a negative
// margin reaches outside it), each turned about its top-left corner by its rotation.
void DrawMapLabels(Gdiplus::Graphics* graphics, float margin, std::int32_t unused, std::uint32_t originX,
                   std::uint32_t originY, std::uint32_t width, std::uint32_t height);

// The small map's placeholder pictures ("No city loaded", "Loading"), rebuilt at the small-map
// size; the toolbar's mini-map button shows them while no map can be shown. Null until built.
void BuildNoCityMapImage();
void BuildLoadingMapImage();
Gdiplus::Bitmap* NoCityMapImage();
Gdiplus::Bitmap* LoadingMapImage();
void ReleaseSmallMapImages();

// Shortens `text` by `count` characters with "..." in their place: mode 1 at the end, mode 0 at the
// front. False, with the text unchanged, when count is not 1 to the length or the mode is unknown.
bool TrimWithEllipsis(CString& text, std::int32_t count, std::int32_t mode);
