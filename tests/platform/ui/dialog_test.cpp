// Dialogs and controls headless: templates run through the scripted answerer with their real
// procedures, the controls' messages and painting, keyboard navigation, tool windows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/afxwin.h"
#include "platform/text/convert.h"
#include "platform/ui/dialog.h"

namespace {

constexpr int kRoomEdit = 1176, kBrowse = 1177;
constexpr UINT kLoadRoom = 7201;

// Each item gives class, text, id, style, then x, y, width and height in dialog units. The order
// of the items is also the tab order, and BS_DEFPUSHBUTTON makes OK the default result and the
// target of Enter. Several tests rely on both.
plat::DialogTemplate LoadRoomTemplate() {
  plat::DialogTemplate d;
  d.caption = L"Load room file";
  d.cx = 220;
  d.cy = 60;
  d.items = {
      {WC_STATIC, L"Room file:", -1, WS_VISIBLE, 7, 7, 60, 8},
      {WC_EDIT, L"", kRoomEdit, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 7, 18, 150, 12},
      {WC_BUTTON, L"Browse...", kBrowse, WS_VISIBLE | WS_TABSTOP, 163, 17, 50, 14},
      {WC_BUTTON, L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 107, 40, 50, 14},
      {WC_BUTTON, L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 163, 40, 50, 14},
  };
  return d;
}

// What LoadRoomProc saw and how it should behave. It lives in a global because the procedure is a
// plain function and the tests pass it no pointer.
struct ProcLog {
  bool initialised = false;
  std::vector<std::wstring> okTexts;
  int refusals = 0;  // how many OKs to refuse
};
ProcLog g_proc;

// Accepts or refuses OK as g_proc directs and records the edit's text each time. The answerer
// fills the controls before it presses a button, so the text read here is the scripted one.
INT_PTR CALLBACK LoadRoomProc(HWND h, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      g_proc.initialised = true;
      // Runs before the question is asked, so the answerer is shown this text and not the
      // template's empty one.
      SetDlgItemTextW(h, kRoomEdit, L"default.vkx");
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        wchar_t text[260];
        GetDlgItemTextW(h, kRoomEdit, text, 260);
        g_proc.okTexts.push_back(text);
        if (g_proc.refusals > 0) {
          --g_proc.refusals;
          // Handled but without EndDialog, so the dialog stays open: this is how a procedure
          // refuses an answer.
          return TRUE;
        }
        EndDialog(h, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(h, IDCANCEL);
        return TRUE;
      }
      // Other commands, such as the edit's change notices, are left unhandled.
      return FALSE;
    default: return FALSE;
  }
}

// Registers the template and clears the log before each test. m_answers has to be declared before
// m_scope, which is initialised from it.
class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::RegisterDialogResource(kLoadRoom, LoadRoomTemplate());
    g_proc = ProcLog{};
  }
  std::shared_ptr<plat::ScriptedAnswerer> m_answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer m_scope{m_answers};
  plat::MessageLoop m_loop;
};

// Control values are keyed by the id written in decimal, so 1176 becomes "1176".
plat::DialogValues Text(int id, const wchar_t* text) {
  plat::DialogValues v;
  v.texts[std::to_wstring(id).c_str()] = text;
  return v;
}

// Follows one scripted answer through a real dialog procedure: WM_INITDIALOG fills the edit, the
// question is recorded, the scripted text replaces the default, and IDOK reaches WM_COMMAND.
TEST_F(DialogTest, ProcedureRunsUnderTheAnswerer) {
  m_answers->QueueDialogAnswer(IDOK, Text(kRoomEdit, L"rooms/hall.vkx"));
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kLoadRoom), nullptr, LoadRoomProc, 0), IDOK);
  EXPECT_TRUE(g_proc.initialised);
  EXPECT_EQ(g_proc.okTexts, (std::vector<std::wstring>{L"rooms/hall.vkx"}));
  const auto asked = m_answers->Dialogs();
  ASSERT_EQ(asked.size(), 1u);
  // The question shows what WM_INITDIALOG put in the controls.
  EXPECT_EQ(asked[0].dialog.shown.texts.at(L"1176"), L"default.vkx");
  EXPECT_EQ(asked[0].dialog.templateId, kLoadRoom);
  EXPECT_EQ(asked[0].dialog.defaultResult, IDOK);
}

// In the first case the first OK lowers refusals from 1 to 0 and the second OK ends the dialog,
// giving two recorded texts. In the second case one OK is refused with four refusals left; the
// repeated question finds no script and cancels, so only one text is recorded.
TEST_F(DialogTest, RefusedAnswersAreAskedAgainAndAnUnscriptedRepeatCancels) {
  struct Case {
    int refusals;
    int scripted;
    INT_PTR result;
    std::size_t oks;
  } cases[] = {
      {1, 2, IDOK, 2},      // refused once, the second scripted answer is taken
      {5, 1, IDCANCEL, 1},  // refused, nothing more scripted: Cancel
  };
  for (const Case& c : cases) {
    g_proc = ProcLog{};
    g_proc.refusals = c.refusals;
    // The queue is shared by both cases, so each must use up just what it adds.
    for (int i = 0; i < c.scripted; ++i) m_answers->QueueDialogAnswer(IDOK, Text(kRoomEdit, L"x.vkx"));
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kLoadRoom), nullptr, LoadRoomProc, 0), c.result);
    EXPECT_EQ(g_proc.okTexts.size(), c.oks);
  }
  // No template is registered under 9999, so the dialog fails with -1 and no question.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9999), nullptr, LoadRoomProc, 0), -1);
}

// ---- the framework's dialog ----

class RoomDialog : public CDialog {
public:
  RoomDialog() : CDialog(kLoadRoom) {}
  CString m_path = L"start.vkx";
  int m_changes = 0;
  // One line serves both directions: the member goes to the edit when the dialog opens, and the
  // edit goes back to the member on OK.
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, kRoomEdit, m_path); }
  void OnChange() { ++m_changes; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RoomDialog, CDialog)
  ON_EN_CHANGE(kRoomEdit, OnChange)
END_MESSAGE_MAP()

TEST_F(DialogTest, CDialogExchangesData) {
  m_answers->QueueDialogAnswer(IDOK, Text(kRoomEdit, L"city.vkx"));
  RoomDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_path, L"city.vkx");
  EXPECT_EQ(m_answers->Dialogs().at(0).dialog.shown.texts.at(L"1176"), L"start.vkx");
  EXPECT_GE(dialog.m_changes, 2);  // the initial exchange and the answer
  // The window is gone after DoModal while the object and its exchanged data remain usable.
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// ---- file dialogs ----

TEST_F(DialogTest, FileDialogListsFiltersAndChecksTheChosenPath) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vek-filedialog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // B.VKX shows that the filter ignores case, and c.txt that it leaves other files out.
  for (const char* name : {"a.vkx", "B.VKX", "c.txt"}) std::ofstream(folder / name) << "x";
  const std::wstring dir = plat::Utf8ToWide(folder.string());
  CString filter;
  // Gives "Room vkx files (*.vkx)|*.vkx||": a label and its pattern, split by a bar, with a double
  // bar to end the list.
  filter.Format(L"Room %s files (*%s)|*%s||", L"vkx", L".vkx", L".vkx");
  // "a" takes the default extension and names a.vkx, which exists. "missing" becomes a file that
  // does not, so OFN_FILEMUSTEXIST refuses it, and with nothing more scripted the repeated
  // question cancels.
  struct Case {
    const wchar_t* typed;
    INT_PTR result;
    const wchar_t* name;
  } cases[] = {{L"a", IDOK, L"a.vkx"}, {L"missing", IDCANCEL, L""}};
  for (const Case& c : cases) {
    m_answers->QueueDialogAnswer(IDOK, Text(kFileNameEditId, c.typed));
    CFileDialog dialog(TRUE, L"vkx", L"start", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter);
    // Only the pointer is stored in the structure, so dir must live until DoModal returns.
    dialog.m_ofn.lpstrInitialDir = dir.c_str();
    EXPECT_EQ(dialog.DoModal(), c.result);
    if (c.result == IDOK) {
      EXPECT_EQ(std::wstring(dialog.GetFileName().GetString()), c.name);
      EXPECT_EQ(std::wstring(dialog.GetPathName().GetString()), dir + L"/" + c.name);
      EXPECT_EQ(std::wstring(dialog.GetFileExt().GetString()), L"vkx");
    }
  }
  const auto asked = m_answers->Dialogs();
  // At least two rather than exactly two, because a refused name raises a further question. Later
  // checks count from this size.
  ASSERT_GE(asked.size(), 2u);
  // What the dialog showed: the initial name and the folder's files that pass the filter.
  EXPECT_EQ(asked[0].dialog.shown.texts.at(L"1152"), L"start");
  // The way up comes first, then the matching files, with the capital B sorting before the small
  // a.
  EXPECT_EQ(asked[0].dialog.shown.texts.at(L"1120"), L"../\r\nB.VKX\r\na.vkx\r\n");

  // A folder typed as the name opens it (listed with its subfolders first), and ".." goes back up.
  std::filesystem::create_directories(folder / "rooms" / "old");
  std::ofstream(folder / "rooms" / "z.vkx") << "x";
  m_answers->QueueDialogAnswer(IDOK, Text(kFileNameEditId, L"rooms"));
  m_answers->QueueDialogAnswer(IDOK, Text(kFileNameEditId, L".."));
  // A path relative to the folder shown, and again without its extension.
  m_answers->QueueDialogAnswer(IDOK, Text(kFileNameEditId, L"rooms/z"));
  CFileDialog dialog(TRUE, L"vkx", nullptr, OFN_FILEMUSTEXIST, filter);
  dialog.m_ofn.lpstrInitialDir = dir.c_str();
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(std::wstring(dialog.GetPathName().GetString()), dir + L"/rooms/z.vkx");
  const auto walked = m_answers->Dialogs();
  // One question per scripted answer: the first shows the start folder, the second shows rooms,
  // and the third is back in the start folder.
  ASSERT_EQ(walked.size(), asked.size() + 3);
  const auto& inRooms = walked[asked.size() + 1].dialog.shown.texts;
  EXPECT_EQ(inRooms.at(L"1091"), dir + L"/rooms");
  EXPECT_EQ(inRooms.at(L"1120"), L"../\r\nold/\r\nz.vkx\r\n");
  // Opening a folder empties the name box, so the folder's name is not taken again as a file.
  EXPECT_EQ(inRooms.at(L"1152"), L"");
  EXPECT_EQ(walked[asked.size() + 2].dialog.shown.texts.at(L"1091"), dir);
  std::filesystem::remove_all(folder);
}

constexpr UINT kNamePage = 7401, kOptionsPage = 7402;

// A page that will not be left while its name is empty.
class NamePage : public CPropertyPage {
public:
  NamePage() : CPropertyPage(kNamePage) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 1000, m_name); }
  // UpdateData must come first: it copies the edit into m_name, and without it the test for
  // emptiness would see the old value.
  BOOL OnKillActive() override { return UpdateData(TRUE) && !m_name.IsEmpty(); }
  BOOL OnApply() override { return ++applied, TRUE; }
  CString m_name;
  int applied = 0;
};

// Counts how often it is opened and applied, so a test can tell that a refused tab change never
// reached it.
class OptionsPage : public CPropertyPage {
public:
  OptionsPage() : CPropertyPage(kOptionsPage) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Check(dx, 2000, m_on); }
  BOOL OnSetActive() override { return ++activated, TRUE; }
  BOOL OnApply() override { return ++applied, TRUE; }
  int m_on = 0;
  int activated = 0, applied = 0;
};

// Answers like the scripted answerer after running `before` on the open dialog.
class ActingAnswerer : public plat::ScriptedAnswerer {
public:
  plat::DialogAnswer AnswerDialog(const plat::DialogRequest& dialog) override {
    // Runs while the dialog's windows exist and before the scripted answer is taken from the
    // queue, so it can act on the controls as a user would.
    if (before) before(dialog);
    return ScriptedAnswerer::AnswerDialog(dialog);
  }
  std::function<void(const plat::DialogRequest&)> before;
};

// Drives a two-page sheet from inside its one question: a tab click is refused while the name is
// empty, then accepted once it is filled, and OK applies both pages.
TEST(PropertySheet, PagesAreTabsThatValidateBeforeLeaving) {
  plat::DialogTemplate name;
  name.caption = L"Name";
  name.cx = 150;
  name.cy = 60;
  name.items = {{WC_EDIT, L"", 1000, WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 12}};
  plat::RegisterDialogResource(kNamePage, name);
  plat::DialogTemplate options;
  options.caption = L"Options";
  options.cx = 120;
  options.cy = 80;
  options.items = {{WC_BUTTON, L"On", 2000, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 10, 60, 10}};
  plat::RegisterDialogResource(kOptionsPage, options);
  plat::MessageLoop loop;
  auto answers = std::make_shared<ActingAnswerer>();
  plat::ScopedAnswerer scope(answers);
  NamePage first;
  OptionsPage second;
  CPropertySheet sheet(L"Settings");
  sheet.AddPage(&first);
  sheet.AddPage(&second);

  std::vector<std::wstring> seen;
  // Captures the pages and the sheet by reference, which holds because it runs only during DoModal
  // below.
  answers->before = [&](const plat::DialogRequest& request) {
    // Only the opened page's controls are shown at first.
    EXPECT_EQ(request.shown.texts.count(L"1000"), 1u);
    // The options page has not been opened yet, so its checkbox is not part of the question.
    EXPECT_EQ(request.shown.choices.count(L"2000"), 0u);
    HWND page = first.GetSafeHwnd();
    ASSERT_NE(page, nullptr);
    // The page and the tab control are both children of the sheet, so the tabs are reached through
    // the page's parent.
    HWND tabs = ::GetDlgItem(::GetParent(page), CPropertySheet::kTabControlId);
    RECT tab;
    ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab)));
    // The middle of the second tab's label, in the tab control's own coordinates.
    const LPARAM onTab = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, onTab);  // refused: the name is empty
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(second.activated, 0);
    SetDlgItemTextW(page, 1000, L"Ann");
    // The same click as before; only the name has changed, so that alone decides whether the page
    // may be left.
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, onTab);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(second.activated, 1);
    // The sheet itself is not on screen under an answerer: look at the pages' own flags.
    EXPECT_FALSE(GetWindowLongPtrW(page, GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(GetWindowLongPtrW(second.GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE);
    // The page sits inside the tab control's display area.
    RECT tabsArea, pageArea;
    ::GetWindowRect(tabs, &tabsArea);
    ::GetWindowRect(second.GetSafeHwnd(), &pageArea);
    // The page must start lower than one label height below the top of the tab control, so it does
    // not cover the tabs.
    EXPECT_GT(pageArea.top, tabsArea.top + (tab.bottom - tab.top));
    EXPECT_LE(pageArea.bottom, tabsArea.bottom);
  };
  plat::DialogValues on;
  // Applied after the callback has switched pages, when the checkbox is on the open page.
  on.choices[L"2000"] = 1;
  answers->QueueDialogAnswer(IDOK, on);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(std::wstring(first.m_name.GetString()), L"Ann");
  EXPECT_EQ(second.m_on, 1);
  // OK applies each page once, including the one that is not in front.
  EXPECT_EQ(first.applied, 1);
  EXPECT_EQ(second.applied, 1);
  // The refused click is settled within the sheet and raises no second question.
  EXPECT_EQ(answers->Dialogs().size(), 1u);
  EXPECT_EQ(first.GetSafeHwnd(), nullptr);  // the pages went with the sheet
}

// ---- controls ----

std::vector<std::pair<int, UINT>> g_notes;
// Set by the tab test to make ParentProc turn down a tab change.
bool g_refuseTabChange = false;
// Records the notices controls send to their parent as pairs of control id and code. WM_COMMAND
// packs both into wParam, while WM_NOTIFY points to a header that holds them.
LRESULT CALLBACK ParentProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_notes.emplace_back(LOWORD(wParam), HIWORD(wParam));
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    g_notes.emplace_back(static_cast<int>(header->idFrom), header->code);
    // A nonzero answer to TCN_SELCHANGING forbids the change; every other notice gets 0.
    return header->code == TCN_SELCHANGING && g_refuseTabChange;
  }
  return DefWindowProcW(h, message, wParam, lParam);
}

// Gives each test a visible parent window that logs notices, and a message loop for posted input.
class Controls : public ::testing::Test {
protected:
  void SetUp() override {
    // A static, so the class is registered once per process; registering the same name again would
    // fail.
    static const bool registered = [] {
      WNDCLASSW wc;
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = L"vekcontrolparent";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    m_parent = CreateWindowExW(0, L"vekcontrolparent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    g_notes.clear();
  }
  void TearDown() override { DestroyWindow(m_parent); }
  // Creates a child of the logging parent. For a child window the menu argument carries the
  // control id, and the default rectangle makes it 200 wide and 20 high.
  HWND Make(const wchar_t* cls, DWORD style, int id, RECT r = {10, 10, 210, 30}) {
    return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, m_parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                           nullptr);
  }
  // Counts the logged notices with this id and code since g_notes was last cleared.
  int Notes(int id, UINT code) const {
    int n = 0;
    for (const auto& [i, c] : g_notes) n += i == id && c == code;
    return n;
  }
  plat::MessageLoop m_loop;
  HWND m_parent = nullptr;
};

TEST_F(Controls, EditKeepsItsLimitAndReportsEachChange) {
  HWND edit = Make(WC_EDIT, WS_TABSTOP, 50);
  SendMessageW(edit, EM_LIMITTEXT, 20, 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 20);
  const std::wstring typed = L"abcdefghijklmnopqrstuvwxy";  // 25
  for (wchar_t c : typed) SendMessageW(edit, WM_CHAR, c, 1);
  wchar_t text[64];
  GetWindowTextW(edit, text, 64);
  EXPECT_EQ(std::wstring(text), typed.substr(0, 20));
  // Of the 25 characters 20 fit and each reports a change; the other 5 report EN_MAXTEXT and leave
  // the text alone.
  EXPECT_EQ(Notes(50, EN_CHANGE), 20);
  EXPECT_EQ(Notes(50, EN_MAXTEXT), 5);
  SendMessageW(edit, WM_CHAR, 8, 1);  // Backspace
  GetWindowTextW(edit, text, 64);
  EXPECT_EQ(std::wstring(text), typed.substr(0, 19));
  SetFocus(edit);
  EXPECT_EQ(Notes(50, EN_SETFOCUS), 1);

  // Read-only edits take no typing; a password edit keeps its text but shows stars.
  HWND readOnly = Make(WC_EDIT, ES_READONLY | ES_MULTILINE, 51);
  SendMessageW(readOnly, WM_CHAR, L'x', 1);
  EXPECT_EQ(GetWindowTextLengthW(readOnly), 0);
}

// One edit goes through the whole test, so each step starts from the text and caret the step
// before left behind.
TEST_F(Controls, EditTypesAtItsCaretAndReplacesItsSelection) {
  HWND edit = Make(WC_EDIT, WS_TABSTOP, 52);
  auto text = [&] {
    wchar_t buffer[64];
    GetWindowTextW(edit, buffer, 64);
    return std::wstring(buffer);
  };
  auto type = [&](const std::wstring& keys) {
    for (wchar_t c : keys) SendMessageW(edit, WM_CHAR, c, 1);
  };
  // Shift is set in the input state because a key-down message does not carry it. It is released
  // afterwards so that it cannot affect the next key.
  auto key = [&](int k, bool shift = false) {
    plat::input::SetKeyDown(VK_SHIFT, shift);
    SendMessageW(edit, WM_KEYDOWN, static_cast<WPARAM>(k), 1);
    plat::input::SetKeyDown(VK_SHIFT, false);
  };
  type(L"abcd");
  key(VK_LEFT);
  key(VK_LEFT);
  // Two steps left from the end of "abcd" put the caret at 2, between b and c.
  type(L"X");
  EXPECT_EQ(text(), L"abXcd");
  key(VK_HOME);
  key(VK_DELETE);
  EXPECT_EQ(text(), L"bXcd");
  key(VK_END);
  type(L"\b");
  EXPECT_EQ(text(), L"bXc");
  // From the end of "bXc" at 3, two steps with Shift held reach 1 and select the characters from 1
  // up to 3.
  key(VK_LEFT, true);
  key(VK_LEFT, true);
  // Start values that no position here can equal, so a result that was not written would show.
  DWORD from = 9, to = 9;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 1u);
  EXPECT_EQ(to, 3u);
  type(L"Z");  // typing replaces the selection
  EXPECT_EQ(text(), L"bZ");
  key(VK_RIGHT);  // at the end already
  key(VK_DELETE);
  EXPECT_EQ(text(), L"bZ");

  // EM_SETSEL / EM_REPLACESEL, kept within the limit.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(L"new"));
  EXPECT_EQ(text(), L"new");
  SendMessageW(edit, EM_LIMITTEXT, 5, 0);
  SendMessageW(edit, EM_SETSEL, 1, 2);
  SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(L"12345"));
  // Removing the "e" leaves 2 characters under a limit of 5, so only "123" of the five new ones
  // fits, and the cut is reported once.
  EXPECT_EQ(text(), L"n123w");
  EXPECT_EQ(Notes(52, EN_MAXTEXT), 1);
  // The low word is the start of the selection. Nothing is selected now, so it is the caret: 1
  // plus the 3 inserted characters.
  EXPECT_EQ(LOWORD(SendMessageW(edit, EM_GETSEL, 0, 0)), 4);

  // New text puts the caret at the start; a click puts it under the pointer.
  SetWindowTextW(edit, L"xy");
  type(L"a");
  EXPECT_EQ(text(), L"axy");
  // Far to the right of the short text, so the caret goes after its last character.
  SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(190, 5));
  type(L"!");
  EXPECT_EQ(text(), L"axy!");
  SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 5));
  type(L"?");
  EXPECT_EQ(text(), L"?axy!");
}

TEST_F(Controls, ProgressBarFillsItsShare) {
  HWND bar = Make(PROGRESS_CLASS, 0, 60, RECT{0, 0, 200, 20});
  SendMessageW(bar, PBM_SETRANGE32, 0, 200);
  SendMessageW(bar, PBM_SETPOS, 50, 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
  // Paints at once, so the surface read next holds the bar.
  UpdateWindow(bar);
  auto surface = plat::GetWindowSurface(bar);
  ASSERT_EQ(surface->width, 200);
  const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  // COLORREF keeps red in its lowest byte while the surface keeps blue there, so the channels are
  // swapped before comparing.
  const DWORD fill = (GetRValue(hl) << 16) | (GetGValue(hl) << 8) | GetBValue(hl);
  // Reads row 10, the middle of the 20-pixel bar, and drops the top byte, which holds no colour.
  auto at = [&](int x) { return surface->pixels[static_cast<std::size_t>(10) * surface->width + x] & 0xFFFFFFu; };
  EXPECT_EQ(at(5), fill);
  // Position 50 of 200 on a 200-pixel bar fills 50 pixels, so samples at 45 and 55 lie on either
  // side of the edge.
  EXPECT_EQ(at(45), fill);
  EXPECT_NE(at(55), fill);
  EXPECT_NE(at(150), fill);
  // Positions outside the range are held at its ends.
  SendMessageW(bar, PBM_SETPOS, 500, 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 200);
}

TEST_F(Controls, ButtonsChecksRadiosAndAddresses) {
  HWND check = Make(WC_BUTTON, BS_AUTOCHECKBOX, 70);
  // WS_GROUP opens a group that runs up to the next control with that style, so 71 and 72 belong
  // together and 73 does not.
  HWND r1 = Make(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 71);
  HWND r2 = Make(WC_BUTTON, BS_AUTORADIOBUTTON, 72);
  Make(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 73);  // the next group
  SendMessageW(check, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(m_parent, 70), BST_CHECKED);
  EXPECT_EQ(Notes(70, BN_CLICKED), 1);
  // Checked before the clicks, to show that choosing in the first group leaves the next one alone.
  CheckDlgButton(m_parent, 73, BST_CHECKED);
  SendMessageW(r1, BM_CLICK, 0, 0);
  SendMessageW(r2, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(m_parent, 71), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(m_parent, 72), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(m_parent, 73), BST_CHECKED);

  HWND ip = Make(WC_IPADDRESS, 0, 74);
  EXPECT_TRUE(SendMessageW(ip, IPM_ISBLANK, 0, 0));
  SendMessageW(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 7));
  DWORD address = 0;
  // The return value is the number of filled fields; the address itself comes back through the
  // pointer.
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 4);
  // One byte per field, the first field highest: 192 is C0, 168 is A8, then 00 and 07.
  EXPECT_EQ(address, 0xC0A80007u);
  wchar_t text[32];
  GetWindowTextW(ip, text, 32);
  EXPECT_EQ(std::wstring(text), L"192.168.0.7");
}

// Types into address boxes key by key and checks the text, the number of filled fields and the
// packed address. Then it repeats this on boxes that already hold an address or foreign text.
TEST_F(Controls, AddressTypingFillsTheFieldsInOrder) {
  struct Case {
    const wchar_t* typed;  // \b is Backspace
    const wchar_t* text;
    LRESULT filled;
    DWORD address;
  };
  // In "192.16" with four Backspaces, two empty the second field, the third steps back and takes
  // the 2, and the fourth takes the 9; typing 5 after the remaining 1 gives 15. In "1.2.3.4.5" the
  // last dot has no next field to go to, so 5 joins 4 as 45, which is 0x2D.
  const Case cases[] = {
      {L"", L"...", 0, 0},
      {L"192", L"192...", 1, 0xC0000000u},
      {L"192.168.0.7", L"192.168.0.7", 4, 0xC0A80007u},
      {L"10.0.0.1", L"10.0.0.1", 4, 0x0A000001u},
      {L"1921680", L"192.168.0.", 3, 0xC0A80000u},  // a full field hands on without a dot
      {L"300", L"255...", 1, 0xFF000000u},
      {L"999.1", L"255.1..", 2, 0xFF010000u},  // the dot after a full field is no second move
      {L"1..2", L"1.2..", 2, 0x01020000u},     // a dot in an empty field stays there
      {L"1.2.3.4.5", L"1.2.3.45", 4, 0x0102032Du},
      {L"2552552552559", L"255.255.255.255", 4, 0xFFFFFFFFu},
      {L"1a2 ", L"12...", 1, 0x0C000000u},
      {L"192.16\b\b\b\b5", L"15...", 1, 0x0F000000u},  // Backspace goes back into the first field
      {L"\b\b7", L"7...", 1, 0x07000000u},
  };
  // Posted as the screen posts a key: text as WM_CHAR, Backspace as its key-down and its control code.
  auto type = [&](HWND ip, const std::wstring& keys) {
    for (wchar_t k : keys) {
      if (k == L'\b') PostMessageW(ip, WM_KEYDOWN, VK_BACK, 1);
      PostMessageW(ip, WM_CHAR, k, 1);
    }
    // Nothing posted is handled before this, so the text may be read only after it returns.
    m_loop.PumpPending();
  };
  int id = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.typed));
    HWND ip = Make(WC_IPADDRESS, WS_TABSTOP, id);
    SetFocus(ip);
    type(ip, c.typed);
    wchar_t text[32];
    GetWindowTextW(ip, text, 32);
    EXPECT_EQ(std::wstring(text), c.text);
    // A start value that shows the address is written even for an empty box, where 0 is expected.
    DWORD address = 0xDEADBEEFu;
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), c.filled);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(SendMessageW(ip, IPM_ISBLANK, 0, 0) != 0, c.filled == 0);
    DestroyWindow(ip);
    ++id;
  }

  // A set address is retyped from its first field, each field's old text replaced; every change
  // is reported.
  HWND ip = Make(WC_IPADDRESS, WS_TABSTOP, 99);
  SendMessageW(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 200, 30, 4));
  SetFocus(ip);
  // Setting the address and the focus may add notices of their own, so counting starts here.
  g_notes.clear();
  type(ip, L"192.1.");
  DWORD address = 0;
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 4);
  // 192 replaces 10 and 1 replaces 200, while 30 and 4 stay: C0, 01, 1E, 04.
  EXPECT_EQ(address, 0xC0011E04u);
  // One for each digit of 192 and one for the 1.
  EXPECT_EQ(Notes(99, EN_CHANGE), 4);  // the dots change no text
  SendMessageW(ip, IPM_CLEARADDRESS, 0, 0);
  // Typing had stopped in the third field, so the 8 landing in the first shows that clearing also
  // moves back to the start.
  type(ip, L"8");
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 1);
  EXPECT_EQ(address, 0x08000000u);

  // Text set on the box from outside may be no address: such fields read as blank, typing starts
  // again from the first field, and a field that is no number is typed over.
  struct SetCase {
    const wchar_t* set;
    const wchar_t* typed;
    const wchar_t* text;
    LRESULT filled;
    DWORD address;
  };
  // In "a.bc.300.4" the first two fields count as blank and read as 0, while 300 reads as 255,
  // giving 0000FF04 with two fields filled. The text itself is not corrected: 300 still stands
  // after 7 and 8 are typed over the others. Signs are not accepted as part of a number.
  const SetCase setCases[] = {
      {L"a.bc.300.4", L"", L"a.bc.300.4", 2, 0x0000FF04u},
      {L"a.bc.300.4", L"7.8", L"7.8.300.4", 4, 0x0708FF04u},
      {L"x1...", L".\b5", L"5...", 1, 0x05000000u},  // Backspace back into the field, then a digit
      {L"-1.+2", L"", L"-1.+2", 0, 0u},
  };
  for (const SetCase& c : setCases) {
    SCOPED_TRACE(plat::WideToUtf8(c.set) + " then " + plat::WideToUtf8(c.typed));
    // Without this the box might already be at its first field, and the restart after
    // SetWindowTextW would go untested.
    type(ip, L"1.2");  // typing left in the second field
    SetWindowTextW(ip, c.set);
    type(ip, c.typed);
    wchar_t text[32];
    GetWindowTextW(ip, text, 32);
    EXPECT_EQ(std::wstring(text), c.text);
    address = 0xDEADBEEFu;
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), c.filled);
    EXPECT_EQ(address, c.address);
  }
}

TEST_F(Controls, TabOrderEnterAndEscapeInADialog) {
  // Static because a dialog procedure must be a lambda without captures, which can still reach a
  // static local. It is cleared in case the test is run more than once.
  static std::vector<int> commands;
  commands.clear();
  HWND dialog = plat::CreateDialogFromTemplate(LoadRoomTemplate(), nullptr, [](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
    // A zero high word means a button click, or a command raised for Enter or Escape; the edit's
    // own notices have a nonzero code and are left out.
    if (m == WM_COMMAND && HIWORD(w) == 0) commands.push_back(LOWORD(w));
    return m == WM_COMMAND;
  }, 0);
  ASSERT_NE(dialog, nullptr);
  SetFocus(GetDlgItem(dialog, kRoomEdit));
  // The message is built by hand and given straight to IsDialogMessageW, so no loop has to run.
  MSG tab{GetDlgItem(dialog, kRoomEdit), WM_KEYDOWN, VK_TAB, 0, 0, POINT{}};
  EXPECT_TRUE(IsDialogMessageW(dialog, &tab));
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kBrowse));
  // Cancel is the last tab stop, so the search wraps round. It passes over the label, which has no
  // WS_TABSTOP, and lands on the edit.
  EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDCANCEL), FALSE), GetDlgItem(dialog, kRoomEdit));
  MSG enter{GetDlgItem(dialog, kRoomEdit), WM_KEYDOWN, VK_RETURN, 0, 0, POINT{}};
  SetFocus(GetDlgItem(dialog, kRoomEdit));
  IsDialogMessageW(dialog, &enter);  // the default button
  MSG escape{GetDlgItem(dialog, kRoomEdit), WM_KEYDOWN, VK_ESCAPE, 0, 0, POINT{}};
  IsDialogMessageW(dialog, &escape);
  // Enter in the edit pressed OK and Escape pressed Cancel, once each and in that order.
  EXPECT_EQ(commands, (std::vector<int>{IDOK, IDCANCEL}));
  MSG typed{dialog, WM_CHAR, L'q', 0, 0, POINT{}};
  EXPECT_TRUE(IsDialogMessageW(dialog, &typed));  // goes to the focused edit
  wchar_t text[8];
  GetDlgItemTextW(dialog, kRoomEdit, text, 8);
  EXPECT_EQ(std::wstring(text), L"q");
  // Tab into the edit selects its text, so typing replaces it.
  SetFocus(GetDlgItem(dialog, IDCANCEL));
  MSG tabIn{GetDlgItem(dialog, IDCANCEL), WM_KEYDOWN, VK_TAB, 0, 0, POINT{}};
  IsDialogMessageW(dialog, &tabIn);
  ASSERT_EQ(GetFocus(), GetDlgItem(dialog, kRoomEdit));
  MSG retyped{dialog, WM_CHAR, L'r', 0, 0, POINT{}};
  IsDialogMessageW(dialog, &retyped);
  GetDlgItemTextW(dialog, kRoomEdit, text, 8);
  // Had Tab not selected the earlier "q", the text would now hold both letters.
  EXPECT_EQ(std::wstring(text), L"r");
  DestroyWindow(dialog);
}

// Fills itself with red and keeps the state flags of each painting for the test to inspect.
class SwatchButton : public CButton {
public:
  void DrawItem(LPDRAWITEMSTRUCT item) override {
    states.push_back(item->itemState);
    EXPECT_EQ(item->CtlType, ODT_BUTTON);
    EXPECT_EQ(item->CtlID, 80u);
    // The rectangle is in the button's own coordinates, so its right edge is the width: 50 - 10 =
    // 40.
    EXPECT_EQ(item->rcItem.right, 40);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(item->hDC, &item->rcItem, red);
    // The brush belongs to this method, so it is deleted on each painting.
    DeleteObject(red);
  }
  std::vector<UINT> states;
};

TEST_F(Controls, OwnerDrawnButtonPaintsThroughItsOwnDrawItem) {
  // In MFC the parent receives WM_DRAWITEM and hands it back to the button object, so a framework
  // window is used here and not the fixture's plain one.
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
  SwatchButton button;
  ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 50, 30), &parent, 80));
  UpdateWindow(button.GetSafeHwnd());
  // Exactly one painting so far, with no state flags set.
  ASSERT_EQ(button.states.size(), 1u);
  EXPECT_EQ(button.states[0], 0u);
  auto surface = plat::GetWindowSurface(button.GetSafeHwnd());
  ASSERT_EQ(surface->width, 40);
  EXPECT_EQ(surface->pixels[static_cast<std::size_t>(5) * surface->width + 20] & 0xFFFFFFu, 0xFF0000u);

  // Pressed and disabled states reach the painter; a click still notifies the parent.
  SendMessageW(button.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  UpdateWindow(button.GetSafeHwnd());
  // Tested as a bit, since other flags such as focus may be set along with it.
  EXPECT_TRUE(button.states.back() & ODS_SELECTED);
  SendMessageW(button.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  button.EnableWindow(FALSE);
  UpdateWindow(button.GetSafeHwnd());
  // Compared whole: after release and disabling, neither the pressed nor any other flag may
  // remain.
  EXPECT_EQ(button.states.back(), ODS_DISABLED);
  button.DestroyWindow();
  parent.DestroyWindow();
}

// Follows the selection of one tab control through clicks, arrow keys, program calls and
// deletions, and counts the notices sent on the way.
TEST_F(Controls, TabControlSelectsByClickAndKeysAndAsksFirst) {
  HWND tabs = Make(WC_TABCONTROL, WS_TABSTOP, 90, RECT{0, 0, 300, 200});
  CTabCtrl control;
  control.m_hWnd = tabs;  // not attached: only the inline calls are used
  // With no tabs there is no selection, which is reported as -1.
  EXPECT_EQ(control.GetCurSel(), -1);
  EXPECT_EQ(control.InsertItem(0, L"General"), 0);
  EXPECT_EQ(control.InsertItem(1, L"Advanced"), 1);
  EXPECT_EQ(control.InsertItem(2, L"Performance"), 2);
  EXPECT_EQ(control.GetItemCount(), 3);
  EXPECT_EQ(control.GetCurSel(), 0);  // the first tab is selected on insertion
  RECT first, third;
  ASSERT_TRUE(control.GetItemRect(0, &first));
  ASSERT_TRUE(control.GetItemRect(2, &third));
  EXPECT_GT(third.left, first.right - 1);
  EXPECT_FALSE(control.GetItemRect(3, &third));

  // A click asks the parent first; a refusal keeps the tab.
  const LPARAM onThird = MAKELPARAM((third.left + third.right) / 2, (third.top + third.bottom) / 2);
  // While this is set, a click sends TCN_SELCHANGING but neither moves the selection nor sends
  // TCN_SELCHANGE.
  g_refuseTabChange = true;
  SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, onThird);
  EXPECT_EQ(control.GetCurSel(), 0);
  EXPECT_EQ(Notes(90, TCN_SELCHANGING), 1);
  EXPECT_EQ(Notes(90, TCN_SELCHANGE), 0);
  g_refuseTabChange = false;
  SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, onThird);
  EXPECT_EQ(control.GetCurSel(), 2);
  EXPECT_EQ(control.GetCurFocus(), 2);
  EXPECT_EQ(Notes(90, TCN_SELCHANGE), 1);
  SendMessageW(tabs, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(control.GetCurSel(), 1);
  SendMessageW(tabs, WM_KEYDOWN, VK_LEFT, 0);
  SendMessageW(tabs, WM_KEYDOWN, VK_LEFT, 0);  // no tab before the first
  EXPECT_EQ(control.GetCurSel(), 0);
  // One from the accepted click and two from the arrow keys; the third press at the first tab sent
  // nothing.
  EXPECT_EQ(Notes(90, TCN_SELCHANGE), 3);
  // The program's own change sends nothing.
  EXPECT_EQ(control.SetCurSel(2), 0);
  EXPECT_EQ(Notes(90, TCN_SELCHANGE), 3);
  // An index past the last tab is refused and leaves tab 2 selected, which the deletion below
  // relies on.
  EXPECT_EQ(control.SetCurSel(7), -1);

  RECT area{0, 0, 300, 200};
  // FALSE turns the control's rectangle into the page area beneath the tabs, and TRUE goes the
  // other way, so the two calls together must restore the start values.
  control.AdjustRect(FALSE, &area);
  EXPECT_GT(area.top, first.bottom);
  control.AdjustRect(TRUE, &area);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right, 300);
  wchar_t text[16];
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  // The size includes the closing null, so 5 leaves room for the four letters "Adva".
  item.cchTextMax = 5;
  ASSERT_TRUE(control.GetItem(1, &item));
  EXPECT_EQ(std::wstring(text), L"Adva");
  EXPECT_TRUE(control.DeleteItem(0));
  // The selected tab moved from index 2 to 1 when the one before it was removed, so the selection
  // follows the tab and not the number.
  EXPECT_EQ(control.GetCurSel(), 1);  // still "Performance"
  control.DeleteAllItems();
  EXPECT_EQ(control.GetCurSel(), -1);
  // The window belongs to m_parent, so the wrapper lets go of it before its destructor runs.
  control.m_hWnd = nullptr;
}

TEST_F(Controls, ToolWindowShownWithoutActivation) {
  SetForegroundWindow(m_parent);
  HWND tip = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"vekcontrolparent", L"tip", WS_POPUP | WS_BORDER, 10, 10,
                             100, 20, m_parent, nullptr, nullptr, nullptr);
  // SW_SHOWNA shows a window without activating it, so the foreground window and the focus must
  // stay where they were.
  ShowWindow(tip, SW_SHOWNA);
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(GetForegroundWindow(), m_parent);
  EXPECT_EQ(GetFocus() == tip, false);
  DestroyWindow(tip);
}

// ---- form views ----

class SearchForm : public CFormView {
public:
  SearchForm() : CFormView(7301) {}
  CString m_search = L"museum";
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 1137, m_search); }
};

TEST(FormView, TemplateControlsAndDataExchange) {
  plat::MessageLoop loop;
  plat::DialogTemplate form;
  // The form lives inside a frame, so its template asks for a child window and not a popup.
  form.style = WS_CHILD;
  form.items = {{WC_STATIC, L"", 1050, WS_VISIBLE | SS_NOTIFY, 0, 57, 680, 350},
                {WC_EDIT, L"", 1137, WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 12},
                {WC_BUTTON, L"Go", 1138, WS_VISIBLE | WS_TABSTOP, 115, 9, 30, 14}};
  plat::RegisterDialogResource(7301, form);
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, L"", WS_POPUP, CRect(0, 0, 1024, 721), nullptr, 0));
  // In MFC a view deletes itself when its window is destroyed, so it is made with new and ended by
  // the frame's DestroyWindow; deleting it here as well would free it twice.
  auto* view = new SearchForm();
  ASSERT_TRUE(view->Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1024, 668), &frame, AFX_IDW_PANE_FIRST));
  ASSERT_NE(view->GetDlgItem(1050), nullptr);
  RECT viewport;
  view->GetDlgItem(1050)->GetWindowRect(&viewport);
  // Vertical dialog units are eighths of the base height, 13 here: 57 * 13 / 8 is 92 in whole
  // numbers. The frame and the view both start at 0, so the screen position equals the position in
  // the form.
  EXPECT_EQ(viewport.top, 57 * 13 / 8);
  // Runs the first exchange, which moves m_search into the edit.
  view->OnInitialUpdate();
  CString shown;
  view->GetDlgItemText(1137, shown);
  EXPECT_EQ(shown, L"museum");
  SetWindowTextW(view->GetDlgItem(1137)->m_hWnd, L"harbour");
  EXPECT_TRUE(view->UpdateData(TRUE));
  EXPECT_EQ(view->m_search, L"harbour");
  // Tab among the form's controls goes through the view's pre-translation.
  ::SetFocus(view->GetDlgItem(1137)->m_hWnd);
  MSG tab{view->GetDlgItem(1137)->m_hWnd, WM_KEYDOWN, VK_TAB, 0, 0, POINT{}};
  EXPECT_TRUE(view->PreTranslateMessage(&tab));
  // The label has no WS_TABSTOP, so the next stop after the edit is the Go button.
  EXPECT_EQ(::GetFocus(), view->GetDlgItem(1138)->m_hWnd);
  frame.DestroyWindow();
}

TEST(SystemParameters, MenuFontOfTheNonClientMetrics) {
  NONCLIENTMETRICSW metrics;
  metrics.cbSize = 500;  // the size callers give for the Windows layout
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 500, &metrics, 0));
  EXPECT_EQ(std::wstring(metrics.lfMenuFont.lfFaceName), L"MS Shell Dlg");
  // A negative height asks for a character height, not a cell height.
  EXPECT_LT(metrics.lfMenuFont.lfHeight, 0);
  EXPECT_EQ(metrics.iMenuHeight, GetSystemMetrics(SM_CYMENUSIZE));
  // Far too small for the structure, so the call must fail and not fill part of it.
  metrics.cbSize = 12;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 12, &metrics, 0));
  // Starts at 0, so the 3 below must have been written by the call.
  UINT lines = 0;
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);
}

}  // namespace
