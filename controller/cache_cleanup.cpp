/*
 * Removes cached files from the folder named by the VS_CacheFolder setting: by extension, for the
 * renderers, or all of them. The full clear works from the users of the cache down to the files:
 * it waits for the city workers, stops generation and the page renderers, drops the loaded city
 * items under their lock, and deletes the files last.
 */
#include "city/generator_manager.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/startup_work.h"
#include "controller/system/cache_files.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "net/texture_cache.h"
#include "webview/bitmap_source_proxy.h"

void CMainController::DeleteCacheFiles(const CString& extension, bool withSubFolders) {
  (void)DeleteCacheFilesIn(CVekSettings::GetInstance()->GetText(VS_CacheFolder), extension, withSubFolders);
}

void CMainController::DoClearRendererCacheFolders() {
  ClearRendererCacheFoldersIn(CVekSettings::GetInstance()->GetText(VS_CacheFolder));
}

void CMainController::DoClearCache() {
  controller::SystemWorkHost& host = controller::TheSystemWorkHost();
  (void)TextureCache::GetInstance()->Clear(false, nullptr);
  host.WaitForCityWorkersIdle();
  CGeneratorManager* generator = CGeneratorManager::GetInstance();
  // The exchange reads and clears the flag in one step, so only one caller performs the stop for a
  // given run.
  if (PageGeneration::generationRunning.exchange(false)) {
    generator->StopGeneration();
    host.StopCityLoading();
  }
  generator->ShutdownClient();
  generator->WaitForClientStop();
  if (m_renderersStarted) {
    BitmapSourceProxy::GetInstance()->quit();
    m_renderersStarted = 0;
    PageRenderersStarted = false;
  }
  {
    CCriticalSection& cityTextures = CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityItems);
    cityTextures.Lock();
    host.ClearLoadedCityItems();
    cityTextures.Unlock();
  }
  DeleteAllCacheFilesIn(CVekSettings::GetInstance()->GetText(VS_CacheFolder));
}
