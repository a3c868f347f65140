#include "controller/demo_handover.h"

#include "app/view_input.h"
#include "dialogs/other_dialogs.h"
#include "events/demo_player.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "platform/time/time.h"

namespace {

constexpr ULONGLONG kPlaybackRestartDelayMs = 2000;
constexpr std::int32_t kRecorderPlaying = 2;
constexpr std::int32_t kRecorderAsking = 3;

void StopQuestionModal(std::int32_t id) {
  Vekra::CHLEvent event(id);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

}  // namespace

void CDemoHandover::DoAskUserStopPlayback() {
  if (m_links.setApplicationFocus) m_links.setApplicationFocus(false);
  const DemoInputValues input = m_links.playerInput ? m_links.playerInput() : DemoInputValues();
  RecorderMode = kRecorderAsking;
  if (m_links.blockKeyboard) m_links.blockKeyboard(true);
  StopQuestionModal(Vekra::HLE_Int_InModalDialogOn);
  const int answer = m_links.askStopQuestion ? m_links.askStopQuestion() : kDemoStopContinue;
  StopQuestionModal(Vekra::HLE_Int_InModalDialogOff);
  if (answer == kDemoStopStop) {
    m_resume = false;
    GetPlayBack().Stop();
  } else if (answer == kDemoStopGoBack) {
    m_interrupted = true;
    GetPlayBack().Stop();
  } else {
    RecorderMode = kRecorderPlaying;
    if (m_links.blockKeyboard) m_links.blockKeyboard(false);
  }
  if (m_links.clearKeyboardState) m_links.clearKeyboardState();
  if (m_links.setPlayerInput) m_links.setPlayerInput(input);
  PlaybackStartMs = static_cast<ULONGLONG>(plat::WallMilliseconds()) + kPlaybackRestartDelayMs;
  if (m_links.setApplicationFocus) m_links.setApplicationFocus(true);
}

void InstallDemoQuestionLinks(DemoHandoverLinks& links) {
  const auto owner = [] {
    CWnd* main = AfxGetMainWnd();
    return main ? main->m_hWnd : nullptr;
  };
  links.askStopQuestion = [owner] { return static_cast<int>(RunDemoInterruptedDialog(owner())); };
  links.askEndQuestion = [owner] { return static_cast<int>(RunDemoEndedDialog(owner())); };
}
