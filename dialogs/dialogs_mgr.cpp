/*
 * Owns the invitation dialogs and the registration wait box, and places, shows, hides and destroys
 * them. The invitation has two forms: one with a picture, preferred when the image loads and its
 * window can be created, and a plain one otherwise. A window can be gone while its object remains,
 * so handles are checked with IsLiveWindow before use.
 */
#include "dialogs/dialogs_mgr.h"

#include "platform/ui/window.h"

CDialogsMgr::~CDialogsMgr() { DoCloseAllDialogs(); }

bool CDialogsMgr::IsLiveWindow(HWND window) { return window && IsWindow(window); }

void CDialogsMgr::Init(HWND owner, const CString& picturePath) {
  // A picture dialog left from before would make DoCreateInviteDialog skip the plain one.
  DoCloseAllDialogs();
  (void)DoCreateInviteDialog(owner, picturePath);
}

bool CDialogsMgr::DoCreateInviteDialog(HWND owner, const CString& picturePath) {
  // GDI+ must already be started. FromFile can return an object even when loading failed, hence
  // the status test below.
  m_invitationPicture.reset(Gdiplus::Bitmap::FromFile(picturePath.GetString()));
  HBITMAP picture = nullptr;
  if (m_invitationPicture && m_invitationPicture->GetLastStatus() == Gdiplus::Ok) {
    // Opaque black fills in behind transparent parts of the image.
    m_pictureStatus = m_invitationPicture->GetHBITMAP(Gdiplus::Color(0xFF000000), &picture);
    if (m_pictureStatus != Gdiplus::Ok) picture = nullptr;
  }
  CWnd* ownerWnd = owner ? CWnd::FromHandle(owner) : nullptr;
  if (picture) {
    auto dialog = std::make_unique<CGraphicsInviteDlg>();
    dialog->SetPicture(picture);
    if (dialog->Create(CGraphicsInviteDlg::kTemplateId, ownerWnd)) m_graphicsInviteDlg = std::move(dialog);
  }
  // Tests the dialog, not the picture, so a failed Create also leads to the plain form.
  if (!m_graphicsInviteDlg) {
    auto dialog = std::make_unique<CGroupInvitationDlg>();
    if (dialog->Create(CGroupInvitationDlg::kTemplateId, ownerWnd)) m_invitationDlg = std::move(dialog);
  }
  return m_graphicsInviteDlg || m_invitationDlg;
}

HWND CDialogsMgr::InviteWindow() const {
  if (m_graphicsInviteDlg && IsLiveWindow(m_graphicsInviteDlg->GetSafeHwnd())) return m_graphicsInviteDlg->GetSafeHwnd();
  if (m_invitationDlg && IsLiveWindow(m_invitationDlg->GetSafeHwnd())) return m_invitationDlg->GetSafeHwnd();
  return nullptr;
}

void CDialogsMgr::SetInvitationLink(const CString& link, const CString& name) {
  // The window is hidden while its texts change and shown again only if it was visible. The dialog
  // is passed twice: as CDialog for its handle and in its own type for SetInvitation.
  const auto store = [&](CDialog& dialog, auto& typed) {
    const HWND hwnd = dialog.GetSafeHwnd();
    const bool visible = IsWindowVisible(hwnd);
    if (visible) DoHideWindow(hwnd);
    typed.SetInvitation(link, name);
    if (visible) DoShowWindow(hwnd, SW_SHOW);
  };
  if (m_graphicsInviteDlg && IsLiveWindow(m_graphicsInviteDlg->GetSafeHwnd())) {
    store(*m_graphicsInviteDlg, *m_graphicsInviteDlg);
    return;
  }
  m_graphicsInviteDlg.reset();
  if (m_invitationDlg && IsLiveWindow(m_invitationDlg->GetSafeHwnd())) store(*m_invitationDlg, *m_invitationDlg);
}

// Re-centres visible invitations over their parent and drops objects whose window is gone; hidden
// ones are placed when next shown through DoPositionDialog.
void CDialogsMgr::DoFollowMainWindow() {
  const auto follow = [](auto& dialog) {
    if (!dialog) return;
    const HWND hwnd = dialog->GetSafeHwnd();
    if (!IsLiveWindow(hwnd)) {
      dialog.reset();
      return;
    }
    if (IsWindowVisible(hwnd)) DoPlaceDialog(hwnd, 0, 0, nullptr);
  };
  follow(m_graphicsInviteDlg);
  follow(m_invitationDlg);
}

CRegWaitingDlg* CDialogsMgr::DoCreateRegWaitingDialog() {
  // The old box goes first, so after a failed Create the member is null. The returned pointer
  // stays owned here.
  m_regWaitingDlg.reset();
  auto dialog = std::make_unique<CRegWaitingDlg>();
  if (!dialog->Create(nullptr)) return nullptr;
  m_regWaitingDlg = std::move(dialog);
  return m_regWaitingDlg.get();
}

void CDialogsMgr::SetRegWaitingText(int textIndex) {
  if (!m_regWaitingDlg || !IsLiveWindow(m_regWaitingDlg->GetSafeHwnd())) return;
  const HWND hwnd = m_regWaitingDlg->GetSafeHwnd();
  const bool visible = IsWindowVisible(hwnd);
  if (visible) DoHideWindow(hwnd);
  m_regWaitingDlg->SetTextIndex(textIndex);
  if (visible) DoShowWindow(hwnd, SW_SHOW);
}

bool CDialogsMgr::DoPositionDialog(int kind, HWND reference) {
  HWND hwnd = nullptr;
  if (kind == kInviteDialog) {
    hwnd = InviteWindow();
  } else if (kind == kRegWaitingDialog && m_regWaitingDlg) {
    hwnd = m_regWaitingDlg->GetSafeHwnd();
  }
  if (!IsLiveWindow(hwnd)) return false;
  // Placed before it is shown, so it does not appear elsewhere and jump.
  DoPlaceDialog(hwnd, 0, 0, reference);
  return DoShowWindow(hwnd, SW_SHOW);
}

void CDialogsMgr::DoHideDialog(int kind) {
  if (kind == kInviteDialog) {
    if (const HWND hwnd = InviteWindow()) DoHideWindow(hwnd);
  } else if (kind == kRegWaitingDialog && m_regWaitingDlg) {
    DoHideWindow(m_regWaitingDlg->GetSafeHwnd());
  }
}

void CDialogsMgr::DoCloseDialog(int kind) {
  // Other kinds are ignored; an invitation can be hidden with DoHideDialog.
  if (kind == kRegWaitingDialog) m_regWaitingDlg.reset();
}

void CDialogsMgr::DoCloseAllDialogs() {
  m_invitationDlg.reset();
  // The dialog was given an HBITMAP, which is separate from this GDI+ object.
  m_invitationPicture.reset();
  m_graphicsInviteDlg.reset();
  m_regWaitingDlg.reset();
}

void CDialogsMgr::DoPlaceDialog(HWND window, int xOffset, int yOffset, HWND reference) {
  if (!IsLiveWindow(window)) return;
  RECT area{};
  if (IsLiveWindow(reference)) {
    GetWindowRect(reference, &area);
  } else if (const HWND parent = GetParent(window); IsLiveWindow(parent)) {
    GetWindowRect(parent, &area);
  }
  RECT own{};
  GetWindowRect(window, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  int x = area.left + xOffset;
  int y = area.top + yOffset;
  // Two zero offsets mean the default place, centred across and a third of the way down. For an
  // area from (100, 50) to (900, 650) and a width of 200, x = 100 + 400 - 100 = 400 and y = 50 +
  // 200 = 250.
  if (xOffset == 0 && yOffset == 0) {
    x = area.left + (area.right - area.left) / 2 - width / 2;
    y = area.top + (area.bottom - area.top) / 3;
  }
  MoveWindow(window, x, y, width, height, TRUE);
}

// Unlike DoPlaceDialog, centres vertically too: in that same area a height of 300 gives y = 50 +
// 300 - 150 = 200.
void CDialogsMgr::DoCentreDialog(HWND dialog, HWND reference) {
  if (!IsLiveWindow(dialog)) return;
  RECT area{};
  if (IsLiveWindow(reference)) {
    GetWindowRect(reference, &area);
  } else if (const HWND parent = GetParent(dialog); IsLiveWindow(parent)) {
    GetWindowRect(parent, &area);
  }
  RECT own{};
  GetWindowRect(dialog, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  MoveWindow(dialog, area.left + (area.right - area.left) / 2 - width / 2,
             area.top + (area.bottom - area.top) / 2 - height / 2, width, height, TRUE);
}

// The result says whether the window was live; ShowWindow's own result, the earlier visibility, is
// dropped.
bool CDialogsMgr::DoShowWindow(HWND window, int command) {
  if (!IsLiveWindow(window)) return false;
  ShowWindow(window, command);
  return true;
}

bool CDialogsMgr::DoHideWindow(HWND window) { return DoShowWindow(window, SW_HIDE); }
