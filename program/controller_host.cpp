#include "program/controller_host.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/app_form.h"
#include "app/keyboard_input.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "city/background_music.h"
#include "city/city3d.h"
#include "city/page_pool.h"
#include "city/skin_table.h"
#include "controller/city_load.h"
#include "controller/city_scene_links.h"
#include "controller/controller_input.h"
#include "controller/controller_state.h"
#include "controller/focus_detection.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/quad_tooltip.h"
#include "controller/ride_legs.h"
#include "core/global_locks.h"
#include "dialogs/tooltips_mgr.h"
#include "events/demo_player.h"
#include "events/stats_manager.h"
#include "if3d/dialog.h"
#include "if3d/interface_manager.h"
#include "net/res_man.h"
#include "program/click_services.h"
#include "program/controller_wiring.h"
#include "platform/ui/afxwin.h"

namespace controller {

namespace {

CMainController* Controller() { return CMainController::HasInstance() ? CMainController::GetInstance() : nullptr; }

// The per-frame steps the controller hands to the host, counted for the debug log at exit
// (VEK_LOG_LEVEL=debug): a step that never ran shows as 0.
enum Step : std::size_t {
  kTourStep,
  kMusicAdvance,
  kArrival,
  kSkippedTime,
  kRecorderStep,
  kRenderFailed,
  kCityHint,
  kLoadStateReset,
  kItemFlagsCleared,
  kGroupPlayersTick,
  kStepCount
};
constexpr std::array<const char*, kStepCount> kStepNames = {
    "tour", "music", "arrival", "skipped-time", "recorder", "render-failed", "city-hint", "load-state-reset",
    "item-flags-cleared", "group-players"};
std::array<std::atomic<long>, kStepCount> StepCounts{};

void Count(Step step) { StepCounts[step].fetch_add(1, std::memory_order_relaxed); }

bool DebugLogLevel() {
  const char* level = std::getenv("VEK_LOG_LEVEL");
  return level != nullptr && std::string_view(level) == "debug";
}

void WriteStepCounts() {
  std::fputs("vek: controller steps:", stderr);
  for (std::size_t i = 0; i < kStepCount; ++i) std::fprintf(stderr, " %s=%ld", kStepNames[i], StepCounts[i].load());
  std::fputc('\n', stderr);
}

}  // namespace

bool ProgramHost::NoCapping() {
  // VEK_NO_FRAME_CAP=1 runs the frame loop uncapped, as the frame-rate benchmark measures it.
  static const bool off = [] {
    const char* value = std::getenv("VEK_NO_FRAME_CAP");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return off;
}

// The view's keyboard and mouse. The idle wait polls them, so a key pressed while the frame waits
// ends the wait at once.
bool ProgramHost::MouseCaptured() { return ::GetCapture() != nullptr; }
bool ProgramHost::KeysTo2D() { return KeyboardTo2D; }
// The view's switch is on from the start and nothing turns it off.
bool ProgramHost::KeyPollingDuringWait() { return true; }

void ProgramHost::RenderFailed() {
  Count(kRenderFailed);
  ::RenderFailed = true;
}

void ProgramHost::SetStatusMessage(int message) { StatusLineState = message; }
int ProgramHost::StatusMessageLastDrawn() { return LastStatusState; }
void ProgramHost::SetStatusMessageLastDrawn(int message) { LastStatusState = message; }
// The main view's state is the application's state (26: in the city).
int ProgramHost::ApplicationState() { return MainViewState; }
void ProgramHost::SetQuit(bool quit) { g_quitFlag = quit; }

HWND ProgramHost::MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main != nullptr ? main->GetSafeHwnd() : nullptr;
}

// The message loop pre-translates a message from its window up to the frame, so a notice posted to
// the frame itself would never reach the view that answers it.
HWND ProgramHost::GraphNotifyWindow() {
  CAppForm* view = CAppForm::Instance();
  return view != nullptr && view->GetSafeHwnd() != nullptr ? view->GetSafeHwnd() : MainWindow();
}

int ProgramHost::UserInterfaceActiveArea() {
  CMainController* controller = Controller();
  return controller != nullptr ? controller->GetUserInterface().GetArea() : 0;
}

void ProgramHost::ShowMovementButtons(bool show) { ::ShowMovementButtons(show); }

bool ProgramHost::HistoryPlace(const CCityQuad* quad, CString& name, CString& tooltip, std::int32_t& quadId) {
  return CityScene::HistoryPlace(quad, name, tooltip, quadId);
}

void ProgramHost::PollKeyboard(float seconds) { GetKeyboardInput().Poll(seconds); }

void ProgramHost::PollKeySlots() {
  if (CMainController* controller = Controller()) controller->DoPollKeySlots();
}

bool ProgramHost::KeyAction(int action, float* held) {
  const CKeyboardInput& keyboard = GetKeyboardInput();
  if (held != nullptr) *held = keyboard.HeldTime(action);
  return keyboard.IsKeyDown(action);
}

// While an in-scene control has the keyboard (the chat line), its keys do not move the user.
bool ProgramHost::InterfaceDialogHasKeyFocus() { return C3DInterfaceDialog::GetFocusControl() != nullptr; }

// The demo recorder and player keep counting frames while the frame waits, so a recording plays
// back at the pace it was made.
void ProgramHost::RecorderStep() {
  Count(kRecorderStep);
  RecorderFrameTick();
}

void ProgramHost::TooltipCheckHide() { CQuadTooltip::GetInstance()->DoCheckHide(); }
void ProgramHost::TooltipUpdate() { CQuadTooltip::GetInstance()->DoUpdate(); }

void ProgramHost::GroupPlayersTick(float elapsed) {
  Count(kGroupPlayersTick);
  if (C3DInterfaceManager::HasInstance()) C3DInterfaceManager::GetInstance()->OnFrame(elapsed);
}

void ProgramHost::VideoQuadsFrameMove(HWND window, CCityQuad* focus, float elapsed) {
  CityScene::VideoQuadsFrameMove(window, focus, elapsed);
}

void ProgramHost::TrackMouse(float) {
  if (CMainController* controller = Controller()) controller->DoTrackMouse();
}

void ProgramHost::TourStep(float dt) {
  Count(kTourStep);
  if (CMainController* controller = Controller()) controller->DoTourStep(dt);
}

void ProgramHost::UpdateMouse(float dt) {
  if (CMainController* controller = Controller()) controller->DoUpdateMouse(dt);
}

// The action key pauses a running ride; Escape stops any movement and marks the user moved.
void ProgramHost::StopTaxiRide() {
  if (CMainController* controller = Controller()) controller->DoStopTaxiRide();
}

void ProgramHost::StopAnyUserMovement() {
  if (CMainController* controller = Controller()) controller->DoStopAnyUserMovement(true);
}

// Of the city's update periods only its scheduling pass has one it reads; the turning and the
// normal set both give it 0.1 s (the nearby requests keep their own fixed period).
void ProgramHost::SelectCityUpdatePeriods(bool) { CitySceneGlobals().schedulingPeriod = 0.1f; }

void ProgramHost::ShowNoControlWarning() { (void)Vekra::CTooltipsMgr::GetInstance()->IsUserInputBlocked(); }

void ProgramHost::TaxiStep(float dt) {
  if (CMainController* controller = Controller()) controller->DoTaxiStep(dt);
}

void ProgramHost::DetectFocus(float dt) {
  if (CMainController* controller = Controller()) controller->DoDetectFocusQuad(dt);
}

void ProgramHost::Hover(float) { HoverAtPointer(); }

void ProgramHost::TrackQuadViews(float dt) {
  if (CMainController* controller = Controller()) controller->DoTrackQuadViews(dt);
}

void ProgramHost::CheckSignalUserPosition() {
  if (CMainController* controller = Controller()) controller->DoCheckIfSignalUserPosition();
}

void ProgramHost::MusicAdvance(float seconds) {
  Count(kMusicAdvance);
  if (CJukeBoxStarter::HasInstance()) CJukeBoxStarter::GetInstance()->Tick(seconds);
}

void ProgramHost::AccountArrival(float) {
  Count(kArrival);
  if (CMainController* controller = Controller()) controller->DoRecordSelectArrival();
}

bool ProgramHost::HoverOverGroupsInterface() { return GetInterfaceDialogOfKind(1, nullptr); }

bool ProgramHost::HoverPick(int x, int y, bool* hit, CCityQuad** quad, bool* clickable, int* kind) {
  return HoverPickAt(x, y, hit, quad, clickable, kind);
}

void ProgramHost::HighlightQuad(CCityQuad* quad, int visibility) {
  if (CMainController* controller = Controller()) controller->GetQuadHighlight().DoHighlightQuad(quad, visibility);
}

// The city takes no skipped-time notice yet: its timers run on the frame's own time.
void ProgramHost::CitySkippedTime(float) { Count(kSkippedTime); }

void ProgramHost::UpdatePageTextures(IDirect3DDevice8* device, float step) {
  CityScene::UpdatePageTextures(device, step);
}

// The city keeps no hint flag yet.
void ProgramHost::CityHint(bool) { Count(kCityHint); }

void ProgramHost::ReleaseLoadQueues() { CityScene::ReleaseLoadQueues(); }

// The city loader forgets its open request record and has no request open any more.
void ProgramHost::ResetLoadState() {
  Count(kLoadStateReset);
  if (!CCityLoad::HasInstance()) return;
  if (CCityResourceLoader* loader = CCityLoad::GetInstance()->Loader()) loader->ResetLoadRequest();
}

void ProgramHost::ResetInterfaceLayer() {
  ResetQuadHighlight();
  if (CMainController* controller = Controller()) controller->ResetHover();
}

void ProgramHost::RecentrePageGeneration(const CVector3& eye) { CityScene::RecentrePageGeneration(eye); }

// The page generator's slot counts follow the renderer slots the city load makes; the two memory
// classes change nothing yet.
void ProgramHost::SetGeneratorSlots(int, int) {}

// The city reads the setting itself when it next schedules.
void ProgramHost::SetCityXs(float) {}

void ProgramHost::StopVideo() { CityScene::StopVideo(); }
void ProgramHost::InitVideoQuads() { CityScene::InitVideoQuads(); }
void ProgramHost::ResetVideoQuads() { CityScene::ResetVideoQuads(); }

// A quad of the leaf the viewer entered is reported unless its skin is unknown or in state 2
// (flag 0x80), with the state of the record that carries its page (22 when none does).
void ProgramHost::RecordVisibleQuad(C3DObject* object) {
  C3DCity* city = C3DCity::Current();
  const CCityQuad* quad = city && object && FocusLinks.quadOfObject ? FocusLinks.quadOfObject(object) : nullptr;
  if (quad == nullptr) return;
  const CStatsQuadFacts facts = StatsQuadFactsOf(*quad);
  if (!facts.itemLoaded || GetQuadSkinState(facts.skin) == 2) return;
  int state = 0;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    state = city->PageTextureState(city->FindPageTextureKey(quad->skinId));
  }
  CStatsManager::GetInstance()->AddSkinProblem(facts.skin, quad->quadId, state);
}

bool ProgramHost::FocusQuadStatus(CFocusQuadStatus& status) {
  const CCityQuad* quad = FocusQuad;
  if (quad == nullptr) return false;
  status.address = quad->streetAddress;
  CSkinInfo* item = nullptr;
  status.itemLoaded = quad->skinId != 0 && FindLoadedCityItem(quad->skinId, item) && item != nullptr;
  status.itemFlags = status.itemLoaded ? item->flags : 0;
  return true;
}

// Without the quads' second ids no item counts, and the loaded share ahead is 0.
bool ProgramHost::DescribeQuadItem(C3DObject*, CQuadShareInfo&) { return false; }

std::int32_t ProgramHost::CurrentCityId() { return CityScene::CurrentCityId(); }

void ProgramHost::HoverReset() {
  if (CMainController* controller = Controller()) controller->ResetHover();
}

void ProgramHost::ClearCityItemFlagsMask(std::uint32_t mask, bool takeLock) {
  Count(kItemFlagsCleared);
  std::optional<CSingleLock> lock;
  if (takeLock) lock.emplace(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kCityItems), TRUE);
  CSkinTable::GetInstance()->ForEach([mask](CSkinInfo& skin) { skin.flags &= ~mask; });
}

bool ProgramHost::CityBounds(CVector3& min, CVector3& max) { return CityScene::CityBounds(min, max); }
CCityQuad* ProgramHost::FindQuad(std::int32_t id) { return CityScene::FindQuad(id); }

bool ProgramHost::QuadPlacement(const CCityQuad* quad, CQuadPlacement& placement) {
  return CityScene::QuadPlacement(quad, placement);
}

std::int32_t ProgramHost::StartQuadId() { return CityScene::StartQuadId(); }

bool ProgramHost::StartPositionBlocked(const CVector3& position) { return CityScene::StartPositionBlocked(position); }

bool ProgramHost::IsSegmentFree(const CVector3& from, const CVector3& to) { return PickSegmentFree(from, to); }

bool ProgramHost::FirstLegPoint(CVector3& point) { return CMainController::HasInstance() && RideFirstLegPoint(point); }

// The own avatar's place and follow flag are not built into the avatar yet.
void ProgramHost::PlaceOwnAvatar(const CVector3&, const CVector3&, int, bool, bool) {}

bool ProgramHost::FollowsGroupLeader() { return UserFollowsLeader(); }

void ProgramHost::SetOwnAvatarFollow(bool) {}

// The city's tables and the start-up paths are made by the city load and the settings themselves.
void ProgramHost::PrepareCityTables() {}
void ProgramHost::ApplyStartupPaths() {}

// The world's start-up moves the resource cache to the settings' cache folder.
void ProgramHost::UpdateResManBasePath() { ::UpdateResManBasePath(); }

}  // namespace controller

void InstallProgramControllerHost() {
  static controller::ProgramHost host;
  controller::InstallHost(host);
  static const bool logged = [] {
    if (controller::DebugLogLevel()) std::atexit(controller::WriteStepCounts);
    return true;
  }();
  (void)logged;
}
