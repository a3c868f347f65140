// The jobs of the city workers on one page record: reading its page from the texture cache,
// building its page texture and thumbnail, and storing a renderer's page in the cache; with the
// page-generation statistics the city keeps in the record.
#pragma once

#include <atomic>

#include "city/page_pool.h"
#include "platform/d3d8/d3d8.h"

// How page textures are built (process-wide; the city sets the device when it has one).
struct CPageTextureOptions {
  std::atomic<IDirect3DDevice8*> device{nullptr};
  std::atomic<unsigned> thumbnailSkipLevels{4};  // levels the thumbnail may skip below the page
  std::atomic<unsigned> thumbnailLevels{1};      // mip levels of the thumbnail
  std::atomic<bool> compressThumbnails{false};
  std::atomic<bool> compressionAvailable{false};
  std::atomic<int> compressionIndex{0};  // 0..4: DXT1..DXT5
};
CPageTextureOptions& PageTextureOptions();

inline constexpr D3DFORMAT kPageTextureFormat = D3DFMT_R5G6B5;
inline constexpr UINT kPageTextureLevels = 6;
inline constexpr int kDefaultPageTextureWidth = 1024;
inline constexpr int kDefaultPageTextureHeight = 512;

// Builds the record's page texture from its buffer, then its mip levels and, when asked for or
// missing, its thumbnail. False (the texture to be made again next time) on any failure.
bool BuildQuadTexture(CGenerateQuadSlot& item);

// Reads the skin's page from the texture cache into the record's buffer and counts the load for
// the statistics. False when the page is missing or shorter than the skin's render size.
bool LoadCachedPage(CGenerateQuadSlot& item);

// The store step of a finished record: its pixels go to the texture cache for its skin. False
// without a skin or when the skin needs no page.
bool StorePageImageInCache(CGenerateQuadSlot& item);

// Gives the workers the jobs above and the page records the store step.
void InstallPageJobs();

// Page generation of the record's quad: `kind` is the kind of generation.
void StartPageGenerationStats(CGenerateQuadSlot& item, BYTE kind);
void FinishPageGenerationStats(CGenerateQuadSlot& item, bool failed);
