/*
 * Draws a speech bubble into an ARGB picture, cuts it to the shape of a region and shows it as a
 * window placed relative to its parent. The setters only store values; showing turns them into
 * window bounds, then picture and region, then a position, and painting copies the picture to the
 * window's surface. Text rectangle and pointer corners share one coordinate system, which the
 * layout step shifts to the window's own corner. A parent window must have been given through
 * DoCreate before anything appears on screen. The adapter at the end forwards demo record calls to
 * one bubble.
 */
#include "dialogs/tooltip_box.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dialogs/tooltip_kinds.h"
#include "events/demo_records.h"

namespace Vekra {

// Empty pieces between separators are kept as blank lines: "a\n\nb", with backslash-n as two
// characters, gives "a", "" and "b". An empty text gives no lines.
std::vector<CString> SplitTooltipLines(const CString& text) {
  std::vector<CString> lines;
  const std::wstring s = text.GetString();
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = s.find(L"\\n", start);
    if (sep == std::wstring::npos) break;
    lines.emplace_back(s.substr(start, sep - start).c_str());
    start = sep + 2;
  }
  if (start < s.size()) lines.emplace_back(s.substr(start).c_str());
  return lines;
}

}  // namespace Vekra

namespace {

constexpr DWORD kBubbleStyle = 0x80000020u;

int TooltipCeil(Gdiplus::REAL v) { return static_cast<int>(std::ceil(v)); }

}  // namespace

CTooltipBoxDlg::CTooltipBoxDlg() = default;

// The handle may outlive its window, so it is checked before the window is destroyed.
CTooltipBoxDlg::~CTooltipBoxDlg() {
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    m_closeAllowed = true;
    DestroyWindow();
  }
}

// The window starts with an empty rectangle, as DoShow sizes and places it. The parent pointer is
// kept without ownership and read at each move, so the parent must outlive its use here.
int CTooltipBoxDlg::DoCreate(CWnd* parent) {
  if (!parent || !parent->m_hWnd) return 0;
  const RECT rect{0, 0, 0, 0};
  if (!CreateEx(0, nullptr, L"", kBubbleStyle, rect, parent, 0)) return 0;
  m_parent = parent;
  m_created = true;
  return 1;
}

// Picture and region are built only in DoShow, which returns early for a visible window. Hiding
// first is therefore what makes a change appear. Each setter call on a visible bubble costs a full
// redraw, while a hidden one just stores the value.
template <class F>
void CTooltipBoxDlg::ChangeWhileHidden(F change) {
  const bool wasVisible = m_hWnd && IsWindowVisible();
  if (wasVisible) DoHide();
  change();
  if (wasVisible) DoShow();
}

namespace {
// The bubble allocates and walks a byte per pixel: whoever asks, it stays within a screen.
LONG OnScreen(LONG v) { return std::clamp<LONG>(v, -kDemoScreenExtent, kDemoScreenExtent); }
POINT OnScreen(POINT p) { return POINT{OnScreen(p.x), OnScreen(p.y)}; }
}  // namespace

// The position may be negative, the size may not: a size of (-5, 40) becomes (0, 40).
void CTooltipBoxDlg::SetTextRect(POINT position, SIZE size) {
  position = OnScreen(position);
  size = SIZE{std::clamp<LONG>(size.cx, 0, kDemoScreenExtent), std::clamp<LONG>(size.cy, 0, kDemoScreenExtent)};
  ChangeWhileHidden([&] { m_textRect = RECT{position.x, position.y, position.x + size.cx, position.y + size.cy}; });
}

// An unchanged value returns early, which spares a visible bubble the hide and redraw.
void CTooltipBoxDlg::SetPointerVisible(bool visible) {
  if (visible == m_pointerVisible) return;
  ChangeWhileHidden([&] { m_pointerVisible = visible; });
}

void CTooltipBoxDlg::SetPointer(bool visible, POINT p1, POINT p2, POINT p3) {
  ChangeWhileHidden([&] {
    m_pointerVisible = visible;
    m_points[0] = OnScreen(p1);
    m_points[1] = OnScreen(p2);
    m_points[2] = OnScreen(p3);
  });
}

void CTooltipBoxDlg::SetColors(Gdiplus::ARGB fill, Gdiplus::ARGB text, Gdiplus::ARGB border) {
  ChangeWhileHidden([&] {
    m_fill = fill;
    m_textColour = text;
    m_border = border;
  });
}

// A null family leaves the size unchanged too. The size is in pixels, not points.
void CTooltipBoxDlg::SetFont(const wchar_t* family, int size) {
  if (!family) return;
  ChangeWhileHidden([&] {
    m_fontFamily = family;
    m_fontSize = size;
  });
}

// 1 centres each line; any other value aligns it left.
void CTooltipBoxDlg::SetTextAlignment(int value) {
  ChangeWhileHidden([&] { m_alignment = value; });
}
void CTooltipBoxDlg::SetTopMargin(int value) {
  ChangeWhileHidden([&] { m_topMargin = value; });
}
void CTooltipBoxDlg::SetLeftMargin(int value) {
  ChangeWhileHidden([&] { m_leftMargin = value; });
}
// A negative gap selects the built-in spacing of 2 pixels for top, left and gap, and the two
// margins are then ignored. From 0 up, the gap and both margins apply.
void CTooltipBoxDlg::SetLineGap(int value) {
  ChangeWhileHidden([&] { m_lineGap = value; });
}

void CTooltipBoxDlg::SetText(const CString& text) {
  ChangeWhileHidden([&] {
    m_text = text;
    m_lines = Vekra::SplitTooltipLines(text);
  });
}

void CTooltipBoxDlg::MeasureLines(const std::vector<CString>& lines, int layout, int* width, int* height) {
  *width = 0;
  *height = 0;
  if (lines.empty()) return;
  const Vekra::TooltipLayoutType& l = Vekra::TooltipLayout(layout);
  // Measuring needs a graphics object, so this tiny bitmap only provides one; nothing is drawn on
  // it.
  Gdiplus::Bitmap scratch(10, 10, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&scratch);
  Gdiplus::Font font(l.fontFamily, static_cast<Gdiplus::REAL>(l.fontSize), Gdiplus::FontStyleRegular,
                     Gdiplus::UnitPixel);
  Gdiplus::REAL w = 0, h = 0;
  for (const CString& line : lines) {
    Gdiplus::RectF box;
    graphics.MeasureString(line.GetString(), line.GetLength(), &font, Gdiplus::PointF(0, 0), &box);
    w = std::max(w, box.Width);
    h += box.Height;
  }
  *width = TooltipCeil(w);
  *height = TooltipCeil(h);
}

// Computes the window bounds and rewrites the text rectangle and points in place, relative to the
// window. Text (100,50)-(300,150) with a pointer tip at (90,170) and the other corners inside
// gives left 90, top 50, size 212 x 120, and the text rectangle becomes (10,0)-(210,100). The
// extra 2 pixels at right and bottom hold the shifted border.
void CTooltipBoxDlg::DoLayout() {
  const int textW = m_textRect.right - m_textRect.left;
  const int textH = m_textRect.bottom - m_textRect.top;
  if (m_pointerVisible) {
    int left = m_textRect.left, top = m_textRect.top;
    int right = m_textRect.right + 2, bottom = m_textRect.bottom + 2;
    for (const POINT& p : m_points) {
      left = std::min<int>(left, p.x);
      top = std::min<int>(top, p.y);
      right = std::max<int>(right, p.x);
      bottom = std::max<int>(bottom, p.y);
    }
    m_left = left;
    m_top = top;
    m_width = right - left;
    m_height = bottom - top;
    m_textRect = RECT{m_textRect.left - left, m_textRect.top - top, m_textRect.right - left, m_textRect.bottom - top};
    for (POINT& p : m_points) {
      p.x -= left;
      p.y -= top;
    }
    return;
  }
  m_left = m_textRect.left;
  m_top = m_textRect.top;
  m_width = textW + 2;
  m_height = textH + 2;
  m_textRect = RECT{0, 0, textW, textH};
}

// CombineRgn copies the area, so callers can pass a newly created region inline and must not use
// it afterwards.
void CTooltipBoxDlg::AddToRegion(HRGN region, HRGN part) {
  CombineRgn(region, region, part, RGN_OR);
  DeleteObject(part);
}

// Valid for the last drawn layout: at width 212, pixel (10,3) is byte 3 * 212 + 10 = 646. Before
// the first drawing the map is empty and the answer is false.
bool CTooltipBoxDlg::InRegion(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height || m_region.empty()) return false;
  return m_region[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)] != 0;
}

int CTooltipBoxDlg::DoShow() {
  if (m_hWnd && IsWindowVisible()) return 1;
  DoLayout();
  m_image.reset();
  m_region.clear();
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (m_width > 0 && m_height > 0) {
    m_image = std::make_unique<Gdiplus::Bitmap>(m_width, m_height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(m_image.get());
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // Opaque white gives the smoothed edges a colour to blend with; pixels outside the region are
    // cleared later.
    g.Clear(Gdiplus::Color(0xFFFFFFFFu));
    const RECT& r = m_textRect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    Gdiplus::Pen pen(Gdiplus::Color(m_border), 1.0f);
    // Three outlines, shifted by 0, 1 and 2 pixels, thicken the border towards the lower right.
    // The fill drawn afterwards covers their inner parts, so the order matters. Regions exclude
    // their right and bottom edges, so the last one ends at r.right + 2, matching the layout's
    // margin.
    for (int i = 0; i < 3; ++i) {
      g.DrawRectangle(&pen, r.left + i, r.top + i, w, h);
      AddToRegion(region, CreateRectRgn(r.left + i, r.top + i, r.right + i, r.bottom + i));
    }
    Gdiplus::SolidBrush fill{Gdiplus::Color(m_fill)};
    g.FillRectangle(&fill, r.left, r.top, w, h);
    AddToRegion(region, CreateRectRgn(r.left, r.top, r.right, r.bottom));
    // Filled after the border, so the pointer covers the border line where it joins the body.
    if (m_pointerVisible) {
      Gdiplus::Point tri[3] = {{m_points[0].x, m_points[0].y}, {m_points[1].x, m_points[1].y},
                               {m_points[2].x, m_points[2].y}};
      g.FillPolygon(&fill, tri, 3, Gdiplus::FillModeAlternate);
      AddToRegion(region, CreatePolygonRgn(m_points, 3, ALTERNATE));
    }
    if (!m_lines.empty()) {
      Gdiplus::Font font(m_fontFamily.GetString(), static_cast<Gdiplus::REAL>(m_fontSize), Gdiplus::FontStyleRegular,
                         Gdiplus::UnitPixel);
      Gdiplus::SolidBrush textBrush{Gdiplus::Color(m_textColour)};
      // Used for measuring only, where just the box's size is read; the starting x is worked out
      // below.
      Gdiplus::StringFormat centred;
      centred.SetAlignment(Gdiplus::StringAlignmentCenter);
      const bool builtIn = m_lineGap < 0;
      Gdiplus::REAL y = static_cast<Gdiplus::REAL>(r.top + (builtIn ? 2 : m_topMargin));
      for (const CString& line : m_lines) {
        Gdiplus::RectF box;
        g.MeasureString(line.GetString(), line.GetLength(), &font, Gdiplus::PointF(0, y), &centred, &box);
        Gdiplus::REAL x = 0;
        if (m_alignment == 1)
          x = static_cast<Gdiplus::REAL>(r.left + static_cast<int>((static_cast<Gdiplus::REAL>(w) - box.Width) * 0.5f));
        else
          x = static_cast<Gdiplus::REAL>(r.left + (builtIn ? 2 : m_leftMargin));
        g.DrawString(line.GetString(), line.GetLength(), &font, Gdiplus::PointF(x, y), &textBrush);
        y += box.Height + static_cast<Gdiplus::REAL>(builtIn ? 2 : m_lineGap);
      }
    }
    g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    // Outside the region nothing of the bubble shows. One pass over the locked pixels: a pixel
    // at a time, each write flushing the surface, made a large bubble cost seconds.
    m_region = plat::gdi::RegionPixels(region, m_width, m_height);
    const Gdiplus::Rect whole(0, 0, m_width, m_height);
    Gdiplus::BitmapData pixels;
    if (m_image->LockBits(&whole, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite,
                          Gdiplus::PixelFormat32bppARGB, &pixels) == Gdiplus::Ok) {
      // If the map does not have one byte per pixel, the whole picture is made transparent instead
      // of indexing the map with wrong positions.
      const bool none = m_region.size() != static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
      for (int py = 0; py < m_height; ++py) {
        // Stride counts bytes and can be negative for bottom-up bitmaps, hence the signed byte
        // arithmetic before the cast to pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels.Scan0) +
                                                     static_cast<std::ptrdiff_t>(pixels.Stride) * py);
        for (int px = 0; px < m_width; ++px)
          if (none || !m_region[static_cast<std::size_t>(py) * static_cast<std::size_t>(m_width) + px]) row[px] = 0;
      }
      (void)m_image->UnlockBits(&pixels);
    }
  }
  // The window takes the region, so on screen it is drawn over the main window through it; setting
  // it frees the window's previous region.
  if (!m_hWnd || !SetWindowRgn(region, FALSE)) DeleteObject(region);
  // Moved while still hidden, so the window does not flash at its old place, then shown without
  // taking the focus from the main window.
  DoMoveToPlace();
  if (m_hWnd) ShowWindow(SW_SHOWNOACTIVATE);
  return 1;
}

// Dropping the picture makes a late WM_PAINT draw nothing. The region map and bounds stay until
// the next show.
int CTooltipBoxDlg::DoHide() {
  if (m_hWnd) ShowWindow(SW_HIDE);
  m_image.reset();
  return 1;
}

// Offsets count from the parent's outer corner, frame included: a parent at (400,300) with offsets
// 90 and 50 puts the bubble at (490,350).
void CTooltipBoxDlg::DoMoveToPlace() {
  if (!m_hWnd || !m_parent || !m_parent->m_hWnd) return;
  RECT outer{};
  ::GetWindowRect(m_parent->m_hWnd, &outer);
  MoveWindow(outer.left + m_left, outer.top + m_top, m_width, m_height, TRUE);
}

LRESULT CTooltipBoxDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    // Swallowing the message keeps the default handling from destroying the window until
    // AllowClose or the destructor lifts the block.
    if (!m_closeAllowed) return 0;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  if (message == WM_PAINT) {
    if (m_image) {
      const auto surface = plat::GetWindowSurface(m_hWnd);
      if (surface) {
        // Surface and picture can differ in size, so only their common area is copied, and each
        // index uses the surface's own width. The mask drops alpha: 0xFFFFFFC4 is stored as
        // 0x00FFFFC4.
        for (int y = 0; y < std::min(surface->height, m_height); ++y)
          for (int x = 0; x < std::min(surface->width, m_width); ++x) {
            if (!InRegion(x, y)) continue;
            Gdiplus::Color c;
            m_image->GetPixel(x, y, &c);
            surface->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->width) +
                            static_cast<std::size_t>(x)] = c.GetValue() & 0x00FFFFFFu;
          }
      }
    }
    // Done even without a picture, as an area left invalid would make WM_PAINT come again and
    // again.
    ValidateRect(nullptr);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// The box is borrowed and used unchecked: it must be non-null and outlive this adapter.
void CDemoTooltipBox::DoHide() { (void)m_box->DoHide(); }
void CDemoTooltipBox::SetFont(const CString& family, std::int32_t size) { m_box->SetFont(family.GetString(), size); }
void CDemoTooltipBox::SetText(const CString& text) { m_box->SetText(text); }
void CDemoTooltipBox::SetColors(std::uint32_t fill, std::uint32_t text, std::uint32_t border) {
  m_box->SetColors(fill, text, border);
}
void CDemoTooltipBox::SetTextRect(POINT pos, SIZE size) { m_box->SetTextRect(pos, size); }
// Reads three elements, so the array must hold that many even when the pointer is switched off.
void CDemoTooltipBox::SetPointer(bool on, const POINT points[3]) { m_box->SetPointer(on, points[0], points[1], points[2]); }
void CDemoTooltipBox::SetPointerVisible(bool on) { m_box->SetPointerVisible(on); }
void CDemoTooltipBox::SetTextAlignment(std::int32_t alignment) { m_box->SetTextAlignment(alignment); }
void CDemoTooltipBox::DoShow() { (void)m_box->DoShow(); }
