/*
 * Checks the file menu's commands, the opening of room files and the About text by the traces they
 * leave. The fixture puts recording lambdas in place of the communication services and sends
 * commands to a CAppForm, then the tests read the option code, the queued events and the recorded
 * calls. The services, event managers, party and option code are shared by the whole process, so
 * SetUp installs or clears what the tests rely on and TearDown puts it back. File services are
 * installed by the tests that need them.
 */
#include "app/file_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/view_input.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "platform/ui/answerer.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/support/test_support.h"

namespace {

TEST(FileCommandsTest, AboutTextIsTheLicenceOrTheErrorWithItsPath) {
  vektest::TempDir dir;
  // The folder carries its trailing slash, because the expected error text joins the file name
  // straight onto it.
  const CString folder((dir.path().wstring() + L"/"));
  EXPECT_EQ(ReadAboutText(folder), L"Error reading file " + folder.str() + L"License.txt");
  {
    std::ofstream out(dir / "License.txt", std::ios::binary);
    // The bytes C3 A9 are one character in UTF-8, so the text must come back with the single
    // U+00E9. Binary mode keeps the \r\n as written, and the inner scope closes the file before it
    // is read.
    out << "Terms\r\nSecond line \xc3\xa9";
  }
  EXPECT_EQ(ReadAboutText(folder), L"Terms\r\nSecond line \u00e9");
  {
    std::ofstream out(dir / "License.txt", std::ios::binary | std::ios::trunc);
  }
  EXPECT_EQ(ReadAboutText(folder), L"") << "an empty licence is read whole";
}

// The commands with a view that has no window, recording fakes of the communication layer.
class FileCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    // The lambdas capture nothing and reach the running test through this pointer, so it is set
    // before they are installed and cleared last.
    s_test = this;
    AppCommunicationServices communication;
    communication.handle = [](CLOp op, int, int*) {
      s_test->ops.push_back(op);
      return true;
    };
    communication.doTryProcessFileAsUserGroupOrURLCommand = [](const CString& text) {
      // A name such as join.vkc is found and claimed here; plaza.vkx gives -1, is declined and
      // goes on to doHLGotoVillage.
      return text.Find(L".vkc") >= 0;
    };
    communication.doHLGotoVillage = [](const CString& url, int) { s_test->villages.push_back(url); };
    SetAppCommunicationServices(std::move(communication));
    view = std::make_unique<CAppForm>();
    RoomLoadStarted = false;
    MenuOptionCode = 0;
  }
  void TearDown() override {
    // The view goes first, while the fakes and s_test are still in place for anything its
    // destruction may call.
    view.reset();
    SetAppCommunicationServices({});
    SetAppFileServices({});
    Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
    groups.m_inGroup = false;
    groups.m_ownMode = Vekra::kGroupModeNone;
    Vekra::CVekEventMgr::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    GetLoadingState().SetUserStopped(false);
    MenuOptionCode = 0;
    ResetShellState();
    s_test = nullptr;
  }
  // The answer is the result of CancelEvents, so this is not a plain lookup; the tests ask once
  // for each expected event.
  static bool Queued(std::int32_t id) { return Vekra::CHLEventsMgr::GetInstance()->CancelEvents(id); }

  static inline FileCommandTest* s_test = nullptr;
  std::vector<CLOp> ops;
  std::vector<CString> villages;
  std::unique_ptr<CAppForm> view;
};

TEST_F(FileCommandTest, OpeningARoomFileAsAFollowerLeavesThePartyFirst) {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  groups.m_inGroup = true;
  groups.m_ownMode = Vekra::Mode_Follower;
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scope(answerer);
  ShowPartyRoomFileWarning();
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.text, L"After opening a room file you will stop follow your leader");
  EXPECT_EQ(answerer->Boxes()[0].box.caption, L"Party");

  DoOpenFileOrUrl(L"/home/u/plaza.vkx");
  EXPECT_FALSE(groups.IsFollowerMode());
  EXPECT_TRUE(Queued(Vekra::HLE_Int_ShowDetachedInfo));
  EXPECT_EQ(villages, (std::vector<CString>{L"/home/u/plaza.vkx"}));
  EXPECT_TRUE(RoomLoadStarted);

  // A command document is taken by the communication layer: no room load.
  RoomLoadStarted = false;
  DoOpenFileOrUrl(L"/home/u/join.vkc");
  EXPECT_EQ(villages.size(), 1u);
  EXPECT_FALSE(RoomLoadStarted);
  // Outside a party no warning is shown.
  groups.m_inGroup = false;
  ShowPartyRoomFileWarning();
  EXPECT_EQ(answerer->Boxes().size(), 1u);
}

TEST_F(FileCommandTest, MenuCommandsSetTheirOptionCodeAndPostOrAct) {
  view->OnFileCommand(kCmdStopLoading);
  EXPECT_TRUE(GetLoadingState().IsUserStopped());
  EXPECT_EQ(MenuOptionCode, 3);
  EXPECT_TRUE(Queued(Vekra::HLE_StopLoading));
  view->OnFileCommand(kCmdExit);
  EXPECT_EQ(MenuOptionCode, 4);
  EXPECT_TRUE(Queued(Vekra::HLE_ExitApp));
  // Stop recording asks the view to stop the recorder; a demo has no option code for it.
  MenuOptionCode = 0;
  view->OnFileCommand(kCmdStopRecording);
  EXPECT_EQ(MenuOptionCode, 0);
  EXPECT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::StopRecording, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  view->OnFileCommand(kCmdRefreshWall);
  EXPECT_EQ(MenuOptionCode, 6);
  EXPECT_TRUE(Queued(Vekra::HLE_RefreshFocusQuad));
  // The whole list is compared, so stopping the load, exiting and stopping the recording must have
  // sent no operation of their own.
  EXPECT_EQ(ops, (std::vector<CLOp>{CLOp::DoRefreshFocusQuad}));

  // Refresh places waits for the user to leave shopping mode.
  static bool s_agrees = false;
  int preferences = 0;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.confirmExitShoppingMode = [] { return s_agrees; };
  AppFileServices services;
  services.doPreferences = [&] { ++preferences; };
  SetAppFileServices(services);
  MenuOptionCode = 0;
  view->OnFileCommand(kCmdRefreshPlaces);
  // A refusal must leave the code at 0: it is set only once the user has agreed.
  EXPECT_EQ(MenuOptionCode, 0);
  s_agrees = true;
  view->OnFileCommand(kCmdRefreshPlaces);
  EXPECT_EQ(MenuOptionCode, 5);
  EXPECT_EQ(ops.back(), CLOp::ReloadCurrentCity);
  view->OnFileCommand(kCmdPreferences);
  EXPECT_EQ(preferences, 1);
  vektest::TestAppControllerHost().Reset();
}

TEST_F(FileCommandTest, SaveAsOffersOnlyRoomFilesAndSavesOnOk) {
  std::vector<CString> saved;
  CString offered;
  // The dialog fake captures this by reference, so changing it later makes the same fake accept.
  INT_PTR answer = IDCANCEL;
  AppFileServices services;
  services.saveFileDialog = [&](const CString& filter, const CString& extension, const CString& initial,
                                CString& path) {
    offered = filter + L"+" + extension + L"+" + initial;
    // The path is filled in even when the answer is IDCANCEL, so the empty list below proves that
    // the result decides and not the path.
    path = L"/home/u/mine.vkx";
    return answer;
  };
  services.saveRoomFile = [&](const CString& path) {
    saved.push_back(path);
    return true;
  };
  SetAppFileServices(services);
  view->OnFileCommand(kCmdFileSaveAs);
  EXPECT_EQ(offered, L"Room vkx files (*.vkx)|*.vkx||+vkx+*.vkx");
  EXPECT_TRUE(saved.empty());
  answer = IDOK;
  view->OnFileCommand(kCmdFileSaveAs);
  EXPECT_EQ(saved, (std::vector<CString>{L"/home/u/mine.vkx"}));
}

TEST_F(FileCommandTest, OpenFileOrUrlEventsOpenOnlyANamedAddress) {
  InstallFileCommandHandlers();
  // This event has no Url parameter, and nothing may be opened for it.
  Vekra::CHLEvent empty(Vekra::OpenFileOrUrl);
  view->DoProcessHLEvent(&empty);
  EXPECT_TRUE(villages.empty());
  Vekra::CHLEvent named(Vekra::OpenFileOrUrl);
  named.SetParamString(L"Url", L"https://rooms.example/a.vkx");
  view->DoProcessHLEvent(&named);
  EXPECT_EQ(villages, (std::vector<CString>{L"https://rooms.example/a.vkx"}));
}

}  // namespace
