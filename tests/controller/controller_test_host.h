// The controller's host in tests: a real controller::Host whose answers a test sets one by one.
// Each method calls the member of the same name when the test set it; otherwise it gives the
// documented default: a step does nothing; a question answers no, 0 or null, except that the
// idle wait polls the keys, a segment is free, no movement button is active (kAreaNone) and
// hiding the movement buttons hides the controller's own (showing them is left to the test); the
// city's questions and steps are the controller's own scene answers (CityScene), which answer
// none while no scene is installed; a quad's placement and history entry are read off the quad.
// Before each test the shared host is installed with no member set.
#pragma once

#include <cstdint>
#include <functional>

#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "core/host_slot.h"

namespace vektest {

class ControllerTestHost final : public controller::Host {
public:
  std::function<bool()> noCapping;
  std::function<bool()> mouseCaptured;
  std::function<bool()> keysTo2D;
  std::function<bool()> keyPollingDuringWait;
  std::function<void()> renderFailed;
  std::function<void(int)> setStatusMessage;
  std::function<int()> statusMessageLastDrawn;
  std::function<void(int)> setStatusMessageLastDrawn;
  std::function<int()> applicationState;
  std::function<void(bool)> setQuit;
  std::function<HWND()> mainWindow;
  std::function<int()> userInterfaceActiveArea;
  std::function<void(bool)> showMovementButtons;
  std::function<bool(const CCityQuad*, CString&, CString&, std::int32_t&)> historyPlace;
  std::function<void(float)> pollKeyboard;
  std::function<void()> pollKeySlots;
  std::function<bool(int, float*)> keyAction;
  std::function<bool()> interfaceDialogHasKeyFocus;
  std::function<void()> recorderStep;
  std::function<void()> tooltipCheckHide;
  std::function<void()> tooltipUpdate;
  std::function<void(float)> groupPlayersTick;
  std::function<void(HWND, CCityQuad*, float)> videoQuadsFrameMove;
  std::function<void(float)> trackMouse;
  std::function<void(float)> tourStep;
  std::function<void(float)> updateMouse;
  std::function<void()> stopTaxiRide;
  std::function<void()> stopAnyUserMovement;
  std::function<void(bool)> selectCityUpdatePeriods;
  std::function<void()> showNoControlWarning;
  std::function<void(float)> taxiStep;
  std::function<void(float)> detectFocus;
  std::function<void(float)> hover;
  std::function<void(float)> trackQuadViews;
  std::function<void()> checkSignalUserPosition;
  std::function<void(float)> musicAdvance;
  std::function<void(float)> accountArrival;
  std::function<bool()> hoverOverGroupsInterface;
  std::function<bool(int, int, bool*, CCityQuad**, bool*, int*)> hoverPick;
  std::function<void(CCityQuad*, int)> highlightQuad;
  std::function<void(float)> citySkippedTime;
  std::function<void(IDirect3DDevice8*, float)> updatePageTextures;
  std::function<void(bool)> cityHint;
  std::function<void()> releaseLoadQueues;
  std::function<void()> resetLoadState;
  std::function<void()> resetInterfaceLayer;
  std::function<void(const CVector3&)> recentrePageGeneration;
  std::function<void(int, int)> setGeneratorSlots;
  std::function<void(float)> setCityXs;
  std::function<void()> stopVideo;
  std::function<void()> initVideoQuads;
  std::function<void()> resetVideoQuads;
  std::function<void(C3DObject*)> recordVisibleQuad;
  std::function<bool(CFocusQuadStatus&)> focusQuadStatus;
  std::function<bool(C3DObject*, CQuadShareInfo&)> describeQuadItem;
  std::function<std::int32_t()> currentCityId;
  std::function<void()> hoverReset;
  std::function<void(std::uint32_t, bool)> clearCityItemFlagsMask;
  std::function<bool(CVector3&, CVector3&)> cityBounds;
  std::function<CCityQuad*(std::int32_t)> findQuad;
  std::function<bool(const CCityQuad*, CQuadPlacement&)> quadPlacement;
  std::function<std::int32_t()> startQuadId;
  std::function<bool(const CVector3&)> startPositionBlocked;
  std::function<bool(const CVector3&, const CVector3&)> isSegmentFree;
  std::function<bool(CVector3&)> firstLegPoint;
  std::function<void(const CVector3&, const CVector3&, int, bool, bool)> placeOwnAvatar;
  std::function<bool()> followsGroupLeader;
  std::function<void(bool)> setOwnAvatarFollow;
  std::function<void()> prepareCityTables;
  std::function<void()> applyStartupPaths;
  std::function<void()> updateResManBasePath;

  bool NoCapping() override;
  bool MouseCaptured() override;
  bool KeysTo2D() override;
  bool KeyPollingDuringWait() override;
  void RenderFailed() override;
  void SetStatusMessage(int message) override;
  int StatusMessageLastDrawn() override;
  void SetStatusMessageLastDrawn(int message) override;
  int ApplicationState() override;
  void SetQuit(bool quit) override;
  HWND MainWindow() override;
  HWND GraphNotifyWindow() override;
  int UserInterfaceActiveArea() override;
  void ShowMovementButtons(bool show) override;
  bool HistoryPlace(const CCityQuad* quad, CString& name, CString& tooltip, std::int32_t& quadId) override;
  void PollKeyboard(float seconds) override;
  void PollKeySlots() override;
  bool KeyAction(int action, float* held) override;
  bool InterfaceDialogHasKeyFocus() override;
  void RecorderStep() override;
  void TooltipCheckHide() override;
  void TooltipUpdate() override;
  void GroupPlayersTick(float elapsed) override;
  void VideoQuadsFrameMove(HWND window, CCityQuad* focus, float elapsed) override;
  void TrackMouse(float elapsed) override;
  void TourStep(float dt) override;
  void UpdateMouse(float dt) override;
  void StopTaxiRide() override;
  void StopAnyUserMovement() override;
  void SelectCityUpdatePeriods(bool turning) override;
  void ShowNoControlWarning() override;
  void TaxiStep(float dt) override;
  void DetectFocus(float dt) override;
  void Hover(float dt) override;
  void TrackQuadViews(float dt) override;
  void CheckSignalUserPosition() override;
  void MusicAdvance(float seconds) override;
  void AccountArrival(float dt) override;
  bool HoverOverGroupsInterface() override;
  bool HoverPick(int x, int y, bool* hit, CCityQuad** quad, bool* clickable, int* kind) override;
  void HighlightQuad(CCityQuad* quad, int visibility) override;
  void CitySkippedTime(float seconds) override;
  void UpdatePageTextures(IDirect3DDevice8* device, float step) override;
  void CityHint(bool hint) override;
  void ReleaseLoadQueues() override;
  void ResetLoadState() override;
  void ResetInterfaceLayer() override;
  void RecentrePageGeneration(const CVector3& eye) override;
  void SetGeneratorSlots(int first, int second) override;
  void SetCityXs(float xs) override;
  void StopVideo() override;
  void InitVideoQuads() override;
  void ResetVideoQuads() override;
  void RecordVisibleQuad(C3DObject* object) override;
  bool FocusQuadStatus(CFocusQuadStatus& status) override;
  bool DescribeQuadItem(C3DObject* item, CQuadShareInfo& info) override;
  std::int32_t CurrentCityId() override;
  void HoverReset() override;
  void ClearCityItemFlagsMask(std::uint32_t mask, bool takeLock) override;
  bool CityBounds(CVector3& min, CVector3& max) override;
  CCityQuad* FindQuad(std::int32_t id) override;
  bool QuadPlacement(const CCityQuad* quad, CQuadPlacement& placement) override;
  std::int32_t StartQuadId() override;
  bool StartPositionBlocked(const CVector3& position) override;
  bool IsSegmentFree(const CVector3& from, const CVector3& to) override;
  bool FirstLegPoint(CVector3& point) override;
  void PlaceOwnAvatar(const CVector3& position, const CVector3& facing, int viewType, bool buttons, bool walking) override;
  bool FollowsGroupLeader() override;
  void SetOwnAvatarFollow(bool follow) override;
  void PrepareCityTables() override;
  void ApplyStartupPaths() override;
  void UpdateResManBasePath() override;

  // Every member unset again.
  void Reset();
};

// The shared test host, installed before each test.
ControllerTestHost& TestControllerHost();

// Installs a host of an interface for the scope and puts back the one installed before.
template <class Host>
class ScopedHost {
public:
  explicit ScopedHost(Host& host) : m_previous(HostSlot<Host>::Install(host)) {}
  ~ScopedHost() {
    if (m_previous != nullptr) HostSlot<Host>::Install(*m_previous);
  }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

private:
  Host* m_previous;
};
using ScopedControllerHost = ScopedHost<controller::Host>;

}  // namespace vektest
