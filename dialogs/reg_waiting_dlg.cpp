/*
 * Puts a raw popup window with one text child behind an object that the window procedure finds
 * again through GWLP_USERDATA. Create makes the popup unshown; showing it later loads the text,
 * and a close message or Escape asks the user before running the give-up handler. That handler is
 * shared by all instances and guarded by a mutex.
 */
#include "dialogs/reg_waiting_dlg.h"

#include <mutex>

#include "app/shell_services.h"
#include "dialogs/dialog_texts.h"
#include "platform/input/input.h"
#include "platform/ui/window.h"

namespace {

constexpr wchar_t kClassName[] = L"VekRegWaitingDlg";
constexpr wchar_t kTextClassName[] = L"VekRegWaitingText";
constexpr int kWidth = 320;
constexpr int kHeight = 90;

std::mutex g_handlerMutex;
// Allocated on first use and not deleted, so it stays usable while other static objects are being
// destroyed at exit.
std::function<void()>& GiveUpHandler() {
  static auto* handler = new std::function<void()>();
  return *handler;
}

}  // namespace

void CRegWaitingDlg::SetGiveUpHandler(std::function<void()> handler) {
  std::scoped_lock lock(g_handlerMutex);
  GiveUpHandler() = std::move(handler);
}

void CRegWaitingDlg::RegisterClasses() {
  static std::once_flag once;
  // A failed registration is not reported here; it surfaces when CreateWindowExW returns null in
  // Create.
  std::call_once(once, [] {
    WNDCLASSW box{};
    box.lpfnWndProc = &CRegWaitingDlg::WindowProc;
    box.lpszClassName = kClassName;
    (void)RegisterClassW(&box);
    WNDCLASSW text{};
    text.lpfnWndProc = DefWindowProcW;
    text.lpszClassName = kTextClassName;
    (void)RegisterClassW(&text);
  });
}

CRegWaitingDlg::~CRegWaitingDlg() { DestroyWindow(); }

bool CRegWaitingDlg::Create(HWND owner) {
  // A second call keeps the existing windows and ignores the new owner.
  if (m_hWnd) return true;
  RegisterClasses();
  m_hWnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"Registration", WS_POPUP | WS_CAPTION, 0, 0,
                           kWidth, kHeight, owner, nullptr, nullptr, this);
  if (!m_hWnd) return false;
  m_text = CreateWindowExW(0, kTextClassName, L"", WS_CHILD | WS_VISIBLE, 10, 30, kWidth - 20, 20, m_hWnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextControlId)), nullptr, nullptr);
  if (!m_text) {
    DestroyWindow();
    return false;
  }
  return true;
}

BOOL CRegWaitingDlg::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // The members are cleared before the system call, so messages sent during destruction already
  // see no window and a nested call returns FALSE.
  const HWND hwnd = m_hWnd;
  m_hWnd = nullptr;
  m_text = nullptr;
  return ::DestroyWindow(hwnd);
}

void CRegWaitingDlg::OnShow() {
  m_waitText = DialogTextByIndex(m_textIndex);
  if (m_text) SetWindowTextW(m_text, m_waitText);
}

void CRegWaitingDlg::OnAskExit() {
  if (!ConfirmExitWithoutLogin()) return;
  std::function<void()> giveUp;
  {
    // The handler is copied under the lock but called after it is released, so it may itself call
    // SetGiveUpHandler without deadlocking.
    std::scoped_lock lock(g_handlerMutex);
    giveUp = GiveUpHandler();
  }
  if (giveUp) giveUp();
  // The box stays the dialogs manager's to destroy; it only hides.
  if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
}

LRESULT CRegWaitingDlg::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Messages that arrive before WM_NCCREATE find a null pointer here, hence the checks on self
  // below.
  auto* self = reinterpret_cast<CRegWaitingDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_SHOWWINDOW:
      // wParam is zero when the window is being hidden, and the text is not reloaded then.
      if (self && wParam) self->OnShow();
      return 0;
    case WM_CLOSE:
      if (self) self->OnAskExit();
      return 0;
    case WM_KEYDOWN:
      // Enter does nothing; Escape is the close box.
      if (self && wParam == static_cast<WPARAM>(VK_ESCAPE)) self->OnAskExit();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}
