/*
 * Composes the status text for the current StatusLineState, fits it into kStatusLineWidth pixels
 * and paints it into a picture handed to the toolbar. DrawStatusLine decides whether a redraw is
 * due, BuildStatusText picks the runs for the state, and CombineTexts measures them and cuts the
 * flexible ones with an ellipsis. StatusLineState is both input and result: a finished draw sets
 * it to kStatusDrawn, so later unforced calls return early. Inputs, text and picture are plain
 * globals with no locking, so calls must not overlap across threads.
 */
#include "app/status_line.h"

#include <algorithm>

#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_utils.h"
#include "app/skin_images.h"
#include "app/view_switching.h"

using namespace Gdiplus;

namespace {
StatusTextMeasurer g_statusMeasurer = nullptr;
constexpr float kStatusFontSize = 12.0f;
}  // namespace

CInterfaceStatusBar::~CInterfaceStatusBar() = default;

CInterfaceStatusBar& CInterfaceStatusBar::Get() {
  static CInterfaceStatusBar bar;
  return bar;
}

void CInterfaceStatusBar::SetMeasurer(StatusTextMeasurer measurer) { g_statusMeasurer = measurer; }

// Must run before MeasureText or TruncateText, which otherwise give -1 or an empty string. With a
// measurer set no GDI+ object is made; a failed set-up leaves measuring switched off.
void CInterfaceStatusBar::BeginMeasure() {
  EndMeasure();
  if (!g_statusMeasurer) {
    m_font = std::make_unique<Font>(InterfaceFontFamily(), kStatusFontSize, FontStyleRegular, UnitPixel);
    m_bitmap = std::make_unique<Bitmap>(kStatusLineWidth, kStatusLineHeight, PixelFormat32bppARGB);
    m_graphics = std::make_unique<Graphics>(m_bitmap.get());
    if (m_font->GetLastStatus() != Ok || m_graphics->GetLastStatus() != Ok) {
      EndMeasure();
      return;
    }
  }
  // m_ellipsisWidth doubles as the ready flag: MeasureText refuses while it is negative, so it
  // becomes 0 before the dots are measured.
  m_ellipsisWidth = 0;
  m_ellipsisWidth = MeasureText(L"...");
  if (m_ellipsisWidth < 0) EndMeasure();
}

int CInterfaceStatusBar::MeasureText(const CString& text) {
  if (m_ellipsisWidth < 0) return -1;
  if (g_statusMeasurer) return g_statusMeasurer(text);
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

// Guesses the number of characters to drop from the average width, then drops one more per try
// until the text fits. For 20 characters measuring 140, a limit of 100 and an ellipsis of 12, the
// average is 7 and the first guess (12 - 100 + 140) / 7 = 7. A limit of 0 or less returns the text
// whole; an empty string means that measuring is off or no cut fitted.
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

// Measures and marks the runs in a first pass, then cuts the marked ones in a second. It writes
// into `desc` and never clears `cut`, so a desc serves one call only. When measuring could not be
// set up, each width is -1, the total stays below the width and the runs are joined uncut.
CString CInterfaceStatusBar::CombineTexts(TextCombineDesc& desc) {
  if (desc.width <= 0) return CString();
  BeginMeasure();
  int total = 0, slack = 0, cutCount = 0, budget = 0;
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
  // Allotments count in full, even for runs that need less. Once the line is too long, fixed runs
  // of 270 plus a place allotted 100 make 370, over 356, and the result is empty.
  const int extra = desc.width - budget;
  if (extra < 0) {
    EndMeasure();
    return CString();
  }
  slack += extra;
  // With width 356, a place of 140 allotted 100, a separator of 16 and a rest run of 220, the
  // slack is 356 - 116 = 240. The rest run leaves 20 of it, so the place may take 120, and 120 +
  // 16 + 220 = 356. A rest run wider than the slack leaves no share and is cut to the slack
  // itself.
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

// ---- the status line ----

CString StatusPlaceName = L"No City Name Set.";
const CString* StatusTargetText = nullptr;
CString StatusQuadText;
CString StatusPageText;
int LocationsShownCount = 0;
CString StatusLineText;
bool StatusAlert = false;
int LastStatusFocusQuad = 0;

namespace {

AppStatusLineServices g_statusServices;
std::unique_ptr<Bitmap> g_statusPicture;
std::unique_ptr<Graphics> g_statusGraphics;

constexpr int kPlaceAllotment = 100;

// A state's label: its text and one blank.
CString Label(int state) { return ProgramText(300 + state) + L" "; }

CString Separator() {
  CString sep;
  sep.Format(L" %s ", ProgramText(311).GetString());
  return sep;
}

void AddPlace(TextCombineDesc& desc) { desc.Add(StatusPlaceName, 1, kPlaceAllotment); }
void AddTarget(TextCombineDesc& desc) { desc.Add(*StatusTargetText, 0, -1); }

// A label, the place, the bar and the target.
void AddLabelledTarget(TextCombineDesc& desc, int state) {
  if (state != 1) desc.AddFixed(Label(state));
  AddPlace(desc);
  desc.AddFixed(Separator());
  AddTarget(desc);
}

void AddQuotedTarget(TextCombineDesc& desc) {
  desc.AddFixed(L"\"");
  AddTarget(desc);
  desc.AddFixed(L"\"");
}

// These states dereference StatusTargetText. State 5 is absent because it falls back to the place
// name.
bool NeedsTarget(int state) {
  switch (state) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10: return true;
    default: return false;
  }
}

bool InRoom() {
  CString url;
  return app::CurrentRoomUrl(url);
}

int FocusQuadId() {
  const auto& focus = ViewServices().focusQuadId;
  return focus ? focus() : 0;
}

}  // namespace

void SetAppStatusLineServices(AppStatusLineServices services) { g_statusServices = std::move(services); }

// In state kStatusDrawn the previous text and alert flag stay, which lets a forced draw repaint
// them. A state that lacks its target gives an empty line.
void BuildStatusText() {
  const int state = StatusLineState;
  if (state == kStatusDrawn) return;
  LastStatusState = state;
  StatusAlert = false;
  StatusLineText.Empty();
  if (NeedsTarget(state) && !StatusTargetText) return;
  TextCombineDesc desc;
  desc.width = kStatusLineWidth;
  switch (state) {
    case 0: desc.Add(StatusPlaceName, 0, kStatusLineWidth); break;
    case 1: case 2: case 3: case 4: case 9: case 10: AddLabelledTarget(desc, state); break;
    case 5: desc.Add(StatusTargetText ? *StatusTargetText : StatusPlaceName, 0, kStatusLineWidth); break;
    case 6: case 7:
      desc.AddFixed(Label(state));
      AddPlace(desc);
      desc.AddFixed(Separator());
      AddQuotedTarget(desc);
      if (state == 7) {
        CString count;
        count.Format(L"   %d", LocationsShownCount);
        desc.AddFixed(count);
      }
      break;
    case 8:
      StatusAlert = true;
      desc.AddFixed(Label(8));
      AddQuotedTarget(desc);
      desc.AddFixed(L" ");
      if (InRoom()) {
        desc.AddFixed(ProgramText(118));
        desc.AddFixed(Separator());
      } else {
        desc.AddFixed(ProgramText(119));
        desc.AddFixed(L" ");
      }
      AddPlace(desc);
      break;
    case 12: case 15: case 23: StatusLineText = ProgramText(300 + state); return;
    case kStatusFocusQuad:
      AddPlace(desc);
      desc.AddFixed(Separator());
      desc.Add(StatusQuadText, 0, -1);
      break;
    case 26:
      desc.Add(StatusPageText, 0, -1);
      desc.AddFixed(L" ");
      desc.AddFixed(ProgramText(326));
      break;
    case kStatusNotClickable:
      StatusLineText = ProgramText(327);
      StatusAlert = true;
      if (g_statusServices.showNotClickableTooltip) g_statusServices.showNotClickableTooltip(StatusLineText);
      return;
    default: return;
  }
  StatusLineText = CInterfaceStatusBar::Get().CombineTexts(desc);
}

void DrawStatusLine(bool force) {
  if (!force && StatusLineState == kStatusDrawn) return;
  if (!g_statusPicture) {
    g_statusPicture = std::make_unique<Bitmap>(kStatusLineWidth, kStatusLineHeight, PixelFormat32bppARGB);
    if (g_statusPicture->GetLastStatus() != Ok) g_statusPicture.reset();
  } else if (!force && StatusLineState == LastStatusState) {
    // For an unchanged state, only these five are redrawn on each call, and the focus quad state
    // only when the quad's id has changed.
    switch (StatusLineState) {
      case 4: case 7: case 8: case 9: case 10: break;
      case kStatusFocusQuad:
        if (FocusQuadId() == LastStatusFocusQuad) return;
        break;
      default: return;
    }
  }
  if (!g_statusPicture) return;
  // Noted before the draw, which replaces StatusLineState with kStatusDrawn.
  if (StatusLineState == kStatusFocusQuad) LastStatusFocusQuad = FocusQuadId();
  if (!g_statusGraphics) g_statusGraphics = std::make_unique<Graphics>(g_statusPicture.get());
  g_statusGraphics->Clear(Color(0));
  if (auto background = GetSkinImage(kSkinStatusBackground)) {
    g_statusGraphics->DrawImage(background.get(), 0, 0, static_cast<INT>(background->GetWidth()),
                                static_cast<INT>(background->GetHeight()));
  }
  BuildStatusText();
  // While loading is active the toolbar gets the picture without text, and StatusLineState keeps
  // its value instead of becoming kStatusDrawn.
  if (!GetLoadingState().IsActive()) {
    SolidBrush brush(Color(StatusAlert ? kStatusAlertColour : kStatusNormalColour));
    DrawInterfaceText(g_statusGraphics.get(), StatusLineText, 0.0f, 7.0f, &brush, true, true);
    StatusLineState = kStatusDrawn;
  }
  if (g_statusServices.setButtonImage) g_statusServices.setButtonImage(g_statusPicture.get());
}

Bitmap* StatusLinePicture() { return g_statusPicture.get(); }

// The Graphics goes before the Bitmap it draws on. StatusLineState and LastStatusState are left
// alone, as are the services and the measurer.
void ResetStatusLine() {
  g_statusGraphics.reset();
  g_statusPicture.reset();
  StatusPlaceName = L"No City Name Set.";
  StatusTargetText = nullptr;
  StatusQuadText.Empty();
  StatusPageText.Empty();
  LocationsShownCount = 0;
  StatusLineText.Empty();
  StatusAlert = false;
  LastStatusFocusQuad = 0;
}

// Drawing starts at (x, y) without the centred format, which serves the measurement alone. A null
// brush skips the drawing but still allows measuring.
int DrawInterfaceText(Graphics* graphics, const CString& text, float x, float y, const Brush* brush, bool measure,
                      bool draw) {
  if (!graphics) return 0;
  Font font(InterfaceFontFamily(), InterfaceFontSize(), FontStyleRegular, UnitPixel);
  if (draw && brush) graphics->DrawString(text.GetString(), text.GetLength(), &font, PointF(x, y), brush);
  if (!measure) return 0;
  StringFormat format;
  format.SetAlignment(StringAlignmentCenter);
  RectF box;
  if (graphics->MeasureString(text.GetString(), text.GetLength(), &font, PointF(x, y), &format, &box) != Ok) return 0;
  return static_cast<int>(box.Width) & 0xFFFF;
}
