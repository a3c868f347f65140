/*
 * Lets tests stand in for the surroundings the controller calls. Each forwarding method looks for
 * a hook of its own: a set hook takes the call, and an unset one leads to a default. The default
 * is a neutral value or no action, except that several scene queries and actions go on to the real
 * CityScene functions. All callers share the one host from TestControllerHost, so a hook stays in
 * force until it is replaced or Reset drops them all.
 */
#include "tests/controller/controller_test_host.h"

#include "controller/city_scene_links.h"
#include "controller/controller_input.h"
#include "controller/user_interface.h"

namespace vektest {

bool ControllerTestHost::NoCapping() { return noCapping ? noCapping() : false; }

bool ControllerTestHost::MouseCaptured() { return mouseCaptured ? mouseCaptured() : false; }

bool ControllerTestHost::KeysTo2D() { return keysTo2D ? keysTo2D() : false; }

// Defaults to true, unlike the neighbouring yes-or-no queries, so polling during a wait goes on
// unless a test turns it off.
bool ControllerTestHost::KeyPollingDuringWait() { return keyPollingDuringWait ? keyPollingDuringWait() : true; }

void ControllerTestHost::RenderFailed() {
  if (renderFailed) renderFailed();
}

// Without a hook the message is dropped and not remembered. StatusMessageLastDrawn keeps answering
// 0 afterwards, so a test that needs the two to agree has to set both hooks over a shared
// variable.
void ControllerTestHost::SetStatusMessage(int message) {
  if (setStatusMessage) setStatusMessage(message);
}

int ControllerTestHost::StatusMessageLastDrawn() { return statusMessageLastDrawn ? statusMessageLastDrawn() : 0; }

void ControllerTestHost::SetStatusMessageLastDrawn(int message) {
  if (setStatusMessageLastDrawn) setStatusMessageLastDrawn(message);
}

int ControllerTestHost::ApplicationState() { return applicationState ? applicationState() : 0; }

// Unhooked, a request to quit has no effect, so a test that expects one must record it here.
void ControllerTestHost::SetQuit(bool quit) {
  if (setQuit) setQuit(quit);
}

HWND ControllerTestHost::MainWindow() { return mainWindow ? mainWindow() : nullptr; }
// Has no hook of its own: whatever mainWindow returns serves both, and without it both are null.
HWND ControllerTestHost::GraphNotifyWindow() { return MainWindow(); }

int ControllerTestHost::UserInterfaceActiveArea() { return userInterfaceActiveArea ? userInterfaceActiveArea() : CUserInterface::kAreaNone; }

// Unhooked, only hiding reaches the real function; a request to show is dropped. The leading :: is
// needed, because the bare name would find this method again and recurse without end.
void ControllerTestHost::ShowMovementButtons(bool show) {
  if (showMovementButtons)
    showMovementButtons(show);
  else if (!show)
    ::ShowMovementButtons(false);
}

// The hook replaces the scene's lookup altogether, so it has to fill name, tooltip and quadId
// itself when it returns true.
bool ControllerTestHost::HistoryPlace(const CCityQuad* quad, CString& name, CString& tooltip, std::int32_t& quadId) { return historyPlace ? historyPlace(quad, name, tooltip, quadId) : CityScene::HistoryPlace(quad, name, tooltip, quadId); }

void ControllerTestHost::PollKeyboard(float seconds) {
  if (pollKeyboard) pollKeyboard(seconds);
}

void ControllerTestHost::PollKeySlots() {
  if (pollKeySlots) pollKeySlots();
}

// With no hook no action is held, and held is left unwritten, so a caller may read it only after a
// true result.
bool ControllerTestHost::KeyAction(int action, float* held) { return keyAction ? keyAction(action, held) : false; }

bool ControllerTestHost::InterfaceDialogHasKeyFocus() { return interfaceDialogHasKeyFocus ? interfaceDialogHasKeyFocus() : false; }

void ControllerTestHost::RecorderStep() {
  if (recorderStep) recorderStep();
}

void ControllerTestHost::TooltipCheckHide() {
  if (tooltipCheckHide) tooltipCheckHide();
}

void ControllerTestHost::TooltipUpdate() {
  if (tooltipUpdate) tooltipUpdate();
}

void ControllerTestHost::GroupPlayersTick(float elapsed) {
  if (groupPlayersTick) groupPlayersTick(elapsed);
}

void ControllerTestHost::VideoQuadsFrameMove(HWND window, CCityQuad* focus, float elapsed) {
  if (videoQuadsFrameMove) videoQuadsFrameMove(window, focus, elapsed);
}

void ControllerTestHost::TrackMouse(float elapsed) {
  if (trackMouse) trackMouse(elapsed);
}

void ControllerTestHost::TourStep(float dt) {
  if (tourStep) tourStep(dt);
}

void ControllerTestHost::UpdateMouse(float dt) {
  if (updateMouse) updateMouse(dt);
}

void ControllerTestHost::StopTaxiRide() {
  if (stopTaxiRide) stopTaxiRide();
}

void ControllerTestHost::StopAnyUserMovement() {
  if (stopAnyUserMovement) stopAnyUserMovement();
}

void ControllerTestHost::SelectCityUpdatePeriods(bool turning) {
  if (selectCityUpdatePeriods) selectCityUpdatePeriods(turning);
}

void ControllerTestHost::ShowNoControlWarning() {
  if (showNoControlWarning) showNoControlWarning();
}

void ControllerTestHost::TaxiStep(float dt) {
  if (taxiStep) taxiStep(dt);
}

void ControllerTestHost::DetectFocus(float dt) {
  if (detectFocus) detectFocus(dt);
}

void ControllerTestHost::Hover(float dt) {
  if (hover) hover(dt);
}

void ControllerTestHost::TrackQuadViews(float dt) {
  if (trackQuadViews) trackQuadViews(dt);
}

void ControllerTestHost::CheckSignalUserPosition() {
  if (checkSignalUserPosition) checkSignalUserPosition();
}

void ControllerTestHost::MusicAdvance(float seconds) {
  if (musicAdvance) musicAdvance(seconds);
}

void ControllerTestHost::AccountArrival(float dt) {
  if (accountArrival) accountArrival(dt);
}

bool ControllerTestHost::HoverOverGroupsInterface() { return hoverOverGroupsInterface ? hoverOverGroupsInterface() : false; }

// The false default leaves all four outputs as the caller set them; a hook that reports a pick
// must write those the caller goes on to use.
bool ControllerTestHost::HoverPick(int x, int y, bool* hit, CCityQuad** quad, bool* clickable, int* kind) { return hoverPick ? hoverPick(x, y, hit, quad, clickable, kind) : false; }

void ControllerTestHost::HighlightQuad(CCityQuad* quad, int visibility) {
  if (highlightQuad) highlightQuad(quad, visibility);
}

void ControllerTestHost::CitySkippedTime(float seconds) {
  if (citySkippedTime) citySkippedTime(seconds);
}

// Falls through to the scene, so a test with linked city objects gets its real work unless it sets
// the hook.
void ControllerTestHost::UpdatePageTextures(IDirect3DDevice8* device, float step) {
  if (updatePageTextures) updatePageTextures(device, step);
  else CityScene::UpdatePageTextures(device, step);
}

void ControllerTestHost::CityHint(bool hint) {
  if (cityHint) cityHint(hint);
}

void ControllerTestHost::ReleaseLoadQueues() {
  if (releaseLoadQueues) releaseLoadQueues();
  else CityScene::ReleaseLoadQueues();
}

// Does nothing by default, unlike ReleaseLoadQueues above, which still reaches the scene. A test
// of a reset sees this step only through its hook.
void ControllerTestHost::ResetLoadState() {
  if (resetLoadState) resetLoadState();
}

void ControllerTestHost::ResetInterfaceLayer() {
  if (resetInterfaceLayer) resetInterfaceLayer();
}

// A hook here keeps the scene out entirely, which suits a test that only records the points. A
// test that checks the effect on a city must leave it unset and link a city instead.
void ControllerTestHost::RecentrePageGeneration(const CVector3& eye) {
  if (recentrePageGeneration) recentrePageGeneration(eye);
  else CityScene::RecentrePageGeneration(eye);
}

void ControllerTestHost::SetGeneratorSlots(int first, int second) {
  if (setGeneratorSlots) setGeneratorSlots(first, second);
}

void ControllerTestHost::SetCityXs(float xs) {
  if (setCityXs) setCityXs(xs);
}

void ControllerTestHost::StopVideo() {
  if (stopVideo) stopVideo();
  else CityScene::StopVideo();
}

// Start and reset are not symmetrical: unhooked, this one does nothing, while ResetVideoQuads
// still goes to the scene.
void ControllerTestHost::InitVideoQuads() {
  if (initVideoQuads) initVideoQuads();
}

void ControllerTestHost::ResetVideoQuads() {
  if (resetVideoQuads) resetVideoQuads();
  else CityScene::ResetVideoQuads();
}

void ControllerTestHost::RecordVisibleQuad(C3DObject* object) {
  if (recordVisibleQuad) recordVisibleQuad(object);
}

bool ControllerTestHost::FocusQuadStatus(CFocusQuadStatus& status) { return focusQuadStatus ? focusQuadStatus(status) : false; }

// False tells the caller that the item cannot be described. A test that counts pages must set this
// hook, or every item is passed over and the share stays 0.
bool ControllerTestHost::DescribeQuadItem(C3DObject* item, CQuadShareInfo& info) { return describeQuadItem ? describeQuadItem(item, info) : false; }

std::int32_t ControllerTestHost::CurrentCityId() { return currentCityId ? currentCityId() : CityScene::CurrentCityId(); }

void ControllerTestHost::HoverReset() {
  if (hoverReset) hoverReset();
}

void ControllerTestHost::ClearCityItemFlagsMask(std::uint32_t mask, bool takeLock) {
  if (clearCityItemFlagsMask) clearCityItemFlagsMask(mask, takeLock);
}

// The outputs come from either the hook or the scene, never from both, so a hook that returns true
// must set both corners.
bool ControllerTestHost::CityBounds(CVector3& min, CVector3& max) { return cityBounds ? cityBounds(min, max) : CityScene::CityBounds(min, max); }

// The pointer is handed on as it comes from the hook or the scene; the host neither owns nor
// checks it.
CCityQuad* ControllerTestHost::FindQuad(std::int32_t id) { return findQuad ? findQuad(id) : CityScene::FindQuad(id); }

bool ControllerTestHost::QuadPlacement(const CCityQuad* quad, CQuadPlacement& placement) { return quadPlacement ? quadPlacement(quad, placement) : CityScene::QuadPlacement(quad, placement); }

std::int32_t ControllerTestHost::StartQuadId() { return startQuadId ? startQuadId() : CityScene::StartQuadId(); }

bool ControllerTestHost::StartPositionBlocked(const CVector3& position) { return startPositionBlocked ? startPositionBlocked(position) : CityScene::StartPositionBlocked(position); }

// Unhooked, every segment counts as free, so movement is not blocked by geometry the test never
// built.
bool ControllerTestHost::IsSegmentFree(const CVector3& from, const CVector3& to) { return isSegmentFree ? isSegmentFree(from, to) : true; }

// The false default means there is no first leg, and point keeps the caller's value.
bool ControllerTestHost::FirstLegPoint(CVector3& point) { return firstLegPoint ? firstLegPoint(point) : false; }

void ControllerTestHost::PlaceOwnAvatar(const CVector3& position, const CVector3& facing, int viewType, bool buttons, bool walking) {
  if (placeOwnAvatar) placeOwnAvatar(position, facing, viewType, buttons, walking);
}

bool ControllerTestHost::FollowsGroupLeader() { return followsGroupLeader ? followsGroupLeader() : false; }

// The value is not stored, so FollowsGroupLeader does not change with it; a test that needs the
// pair to agree hooks both.
void ControllerTestHost::SetOwnAvatarFollow(bool follow) {
  if (setOwnAvatarFollow) setOwnAvatarFollow(follow);
}

void ControllerTestHost::PrepareCityTables() {
  if (prepareCityTables) prepareCityTables();
}

void ControllerTestHost::ApplyStartupPaths() {
  if (applyStartupPaths) applyStartupPaths();
}

void ControllerTestHost::UpdateResManBasePath() {
  if (updateResManBasePath) updateResManBasePath();
}

// Assigning a new host clears every hook in one step, including what the lambdas captured. A hook
// member added later is covered without a change here.
void ControllerTestHost::Reset() { *this = ControllerTestHost(); }

// The host is created on the first call and lives until the program ends, longer than any test. A
// lambda that captures a test's locals by reference must therefore not be called once that test's
// body has returned.
ControllerTestHost& TestControllerHost() {
  static ControllerTestHost host;
  return host;
}

}  // namespace vektest
