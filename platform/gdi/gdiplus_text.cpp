// GDI+ fonts and strings through pango: sizes in their units at 96 dpi, layout in a rectangle with
// alignments, wrapping and ellipsis trimming.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/gdiplus_internal.h"
#include "platform/text/convert.h"

namespace Gdiplus {

using plat::gdi::FontData;
using plat::gdi::FontSpec;

// ---- families ----
FontFamily::FontFamily(const WCHAR* name, const FontCollection*) {
  // The name stays empty on failure, and MakeFont refuses an empty family, so a font built from
  // this object is invalid too.
  if (!name || !*name) {
    m_last = InvalidParameter;
    return;
  }
  m_name = name;
}

// Built on first use and shared by later callers, who must not delete it. The same holds for the
// two functions below.
const FontFamily* FontFamily::GenericSansSerif() {
  static const FontFamily family(L"Microsoft Sans Serif");
  return &family;
}
const FontFamily* FontFamily::GenericSerif() {
  static const FontFamily family(L"Times New Roman");
  return &family;
}
const FontFamily* FontFamily::GenericMonospace() {
  static const FontFamily family(L"Courier New");
  return &family;
}

Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE], WCHAR) const {
  if (!name) return InvalidParameter;
  // The caller's buffer must hold LF_FACESIZE characters: wcsncpy pads short names with zeros up
  // to the last slot, and the next line ends a name that was cut there.
  std::wcsncpy(name, m_name.c_str(), LF_FACESIZE - 1);
  name[LF_FACESIZE - 1] = 0;
  return Ok;
}

// ---- fonts ----
namespace {

double PixelsPer(Unit unit) {
  switch (unit) {
    case UnitPoint: return 96.0 / 72.0;
    case UnitInch: return 96.0;
    case UnitDocument: return 96.0 / 300.0;
    case UnitMillimeter: return 96.0 / 25.4;
    case UnitWorld:
    case UnitDisplay:
    case UnitPixel:
    default: return 1.0;
  }
}

std::unique_ptr<FontData> MakeFont(const std::wstring& family, REAL size, INT style, Unit unit) {
  // The negated comparison also turns away NaN, which would pass a plain size <= 0 test. Infinity
  // is caught by isfinite. Null is the single failure signal, and the constructors turn it into
  // InvalidParameter.
  if (family.empty() || !(size > 0) || !std::isfinite(size) || unit < UnitWorld || unit > UnitMillimeter) return nullptr;
  auto d = std::make_unique<FontData>();
  d->family = family;
  d->size = size;
  d->unit = unit;
  d->style = style;
  d->spec.family = plat::gdi::FamilyList(family, 0);
  // The cap applies to the size used for drawing; GetSize still reports the size asked for, in its
  // own unit.
  d->spec.pixelSize = std::min(4096.0, size * PixelsPer(unit));
  d->spec.weight = (style & FontStyleBold) ? 700 : 400;
  d->spec.italic = (style & FontStyleItalic) != 0;
  d->spec.underline = (style & FontStyleUnderline) != 0;
  d->spec.strikeout = (style & FontStyleStrikeout) != 0;
  return d;
}

std::unique_ptr<FontData> FromLogFont(const LOGFONTW& lf) {
  // Resolved first because its pixel size becomes the em size passed to MakeFont below, in world
  // units.
  const FontSpec spec = plat::gdi::SpecFromLogFont(lf);
  INT style = 0;
  // The style has one bold bit, so weights from semibold upwards set it and lighter ones do not.
  // The exact weight is left to the spec.
  if (lf.lfWeight >= FW_SEMIBOLD) style |= FontStyleBold;
  if (lf.lfItalic) style |= FontStyleItalic;
  if (lf.lfUnderline) style |= FontStyleUnderline;
  if (lf.lfStrikeOut) style |= FontStyleStrikeout;
  // A face name that fills the whole array may have no terminator, so the length is bounded.
  std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
  if (face.empty()) face = L"Microsoft Sans Serif";
  auto d = MakeFont(face, static_cast<REAL>(spec.pixelSize), style, UnitWorld);
  if (d) {
    // MakeFont has derived a spec from the style bits, with a weight of either 400 or 700. Putting
    // back the one resolved from the LOGFONT keeps the details those bits cannot carry.
    d->spec = spec;
  }
  return d;
}

}  // namespace

// A null family or a refused size or unit leaves m_data null. The object still exists, with
// InvalidParameter recorded, and the methods below test m_data before using it.
Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit) {
  if (family) m_data = MakeFont(family->Name(), emSize, style, unit);
  if (!m_data) m_last = InvalidParameter;
}

Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit, const FontCollection*) {
  if (familyName) m_data = MakeFont(familyName, emSize, style, unit);
  if (!m_data) m_last = InvalidParameter;
}

Font::Font(HDC hdc) : Font(hdc, static_cast<HFONT>(nullptr)) {}

Font::Font(HDC hdc, HFONT font) {
  // Without a font handle, the font currently selected into the DC is used. A handle that does not
  // resolve to the right kind of object leaves this font invalid.
  if (!font) {
    auto dc = plat::gdi::LookupAs<plat::gdi::DcObject>(hdc, plat::gdi::Kind::Dc);
    if (dc && dc->font) m_data = FromLogFont(dc->font->logFont);
  } else if (auto f = plat::gdi::LookupAs<plat::gdi::FontObject>(font, plat::gdi::Kind::Font)) {
    m_data = FromLogFont(f->logFont);
  }
  if (!m_data) m_last = InvalidParameter;
}

Font::Font(HDC, const LOGFONTW* logFont) {
  if (logFont) m_data = FromLogFont(*logFont);
  if (!m_data) m_last = InvalidParameter;
}

Font::Font(HDC, const LOGFONTA* logFont) {
  if (logFont) {
    LOGFONTW w;
    // The fields ahead of the face name are laid out alike in both structures, so they are copied
    // as one block. The name differs in character width and is converted separately, read as
    // UTF-8.
    std::memcpy(static_cast<void*>(&w), logFont, offsetof(LOGFONTA, lfFaceName));
    const std::wstring face = plat::Utf8ToWide(std::string(logFont->lfFaceName, strnlen(logFont->lfFaceName, LF_FACESIZE)));
    std::wcsncpy(w.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    m_data = FromLogFont(w);
  }
  if (!m_data) m_last = InvalidParameter;
}

Font::~Font() = default;

// The caller owns the result. The font data is copied, not shared, so either object can be
// destroyed first, and cloning an invalid font gives another invalid one.
Font* Font::Clone() const {
  auto* f = new Font();
  if (m_data) f->m_data = std::make_unique<FontData>(*m_data);
  else f->m_last = InvalidParameter;
  return f;
}

REAL Font::GetSize() const { return m_data ? m_data->size : 0; }
INT Font::GetStyle() const { return m_data ? m_data->style : 0; }
Unit Font::GetUnit() const { return m_data ? m_data->unit : UnitPoint; }
BOOL Font::IsAvailable() const { return m_data != nullptr; }

Status Font::GetFamily(FontFamily* family) const {
  if (!m_data || !family) return m_last = InvalidParameter;
  *family = FontFamily(m_data->family.c_str());
  return Ok;
}

REAL Font::GetHeight(REAL dpi) const {
  // The comma expression records the error and then returns 0 as the height.
  if (!m_data) return m_last = InvalidParameter, 0;
  std::scoped_lock lock(plat::gdi::PangoLock());
  // The height belongs to the font's line and not to the letter, so one short string is enough to
  // measure it.
  PangoLayout* layout = plat::gdi::NewLayout(nullptr, m_data->spec, L"x");
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  // Pango reports in units of 1/PANGO_SCALE pixel and the spec is in 96 dpi pixels. With a scale
  // of 1024, 24576 units are 24 pixels, which becomes 48 at 192 dpi.
  return static_cast<REAL>(logical.height / double(PANGO_SCALE) * dpi / 96.0);
}

REAL Font::GetHeight(const Graphics*) const { return GetHeight(96.0f); }

Status Font::GetLogFontW(const Graphics*, LOGFONTW* logFont) const {
  if (!m_data || !logFont) return m_last = InvalidParameter;
  *logFont = LOGFONTW{};
  // A negative lfHeight asks for the character height, not the cell height, which matches an em
  // size. A 12 point font has 16 pixels and gives -16.
  logFont->lfHeight = -static_cast<LONG>(std::lround(m_data->spec.pixelSize));
  logFont->lfWeight = (m_data->style & FontStyleBold) ? FW_BOLD : FW_NORMAL;
  logFont->lfItalic = (m_data->style & FontStyleItalic) ? 1 : 0;
  logFont->lfUnderline = (m_data->style & FontStyleUnderline) ? 1 : 0;
  logFont->lfStrikeOut = (m_data->style & FontStyleStrikeout) ? 1 : 0;
  logFont->lfCharSet = DEFAULT_CHARSET;
  // The structure was zeroed above, so the last slot still ends a name that is cut to fit.
  std::wcsncpy(logFont->lfFaceName, m_data->family.c_str(), LF_FACESIZE - 1);
  return Ok;
}

// ---- string formats ----
StringFormat::StringFormat(const StringFormat* other) {
  if (other) *this = *other;
}

const StringFormat* StringFormat::GenericDefault() {
  static const StringFormat format;
  return &format;
}

const StringFormat* StringFormat::GenericTypographic() {
  // The lambda runs once, so the trimming is set before the shared object becomes const.
  static const StringFormat format = [] {
    StringFormat f(StringFormatFlagsNoClip | StringFormatFlagsLineLimit);
    f.SetTrimming(StringTrimmingNone);
    return f;
  }();
  return &format;
}

// ---- measuring and drawing ----
Status Graphics::Text(const WCHAR* text, INT length, const Font* font, const RectF& rect, const StringFormat* format,
                      const Brush* brush, RectF* measured, INT* lines) const {
  // A length of -1 means the text ends at its null terminator. Any other length is copied as
  // given, so the text must have that many characters.
  if (!text || !font || !font->m_data || length < -1) return SetStatus(InvalidParameter);
  const std::wstring s = length == -1 ? std::wstring(text) : std::wstring(text, static_cast<std::size_t>(length));
  const StringFormat& f = format ? *format : *StringFormat::GenericDefault();
  FontSpec spec = font->m_data->spec;
  // The hint belongs to the graphics object, so it goes into a local copy of the spec and the
  // caller's font stays as it was.
  spec.antialias = m_state->TextAntialias();

  // Declared before the Pango lock, so on return the lock is released first and a DC's bits are
  // pushed back after that.
  std::unique_ptr<plat::gdi::Canvas> canvas;
  cairo_t* cr = nullptr;
  // A null brush means measuring only. No canvas is opened then, so text can be measured while the
  // image is locked.
  if (brush) {
    // Text clipped to its layout rectangle reaches no further than it.
    const bool clipped = !(f.GetFormatFlags() & StringFormatFlagsNoClip) && rect.Width > 0 && rect.Height > 0;
    const RECT reach = clipped ? plat::gdi::Reach(m_state->world, {PointF(rect.X, rect.Y), PointF(rect.GetRight(), rect.Y),
                                                                   PointF(rect.X, rect.GetBottom()),
                                                                   PointF(rect.GetRight(), rect.GetBottom())}, 1)
                               : RECT{};
    canvas = std::make_unique<plat::gdi::Canvas>(*m_state, clipped ? &reach : nullptr);
    cr = canvas->cr();
    // The canvas has no context when the image is locked or the DC's surface could not be had.
    if (!cr) return SetStatus(WrongState);
    canvas->PlainMatrix(*m_state);
  }
  std::scoped_lock lock(plat::gdi::PangoLock());
  PangoLayout* layout = plat::gdi::NewLayout(cr, spec, s);
  const bool noWrap = (f.GetFormatFlags() & StringFormatFlagsNoWrap) != 0;
  const bool hasWidth = rect.Width > 0;
  const bool hasHeight = rect.Height > 0;
  const StringTrimming trimming = f.GetTrimming();
  const bool ellipsis = trimming == StringTrimmingEllipsisCharacter || trimming == StringTrimmingEllipsisWord ||
                        trimming == StringTrimmingEllipsisPath;
  // Unwrapped text without an ellipsis gets no width: the line keeps its full length and is
  // aligned by hand further down. With a width set, pango does the horizontal alignment itself.
  if (hasWidth && (!noWrap || ellipsis)) {
    pango_layout_set_width(layout, static_cast<int>(rect.Width * PANGO_SCALE));
    // Lines break between words, and inside a word when it is too long for a line of its own.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (noWrap) {
      // One line, cut with an ellipsis where it does not fit.
      pango_layout_set_height(layout, 0);
    } else if (ellipsis && hasHeight) {
      // Pango heeds a layout height when ellipsizing is on, which is why plain wrapped text gets
      // none and may run past the bottom.
      pango_layout_set_height(layout, static_cast<int>(rect.Height * PANGO_SCALE));
    }
    if (ellipsis) {
      pango_layout_set_ellipsize(layout, trimming == StringTrimmingEllipsisPath ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    }
    pango_layout_set_alignment(layout, f.GetAlignment() == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                       : f.GetAlignment() == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                                 : PANGO_ALIGN_LEFT);
  }
  // Positions here are relative to the layout's origin. The logical box is the one used for
  // placement; the ink box can stick out of it, as with slanted letters.
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  auto px = [](int v) { return v / double(PANGO_SCALE); };
  // A block without a set width is placed by its alignment within the rectangle (or at the point).
  const double k = f.GetAlignment() == StringAlignmentCenter ? 0.5 : f.GetAlignment() == StringAlignmentFar ? 1.0 : 0.0;
  double dx = 0;
  // A negative width means none was set. A 40 pixel line in a 100 pixel rectangle moves by 30 when
  // centred and 60 when far. At a bare point the rectangle's width is 0, so a centred line moves
  // by -20 and straddles the point. Subtracting logical.x puts the edge of the logical box there,
  // not the layout origin.
  if (pango_layout_get_width(layout) < 0) dx = (std::max<double>(rect.Width, 0) - px(logical.width)) * k - px(logical.x);
  const double kv = f.GetLineAlignment() == StringAlignmentCenter ? 0.5 : f.GetLineAlignment() == StringAlignmentFar ? 1.0 : 0.0;
  // The vertical shift is always done here, as pango has no such alignment. A block taller than
  // the rectangle gets a negative shift: 20 pixels centred in 10 moves up by 5 and overflows
  // equally at both ends.
  const double dy = (std::max<double>(rect.Height, 0) - px(logical.height)) * kv - px(logical.y);
  const double x = rect.X + dx, y = rect.Y + dy;

  if (measured) {
    // The box holds every pixel the text may touch: its logical cell and its ink.
    const double x0 = std::min(px(logical.x), px(ink.x)), y0 = std::min(px(logical.y), px(ink.y));
    const double x1 = std::max(px(logical.x + logical.width), px(ink.x + ink.width));
    const double y1 = std::max(px(logical.y + logical.height), px(ink.y + ink.height));
    double left = x + x0, top = y + y0, right = x + x1, bottom = y + y1;
    // Empty text still has the height of a line, but measures no width.
    if (s.empty()) right = left;
    // Text that would be clipped when drawn is measured the same way, cut to the rectangle.
    // Without clipping the full overflow is reported.
    if (hasWidth && !(f.GetFormatFlags() & StringFormatFlagsNoClip)) {
      left = std::max<double>(left, rect.X);
      right = std::min<double>(right, rect.GetRight());
    }
    if (hasHeight && !(f.GetFormatFlags() & StringFormatFlagsNoClip)) {
      top = std::max<double>(top, rect.Y);
      bottom = std::min<double>(bottom, rect.GetBottom());
    }
    *measured = RectF(REAL(left), REAL(top), REAL(std::max(0.0, right - left)), REAL(std::max(0.0, bottom - top)));
  }
  if (lines) *lines = pango_layout_get_line_count(layout);
  if (cr) {
    // A rectangle with one side missing clips in the other direction alone; the open side gets a
    // span from -1e7 to 1e7. The rectangle is in world coordinates, because PlainMatrix is already
    // in force, and it narrows the clip the canvas applied.
    if (!(f.GetFormatFlags() & StringFormatFlagsNoClip) && (hasWidth || hasHeight)) {
      cairo_rectangle(cr, hasWidth ? rect.X : -1e7, hasHeight ? rect.Y : -1e7, hasWidth ? rect.Width : 2e7, hasHeight ? rect.Height : 2e7);
      cairo_clip(cr);
    }
    if (!ApplyBrush(cr, brush)) {
      // The layout is a counted reference with no owning wrapper, so an early return after its
      // creation has to release it.
      g_object_unref(layout);
      return SetStatus(InvalidParameter);
    }
    // The current point is the layout's top left origin, not a baseline, which is what x and y
    // were worked out for.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
  }
  g_object_unref(layout);
  return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                               const StringFormat* format, RectF* boundingBox, INT* codepointsFitted, INT* linesFilled) const {
  if (!boundingBox) return SetStatus(InvalidParameter);
  INT lines = 0;
  const Status s = Text(text, length, font, layoutRect, format, nullptr, boundingBox, &lines);
  if (s == Ok) {
    // Text has already refused a null pointer by the time this runs, so wcslen has a string to
    // walk.
    if (codepointsFitted) *codepointsFitted = length == -1 ? static_cast<INT>(std::wcslen(text)) : length;
    if (linesFilled) *linesFilled = lines;
  }
  return s;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* boundingBox) const {
  // A rectangle of no size stands for a point: no wrapping, no clipping, and alignment relative to
  // the origin.
  return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, boundingBox);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, RectF* boundingBox) const {
  return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, boundingBox);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect, RectF* boundingBox) const {
  return MeasureString(text, length, font, layoutRect, nullptr, boundingBox);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& layoutSize,
                               const StringFormat* format, SizeF* size, INT* codepointsFitted, INT* linesFilled) const {
  if (!size) return SetStatus(InvalidParameter);
  RectF box;
  // Laid out from the origin, so the size of the resulting box is the answer and its position is
  // dropped. On failure the caller's size is left untouched.
  const Status s = MeasureString(text, length, font, RectF(0, 0, layoutSize.Width, layoutSize.Height), format, &box,
                                 codepointsFitted, linesFilled);
  if (s == Ok) *size = SizeF(box.Width, box.Height);
  return s;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                            const StringFormat* format, const Brush* brush) {
  // Checked here because Text takes a null brush as a request to measure and would return Ok
  // without drawing.
  if (!brush) return SetStatus(InvalidParameter);
  return Text(text, length, font, layoutRect, format, brush, nullptr, nullptr);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush) {
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush) {
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

}  // namespace Gdiplus
