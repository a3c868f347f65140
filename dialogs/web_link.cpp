/*
 * Switches a static text control between its two fonts as the mouse enters and leaves, and builds
 * such fonts from the one a window uses.
 */
#include "dialogs/web_link.h"

#include "platform/ui/paint.h"

BEGIN_MESSAGE_MAP(CWebLink, CStatic)
  ON_WM_MOUSEMOVE()
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_WM_SETCURSOR()
END_MESSAGE_MAP()

void CWebLink::OnMouseMove(UINT, CPoint) {
  if (!m_bHover) {
    // The window layer has no leave tracking to ask for: the hover ends with WM_MOUSELEAVE if one comes.
    m_bHover = 1;
    // Without a hover font the text keeps its current one; the flag and repaint still take effect.
    if (m_fontHover.m_hObject) SetFont(&m_fontHover);
    Invalidate();
  }
  Default();
}

LRESULT CWebLink::OnMouseLeave(WPARAM, LPARAM) {
  m_bHover = 0;
  if (m_fontNormal.m_hObject) SetFont(&m_fontNormal);
  Invalidate();
  return 0;
}

BOOL CWebLink::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(m_hCursor);
  // TRUE stops further handling, which could set another cursor.
  return TRUE;
}

void MakeDerivedFont(HWND window, CFont& font, bool bold, bool underline) {
  HFONT base = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
  if (!base) base = plat::ui::UiFont();
  LOGFONTW description{};
  ::GetObjectW(base, sizeof(description), &description);
  if (bold) description.lfWeight = FW_BOLD;
  if (underline) description.lfUnderline = TRUE;
  // Frees the handle a reused font still holds.
  font.DeleteObject();
  font.CreateFontIndirect(&description);
}
