/*
 * Turns a picture into two materials and hangs them on two sprites that are created once and then
 * reused. SetImage drops the old materials, draws the picture into two bitmaps, registers a
 * material for each and hands them to the sprites. Hide only switches the sprites off, while Clear
 * also takes them out of the render queue, so that the next SetImage builds new ones. An id of 0
 * means that nothing is registered, and the removal code relies on that.
 */
#include "city/screen.h"

#include <algorithm>

#include "city/world.h"
#include "engine/material.h"
#include "engine/sprite.h"
#include "platform/d3dx/d3dx8tex.h"
#include "platform/gdi/gdiplus.h"

namespace {

C3DMaterialManager* ScreenManager(bool create) {
  C3DMaterialManagerMap& map = C3DWorld::GetInstance()->GetMaterialManagers();
  if (create) map.AddManager(C3DScreen::kMaterialManagerId);
  return map.GetManager(C3DScreen::kMaterialManagerId);
}

// The manager is looked up without being created, since a missing one holds nothing to remove.
// Zeroing the id keeps a second call from removing an entry that may by then belong to another
// material.
void RemoveMaterial(boost::shared_ptr<C3DMaterial>* material, std::uint32_t* id) {
  if (*id != 0) {
    if (C3DMaterialManager* manager = ScreenManager(false)) manager->Remove(*id);
  }
  material->reset();
  *id = 0;
}

}  // namespace

C3DScreen::~C3DScreen() {
  // At exit the world may already be gone, and with it the render list and the manager.
  if (C3DWorld::HasInstance()) Clear();
}

void C3DScreen::DropMaterials() {
  if (m_upperMaterial) RemoveMaterial(&m_upperMaterial, &m_upperMaterialId);
  if (m_lowerMaterial) RemoveMaterial(&m_lowerMaterial, &m_lowerMaterialId);
}

boost::shared_ptr<C3DMaterial> C3DScreen::MakeMaterial(IDirect3DDevice8* device, Gdiplus::Bitmap* bitmap,
                                                       std::uint32_t* id) {
  auto material = boost::shared_ptr<C3DMaterial>(new C3DMaterial);
  // A texture that cannot be made leaves the material without one; the sprite is shown anyway.
  (void)material->LoadFromBitmap(device, bitmap, D3DX_FILTER_NONE | D3DX_FILTER_DITHER);
  *id = ScreenManager(true)->AddShared(material);
  // The id exists only once the manager has taken the material, so this has to follow AddShared.
  material->SetResourceId(*id);
  material->SetFilters(0, 0, 0);
  // The sprite is tinted by its material: opaque white shows the texture as it is.
  material->SetDiffuseColor(0xFFFFFFFF);
  return material;
}

void C3DScreen::ShowSprite(IDirect3DDevice8* device, boost::shared_ptr<C3DSprite>* sprite, std::uint32_t* itemId,
                           const boost::shared_ptr<C3DMaterial>& material, LONG height, float top) {
  // Runs on first use and again after Clear, which resets the pointer together with the item id.
  if (!*sprite) {
    *sprite = boost::shared_ptr<C3DSprite>(new C3DSprite);
    *itemId = C3DWorld::GetInstance()->GetRenderQueue().AddItem(*sprite, kOwnerKey);
    (void)(*sprite)->CreateD3DXSprite(device);
  }
  C3DSprite& s = **sprite;
  s.SetVisible(true);
  // Only 1020 of the texture's 1024 columns are shown.
  s.m_sourceRect = RECT{0, 0, kShownWidth, height};
  s.SetPosition(D3DXVECTOR3(0.0f, top, 0.0f));
  s.SetScale(D3DXVECTOR3(1.0f, 1.0f, 0.0f));
  s.m_rotationCenter = D3DXVECTOR2(0.0f, 0.0f);
  s.m_rotation = 0.0f;
  s.m_material = material;
}

void C3DScreen::SetImage(IDirect3DDevice8* device, Gdiplus::Image* image) {
  ScreenManager(true);
  DropMaterials();
  if (image == nullptr) {
    Hide();
    return;
  }
  const int width = static_cast<int>(image->GetWidth());
  const int height = static_cast<int>(image->GetHeight());
  // A wider picture is cropped at column 1024, not scaled; a narrower one leaves the background
  // visible on its right.
  const int shownWidth = std::min(width, kTextureWidth);
  Gdiplus::SolidBrush grey{Gdiplus::Color(kBackground)};

  Gdiplus::Bitmap upper(kTextureWidth, kUpperHeight, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&upper);
    g.FillRectangle(&grey, 0, 0, kTextureWidth, kUpperHeight);
    // Source and destination have the same size in pixels, so the picture is copied 1:1 whatever
    // resolution it declares.
    g.DrawImage(image, Gdiplus::Rect(0, 0, shownWidth, std::min(height, kUpperHeight)), 0, 0, shownWidth,
                std::min(height, kUpperHeight), Gdiplus::UnitPixel);
  }
  Gdiplus::Bitmap lower(kTextureWidth, kLowerHeight, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&lower);
    // Rows the picture does not reach stay transparent down to row 59; the grey band starts at row
    // 60. A picture 540 high fills rows 0 to 27 here (540 - 512 = 28), and one 600 high is cut to
    // 60 rows.
    g.Clear(Gdiplus::Color(0, 0, 0, 0));
    g.FillRectangle(&grey, 0, kLowerPictureRows, kTextureWidth, kLowerHeight - kLowerPictureRows);
    if (height > kUpperHeight) {
      const int rows = std::min(height - kUpperHeight, kLowerPictureRows);
      g.DrawImage(image, Gdiplus::Rect(0, 0, shownWidth, rows), 0, kUpperHeight, shownWidth, rows,
                  Gdiplus::UnitPixel);
    }
  }
  m_upperMaterial = MakeMaterial(device, &upper, &m_upperMaterialId);
  m_lowerMaterial = MakeMaterial(device, &lower, &m_lowerMaterialId);

  ShowSprite(device, &m_upperSprite, &m_upperSpriteItemId, m_upperMaterial, kUpperHeight, 0.0f);
  ShowSprite(device, &m_lowerSprite, &m_lowerSpriteItemId, m_lowerMaterial, kLowerHeight,
             static_cast<float>(kUpperHeight));
}

void C3DScreen::Hide() {
  // Sprites not yet made are skipped. The materials themselves stay registered and held by the
  // members until DropMaterials runs.
  for (const auto* sprite : {&m_upperSprite, &m_lowerSprite}) {
    if (!*sprite) continue;
    (*sprite)->SetVisible(false);
    (*sprite)->m_material.reset();
  }
}

void C3DScreen::Clear() {
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  if (m_upperSpriteItemId != 0) {
    queue.RemoveItem(m_upperSpriteItemId, kOwnerKey);
    m_upperSpriteItemId = 0;
    m_upperSprite.reset();
  }
  if (m_lowerSpriteItemId != 0) {
    queue.RemoveItem(m_lowerSpriteItemId, kOwnerKey);
    m_lowerSpriteItemId = 0;
    m_lowerSprite.reset();
  }
  DropMaterials();
}
