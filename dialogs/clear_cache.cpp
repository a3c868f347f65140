/*
 * Empties the resource and file caches behind a wait box, then clears the history and saves My
 * Places before the box closes.
 */
#include <cstdint>

#include "app/main_view_utils.h"
#include "core/global_locks.h"
#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "net/file_cache.h"
#include "net/request_layer.h"
#include "net/res_man.h"
#include "platform/thread/sync.h"
#include "platform/time/time.h"

namespace {
// The wait box stays up at least this long, so the user sees what happened.
constexpr ULONGLONG kClearCacheMinimumMs = 2000;
}  // namespace

bool ClearCacheAndHistory() {
  const ULONGLONG start = plat::TickCount64();
  (void)ShowCacheDialog();
  {
    // Released at the end of this block, so the sleep below does not hold up other users of the
    // section.
    CSingleLock lock(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kTextureCache), TRUE);
    if (ResMan* resMan = GetRequestResMan()) resMan->ClearCache();
    Vekra::CFileCacheMgr::GetInstance()->Clear();
  }
  const ULONGLONG elapsed = plat::TickCount64() - start;
  // If the steps above took 500 ms, this sleeps 1500 more. The test also keeps the unsigned
  // subtraction from wrapping.
  if (elapsed < kClearCacheMinimumMs) plat::Sleep(static_cast<DWORD>(kClearCacheMinimumMs - elapsed));
  CHistoryManager::GetInstance()->Clear();
  CompactMyPlaces();
  SaveMyPlaces();
  return CloseCacheDialog();
}
