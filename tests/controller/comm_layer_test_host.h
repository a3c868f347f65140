// The communication layer's host in tests: a real controller::CommLayerHost whose answers a test
// sets one by one. Each method calls the member of the same name when the test set it; otherwise
// a menu, toolbar, dialog or party step does nothing and a question answers no (the new-version
// and party-room questions, the loader's result), and every other method gives the layer's own
// answer (controller::CommLayerOwn), as the program does; the city's warning is entered and the
// room is built as the program builds it. A city request hook leaves the request
// id 0. Before each test the shared host is installed with no member set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controller/comm_layer_host.h"

namespace vektest {

class CommLayerTestHost final : public controller::CommLayerHost {
public:
  std::function<void(int)> toolbarUpdateBackground;
  std::function<void(bool)> toolbarSetAtAirport;
  std::function<void(int, int)> updateMenuState;
  std::function<void(bool)> updateMenusForLoading;
  std::function<void()> rebuildBookmarkMenus;
  std::function<void()> updateDemoMenuItem;
  std::function<void()> repaintWebTab;
  std::function<void()> markToolbarDirty;
  std::function<void(bool)> setApplicationFocus;
  std::function<void()> endSplash;
  std::function<void(bool)> prepareForNewLoad;
  std::function<bool(std::uint32_t*, std::uint32_t*)> loaderResult;
  std::function<int()> loaderAnnouncedItems;
  std::function<int()> loaderItemsTaken;
  std::function<void(int, LONG*, LONG*)> cachedThumbnailStamp;
  std::function<int()> loginState;
  std::function<std::uint64_t()> totalPhysicalKB;
  std::function<std::uint64_t()> textureCacheBytes;
  std::function<bool()> startPageRenderers;
  std::function<bool(LONG, LONG, bool)> requestUniverse;
  std::function<bool(bool, const std::wstring&, const std::wstring&, LONG, LONG, LONG, LONG, bool)> sendCityRequest;
  std::function<bool(const std::wstring&)> sendTestPageRequest;
  std::function<void()> closeTestPageRequest;
  std::function<void()> applyDefaultCity;
  std::function<void()> addUniverseCitiesToMyPlaces;
  std::function<void()> closeUniverseRequest;
  std::function<void()> runConnectionProblemDialog;
  std::function<bool(int, bool*)> askNewVersion;
  std::function<bool(int)> runPartyRoomChoice;
  std::function<void(PreferencesValues&)> runPreferences;
  std::function<void()> hideGroupTooltips;
  std::function<CCommGroupState()> groupState;
  std::function<void(CommGroupAction, std::uint32_t, const CString&)> groupAction;
  std::function<void(std::unique_ptr<Vekra::CHLEvent, void (*)(Vekra::CHLEvent*)>)> executeAfterLogin;
  std::function<void(const CString&)> openExternalUrl;
  std::function<void(const CString&)> startInWebView;
  std::function<bool()> confirmCityWarning;
  std::function<void()> buildRoom;
  std::function<int()> pageRendererCount;
  std::function<void()> resetCityCacheLimits;
  std::function<void(std::uint64_t, std::uint64_t)> setTextureCacheBounds;
  std::function<void()> refreshMenus;
  std::function<void(const CProxyChoice&)> applyProxy;
  std::function<void()> stopGeneration;
  std::function<void()> stopCityRequests;

  void ToolbarUpdateBackground(int state) override;
  void ToolbarSetAtAirport(bool atAirport) override;
  void UpdateMenuState(int a, int b) override;
  void UpdateMenusForLoading(bool idle) override;
  void RebuildBookmarkMenus() override;
  void UpdateDemoMenuItem() override;
  void RepaintWebTab() override;
  void MarkToolbarDirty() override;
  void SetApplicationFocus(bool active) override;
  void EndSplash() override;
  void PrepareForNewLoad(bool leaveRoom) override;
  bool LoaderResult(std::uint32_t* code, std::uint32_t* detail) override;
  int LoaderAnnouncedItems() override;
  int LoaderItemsTaken() override;
  void CachedThumbnailStamp(int cityId, LONG* a, LONG* b) override;
  int LoginState() override;
  std::uint64_t TotalPhysicalKB() override;
  std::uint64_t TextureCacheBytes() override;
  bool StartPageRenderers() override;
  bool RequestUniverse(LONG language, LONG timeoutSeconds, bool cachedOnly) override;
  bool SendCityRequest(bool templateCity, const std::wstring& url, const std::wstring& key, LONG cityId, LONG language, LONG stampA, LONG stampB, bool cachedOnly, LONG* requestId) override;
  bool SendTestPageRequest(const std::wstring& url) override;
  void CloseTestPageRequest() override;
  void ApplyDefaultCity() override;
  void AddUniverseCitiesToMyPlaces() override;
  void CloseUniverseRequest() override;
  void RunConnectionProblemDialog() override;
  bool AskNewVersion(int language, bool* mandated) override;
  bool RunPartyRoomChoice(int textIndex) override;
  void RunPreferences(PreferencesValues& values) override;
  void HideGroupTooltips() override;
  CCommGroupState GroupState() override;
  void GroupAction(CommGroupAction action, std::uint32_t cityId, const CString& location) override;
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

  // Every member unset again.
  void Reset();
};

// The shared test host, installed before each test.
CommLayerTestHost& TestCommLayerHost();

}  // namespace vektest
