// The document and the frame of the main window. The document has no data of its own: it routes
// the history and My Places menu commands. The frame is a fixed-size window that stays hidden
// until the program knows that it starts in the 3D view.
#pragma once

#include "platform/ui/afxwin.h"

class CAppDoc : public CDocument {
  DECLARE_DYNCREATE(CAppDoc)

public:
  CAppDoc() = default;
  // Every command is answered as handled when asked whether a handler exists, so no menu item is
  // disabled for want of one.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
};

class CAppFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CAppFrameWnd)

public:
  CAppFrameWnd() = default;
  // The frame's own place and style: (0, 0), 1024 x 738, not visible, not resizable, no scroll
  // bars or maximise box, its own button on the task bar.
  BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                UINT nID, LPVOID param = nullptr) override;
  // Show command 12 leaves the frame hidden.
  void ActivateFrame(int nCmdShow = -1) override;

  static constexpr int kHiddenShowCommand = 12;
};
