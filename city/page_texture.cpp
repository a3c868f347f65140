/*
 * Moves 16-bit page pixels between a record's buffer, the texture cache and Direct3D textures.
 * LoadCachedPage fills the buffer from the cache, BuildQuadTexture makes the textures from it, and
 * StorePageImageInCache writes it back to the cache; InstallPageJobs hands the first two to the
 * workers and the third to the pool. All three check the page size with PageFitsBuffer and find
 * the pixels behind the header in the buffer. The statistics functions enclose one generation and
 * keep their record in the item.
 */
#include "city/page_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/city_workers.h"
#include "city/skin_table.h"
#include "engine/material.h"
#include "events/stats_manager.h"
#include "net/texture_cache.h"
#include "platform/time/time.h"

CPageTextureOptions& PageTextureOptions() {
  static CPageTextureOptions options;
  return options;
}

namespace {

// The skin's page as the buffer holds it: bottom-up rows of twice the width, within the pixels.
bool PageFitsBuffer(const CSkinInfo& skin) {
  if (skin.width <= 0 || skin.height <= 0) return false;
  // Multiplied in 64 bits so that large sizes cannot overflow. A page of 1024 by 512 needs
  // 1,048,576 bytes.
  return static_cast<std::int64_t>(skin.width) * skin.height * 2 <= static_cast<std::int64_t>(kPagePixelBytes);
}

// Besides dropping the thumbnail, this makes the next BuildQuadTexture create the page texture
// anew.
void ForgetThumbnail(CGenerateQuadSlot& item) {
  item.noLargeTexture = 1;
  item.thumbnailMaterial.reset();
}

StatsPoint QuadPoint(const CPageQuad& quad) { return StatsPoint{quad.centre[0], quad.centre[2]}; }

}  // namespace

bool BuildQuadTexture(CGenerateQuadSlot& item) {
  CPageTextureOptions& options = PageTextureOptions();
  IDirect3DDevice8* device = options.device.load();
  CSkinInfo* skin = item.item;
  if (!device || !skin || !item.quad || !item.pageMaterial) return false;
  C3DMaterial& page = *item.pageMaterial;

  // The texture is reused from build to build unless the flag asks for a new one. If creation
  // fails the flag stays set, so the next build tries again.
  if (item.noLargeTexture) {
    const bool sized = skin->textureWidth > 0 && skin->textureHeight > 0;
    const UINT width = sized ? static_cast<UINT>(skin->textureWidth) : kDefaultPageTextureWidth;
    const UINT height = sized ? static_cast<UINT>(skin->textureHeight) : kDefaultPageTextureHeight;
    if (FAILED(page.CreateTexture(device, width, height, kPageTextureFormat, true))) return false;
  }
  item.noLargeTexture = 0;
  page.SetDiffuseColor(0xFFFFFF);
  page.SetAmbientColor(0xFFFFFF);
  const D3DXIMAGE_INFO& info = page.GetImageInfo();
  // The copy centres the page across the texture and repeats its edges in the margins, so it
  // spans the whole texture width; the rows stop at the smaller height.
  const bool copied =
      PageFitsBuffer(*skin) &&
      SUCCEEDED(page.CopyPixels(device, item.buffer.get() + kPageHeaderBytes, static_cast<UINT>(skin->width) * 2,
                                static_cast<UINT>(skin->width), static_cast<UINT>(skin->height), info.Width,
                                std::min<UINT>(static_cast<UINT>(skin->height), info.Height), 0, 0));
  if (!copied) {
    ForgetThumbnail(item);
    return false;
  }
  // Comes after the copy, because the smaller levels are computed from the full-size pixels.
  if (FAILED(page.GenerateMipMaps(device, kPageTextureLevels))) {
    ForgetThumbnail(item);
    return false;
  }
  page.SetFiltersFromCaps(device);

  // A low-priority skin gets a thumbnail only when one is pending; otherwise the one it has is
  // left in place.
  if (!item.thumbnailPending && (skin->flags & kSkinFlagLowPriority)) return true;
  item.thumbnailMaterial.reset();
  // A page of 1024 by 512 gets at most 64 by 32, or 128 by 64 if its quad is not singleView. A
  // square page is treated as a tall one.
  const bool wide = page.GetImageInfo().Width > page.GetImageInfo().Height;
  UINT maxWidth = wide ? 64 : 32;
  UINT maxHeight = wide ? 32 : 64;
  if (!item.quad->singleView) {
    maxWidth *= 2;
    maxHeight *= 2;
  }
  auto thumbnail = boost::make_shared<C3DMaterial>();
  item.thumbnailPending = 0;
  // Without a thumbnail the page itself is still usable, so the result is true, but the next build
  // starts with a new texture.
  if (FAILED(page.CopyDownscaled(device, options.thumbnailSkipLevels, thumbnail.get(), false, maxWidth, maxHeight)) ||
      FAILED(thumbnail->GenerateMipMaps(device, options.thumbnailLevels))) {
    ForgetThumbnail(item);
    return true;
  }
  thumbnail->SetFiltersFromCaps(device);
  const D3DXIMAGE_INFO& small = thumbnail->GetImageInfo();
  // DXT formats store blocks of 4 by 4 pixels: 64 by 32 can be converted, 64 by 30 is left as it
  // is.
  if (options.compressThumbnails && options.compressionAvailable && small.Width % 4 == 0 && small.Height % 4 == 0)
    (void)thumbnail->ConvertToCompressed(device, options.compressionIndex);
  item.thumbnailMaterial = std::move(thumbnail);
  return true;
}

bool LoadCachedPage(CGenerateQuadSlot& item) {
  CSkinInfo* skin = item.item;
  if (!skin) return false;
  const LONGLONG start = plat::ProcessClock();
  // Read into a separate vector, so the record's buffer stays unchanged until all the checks have
  // passed.
  std::vector<BYTE> pixels(kPagePixelBytes);
  std::uint32_t read = 0;
  bool loaded = TextureCache::GetInstance()->ReadTextureFile(skin, pixels, read, true, false);
  // The cache may hold a larger texture than a page; such a file is no page of this skin.
  if (loaded && read > kPagePixelBytes) loaded = false;

  CStatsManager& stats = *CStatsManager::GetInstance();
  if (item.quad) {
    const LONGLONG now = plat::ProcessClock();
    // Recorded as 1 for a successful read and 2 for a failed one, an oversized file included; the
    // time runs from the item's request.
    stats.AddLoadFromCache(item.quad->id, skin->skinId, QuadPoint(*item.quad), loaded ? 1 : 2,
                           static_cast<LONG>(now - item.requestTime));
  }
  if (!loaded || !PageFitsBuffer(*skin)) return false;
  const std::size_t needed = static_cast<std::size_t>(skin->width) * static_cast<std::size_t>(skin->height) * 2;
  // A page of 800 by 500 needs 800,000 bytes. A longer file is accepted and only that many bytes
  // are copied.
  if (read < needed) return false;

  std::memcpy(item.buffer.get() + kPageHeaderBytes, pixels.data(), needed);
  WriteBitmapHeader(&item);
  stats.CountCacheLoad(static_cast<double>(plat::ProcessClock() - start) * 0.001);
  return true;
}

bool StorePageImageInCache(CGenerateQuadSlot& item) {
  CSkinInfo* skin = item.item;
  if (!skin || !NeedsPageLoad(skin) || !PageFitsBuffer(*skin)) return false;
  const std::uint64_t length = static_cast<std::uint64_t>(skin->width) * static_cast<std::uint64_t>(skin->height) * 2;
  bool error = false;
  // A page the cache did not take is not stored: the record then fails rather than claiming it.
  if (!TextureCache::GetInstance()->Store(skin, item.buffer.get() + kPageHeaderBytes, length, false, error))
    return false;
  // Changed only once the cache has taken the page, so a failed store leaves the flags and the
  // regenerate mark as they were.
  skin->flags &= ~kSkinFlagImageArrived;
  skin->flags |= kSkinFlagInTexture;
  item.regenerate = 0;
  return true;
}

void InstallPageJobs() {
  CityWorkers::SetJobs({&LoadCachedPage, &BuildQuadTexture});
  CSingleLock lock(&ItemLock(), TRUE);
  CGenerateQuadPool::GetInstance()->storePage = &StorePageImageInCache;
}

// Also takes the skin out of the refresh candidates by clearing its flags. Without a skin or a
// quad the record gets id 0 in its place.
void StartPageGenerationStats(CGenerateQuadSlot& item, BYTE kind) {
  LONG skinId = 0;
  if (CSkinInfo* skin = item.item) {
    skin->flags &= ~(kSkinFlagRefresh | kSkinFlagComplete | kSkinFlagMarked);
    skin->selectionState = 2;
    skinId = skin->skinId;
  }
  const StatsPoint point = item.quad ? QuadPoint(*item.quad) : StatsPoint{};
  CStatsManager::GetInstance()->PrepareGenerateQuadRecord(item.stats, skinId, item.quad ? item.quad->id : 0, point,
                                                          kind, item.statsStartTick, item.statsWaitTick);
}

// Needs an earlier StartPageGenerationStats on the same item, whose record and ticks it uses.
void FinishPageGenerationStats(CGenerateQuadSlot& item, bool failed) {
  CStatsManager::GetInstance()->FinishGenerateQuadRecord(item.stats, failed, item.statsStartTick, item.statsWaitTick);
}
