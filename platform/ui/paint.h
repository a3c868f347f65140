// What this layer draws itself with GDI: the caption's title, the menu bar, popup menus and the
// plain controls. One font, the dialog font ("MS Shell Dlg" 8 at 96 dpi), serves them all.
#pragma once

#include <string>
#include <vector>

#include "platform/base/base.h"

namespace plat::ui {

// The shared font (bold for captions); made once, never deleted.
HFONT UiFont(bool bold = false);
// The text's size in the font, with "&" mnemonic marks left out.
SIZE MeasureText(const std::wstring& text, bool bold = false);
// The text without its "&" marks ("&&" stays one "&"), and the mnemonic letter (0 for none).
std::wstring StripMnemonic(const std::wstring& text, wchar_t* mnemonic = nullptr);

// The text's lines as they fit `width` pixels in the font selected into `dc`: broken at line
// breaks ("\r\n" or "\n") and between words; a word wider than a line (a long path) is broken
// after a path separator where it can, else where the line is full.
std::vector<std::wstring> WrapText(HDC dc, const std::wstring& text, int width);

struct TextRun {
  int x = 0;
  int y = 0;
  std::wstring text;
  COLORREF colour = 0;
  bool bold = false;
};
// Draws the runs into a part of a 0x00RRGGBB top-down pixel buffer (x, y of the runs are relative
// to `box`); the pixels under the text keep what they had.
void DrawRuns(DWORD* pixels, int width, int height, const RECT& box, const std::vector<TextRun>& runs);

}  // namespace plat::ui
