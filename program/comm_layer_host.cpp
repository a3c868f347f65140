/*
 * Carries the communication layer's calls to the places that do the work, keeping no data of its
 * own. Many methods pass their arguments unchanged to the function of the same name in
 * CommLayerOwn; the others reach the toolbar, the menus, the dialogs, the city loader or the main
 * controller. What the methods do depends on those singletons and on globals such as
 * UpgradeForced, so the result of a call can change as the program starts up. Where a method tests
 * HasInstance first, a missing object means the call does nothing or reports false.
 */
#include "program/comm_layer_host.h"

#include "app/main_dialogs.h"
#include "app/vek_menu.h"
#include "city/generator_manager.h"
#include "controller/city_load.h"
#include "controller/city_scene_links.h"
#include "controller/controller_messages.h"
#include "controller/main_controller.h"
#include "controller/vek_toolbars.h"
#include "controller/web_tab_ctrl.h"
#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "dialogs/other_dialogs.h"
#include "net/request_record.h"
#include "platform/ui/afxwin.h"
#include "program/app_menu_wiring.h"
#include "program/main_view_wiring.h"
#include "program/tooltip_services.h"

namespace controller {

// The host is built on the first call and the same object is returned from then on. It lives until
// the program ends, so callers may keep the reference and must not delete it.
ProgramCommLayerHost& TheProgramCommLayerHost() {
  static ProgramCommLayerHost host;
  return host;
}

// A new application state: the main toolbar's background follows it (the toolbar reads the state
// itself).
void ProgramCommLayerHost::ToolbarUpdateBackground(int) { CVekToolbar::GetInstance()->DoUpdateBackground(); }

void ProgramCommLayerHost::ToolbarSetAtAirport(bool atAirport) { CVekToolbar::GetInstance()->SetAtAirport(atAirport); }

// The two integers serve as flags: a call with (2, 0) passes on true and false.
void ProgramCommLayerHost::UpdateMenuState(int a, int b) { UpdateMainMenuState(a != 0, b != 0); }

// The CommLayerOwn qualifier matters here and in the similar forwards below: the bare name would
// find this very method, which would then call itself without end.
void ProgramCommLayerHost::UpdateMenusForLoading(bool idle) { CommLayerOwn::UpdateMenusForLoading(idle); }

void ProgramCommLayerHost::RebuildBookmarkMenus() { CommLayerOwn::RebuildBookmarkMenus(); }

void ProgramCommLayerHost::UpdateDemoMenuItem() { CommLayerOwn::UpdateDemoMenuItem(); }

void ProgramCommLayerHost::RepaintWebTab() { g_webTabWindowCtrl.DoPaint(); }

// Before the toolbar exists there is nothing to mark, and the call returns without effect.
void ProgramCommLayerHost::MarkToolbarDirty() {
  if (CVekToolbar::HasInstance()) CVekToolbar::GetInstance()->MarkDirty();
}

void ProgramCommLayerHost::SetApplicationFocus(bool active) { CommLayerOwn::SetApplicationFocus(active); }

void ProgramCommLayerHost::EndSplash() { CommLayerOwn::EndSplash(); }

// A new load redraws the main toolbar's items for the state it starts from.
void ProgramCommLayerHost::PrepareForNewLoad(bool) { RedrawMainToolbar(); }

// The layer's retry questions name the error of the loader's failed request.
bool ProgramCommLayerHost::LoaderResult(std::uint32_t* code, std::uint32_t* detail) {
  // A null record stands for both cases, a loader not yet made and a loader with no current
  // request, so one test below covers them.
  CRequestRecord* record = CCityLoad::HasInstance() ? CCityLoad::GetInstance()->CurrentRecord() : nullptr;
  // A request still running or one with status 0 gives false, and neither output is written.
  // Callers must look at the return value before reading them.
  if (!record || !record->IsDone() || record->GetStatus() == 0) return false;
  *code = static_cast<std::uint32_t>(record->GetStatus());
  *detail = static_cast<std::uint32_t>(record->HttpStatus());
  // With status 5 and HTTP status 404 the caller gets code 5 and detail 404. The casts keep the
  // bits, so a status of -1 would arrive as 4294967295.
  return true;
}

int ProgramCommLayerHost::LoaderAnnouncedItems() { return CommLayerOwn::LoaderAnnouncedItems(); }

int ProgramCommLayerHost::LoaderItemsTaken() { return CommLayerOwn::LoaderItemsTaken(); }

void ProgramCommLayerHost::CachedThumbnailStamp(int cityId, LONG* a, LONG* b) {
  CommLayerOwn::CachedThumbnailStamp(cityId, a, b);
}

int ProgramCommLayerHost::LoginState() { return CommLayerOwn::LoginState(); }

std::uint64_t ProgramCommLayerHost::TotalPhysicalKB() { return CommLayerOwn::TotalPhysicalKB(); }

std::uint64_t ProgramCommLayerHost::TextureCacheBytes() { return CommLayerOwn::TextureCacheBytes(); }

bool ProgramCommLayerHost::StartPageRenderers() { return CommLayerOwn::StartPageRenderers(); }

bool ProgramCommLayerHost::RequestUniverse(LONG language, LONG timeoutSeconds, bool cachedOnly) {
  return CommLayerOwn::RequestUniverse(language, timeoutSeconds, cachedOnly);
}

// City id, language and the two stamps are four neighbouring LONGs. The compiler would accept them
// in a wrong order, so keep the sequence identical in the declaration, here and in the forward.
bool ProgramCommLayerHost::SendCityRequest(bool templateCity, const std::wstring& url, const std::wstring& key,
                                           LONG cityId, LONG language, LONG stampA, LONG stampB, bool cachedOnly,
                                           LONG* requestId) {
  return CommLayerOwn::SendCityRequest(templateCity, url, key, cityId, language, stampA, stampB, cachedOnly,
                                       requestId);
}

bool ProgramCommLayerHost::SendTestPageRequest(const std::wstring& url) {
  return CommLayerOwn::SendTestPageRequest(url);
}

void ProgramCommLayerHost::CloseTestPageRequest() { CommLayerOwn::CloseTestPageRequest(); }

void ProgramCommLayerHost::ApplyDefaultCity() { DoApplyDefaultCity(); }

void ProgramCommLayerHost::AddUniverseCitiesToMyPlaces() {
  CMainController::GetInstance()->DoAddUniverseCitiesToMyPlaces();
}

void ProgramCommLayerHost::CloseUniverseRequest() { CommLayerOwn::CloseUniverseRequest(); }

// The dialog's answer is dropped on purpose by the cast; the layer learns only that the call has
// returned.
void ProgramCommLayerHost::RunConnectionProblemDialog() { (void)ShowConnectionProblemDialog(); }

bool ProgramCommLayerHost::AskNewVersion(int language, bool* mandated) {
  // The dialog runs first and UpgradeForced is read after it returns, so a change made to the flag
  // in the meantime is still reported.
  const bool accepted = ShowUpgradeDialog(language);
  // The two results are not combined: a refused upgrade with the flag set returns false with
  // *mandated true, and the caller must weigh both. A caller with no interest in the flag may pass
  // null.
  if (mandated != nullptr) *mandated = UpgradeForced;
  return accepted;
}

// The box words its question by the target: 199 a room of this program, 258/259 a web page for
// the leader or a member.
bool ProgramCommLayerHost::RunPartyRoomChoice(int textIndex) {
  PartyChoiceTargetIsRoom = textIndex != 199;
  // Only the result 1298 counts as a yes; whatever else the box returns becomes false.
  return ShowPartyRoomChoice() == 1298;
}

void ProgramCommLayerHost::RunPreferences(PreferencesValues& values) { CommLayerOwn::RunPreferences(values); }

// The leading :: picks the free function. Without it the name would resolve to this method and
// recurse until the stack ran out.
void ProgramCommLayerHost::HideGroupTooltips() { ::HideGroupTooltips(); }

CCommGroupState ProgramCommLayerHost::GroupState() { return CommLayerOwn::GroupState(); }

void ProgramCommLayerHost::GroupAction(CommGroupAction action, std::uint32_t cityId, const CString& location) {
  CommLayerOwn::GroupAction(action, cityId, location);
}

// The event has a single owner, so it must be moved on; a unique_ptr cannot be copied. Its deleter
// is a function pointer stored beside it, which means the event is still released by the function
// its creator chose.
void ProgramCommLayerHost::ExecuteAfterLogin(std::unique_ptr<Vekra::CHLEvent, void (*)(Vekra::CHLEvent*)> event) {
  CommLayerOwn::ExecuteAfterLogin(std::move(event));
}

void ProgramCommLayerHost::OpenExternalUrl(const CString& url) { CommLayerOwn::OpenExternalUrl(url); }

void ProgramCommLayerHost::StartInWebView(const CString& url) { CommLayerOwn::StartInWebView(url); }

int ProgramCommLayerHost::PageRendererCount() { return CommLayerOwn::PageRendererCount(); }

// New graphics levels from the preferences change how many thumbnails the city may keep.
void ProgramCommLayerHost::ResetCityCacheLimits() {
  // Without a controller there are no limits to reset, and the call is ignored.
  if (CMainController::HasInstance()) CMainController::GetInstance()->DoResetCityCacheLimits();
}

void ProgramCommLayerHost::SetTextureCacheBounds(std::uint64_t limit, std::uint64_t reduction) {
  CommLayerOwn::SetTextureCacheBounds(limit, reduction);
}

// The adult-content choice changes what the history and bookmark menus show.
void ProgramCommLayerHost::RefreshMenus() {
  // The history menu is rebuilt only if its manager already exists, whereas the bookmark menu and
  // the saved places are handled on every call.
  if (CHistoryManager::HasInstance()) CHistoryManager::GetInstance()->RebuildMenu();
  ::RebuildBookmarkMenus();
  SaveMyPlaces();
  // Windows does not repaint a menu bar by itself when its menus change, so this comes last, after
  // the rebuilding. The main window can be null, in which case there is no bar to draw.
  if (CWnd* main = AfxGetMainWnd()) main->DrawMenuBar();
}

void ProgramCommLayerHost::ApplyProxy(const CProxyChoice& choice) { CommLayerOwn::ApplyProxy(choice); }

// Once the controller is made its loader stops with the generator; before, only a renderer client
// that was made has anything to stop.
void ProgramCommLayerHost::StopGeneration() {
  // At most one branch runs, and the loader has priority: when both objects exist, the generator
  // manager is not called from here but left to StopCityGeneration. With neither made, nothing
  // happens.
  if (CCityLoad::HasInstance())
    StopCityGeneration(CCityLoad::GetInstance()->Loader());
  else if (CGeneratorManager::HasInstance())
    CGeneratorManager::GetInstance()->StopGeneration();
}

void ProgramCommLayerHost::StopCityRequests() { CommLayerOwn::StopCityRequests(); }

bool ProgramCommLayerHost::ConfirmCityWarning() { return ShowVillageWarningDialog(false); }

void ProgramCommLayerHost::BuildRoom() { BuildRoomIntoTemplateCity(); }

}  // namespace controller
