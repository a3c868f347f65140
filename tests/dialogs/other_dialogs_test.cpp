/*
 * Runs a set of small dialogs through a scripted driver: the display mode question, the search
 * redirect, the driver check, the content warning, the upload box and the demonstration questions.
 * A test queues a step or a button press for each dialog it is about to open; the step checks the
 * controls while the dialog is modal, and its answer ends the dialog. What a dialog asks of the
 * shell goes to a host object whose counters and lists the test reads afterwards.
 */
#include "dialogs/other_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "city/village.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "net/universe.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/net/universe_city.h"

namespace {

using vektest::ItemText;

// The shell's answers as a test sets them: no flag, no address opened, no warning text.
class TestOtherDialogsHost final : public OtherDialogsHost {
public:
  void SetDriverFixFlag() override { ++fixFlags; }
  bool OpenAddress(const CString& address) override {
    opened.push_back(address);
    return true;
  }
  CString WarningText(bool) override { return warning; }
  int fixFlags = 0;
  std::vector<CString> opened;
  CString warning;
};

class OtherDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Assigning clears the flags, addresses and text of the previous test without changing the
    // object that the slot refers to.
    host = TestOtherDialogsHost();
    InstallOtherDialogsHost(host);
  }
  // Lives as long as the process: the slot keeps it after the test.
  static inline TestOtherDialogsHost host;
  // The driver is new for each test, so its record of requests starts empty. It must be declared
  // before scoped, which is built from it.
  std::shared_ptr<vektest::DialogDriver> driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
};

// The control's own visibility: the dialog itself stays hidden while the answerer runs it.
bool Visible(HWND dialog, int id) { return (GetWindowLongPtrW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

TEST_F(OtherDialogsTest, TheDisplayModeQuestionCountsDownAndRevertsAtZero) {
  driver->Then([](HWND dialog, const plat::DialogRequest& request) {
    EXPECT_EQ(request.name, L"Vek Display Settings");
    EXPECT_EQ(ItemText(dialog, CDisplaySettingsWaitToKeep::IDC_QUESTION),
              L"In order for Vek to run, your display has been reconfigured. Do you wish to keep these settings?");
    EXPECT_EQ(ItemText(dialog, CDisplaySettingsWaitToKeep::IDC_COUNTDOWN), L"Reverting in 15 seconds");
    EXPECT_EQ(ItemText(dialog, CDisplaySettingsWaitToKeep::IDC_YES), L"Yes");
    // 15000 ms in steps of 1000 ms make 15 ticks. The loop sends 14 of them, leaving 1 second on
    // display, and the 15th, sent below after a foreign timer's message, ends the dialog.
    for (int left = 14; left >= 1; --left) {
      SendMessageW(dialog, WM_TIMER, CDisplaySettingsWaitToKeep::kTimerId, 0);
      EXPECT_EQ(ItemText(dialog, CDisplaySettingsWaitToKeep::IDC_COUNTDOWN),
                L"Reverting in " + std::to_wstring(left) + L" seconds");
    }
    SendMessageW(dialog, WM_TIMER, 7, 0);  // another timer changes nothing
    SendMessageW(dialog, WM_TIMER, CDisplaySettingsWaitToKeep::kTimerId, 0);
    // No button: only the countdown can have ended it.
    return plat::DialogAnswer{0, {}};
  });
  CDisplaySettingsWaitToKeep counted(15000, 1000);
  // Running out ends the dialog with IDOK just as a button might, so m_bKeep and not the result
  // tells whether to keep the mode.
  EXPECT_EQ(counted.DoModal(), IDOK);
  EXPECT_FALSE(counted.m_bKeep);

  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    for (int i = 0; i < 5; ++i) SendMessageW(dialog, WM_TIMER, CDisplaySettingsWaitToKeep::kTimerId, 0);
    return plat::DialogAnswer{CDisplaySettingsWaitToKeep::IDC_YES, {}};
  });
  EXPECT_TRUE(AskKeepDisplayMode());
  driver->Press(CDisplaySettingsWaitToKeep::IDC_NO);
  EXPECT_FALSE(AskKeepDisplayMode());
  // Closing the question without an answer counts as No.
  driver->Press(IDCANCEL);
  EXPECT_FALSE(AskKeepDisplayMode());
}

TEST_F(OtherDialogsTest, ARedirectMessageSplitsAtBackslashNAndWithoutTargetOnlyACentredCancelRemains) {
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    // The message holds a backslash and the letter n as two characters. They become a line break,
    // and the last piece gets one as well.
    EXPECT_EQ(ItemText(dialog, CSearchRedirectDlg::IDC_MESSAGE), L"word\nword\n");
    EXPECT_FALSE(Visible(dialog, IDOK));
    EXPECT_TRUE(Visible(dialog, IDCANCEL));
    RECT client{};
    GetClientRect(dialog, &client);
    const RECT cancel = vektest::ItemRect(dialog, IDCANCEL);
    // left + right is twice the centre of the button, and client.right is the full width because a
    // client area starts at 0. A difference of 1 allows for rounding when the space is halved.
    EXPECT_LE(std::abs((cancel.left + cancel.right) - client.right), 1);
    return plat::DialogAnswer{IDCANCEL, {{}, {{L"1302", 1}}}};
  });
  CSearchRedirectDlg dialog;
  dialog.m_strMessage = L"word\\nword";
  dialog.m_bShowCheckBox = 1;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The check box is read back even though the dialog was cancelled.
  EXPECT_EQ(dialog.m_bDontShowAgain, 1);

  // A long line grows the dialog and moves both buttons; with a target "Take me there" stays.
  const std::wstring longLine(120, L'w');
  driver->Then([&](HWND dialog, const plat::DialogRequest&) {
    EXPECT_TRUE(Visible(dialog, IDOK));
    EXPECT_FALSE(Visible(dialog, CSearchRedirectDlg::IDC_DONT_SHOW));
    const RECT text = vektest::ItemRect(dialog, CSearchRedirectDlg::IDC_MESSAGE);
    const RECT go = vektest::ItemRect(dialog, IDOK);
    EXPECT_GT(text.right - text.left, 400);
    // The button has to move below the four lines of text, or the grown text would cover it.
    EXPECT_GT(go.top, text.bottom);
    return plat::DialogAnswer{IDOK, {}};
  });
  CSearchRedirectDlg second;
  second.m_strMessage = (longLine + L"\\nb\\nc\\nd").c_str();
  second.m_strTarget = L"http://example.invalid/";
  EXPECT_EQ(second.DoModal(), IDOK);
  EXPECT_EQ(second.m_bDontShowAgain, 0);
}

TEST_F(OtherDialogsTest, FixOpensOnlyWebAddressesAndAlwaysSetsTheDriverFixFlag) {
  std::vector<CString>& opened = host.opened;
  const int& flags = host.fixFlags;
  struct Case {
    const wchar_t* target;
    bool opens;
  };
  // The scheme decides and its case does not matter: http and https open, while a local path, a
  // file address and an empty target do not.
  const Case cases[] = {{L"https://drivers.example/fix", true}, {L"HTTP://drivers.example/", true},
                        {L"C:\\Windows\\evil.exe", false},      {L"file:///etc/passwd", false},
                        {L"", false}};
  for (const Case& c : cases) {
    opened.clear();
    driver->Then([](HWND dialog, const plat::DialogRequest&) {
      EXPECT_FALSE(Visible(dialog, CDriverCheckDlg::IDC_OK));
      EXPECT_EQ(ItemText(dialog, CDriverCheckDlg::IDC_MESSAGE), L"Update your driver");
      return plat::DialogAnswer{CDriverCheckDlg::IDC_FIX, {}};
    });
    CDriverCheckDlg dialog;
    dialog.SetMessage(L"Update your driver");
    // A null message leaves the text set before in place, which the step checks.
    dialog.SetMessage(nullptr);
    dialog.SetFixTarget(c.target);
    dialog.SetShowOk(0);
    // Fix ends the dialog with IDCANCEL whether or not an address was opened, so the result says
    // nothing about it.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.target;
  }
  // One flag for each of the five cases, including the three that opened nothing.
  EXPECT_EQ(flags, 5);
  driver->Press(CDriverCheckDlg::IDC_OK);
  CDriverCheckDlg plain;
  EXPECT_EQ(plain.DoModal(), IDCANCEL);
  // Still 5: leaving with OK does not set the flag.
  EXPECT_EQ(flags, 5);
}

TEST_F(OtherDialogsTest, TheContentWarningAsksOnlyWithAText) {
  CString& text = host.warning;
  // The current city's name is the default city of the user's language.
  CVekSettings& settings = *CVekSettings::GetInstance();
  // The settings are shared with other tests, so the language is saved here and put back at the
  // end.
  const float savedLanguage = settings.GetValue(VS_LanguageLCID);
  settings.SetValue(VS_LanguageLCID, 1033);
  CUniverseLanguageData language;
  language.Language = 1033;
  language.DefaultCityId = 4;
  CUniverse::GetInstance()->AddLanguageData(language);
  ASSERT_TRUE(vektest::AddNamedCity(4, 1033, L"Metropolis"));
  CString& village = CurrentVillage().m_displayName;
  village.Empty();
  EXPECT_TRUE(ShowVillageWarningDialog(false));
  // Without a text no dialog opens and the answer is to go on.
  EXPECT_TRUE(driver->requests.empty());

  text = L"Adults only";
  // 1193 declines and 1192 accepts.
  driver->Press(1193);
  EXPECT_FALSE(ShowVillageWarningDialog(false));
  driver->Press(1192);
  EXPECT_TRUE(ShowVillageWarningDialog(true));
  village = L"Hut";
  driver->Press(1192);
  EXPECT_TRUE(ShowVillageWarningDialog(true));
  ASSERT_EQ(driver->requests.size(), 3u);
  // With false the caption names the current city. With true it names the village, and the
  // village's own name follows after a bar only when there is one.
  EXPECT_EQ(driver->requests[0].name, L"Content warning from Metropolis");
  EXPECT_EQ(driver->requests[0].shown.texts.at(L"1191"), L"Adults only");
  EXPECT_EQ(driver->requests[1].name, L"Content warning from Village");
  EXPECT_EQ(driver->requests[2].name, L"Content warning from Village|Hut");
  // Undoes the changes to the village, the language and the universe, which outlive this test.
  village.Empty();
  settings.SetValue(VS_LanguageLCID, savedLanguage);
  CUniverse::DestroyInstance();
}

TEST_F(OtherDialogsTest, UploadStatesSetTheTextOrCloseTheBoxAndCancelPostsTheEvent) {
  CPostScreenshotDlg dialog;
  dialog.m_nKind = 1;
  driver->Then([&](HWND box, const plat::DialogRequest& request) {
    EXPECT_EQ(request.name, L"Uploading avatar image");
    EXPECT_EQ(ItemText(box, CPostScreenshotDlg::IDC_STATUS), L"Starting post...");
    // The step changes the state while the box is open, which is why it captures the dialog by
    // reference.
    dialog.SetStatus(2);
    EXPECT_EQ(ItemText(box, CPostScreenshotDlg::IDC_STATUS), L"Connecting to server...");
    // None of these states has a text, so the one from state 2 has to stay.
    for (int unknown : {0, 3, 5, 7, 12}) dialog.SetStatus(unknown);
    EXPECT_EQ(ItemText(box, CPostScreenshotDlg::IDC_STATUS), L"Connecting to server...");
    dialog.SetStatus(4);
    EXPECT_EQ(ItemText(box, CPostScreenshotDlg::IDC_STATUS), L"Receiving responce...");
    dialog.SetStatus(6);  // closes it: no button is needed to end the run
    return plat::DialogAnswer{0, {}};
  });
  // State 6 ends the box with IDOK, while Cancel below gives IDCANCEL and queues an event.
  EXPECT_EQ(dialog.DoModal(), IDOK);

  driver->Press(IDCANCEL);
  CPostScreenshotDlg cancelled;
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCount(), 1u);
  EXPECT_EQ(driver->requests[1].name, L"Uploading screenshot");
  // Drops the queued event so that it does not reach a later test.
  Vekra::CHLEventsMgr::DestroyInstance();
}

TEST_F(OtherDialogsTest, TheDemonstrationQuestionsEndWithTheirButtons) {
  driver->Then([](HWND dialog, const plat::DialogRequest& request) {
    EXPECT_EQ(request.name, L"Vek demonstration");
    EXPECT_EQ(ItemText(dialog, 1260), L"Continue");
    return plat::DialogAnswer{1251, {}};
  });
  EXPECT_EQ(RunDemoInterruptedDialog(nullptr), 1251);
  // Each of the interruption question's three buttons ends it with its own id.
  for (int button : {1259, 1260, 1251}) {
    driver->Then([button](HWND dialog, const plat::DialogRequest&) {
      EXPECT_EQ(ItemText(dialog, 1259), L"Go back");
      EXPECT_NE(GetDlgItem(dialog, button), nullptr) << button;
      return plat::DialogAnswer{button, {}};
    });
    // The button's id comes back unchanged, so the caller can tell the three choices apart.
    EXPECT_EQ(RunDemoInterruptedDialog(nullptr), button);
  }
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    EXPECT_EQ(ItemText(dialog, 1262), L"Stay here");
    // rfind with position 0 can match only at the start, so this checks how the text begins and
    // leaves the rest open.
    EXPECT_EQ(ItemText(dialog, 1264).rfind(L"The demonstration has ended.", 0), 0u);
    return plat::DialogAnswer{1261, {}};
  });
  EXPECT_EQ(RunDemoEndedDialog(nullptr), 1261);
}

}  // namespace
