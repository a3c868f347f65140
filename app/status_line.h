// The status line's text fitting: runs of text, some fixed and some that may be cut with an
// ellipsis at their start or end, fitted into the width of the line.
#pragma once

#include <cstdint>
#include <functional>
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

// ---- the status line itself: the picture of button 12 of the main toolbar ----

// What the main view and the controller set for the line to show.
extern CString StatusPlaceName;
// The destination, route target or search term; null when there is none.
extern const CString* StatusTargetText;
extern CString StatusQuadText;
extern CString StatusPageText;
extern int LocationsShownCount;
// The composed text (the controller keeps its own StatusText, the focus quad's) and whether it is
// drawn in the alert colour.
extern CString StatusLineText;
extern bool StatusAlert;
// The focus quad (id) when state 13 was last drawn.
extern int LastStatusFocusQuad;

// The state after the text was drawn: nothing new to show.
inline constexpr int kStatusDrawn = 28;
inline constexpr int kStatusFocusQuad = 13;
inline constexpr int kStatusNotClickable = 27;
inline constexpr std::uint32_t kStatusNormalColour = 0xFF72718C;
inline constexpr std::uint32_t kStatusAlertColour = 0xFFFD493B;

// What the line needs of the toolbar and the tooltips. Unset, the picture goes nowhere.
struct AppStatusLineServices {
  // Shows the picture as the image of button 12 of the main toolbar.
  std::function<void(Gdiplus::Bitmap* picture)> setButtonImage;
  // The display-wall notice as a tooltip (state 27).
  std::function<void(const CString& text)> showNotClickableTooltip;
};
void SetAppStatusLineServices(AppStatusLineServices services);

// Composes StatusLineText from StatusLineState and the inputs above.
void BuildStatusText();
// Redraws the picture when the state asks for it and hands it to the toolbar; `force` renews it
// whatever the state.
void DrawStatusLine(bool force);
// The status picture (null before the first draw).
Gdiplus::Bitmap* StatusLinePicture();
// Drops the picture and puts the inputs back to their start (tests, exit).
void ResetStatusLine();

// The 2D interface's text primitive: draws `text` at (x, y) with the interface font when `draw`
// is set; when `measure` is set answers the width of its box (low 16 bits), else 0.
int DrawInterfaceText(Gdiplus::Graphics* graphics, const CString& text, float x, float y, const Gdiplus::Brush* brush,
                      bool measure, bool draw);
