// The program's controller host: every question and step the controller leaves to the parts above
// it, answered by the view, the input side, the city scene, the 3D interface, the groups, the
// music and the recorder.
#pragma once

#include "controller/controller_host.h"

namespace controller {

// Answers the controller's calls by forwarding them to whichever part of the program owns the
// matter: application globals, the city scene, the 3D interface, or the controller itself. The
// class has no fields, so one static instance serves the whole run. Calls that lead back into the
// controller look it up each time and do nothing while none exists, so the host can be installed
// before the controller is made.
class ProgramHost : public Host {
public:
  // The environment is read at the first call and the answer kept; a later change to the variable
  // has no effect. Just the exact value "1" lifts the cap.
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
  // Prefers the view's window and falls back to the main window while the view or its window does
  // not exist.
  HWND GraphNotifyWindow() override;
  int UserInterfaceActiveArea() override;
  void ShowMovementButtons(bool show) override;
  bool HistoryPlace(const CCityQuad* quad, CString& name, CString& tooltip, std::int32_t& quadId) override;
  void PollKeyboard(float seconds) override;
  void PollKeySlots() override;
  // `held` may be null. Otherwise it receives the held time whether or not the key is down now.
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
  // Holds the item lock just while the page texture's state is looked up; it is released before
  // the statistics manager is called.
  void RecordVisibleQuad(C3DObject* object) override;
  // False without a focus quad, with `status` left untouched. A quad whose item is not loaded
  // still gives true, with item flags 0.
  bool FocusQuadStatus(CFocusQuadStatus& status) override;
  bool DescribeQuadItem(C3DObject* item, CQuadShareInfo& info) override;
  std::int32_t CurrentCityId() override;
  void HoverReset() override;
  // Clears the bits that are set in `mask`: flags 0x86 with mask 0x80 become 0x06. With `takeLock`
  // false the table is walked without taking the city items' lock here.
  void ClearCityItemFlagsMask(std::uint32_t mask, bool takeLock) override;
  bool CityBounds(CVector3& min, CVector3& max) override;
  CCityQuad* FindQuad(std::int32_t id) override;
  bool QuadPlacement(const CCityQuad* quad, CQuadPlacement& placement) override;
  std::int32_t StartQuadId() override;
  bool StartPositionBlocked(const CVector3& position) override;
  bool IsSegmentFree(const CVector3& from, const CVector3& to) override;
  bool FirstLegPoint(CVector3& point) override;
  void PlaceOwnAvatar(const CVector3& position, const CVector3& facing, int viewType, bool buttons,
                      bool walking) override;
  bool FollowsGroupLeader() override;
  void SetOwnAvatarFollow(bool follow) override;
  void PrepareCityTables() override;
  void ApplyStartupPaths() override;
  void UpdateResManBasePath() override;
};

}  // namespace controller

// Installs the one program host of the controller (and the tour's question of the movement links).
void InstallProgramControllerHost();
