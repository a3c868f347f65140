// The status line's text fitting: runs of text, some fixed and some that may be cut with an
// ellipsis at their start or end, fitted into the width of the line.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdi/gdiplus.h"
#include "platform/text/cstring.h"

inline constexpr int kStatusLineWidth = 356;
inline constexpr int kStatusLineHeight = 31;

struct TextCombineRun {
  CString text;
  // 0 cut at the start ("..." in front), 1 cut at the end, 2 fixed.
  int mode = 2;
  // Pixels granted before sharing; -1 the one run that takes what is left; 0 for fixed runs.
  int allotted = 0;
  int measured = 0;
  bool cut = false;
};

class TextCombineDesc {
public:
  virtual ~TextCombineDesc() = default;
  int width = 0;
  std::vector<TextCombineRun> runs;
  void Add(const CString& text, int mode, int allotted) { runs.push_back(TextCombineRun{text, mode, allotted}); }
  void AddFixed(const CString& text) { Add(text, 2, 0); }
};

// Measures a text in pixels; a test puts in a fixed one, otherwise GDI+ measures with the
// interface font at 12 px.
using StatusTextMeasurer = int (*)(const CString& text);

class CInterfaceStatusBar {
public:
  virtual ~CInterfaceStatusBar();
  static CInterfaceStatusBar& Get();
  static void SetMeasurer(StatusTextMeasurer measurer);

  CString CombineTexts(TextCombineDesc& desc);
  void BeginMeasure();
  // -1 when measuring is not set up.
  int MeasureText(const CString& text);
  void EndMeasure();
  CString TruncateText(const CString& text, int measured, int limit, int mode);
  int EllipsisWidth() const { return m_ellipsisWidth; }

private:
  int m_ellipsisWidth = -1;
  std::unique_ptr<Gdiplus::Font> m_font;
  std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
  std::unique_ptr<Gdiplus::Graphics> m_graphics;
};
