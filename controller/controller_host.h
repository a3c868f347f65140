// controller::Host: what the controller asks of the parts above it (the main view, the input
// side, the city scene, the 3D interface, the avatars, the music and the recorder) at each frame
// and at its steps. The program implements every method once, so a link it lacks does not
// compile, and installs the host at start-up, before the controller's first call.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "platform/base/base.h"
#include "platform/d3d8/d3d8.h"
#include "platform/text/cstring.h"

class C3DObject;
struct CCityQuad;
struct CFocusQuadStatus;
struct CQuadPlacement;
struct CQuadShareInfo;

namespace controller {

class Host {
public:
  // ---- the main view's values (read each frame) ----
  virtual bool NoCapping() = 0;  // the view's no-capping flag
  virtual bool MouseCaptured() = 0;
  virtual bool KeysTo2D() = 0;  // keys go to the 2D interface
  // Whether the idle wait polls the keyboard (a view setting, initially on).
  virtual bool KeyPollingDuringWait() = 0;
  virtual void RenderFailed() = 0;  // BeginScene failed: the view's render-failed flag
  virtual void SetStatusMessage(int message) = 0;
  virtual int StatusMessageLastDrawn() = 0;
  virtual void SetStatusMessageLastDrawn(int message) = 0;
  virtual int ApplicationState() = 0;  // 26 = in the city
  virtual void SetQuit(bool quit) = 0;
  virtual HWND MainWindow() = 0;
  // Where the video graph posts its notices: a window whose pre-translation reaches the view,
  // which hands them to the world's video player.
  virtual HWND GraphNotifyWindow() = 0;
  virtual int UserInterfaceActiveArea() = 0;  // the movement buttons' active area
  virtual void ShowMovementButtons(bool show) = 0;
  // The focus quad's wall for the history: its name, tooltip and id; false for a quad the
  // history does not keep (kinds 1 and 3).
  virtual bool HistoryPlace(const CCityQuad* quad, CString& name, CString& tooltip, std::int32_t& quadId) = 0;

  // ---- input ----
  virtual void PollKeyboard(float seconds) = 0;
  virtual void PollKeySlots() = 0;  // refreshes the controller's key slots
  // The keyboard's key action (0 to 67): whether it is down, and its held time in seconds.
  virtual bool KeyAction(int action, float* held) = 0;
  // A control of an in-scene interface dialog has the keyboard focus.
  virtual bool InterfaceDialogHasKeyFocus() = 0;
  // One step of the event recorder while the frame waits.
  virtual void RecorderStep() = 0;

  // ---- per-frame steps of other parts, in the order the frame calls them ----
  virtual void TooltipCheckHide() = 0;
  virtual void TooltipUpdate() = 0;
  virtual void GroupPlayersTick(float elapsed) = 0;
  virtual void VideoQuadsFrameMove(HWND window, CCityQuad* focus, float elapsed) = 0;
  virtual void TrackMouse(float elapsed) = 0;
  virtual void TourStep(float dt) = 0;
  virtual void UpdateMouse(float dt) = 0;
  // The action key pauses a running ride; Escape stops any movement.
  virtual void StopTaxiRide() = 0;
  virtual void StopAnyUserMovement() = 0;
  // The city's update periods: the turning set or the normal one.
  virtual void SelectCityUpdatePeriods(bool turning) = 0;
  // The warning that a party follower has no control over the movement.
  virtual void ShowNoControlWarning() = 0;
  // The taxi ride's step (the ride legs).
  virtual void TaxiStep(float dt) = 0;
  virtual void DetectFocus(float dt) = 0;
  virtual void Hover(float dt) = 0;
  virtual void TrackQuadViews(float dt) = 0;
  virtual void CheckSignalUserPosition() = 0;
  virtual void MusicAdvance(float seconds) = 0;
  virtual void AccountArrival(float dt) = 0;  // the arrival records of the visit statistics

  // ---- hover ----
  // The 3D interface shows a dialog and the mouse is over a control of its groups interface.
  virtual bool HoverOverGroupsInterface() = 0;
  // The pick under the mouse: false when no ray can be built; *hit whether an item was hit, with
  // its quad, the quad's clickable flag and its kind.
  virtual bool HoverPick(int x, int y, bool* hit, CCityQuad** quad, bool* clickable, int* kind) = 0;
  // The highlight handler with the quad (null: none) and the interface state.
  virtual void HighlightQuad(CCityQuad* quad, int visibility) = 0;

  // ---- the city ----
  // Seconds of the frame the idle wait skipped.
  virtual void CitySkippedTime(float seconds) = 0;
  virtual void UpdatePageTextures(IDirect3DDevice8* device, float step) = 0;
  virtual void CityHint(bool hint) = 0;
  virtual void ReleaseLoadQueues() = 0;
  // The city's pending page-load request and its load state start afresh.
  virtual void ResetLoadState() = 0;
  // The hover frame is dropped and the movement buttons reset before the device objects return.
  virtual void ResetInterfaceLayer() = 0;
  // The city's page scheduler sorts its pages from this point on.
  virtual void RecentrePageGeneration(const CVector3& eye) = 0;
  virtual void SetGeneratorSlots(int first, int second) = 0;  // the page generator's two slot counts
  virtual void SetCityXs(float xs) = 0;
  virtual void StopVideo() = 0;
  // The video quads: made ready once by the controller's construction, emptied on leaving a city.
  virtual void InitVideoQuads() = 0;
  virtual void ResetVideoQuads() = 0;
  // One object of the octree cell the view entered, for the statistics of visible quads.
  virtual void RecordVisibleQuad(C3DObject* object) = 0;
  virtual bool FocusQuadStatus(CFocusQuadStatus& status) = 0;
  // False for an item that is not part of a quad.
  virtual bool DescribeQuadItem(C3DObject* item, CQuadShareInfo& info) = 0;
  virtual std::int32_t CurrentCityId() = 0;
  virtual void HoverReset() = 0;
  // Clears `mask` in the flags of every loaded city item.
  virtual void ClearCityItemFlagsMask(std::uint32_t mask, bool takeLock) = 0;

  // ---- the viewpoint and the glides ----
  virtual bool CityBounds(CVector3& min, CVector3& max) = 0;
  virtual CCityQuad* FindQuad(std::int32_t id) = 0;  // the city's quad map
  virtual bool QuadPlacement(const CCityQuad* quad, CQuadPlacement& placement) = 0;
  // The place's start quad (its arrival point); 0: none.
  virtual std::int32_t StartQuadId() = 0;
  // Whether one of the place's 3D objects encloses the point.
  virtual bool StartPositionBlocked(const CVector3& position) = 0;
  // Whether the straight segment between two points crosses nothing.
  virtual bool IsSegmentFree(const CVector3& from, const CVector3& to) = 0;
  // The first point of the ride's first leg; false without a leg.
  virtual bool FirstLegPoint(CVector3& point) = 0;
  // Places the user's own avatar: position, facing point, view type (0 the 3D view, 1 the web
  // view), the on-screen buttons enabled, walking.
  virtual void PlaceOwnAvatar(const CVector3& position, const CVector3& facing, int viewType, bool buttons,
                              bool walking) = 0;
  // Whether the user follows a group leader (group mode 1 or 3, the group active).
  virtual bool FollowsGroupLeader() = 0;
  virtual void SetOwnAvatarFollow(bool follow) = 0;

  // ---- world start-up ----
  virtual void PrepareCityTables() = 0;
  virtual void ApplyStartupPaths() = 0;
  virtual void UpdateResManBasePath() = 0;

protected:
  ~Host() = default;
};

// Makes `host` the one the controller calls; it outlives the controller's use of it (the
// program's lives to the end of the process). Returns the host installed before (null: none), so
// a test can put it back.
Host* InstallHost(Host& host);

// The installed host. The controller calls nothing before start-up installs one: a call without
// one is a wiring fault, and ends the process with a message rather than doing nothing.
Host& TheHost();

}  // namespace controller
