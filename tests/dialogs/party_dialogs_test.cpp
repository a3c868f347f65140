/*
 * Runs the party dialogs modally with no person at the screen. A test queues a step with the
 * driver, sets members on the dialog object and calls DoModal; the step runs while the window
 * exists, checks its items and returns the button to press along with texts and numbers to enter
 * by control id. Afterwards the test compares DoModal's result and the members the dialog filled
 * in. A step has to be queued before the DoModal call it answers.
 */
#include "dialogs/party_dialogs.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/dialogs/dialog_driver.h"

namespace {

using vektest::ItemEnabled;
using vektest::ItemRect;
using vektest::ItemText;

class PartyDialogsTest : public ::testing::Test {
protected:
  std::shared_ptr<vektest::DialogDriver> driver = std::make_shared<vektest::DialogDriver>();
  // Built from driver, so it has to stay declared after it: members are initialised in declaration
  // order.
  plat::ScopedAnswerer scoped{driver};
};

// Outer width, borders included. The rectangle starts zeroed, so a failed call gives 0 rather than
// garbage.
int WindowWidth(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r.right - r.left;
}

TEST_F(PartyDialogsTest, CreatePartyCutsTheNameAndNeedsOne) {
  driver->Then([](HWND dialog, const plat::DialogRequest& request) {
    EXPECT_EQ(request.name, L"Create party");
    // The 30 letters set before DoModal arrive cut to 25.
    EXPECT_EQ(ItemText(dialog, CCreateGroupDlg::IDC_NAME), std::wstring(25, L'p'));
    EXPECT_EQ(ItemText(dialog, IDOK), L"Create");
    EXPECT_EQ(ItemText(dialog, CCreateGroupDlg::IDC_LABEL), L"Party name:");
    EXPECT_TRUE(ItemEnabled(dialog, IDOK));
    EXPECT_EQ(IsDlgButtonChecked(dialog, CCreateGroupDlg::IDC_LISTED), BST_CHECKED);
    // The edit control reports the change while this call runs, so the Create button's new state
    // can be read on the next line.
    SetDlgItemTextW(dialog, CCreateGroupDlg::IDC_NAME, L"");
    EXPECT_FALSE(ItemEnabled(dialog, IDOK));
    SetDlgItemTextW(dialog, CCreateGroupDlg::IDC_NAME, L"mine");
    EXPECT_TRUE(ItemEnabled(dialog, IDOK));
    // The first list holds texts and the second numbers. No text is entered here, so the "mine"
    // typed above is what comes back, while the 0 for 1268 unticks the box and ends up as
    // m_bListed 0.
    return plat::DialogAnswer{IDOK, {{}, {{L"1268", 0}}}};
  });
  CCreateGroupDlg create;
  create.m_strName = CString(std::wstring(30, L'p'));
  EXPECT_EQ(create.DoModal(), IDOK);
  EXPECT_EQ(create.m_strName, CString(L"mine"));
  EXPECT_EQ(create.m_bListed, 0);
}

TEST_F(PartyDialogsTest, AloneInThePartyAnswersJoinOrLeave) {
  for (const INT_PTR button : {CLeaderAloneInGroupDlg::IDC_JOIN_RANDOM, CLeaderAloneInGroupDlg::IDC_LEAVE}) {
    // The button is captured by value, so each pass checks the answer it queued itself.
    driver->Then([button](HWND dialog, const plat::DialogRequest& request) {
      EXPECT_EQ(request.name, L"Party");
      EXPECT_EQ(ItemText(dialog, CLeaderAloneInGroupDlg::IDC_TEXT), L"You are now alone in the party");
      EXPECT_EQ(ItemText(dialog, CLeaderAloneInGroupDlg::IDC_JOIN_RANDOM), L"Join random party");
      EXPECT_EQ(ItemText(dialog, CLeaderAloneInGroupDlg::IDC_LEAVE), L"Leave party");
      return plat::DialogAnswer{button, {}};
    });
    CLeaderAloneInGroupDlg alone;
    EXPECT_EQ(alone.DoModal(), button);
  }
}

TEST_F(PartyDialogsTest, LeaderRequestTextsWidthAndAnswers) {
  // Measured in the first run, without a message, and compared with the widened dialog in the
  // second.
  int shortWidth = 0, lineWidth = 0;
  std::map<int, RECT> shortButtons;
  driver->Then([&](HWND dialog, const plat::DialogRequest&) {
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_WHO), L"User bob requested to become leader");
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_REJECT_AND_IGNORE), L"Reject and ignore");
    shortWidth = WindowWidth(dialog);
    for (int id : {IDOK, IDCANCEL, CLeaderRequestDlg::IDC_REJECT_AND_IGNORE}) shortButtons[id] = ItemRect(dialog, id);
    lineWidth = ItemRect(dialog, CLeaderRequestDlg::IDC_MESSAGE).right - ItemRect(dialog, CLeaderRequestDlg::IDC_MESSAGE).left;
    return plat::DialogAnswer{CLeaderRequestDlg::IDC_REJECT_AND_IGNORE, {{{L"1284", L"not now"}}, {}}};
  });
  CLeaderRequestDlg plain;
  plain.m_strUserName = L"bob";
  // Reject and ignore comes back as IDCANCEL like a plain rejection; only m_bIgnore tells the two
  // apart. The response is still read.
  EXPECT_EQ(plain.DoModal(), IDCANCEL);
  EXPECT_EQ(plain.m_bIgnore, 1);
  EXPECT_EQ(plain.m_strResponse, CString(L"not now"));

  driver->Then([&](HWND dialog, const plat::DialogRequest&) {
    // With a message to show, the text ends in a colon.
    EXPECT_EQ(ItemText(dialog, CLeaderRequestDlg::IDC_WHO), L"User bob requested to become leader:");
    const int grow = WindowWidth(dialog) - shortWidth;
    EXPECT_GT(grow, 0);
    const RECT line = ItemRect(dialog, CLeaderRequestDlg::IDC_MESSAGE);
    // The message line takes the whole growth, while the buttons move by half of it and keep their
    // size, so the row stays centred. With a growth of 101 they move 50, as the division drops the
    // remainder.
    EXPECT_EQ(line.right - line.left, lineWidth + grow);
    for (const auto& [id, before] : shortButtons) {
      const RECT after = ItemRect(dialog, id);
      EXPECT_EQ(after.left, before.left + grow / 2) << id;
      EXPECT_EQ(after.right - after.left, before.right - before.left) << id;
      EXPECT_EQ(after.top, before.top) << id;
    }
    return plat::DialogAnswer{IDOK, {{{L"1284", L"welcome"}}, {}}};
  });
  CLeaderRequestDlg wide;
  wide.m_strUserName = L"bob";
  // 200 letters and two quotes make 202 characters, enough to need more than the normal width.
  wide.m_strMessage = CString(L"\"" + std::wstring(200, L'm') + L"\"");
  EXPECT_EQ(wide.DoModal(), IDOK);
  EXPECT_EQ(wide.m_bIgnore, 0);
  EXPECT_EQ(wide.m_strResponse, CString(L"welcome"));

  // Closing the window rejects and reads nothing.
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    SetDlgItemTextW(dialog, CLeaderRequestDlg::IDC_RESPONSE, L"typed");
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    // WM_CLOSE has already ended the dialog, so the answer names no button.
    return plat::DialogAnswer{0, {}};
  });
  CLeaderRequestDlg closed;
  closed.m_strUserName = L"bob";
  EXPECT_EQ(closed.DoModal(), IDCANCEL);
  EXPECT_TRUE(closed.m_strResponse.IsEmpty());
}

TEST_F(PartyDialogsTest, RequestToLeadReturnsTheMessage) {
  driver->Then([](HWND dialog, const plat::DialogRequest& request) {
    EXPECT_EQ(request.name, L"Request to be leader");
    EXPECT_EQ(ItemText(dialog, CRequestToBeLeaderDlg::IDC_LABEL),
              L"Input request message that will be sent to current leader:");
    // The limit sits in the edit control itself, so a longer message cannot be typed in the first
    // place.
    EXPECT_EQ(SendDlgItemMessageW(dialog, CRequestToBeLeaderDlg::IDC_MESSAGE, EM_GETLIMITTEXT, 0, 0), 256);
    return plat::DialogAnswer{IDOK, {{{L"1285", L"let me lead"}}, {}}};
  });
  CRequestToBeLeaderDlg request;
  EXPECT_EQ(request.DoModal(), IDOK);
  EXPECT_EQ(request.m_strMessage, CString(L"let me lead"));
}

}  // namespace
