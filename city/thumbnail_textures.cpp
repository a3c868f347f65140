/*
 * Keeps each quad's thumbnail as a material in manager 1 under the id `base` + quad id. Create
 * turns an image in memory into such a material, and Save reads its top mip level back and encodes
 * it as PNG. The manager is looked up afresh on every call, so each method has its own answer for
 * when there is none.
 */
#include <boost/make_shared.hpp>

#include "city/city3d.h"
#include "city/page_texture.h"
#include "city/thumbnail.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "platform/image/image.h"
#include "platform/d3dx/pixels.h"

namespace {

C3DMaterialManager* ThumbnailManager() {
  C3DMaterialManagerMap* map = GetMaterialManagerMap();
  return map ? map->GetManager(kThumbnailManagerId) : nullptr;
}

// The formats a thumbnail may be saved from.
bool ThumbnailSavableFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_P8:
    case D3DFMT_DXT1:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CEngineThumbnailTextures::IsEmpty() {
  C3DMaterialManager* manager = ThumbnailManager();
  C3DMaterial* first = nullptr;
  // A missing manager counts as empty; only the result of First matters, not the material it
  // returns.
  return !manager || !manager->First(&first);
}

bool CEngineThumbnailTextures::Has(int quadId) {
  C3DMaterialManager* manager = ThumbnailManager();
  // The sign check comes before the cast: with `base` 150, quad id -10 would wrap around to id
  // 140, which lies below the thumbnail range.
  return manager && quadId > 0 && manager->Exists(base + static_cast<std::uint32_t>(quadId));
}

bool CEngineThumbnailTextures::Save(int quadId, std::vector<BYTE>& image) {
  C3DMaterialManager* manager = ThumbnailManager();
  C3DMaterial* material = nullptr;
  if (!manager || quadId <= 0 || !manager->Get(base + static_cast<std::uint32_t>(quadId), &material)) return false;
  IDirect3DTexture8* texture = material->GetTexture();
  D3DSURFACE_DESC desc{};
  if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) || !ThumbnailSavableFormat(desc.Format)) return false;
  D3DLOCKED_RECT locked{};
  // Nothing may return between this lock and UnlockRect, so the outcome of reading the texels is
  // kept in `read` and tested only afterwards.
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return false;
  plat::d3dx::Picture picture;
  const bool read = plat::d3dx::ReadTexels(
      {desc.Format, desc.Width, desc.Height, static_cast<UINT>(locked.Pitch), static_cast<BYTE*>(locked.pBits)},
      &picture);
  (void)texture->UnlockRect(0);
  plat::image::EncodeOptions options;
  options.alpha = plat::d3dx::HasAlpha(desc.Format);
  return read && plat::image::Encode(picture, plat::image::Format::Png, options, &image) == plat::image::Error::None;
}

bool CEngineThumbnailTextures::Create(int quadId, const BYTE* data, std::size_t length, int maxWidth, bool onQuad) {
  C3DMaterialManager* manager = ThumbnailManager();
  IDirect3DDevice8* device = PageTextureOptions().device.load();
  if (!manager || !device || quadId <= 0 || !data || length == 0 || length > 0xFFFFFFFFu) return false;
  const std::uint32_t id = base + static_cast<std::uint32_t>(quadId);
  // An existing thumbnail is left as it is and the call returns false.
  if (manager->Exists(id)) return false;

  auto material = boost::make_shared<C3DMaterial>();
  material->SetPreferredFormat(D3DFMT_R5G6B5);
  const C3DMemoryImage image{static_cast<std::uint32_t>(length), const_cast<BYTE*>(data)};
  if (FAILED(material->LoadFromMemory(device, image, !conversionOn, D3DX_FILTER_LINEAR))) return false;
  material->SetFiltersFromCaps(device);
  if (FAILED(material->GenerateMipMaps(device, kThumbnailMipLevels))) return false;

  D3DSURFACE_DESC desc{};
  if (!material->GetTexture() || FAILED(material->GetTexture()->GetLevelDesc(0, &desc))) return false;
  const int width = static_cast<int>(desc.Width);
  if (maxWidth > 0 && width > maxWidth) {
    UINT skip = 0;
    // Counts halvings until the width fits: 512 with a limit of 128 gives 256, 128 and a skip of
    // 2; 300 gives 150, 75 and a skip of 3.
    for (int w = width; w > maxWidth; w /= 2) ++skip;
    auto smaller = boost::make_shared<C3DMaterial>();
    if (FAILED(material->CopyDownscaled(device, skip, smaller.get(), !conversionOn, static_cast<UINT>(maxWidth), 1)))
      return false;
    smaller->SetFiltersFromCaps(device);
    if (FAILED(smaller->GenerateMipMaps(device, kThumbnailMipLevels))) return false;
    material = smaller;
  }
  // Registration comes after every step that can fail, so an early return leaves no id behind. A
  // failure to put the material on the quad is ignored and the thumbnail stays in the manager.
  if (!manager->AddSharedWithId(material, id)) return false;
  if (onQuad && city) (void)city->SetQuadMaterial(quadId, material);
  return true;
}
