// The program's host of the interface communication layer: the main view's menus and toolbar, the
// dialogs, the city loader's result and the generator's stop; the rest is the layer's own answer.
#pragma once

#include "controller/comm_layer_host.h"

namespace controller {

// The layer sees only the CommLayerHost interface, so a method added there needs its override
// here, and the class is final. It has no fields; one shared object is enough, and
// InstallCommLayerServices hands it to the layer.
class ProgramCommLayerHost final : public CommLayerHost {
public:
  void ToolbarUpdateBackground(int state) override;
  void ToolbarSetAtAirport(bool atAirport) override;
  // Both values are read as flags, non-zero meaning true.
  void UpdateMenuState(int a, int b) override;
  void UpdateMenusForLoading(bool idle) override;
  void RebuildBookmarkMenus() override;
  void UpdateDemoMenuItem() override;
  void RepaintWebTab() override;
  void MarkToolbarDirty() override;
  void SetApplicationFocus(bool active) override;
  void EndSplash() override;
  // Either value of leaveRoom has the same effect in this host, a redraw of the toolbar's items.
  void PrepareForNewLoad(bool leaveRoom) override;
  // The outputs are valid only after a true result; on false they keep what the caller put there.
  bool LoaderResult(std::uint32_t* code, std::uint32_t* detail) override;
  int LoaderAnnouncedItems() override;
  int LoaderItemsTaken() override;
  void CachedThumbnailStamp(int cityId, LONG* a, LONG* b) override;
  int LoginState() override;
  // Going by the names, this figure is in KB and the next in bytes, so convert before comparing:
  // 1,024 KB equals 1,048,576 bytes.
  std::uint64_t TotalPhysicalKB() override;
  std::uint64_t TextureCacheBytes() override;
  bool StartPageRenderers() override;
  bool RequestUniverse(LONG language, LONG timeoutSeconds, bool cachedOnly) override;
  bool SendCityRequest(bool templateCity, const std::wstring& url, const std::wstring& key, LONG cityId, LONG language,
                       LONG stampA, LONG stampB, bool cachedOnly, LONG* requestId) override;
  bool SendTestPageRequest(const std::wstring& url) override;
  void CloseTestPageRequest() override;
  void ApplyDefaultCity() override;
  void AddUniverseCitiesToMyPlaces() override;
  void CloseUniverseRequest() override;
  void RunConnectionProblemDialog() override;
  // Returns whether the user accepted; mandated is optional and may be null.
  bool AskNewVersion(int language, bool* mandated) override;
  bool RunPartyRoomChoice(int textIndex) override;
  void RunPreferences(PreferencesValues& values) override;
  void HideGroupTooltips() override;
  CCommGroupState GroupState() override;
  void GroupAction(CommGroupAction action, std::uint32_t cityId, const CString& location) override;
  // Takes ownership of the event together with its deleter, so the caller must not use or free it
  // afterwards.
  void ExecuteAfterLogin(std::unique_ptr<Vekra::CHLEvent, void (*)(Vekra::CHLEvent*)> event) override;
  void OpenExternalUrl(const CString& url) override;
  void StartInWebView(const CString& url) override;
  bool ConfirmCityWarning() override;
  void BuildRoom() override;
  int PageRendererCount() override;
  void ResetCityCacheLimits() override;
  void SetTextureCacheBounds(std::uint64_t limit, std::uint64_t reduction) override;
  void RefreshMenus() override;
  void ApplyProxy(const CProxyChoice& choice) override;
  void StopGeneration() override;
  void StopCityRequests() override;
};

// The one the program installs at start-up.
ProgramCommLayerHost& TheProgramCommLayerHost();

}  // namespace controller
