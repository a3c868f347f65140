/*
 * Lets a test replace single operations of the communication layer with its own callables. Each
 * overridden method first looks at a hook member of nearly the same name; if it is set, the call
 * and its result go through the hook and the default does not run. With no hook, a method either
 * forwards to controller::CommLayerOwn, does nothing, or returns a fixed answer, so an unset hook
 * does not always mean real behaviour. Hooks live in one shared host, so a test sets them before
 * driving the code and calls Reset so that they don't carry over to the next.
 */
#include "tests/controller/comm_layer_test_host.h"

#include "controller/city_scene_links.h"

namespace vektest {

// With no hook this does nothing and the base version is not called, so state goes unobserved
// unless a test installs one.
void CommLayerTestHost::ToolbarUpdateBackground(int state) {
  if (toolbarUpdateBackground) {
    toolbarUpdateBackground(state);
    return;
  }
}

void CommLayerTestHost::ToolbarSetAtAirport(bool atAirport) {
  if (toolbarSetAtAirport) {
    toolbarSetAtAirport(atAirport);
    return;
  }
}

void CommLayerTestHost::UpdateMenuState(int a, int b) {
  if (updateMenuState) {
    updateMenuState(a, b);
    return;
  }
}

void CommLayerTestHost::UpdateMenusForLoading(bool idle) {
  if (updateMenusForLoading) {
    // The hook replaces the base work instead of adding to it: the return below keeps the base
    // call from running as well. A hook that wants both effects has to produce the base's part
    // itself.
    updateMenusForLoading(idle);
    return;
  }
  controller::CommLayerOwn::UpdateMenusForLoading(idle);
}

void CommLayerTestHost::RebuildBookmarkMenus() {
  if (rebuildBookmarkMenus) {
    rebuildBookmarkMenus();
    return;
  }
  controller::CommLayerOwn::RebuildBookmarkMenus();
}

void CommLayerTestHost::UpdateDemoMenuItem() {
  if (updateDemoMenuItem) {
    updateDemoMenuItem();
    return;
  }
  controller::CommLayerOwn::UpdateDemoMenuItem();
}

void CommLayerTestHost::RepaintWebTab() {
  if (repaintWebTab) {
    repaintWebTab();
    return;
  }
}

void CommLayerTestHost::MarkToolbarDirty() {
  if (markToolbarDirty) {
    markToolbarDirty();
    return;
  }
}

void CommLayerTestHost::SetApplicationFocus(bool active) {
  if (setApplicationFocus) {
    setApplicationFocus(active);
    return;
  }
  controller::CommLayerOwn::SetApplicationFocus(active);
}

void CommLayerTestHost::EndSplash() {
  if (endSplash) {
    endSplash();
    return;
  }
  controller::CommLayerOwn::EndSplash();
}

void CommLayerTestHost::PrepareForNewLoad(bool leaveRoom) {
  if (prepareForNewLoad) {
    prepareForNewLoad(leaveRoom);
    return;
  }
}

// Without a hook the answer is false and neither code nor detail is written, so a caller must not
// read them after a false result unless it set them beforehand.
bool CommLayerTestHost::LoaderResult(std::uint32_t* code, std::uint32_t* detail) { return loaderResult ? loaderResult(code, detail) : false; }

// This count and LoaderItemsTaken have separate hooks. If only this one is set, to return 5, the 5
// is paired with whatever the base reports as taken, so set both when a test needs a consistent
// pair.
int CommLayerTestHost::LoaderAnnouncedItems() { return loaderAnnouncedItems ? loaderAnnouncedItems() : controller::CommLayerOwn::LoaderAnnouncedItems(); }

int CommLayerTestHost::LoaderItemsTaken() { return loaderItemsTaken ? loaderItemsTaken() : controller::CommLayerOwn::LoaderItemsTaken(); }

void CommLayerTestHost::CachedThumbnailStamp(int cityId, LONG* a, LONG* b) {
  if (cachedThumbnailStamp) {
    // The hook receives the caller's own pointers and the base is skipped, so filling a and b is
    // then up to the hook.
    cachedThumbnailStamp(cityId, a, b);
    return;
  }
  controller::CommLayerOwn::CachedThumbnailStamp(cityId, a, b);
}

// The condition tests whether a hook is set, not what it returns: a hook returning 0 gives the
// caller 0, with no fallback to the base value.
int CommLayerTestHost::LoginState() { return loginState ? loginState() : controller::CommLayerOwn::LoginState(); }

std::uint64_t CommLayerTestHost::TotalPhysicalKB() { return totalPhysicalKB ? totalPhysicalKB() : controller::CommLayerOwn::TotalPhysicalKB(); }

std::uint64_t CommLayerTestHost::TextureCacheBytes() { return textureCacheBytes ? textureCacheBytes() : controller::CommLayerOwn::TextureCacheBytes(); }

bool CommLayerTestHost::StartPageRenderers() { return startPageRenderers ? startPageRenderers() : controller::CommLayerOwn::StartPageRenderers(); }

bool CommLayerTestHost::RequestUniverse(LONG language, LONG timeoutSeconds, bool cachedOnly) { return requestUniverse ? requestUniverse(language, timeoutSeconds, cachedOnly) : controller::CommLayerOwn::RequestUniverse(language, timeoutSeconds, cachedOnly); }

bool CommLayerTestHost::SendCityRequest(bool templateCity, const std::wstring& url, const std::wstring& key, LONG cityId, LONG language, LONG stampA, LONG stampB, bool cachedOnly, LONG* requestId) {
  // The hook takes every argument except requestId, so on this path only the return value reports
  // back and *requestId keeps what the caller put there. The base path does receive the pointer.
  if (sendCityRequest) return sendCityRequest(templateCity, url, key, cityId, language, stampA, stampB, cachedOnly);
  return controller::CommLayerOwn::SendCityRequest(templateCity, url, key, cityId, language, stampA, stampB, cachedOnly, requestId);
}

bool CommLayerTestHost::SendTestPageRequest(const std::wstring& url) { return sendTestPageRequest ? sendTestPageRequest(url) : controller::CommLayerOwn::SendTestPageRequest(url); }

// Hooked separately from SendTestPageRequest: replacing only the send still lets the base close
// run.
void CommLayerTestHost::CloseTestPageRequest() {
  if (closeTestPageRequest) {
    closeTestPageRequest();
    return;
  }
  controller::CommLayerOwn::CloseTestPageRequest();
}

void CommLayerTestHost::ApplyDefaultCity() {
  if (applyDefaultCity) {
    applyDefaultCity();
    return;
  }
}

void CommLayerTestHost::AddUniverseCitiesToMyPlaces() {
  if (addUniverseCitiesToMyPlaces) {
    addUniverseCitiesToMyPlaces();
    return;
  }
}

void CommLayerTestHost::CloseUniverseRequest() {
  if (closeUniverseRequest) {
    closeUniverseRequest();
    return;
  }
  controller::CommLayerOwn::CloseUniverseRequest();
}

void CommLayerTestHost::RunConnectionProblemDialog() {
  if (runConnectionProblemDialog) {
    runConnectionProblemDialog();
    return;
  }
}

// With no hook the result is false and mandated is left unwritten.
bool CommLayerTestHost::AskNewVersion(int language, bool* mandated) { return askNewVersion ? askNewVersion(language, mandated) : false; }

bool CommLayerTestHost::RunPartyRoomChoice(int textIndex) { return runPartyRoomChoice ? runPartyRoomChoice(textIndex) : false; }

void CommLayerTestHost::RunPreferences(PreferencesValues& values) {
  if (runPreferences) {
    runPreferences(values);
    return;
  }
  controller::CommLayerOwn::RunPreferences(values);
}

void CommLayerTestHost::HideGroupTooltips() {
  if (hideGroupTooltips) {
    hideGroupTooltips();
    return;
  }
}

CCommGroupState CommLayerTestHost::GroupState() { return groupState ? groupState() : controller::CommLayerOwn::GroupState(); }

void CommLayerTestHost::GroupAction(CommGroupAction action, std::uint32_t cityId, const CString& location) {
  if (groupAction) {
    groupAction(action, cityId, location);
    return;
  }
  controller::CommLayerOwn::GroupAction(action, cityId, location);
}

void CommLayerTestHost::ExecuteAfterLogin(std::unique_ptr<Vekra::CHLEvent, void (*)(Vekra::CHLEvent*)> event) {
  if (executeAfterLogin) {
    // The event is move-only, so it goes to one receiver. Without the return, the base could be
    // handed a pointer already emptied by the hook.
    executeAfterLogin(std::move(event));
    return;
  }
  controller::CommLayerOwn::ExecuteAfterLogin(std::move(event));
}

void CommLayerTestHost::OpenExternalUrl(const CString& url) {
  if (openExternalUrl) {
    openExternalUrl(url);
    return;
  }
  controller::CommLayerOwn::OpenExternalUrl(url);
}

void CommLayerTestHost::StartInWebView(const CString& url) {
  if (startInWebView) {
    startInWebView(url);
    return;
  }
  controller::CommLayerOwn::StartInWebView(url);
}

// Defaults to true, unlike the other fixed answers here, which are false; a test of the refusal
// path must install a hook returning false.
bool CommLayerTestHost::ConfirmCityWarning() { return confirmCityWarning ? confirmCityWarning() : true; }

void CommLayerTestHost::BuildRoom() {
  if (buildRoom) {
    buildRoom();
    return;
  }
  // The fallback is a template city build, not a base BuildRoom.
  BuildRoomIntoTemplateCity();
}

int CommLayerTestHost::PageRendererCount() { return pageRendererCount ? pageRendererCount() : controller::CommLayerOwn::PageRendererCount(); }

void CommLayerTestHost::ResetCityCacheLimits() {
  if (resetCityCacheLimits) {
    resetCityCacheLimits();
    return;
  }
}

void CommLayerTestHost::SetTextureCacheBounds(std::uint64_t limit, std::uint64_t reduction) {
  if (setTextureCacheBounds) {
    setTextureCacheBounds(limit, reduction);
    return;
  }
  controller::CommLayerOwn::SetTextureCacheBounds(limit, reduction);
}

void CommLayerTestHost::RefreshMenus() {
  if (refreshMenus) {
    refreshMenus();
    return;
  }
}

void CommLayerTestHost::ApplyProxy(const CProxyChoice& choice) {
  if (applyProxy) {
    applyProxy(choice);
    return;
  }
  controller::CommLayerOwn::ApplyProxy(choice);
}

void CommLayerTestHost::StopGeneration() {
  if (stopGeneration) {
    stopGeneration();
    return;
  }
}

void CommLayerTestHost::StopCityRequests() {
  if (stopCityRequests) {
    stopCityRequests();
    return;
  }
  controller::CommLayerOwn::StopCityRequests();
}

// Assigning a newly constructed host restores every hook to its initial state at once, including
// hooks added later. The object stays at the same address, so references to it remain valid.
void CommLayerTestHost::Reset() { *this = CommLayerTestHost(); }

CommLayerTestHost& TestCommLayerHost() {
  // Constructed on the first call and then shared by all callers, so hooks set through one
  // reference are seen through the others.
  static CommLayerTestHost host;
  return host;
}

}  // namespace vektest
