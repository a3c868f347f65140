// Leave and hover notices for windows that ask for them (TrackMouseEvent): WM_MOUSELEAVE when the
// pointer moves on to another window or off the screen's windows, WM_MOUSEHOVER when it has
// rested over the window for the hover time. Each request is answered once, as on Windows.
#pragma once

#include "platform/base/base.h"

inline constexpr DWORD TME_HOVER = 0x00000001;
inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_QUERY = 0x40000000;
inline constexpr DWORD TME_CANCEL = 0x80000000;
inline constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

struct TRACKMOUSEEVENT {
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = nullptr;
  DWORD dwHoverTime = HOVER_DEFAULT;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

// TME_QUERY fills the request in force for `hwndTrack`; TME_CANCEL drops the named notices. False
// for a dead window or a null request.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT request);
inline BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT request) { return TrackMouseEvent(request); }

namespace plat::detail {
// A WM_MOUSEMOVE being delivered to `hwnd`: the other windows waiting for a leave get it.
void NoteMouseMove(HWND hwnd);
// The pointer left the screen's windows: every window waiting for a leave gets it.
void NotePointerLeft();
}  // namespace plat::detail
