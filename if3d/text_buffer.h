// CTextBuffer: the text store of the edit box: the typed units with a maximum length, caret
// positions and word stops measured in the box's font by the text-layout service. Without an
// analysis (the service switched off, or no font) the buffer still stores text and keeps its
// limits, while every caret position measures 0 and word searches stay where they are.
// Positions and lengths count wchar_t units. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "platform/base/base.h"
#include "platform/gdi/text_layout.h"

class C2DFont;

class CTextBuffer {
public:
  // The most units the buffer allocates; a text holds one fewer, for its terminator.
  static constexpr int kMaxCapacity = 65535;

  explicit CTextBuffer(int initialSize = 1);
  ~CTextBuffer();
  CTextBuffer(const CTextBuffer&) = delete;
  CTextBuffer& operator=(const CTextBuffer&) = delete;

  // -1 doubles the capacity (256 from empty); false at the cap of 65535 or when allocation fails.
  bool SetBufferSize(int wanted);
  // Overwrites one existing unit (overwrite typing); false outside 0 to length − 1.
  bool SetChar(int index, wchar_t unit);
  void Clear();
  // False for an index outside 0 to length, or when the text is at its maximum length.
  bool InsertChar(int index, wchar_t unit);
  bool RemoveChar(int index);
  // The number of units inserted: never more than there is room for below the maximum length,
  // so existing text is never pushed out; 0 for an index outside 0 to length.
  int InsertString(int index, const wchar_t* text, int count = -1);
  // False for a text of 65534 units or more.
  bool SetText(const wchar_t* text);
  void TruncateToMaxLength();
  void SetFont(const boost::shared_ptr<C2DFont>& font);

  HRESULT Analyse();
  // The x of the leading or trailing edge of unit `cp`; 0 when no analysis can be had.
  HRESULT CPtoX(int cp, bool trailing, int* x);
  // The unit under `x`: 0 leading left of the text, the length trailing right of it.
  HRESULT XtoCP(int x, int* cp, bool* trailing);
  void GetPriorWordPos(int cp, int* prior);
  void GetNextWordPos(int cp, int* next);

  const wchar_t* GetBuffer() const { return m_text ? m_text.get() : L""; }
  int GetTextSize() const;
  int GetCapacity() const { return m_capacity; }
  int GetMaxLength() const { return m_maxLength; }
  void SetMaxLength(int maxLength) { m_maxLength = maxLength; }
  bool IsAnalysisRequired() const { return m_analysisRequired; }

private:
  // Analyses when needed; the logical attributes and unit count, or false.
  bool Attributes(const plat::gdi::TextLogAttr*& attrs, int& units);

  std::unique_ptr<wchar_t[]> m_text;
  int m_capacity = 0;
  int m_maxLength = kMaxCapacity;
  boost::weak_ptr<C2DFont> m_font;
  bool m_analysisRequired = true;
  plat::gdi::TextLayout m_analysis;
};
