#include "if3d/popup_menu.h"

#include "core/debug_log.h"

namespace IF3D {

CPopupMenu::CPopupMenu() : C3DInterfaceDialog(nullptr) { Show(false); }

void CPopupMenu::SetStartVisible() { m_pageBeingBuilt = false; }

bool CPopupMenu::ShowNextPage() {
  if (m_closeOnNextUpdate)
    CVekDebugLog::GetInstance()->Write("[IF3D_POPUP] Close on next update cancelled, going to show different page.");
  m_closeOnNextUpdate = false;
  ++m_pageIndex;
  m_ignoreNextMouseUp = true;
  m_recreatePage = true;
  return true;
}

bool CPopupMenu::ShowPreviousPage() {
  if (m_closeOnNextUpdate)
    CVekDebugLog::GetInstance()->Write("[IF3D_POPUP] Close on next update cancelled, going to show different page.");
  m_closeOnNextUpdate = false;
  if (m_pageIndex > 0) --m_pageIndex;
  m_ignoreNextMouseUp = true;
  m_recreatePage = true;
  return true;
}

void CPopupMenu::DoHide() {
  Show(false);
  m_interfaceId = 0;
  m_pageIndex = 0;
  m_recreatePage = false;
  m_closeOnNextUpdate = false;
}

void CPopupMenu::Release() {
  DoHide();
  Unhook();
}

}  // namespace IF3D
