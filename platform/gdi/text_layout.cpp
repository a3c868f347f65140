/*
 * Turns a line of text into pixel edges and attributes per unit, then answers caret and hit-test
 * queries from those tables alone. Analyse lays the text out once under PangoLock and copies out
 * what is needed, so no Pango object outlives the call. CPtoX and XtoCP fail until an analysis
 * succeeds, and a failed analysis discards earlier results. A process-wide atomic switch makes
 * Analyse refuse, without touching layouts already analysed.
 */
#include "platform/gdi/text_layout.h"

#include <atomic>

#include "platform/gdi/gdi_internal.h"
#include "platform/text/convert.h"

namespace plat::gdi {

namespace {

std::atomic<bool> g_available{true};

}  // namespace

void SetTextLayoutAvailable(bool available) { g_available = available; }
bool IsTextLayoutAvailable() { return g_available; }

void TextLayout::Free() {
  m_analysed = false;
  m_units = 0;
  m_left.clear();
  m_right.clear();
  m_attrs.clear();
}

HRESULT TextLayout::Analyse(HFONT font, const std::wstring& text) {
  Free();
  if (!g_available) return E_NOTIMPL;
  const std::shared_ptr<FontObject> object = LookupAs<FontObject>(font, Kind::Font);
  if (!object) return E_INVALIDARG;
  const FontSpec spec = SpecFromLogFont(object->logFont);
  const int length = static_cast<int>(text.size());

  std::scoped_lock lock(PangoLock());
  PangoLayout* layout = NewLayout(nullptr, spec, text);
  const char* utf8 = pango_layout_get_text(layout);
  m_left.resize(static_cast<std::size_t>(length) + 1);
  m_right.resize(static_cast<std::size_t>(length) + 1);
  // Pango indexes by UTF-8 byte, the tables by unit, so both advance together: for "éa", units 0,
  // 1 and 2 sit at bytes 0, 2 and 3.
  int byte = 0;
  for (int i = 0; i <= length; ++i) {
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, byte, &pos);
    const int a = PANGO_PIXELS(pos.x);
    const int b = PANGO_PIXELS(pos.x + pos.width);
    m_left[static_cast<std::size_t>(i)] = std::min(a, b);
    m_right[static_cast<std::size_t>(i)] = std::max(a, b);
    if (i < length) byte = static_cast<int>(g_utf8_next_char(utf8 + byte) - utf8);
  }
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
  m_attrs.assign(static_cast<std::size_t>(length) + 1, TextLogAttr{});
  for (int i = 0; i <= length && i < count; ++i) {
    m_attrs[static_cast<std::size_t>(i)].white = attrs[i].is_white != 0;
    m_attrs[static_cast<std::size_t>(i)].wordStop = attrs[i].is_word_start != 0;
  }
  // `utf8` and `attrs` point into the layout, so it is released only after both have been read.
  g_object_unref(layout);
  m_units = length + 1;
  m_analysed = true;
  return S_OK;
}

HRESULT TextLayout::CPtoX(int cp, bool trailing, int* x) const {
  if (x == nullptr) return E_INVALIDARG;
  *x = 0;
  if (!m_analysed) return E_FAIL;
  const int length = m_units - 1;
  if (cp < 0 || cp > length) return E_INVALIDARG;
  *x = trailing ? m_right[static_cast<std::size_t>(cp)] : m_left[static_cast<std::size_t>(cp)];
  return S_OK;
}

HRESULT TextLayout::XtoCP(int x, int* cp, int* trailing) const {
  if (cp == nullptr || trailing == nullptr) return E_INVALIDARG;
  *cp = 0;
  *trailing = 0;
  if (!m_analysed) return E_FAIL;
  const int length = m_units - 1;
  if (x < 0) {
    *cp = -1;
    *trailing = 1;
    return S_OK;
  }
  for (int i = 0; i < length; ++i) {
    const int left = m_left[static_cast<std::size_t>(i)];
    const int right = m_right[static_cast<std::size_t>(i)];
    // Units of no width never match. With edges 10 and 17 the trailing half starts at 14.
    if (x >= left && x < right) {
      *cp = i;
      *trailing = x >= left + (right - left + 1) / 2 ? 1 : 0;
      return S_OK;
    }
  }
  *cp = length + 1;
  return S_OK;
}

}  // namespace plat::gdi
