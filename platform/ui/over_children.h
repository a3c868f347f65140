// The window model's side of a parent's drawing over its children (plat::detail::BeginDcDrawing):
// when each window last drew.
#pragma once

#include <vector>

#include "platform/base/base.h"

namespace plat::detail {

// The parts of the rectangles outside `cut`.
std::vector<RECT> SubtractRect(const std::vector<RECT>& rects, const RECT& cut);
// The visible windows whose parent is `hwnd`.
std::vector<HWND> ShownChildren(HWND hwnd);
// The window drew (or may draw: its surface was handed out) now.
void NoteDrawn(HWND hwnd);
// The window's WM_PAINT or WM_ERASEBKGND is done: its shown children are repainted after it, all
// but those showing a device's frame.
void NoteParentPainted(HWND hwnd);

}  // namespace plat::detail
