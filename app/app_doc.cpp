#include "app/app_doc.h"

IMPLEMENT_DYNCREATE(CAppDoc, CDocument)
IMPLEMENT_DYNCREATE(CAppFrameWnd, CFrameWnd)

BOOL CAppDoc::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (static_cast<UINT>(nCode) != CN_COMMAND) return CDocument::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
  if (pHandlerInfo || pExtra) return TRUE;
  return CDocument::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CAppFrameWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT&,
                            CWnd* parent, UINT nID, LPVOID param) {
  style &= ~(WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | WS_THICKFRAME | WS_MAXIMIZEBOX);
  style |= 0x20;
  return CFrameWnd::CreateEx(exStyle | WS_EX_APPWINDOW, className, windowName, style, CRect(0, 0, 1024, 738), parent,
                             nID, param);
}

void CAppFrameWnd::ActivateFrame(int nCmdShow) {
  if (nCmdShow == kHiddenShowCommand) return;
  CFrameWnd::ActivateFrame(nCmdShow);
}
