#include "controller/controller_host.h"

#include "controller/controller_state.h"

namespace controller {

void InstallHost(Host& host) {
  CControllerLinks& links = ControllerLinks;
  links.noCapping = [&host]() { return host.NoCapping(); };
  links.mouseCaptured = [&host]() { return host.MouseCaptured(); };
  links.keysTo2D = [&host]() { return host.KeysTo2D(); };
  links.keyPollingDuringWait = [&host]() { return host.KeyPollingDuringWait(); };
  links.renderFailed = [&host]() { host.RenderFailed(); };
  links.setStatusMessage = [&host](int message) { host.SetStatusMessage(message); };
  links.statusMessageLastDrawn = [&host]() { return host.StatusMessageLastDrawn(); };
  links.applicationState = [&host]() { return host.ApplicationState(); };
  links.setQuit = [&host](bool quit) { host.SetQuit(quit); };
  links.mainWindow = [&host]() { return host.MainWindow(); };
  links.userInterfaceActiveArea = [&host]() { return host.UserInterfaceActiveArea(); };
  links.showMovementButtons = [&host](bool show) { host.ShowMovementButtons(show); };
  links.historyPlace = [&host](const CCityQuad* quad, CString& name, CString& tooltip, std::int32_t& quadId) { return host.HistoryPlace(quad, name, tooltip, quadId); };
  links.pollKeyboard = [&host](float seconds) { host.PollKeyboard(seconds); };
  links.pollKeySlots = [&host]() { host.PollKeySlots(); };
  links.keyAction = [&host](int action, float* held) { return host.KeyAction(action, held); };
  links.interfaceDialogHasKeyFocus = [&host]() { return host.InterfaceDialogHasKeyFocus(); };
  links.recorderStep = [&host]() { host.RecorderStep(); };
  links.tooltipCheckHide = [&host]() { host.TooltipCheckHide(); };
  links.tooltipUpdate = [&host]() { host.TooltipUpdate(); };
  links.groupPlayersTick = [&host](float elapsed) { host.GroupPlayersTick(elapsed); };
  links.videoQuadsFrameMove = [&host](HWND window, CCityQuad* focus, float elapsed) { host.VideoQuadsFrameMove(window, focus, elapsed); };
  links.trackMouse = [&host](float elapsed) { host.TrackMouse(elapsed); };
  links.tourStep = [&host](float dt) { host.TourStep(dt); };
  links.updateMouse = [&host](float dt) { host.UpdateMouse(dt); };
  links.stopTaxiRide = [&host]() { host.StopTaxiRide(); };
  links.stopAnyUserMovement = [&host]() { host.StopAnyUserMovement(); };
  links.selectCityUpdatePeriods = [&host](bool turning) { host.SelectCityUpdatePeriods(turning); };
  links.showNoControlWarning = [&host]() { host.ShowNoControlWarning(); };
  links.taxiStep = [&host](float dt) { host.TaxiStep(dt); };
  links.detectFocus = [&host](float dt) { host.DetectFocus(dt); };
  links.hover = [&host](float dt) { host.Hover(dt); };
  links.trackQuadViews = [&host](float dt) { host.TrackQuadViews(dt); };
  links.checkSignalUserPosition = [&host]() { host.CheckSignalUserPosition(); };
  links.musicAdvance = [&host](float seconds) { host.MusicAdvance(seconds); };
  links.accountArrival = [&host](float dt) { host.AccountArrival(dt); };
  links.hoverOverGroupsInterface = [&host]() { return host.HoverOverGroupsInterface(); };
  links.hoverPick = [&host](int x, int y, bool* hit, CCityQuad** quad, bool* clickable, int* kind) { return host.HoverPick(x, y, hit, quad, clickable, kind); };
  links.highlightQuad = [&host](CCityQuad* quad, int visibility) { host.HighlightQuad(quad, visibility); };
  links.citySkippedTime = [&host](float seconds) { host.CitySkippedTime(seconds); };
  links.updatePageTextures = [&host](IDirect3DDevice8* device, float step) { host.UpdatePageTextures(device, step); };
  links.cityHint = [&host](bool hint) { host.CityHint(hint); };
  links.releaseLoadQueues = [&host]() { host.ReleaseLoadQueues(); };
  links.resetLoadState = [&host]() { host.ResetLoadState(); };
  links.resetInterfaceLayer = [&host]() { host.ResetInterfaceLayer(); };
  links.recentrePageGeneration = [&host](const CVector3& eye) { host.RecentrePageGeneration(eye); };
  links.setGeneratorSlots = [&host](int first, int second) { host.SetGeneratorSlots(first, second); };
  links.setCityXs = [&host](float xs) { host.SetCityXs(xs); };
  links.stopVideo = [&host]() { host.StopVideo(); };
  links.initVideoQuads = [&host]() { host.InitVideoQuads(); };
  links.resetVideoQuads = [&host]() { host.ResetVideoQuads(); };
  links.recordVisibleQuad = [&host](C3DObject* object) { host.RecordVisibleQuad(object); };
  links.focusQuadStatus = [&host](CFocusQuadStatus& status) { return host.FocusQuadStatus(status); };
  links.describeQuadItem = [&host](C3DObject* item, CQuadShareInfo& info) { return host.DescribeQuadItem(item, info); };
  links.currentCityId = [&host]() { return host.CurrentCityId(); };
  links.hoverReset = [&host]() { host.HoverReset(); };
  links.clearCityItemFlagsMask = [&host](std::uint32_t mask, bool takeLock) { host.ClearCityItemFlagsMask(mask, takeLock); };
  links.cityBounds = [&host](CVector3& min, CVector3& max) { return host.CityBounds(min, max); };
  links.findQuad = [&host](std::int32_t id) { return host.FindQuad(id); };
  links.quadPlacement = [&host](const CCityQuad* quad, CQuadPlacement& placement) { return host.QuadPlacement(quad, placement); };
  links.startQuadId = [&host]() { return host.StartQuadId(); };
  links.startPositionBlocked = [&host](const CVector3& position) { return host.StartPositionBlocked(position); };
  links.isSegmentFree = [&host](const CVector3& from, const CVector3& to) { return host.IsSegmentFree(from, to); };
  links.firstLegPoint = [&host](CVector3& point) { return host.FirstLegPoint(point); };
  links.placeOwnAvatar = [&host](const CVector3& position, const CVector3& facing, int viewType, bool buttons, bool walking) { host.PlaceOwnAvatar(position, facing, viewType, buttons, walking); };
  links.followsGroupLeader = [&host]() { return host.FollowsGroupLeader(); };
  links.setOwnAvatarFollow = [&host](bool follow) { host.SetOwnAvatarFollow(follow); };
  links.prepareCityTables = [&host]() { host.PrepareCityTables(); };
  links.applyStartupPaths = [&host]() { host.ApplyStartupPaths(); };
  links.updateResManBasePath = [&host]() { host.UpdateResManBasePath(); };
}

}  // namespace controller
