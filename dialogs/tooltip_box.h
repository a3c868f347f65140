// The speech-bubble window of the tooltips: a popup of the main frame, drawn with GDI+ into an
// ARGB image and cut to a window region (a thickening border, the fill and the pointer triangle).
// The window owns the region (SetWindowRgn); the bubble keeps the pixels it covers, which it cuts
// the image to and headless tests read. Under the SDL2 window the image is composited over the
// main window through the window's shape.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "events/demo_input.h"
#include "platform/gdi/gdiplus.h"
#include "platform/text/cstring.h"
#include "platform/ui/afxwin.h"

namespace Vekra {
// Cuts a text at each two-character separator backslash-n; the rest after the last separator is a
// line only when it is not empty.
std::vector<CString> SplitTooltipLines(const CString& text);
}  // namespace Vekra

class CTooltipBoxDlg : public CWnd {
public:
  CTooltipBoxDlg();
  ~CTooltipBoxDlg() override;

  // 0 without a parent window.
  int DoCreate(CWnd* parent);
  int DoShow();
  int DoHide();
  void DoMoveToPlace();

  void SetTextRect(POINT position, SIZE size);
  void SetPointerVisible(bool visible);
  void SetPointer(bool visible, POINT p1, POINT p2, POINT p3);
  void SetColors(Gdiplus::ARGB fill, Gdiplus::ARGB text, Gdiplus::ARGB border);
  void SetFont(const wchar_t* family, int size);
  void SetTextAlignment(int value);
  void SetTopMargin(int value);
  void SetLeftMargin(int value);
  void SetLineGap(int value);
  void SetText(const CString& text);

  // The block size of the lines in the layout's font, rounded up to whole pixels; 0 x 0 without lines.
  static void MeasureLines(const std::vector<CString>& lines, int layout, int* width, int* height);

  bool IsCreated() const { return m_created; }
  void AllowClose() { m_closeAllowed = true; }
  void ClearCreated() { m_created = false; }
  // The window rectangle: left and top relative to the parent's outer rectangle.
  int Left() const { return m_left; }
  int Top() const { return m_top; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  RECT TextRect() const { return m_textRect; }
  const std::vector<CString>& Lines() const { return m_lines; }
  // The drawn picture (null while hidden) and whether a pixel of it lies inside the window region.
  Gdiplus::Bitmap* Image() const { return m_image.get(); }
  bool InRegion(int x, int y) const;

protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
  template <class F>
  void ChangeWhileHidden(F change);
  void DoLayout();
  // Unites the part with the region being built and deletes the part.
  static void AddToRegion(HRGN region, HRGN part);

  bool m_created = false;
  CWnd* m_parent = nullptr;
  int m_height = 0, m_width = 0, m_left = 0, m_top = 0;
  bool m_pointerVisible = false;
  POINT m_points[3] = {};
  RECT m_textRect{2, 2, 302, 152};
  CString m_text;
  std::vector<CString> m_lines;
  bool m_closeAllowed = false;
  Gdiplus::ARGB m_fill = 0xFFFFFFC4u, m_textColour = 0xFF000000u, m_border = 0xFFFFFF40u;
  std::unique_ptr<Gdiplus::Bitmap> m_image;
  CString m_fontFamily = L"Microsoft Sans Serif";
  int m_fontSize = 12;
  int m_alignment = 0, m_topMargin = 0, m_leftMargin = 0, m_lineGap = -1;
  std::vector<std::uint8_t> m_region;  // one byte per window pixel, row by row
};

// The bubble as the demo records drive it: the same calls, with the records' argument forms.
class CDemoTooltipBox : public CDemoTooltipWindow {
public:
  explicit CDemoTooltipBox(CTooltipBoxDlg* box) : m_box(box) {}
  void DoHide() override;
  void SetFont(const CString& family, std::int32_t size) override;
  void SetText(const CString& text) override;
  void SetColors(std::uint32_t fill, std::uint32_t text, std::uint32_t border) override;
  void SetTextRect(POINT pos, SIZE size) override;
  void SetPointer(bool on, const POINT points[3]) override;
  void SetPointerVisible(bool on) override;
  void SetTextAlignment(std::int32_t alignment) override;
  void DoShow() override;

private:
  CTooltipBoxDlg* m_box;
};
