// controller::CommLayerHost: what the interface communication layer asks of the main view, the
// menus and toolbars, the dialogs, the party, the city loader and the network users. The program
// implements every method once (program/comm_layer_host.h), so a link it lacks does not compile;
// where nothing above the controller decides, it gives the layer's own answer (CommLayerOwn).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/host_slot.h"
#include "controller/interface_comm_layer.h"

namespace controller {

class CommLayerHost {
public:
  // ---- the main view, menus and toolbar ----
  virtual void ToolbarUpdateBackground(int state) = 0;
  virtual void ToolbarSetAtAirport(bool atAirport) = 0;
  // The main menu's state call with its two values.
  virtual void UpdateMenuState(int a, int b) = 0;
  virtual void UpdateMenusForLoading(bool idle) = 0;
  // The bookmark menus (and the main menu's group items).
  virtual void RebuildBookmarkMenus() = 0;
  virtual void UpdateDemoMenuItem() = 0;
  virtual void RepaintWebTab() = 0;
  // The main toolbar marked for a redraw after a menu-state change.
  virtual void MarkToolbarDirty() = 0;
  virtual void SetApplicationFocus(bool active) = 0;
  virtual void EndSplash() = 0;
  // The per-place work of DoPrepareForNewLoad outside the controller.
  virtual void PrepareForNewLoad(bool leaveRoom) = 0;

  // ---- the city loader ----
  // Its result code and detail; false without a loader or a failed request.
  virtual bool LoaderResult(std::uint32_t* code, std::uint32_t* detail) = 0;
  // The thumbnails (resources of type 13) the reply announced, and those taken so far.
  virtual int LoaderAnnouncedItems() = 0;
  virtual int LoaderItemsTaken() = 0;
  // The two header values of the thumbnails cached for a city.
  virtual void CachedThumbnailStamp(int cityId, LONG* a, LONG* b) = 0;

  // ---- services ----
  virtual int LoginState() = 0;
  virtual std::uint64_t TotalPhysicalKB() = 0;
  // The size of the texture cache in bytes.
  virtual std::uint64_t TextureCacheBytes() = 0;
  virtual bool StartPageRenderers() = 0;
  virtual bool RequestUniverse(LONG language, LONG timeoutSeconds, bool cachedOnly) = 0;
  // A city (or template-city) request; *requestId takes the request's id (0: none).
  virtual bool SendCityRequest(bool templateCity, const std::wstring& url, const std::wstring& key, LONG cityId,
                               LONG language, LONG stampA, LONG stampB, bool cachedOnly, LONG* requestId) = 0;
  virtual bool SendTestPageRequest(const std::wstring& url) = 0;
  virtual void CloseTestPageRequest() = 0;
  // The airport becomes the default city and its address the default address.
  virtual void ApplyDefaultCity() = 0;
  virtual void AddUniverseCitiesToMyPlaces() = 0;
  virtual void CloseUniverseRequest() = 0;

  // ---- dialogs ----
  // The connection problem dialog: its buttons post what they do.
  virtual void RunConnectionProblemDialog() = 0;
  // The new-version question for a language: true when the user chose to upgrade; *mandated
  // tells whether the upgrade is required.
  virtual bool AskNewVersion(int language, bool* mandated) = 0;
  // Dialog 19 with its text index: true for "Open room".
  virtual bool RunPartyRoomChoice(int textIndex) = 0;
  virtual void RunPreferences(PreferencesValues& values) = 0;
  virtual void HideGroupTooltips() = 0;
  virtual CCommGroupState GroupState() = 0;
  virtual void GroupAction(CommGroupAction action, std::uint32_t cityId, const CString& location) = 0;
  // Raises the event again after login.
  virtual void ExecuteAfterLogin(std::unique_ptr<Vekra::CHLEvent, void (*)(Vekra::CHLEvent*)> event) = 0;
  // Opens an http(s) address in the desktop's browser.
  virtual void OpenExternalUrl(const CString& url) = 0;
  // The main view starts in the web view with the address.
  virtual void StartInWebView(const CString& url) = 0;
  // The content warning of the city (or room's template city) just loaded: true when the user
  // enters it.
  virtual bool ConfirmCityWarning() = 0;

  // ---- the city scene ----
  // The room read last takes over the quads of its template city that it names.
  virtual void BuildRoom() = 0;

  // ---- Preferences applied ----
  virtual int PageRendererCount() = 0;
  virtual void ResetCityCacheLimits() = 0;
  virtual void SetTextureCacheBounds(std::uint64_t limit, std::uint64_t reduction) = 0;
  // After the adult-content choice changed: the history and bookmark menus, My Places saved.
  virtual void RefreshMenus() = 0;
  // Every network user takes the proxy.
  virtual void ApplyProxy(const CProxyChoice& choice) = 0;

  // ---- stopping ----
  virtual void StopGeneration() = 0;
  virtual void StopCityRequests() = 0;

protected:
  ~CommLayerHost() = default;
};

// The layer's own answers, for the hosts that leave a question to the controller and below.
namespace CommLayerOwn {
void UpdateMenusForLoading(bool idle);
void RebuildBookmarkMenus();
// The demo item enabled while the default demo was found.
void UpdateDemoMenuItem();
// The main view's own focus call.
void SetApplicationFocus(bool active);
void EndSplash();
int LoaderAnnouncedItems();
int LoaderItemsTaken();
// From the current city's thumbnail store; unchanged without a city.
void CachedThumbnailStamp(int cityId, LONG* a, LONG* b);
// The login manager's.
int LoginState();
// The machine's, in KB.
std::uint64_t TotalPhysicalKB();
std::uint64_t TextureCacheBytes();
bool StartPageRenderers();
bool RequestUniverse(LONG language, LONG timeoutSeconds, bool cachedOnly);
bool SendCityRequest(bool templateCity, const std::wstring& url, const std::wstring& key, LONG cityId, LONG language,
                     LONG stampA, LONG stampB, bool cachedOnly, LONG* requestId);
bool SendTestPageRequest(const std::wstring& url);
void CloseTestPageRequest();
void CloseUniverseRequest();
// The Preferences dialog, modal.
void RunPreferences(PreferencesValues& values);
// The party object's.
CCommGroupState GroupState();
void GroupAction(CommGroupAction action, std::uint32_t cityId, const CString& location);
void ExecuteAfterLogin(std::unique_ptr<Vekra::CHLEvent, void (*)(Vekra::CHLEvent*)> event);
// xdg-open, by argument vector.
void OpenExternalUrl(const CString& url);
void StartInWebView(const CString& url);
// The page renderers the settings ask for (Xs), at least one.
int PageRendererCount();
void SetTextureCacheBounds(std::uint64_t limit, std::uint64_t reduction);
// The program's own network users.
void ApplyProxy(const CProxyChoice& choice);
void StopCityRequests();
}  // namespace CommLayerOwn

// Installs the host the layer calls (returning the one before, null: none) and reads it; a call
// before start-up installs one ends the process with a message.
inline CommLayerHost* InstallCommLayerHost(CommLayerHost& host) { return HostSlot<CommLayerHost>::Install(host); }
inline CommLayerHost& TheCommLayerHost() { return HostSlot<CommLayerHost>::Get("the communication layer"); }

}  // namespace controller
