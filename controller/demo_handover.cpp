/*
 * Starts demo recordings and brings the user back afterwards. A start saves the current place,
 * switches the recorder mode and display flags, loads the file and takes the keyboard off live
 * input. When playback stops, live input returns first; then the saved place is restored, either
 * after the end question or at once if the user had already chosen to go back. The resume and
 * interrupted flags carry that choice between the calls.
 */
#include "controller/demo_handover.h"

#include <cstdio>
#include <memory>

#include "app/loading_state.h"
#include "app/keyboard_input.h"
#include "app/main_view_state.h"
#include "app/view_input.h"
#include "city/city3d.h"
#include "controller/city_scene_links.h"
#include "controller/comm_layer_host.h"
#include "controller/command_urls.h"
#include "controller/controller_host.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "events/demo_player.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "platform/fs/fs.h"
#include "platform/text/format.h"
#include "platform/time/time.h"

namespace {

constexpr ULONGLONG kPlaybackStartDelayMs = 2000;

void DemoModalDialog(std::int32_t id) {
  Vekra::CHLEvent event(id);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

}  // namespace

CDemoHandover& GetDemoHandover() {
  static CDemoHandover handover;
  return handover;
}

// For city 7, eye (12.5, -3) and target (0, 4) in x and z, the text is
// VekCity:7/RefreshCity:0/CamPosUse:4/CamPosX:12.500000/CamPosZ:-3.000000/CamTargetX:0.000000/CamTargetZ:4.000000.
// The heights are not carried.
CString CDemoHandover::ResumeCommand(const DemoResumePoint& point) {
  return CString(plat::Format(L"%s:%d/RefreshCity:0/CamPosUse:4/CamPosX:%f/CamPosZ:%f/CamTargetX:%f/CamTargetZ:%f",
                              L"VekCity", point.cityId, static_cast<double>(point.eye.x),
                              static_cast<double>(point.eye.z), static_cast<double>(point.lookAt.x),
                              static_cast<double>(point.lookAt.z)));
}

void CDemoHandover::SaveResumePoint() {
  // Cleared first, so a start outside the city cannot keep the place of an earlier demo.
  m_point = DemoResumePoint();
  if (!InCity) return;
  const CUserViewpoint& viewpoint = CMainController::GetInstance()->GetViewpoint();
  m_point.eye = viewpoint.GetEye();
  m_point.lookAt = viewpoint.GetTarget();
  // A room's place is its address, taken back by a load of that address.
  if (RoomMode) {
    if (const CCity* city = CitySceneCity()) m_point.placeName = city->GetCurrentPlaceName();
  } else {
    m_point.cityId = controller::TheHost().CurrentCityId();
  }
}

void CDemoHandover::ResumeLiveInput() {
  ResetPlaybackDisplayFlags();
  GetKeyboardInput().SetLiveInput(true);
}

bool CDemoHandover::DoStartDemoFile(const CString& name) {
  const std::wstring& text = name.str();
  // The name must be a single path component before it is joined to the cache folder: "Demo_3.rec"
  // passes, "a/Demo_3.rec" and ".." do not.
  if (text.empty() || text.find_first_of(L"/\\") != std::wstring::npos || text == L"." || text == L"..") return false;
  const std::wstring path =
      plat::JoinPath(CVekSettings::GetInstance()->GetText(VS_CacheFolder).str(), text);
  // The last check that can answer false; up to here no state has changed.
  if (!plat::FileExists(path) || plat::FolderExists(path)) return false;
  SaveResumePoint();
  m_resume = true;
  // Cleared so that a go-back answer from an earlier demo does not suppress this one's end
  // question.
  m_interrupted = false;
  RecorderMode = 2;
  SetPlaybackDisplayFlags();
  DemoModalDialog(Vekra::HLE_Int_InModalDialogOn);
  const bool loaded = GetPlayBack().LoadRecording(path.c_str());
  DemoModalDialog(Vekra::HLE_Int_InModalDialogOff);
  // Keys come from the demo while it plays; the view watches the user's own from then on, on its
  // own clock.
  GetKeyboardInput().SetLiveInput(false);
  // Counted from after the load, so a slow load does not use up the two seconds.
  PlaybackStartMs = plat::TickCount64() + kPlaybackStartDelayMs;
  if (!loaded) {
    ResumeLiveInput();
    RecorderMode = 0;
    CMainController::GetInstance()->DoCheckShowStartTooltip();
  }
  return true;
}

// Demo 3 becomes "Demo_3.rec". The start is tried only after the fetch succeeded.
bool CDemoHandover::DoPlayDemoNum(std::int32_t demoId) {
  if (demoId < 1) return false;
  const CString name(plat::Format(L"Demo_%d.rec", demoId));
  if (!CMainController::GetInstance()->FetchRecorderFile(demoId, name, false)) return false;
  return DoStartDemoFile(name);
}

// With the resume flag clear, as after a "stop" answer, this only returns to live input and clears
// the interface area. Otherwise the user is asked, unless the demo was interrupted to go back, and
// any answer but resume leaves before the place is restored.
bool CDemoHandover::DoPlaybackStopped() {
  std::fprintf(stderr, "vek: the demo playback ended\n");
  ResumeLiveInput();
  if (m_resume) {
    if (!m_interrupted) {
      controller::TheCommLayerHost().SetApplicationFocus(false);
      DemoModalDialog(Vekra::HLE_Int_InModalDialogOn);
      const int answer = controller::TheDemoQuestionHost().AskEndQuestion();
      DemoModalDialog(Vekra::HLE_Int_InModalDialogOff);
      if (answer != kDemoEndResume) return true;  // stays: the next stop asks again
      controller::TheCommLayerHost().SetApplicationFocus(true);
    }
    // A web view that is fully open is asked to return before the place is restored; one still
    // pending is left alone.
    if (WebViewOpen && !WebViewOpenPending) {
      WebViewReturnKind = 0;
      WebViewReturnRequested = true;
    }
    m_entered = true;
    // City 0 means no city was saved, so the place goes to the loading state as an address instead
    // of a command.
    if (m_point.cityId != 0) {
      // Cleared before the command runs, so a stop reached from within it would not restore the
      // place a second time.
      m_resume = false;
      bool unknownCity = false;
      (void)CMainController::GetInstance()->DoTryVekCommand(ResumeCommand(m_point), &unknownCity);
    } else {
      GetLoadingState().SetType3Url(m_point.placeName);
      m_resume = false;
    }
  }
  CMainController::GetInstance()->GetUserInterface().ClearArea();
  return true;
}

bool CDemoHandover::DoPlayDefaultDemo() {
  if (m_defaultDemo) return DoStartDemoFile(CVekSettings::GetInstance()->GetText(VS_DefaultDemoFile));
  CMainController::GetInstance()->DoCheckShowStartTooltip();
  return false;
}

void CDemoHandover::DoCheckDefaultDemo() {
  const CString name = CVekSettings::GetInstance()->GetText(VS_DefaultDemoFile);
  // An empty setting skips the fetch and leaves the flag false. The menu item is updated
  // afterwards in either case.
  m_defaultDemo = !name.IsEmpty() && CMainController::GetInstance()->FetchRecorderFile(1, name, true);
  controller::TheCommLayerHost().UpdateDemoMenuItem();
}
