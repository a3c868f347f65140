// The main window's small dialogs under the scripted answerer: what each shows, what its buttons
// leave in the result globals, and the upgrade range and language.
#include "app/main_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "net/universe.h"
#include "platform/registry/registry.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"
#include "platform/ui/controls.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/platform/registry/home_support.h"

namespace {

// Drives the main window's dialogs without a user and checks their return codes, shown texts and
// the globals they leave. Answers are queued before the call in the order the dialogs and boxes
// will open, and what was shown is read back afterwards from Dialogs() and Boxes(). Two tests go
// further: the upgrade test puts a DialogDriver in charge to read live controls, and the cache box
// stays open while window messages drive it. Results live in globals and singletons, so the
// fixture resets them around a test.
class MainDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    RegisterMainDialogs();
  }
  void TearDown() override {
    PartyChoiceTargetIsRoom = false;
    // The cache test's source refers to a local of its test body, which is gone by now. It is
    // dropped before the dialog closes, so closing cannot call it.
    SetCacheProgressSource({});
    SetSystemInfoLauncher({});
    (void)CloseCacheDialog();
    Vekra::CGroups::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    Vekra::CVekEventMgr::DestroyInstance();
    CUniverse::DestroyInstance();
    ResetShellState();
  }
  // Builds the texts an answer enters into the dialog, keyed by the control's id written as text,
  // such as L"1176".
  static plat::DialogValues Texts(std::initializer_list<std::pair<const CString, CString>> texts) {
    plat::DialogValues values;
    values.texts = texts;
    return values;
  }
  std::shared_ptr<plat::ScriptedAnswerer> answerer = std::make_shared<plat::ScriptedAnswerer>();
  // Must stay below answerer: members are initialized in declaration order, and this one needs the
  // finished pointer.
  plat::ScopedAnswerer scoped{answerer};
};

TEST_F(MainDialogsTest, ThePartyChoiceTextFollowsTheTargetAndTheLead) {
  // The user is in no party's order here, so never its leader.
  Vekra::CGroups::GetInstance()->SetUserId(5);
  struct Case {
    bool room;
    const wchar_t* start;
  } cases[] = {
      {true, L"You are trying to load a room being in a party.\nDo you want to stop follow and open a room?"},
      {false, L"If you open a room you will leave the party.\r\nSo you have a choice"},
  };
  for (const Case& c : cases) {
    PartyChoiceTargetIsRoom = c.room;
    answerer->QueueDialogAnswer(1298);
    EXPECT_EQ(ShowPartyRoomChoice(), 1298);
    const auto shown = answerer->Dialogs().back().dialog;
    EXPECT_EQ(shown.templateId, kPartyChoiceDialog);
    EXPECT_EQ(shown.name, CString(L"Party"));
    // Zero means the text begins with c.start; whatever follows is not checked.
    EXPECT_EQ(shown.shown.texts.at(L"1305").Find(c.start), 0) << c.room;
  }
  // Two codes mean cancel here: a queued IDCANCEL comes back as it is, while an empty queue
  // presses the default button and returns 1299.
  answerer->QueueDialogAnswer(IDCANCEL);
  EXPECT_EQ(ShowPartyRoomChoice(), IDCANCEL);
  // The default button is Cancel.
  EXPECT_EQ(ShowPartyRoomChoice(), 1299);
}

TEST_F(MainDialogsTest, LoadRoomFileGivesTheNameOnlyWhenOneWasTyped) {
  // OK with an empty box still returns IDOK, so a caller has to look at OpenNameGiven before it
  // uses the buffer.
  answerer->QueueDialogAnswer(IDOK, Texts({{L"1176", L""}}));
  EXPECT_EQ(ShowLoadRoomFileDialog(), IDOK);
  EXPECT_FALSE(OpenNameGiven);
  EXPECT_EQ(answerer->Dialogs()[0].dialog.shown.texts.at(L"1178"),
            CString(L"Enter the file name or Internet address for a .vkx room"));

  answerer->QueueDialogAnswer(IDOK, Texts({{L"1176", L"https://rooms.example/a.vkx"}}));
  EXPECT_EQ(ShowLoadRoomFileDialog(), IDOK);
  EXPECT_TRUE(OpenNameGiven);
  EXPECT_STREQ(OpenNameBuffer, L"https://rooms.example/a.vkx");

  // A cancelled Cancel keeps nothing: the flag starts false again.
  answerer->QueueDialogAnswer(IDCANCEL, Texts({{L"1176", L"b.vkx"}}));
  EXPECT_EQ(ShowLoadRoomFileDialog(), IDCANCEL);
  EXPECT_FALSE(OpenNameGiven);

  // A name longer than the buffer is cut to 255 characters.
  const CString longName(std::wstring(400, L'x').c_str());
  answerer->QueueDialogAnswer(IDOK, Texts({{L"1176", longName}}));
  (void)ShowLoadRoomFileDialog();
  EXPECT_EQ(std::wstring(OpenNameBuffer).size(), 255u);
}

TEST_F(MainDialogsTest, BrowsingPutsTheChosenFileInTheBoxAndACancelKeepsTheTypedName) {
  // Browse, cancel the file dialog, then OK: the typed name stays.
  answerer->QueueDialogAnswer(1132, Texts({{L"1176", L"typed.vkx"}}));
  // The answers go to the dialogs in opening order: 1132 to the room box, this one to the file
  // dialog, and the next IDOK to the room box again.
  answerer->QueueDialogAnswer(IDCANCEL);
  answerer->QueueDialogAnswer(IDOK);
  EXPECT_EQ(ShowLoadRoomFileDialog(), IDOK);
  EXPECT_STREQ(OpenNameBuffer, L"typed.vkx");
  auto dialogs = answerer->Dialogs();
  // The room box is recorded a second time after Browse, so index 2 shows its contents as the file
  // dialog left them.
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[1].dialog.shown.texts.at(std::to_wstring(kFileNameEditId).c_str()), CString(L"*.vkx"));
  EXPECT_EQ(dialogs[2].dialog.shown.texts.at(L"1176"), CString(L"typed.vkx"));

  // Browse and choose a file: it replaces the typed name.
  vektest::ScopedHome home;
  const std::filesystem::path room = home.path() / "room.vkx";
  std::ofstream(room) << "x";
  answerer->QueueDialogAnswer(1132, Texts({{L"1176", L"typed.vkx"}}));
  answerer->QueueDialogAnswer(IDOK, Texts({{std::to_wstring(kFileNameEditId).c_str(), room.wstring().c_str()}}));
  // This answer enters no text, so the name checked below can only be the one Browse put in the
  // box.
  answerer->QueueDialogAnswer(IDOK);
  EXPECT_EQ(ShowLoadRoomFileDialog(), IDOK);
  EXPECT_STREQ(OpenNameBuffer, room.wstring().c_str());
}

TEST_F(MainDialogsTest, TheUpgradeBoxShowsOnlyInsideTheRangeWithTheFirstEntryOfTheLanguage) {
  CUniverseHeader& header = CUniverse::GetInstance()->GetHeader();
  struct Case {
    // The program's version is 391100 and both ends count as inside: 391100..391200 and
    // 391000..391100 show the box, while 391101..391200 and 0..391099 miss it by one. A highest of
    // -1 sets no upper limit, so 0..-1 shows it, but a lowest of -1 does not match.
    std::int32_t lowest, highest;
    bool shown;
  } cases[] = {{391100, 391200, true}, {391000, 391100, true}, {0, 0, false},       {391101, 391200, false},
               {0, 391099, false},     {0, -1, true},          {-1, -1, false}};
  for (const Case& c : cases) {
    header.MinVersion = c.lowest;
    header.MaxVersion = c.highest;
    const std::size_t before = answerer->Dialogs().size();
    // An answer is queued only where a dialog is expected; one left over would be taken by the
    // next dialog.
    if (c.shown) answerer->QueueDialogAnswer(IDCANCEL);
    // The result is false both for a cancelled box and for one that never opened, so the dialog
    // count below tells the cases apart.
    EXPECT_FALSE(ShowUpgradeDialog(1033));
    EXPECT_EQ(answerer->Dialogs().size(), before + (c.shown ? 1 : 0)) << c.lowest << ".." << c.highest;
  }

  header.MinVersion = 391000;
  header.MaxVersion = 391200;
  header.IsMandated = 1;
  CUniverse* universe = CUniverse::GetInstance();
  ASSERT_TRUE(universe->BeginBrowserUpgrade(391000, 391200, 1));
  // The order of the entries matters: the first one added has the wrong language, and of the two
  // for 1033 the earlier must win.
  ASSERT_TRUE(universe->AddBrowserUpgradeLanguageData({1031, L"Neu", L"https://up.example/de"}));
  ASSERT_TRUE(universe->AddBrowserUpgradeLanguageData({1033, L"First", L"https://up.example/1"}));
  ASSERT_TRUE(universe->AddBrowserUpgradeLanguageData({1033, L"Second", L"https://up.example/2"}));
  // The button's text is read from the live dialog (push buttons are not among the shown values).
  auto driver = std::make_shared<vektest::DialogDriver>();
  // From here to the end of the test the driver answers in place of the fixture's answerer, so
  // requests are read from it.
  plat::ScopedAnswerer driven(driver);
  std::vector<std::wstring> buttonTexts;
  const auto pressReading = [&](INT_PTR button) {
    // The step runs later, when the dialog opens, so button is captured by value; the vector lives
    // in the test body and can be held by reference.
    driver->Then([&buttonTexts, button](HWND dialog, const plat::DialogRequest&) {
      buttonTexts.push_back(vektest::ItemText(dialog, 1221));
      return plat::DialogAnswer{button, {}};
    });
  };
  pressReading(1220);
  EXPECT_TRUE(ShowUpgradeDialog(1033));
  EXPECT_TRUE(UpgradeForced);
  ASSERT_NE(UpgradeAddress, nullptr);
  EXPECT_EQ(*UpgradeAddress, CString(L"https://up.example/1"));
  auto shown = driver->requests.back();
  EXPECT_EQ(shown.name, CString(L"Upgrade Vek"));
  EXPECT_EQ(shown.shown.texts.at(L"1218"), CString(L"Upgrade Vek"));
  EXPECT_EQ(shown.shown.texts.at(L"1219"), CString(L"First"));

  // No entry of the language, not required: the default text and "Later".
  header.IsMandated = 0;
  pressReading(1221);
  EXPECT_FALSE(ShowUpgradeDialog(1036));
  // The default text is only shown, never stored: null here tells that no entry matched 1036.
  EXPECT_EQ(UpgradeMessage, nullptr);
  shown = driver->requests.back();
  EXPECT_EQ(shown.shown.texts.at(L"1219"), CString(L"A new version of Vek is avaliable"));
  // Control 1221 changes with IsMandated: it reads Exit Vek at 1 and Later at 0.
  EXPECT_EQ(buttonTexts, (std::vector<std::wstring>{L"Exit Vek", L"Later"}));
}

// AddListener is given a plain function, which cannot capture a local, so the ids are collected in
// a global. It outlives the test and is cleared at its start.
std::vector<std::int32_t> g_mainDialogsSeenEvents;
void MainDialogsOnEvent(Vekra::CHLEvent* event) { g_mainDialogsSeenEvents.push_back(event->GetId()); }

TEST_F(MainDialogsTest, TheConnectionBoxRetriesOpensTheProxySettingsOrQuits) {
  g_mainDialogsSeenEvents.clear();
  Vekra::CHLEventsMgr::GetInstance()->AddListener(&MainDialogsOnEvent, 89);
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  const auto queued = [&](std::int32_t code) { return events->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH); };

  // The function returns true for all three buttons, so the outcome has to be read elsewhere: IDOK
  // sends event 89 and queues code 1, 1251 queues code 8, and IDCANCEL sets g_quitFlag.
  answerer->QueueDialogAnswer(IDOK);
  EXPECT_TRUE(ShowConnectionProblemDialog());
  EXPECT_EQ(g_mainDialogsSeenEvents, std::vector<std::int32_t>{89});
  EXPECT_TRUE(queued(1));
  EXPECT_FALSE(queued(8));
  EXPECT_FALSE(g_quitFlag);
  EXPECT_EQ(answerer->Dialogs()[0].dialog.shown.texts.at(L"1333"), CString(L"Vek is unable to connect to the internet"));

  answerer->QueueDialogAnswer(1251);
  EXPECT_TRUE(ShowConnectionProblemDialog());
  EXPECT_TRUE(queued(8));
  EXPECT_FALSE(g_quitFlag);

  answerer->QueueDialogAnswer(IDCANCEL);
  EXPECT_TRUE(ShowConnectionProblemDialog());
  EXPECT_TRUE(g_quitFlag);
  // Still one: neither the proxy button nor Cancel sent event 89 again.
  EXPECT_EQ(g_mainDialogsSeenEvents.size(), 1u);
}

TEST_F(MainDialogsTest, TheAboutBoxShowsItsTextAndTheMachineWithoutTheSystemTool) {
  vektest::ScopedHome home;
  AboutText = L"Vek about text";
  // 1186 opens the machine window, the first IDOK closes that, and the second closes the About
  // box, which makes three recorded dialogs.
  answerer->QueueDialogAnswer(1186);
  answerer->QueueDialogAnswer(IDOK);
  answerer->QueueDialogAnswer(IDOK);
  // Cleared first, so that the true value checked later must come from the dialog.
  RedrawNeeded = false;
  EXPECT_EQ(ShowAboutDialog(), IDOK);
  const auto shown = answerer->Dialogs()[0].dialog;
  EXPECT_EQ(shown.name, CString(L"About Vek - 391100"));
  EXPECT_EQ(shown.shown.texts.at(L"1188"), CString(L"Vek about text"));
  // No such tool here: the machine description in a window of its own, no warning.
  ASSERT_EQ(answerer->Dialogs().size(), 3u);
  const auto machine = answerer->Dialogs()[1].dialog;
  EXPECT_EQ(machine.name, CString(L"Vek System Information"));
  // The free memory moves on a busy machine between the box and the description made here.
  const auto steady = [](const CString& text) {
    std::wstring kept(text.GetString());
    const std::size_t at = kept.find(L"Available memory: ");
    // Removes the whole line; the + 2 takes its \r\n along, so the lines around it join up and
    // compare equal.
    if (at != std::wstring::npos) kept.erase(at, kept.find(L"\r\n", at) + 2 - at);
    return kept;
  };
  EXPECT_EQ(steady(machine.shown.texts.at(L"1188")), steady(MachineDescriptionText()));
  // Checked separately, because steady() would hide a missing memory line.
  EXPECT_NE(machine.shown.texts.at(L"1188").Find(L"Available memory: "), -1);
  EXPECT_NE(MachineDescriptionText().Find(L"Physical memory: "), -1);
  EXPECT_TRUE(answerer->Boxes().empty());
  EXPECT_TRUE(RedrawNeeded);

  // Named by the second key: the folder with the file name; a failed start warns.
  const std::filesystem::path tool = home.path() / "MSInfo32.exe";
  std::ofstream(tool) << "x";
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::Hive::LocalMachine, L"Software\\Microsoft\\Shared Tools Location"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"MSInfo", home.path().wstring()), ERROR_SUCCESS);
  CString found;
  ASSERT_TRUE(FindSystemInfoTool(found));
  EXPECT_EQ(std::filesystem::path(found.GetString()), tool);
  std::vector<CString> launched;
  SetSystemInfoLauncher([&](const CString& path, const CString& parameters) -> INT_PTR {
    launched.push_back(path + L" " + parameters);
    // A result of 2 counts as a failed start and the 42 used further down as success, in line with
    // ShellExecute, where only values above 32 mean success.
    return 2;
  });
  answerer->QueueDialogAnswer(1186);
  // The warning opens between the button press and the close of the About box, so its answer is
  // queued for a box, not a dialog.
  answerer->QueueBoxAnswer(IDOK);
  answerer->QueueDialogAnswer(IDCANCEL);
  EXPECT_EQ(ShowAboutDialog(), IDCANCEL);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_NE(launched[0].Find(L"/categories +all -loadedmodul"), -1);
  EXPECT_EQ(answerer->Boxes().back().box.text, CString(L"Error Executing \"MsInfo32.exe\" !"));

  // The first key's path wins; a started tool gives no box.
  ASSERT_EQ(key.Create(plat::Hive::LocalMachine, L"Software\\Microsoft\\Shared Tools\\MSInfo"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"Path", tool.wstring()), ERROR_SUCCESS);
  SetSystemInfoLauncher([](const CString&, const CString&) -> INT_PTR { return 42; });
  // Boxes() keeps the earlier warning, so the count is compared instead of expecting an empty
  // list.
  const std::size_t boxes = answerer->Boxes().size();
  answerer->QueueDialogAnswer(1186);
  answerer->QueueDialogAnswer(IDOK);
  EXPECT_EQ(ShowAboutDialog(), IDOK);
  EXPECT_EQ(answerer->Boxes().size(), boxes);
  AboutText.Empty();
}

TEST_F(MainDialogsTest, TheCacheBoxFollowsTheActiveStage) {
  CacheProgressStages stages{};
  // The source returns the current contents of stages at each call, so the changes below reach the
  // open dialog without setting it again.
  SetCacheProgressSource([&] { return stages; });
  // No stage: the count and the bar are hidden.
  ASSERT_TRUE(ShowCacheDialog());
  HWND box = CacheDialogWindow();
  wchar_t caption[64]{};
  GetWindowTextW(box, caption, 64);
  EXPECT_STREQ(caption, L"Vek cache");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, kCacheProgressId)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, kCacheCountId)));
  // The cache counts its work after the box opened: the bar appears with the total.
  stages[2] = {3, 9};
  // The dialog asks the source again when it paints; sending the message directly makes that
  // happen before the next check.
  SendMessageW(box, WM_PAINT, 0, 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(box, kCacheProgressId)));
  // With FALSE, PBM_GETRANGE returns the upper limit, so the stage {3, 9} gives a range of 9 and a
  // position of 3.
  EXPECT_EQ(SendDlgItemMessageW(box, kCacheProgressId, PBM_GETRANGE, FALSE, 0), 9);
  EXPECT_EQ(SendDlgItemMessageW(box, kCacheProgressId, PBM_GETPOS, 0, 0), 3);
  // Emptied so that stage 1 is the only active one when the box opens again.
  stages[2] = {};
  ASSERT_TRUE(CloseCacheDialog());

  // Nothing is done yet, but the total of 40 is enough to make the stage active and show the bar
  // at once.
  stages[1] = {0, 40};
  ASSERT_TRUE(ShowCacheDialog());
  box = CacheDialogWindow();
  HWND bar = GetDlgItem(box, kCacheProgressId);
  EXPECT_TRUE(IsWindowVisible(bar));
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 40);
  stages[1].done = 17;
  // Overwrites the label on purpose: the check below then proves that painting writes the stage's
  // text again.
  SetDlgItemTextW(box, kCacheLabelId, L"changed");
  SendMessageW(box, WM_PAINT, 0, 0);
  wchar_t text[64]{};
  GetDlgItemTextW(box, kCacheCountId, text, 64);
  EXPECT_STREQ(text, L"17 / 40");
  GetDlgItemTextW(box, kCacheLabelId, text, 64);
  EXPECT_STREQ(text, L"Updating cache, please wait");
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 17);

  // A button closes it and forgets the window.
  SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(CacheDialogWindow(), nullptr);
}

TEST_F(MainDialogsTest, TheTwoPlainBoxes) {
  answerer->QueueBoxAnswer(IDOK);
  EXPECT_TRUE(AskClearLoginSetting());
  EXPECT_FALSE(AskClearLoginSetting());  // the default button is Cancel
  ShowWindowsUpdateRequired();
  // Boxes are listed in call order: 0 and 1 are the two login questions, 2 is the Windows Update
  // notice.
  const auto boxes = answerer->Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].box.text, CString(L"You are not registered/logged in so Vek will exit now."));
  // MB_DEFBUTTON2 makes Cancel the default, which is why the unanswered question above returned
  // false.
  EXPECT_EQ(boxes[0].box.type, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING);
  EXPECT_EQ(boxes[2].box.caption, CString(L"Vek Error"));
  EXPECT_EQ(boxes[2].box.text, CString(L"To register for Vek please run Windows Update first. Vek will exit"));
}

}  // namespace
