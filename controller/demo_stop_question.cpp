/*
 * Interrupts a running demo to ask whether to continue, stop, or stop and go back, and supplies
 * the dialogs behind the demo questions. The recorder mode is "asking" while the dialog is up. The
 * answer is left in the resume and interrupted flags, which DoPlaybackStopped reads.
 */
#include "controller/demo_handover.h"

#include "app/keyboard_input.h"
#include "app/view_input.h"
#include "controller/comm_layer_host.h"
#include "dialogs/other_dialogs.h"
#include "events/demo_input.h"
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
  controller::CommLayerHost& comm = controller::TheCommLayerHost();
  comm.SetApplicationFocus(false);
  // Where the player last put the cursor: the user's moves while asked are not the player's.
  const CDemoInputState played = DemoInput();
  RecorderMode = kRecorderAsking;
  StopQuestionModal(Vekra::HLE_Int_InModalDialogOn);
  const int answer = controller::TheDemoQuestionHost().AskStopQuestion();
  StopQuestionModal(Vekra::HLE_Int_InModalDialogOff);
  if (answer == kDemoStopStop) {
    // Without the resume flag, DoPlaybackStopped neither asks nor restores the saved place.
    m_resume = false;
    GetPlayBack().Stop();
  } else if (answer == kDemoStopGoBack) {
    // Set before Stop, so that DoPlaybackStopped finds it and goes back without the end question.
    m_interrupted = true;
    GetPlayBack().Stop();
  } else {
    // Any answer other than the two stops continues the demo.
    RecorderMode = kRecorderPlaying;
  }
  GetKeyboardInput().Clear();
  CDemoInputState& input = DemoInput();
  // Written back after the keyboard is cleared; only these three cursor values are restored, not
  // the whole state.
  input.playedCursorX = played.playedCursorX;
  input.playedCursorY = played.playedCursorY;
  input.playedCursorAtMs = played.playedCursorAtMs;
  // On the clock the view watches the user's input by.
  PlaybackStartMs = plat::TickCount64() + kPlaybackRestartDelayMs;
  comm.SetApplicationFocus(true);
}

namespace {

// Null when there is no main window, so the dialog then gets no owner.
HWND QuestionOwner() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->m_hWnd : nullptr;
}

}  // namespace

int controller::DemoQuestionOwn::AskEndQuestion() { return static_cast<int>(RunDemoEndedDialog(QuestionOwner())); }

int controller::DemoQuestionOwn::AskStopQuestion() {
  return static_cast<int>(RunDemoInterruptedDialog(QuestionOwner()));
}
