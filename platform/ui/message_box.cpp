// Message boxes on screen: a dialog of the box's caption, icon mark, text and buttons, run modally.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/screen.h"
#include "platform/ui/paint.h"

namespace {

const wchar_t* ButtonText(int id) {
  switch (id) {
    case IDOK: return L"OK";
    case IDCANCEL: return L"Cancel";
    case IDABORT: return L"&Abort";
    case IDRETRY: return L"&Retry";
    case IDIGNORE: return L"&Ignore";
    case IDYES: return L"&Yes";
    case IDNO: return L"&No";
    default: return L"";
  }
}

const wchar_t* IconText(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return L"\u2716";
    case MB_ICONQUESTION: return L"?";
    case MB_ICONEXCLAMATION: return L"!";
    case MB_ICONASTERISK: return L"i";
    default: return nullptr;
  }
}

// Escape answers Cancel when the box has it, OK for a box of OK alone, and nothing else.
int EscapeAnswer(const std::vector<int>& buttons) {
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  if (buttons.size() == 1 && buttons.front() == IDOK) return IDOK;
  return 0;
}

struct BoxData {
  std::vector<int> buttons;
  int defaultButton = IDOK;
};

INT_PTR CALLBACK BoxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(h, GWLP_USERDATA, lParam);
      // The default button has the focus, so Enter presses it.
      const auto* data = reinterpret_cast<const BoxData*>(lParam);
      if (HWND button = GetDlgItem(h, data->defaultButton)) SetFocus(button);
      return FALSE;
    }
    case WM_COMMAND: {
      const auto* data = reinterpret_cast<const BoxData*>(GetWindowLongPtrW(h, GWLP_USERDATA));
      int id = LOWORD(wParam);
      if (!data) return FALSE;
      // Escape and the close box come as IDCANCEL.
      if (id == IDCANCEL) id = EscapeAnswer(data->buttons);
      if (id && std::find(data->buttons.begin(), data->buttons.end(), id) != data->buttons.end()) EndDialog(h, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

class ScreenAnswererImpl : public plat::Answerer {
public:
  int AnswerBox(const plat::MessageBoxRequest& box) override {
    BoxData data{plat::MessageBoxButtons(box.type), plat::MessageBoxDefaultButton(box.type)};
    if (data.buttons.empty()) return 0;
    const int defaultButton = data.defaultButton;
    const std::wstring text = box.text.GetString();
    // The text's lines as the box's static wraps them, measured in its font; dialog units from
    // pixels (a dialog unit is 6/4 of a pixel across and 13/8 down).
    constexpr int kWidestTextPixels = 400 * 6 / 4;
    int lines = 1, widest = 0, lineHeight = 13;
    if (HDC dc = CreateCompatibleDC(nullptr)) {
      HGDIOBJ old = SelectObject(dc, plat::ui::UiFont());
      const std::vector<std::wstring> wrapped = plat::ui::WrapText(dc, text, kWidestTextPixels);
      lines = std::max<int>(1, static_cast<int>(wrapped.size()));
      for (const std::wstring& line : wrapped) {
        SIZE size{0, 0};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        widest = std::max<int>(widest, size.cx);
      }
      SIZE ag{0, 0};
      GetTextExtentPoint32W(dc, L"Ag", 2, &ag);
      if (ag.cy > 0) lineHeight = ag.cy;
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    const wchar_t* icon = IconText(box.type);
    const short iconWidth = icon ? 24 : 0;
    const short textCx = static_cast<short>(std::clamp((widest * 4 + 5) / 6 + 8, 60, 408));
    const short textCy = static_cast<short>((lines * lineHeight * 8 + 12) / 13 + 4);
    const short buttonsCx = static_cast<short>(data.buttons.size() * 56);
    const short cx = static_cast<short>(std::max<int>(iconWidth + textCx + 14, buttonsCx + 14));
    plat::DialogTemplate dialog;
    dialog.caption = box.caption.GetString();
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dialog.cx = cx;
    dialog.cy = static_cast<short>(textCy + 38);
    if (icon) dialog.items.push_back({WC_STATIC, icon, 0xFFFF, WS_VISIBLE | SS_CENTER, 7, 7, 16, 16});
    dialog.items.push_back({WC_STATIC, text, 0xFFFE, WS_VISIBLE | SS_LEFT, static_cast<short>(7 + iconWidth), 7,
                            textCx, textCy});
    short x = static_cast<short>((cx - buttonsCx) / 2 + 3);
    for (int id : data.buttons) {
      DWORD style = WS_VISIBLE | WS_TABSTOP | (id == defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      dialog.items.push_back({WC_BUTTON, ButtonText(id), id, style, x, static_cast<short>(textCy + 16), 50, 14});
      x = static_cast<short>(x + 56);
    }
    if (!plat::screen::IsOpen()) return plat::LoggingAnswerer().AnswerBox(box);
    // A task-modal box without an owner holds the program's windows as the system's does: the
    // main window takes no input until the box is answered (and the box stays above it).
    HWND owner = box.owner;
    if (!owner && (box.type & (MB_TASKMODAL | MB_SYSTEMMODAL)))
      if (CWnd* main = AfxGetMainWnd(); main && ::IsWindow(main->GetSafeHwnd())) owner = main->GetSafeHwnd();
    HWND h = plat::CreateDialogFromTemplate(dialog, owner, &BoxProc, reinterpret_cast<LPARAM>(&data));
    if (!h) return defaultButton;
    return static_cast<int>(plat::detail::RunDialogOnScreen(h, owner));
  }

  plat::DialogAnswer AnswerDialog(const plat::DialogRequest& dialog) override {
    // Dialogs with templates run on screen through DialogBoxParam; a bare request has nothing
    // to show, so it takes its default as the logging answerer does.
    return plat::LoggingAnswerer().AnswerDialog(dialog);
  }
};

}  // namespace

namespace plat {

std::shared_ptr<Answerer> ScreenAnswerer() {
  static const std::shared_ptr<Answerer> answerer = std::make_shared<ScreenAnswererImpl>();
  return answerer;
}

int MessageBoxOpeningScreen(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const bool opened = CanShowWindows() && !screen::IsOpen() && screen::Open();
  const int answer = MessageBoxW(owner, text, caption, type);
  if (opened) screen::Close();
  return answer;
}

}  // namespace plat
