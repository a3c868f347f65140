// Fonts and text through pango: LOGFONT heights resolved as GDI does, one pango context per call
// on a font map made once.
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/gdi/gdi_internal.h"
#include "platform/text/convert.h"

namespace plat::gdi {
namespace {

// Made once, on first use. NewContext is the sole caller and is itself entered with PangoLock
// held, so the lock taken in the initialiser is a nested one.
PangoFontMap* FontMap() {
  static PangoFontMap* map = [] {
    std::scoped_lock lock(PangoLock());
    return pango_cairo_font_map_new();
  }();
  return map;
}

// The caller owns the returned context and must hold PangoLock. `cr` is null when only measuring;
// the options are set either way, so measured and drawn text are hinted alike.
PangoContext* NewContext(cairo_t* cr, const FontSpec& spec) {
  PangoContext* context = pango_font_map_create_context(FontMap());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, spec.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  // Whole-pixel advances, so widths add up as GDI's do.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // Takes on the target's transformation and surface; the options set above still win over the
  // surface's own.
  if (cr) pango_cairo_update_context(cr, context);
  return context;
}

// The caller frees the result. The size is absolute, in pixels rather than points, and Pango
// counts in units of PANGO_SCALE (1024), so 12 pixels are passed as 12288. A weight of 0 becomes
// 400; others are held to 100..1000.
PangoFontDescription* Describe(const FontSpec& spec, double pixelSize) {
  PangoFontDescription* d = pango_font_description_from_string("Sans");
  pango_font_description_set_family(d, spec.family.c_str());
  pango_font_description_set_absolute_size(d, std::max(1.0, pixelSize) * PANGO_SCALE);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(spec.weight == 0 ? 400 : spec.weight, 100, 1000)));
  pango_font_description_set_style(d, spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// The cell height (ascent + descent) of a family for an em of one pixel.
double CellPerEm(const FontSpec& spec) {
  // Measured at 1000 pixels so that rounding hardly counts: an ascent of 930 and a descent of 230
  // give 1.16. That size is used instead of spec.pixelSize, which SpecFromLogFont has not worked
  // out yet. A font reporting no height gives 1.0, which keeps the result usable as a divisor.
  std::scoped_lock lock(PangoLock());
  PangoContext* context = NewContext(nullptr, spec);
  PangoFontDescription* d = Describe(spec, 1000);
  PangoFontMetrics* m = pango_context_get_metrics(context, d, nullptr);
  const double cell = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  g_object_unref(context);
  return cell > 0 ? cell / 1000.0 : 1.0;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  const std::size_t n = std::wcslen(prefix);
  // Also keeps the loop below within `text`.
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

}  // namespace

// Recursive because holders call functions that lock again: GetTextExtentPoint32W keeps it across
// SpecFromLogFont and NewLayout. Allocated and never freed, so it stays usable while other statics
// are destroyed at exit.
std::recursive_mutex& PangoLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex();
  return *lock;
}

// Builds a comma-separated preference list, so Pango can fall back to a generic family when the
// face is absent: "MS Shell Dlg 2" with no family or pitch bits gives "Microsoft Sans
// Serif,sans-serif".
std::string FamilyList(const std::wstring& face, BYTE pitchAndFamily) {
  std::wstring name = face;
  // The dialog pseudo-faces name the system's dialog font.
  if (StartsWithNoCase(name, L"MS Shell Dlg")) name = L"Microsoft Sans Serif";
  std::string list = plat::WideToUtf8(name);
  // Commas would split the name into a list of its own.
  for (char& c : list)
    if (c == ',') c = ' ';
  // The high four bits hold the family, the low two the pitch.
  const BYTE family = pitchAndFamily & 0xF0;
  const char* generic = "sans-serif";
  if (family == FF_ROMAN) generic = "serif";
  // Tested last so that it overrides serif: a Courier face marked FF_ROMAN still ends in
  // monospace.
  if (family == FF_MODERN || (pitchAndFamily & 0x03) == FIXED_PITCH || StartsWithNoCase(name, L"Courier") ||
      StartsWithNoCase(name, L"Lucida Console"))
    generic = "monospace";
  // An empty face yields the generic name alone, with no leading comma.
  return list.empty() ? generic : list + "," + generic;
}

FontSpec SpecFromLogFont(const LOGFONTW& lf) {
  FontSpec spec;
  // The name may fill all LF_FACESIZE units without a terminator, hence the bounded length.
  std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
  spec.family = FamilyList(face, lf.lfPitchAndFamily);
  spec.weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 100, 1000);
  spec.italic = lf.lfItalic != 0;
  spec.underline = lf.lfUnderline != 0;
  spec.strikeout = lf.lfStrikeOut != 0;
  spec.antialias = lf.lfQuality != NONANTIALIASED_QUALITY;
  // A negative height is the em size itself, a positive one the whole cell: -13 gives 13 pixels,
  // while 16 with a cell of 1.16 per em gives about 13.8. CellPerEm reads the family, weight and
  // slant, so those must be filled in before this point.
  if (lf.lfHeight < 0) {
    spec.pixelSize = -static_cast<double>(lf.lfHeight);
  } else if (lf.lfHeight > 0) {
    spec.pixelSize = lf.lfHeight / CellPerEm(spec);
  } else {
    spec.pixelSize = 12;
  }
  // Caps all three cases; the lower bound of 1 is applied in Describe.
  spec.pixelSize = std::min(spec.pixelSize, 4096.0);
  return spec;
}

// The caller owns the layout and must hold PangoLock itself while using and releasing it, since
// the lock taken here ends on return.
PangoLayout* NewLayout(cairo_t* cr, const FontSpec& spec, const std::wstring& text) {
  std::scoped_lock lock(PangoLock());
  PangoContext* context = NewContext(cr, spec);
  PangoLayout* layout = pango_layout_new(context);
  // The layout keeps its own reference to the context, and its own copy of the description set
  // below.
  g_object_unref(context);
  PangoFontDescription* d = Describe(spec, spec.pixelSize);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  if (spec.underline || spec.strikeout) {
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes ownership of the attribute, which spans the whole text unless given a range.
    if (spec.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (spec.strikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  const std::string utf8 = plat::WideToUtf8(text);
  // The length is in UTF-8 bytes, not wide characters: "é" counts as 2.
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

}  // namespace plat::gdi

using namespace plat::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only a copy of the request is stored; SpecFromLogFont resolves it to a family and pixel size
  // at each use.
  auto f = std::make_shared<FontObject>();
  f->logFont = *font;
  // Ends the name whatever the caller passed. CreateFontIndirectA and CreateFontW copy at most
  // LF_FACESIZE - 1 units and rely on this for long names.
  f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(AddObject(f));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW w;
  // The fields ahead of the name are laid out alike in both structures, so one copy moves them and
  // only the name needs converting.
  std::memcpy(static_cast<void*>(&w), font, offsetof(LOGFONTA, lfFaceName));
  const std::wstring face = plat::Utf8ToWide(std::string(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE)));
  std::wcsncpy(w.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (faceName) std::wcsncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

namespace {

std::shared_ptr<DcObject> DcOf(HDC hdc) { return LookupAs<DcObject>(hdc, Kind::Dc); }

// `count` alone sets the length, so the text needs no terminator.
std::wstring TextOf(LPCWSTR text, int count) {
  if (!text || count <= 0) return {};
  return std::wstring(text, static_cast<std::size_t>(count));
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  // Returns the previous colour. The mask clears the top byte, so no colour stored here can equal
  // CLR_INVALID, the failure result.
  return std::exchange(dc->textColor, color & 0xFFFFFF);
}
COLORREF GetTextColor(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->textColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->bkColor, color & 0xFFFFFF);
}
COLORREF GetBkColor(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->bkColor : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode) {
  auto dc = DcOf(hdc);
  // 0 is neither OPAQUE nor TRANSPARENT, so it cannot be taken for a previous mode. An unknown
  // mode leaves the DC unchanged.
  if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  return std::exchange(dc->bkMode, mode);
}
int GetBkMode(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->bkMode : 0;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
  auto dc = DcOf(hdc);
  if (!dc || !size || count < 0 || (count > 0 && !text)) return FALSE;
  // The same labels are measured again on every repaint (menu bars, buttons), and a pango layout
  // costs far more than a look-up: sizes are kept by the font fields they derive from and the text.
  const LOGFONTW& lf = dc->font->logFont;
  const std::wstring shown = TextOf(text, count);
  // The key must hold each field SpecFromLogFont reads; one left out would let two different fonts
  // share a size. The zero separators keep neighbouring numbers apart, and the text goes last
  // because it may itself contain zeros.
  std::wstring key(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
  for (const long field : {static_cast<long>(lf.lfHeight), static_cast<long>(lf.lfWeight), static_cast<long>(lf.lfItalic),
                           static_cast<long>(lf.lfUnderline), static_cast<long>(lf.lfStrikeOut),
                           static_cast<long>(lf.lfQuality), static_cast<long>(lf.lfPitchAndFamily)}) {
    key += L'\0';
    key += std::to_wstring(field);
  }
  key += L'\0';
  key += shown;
  // Held from look-up to insertion, since the map is shared by all threads.
  std::scoped_lock lock(PangoLock());
  static auto* measured = new std::unordered_map<std::wstring, SIZE>();
  if (const auto it = measured->find(key); it != measured->end()) {
    *size = it->second;
    return TRUE;
  }
  PangoLayout* layout = NewLayout(nullptr, SpecFromLogFont(lf), shown);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  size->cx = logical.width;
  size->cy = logical.height;
  // Bounded: texts that change all the time (counters, addresses) must not grow it for good.
  if (measured->size() >= 4096) measured->clear();
  measured->emplace(std::move(key), *size);
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  auto dc = DcOf(hdc);
  if (!dc || !tm) return FALSE;
  const LOGFONTW& lf = dc->font->logFont;
  const FontSpec spec = SpecFromLogFont(lf);
  std::scoped_lock lock(PangoLock());
  // The text is arbitrary: the layout is here for its context and font description. Both belong to
  // it, so it is released only after the metrics are read.
  PangoLayout* layout = NewLayout(nullptr, spec, L"x");
  PangoContext* context = pango_layout_get_context(layout);
  PangoFontMetrics* m = pango_context_get_metrics(context, pango_layout_get_font_description(layout), nullptr);
  *tm = TEXTMETRICW{};
  tm->tmAscent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  tm->tmDescent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  // Summed after each part is rounded up, so the two always add up to the height: 14.2 and 3.1
  // give 15, 4 and 19.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // The part of the cell beyond the em: a height of 19 for a 16 pixel font leaves 3.
  tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(std::lround(spec.pixelSize)));
  tm->tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  // An estimate, twice the average, not a measured maximum.
  tm->tmMaxCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m) * 2);
  tm->tmWeight = spec.weight;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = lf.lfItalic;
  tm->tmUnderlined = lf.lfUnderline;
  tm->tmStruckOut = lf.lfStrikeOut;
  tm->tmPitchAndFamily = lf.lfPitchAndFamily;
  tm->tmCharSet = lf.lfCharSet;
  pango_font_metrics_unref(m);
  g_object_unref(layout);
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  if (count < 0 || (count > 0 && !text)) return FALSE;
  // What it may draw: its logical extent, grown by a line height for ink beyond it (overhangs).
  SIZE extent{};
  RECT reach{};
  const bool measured = GetTextExtentPoint32W(hdc, text, count, &extent);
  // Text at (10, 20) measuring 50 by 16 reaches {-6, 4, 76, 52}. If measuring fails, null is
  // passed below instead of an empty rectangle.
  if (measured) reach = RECT{x - extent.cy, y - extent.cy, x + extent.cx + extent.cy, y + 2 * extent.cy};
  DcTarget target(hdc, true, measured ? &reach : nullptr);
  if (!target) return FALSE;
  DcObject* dc = target.dc();
  const FontSpec spec = SpecFromLogFont(dc->font->logFont);
  cairo_t* cr = cairo_create(target.surface());
  {
    // The layout is made and released inside this block, so the lock covers its whole life.
    std::scoped_lock lock(PangoLock());
    PangoLayout* layout = NewLayout(cr, spec, TextOf(text, count));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    // Filled before the text is drawn, or it would cover the glyphs.
    if (dc->bkMode == OPAQUE) {
      cairo_rectangle(cr, x, y, logical.width, logical.height);
      cairo_set_source_rgb(cr, GetRValue(dc->bkColor) / 255.0, GetGValue(dc->bkColor) / 255.0, GetBValue(dc->bkColor) / 255.0);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, GetRValue(dc->textColor) / 255.0, GetGValue(dc->textColor) / 255.0, GetBValue(dc->textColor) / 255.0);
    // Subtracting the logical offset puts the corner of the logical box at (x, y), matching the
    // background just filled.
    cairo_move_to(cr, x - logical.x, y - logical.y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  cairo_destroy(cr);
  return TRUE;
}
