// Dialogs from templates written as C++ data, modal and modeless, with the dialog-manager calls,
// keyboard navigation (IsDialogMessage), message boxes on screen and the file dialog.
//
// A modal dialog runs on screen only when the process's answerer is the on-screen one. Under any
// other answerer (the scripted one in tests, the logging one without a display) the dialog and its
// controls are still created and its procedure gets WM_INITDIALOG; the answerer is then asked with
// the controls' texts and check states as the shown values, keyed by control id in decimal
// ("1176"); password edits are left out; combo boxes show their selected index and trackbars their position as choices. The
// answer's values are written into the controls (a changed selection or position notifies the
// owner as the user's change would) and its button is sent as WM_COMMAND.
// When the procedure does not end the dialog (a refused input) the answerer is asked again; an
// unscripted repeat question takes IDCANCEL, so a refused default can never loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/ui/answerer.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = 8;
inline constexpr int DWLP_USER = 16;

namespace plat {

// One control of a dialog template; its rectangle is in dialog units.
struct DialogItemTemplate {
  std::wstring className;  // WC_STATIC, WC_EDIT, WC_BUTTON, PROGRESS_CLASS, WC_IPADDRESS
  std::wstring text;
  int id = 0;
  DWORD style = WS_CHILD | WS_VISIBLE;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD exStyle = 0;
};

struct DialogTemplate {
  std::wstring caption;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  short x = 0, y = 0, cx = 200, cy = 100;  // dialog units
  std::wstring font = L"MS Shell Dlg";     // drawn with a sans font
  WORD pointSize = 8;
  std::vector<DialogItemTemplate> items;
};

// Dialog units of "MS Shell Dlg" 8: four horizontal units are 6 pixels, eight vertical ones 13.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy);

// DialogBoxParamW(instance, MAKEINTRESOURCEW(id), ...) finds the template registered under `id`.
void RegisterDialogResource(UINT id, DialogTemplate dialog);
bool HasDialogResource(UINT id);

// The answerer that shows boxes and dialogs on screen; the screen layer registers it with
// SetInteractiveAnswerer when it opens.
std::shared_ptr<Answerer> ScreenAnswerer();
// A box of a process that keeps no screen open (a component inside another program): the screen
// is opened for the box when windows can be shown, and closed again after it.
int MessageBoxOpeningScreen(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Creates a dialog window from a template (hidden unless WS_VISIBLE), its controls, WM_SETFONT
// and WM_INITDIALOG; null when the procedure's WM_INITDIALOG destroys it.
HWND CreateDialogFromTemplate(const DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param);
// Runs a created dialog modally (on screen or through the answerer, above) until EndDialog.
INT_PTR RunDialogModal(HWND dialog, HWND owner, UINT templateId);

}  // namespace plat

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
inline INT_PTR DialogBoxParam(HINSTANCE i, LPCWSTR t, HWND o, DLGPROC p, LPARAM l) { return DialogBoxParamW(i, t, o, p, l); }
inline INT_PTR DialogBox(HINSTANCE i, LPCWSTR t, HWND o, DLGPROC p) { return DialogBoxParamW(i, t, o, p, 0); }
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
inline HWND CreateDialog(HINSTANCE i, LPCWSTR t, HWND o, DLGPROC p) { return CreateDialogParamW(i, t, o, p, 0); }
// Ends a dialog: a modal one returns `result` from its loop, a modeless one is hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
inline BOOL SetDlgItemText(HWND d, int id, LPCWSTR t) { return SetDlgItemTextW(d, id, t); }
inline UINT GetDlgItemText(HWND d, int id, LPWSTR b, int n) { return GetDlgItemTextW(d, id, b, n); }
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendDlgItemMessage(HWND d, int id, UINT m, WPARAM w, LPARAM l) { return SendDlgItemMessageW(d, id, m, w, l); }
// The next (or previous) WS_TABSTOP control that is visible and enabled, wrapping around.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// Tab and Shift+Tab move the focus, Enter presses the default button (IDOK when none), Escape
// sends IDCANCEL, Space presses a focused button. TRUE when the message was the dialog's.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
inline BOOL IsDialogMessage(HWND d, MSG* m) { return IsDialogMessageW(d, m); }
