/*
 * Shrinks the texture cache's limits once a short write has been reported. Reporting only sets a
 * flag; the check consumes it, then works under the city and texture-cache locks.
 */
#include "app/cache_limit.h"

#include <algorithm>
#include <atomic>

#include "app/app_services.h"
#include "app/main_view_utils.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "net/texture_cache.h"

namespace {

std::atomic<bool> g_shortWrite{false};
std::function<std::uint64_t()> g_sizeReader;

constexpr std::uint64_t kLowDiskMB = 50;
constexpr float kLimitFloorMB = 500.0f;
constexpr std::uint64_t kMB = 1048576;

}  // namespace

void ReportTextureCacheShortWrite() { g_shortWrite = true; }
bool IsTextureCacheShortWriteReported() { return g_shortWrite.load(); }
void SetTextureCacheSizeReader(std::function<std::uint64_t()> reader) { g_sizeReader = std::move(reader); }

bool DoCacheLimitCheck() {
  // Reads and clears the flag in one step, so one report leads to at most one check, even if a
  // later test ends it early.
  if (!g_shortWrite.exchange(false)) return false;
  CGlobalLocks* locks = CGlobalLocks::GetInstance();
  CSingleLock city(&locks->Section(CGlobalLocks::kCityItems), TRUE);
  CSingleLock cache(&locks->Section(CGlobalLocks::kTextureCache), TRUE);
  if (app::CheckCacheSpace() != 0) return false;  // the communication layer asked the user itself
  CVekSettings* settings = CVekSettings::GetInstance();
  if (GetFreeDiskMB(settings->GetText(VS_CacheFolder)) >= kLowDiskMB) return false;
  TextureCache* textures = TextureCache::GetInstance();
  const std::uint64_t total = g_sizeReader ? g_sizeReader() : textures->GetTotalSize(true);
  // The shift turns bytes into MB. A 2000 MB cache gets a limit of 1600 and a reduction of 240;
  // below 625 MB the 500 floor applies.
  const float limit = std::max(kLimitFloorMB, 0.8f * static_cast<float>(total >> 20));
  const float reduction = 0.15f * limit;
  settings->SetValue(VS_CacheSizeLimit, limit);
  settings->SetValue(VS_CacheSizeReduction, reduction);
  textures->SetSizeBound(static_cast<std::uint64_t>(limit) * kMB);
  textures->SetReduction(static_cast<std::uint64_t>(reduction) * kMB);
  (void)settings->SaveAllSettings(true);
  return true;
}
