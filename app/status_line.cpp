#include "app/status_line.h"

#include <algorithm>

#include "app/skin_images.h"

using namespace Gdiplus;

namespace {
StatusTextMeasurer g_measurer = nullptr;
constexpr float kStatusFontSize = 12.0f;
}  // namespace

CInterfaceStatusBar::~CInterfaceStatusBar() = default;

CInterfaceStatusBar& CInterfaceStatusBar::Get() {
  static CInterfaceStatusBar bar;
  return bar;
}

void CInterfaceStatusBar::SetMeasurer(StatusTextMeasurer measurer) { g_measurer = measurer; }

void CInterfaceStatusBar::BeginMeasure() {
  EndMeasure();
  if (!g_measurer) {
    m_font = std::make_unique<Font>(InterfaceFontFamily(), kStatusFontSize, FontStyleRegular, UnitPixel);
    m_bitmap = std::make_unique<Bitmap>(kStatusLineWidth, kStatusLineHeight, PixelFormat32bppARGB);
    m_graphics = std::make_unique<Graphics>(m_bitmap.get());
    if (m_font->GetLastStatus() != Ok || m_graphics->GetLastStatus() != Ok) {
      EndMeasure();
      return;
    }
  }
  m_ellipsisWidth = 0;
  m_ellipsisWidth = MeasureText(L"...");
  if (m_ellipsisWidth < 0) EndMeasure();
}

int CInterfaceStatusBar::MeasureText(const CString& text) {
  if (m_ellipsisWidth < 0) return -1;
  if (g_measurer) return g_measurer(text);
  RectF box;
  if (m_graphics->MeasureString(text, text.GetLength(), m_font.get(), PointF(0.0f, 0.0f), &box) != Ok) return -1;
  return static_cast<int>(box.Width);
}

void CInterfaceStatusBar::EndMeasure() {
  m_graphics.reset();
  m_bitmap.reset();
  m_font.reset();
  m_ellipsisWidth = -1;
}

CString CInterfaceStatusBar::TruncateText(const CString& text, int measured, int limit, int mode) {
  if (m_ellipsisWidth < 0) return CString();
  if (measured == -1) measured = MeasureText(text);
  if (measured <= limit || limit <= 0) return text;
  const int average = std::max(1, measured / std::max(1, text.GetLength()));
  int count = (m_ellipsisWidth - limit + measured) / average;
  CString cut = text;
  if (!TrimWithEllipsis(cut, count, mode)) return CString();
  while (MeasureText(cut) > limit) {
    ++count;
    if (count > text.GetLength()) return CString();
    cut = text;
    if (!TrimWithEllipsis(cut, count, mode)) return CString();
  }
  return cut;
}

CString CInterfaceStatusBar::CombineTexts(TextCombineDesc& desc) {
  if (desc.width <= 0) return CString();
  BeginMeasure();
  int total = 0, slack = 0, cutCount = 0, fixed = 0, budget = 0;
  int rest = -1;
  for (std::size_t i = 0; i < desc.runs.size(); ++i) {
    TextCombineRun& run = desc.runs[i];
    run.measured = MeasureText(run.text);
    total += run.measured;
    if (run.allotted - run.measured >= 0) {
      slack += run.allotted - run.measured;
    } else if (run.mode == 0 || run.mode == 1) {
      ++cutCount;
      run.cut = true;
    }
    if (run.mode >= 2) {
      fixed += run.measured;
      budget += run.measured;
    } else if (run.allotted == -1) {
      rest = static_cast<int>(i);
    } else {
      budget += run.allotted;
    }
  }
  CString joined;
  if (desc.width >= total) {
    for (const TextCombineRun& run : desc.runs) joined += run.text;
    EndMeasure();
    return joined;
  }
  const int extra = desc.width - budget;
  if (extra < 0) {
    EndMeasure();
    return CString();
  }
  slack += extra;
  int share = 0;
  if (slack > 0) {
    if (rest < 0) {
      share = cutCount > 0 ? slack / cutCount : 0;
    } else {
      const int left = slack - desc.runs[static_cast<std::size_t>(rest)].measured;
      if (left > 0 && cutCount > 1) share = left / (cutCount - 1);
    }
  }
  for (std::size_t i = 0; i < desc.runs.size(); ++i) {
    TextCombineRun& run = desc.runs[i];
    if (run.cut) {
      const int limit = std::max(0, static_cast<int>(i) == rest ? slack : run.allotted + share);
      run.text = TruncateText(run.text, run.measured, limit, run.mode);
    }
    joined += run.text;
  }
  EndMeasure();
  return joined;
}
