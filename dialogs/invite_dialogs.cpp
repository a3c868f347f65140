/*
 * Builds an invitation's plain and HTML clipboard texts and runs the two dialogs that offer them.
 * The first constructor of either dialog registers both templates, ahead of the window made from
 * them. The link and name have to be set before a dialog is shown, because WM_SHOWWINDOW is what
 * passes the stored values to PutInvitationOnClipboard. That function gets its texts from the two
 * builders, fills the hidden edit box and then the clipboard. OK and Cancel just hide the window,
 * so the same object can be shown again with another invitation.
 */
#include "dialogs/invite_dialogs.h"

#include <cstdio>
#include <mutex>

#include "dialogs/dialog_texts.h"
#include "events/hl_events_mgr.h"
#include "platform/base/global_memory.h"
#include "platform/gdi/wingdi.h"
#include "platform/input/input.h"
#include "platform/text/convert.h"
#include "platform/ui/window.h"

namespace {

// The picture item in the template names this class, so the name registered and the name in the
// template must stay the same.
constexpr wchar_t kPictureClass[] = L"VekInvitePicture";

// The picture control draws the bitmap kept in its user data.
LRESULT CALLBACK InvitePictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    // Null until OnInitDialog stores a bitmap; nothing is drawn then, but the message is still
    // answered.
    const auto picture = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    HDC dc = GetDC(hwnd);
    if (dc && picture) {
      BITMAP info{};
      GetObjectW(picture, sizeof info, &info);
      if (HDC source = CreateCompatibleDC(dc)) {
        HGDIOBJ old = SelectObject(source, picture);
        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        // GDI does not delete a bitmap that is selected into a device context, and the dialog
        // deletes this one later, so it is taken out first.
        SelectObject(source, old);
        DeleteDC(source);
      }
    }
    if (dc) ReleaseDC(hwnd, dc);
    // Drawing through GetDC does not clear the update region as BeginPaint would; without this
    // call Windows would keep sending WM_PAINT.
    ValidateRect(hwnd, nullptr);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registers the picture class and both templates once per process, whichever dialog is constructed
// first.
void RegisterInviteTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW picture{};
    picture.lpfnWndProc = InvitePictureProc;
    picture.lpszClassName = kPictureClass;
    (void)RegisterClassW(&picture);

    constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;
    // Without WS_VISIBLE the box is not seen; it exists to hold the text to copy.
    constexpr DWORD kHiddenEdit = WS_DISABLED | ES_AUTOHSCROLL;
    {
      plat::DialogTemplate t;
      t.caption = L"";
      t.style = WS_POPUP | DS_MODALFRAME;
      t.cx = 260;
      t.cy = 190;
      t.items = {
          {kPictureClass, L"", CGraphicsInviteDlg::IDC_PICTURE, WS_VISIBLE, 0, 0, 260, 166},
          {WC_EDIT, L"", CGraphicsInviteDlg::IDC_COPY_SOURCE, kHiddenEdit, 0, 0, 10, 10},
          {WC_BUTTON, L"OK", IDOK, kButton | BS_DEFPUSHBUTTON, 140, 170, 50, 14},
          {WC_BUTTON, L"Help", CGraphicsInviteDlg::IDC_HELP, kButton, 200, 170, 50, 14},
      };
      plat::RegisterDialogResource(CGraphicsInviteDlg::kTemplateId, std::move(t));
    }
    {
      plat::DialogTemplate t;
      t.caption = L"Invite a friend";
      t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
      t.cx = 250;
      t.cy = 160;
      // The compact form ends just below the button row, at 46 + 14 = 60 units; the items from y =
      // 70 down are the details part and have their own Help and Close buttons.
      t.items = {
          {WC_STATIC, L"To send an invite, start an instant message to a buddy", CGroupInvitationDlg::IDC_LINE1,
           WS_VISIBLE, 7, 7, 236, 10},
          {WC_STATIC, L"(eg: in AIM, Yahoo Messenger or MSN ), then right click", IDC_STATIC, WS_VISIBLE, 7, 18, 236,
           10},
          {WC_STATIC, L"in it and select 'Paste'. Close this box after sending invites.", IDC_STATIC, WS_VISIBLE, 7,
           29, 236, 10},
          {WC_BUTTON, L"Close", IDOK, kButton | BS_DEFPUSHBUTTON, 60, 46, 60, 14},
          {WC_BUTTON, L"More details", CGroupInvitationDlg::IDC_MORE_DETAILS, kButton, 130, 46, 60, 14},
          {WC_STATIC, L"Parties lets you explore places with your friends.", CGroupInvitationDlg::IDC_DETAILS1,
           WS_VISIBLE, 7, 70, 236, 10},
          {WC_STATIC, L"Invite them to explore the cities along with you by giving", CGroupInvitationDlg::IDC_DETAILS2,
           WS_VISIBLE, 7, 81, 236, 10},
          {WC_STATIC, L"them a web link via instant messenger. If pasting didn't work",
           CGroupInvitationDlg::IDC_DETAILS3, WS_VISIBLE, 7, 92, 236, 10},
          {WC_STATIC, L"try copying & pasting the link below...", CGroupInvitationDlg::IDC_DETAILS4, WS_VISIBLE, 7,
           103, 236, 10},
          {WC_EDIT, L"", CGroupInvitationDlg::IDC_LINK, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, 7, 116,
           236, 14},
          {WC_BUTTON, L"Help", CGroupInvitationDlg::IDC_HELP, kButton, 60, 138, 60, 14},
          {WC_BUTTON, L"Close", CGroupInvitationDlg::IDC_CLOSE_DETAILS, kButton, 130, 138, 60, 14},
          {WC_EDIT, L"", CGroupInvitationDlg::IDC_COPY_SOURCE, kHiddenEdit, 0, 0, 10, 10},
      };
      plat::RegisterDialogResource(CGroupInvitationDlg::kTemplateId, std::move(t));
    }
  });
}

bool IsWebLink(const CString& link) {
  CString lower = link;
  lower.MakeLower();
  return lower.Find(L"http://") == 0 || lower.Find(L"https://") == 0;
}

// Each source character is looked at once, so the ampersands written here are not escaped again:
// a&b<c gives a&amp;b&lt;c. Both quote signs are covered because the link goes inside a quoted
// attribute.
std::wstring EscapeHtml(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Pads with zeros to eight digits, so 272 gives "00000272". The fixed width keeps the header's
// length constant, which the offsets below depend on; it holds up to 99,999,999.
std::string EightDigits(std::size_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08zu", value);
  return digits;
}

void SendGroupsHelp() {
  // Dispatched at once, as a click's answer; the manager does not keep the event.
  Vekra::CHLEvent event(Vekra::HLE_Int_GroupsHelp);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

}  // namespace

CString InvitationPlainText(const CString& link) {
  CString text;
  // The link is an argument and not part of the format, so percent signs in it stay as they are.
  text.Format(L"%s %s %s", DialogTextByIndex(251).GetString(), DialogTextByIndex(252).GetString(), link.GetString());
  return text;
}

// The offsets count UTF-8 bytes from the start of the text. The header takes 13 + 20 + 18 + 24 +
// 22 = 97 bytes, and the html and body line another 14, which gives 111. The start marker line
// adds 23, so the fragment's text begins at 134.
std::string InvitationHtmlClipboardText(const CString& link, const CString& name) {
  if (!IsWebLink(link)) return {};
  const std::wstring fragmentText = L"<a href=\"" + EscapeHtml(link.GetString()) + L"\">" +
                                    DialogTextByIndex(251).str() + L"</a> " + DialogTextByIndex(252).str() + L" " +
                                    EscapeHtml(name.GetString());
  const std::string fragment = plat::WideToUtf8(fragmentText);
  // Taken after the conversion to UTF-8, since a character outside ASCII takes more than one byte.
  // With n = 100, EndFragment is 236, past the line break that follows the fragment, and EndHTML
  // is 272, past the closing html tag. Changing any fixed text here means recounting these
  // constants.
  const std::size_t n = fragment.size();
  std::string text = "Version:0.9\r\nStartHTML:00000097\r\nEndHTML:" + EightDigits(n + 172) +
                     "\r\nStartFragment:00000111\r\nEndFragment:" + EightDigits(n + 136) +
                     "\r\n<html><body>\r\n<!--StartFragment -->\r\n";
  text += fragment;
  text += "\r\n<!--EndFragment-->\r\n</body>\r\n</html>";
  // Comes after the offsets are worked out, so EndHTML does not count the zero byte.
  text.push_back('\0');
  return text;
}

// The edit box is filled before the clipboard is opened, so it holds the text even when another
// program has the clipboard and the function returns early.
void PutInvitationOnClipboard(HWND owner, HWND hiddenEdit, const CString& link, const CString& name) {
  const CString plain = InvitationPlainText(link);
  if (hiddenEdit) {
    ::SetWindowTextW(hiddenEdit, plain);
    ::SendMessageW(hiddenEdit, EM_SETSEL, 0, -1);
  }
  // Windows gives the same number for the same format name, so one registration serves the whole
  // process.
  static const UINT htmlFormat = RegisterClipboardFormatW(L"HTML Format");
  if (!OpenClipboard(owner)) return;
  // As a copy from the edit box would: the clipboard holds the plain text alone first.
  EmptyClipboard();
  (void)plat::SetClipboardUnicodeText(plain.GetString());
  const std::string html = InvitationHtmlClipboardText(link, name);
  if (!html.empty()) {
    // The text, its closing zero and three spare bytes, as the block was always sized.
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, html.size() + 3)) {
      // A successful SetClipboardData hands the block to the system, and it must not be freed here
      // after that. If locking or the hand-over fails, the block is still ours and is released
      // below.
      bool taken = false;
      if (auto* bytes = static_cast<char*>(GlobalLock(block))) {
        std::copy(html.begin(), html.end(), bytes);
        std::fill(bytes + html.size(), bytes + html.size() + 3, '\0');
        GlobalUnlock(block);
        taken = SetClipboardData(htmlFormat, block) != nullptr;
      }
      if (!taken) GlobalFree(block);
    }
  }
  // Reached on each path after a successful OpenClipboard; left open, the clipboard would be
  // blocked for other programs.
  CloseClipboard();
}

// ---- picture form ----

BEGIN_MESSAGE_MAP(CGraphicsInviteDlg, CDialog)
  ON_WM_SHOWWINDOW()
  ON_BN_CLICKED(IDC_HELP, OnHelp)
END_MESSAGE_MAP()

CGraphicsInviteDlg::CGraphicsInviteDlg() : CDialog(kTemplateId) { RegisterInviteTemplates(); }

// The window goes first, because its picture control still holds the bitmap handle and could paint
// with it.
CGraphicsInviteDlg::~CGraphicsInviteDlg() {
  if (m_hWnd) DestroyWindow();
  if (m_picture) DeleteObject(m_picture);
}

// The control gets the bitmap handle only here, so SetPicture has to be called before the window
// is created. Without a picture the control is hidden.
BOOL CGraphicsInviteDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const HWND picture = ::GetDlgItem(m_hWnd, IDC_PICTURE);
  if (m_picture) {
    ::SetWindowLongPtrW(picture, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_picture));
  } else {
    ::ShowWindow(picture, SW_HIDE);
  }
  return TRUE;
}

// Runs on each showing, so the clipboard gets the link and name set last; hiding leaves the
// clipboard alone.
void CGraphicsInviteDlg::OnShowWindow(BOOL show, UINT) {
  if (show) PutInvitationOnClipboard(m_hWnd, ::GetDlgItem(m_hWnd, IDC_COPY_SOURCE), m_link, m_name);
}

// The dialog is only ever hidden; the dialogs manager destroys it.
void CGraphicsInviteDlg::OnOK() { ::ShowWindow(m_hWnd, SW_HIDE); }
void CGraphicsInviteDlg::OnCancel() { ::ShowWindow(m_hWnd, SW_HIDE); }
void CGraphicsInviteDlg::OnHelp() { SendGroupsHelp(); }

// ---- text form ----

BEGIN_MESSAGE_MAP(CGroupInvitationDlg, CDialog)
  ON_WM_SHOWWINDOW()
  ON_BN_CLICKED(IDC_MORE_DETAILS, OnMoreDetails)
  ON_BN_CLICKED(IDC_HELP, OnHelp)
  ON_BN_CLICKED(IDC_CLOSE_DETAILS, OnCancel)
END_MESSAGE_MAP()

CGroupInvitationDlg::CGroupInvitationDlg() : CDialog(kTemplateId) { RegisterInviteTemplates(); }

// Measures the window at its full template size. This has to happen before the first showing,
// which shrinks it.
BOOL CGroupInvitationDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ::GetWindowRect(m_hWnd, &m_fullRect);
  RECT button{};
  ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_MORE_DETAILS), &button);
  // Full width, but cut 10 pixels below the More details button: with the window's top at 100 and
  // the button's bottom at 220, the height is 220 - 100 + 10 = 130.
  m_compactSize = SIZE{m_fullRect.right - m_fullRect.left, button.bottom - m_fullRect.top + 10};
  return TRUE;
}

// Puts the dialog back into its compact form on each showing, even if it was hidden with the
// details open, and keeps its place on the screen. The link box lies below the cut, yet gets its
// text here so that it is ready when the details open.
void CGroupInvitationDlg::OnShowWindow(BOOL show, UINT) {
  if (!show) return;
  RECT now{};
  ::GetWindowRect(m_hWnd, &now);
  ::MoveWindow(m_hWnd, now.left, now.top, m_compactSize.cx, m_compactSize.cy, TRUE);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MORE_DETAILS), SW_SHOW);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDOK), SW_SHOW);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_DETAILS1), SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_DETAILS2), SW_HIDE);
  CString caption;
  // The text with this id is itself the format string and receives one string argument.
  caption.Format(DialogStringById(62692).GetString(), L"Vek");
  ::SetWindowTextW(m_hWnd, caption);
  PutInvitationOnClipboard(m_hWnd, ::GetDlgItem(m_hWnd, IDC_COPY_SOURCE), m_link, m_name);
  ::SetDlgItemTextW(m_hWnd, IDC_LINK, m_link);
}

// Undoes the compact form of OnShowWindow: the upper buttons give way to those in the details
// part, and the window grows back to its measured size from wherever it now stands.
void CGroupInvitationDlg::OnMoreDetails() {
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MORE_DETAILS), SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDOK), SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_DETAILS1), SW_SHOW);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_DETAILS2), SW_SHOW);
  RECT now{};
  ::GetWindowRect(m_hWnd, &now);
  ::MoveWindow(m_hWnd, now.left, now.top, m_fullRect.right - m_fullRect.left, m_fullRect.bottom - m_fullRect.top, TRUE);
}

void CGroupInvitationDlg::OnOK() { ::ShowWindow(m_hWnd, SW_HIDE); }
void CGroupInvitationDlg::OnCancel() { ::ShowWindow(m_hWnd, SW_HIDE); }
void CGroupInvitationDlg::OnHelp() { SendGroupsHelp(); }
