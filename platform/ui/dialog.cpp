/*
 * Builds dialogs from registered templates, runs them modally and gives dialog procedures their
 * usual helper calls. A modal call copies its template, creates the window and its controls, sends
 * WM_INITDIALOG, then either pumps messages on the screen or has the current answerer fill in
 * values and press a button. Both ways end when EndDialog marks the dialog's state, which the
 * running loop polls before the window is destroyed. Templates must be registered before a dialog
 * names them. Templates and dialog states share one mutex, which is released before messages are
 * sent, because the handlers take it again.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/input/input.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"

namespace {

// Kept per dialog window from its creation until WM_NCDESTROY; a missing entry therefore counts as
// an ended dialog.
struct DialogState {
  DLGPROC proc = nullptr;
  // Set by EndDialog, which leaves the window in existence; whoever runs the dialog destroys it.
  bool ended = false;
  INT_PTR result = 0;
  LONG_PTR user = 0;
};

// Guards both maps below. It is not recursive, so code holding it must not send messages or call a
// dialog procedure.
std::mutex g_dialogMutex;
// Allocated once and not freed, so the map is still there for windows destroyed while the
// program's static objects go away.
std::map<HWND, DialogState>& Dialogs() {
  static auto* dialogs = new std::map<HWND, DialogState>();
  return *dialogs;
}

std::map<UINT, plat::DialogTemplate>& Templates() {
  static auto* templates = new std::map<UINT, plat::DialogTemplate>();
  return *templates;
}

// The caller must hold g_dialogMutex, and may use the pointer only while holding it, since
// WM_NCDESTROY erases the entry.
DialogState* State(HWND h) {
  auto it = Dialogs().find(h);
  return it == Dialogs().end() ? nullptr : &it->second;
}

// Copies the pointer out so that the procedure runs unlocked; it may call EndDialog, which takes
// the same mutex.
DLGPROC ProcOf(HWND h) {
  std::scoped_lock lock(g_dialogMutex);
  DialogState* s = State(h);
  return s ? s->proc : nullptr;
}

bool IsCtlColor(UINT m) { return m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC; }

constexpr wchar_t kDialogClass[] = L"#32770";

// The dialog procedure sees a message first, and a zero return hands it on to the default handling
// below. While CreateWindowExW runs no procedure is stored yet, so messages sent during that time
// get only the default handling.
LRESULT CALLBACK DialogWndProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (DLGPROC proc = ProcOf(h)) {
    const INT_PTR r = proc(h, message, wParam, lParam);
    // For the colour messages the return value is itself the brush, so it bypasses DWLP_MSGRESULT.
    if (IsCtlColor(message) && r) return r;
    if (message == WM_INITDIALOG) return r;
    // Nonzero only says "handled"; the real result is what the procedure stored in DWLP_MSGRESULT
    // beforehand.
    if (r) return GetWindowLongPtrW(h, DWLP_MSGRESULT);
  }
  switch (message) {
    // Nothing is destroyed here: a procedure that ignores IDCANCEL keeps its dialog open.
    case WM_CLOSE:
      // Closing is the Cancel button's work.
      SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
      return 0;
    case WM_PAINT: {
      HDC dc = GetDC(h);
      RECT r;
      GetClientRect(h, &r);
      if (dc) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        ReleaseDC(h, dc);
      }
      // Done even without a device context, as the window would otherwise stay due for painting.
      ValidateRect(h, nullptr);
      return 0;
    }
    case WM_NCDESTROY: {
      std::scoped_lock lock(g_dialogMutex);
      Dialogs().erase(h);
      return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

void RegisterDialogClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = DialogWndProc;
    wc.lpszClassName = kDialogClass;
    RegisterClassW(&wc);
  });
}

// EnumChildWindows also visits nested windows, so the parent check keeps just the direct children,
// in enumeration order. Tab order and the choice of default button follow that order.
std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> out;
  EnumChildWindows(dialog, [](HWND c, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(c);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&out));
  std::vector<HWND> direct;
  for (HWND c : out)
    if (GetParent(c) == dialog) direct.push_back(c);
  return direct;
}

bool IsChildDialog(HWND h);

// The controls a dialog shows: its own, and those of the child dialogs inside it (the pages of a
// tab control), which the user sees as one dialog.
std::vector<HWND> Controls(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c : Children(dialog)) {
    // A page is replaced by its controls and does not appear itself.
    if (IsChildDialog(c)) {
      for (HWND inner : Controls(c)) out.push_back(inner);
    } else {
      out.push_back(c);
      // A page may be a child of the tab control instead of the dialog, so one level below an
      // ordinary control is searched as well. Other windows found there are left out.
      for (HWND inner : Children(c))
        if (IsChildDialog(inner))
          for (HWND deeper : Controls(inner)) out.push_back(deeper);
    }
  }
  return out;
}

// Searches the pages too, unlike GetDlgItem, which sees direct children only. With duplicate ids
// the first match wins.
HWND FindControl(HWND dialog, int id) {
  for (HWND c : Controls(dialog))
    if (GetDlgCtrlID(c) == id) return c;
  return nullptr;
}

// The buffer has one place more than the reported length for the terminator, then shrinks to what
// was copied: "Name" needs 5 places and ends with size 4.
std::wstring TextOf(HWND h) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND h) {
  wchar_t name[64];
  GetClassNameW(h, name, 64);
  return name;
}

// The WS_CHILD test separates a page from a dialog of the same class that is a window of its own.
bool IsChildDialog(HWND h) {
  wchar_t name[64];
  GetClassNameW(h, name, 64);
  return std::wstring(name) == kDialogClass && (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD);
}

// The button type is a number in the low four bits, not a set of flags, so it is masked and
// compared whole. BS_AUTORADIOBUTTON (9), for one, contains the bit of BS_DEFPUSHBUTTON (1).
bool IsCheckable(HWND h) {
  if (ClassOf(h) != WC_BUTTON) return false;
  const DWORD type = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Owner-drawn buttons do not count, so ShownValues lists their texts and Enter on one presses the
// default button instead.
bool IsPushButton(HWND h) {
  if (ClassOf(h) != WC_BUTTON) return false;
  const DWORD type = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The values a dialog shows: texts of edits, statics and IP fields, states of check boxes and
// radio buttons, by control id. A password edit is masked on screen and left out here: its text
// would reach the answerer's log.
plat::DialogValues ShownValues(HWND dialog) {
  plat::DialogValues values;
  for (HWND c : Controls(dialog)) {
    const int id = GetDlgCtrlID(c);
    // IDC_STATIC is -1 and may be shared by many labels, so such an id cannot name one control.
    if (id <= 0) continue;
    // The key is the id in decimal, which WriteValues parses back.
    const CString key = std::to_wstring(id).c_str();
    // The number in choices depends on the class: a check state, a list index (CB_ERR, -1, when
    // nothing is selected) or a slider position.
    if (IsCheckable(c)) values.choices[key] = static_cast<int>(SendMessageW(c, BM_GETCHECK, 0, 0));
    else if (ClassOf(c) == WC_COMBOBOX) values.choices[key] = static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0));
    else if (ClassOf(c) == TRACKBAR_CLASS) values.choices[key] = static_cast<int>(SendMessageW(c, TBM_GETPOS, 0, 0));
    else if (ClassOf(c) == WC_EDIT && (GetWindowLongPtrW(c, GWL_STYLE) & ES_PASSWORD)) continue;  // masked
    else if (!IsPushButton(c) && ClassOf(c) != PROGRESS_CLASS) values.texts[key] = TextOf(c).c_str();
  }
  return values;
}

// Applies texts before choices, and skips keys that match no control. A control already showing
// the wanted text, list index or position is left alone, so handlers hear only of real changes.
void WriteValues(HWND dialog, const plat::DialogValues& values) {
  for (const auto& [key, text] : values.texts)
    if (HWND c = FindControl(dialog, static_cast<int>(std::wcstol(key.GetString(), nullptr, 10))))
      if (TextOf(c) != text.GetString()) SetWindowTextW(c, text.GetString());
  for (const auto& [key, choice] : values.choices) {
    HWND c = FindControl(dialog, static_cast<int>(std::wcstol(key.GetString(), nullptr, 10)));
    if (!c) continue;
    const std::wstring cls = ClassOf(c);
    if (cls == WC_COMBOBOX) {
      // A changed list selection is the user's: the owner hears of it as CBN_SELCHANGE.
      if (SendMessageW(c, CB_GETCURSEL, 0, 0) == choice) continue;
      // CB_SETCURSEL does not notify by itself, hence the message that follows. It goes to the
      // control's direct parent, which may be a page and not the dialog.
      SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
      if (HWND parent = GetParent(c))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(c)), static_cast<WORD>(CBN_SELCHANGE)),
                     reinterpret_cast<LPARAM>(c));
    } else if (cls == TRACKBAR_CLASS) {
      // A moved slider is dragged there: the thumb's position, then the end of the drag.
      if (SendMessageW(c, TBM_GETPOS, 0, 0) == choice) continue;
      SendMessageW(c, TBM_SETPOS, TRUE, choice);
      if (HWND parent = GetParent(c)) {
        // The position travels in the high word: 50 gives 0x00320004. TBM_SETPOS comes first, so a
        // handler that asks the slider reads the new position.
        SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(TB_THUMBPOSITION), static_cast<WORD>(choice)),
                     reinterpret_cast<LPARAM>(c));
        SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(TB_ENDTRACK), 0), reinterpret_cast<LPARAM>(c));
      }
    } else {
      // No notification is sent for a check state; the procedure finds it when it reads the
      // button.
      SendMessageW(c, BM_SETCHECK, static_cast<WPARAM>(choice), 0);
    }
  }
}

// Looks at direct children only, and falls back to IDOK even if the dialog has no such button.
int DefaultButton(HWND dialog) {
  for (HWND c : Children(dialog))
    if (ClassOf(c) == WC_BUTTON &&
        (static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return GetDlgCtrlID(c);
  return IDOK;
}

bool Ended(HWND dialog, INT_PTR* result) {
  std::scoped_lock lock(g_dialogMutex);
  DialogState* s = State(dialog);
  if (!s) return true;  // destroyed
  // The result is written only for a dialog that ended through EndDialog; for a destroyed one the
  // caller's initial value, IDCANCEL, stands.
  if (s->ended && result) *result = s->result;
  return s->ended;
}

// Sends the dialog the command a click would produce, without touching the button. It works for an
// id with no control, in which case lParam is null.
void SendButton(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}


// Runs the dialog without showing it here: each round reads the values, obtains an answer, writes
// it and presses the button. If it returns without EndDialog having been called, RunDialogModal
// still destroys the window.
INT_PTR AnswerModal(HWND dialog, UINT templateId) {
  std::shared_ptr<plat::Answerer> answerer = plat::CurrentAnswerer();
  INT_PTR result = IDCANCEL;
  // Asked once, then again while the procedure refuses scripted answers; the first unscripted
  // repeat cancels, and a procedure that refuses Cancel too ends cancelled all the same.
  for (int round = 0; round < 64; ++round) {
    plat::DialogRequest request;
    request.name = TextOf(dialog).c_str();
    request.templateId = templateId;
    // Read afresh in each round, since the procedure may have changed the controls when it refused
    // the last answer.
    request.shown = ShownValues(dialog);
    request.defaultResult = DefaultButton(dialog);
    plat::DialogAnswer answer;
    if (round == 0) {
      answer = answerer->AnswerDialog(request);
    } else {
      // A repeat question: a scripted answer is taken, anything else cancels.
      auto* scripted = dynamic_cast<plat::ScriptedAnswerer*>(answerer.get());
      if (scripted) {
        answer = answerer->AnswerDialog(request);
        // Whether an answer was scripted is known only after asking, from the last entry of the
        // answerer's record; an unscripted one is replaced by Cancel with no values.
        const auto asked = scripted->Dialogs();
        if (asked.empty() || !asked.back().scripted) answer = plat::DialogAnswer{IDCANCEL, {}};
      } else {
        answer.result = IDCANCEL;
      }
    }
    // Values go in before the button, because the procedure reads its controls while handling the
    // command.
    WriteValues(dialog, answer.values);
    SendButton(dialog, static_cast<int>(answer.result));
    if (Ended(dialog, &result)) return result;
    // A Cancel refused in round 0 still gets one more question; refused in round 1 or later, it
    // ends the loop.
    if (round >= 1 && answer.result == IDCANCEL) break;
  }
  // The procedure refused Cancel too: the dialog ends cancelled all the same.
  return IDCANCEL;
}

// Shows the dialog and pumps this thread's messages until it ends. A thread without a message loop
// cannot do that and falls back to the answerer.
INT_PTR ScreenModal(HWND dialog, HWND owner) {
  plat::MessageLoop* loop = plat::MessageLoop::Current();
  if (!loop) return AnswerModal(dialog, 0);
  // Remembered so that an owner already disabled, for instance by an outer dialog, is not enabled
  // when this one closes.
  const bool ownerEnabled = owner && IsWindowEnabled(owner);
  if (ownerEnabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  // The focus WM_INITDIALOG chose stays; otherwise the first tab stop takes it.
  const HWND focus = GetFocus();
  if (!focus || !IsChild(dialog, focus))
    if (HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE)) SetFocus(first);
  const DWORD thread = plat::GetCurrentThreadId();
  INT_PTR result = IDCANCEL;
  while (!Ended(dialog, &result)) {
    plat::screen::Pump();
    // Messages that IsDialogMessageW consumes are not dispatched again. If pumping returns false
    // the loop stops and the result stays IDCANCEL.
    if (!loop->PumpPending([dialog](MSG& msg) { return IsDialogMessageW(dialog, &msg) != FALSE; })) break;
    while (plat::PaintOnePending(thread)) {
    }
    // Checked again because a message just handled may have ended the dialog, and waiting would
    // then delay the return.
    if (!Ended(dialog, &result)) loop->WaitForWork(10);
  }
  // The owner is enabled before the caller destroys the dialog, so that it can take activation
  // back. A handler may have destroyed it meanwhile.
  if (ownerEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  return result;
}

}  // namespace

namespace plat {

// Converts with a base unit of 6 by 13 pixels, in quarters across and eighths down. Edges are
// converted, not sizes, so that neighbours meet despite truncation: y 14 with cy 14 runs from 22
// to 45, and a control at y 28 starts at 45.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy) {
  return RECT{x * 6 / 4, y * 13 / 8, (x + cx) * 6 / 4, (y + cy) * 13 / 8};
}

// Registering an id again replaces its template; dialogs already being built work on their own
// copy.
void RegisterDialogResource(UINT id, DialogTemplate dialog) {
  std::scoped_lock lock(g_dialogMutex);
  Templates()[id] = std::move(dialog);
}

bool HasDialogResource(UINT id) {
  std::scoped_lock lock(g_dialogMutex);
  return Templates().count(id) != 0;
}

HWND CreateDialogFromTemplate(const DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param) {
  return detail::CreateDialogWindow(dialog, owner, proc, param, {});
}

namespace detail {

void CreateTemplateControls(HWND parent, const DialogTemplate& dialog) {
  EnsureControlClasses();
  HFONT font = plat::ui::UiFont();
  for (const DialogItemTemplate& item : dialog.items) {
    const RECT r = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    // The id is passed in the menu argument, as usual for child windows, and GetDlgCtrlID reads it
    // back.
    HWND c = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, r.left,
                             r.top, r.right - r.left, r.bottom - r.top, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), nullptr, nullptr);
    if (c) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
}

// Creates the window hidden, adds the controls, runs beforeInit, then sends WM_INITDIALOG. The
// order matters: the hook and the procedure both expect the controls to exist.
HWND CreateDialogWindow(const DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param,
                        const std::function<void(HWND)>& beforeInit) {
  RegisterDialogClass();
  EnsureControlClasses();
  const RECT body = DialogUnitsToPixels(dialog.x, dialog.y, dialog.cx, dialog.cy);
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so a plain border must not pass for a
  // caption.
  const bool caption = (dialog.style & WS_CAPTION) == WS_CAPTION;
  // The template gives the size of the body; the caption's height comes on top.
  int width = body.right - body.left, height = body.bottom - body.top + (caption ? plat::kCaptionHeight : 0);
  // A child dialog (a page) sits where its template says inside its parent; others are centred on
  // the owner, else on the screen.
  RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &around);
  const bool child = (dialog.style & WS_CHILD) != 0;
  // An owner spanning 100 to 500 and a width of 300 give 100 + (400 - 300) / 2 = 150. A dialog
  // wider than its owner sticks out on both sides.
  const int x = child ? body.left : around.left + ((around.right - around.left) - width) / 2;
  const int y = child ? body.top : around.top + ((around.bottom - around.top) - height) / 2;
  // WS_VISIBLE is held back until WM_INITDIALOG has filled the controls.
  HWND h = CreateWindowExW(0, kDialogClass, dialog.caption.c_str(), dialog.style & ~WS_VISIBLE, x, y, width, height,
                           owner, nullptr, nullptr, nullptr);
  if (!h) return nullptr;
  {
    std::scoped_lock lock(g_dialogMutex);
    // From here on the procedure receives messages, possibly before WM_INITDIALOG.
    Dialogs()[h].proc = proc;
  }
  CreateTemplateControls(h, dialog);
  if (beforeInit) beforeInit(h);
  HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
  SendMessageW(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The procedure may have destroyed the window during WM_INITDIALOG.
  if (!IsWindow(h)) return nullptr;
  if (dialog.style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

// Runs an existing dialog on the screen whatever the current answerer is, then destroys it.
// Returns -1 for a handle that is no longer a window.
INT_PTR RunDialogOnScreen(HWND dialog, HWND owner) {
  INT_PTR result = IDCANCEL;
  if (!IsWindow(dialog)) return -1;
  if (!Ended(dialog, &result)) result = ScreenModal(dialog, owner);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

bool TemplateOf(LPCWSTR name, DialogTemplate* out) {
  const auto id = reinterpret_cast<std::uintptr_t>(name);
  std::scoped_lock lock(g_dialogMutex);
  auto it = Templates().find(static_cast<UINT>(id));
  // The lookup uses the value cut to 32 bits, so the range check is needed: a string pointer such
  // as 0x100000065 would otherwise match template 101.
  if (id > 0xFFFF || it == Templates().end()) return false;
  *out = it->second;
  return true;
}

}  // namespace detail

INT_PTR RunDialogModal(HWND dialog, HWND owner, UINT templateId) {
  INT_PTR result = IDCANCEL;
  if (!IsWindow(dialog)) return -1;
  // EndDialog inside WM_INITDIALOG ends it before it is shown.
  if (Ended(dialog, &result)) {
    DestroyWindow(dialog);
    return result;
  }
  const std::shared_ptr<Answerer> answerer = CurrentAnswerer();
  // An open screen is not enough: a different current answerer, such as a scripted one, still gets
  // the dialog.
  result = (screen::IsOpen() && answerer == ScreenAnswerer()) ? ScreenModal(dialog, owner) : AnswerModal(dialog, templateId);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

}  // namespace plat

// Returns -1 both for an unknown template, with the last error set, and for a dialog that could
// not be created or was destroyed in WM_INITDIALOG.
INT_PTR DialogBoxParamW(HINSTANCE, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  plat::DialogTemplate dialog;
  if (!plat::detail::TemplateOf(templateName, &dialog)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  HWND h = plat::CreateDialogFromTemplate(dialog, owner, proc, param);
  if (!h) return -1;
  return plat::RunDialogModal(h, owner, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(templateName)));
}

// The modeless form: it returns at once, and the caller must pump messages and destroy the window,
// as EndDialog would only hide it.
HWND CreateDialogParamW(HINSTANCE, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  plat::DialogTemplate dialog;
  if (!plat::detail::TemplateOf(templateName, &dialog)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return plat::CreateDialogFromTemplate(dialog, owner, proc, param);
}

// Records the result and hides the window; the modal loop notices and does the rest. A second call
// overwrites the result. The lock ends before ShowWindow, whose messages reach DialogWndProc and
// lock again.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    std::scoped_lock lock(g_dialogMutex);
    DialogState* s = State(dialog);
    if (!s) return FALSE;
    s->ended = true;
    s->result = result;
  }
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

// Direct children only: a control on a page is found through the page's handle.
HWND GetDlgItem(HWND dialog, int id) {
  for (HWND c : Children(dialog))
    if (GetDlgCtrlID(c) == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID)); }

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextW(c, text ? text : L"") : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    if (buffer && maxCount > 0) buffer[0] = L'\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(c, buffer, maxCount));
}

// The same bits give different texts: 0xFFFFFFFF is "-1" when signed and "4294967295" otherwise.
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  const std::wstring text = isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
  return SetDlgItemTextW(dialog, id, text.c_str());
}

// The whole text must be a number: "12a" and an empty text fail, and "-5" passes only when signed.
// Failure returns 0, so only translated tells it from a real zero.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  HWND c = GetDlgItem(dialog, id);
  const std::wstring text = c ? TextOf(c) : L"";
  wchar_t* end = nullptr;
  const long long v = std::wcstoll(text.c_str(), &end, 10);
  const bool ok = c && !text.empty() && end && *end == L'\0' && (isSigned || v >= 0);
  if (translated) *translated = ok ? TRUE : FALSE;
  return ok ? static_cast<UINT>(v) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

// A missing control gives 0, the same as BST_UNCHECKED.
UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

// Treats first to last as one group and skips ids without a control. A check outside the range
// clears the whole group.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (int id = first; id <= last; ++id) CheckDlgButton(dialog, id, id == check ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

// Counts direct children that are visible, enabled and tab stops, and returns null if there are
// none. A null or unlisted control starts from the first stop, or the last when going back.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  for (HWND c : Children(dialog))
    if ((GetWindowLongPtrW(c, GWL_STYLE) & (WS_TABSTOP | WS_VISIBLE)) == (WS_TABSTOP | WS_VISIBLE) && IsWindowEnabled(c))
      stops.push_back(c);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(stops.size());
  // Going back adds n - 1 so the index stays non-negative: with three stops, 0 becomes (0 + 2) % 3
  // = 2, and forward from 2 wraps to 0.
  const std::ptrdiff_t i = ((it - stops.begin()) + (previous ? n - 1 : 1)) % n;
  return stops[static_cast<std::size_t>(i)];
}

// TRUE means the message is used up and the caller must not dispatch it. Only messages for the
// dialog or its descendants are considered.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    const HWND focus = GetFocus();
    const bool inDialog = focus == dialog || IsChild(dialog, focus);
    const DWORD focusStyle = inDialog && focus ? static_cast<DWORD>(GetWindowLongPtrW(focus, GWL_STYLE)) : 0;
    switch (static_cast<int>(msg->wParam)) {
      case VK_TAB: {
        const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (HWND next = GetNextDlgTabItem(dialog, inDialog ? focus : nullptr, back ? TRUE : FALSE)) {
          SetFocus(next);
          // An edit reached by Tab has its whole text selected, so typing replaces it.
          if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & 0x0008) SendMessageW(next, EM_SETSEL, 0, -1);
        }
        // Tab is used up even when the dialog has no stop to move to.
        return TRUE;
      }
      case VK_RETURN:
        // Only a multi-line edit that asks for Enter keeps it; in any other the default button
        // takes it, as in the system's dialogs.
        if (inDialog && ClassOf(focus) == WC_EDIT && (focusStyle & ES_MULTILINE) && (focusStyle & ES_WANTRETURN))
          break;
        // A focused push button takes Enter ahead of the default button.
        if (inDialog && IsPushButton(focus)) SendButton(dialog, GetDlgCtrlID(focus));
        else SendButton(dialog, DefaultButton(dialog));
        return TRUE;
      case VK_ESCAPE:
        SendButton(dialog, IDCANCEL);
        return TRUE;
      default: break;
    }
  }
  if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR) {
    // Keys go to the focused control of the dialog.
    HWND focus = GetFocus();
    // A key already addressed to the focused control returns FALSE, so the caller dispatches it
    // normally; only misdirected keys are resent.
    if (focus && IsChild(dialog, focus) && msg->hwnd != focus) {
      MSG copy = *msg;
      copy.hwnd = focus;
      SendMessageW(focus, copy.message, copy.wParam, copy.lParam);
      return TRUE;
    }
  }
  return FALSE;
}
