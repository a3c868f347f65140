// Dialog creation with a hook before WM_INITDIALOG, for the framework's CDialog.
#pragma once

#include <functional>

#include "platform/ui/dialog.h"

namespace plat::detail {

HWND CreateDialogWindow(const DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param,
                        const std::function<void(HWND)>& beforeInit);
// The template's controls as children of `parent`, with the dialog font.
void CreateTemplateControls(HWND parent, const DialogTemplate& dialog);
// The template registered under an integer resource name.
bool TemplateOf(LPCWSTR name, DialogTemplate* out);
// The tab control's window procedure (registered with the other controls).
LRESULT CALLBACK TabControlProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
// The drop-down-list combo box's and the trackbar's window procedures.
LRESULT CALLBACK ComboBoxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TrackbarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
// Runs a created dialog modally on screen, whatever the answerer, and destroys it.
INT_PTR RunDialogOnScreen(HWND dialog, HWND owner);

}  // namespace plat::detail
