// The keeper of the long-lived dialog windows: for now the registration wait box that the login
// flow shows while a request runs (kind 1). The invite dialogs (kind 0) are not built yet.
#pragma once

#include <memory>

#include "core/singleton.h"
#include "dialogs/reg_waiting_dlg.h"
#include "platform/base/base.h"

class CDialogsMgr : public CTVekSingleton<CDialogsMgr> {
public:
  static constexpr int kInviteDialog = 0;
  static constexpr int kRegWaitingDialog = 1;

  ~CDialogsMgr() override;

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
  std::unique_ptr<CRegWaitingDlg> m_regWaitingDlg;
};
