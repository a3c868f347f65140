/*
 * Loads the interface pictures from the program folder into one table of shared references, and
 * draws the map view's labels and the small map's placeholders. LoadSkinImage tries the file of an
 * index and turns to the fallback when that fails; GetSkinImage hands out a further reference, so
 * a reload does not free a picture still being drawn. The slot lock covers that table alone, not
 * the slider, the taxi size, the label view or the placeholders. DrawMapLabels draws nothing until
 * SetMapLabelView has supplied labels.
 */
#include "app/skin_images.h"

#include <array>
#include <mutex>
#include <string>

#include "app/main_view_utils.h"
#include "city/city.h"
#include "core/settings.h"
#include "platform/fs/fs.h"

namespace {

// Entry 0 is a PNG: the GDI+ layer reads no DDS.
constexpr std::array<const wchar_t*, kSkinImageCount> kFiles = {
    L"textures\\black.png",
    L"interface\\BackGround.png",
    L"interface\\MapArrowUp.png",
    L"interface\\MapArrowDown.png",
    L"interface\\MapArrowLeft.png",
    L"interface\\MapArrowRight.png",
    L"interface\\TopBarStatus.png",
    L"interface\\DropDownUp.png",
    L"interface\\DropDownDown.png",
    L"interface\\DropDownSlider.png",
    L"interface\\MapKey.png",
    L"interface\\MapFrame.png",
    L"interface\\logo_overlay.png",
    L"interface\\GoByTaxi.png",
    L"interface\\splashscreen.png",
    L"interface\\avatar-loading-slide-1.jpg",
    L"interface\\avatar-loading-slide-2.jpg",
    L"interface\\avatar-loading-slide-3.jpg",
    L"interface\\avatar-loading-slide-4.jpg",
    L"interface\\avatar-loading-slide-5.jpg",
    L"textures\\avatar-progress-bar.png",
    L"",
    L"interface\\invite-a-friend.png",
    L"interface\\choose-group-mode.png",
    L"interface\\historyarrow.png",
};

// The splash thread takes references while the user-interface thread reloads, so slots are
// read and written under one lock.
std::mutex g_slotLock;
// Position and index are the same, so entries without a slot stay null, as does 9, whose picture
// is kept in g_slider.
std::array<std::shared_ptr<Gdiplus::Image>, kSkinImageCount> g_slots;
std::unique_ptr<Gdiplus::Bitmap> g_slider;
std::uint16_t g_taxiWidth = 0;
std::uint16_t g_taxiHeight = 0;
MapLabelView g_labelView;
std::unique_ptr<Gdiplus::Bitmap> g_noCityMap;
std::unique_ptr<Gdiplus::Bitmap> g_loadingMap;

// Light grey with white lines of the program's texts at fixed points, drawn without measuring.
std::unique_ptr<Gdiplus::Bitmap> BuildSmallMapPlaceholder(std::initializer_list<std::pair<int, Gdiplus::PointF>> lines) {
  // 81 x 81 until the settings have been applied.
  const auto* settings = CVekSettings::GetInstance();
  const int width = static_cast<int>(settings->GetValue(VS_SmallMapClipWidth));
  const int height = static_cast<int>(settings->GetValue(VS_SmallMapClipHeight));
  // Each side falls back by itself: settings of 120 and 0 give 120 x 81.
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(width > 0 ? width : 81, height > 0 ? height : 81,
                                                  Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(bitmap.get());
  graphics.Clear(Gdiplus::Color(0xFFCCCCCC));
  Gdiplus::Font font(InterfaceFontFamily(), InterfaceFontSize(), Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
  for (const auto& [textIndex, at] : lines) {
    CString text;
    LoadStringByIndex(textIndex, text);
    graphics.DrawString(text.GetString(), text.GetLength(), &font, at, &white);
  }
  return bitmap;
}

// Joins the two texts as they are, so the folder has to end in a separator. The index is not
// checked here; the callers pass one within the table.
std::wstring PathOf(int index) {
  const CString folder = CVekSettings::GetInstance()->GetText(VS_ProgramFolder);
  return plat::MapPath(std::wstring(folder.GetString()) + kFiles[static_cast<std::size_t>(index)]);
}

void Store(int index, std::shared_ptr<Gdiplus::Image> image) {
  std::lock_guard<std::mutex> lock(g_slotLock);
  g_slots[static_cast<std::size_t>(index)] = std::move(image);
}

// Loads one slotted index; false when the picture could not be made from the file.
bool LoadSlot(int index, const std::wstring& path) {
  if (index == kSkinDropDownSlider) {
    g_slider.reset();
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(path.c_str());
    const bool ok = bitmap->GetLastStatus() == Gdiplus::Ok;
    g_slider = std::move(bitmap);
    return ok;
  }
  // Lets go of the old picture before the new file is opened; until the second Store, readers get
  // null.
  Store(index, nullptr);
  auto image = std::make_shared<Gdiplus::Image>(path.c_str());
  const bool ok = image->GetLastStatus() == Gdiplus::Ok;
  Store(index, std::move(image));
  return ok;
}

}  // namespace

const wchar_t* SkinImageFile(int index) {
  if (index < 0 || index >= kSkinImageCount) return L"";
  return kFiles[static_cast<std::size_t>(index)];
}

bool SkinImageHasSlot(int index) { return index >= 2 && index <= 24 && index != 21 && index != 22 && index != 23; }

void SetFallbackSkinImage(int index) {
  if (!SkinImageHasSlot(index)) return;
  if (index == kSkinHistoryArrow) {
    Store(index, nullptr);
    return;
  }
  // A fallback that fails as well still leaves a picture in the slot; drawing it does nothing.
  LoadSlot(index, PathOf(kSkinFallback));
}

void LoadSkinImage(int index) {
  const int first = index == kSkinAllInterface ? 1 : index;
  const int last = index == kSkinAllInterface ? 20 : index;
  // 21 gives 1 to 20 and 24 gives 24 to 24, while -1 and 25 end here.
  if (first < 0 || last >= kSkinImageCount) return;
  for (int i = first; i <= last; ++i) {
    const std::wstring path = PathOf(i);
    if (!SkinImageHasSlot(i)) continue;
    if (!LoadSlot(i, path)) SetFallbackSkinImage(i);
    if (i == kSkinTaxiButton) {
      // Read after any fallback, so the size is that of the picture which ended up in the slot.
      const auto taxi = GetSkinImage(i);
      g_taxiWidth = static_cast<std::uint16_t>(taxi ? taxi->GetWidth() : 0);
      g_taxiHeight = static_cast<std::uint16_t>(taxi ? taxi->GetHeight() : 0);
      if (taxi) taxi->GetLastStatus();
    }
  }
}

// Pointers from GetSkinSliderBitmap end here, while pictures from GetSkinImage live on with their
// holders. The taxi button's size keeps its last value.
void ReleaseSkinImages() {
  g_slider.reset();
  std::lock_guard<std::mutex> lock(g_slotLock);
  for (int i = 2; i <= 20; ++i) g_slots[static_cast<std::size_t>(i)].reset();
}

// The slot lock is not recursive, so Store can take it only because ReleaseSkinImages has already
// given it back.
void ReleaseAllSkinImages() {
  ReleaseSkinImages();
  Store(kSkinHistoryArrow, nullptr);
}

std::shared_ptr<Gdiplus::Image> GetSkinImage(int index) {
  if (index < 0 || index >= kSkinImageCount) return nullptr;
  std::lock_guard<std::mutex> lock(g_slotLock);
  return g_slots[static_cast<std::size_t>(index)];
}

Gdiplus::Bitmap* GetSkinSliderBitmap() { return g_slider.get(); }

std::uint16_t TaxiButtonWidth() { return g_taxiWidth; }
std::uint16_t TaxiButtonHeight() { return g_taxiHeight; }

const wchar_t* InterfaceFontFamily() { return L"Microsoft Sans Serif"; }
float InterfaceFontSize() { return 12.0f; }

// Copies the pointer to the labels, not the labels: their map must live until another view
// replaces this one.
void SetMapLabelView(const MapLabelView& view) { g_labelView = view; }

void DrawMapLabels(Gdiplus::Graphics* graphics, float margin, std::int32_t, std::uint32_t originX,
                   std::uint32_t originY, std::uint32_t width, std::uint32_t height) {
  if (!graphics || !g_labelView.labels) return;
  graphics->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  Gdiplus::Font font(InterfaceFontFamily(), InterfaceFontSize(), Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush black(Gdiplus::Color(0xFF000000));
  // A margin of -20 on a width of 300 puts the left limit at -20 and the right one at 320.
  const float right = static_cast<float>(width) - margin;
  const float bottom = static_cast<float>(height) - margin;
  for (const auto& [sortOrder, label] : *g_labelView.labels) {
    if (label.objectType != 2) continue;
    // The map's y axis points up, the view's down.
    const float x = static_cast<float>(originX) + g_labelView.scale * label.centrePosX - g_labelView.scrollX;
    // With originY 100, scale 2, centrePosY 30 and scrollY 5 this gives 100 - 60 + 5 = 45.
    const float y = static_cast<float>(originY) - g_labelView.scale * label.centrePosY + g_labelView.scrollY;
    if (x < margin || x > right || y < margin || y > bottom) continue;
    // The rotation acts first, about (0, 0) where the text starts, and the appended shift then
    // carries that corner to (x, y). The other way round, the label would swing about the origin
    // of the view.
    graphics->RotateTransform(label.rotation, Gdiplus::MatrixOrderPrepend);
    graphics->TranslateTransform(x, y, Gdiplus::MatrixOrderAppend);
    graphics->DrawString(label.displayName.GetString(), label.displayName.GetLength(), &font,
                         Gdiplus::PointF(0.0f, 0.0f), &black);
    // Without this the next label would be turned and shifted on top of this one. A transform set
    // by the caller is lost as well.
    graphics->ResetTransform();
  }
  graphics->SetSmoothingMode(Gdiplus::SmoothingModeHighSpeed);
}

void BuildNoCityMapImage() {
  g_noCityMap = BuildSmallMapPlaceholder({{18, Gdiplus::PointF(17, 22)}, {19, Gdiplus::PointF(18, 34)}});
}

void BuildLoadingMapImage() { g_loadingMap = BuildSmallMapPlaceholder({{16, Gdiplus::PointF(17, 30)}}); }

Gdiplus::Bitmap* NoCityMapImage() { return g_noCityMap.get(); }
Gdiplus::Bitmap* LoadingMapImage() { return g_loadingMap.get(); }

// Pointers from NoCityMapImage and LoadingMapImage end here; building a picture again ends its
// earlier pointer too.
void ReleaseSmallMapImages() {
  g_noCityMap.reset();
  g_loadingMap.reset();
}

// Cutting 5 from "abcdefgh" gives "abc..." in mode 1 and "...fgh" in mode 0. The dots add three
// characters, so the text gets shorter only for a count above 3, and a count equal to the length
// leaves just the dots.
bool TrimWithEllipsis(CString& text, std::int32_t count, std::int32_t mode) {
  if (count <= 0 || count > text.GetLength()) return false;
  if (mode == 1) {
    text = text.Left(text.GetLength() - count) + L"...";
    return true;
  }
  if (mode == 0) {
    text = CString(L"...") + text.Mid(count);
    return true;
  }
  return false;
}
