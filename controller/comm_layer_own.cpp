/*
 * Answers the layer's questions by passing them to the program's single instances: the main
 * controller, the login manager, the texture cache and the settings. The functions keep no state
 * of their own, so their results are those of the object asked at that moment. Only a few add a
 * step, such as updating the memory figures before reading them, choosing between two request
 * calls or starting the desktop's browser as a child process.
 */
#include <spawn.h>
#include <unistd.h>

#include <string>

#include "app/app_form.h"
#include "app/splash.h"
#include "city/generator_manager.h"
#include "controller/city_scene_links.h"
#include "controller/comm_layer_host.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "dialogs/preferences.h"
#include "net/login_mgr.h"
#include "net/texture_cache.h"
#include "platform/text/convert.h"

extern char** environ;

namespace controller::CommLayerOwn {

void SetApplicationFocus(bool active) {
  // Without a main view the call is dropped.
  if (CAppForm* view = CAppForm::Instance()) view->SetApplicationFocus(active);
}

// The leading :: is needed: without it the name finds this function, which would then call itself
// without end.
void EndSplash() { ::EndSplash(); }

void CachedThumbnailStamp(int cityId, LONG* a, LONG* b) {
  // Without a city both values stay as they were, so the caller has to initialise them.
  if (C3DCity* city = CitySceneCity()) GetCachedThumbnailStamp(*city, cityId, a, b);
}

int LoginState() { return CLoginMgr::GetInstance()->GetLoginState(); }

std::uint64_t TotalPhysicalKB() {
  // Must come before the read, or the total could date from before the update.
  CMainController::GetInstance()->DoUpdateMemoryStatus();
  return GetSystemInfoValues().totalPhysicalKB;
}

std::uint64_t TextureCacheBytes() { return TextureCache::GetInstance()->GetTotalSize(false); }

bool StartPageRenderers() { return CMainController::GetInstance()->DoStartPageRenderers(); }

bool RequestUniverse(LONG language, LONG timeoutSeconds, bool cachedOnly) {
  return CMainController::GetInstance()->RequestUniverse(language, timeoutSeconds, cachedOnly);
}

bool SendCityRequest(bool templateCity, const std::wstring& url, const std::wstring& key, LONG cityId, LONG language,
                     LONG stampA, LONG stampB, bool cachedOnly, LONG* requestId) {
  CMainController* controller = CMainController::GetInstance();
  return templateCity
             ? controller->SendTemplateCityRequest(url, key, cityId, language, stampA, stampB, cachedOnly, requestId)
             : controller->SendCityRequest(url, key, cityId, language, stampA, stampB, cachedOnly, requestId);
}

bool SendTestPageRequest(const std::wstring& url) { return CMainController::GetInstance()->SendTestPageRequest(url); }

void CloseTestPageRequest() { CMainController::GetInstance()->CloseTestPageRequest(); }

void CloseUniverseRequest() { CMainController::GetInstance()->CloseUniverseRequest(); }

void RunPreferences(PreferencesValues& values) {
  // The dialog's result is dropped; callers learn what changed from the values and the settings.
  CPreferences dialog(values);
  (void)dialog.DoModal();
}

void ExecuteAfterLogin(std::unique_ptr<Vekra::CHLEvent, void (*)(Vekra::CHLEvent*)> event) {
  (void)CLoginMgr::GetInstance()->ExecuteAfterLogin(std::move(event));
}

void OpenExternalUrl(const CString& url) {
  // By argument vector: the address never passes through a shell.
  const std::string narrow = plat::WideToUtf8(url.GetString());
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(narrow.c_str()), nullptr};
  pid_t pid = 0;
  // Looks the program up in PATH and returns an error number rather than setting errno, hence the
  // test against zero.
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
    std::fprintf(stderr, "vek: the desktop's browser could not be started\n");
}

int PageRendererCount() {
  // The setting is a float; the cast drops its fraction and gives std::max two ints. A stored 0
  // gives 1, a stored 4 gives 4.
  return std::max(1, static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_Xs)));
}

void SetTextureCacheBounds(std::uint64_t limit, std::uint64_t reduction) {
  TextureCache::GetInstance()->SetSizeBound(limit);
  TextureCache::GetInstance()->SetReduction(reduction);
}

void StopCityRequests() { ::StopCityRequests(false); }

}  // namespace controller::CommLayerOwn
