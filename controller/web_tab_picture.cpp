#include "controller/web_tab_ctrl.h"

#include "platform/gdi/gdiplus.h"

CWebTabWindowCtrl::~CWebTabWindowCtrl() {
  delete m_picture;
  delete m_canvas;
}

void CWebTabWindowCtrl::SetPicture(Gdiplus::Image* picture) {
  if (picture == m_picture) return;
  delete m_picture;
  m_picture = picture;
}

void CWebTabWindowCtrl::DoPaint() {
  const int width = m_values[2], height = m_values[3];
  if (!m_picture || !m_shown || width == 0 || height == 0) return;
  const int pw = static_cast<int>(m_picture->GetWidth()), ph = static_cast<int>(m_picture->GetHeight());
  if (pw <= 0 || ph <= 0) return;
  if (!m_canvas) m_canvas = new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(m_canvas);
  Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
  graphics.FillRectangle(&white, 0, 0, width, height);
  // Same aspect (compared without rounding): the picture fills the canvas.
  if (static_cast<long long>(pw) * height == static_cast<long long>(ph) * width) {
    graphics.DrawImage(m_picture, 0, 0, width, height);
    return;
  }
  // Scaled by the smaller of the two ratios, the size truncated to whole pixels; the integer
  // form keeps a ratio such as 126 / 200 from losing a pixel to rounding.
  const long long w = width, h = height;
  int sw = width, sh = height;
  if (w * ph <= h * pw)
    sh = static_cast<int>(ph * w / pw);
  else
    sw = static_cast<int>(pw * h / ph);
  graphics.DrawImage(m_picture, (width - sw) / 2, (height - sh) / 2, sw, sh);
}
