// The keeper of the long-lived dialog windows: the invite dialog (kind 0; its picture form when the
// invitation picture loads, else its text form) and the registration wait box that the login flow
// shows while a request runs (kind 1). It moves the invite dialog along with the main window.
#pragma once

#include <memory>

#include "core/singleton.h"
#include "dialogs/invite_dialogs.h"
#include "dialogs/reg_waiting_dlg.h"
#include "platform/gdi/gdiplus.h"
#include "platform/base/base.h"

class CDialogsMgr : public CTVekSingleton<CDialogsMgr> {
public:
  static constexpr int kInviteDialog = 0;
  static constexpr int kRegWaitingDialog = 1;

  ~CDialogsMgr() override;

  // Closes everything, then creates the hidden invite dialog over `owner` with the picture file.
  void Init(HWND owner, const CString& picturePath);
  // The picture form when the picture loads and converts, else the text form; false when neither
  // window could be made.
  bool DoCreateInviteDialog(HWND owner, const CString& picturePath);
  void SetInvitationLink(const CString& link, const CString& name);
  // Places the visible invite dialog again when the main window has moved.
  void DoFollowMainWindow();
  CGraphicsInviteDlg* GetGraphicsInviteDialog() const { return m_graphicsInviteDlg.get(); }
  CGroupInvitationDlg* GetInvitationDialog() const { return m_invitationDlg.get(); }
  // The GDI+ status of the last picture conversion that failed (Ok when none did).
  Gdiplus::Status GetPictureStatus() const { return m_pictureStatus; }

  // Destroys any wait box and makes a new hidden one without owner; null on failure.
  CRegWaitingDlg* DoCreateRegWaitingDialog();
  CRegWaitingDlg* GetRegWaitingDialog() const { return m_regWaitingDlg.get(); }
  // Hides a visible wait box, gives it the text index and shows it again if it was visible.
  void SetRegWaitingText(int textIndex);
  // Places the dialog of the kind over the reference window and shows it; false when there is none.
  bool DoPositionDialog(int kind, HWND reference);
  void DoHideDialog(int kind);
  void DoCloseDialog(int kind);
  void DoCloseAllDialogs();

  // Keeps the window's size; with offsets 0 it is centred horizontally on the reference (or on its
  // own parent when the reference is not a live window) with its top one third down.
  static void DoPlaceDialog(HWND window, int xOffset, int yOffset, HWND reference);
  // Centres the dialog on the reference window (on its parent when the reference is not live).
  static void DoCentreDialog(HWND dialog, HWND reference);
  static bool DoShowWindow(HWND window, int command);
  static bool DoHideWindow(HWND window);
  static bool IsLiveWindow(HWND window);

private:
  // The invite dialog of kind 0 as a live window: the picture form first.
  HWND InviteWindow() const;

  std::unique_ptr<CGroupInvitationDlg> m_invitationDlg;
  std::unique_ptr<CGraphicsInviteDlg> m_graphicsInviteDlg;
  std::unique_ptr<Gdiplus::Bitmap> m_invitationPicture;
  Gdiplus::Status m_pictureStatus = Gdiplus::Ok;
  std::unique_ptr<CRegWaitingDlg> m_regWaitingDlg;
};
