// A text control that looks and acts like a link: the owning dialog gives it a normal and a hover
// font and a cursor, and colours it by the hover flag. It must be a notifying static, so that a
// click reaches the dialog as BN_CLICKED with its id.
#pragma once

#include "platform/ui/afxwin.h"

class CWebLink : public CStatic {
public:
  CFont m_fontHover;
  CFont m_fontNormal;
  HCURSOR m_hCursor = nullptr;
  BYTE m_bHover = 0;

protected:
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()
};

// A copy of the font the window uses (the dialog font when it has none), made bold or underlined.
void MakeDerivedFont(HWND window, CFont& font, bool bold, bool underline);
