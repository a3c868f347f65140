// plat::gdi::TextLayout: the caret geometry of one line of text in one GDI font, with the same
// pango description as GetTextExtentPoint32W, so sizes, carets and drawing agree. It stands in
// for the run-time shaping library of the edit box: edge positions of each unit, the unit under a
// pixel, and the white-space and word-stop attributes of each unit. Units are wchar_t.
// Not implemented: digit substitution, right-to-left runs (units are laid out left to right).
#pragma once

#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/gdi/wingdi.h"

namespace plat::gdi {

struct TextLogAttr {
  bool white = false;
  bool wordStop = false;
};

class TextLayout {
public:
  // E_NOTIMPL while analyses are switched off; E_INVALIDARG for a handle that is not a font.
  // The text is analysed with a terminator unit after it, as the callers count it.
  HRESULT Analyse(HFONT font, const std::wstring& text);
  void Free();
  bool IsAnalysed() const { return m_analysed; }

  // The x of the leading (or trailing) edge of unit `cp`; `cp` equal to the length is the end.
  HRESULT CPtoX(int cp, bool trailing, int* x) const;
  // The unit under `x`: -1 with `trailing` set left of the text, past the length (length + 1)
  // without it right of it.
  HRESULT XtoCP(int x, int* cp, int* trailing) const;
  // One entry per analysed unit, the terminator included; null before an analysis.
  const TextLogAttr* LogAttrs() const { return m_analysed ? m_attrs.data() : nullptr; }
  // The number of analysed units, the terminator included; null before an analysis.
  const int* OutChars() const { return m_analysed ? &m_units : nullptr; }

private:
  bool m_analysed = false;
  int m_units = 0;
  std::vector<int> m_left;   // leading edge of each unit, and the end
  std::vector<int> m_right;  // trailing edge of each unit
  std::vector<TextLogAttr> m_attrs;
};

// Tests switch analyses off to see what callers do without the shaping library.
void SetTextLayoutAvailable(bool available);
bool IsTextLayoutAvailable();

}  // namespace plat::gdi
