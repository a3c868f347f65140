/*
 * Checks the question that interrupts a playing demo, from the shell operation that asks it to the
 * state each answer leaves. One test scripts the answer and logs the order of focus changes,
 * question and modal events around it. The others check that the installed questions return the
 * pressed dialog button, and that shell operations reach the hand-over or pass on to the handler
 * installed earlier. Recorder mode and settings belong to the process, so the tests that change
 * them clear them at the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/keyboard_input.h"
#include "app/view_input.h"
#include "controller/demo_handover.h"
#include "controller/demo_services.h"
#include "core/settings.h"
#include "events/demo_input.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "platform/ui/answerer.h"
#include "platform/text/convert.h"
#include "tests/controller/comm_layer_test_host.h"
#include "tests/controller/idle_test_hosts.h"
#include "platform/time/time.h"
#include "tests/support/test_support.h"

namespace {

// Kept outside the test because the listener is a plain function and cannot capture a local.
std::vector<int> ModalEvents;
void RecordModal(Vekra::CHLEvent* event) { ModalEvents.push_back(event->GetId()); }

// The interruption question's three answers, each from a playing demo with a resume point.
TEST(DemoStopQuestionTest, EachAnswerLeavesThePlaybackAsItSays) {
  struct Case {
    int answer;
    std::int32_t mode;
    bool resume, interrupted;
  };
  // Continuing returns to mode 2 with the resume point kept. Stopping drops to mode 0 and gives
  // the point up. Going back also ends in mode 0 but keeps the point and marks the stop as
  // interrupted, so the end of playback can return there without a second question.
  const Case cases[] = {
      {kDemoStopContinue, 2, true, false},
      {kDemoStopStop, 0, false, false},
      {kDemoStopGoBack, 0, true, true},
  };
  vektest::TempDir cache;
  vektest::WriteFile(cache / "demo.rec", "not a recording");
  CVekSettings::GetInstance()->SetText(VS_CacheFolder, CString(plat::Utf8ToWide(cache.str())));
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  events->AddListener(&RecordModal, Vekra::HLE_Int_InModalDialogOn);
  events->AddListener(&RecordModal, Vekra::HLE_Int_InModalDialogOff);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    CDemoHandover handover;
    std::string trail;
    std::int32_t modeWhileAsked = -1;
    vektest::TestCommLayerHost().setApplicationFocus = [&](bool on) { trail += on ? "F" : "f"; };
    vektest::TestDemoQuestionHost().askStopQuestion = [&] {
      modeWhileAsked = RecorderMode;
      trail += "Q";
      // The user's hand on the mouse and keyboard while asked.
      DemoInput().playedCursorX = 1;
      GetKeyboardInput().SetKeyDown(0, true);
      return c.answer;
    };
    ModalEvents.clear();
    ASSERT_TRUE(handover.DoStartDemoFile(CString(L"demo.rec")));  // saves the resume point
    ASSERT_TRUE(handover.ResumeFlag());
    trail.clear();
    ModalEvents.clear();
    // The file does not load, so the playing state is set by hand. The zero start time ensures
    // that a value two seconds ahead was written while asking, also when the answer stops the
    // demo.
    RecorderMode = 2;
    PlaybackStartMs = 0;
    DemoInput().playedCursorX = 40;
    DemoInput().playedCursorY = 50;

    const ULONGLONG before = plat::TickCount64();
    handover.DoAskUserStopPlayback();
    EXPECT_EQ(trail, "fQF");
    // Mode 3 holds while the question is open, so the demo is neither playing (2) nor back to live
    // input (0).
    EXPECT_EQ(modeWhileAsked, 3);
    EXPECT_EQ(ModalEvents, (std::vector<int>{Vekra::HLE_Int_InModalDialogOn, Vekra::HLE_Int_InModalDialogOff}));
    EXPECT_EQ(RecorderMode, c.mode);
    EXPECT_EQ(handover.ResumeFlag(), c.resume);
    EXPECT_EQ(handover.InterruptedFlag(), c.interrupted);
    EXPECT_EQ(DemoInput().playedCursorX, 40) << "the player's cursor is restored";
    EXPECT_EQ(DemoInput().playedCursorY, 50);
    EXPECT_FALSE(GetKeyboardInput().IsKeyDown(0)) << "the keyboard state is cleared";
    // Two seconds on the clock the view watches the user's input by.
    EXPECT_GE(PlaybackStartMs, before + 2000);
    EXPECT_LE(PlaybackStartMs, plat::TickCount64() + 2000);
  }
  events->RemoveListener(&RecordModal);
  RecorderMode = 0;
  DemoInput() = CDemoInputState();
  CVekSettings::GetInstance()->ClearText(VS_CacheFolder);
}

// The installed questions are the program's dialogs; their button is the answer.
TEST(DemoStopQuestionTest, InstalledQuestionsAreTheDemonstrationDialogs) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answerer};
  // Two different answers taken in call order, with none left over, show that each question used
  // one dialog answer and returned it.
  answerer->QueueDialogAnswer(kDemoStopStop);
  answerer->QueueDialogAnswer(kDemoEndResume);
  EXPECT_EQ(controller::DemoQuestionOwn::AskStopQuestion(), kDemoStopStop);
  EXPECT_EQ(controller::DemoQuestionOwn::AskEndQuestion(), kDemoEndResume);
  EXPECT_EQ(answerer->UnusedAnswers(), 0u);
}

// The shell's operations reach the hand-over; the others go on to the handler installed before.
TEST(DemoStopQuestionTest, ShellOperationsReachTheHandover) {
  int earlier = 0;
  AppCommunicationServices base;
  base.handle = [&earlier](CLOp, int, int*) {
    ++earlier;
    return true;
  };
  SetAppCommunicationServices(base);
  // The order matters: this builds on the handler set just above, and if it ran first that handler
  // would replace it.
  InstallDemoAndTooltipServices();
  int asked = 0;
  vektest::TestDemoQuestionHost().askStopQuestion = [&asked] {
    ++asked;
    return kDemoStopContinue;
  };
  RecorderMode = 2;
  EXPECT_TRUE(app::CL(CLOp::DoAskUserStopPlayback));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(RecorderMode, 2);
  EXPECT_TRUE(app::CL(CLOp::HideMainTooltipWindow));  // no tooltip box: nothing to hide
  EXPECT_FALSE(app::CL(CLOp::DoPlayDefaultDemo));     // no default demo found
  // DoPlayDefaultDemo returned false and was still not passed on, so a refusal by the hand-over is
  // final.
  EXPECT_EQ(earlier, 0);
  EXPECT_TRUE(app::CL(CLOp::DoRequestUniverse));
  EXPECT_EQ(earlier, 1);
  GetDemoHandover().Reset();
  SetAppCommunicationServices({});
  RecorderMode = 0;
}

}  // namespace
