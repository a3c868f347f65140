#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/view_input.h"
#include "controller/demo_handover.h"
#include "controller/demo_services.h"
#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "platform/ui/answerer.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

std::vector<int> ModalEvents;
void RecordModal(Vekra::CHLEvent* event) { ModalEvents.push_back(event->GetId()); }

// The interruption question's three answers, each from a playing demo with a resume point.
TEST(DemoStopQuestionTest, EachAnswerLeavesThePlaybackAsItSays) {
  struct Case {
    int answer;
    std::int32_t mode;
    bool resume, interrupted, keyboardBlocked;
  };
  const Case cases[] = {
      {kDemoStopContinue, 2, true, false, false},
      {kDemoStopStop, 0, false, false, true},
      {kDemoStopGoBack, 0, true, true, true},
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
    DemoHandoverLinks& links = handover.Links();
    std::string trail;
    bool keyboardBlocked = false;
    DemoInputValues restored;
    std::int32_t modeWhileAsked = -1;
    links.setApplicationFocus = [&](bool on) { trail += on ? "F" : "f"; };
    links.blockKeyboard = [&](bool on) { keyboardBlocked = on; };
    links.playerInput = [] { return DemoInputValues{40, 50, 3}; };
    links.setPlayerInput = [&](const DemoInputValues& v) { restored = v; };
    links.clearKeyboardState = [&] { trail += "k"; };
    links.askStopQuestion = [&] {
      modeWhileAsked = RecorderMode;
      trail += keyboardBlocked ? "Q" : "q";
      return c.answer;
    };
    ModalEvents.clear();
    ASSERT_TRUE(handover.DoStartDemoFile(CString(L"demo.rec")));  // saves the resume point
    ASSERT_TRUE(handover.ResumeFlag());
    trail.clear();
    ModalEvents.clear();
    RecorderMode = 2;
    PlaybackStartMs = 0;

    handover.DoAskUserStopPlayback();
    EXPECT_EQ(trail, "fQkF");
    EXPECT_EQ(modeWhileAsked, 3);
    EXPECT_EQ(ModalEvents, (std::vector<int>{Vekra::HLE_Int_InModalDialogOn, Vekra::HLE_Int_InModalDialogOff}));
    EXPECT_EQ(RecorderMode, c.mode);
    EXPECT_EQ(handover.ResumeFlag(), c.resume);
    EXPECT_EQ(handover.InterruptedFlag(), c.interrupted);
    EXPECT_EQ(keyboardBlocked, c.keyboardBlocked);
    EXPECT_EQ(restored.cursorX, 40);
    EXPECT_EQ(restored.cursorY, 50);
    EXPECT_EQ(restored.wheel, 3);
    EXPECT_GT(PlaybackStartMs, 0u);
  }
  events->RemoveListener(&RecordModal);
  RecorderMode = 0;
  CVekSettings::GetInstance()->ClearText(VS_CacheFolder);
}

// The installed questions are the program's dialogs; their button is the answer.
TEST(DemoStopQuestionTest, InstalledQuestionsAreTheDemonstrationDialogs) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answerer};
  DemoHandoverLinks links;
  InstallDemoQuestionLinks(links);
  answerer->QueueDialogAnswer(kDemoStopStop);
  answerer->QueueDialogAnswer(kDemoEndResume);
  EXPECT_EQ(links.askStopQuestion(), kDemoStopStop);
  EXPECT_EQ(links.askEndQuestion(), kDemoEndResume);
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
  InstallDemoAndTooltipServices();
  DemoHandoverLinks& links = GetDemoHandover().Links();
  int asked = 0;
  links.askStopQuestion = [&asked] {
    ++asked;
    return kDemoStopContinue;
  };
  RecorderMode = 2;
  EXPECT_TRUE(app::CL(CLOp::DoAskUserStopPlayback));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(RecorderMode, 2);
  EXPECT_TRUE(app::CL(CLOp::HideMainTooltipWindow));  // no tooltip box: nothing to hide
  EXPECT_FALSE(app::CL(CLOp::DoPlayDefaultDemo));     // no default demo found
  EXPECT_EQ(earlier, 0);
  EXPECT_TRUE(app::CL(CLOp::DoRequestUniverse));
  EXPECT_EQ(earlier, 1);
  GetDemoHandover().Reset();
  SetAppCommunicationServices({});
  RecorderMode = 0;
}

}  // namespace
