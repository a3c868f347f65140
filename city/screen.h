// Screen overlays: a GDI+ picture laid over the 3D view as two screen-space sprites, drawn by the
// engine with the rest of the frame. The picture is cut into a 1024 x 512 texture (rows 0-511)
// and a 1024 x 128 one (rows 512-571 above a grey band), both in material manager 5.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "platform/d3d8/d3d8.h"

namespace Gdiplus {
class Image;
class Bitmap;
}
class C3DMaterial;
class C3DSprite;

class C3DScreen {
public:
  static constexpr std::uint32_t kMaterialManagerId = 5;
  static constexpr std::uint32_t kOwnerKey = 2001;
  static constexpr std::uint32_t kBackground = 0xFFA3A3A3;
  static constexpr int kShownWidth = 1020;
  static constexpr int kUpperHeight = 512;
  static constexpr int kLowerHeight = 128;
  static constexpr int kLowerPictureRows = 60;
  static constexpr int kTextureWidth = 1024;

  C3DScreen() = default;
  virtual ~C3DScreen();
  C3DScreen(const C3DScreen&) = delete;
  C3DScreen& operator=(const C3DScreen&) = delete;

  // Shows the picture; null hides the screen and drops its materials.
  void SetImage(IDirect3DDevice8* device, Gdiplus::Image* image);
  // Sprites invisible and without material; both stay until the next SetImage or Clear.
  virtual void Hide();
  // Takes the sprites out of the render list and the materials out of manager 5.
  void Clear();

  const boost::shared_ptr<C3DMaterial>& GetUpperMaterial() const { return m_upperMaterial; }
  const boost::shared_ptr<C3DMaterial>& GetLowerMaterial() const { return m_lowerMaterial; }
  std::uint32_t GetUpperMaterialId() const { return m_upperMaterialId; }
  std::uint32_t GetLowerMaterialId() const { return m_lowerMaterialId; }
  std::uint32_t GetUpperSpriteItemId() const { return m_upperSpriteItemId; }
  std::uint32_t GetLowerSpriteItemId() const { return m_lowerSpriteItemId; }
  const boost::shared_ptr<C3DSprite>& GetUpperSprite() const { return m_upperSprite; }
  const boost::shared_ptr<C3DSprite>& GetLowerSprite() const { return m_lowerSprite; }

private:
  void DropMaterials();
  boost::shared_ptr<C3DMaterial> MakeMaterial(IDirect3DDevice8* device, Gdiplus::Bitmap* bitmap, std::uint32_t* id);
  void ShowSprite(IDirect3DDevice8* device, boost::shared_ptr<C3DSprite>* sprite, std::uint32_t* itemId,
                  const boost::shared_ptr<C3DMaterial>& material, LONG height, float top);

  boost::shared_ptr<C3DMaterial> m_upperMaterial;
  boost::shared_ptr<C3DMaterial> m_lowerMaterial;
  std::uint32_t m_upperMaterialId = 0;
  std::uint32_t m_lowerMaterialId = 0;
  std::uint32_t m_upperSpriteItemId = 0;
  std::uint32_t m_lowerSpriteItemId = 0;
  boost::shared_ptr<C3DSprite> m_upperSprite;
  boost::shared_ptr<C3DSprite> m_lowerSprite;
};

// The still capture of the 3D view behind the avatar selection.
class C3DScreenCurrent : public C3DScreen, public CTVekSingleton<C3DScreenCurrent> {
public:
  // Set by the main view once a capture is on the screen, cleared by the interface manager.
  bool m_captureShown = false;
};

// The in-view loading picture.
class C3DScreenSecond : public C3DScreen, public CTVekSingleton<C3DScreenSecond> {
public:
  void Hide() override { C3DScreen::Hide(); }
};

// The 2D map view while the map mode is on.
class C3DScreenThird : public C3DScreen, public CTVekSingleton<C3DScreenThird> {
public:
  void Hide() override { C3DScreen::Hide(); }
};
