// IF3D::CStrings: the two fixed name tables of the in-scene interfaces. Links (ids 0 to 98) are
// the commands a trigger reports to its dialog's callback; parameters (ids 1 to 100) are the names
// controls and owners read from a link. Names compare exactly, case included.
#pragma once

#include <string>

#include "core/singleton.h"
#include "core/tmap.h"
#include "platform/text/cstring.h"

namespace IF3D {

class CStrings : public CTVekSingleton<CStrings> {
public:
  // What GetLinkId answers for a name the table does not hold.
  static constexpr unsigned kNoLink = 99;

  CStrings();
  ~CStrings() override;

  bool GetLinkName(unsigned id, CString*& out);
  bool GetParamName(unsigned id, CString*& out);
  // Empty when absent; id 0 reads as absent, although the table holds "none" under it.
  CString GetLinkString(unsigned id);
  CString GetParamString(unsigned id);
  std::wstring GetParamWString(unsigned id);
  // The lowest id whose name equals `name`; 99 for null or no match.
  unsigned GetLinkId(const wchar_t* name);

private:
  CTMap<CString> m_links;
  CTMap<CString> m_params;
};

}  // namespace IF3D
