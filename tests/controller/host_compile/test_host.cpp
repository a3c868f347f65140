// A host of the controller as a test would write it. Compiled with LEAVE_OUT_ONE_METHOD it lacks
// the tour step and must not compile: a link the host does not give is a compile error.
#include "controller/controller_host.h"

namespace {

// Overrides the whole interface with the smallest possible bodies: actions do nothing and
// questions answer false, 0 or null. The override keyword also guards signatures, so a method
// renamed or given other parameters in the interface stops this file from compiling. A new pure
// virtual method there needs an override here as well.
class CompleteHost final : public controller::Host {
public:
  bool NoCapping() override { return false; }
  bool MouseCaptured() override { return false; }
  bool KeysTo2D() override { return false; }
  bool KeyPollingDuringWait() override { return false; }
  void RenderFailed() override {}
  void SetStatusMessage(int) override {}
  int StatusMessageLastDrawn() override { return 0; }
  void SetStatusMessageLastDrawn(int) override {}
  int ApplicationState() override { return 0; }
  void SetQuit(bool) override {}
  HWND MainWindow() override { return nullptr; }
  HWND GraphNotifyWindow() override { return nullptr; }
  int UserInterfaceActiveArea() override { return 0; }
  void ShowMovementButtons(bool) override {}
  // Returns false and leaves the name, tooltip and id as the caller passed them.
  bool HistoryPlace(const CCityQuad*, CString&, CString&, std::int32_t&) override { return false; }
  void PollKeyboard(float) override {}
  void PollKeySlots() override {}
  bool KeyAction(int, float*) override { return false; }
  bool InterfaceDialogHasKeyFocus() override { return false; }
  void RecorderStep() override {}
  void TooltipCheckHide() override {}
  void TooltipUpdate() override {}
  void GroupPlayersTick(float) override {}
  void VideoQuadsFrameMove(HWND, CCityQuad*, float) override {}
  void TrackMouse(float) override {}
#ifndef LEAVE_OUT_ONE_METHOD
  // Without this override the class stays abstract. The class definition alone would still be
  // accepted; it is the object created in main that the compiler then rejects.
  void TourStep(float) override {}
#endif
  void UpdateMouse(float) override {}
  void StopTaxiRide() override {}
  void StopAnyUserMovement() override {}
  void SelectCityUpdatePeriods(bool) override {}
  void ShowNoControlWarning() override {}
  void TaxiStep(float) override {}
  void DetectFocus(float) override {}
  void Hover(float) override {}
  void TrackQuadViews(float) override {}
  void CheckSignalUserPosition() override {}
  void MusicAdvance(float) override {}
  void AccountArrival(float) override {}
  bool HoverOverGroupsInterface() override { return false; }
  // None of the four outputs is written, so after the false result they hold whatever the caller
  // had put there.
  bool HoverPick(int, int, bool*, CCityQuad**, bool*, int*) override { return false; }
  void HighlightQuad(CCityQuad*, int) override {}
  void CitySkippedTime(float) override {}
  void UpdatePageTextures(IDirect3DDevice8*, float) override {}
  void CityHint(bool) override {}
  void ReleaseLoadQueues() override {}
  void ResetLoadState() override {}
  void ResetInterfaceLayer() override {}
  void RecentrePageGeneration(const CVector3&) override {}
  void SetGeneratorSlots(int, int) override {}
  void SetCityXs(float) override {}
  void StopVideo() override {}
  void InitVideoQuads() override {}
  void ResetVideoQuads() override {}
  void RecordVisibleQuad(C3DObject*) override {}
  bool FocusQuadStatus(CFocusQuadStatus&) override { return false; }
  bool DescribeQuadItem(C3DObject*, CQuadShareInfo&) override { return false; }
  std::int32_t CurrentCityId() override { return 0; }
  void HoverReset() override {}
  void ClearCityItemFlagsMask(std::uint32_t, bool) override {}
  bool CityBounds(CVector3&, CVector3&) override { return false; }
  // Null stands for a quad that was not found, whatever id is asked for.
  CCityQuad* FindQuad(std::int32_t) override { return nullptr; }
  bool QuadPlacement(const CCityQuad*, CQuadPlacement&) override { return false; }
  std::int32_t StartQuadId() override { return 0; }
  bool StartPositionBlocked(const CVector3&) override { return false; }
  bool IsSegmentFree(const CVector3&, const CVector3&) override { return false; }
  bool FirstLegPoint(CVector3&) override { return false; }
  void PlaceOwnAvatar(const CVector3&, const CVector3&, int, bool, bool) override {}
  bool FollowsGroupLeader() override { return false; }
  void SetOwnAvatarFollow(bool) override {}
  void PrepareCityTables() override {}
  void ApplyStartupPaths() override {}
  void UpdateResManBasePath() override {}
};

}  // namespace

// Creating the object is the real check, because only a class with no pure virtual method left can
// be instantiated. Running the program adds little.
int main() {
  CompleteHost host;
  // Going through the base reference also shows that the host converts to the interface and that
  // calls reach the overrides.
  controller::Host& asHost = host;
  // StartQuadId answers 0 here, so the process ends with the success code.
  return asHost.StartQuadId();
}
