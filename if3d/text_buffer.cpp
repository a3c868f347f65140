/*
 * Stores typed text as a zero-terminated array that grows by reallocation, and answers caret
 * questions from a layout analysis of that text in the attached font. Inserting, removing or
 * replacing text, or changing the font, marks the analysis as out of date; the next measuring call
 * then runs Analyse before it reads the layout. The length is not stored but counted up to the
 * terminator, so every edit must keep the array terminated. The font is held weakly: once it is
 * gone a new analysis fails, while editing goes on.
 */
#include "if3d/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "engine/font.h"

CTextBuffer::CTextBuffer(int initialSize) {
  if (initialSize > 0) SetBufferSize(initialSize);
}

CTextBuffer::~CTextBuffer() { m_analysis.Free(); }

int CTextBuffer::GetTextSize() const { return m_text ? static_cast<int>(std::wcslen(m_text.get())) : 0; }

// A request below twice the present capacity doubles it, and a larger one gets twice what it asked
// for, both cut off at the cap. With a capacity of 4, a request for 7 gives 8 and one for 14 gives
// 28. The old block stays until the new one is allocated and filled, so a failure leaves the text
// untouched.
bool CTextBuffer::SetBufferSize(int wanted) {
  if (m_capacity >= kMaxCapacity) return false;
  int capacity = 0;
  if (wanted >= 0 && wanted >= m_capacity * 2)
    capacity = wanted * 2;
  else
    capacity = m_capacity == 0 ? 256 : m_capacity * 2;
  capacity = std::min(capacity, kMaxCapacity);
  std::unique_ptr<wchar_t[]> grown(new (std::nothrow) wchar_t[static_cast<std::size_t>(capacity)]);
  if (!grown) return false;
  // The zero fill keeps the grown text terminated, because the copy below covers just the old
  // capacity.
  std::fill_n(grown.get(), capacity, L'\0');
  if (m_text) std::copy_n(m_text.get(), m_capacity, grown.get());
  m_text = std::move(grown);
  m_capacity = capacity;
  return true;
}

bool CTextBuffer::SetChar(int index, wchar_t unit) {
  if (index < 0 || index >= GetTextSize()) return false;
  m_text[static_cast<std::size_t>(index)] = unit;
  m_analysisRequired = true;
  return true;
}

void CTextBuffer::Clear() {
  if (m_text) m_text[0] = L'\0';
  m_analysisRequired = true;
}

bool CTextBuffer::InsertChar(int index, wchar_t unit) {
  const int length = GetTextSize();
  if (index < 0 || index > length) return false;
  if (length >= m_maxLength || length >= kMaxCapacity - 1) return false;
  // The new unit and the terminator need length + 2 places, so a buffer of 4 that holds 3 units
  // grows first.
  if (length + 1 >= m_capacity && !SetBufferSize(-1)) return false;
  wchar_t* text = m_text.get();
  // The terminator moves along: inserting at 1 in "abc" moves 3 units, "bc" and the zero.
  std::memmove(text + index + 1, text + index, static_cast<std::size_t>(length - index + 1) * sizeof(wchar_t));
  text[index] = unit;
  m_analysisRequired = true;
  return true;
}

bool CTextBuffer::RemoveChar(int index) {
  const int length = GetTextSize();
  if (length == 0 || index < 0 || index >= length) return false;
  wchar_t* text = m_text.get();
  std::memmove(text + index, text + index + 1, static_cast<std::size_t>(length - index) * sizeof(wchar_t));
  m_analysisRequired = true;
  return true;
}

int CTextBuffer::InsertString(int index, const wchar_t* source, int count) {
  const int length = GetTextSize();
  if (source == nullptr || index < 0 || index > length) return 0;
  // A negative count means the source is zero-terminated; otherwise the caller must see to it that
  // count units can be read.
  if (count < 0) count = static_cast<int>(std::wcslen(source));
  // Only what fits below the maximum length: the units already there stay.
  count = std::min(count, std::max(0, m_maxLength - length));
  if (count == 0 || length + count >= kMaxCapacity) return 0;
  if (length + count >= m_capacity && !SetBufferSize(length + count + 1)) return 0;
  if (length + count >= m_capacity) return 0;
  wchar_t* text = m_text.get();
  std::memmove(text + index + count, text + index, static_cast<std::size_t>(length - index + 1) * sizeof(wchar_t));
  std::copy_n(source, count, text + index);
  m_analysisRequired = true;
  TruncateToMaxLength();
  return count;
}

bool CTextBuffer::SetText(const wchar_t* source) {
  const std::size_t length = source != nullptr ? std::wcslen(source) : 0;
  if (length >= static_cast<std::size_t>(kMaxCapacity - 1)) return false;
  // Doubles until the terminator fits as well. The old text is overwritten after room has been
  // found, so a refusal leaves it readable.
  while (static_cast<std::size_t>(m_capacity) <= length)
    if (!SetBufferSize(-1)) break;
  if (static_cast<std::size_t>(m_capacity) <= length) return false;
  if (length > 0) std::copy_n(source, length, m_text.get());
  m_text[length] = L'\0';
  m_analysisRequired = true;
  TruncateToMaxLength();
  return true;
}

void CTextBuffer::TruncateToMaxLength() {
  const int length = GetTextSize();
  if (length > m_maxLength && m_maxLength >= 0) m_text[static_cast<std::size_t>(m_maxLength)] = L'\0';
}

void CTextBuffer::SetFont(const boost::shared_ptr<C2DFont>& font) {
  m_font = font;
  m_analysisRequired = true;
}

// The old layout is freed before the font is checked, so a failed call leaves no measurements of
// earlier text behind. The flag is cleared on success alone, so a due analysis that fails is tried
// again by the next measuring call.
HRESULT CTextBuffer::Analyse() {
  m_analysis.Free();
  const boost::shared_ptr<C2DFont> font = m_font.lock();
  if (!font) return E_FAIL;
  const HRESULT hr = m_analysis.Analyse(font->GetGdiFont(), std::wstring(GetBuffer()));
  if (SUCCEEDED(hr)) m_analysisRequired = false;
  return hr;
}

HRESULT CTextBuffer::CPtoX(int cp, bool trailing, int* x) {
  if (x == nullptr) return E_INVALIDARG;
  *x = 0;
  if (m_analysisRequired) {
    const HRESULT hr = Analyse();
    if (FAILED(hr)) return hr;
  }
  return m_analysis.CPtoX(cp, trailing, x);
}

HRESULT CTextBuffer::XtoCP(int x, int* cp, bool* trailing) {
  if (cp == nullptr || trailing == nullptr) return E_INVALIDARG;
  *cp = 0;
  *trailing = false;
  HRESULT hr = S_OK;
  if (m_analysisRequired) hr = Analyse();
  int unit = 0;
  int after = 0;
  if (SUCCEEDED(hr)) hr = m_analysis.XtoCP(x, &unit, &after);
  if (FAILED(hr)) return hr;
  const int length = GetTextSize();
  // The trailing edge of unit -1 is the same place as the leading edge of unit 0, so a hit left of
  // the text becomes a valid position.
  if (unit == -1 && after != 0) {
    unit = 0;
    after = 0;
  } else if (unit > length && after == 0) {
    unit = length;
    after = 1;
  }
  *cp = unit;
  *trailing = after != 0;
  return hr;
}

bool CTextBuffer::Attributes(const plat::gdi::TextLogAttr*& attrs, int& units) {
  if (m_analysisRequired && FAILED(Analyse())) return false;
  attrs = m_analysis.LogAttrs();
  const int* count = m_analysis.OutChars();
  if (attrs == nullptr || count == nullptr) return false;
  units = *count;
  return true;
}

// Walks left from the unit before cp to the nearest word start: a word stop, or a non-white unit
// after a white one. In "ab cd" with cp 5 it passes 4 and stops at 3, the "c". When it finds no
// start the answer is 0.
void CTextBuffer::GetPriorWordPos(int cp, int* prior) {
  if (prior == nullptr) return;
  *prior = cp;
  const plat::gdi::TextLogAttr* attrs = nullptr;
  int n = 0;
  if (!Attributes(attrs, n)) return;
  // The attributes cover units 0 to n − 1.
  for (int i = std::min(cp - 1, n - 1); i > 0; --i) {
    if (attrs[i].wordStop || (!attrs[i].white && attrs[i - 1].white)) {
      *prior = i;
      return;
    }
  }
  *prior = 0;
}

void CTextBuffer::GetNextWordPos(int cp, int* next) {
  if (next == nullptr) return;
  *next = cp;
  const plat::gdi::TextLogAttr* attrs = nullptr;
  int n = 0;
  if (!Attributes(attrs, n)) return;
  // Starting one unit past cp lets a caret that is already on a word start move on. The bound n -
  // 1 keeps attrs[i + 1] inside the array. In "ab cd" with cp 0, the white unit 2 is followed by
  // "c", which gives 3.
  for (int i = std::max(0, std::min(cp + 1, n)); i < n - 1; ++i) {
    if (attrs[i].wordStop) {
      *next = i;
      return;
    }
    if (attrs[i].white && !attrs[i + 1].white) {
      *next = i + 1;
      return;
    }
  }
  *next = n - 1;
}
