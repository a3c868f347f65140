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
  // A history or My Places command goes to its city or room; other commands go to the base.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  // The city loaded now: a taxi ride to the target, or a restart of the city without one.
  // Otherwise loads the city once the user agrees to leave shopping mode (false when not).
  static bool DoGotoCity(int cityId, int taxiTarget, bool roomMarker);
  // The room loaded now (address compared without case): as for the city loaded now. Otherwise
  // loads the room.
  static bool DoGotoRoom(const CString& url, int taxiTarget, bool roomMarker);

  // Menu-select statistics of the commands.
  static constexpr BYTE kStatCity = 27;
  static constexpr BYTE kStatRoom = 28;
  static constexpr BYTE kStatMarkedCity = 29;
  static constexpr BYTE kStatMarkedRoom = 30;
  // "Error room cannot be found, please try the File > Open."
  static constexpr int kRoomNotFoundText = 61;
};

// A user who follows in a party (follower or catching up) cannot travel on its own: leaves the
// following and posts the detached notice. False when the user does not follow.
bool DetachFromPartyToTravel();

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
