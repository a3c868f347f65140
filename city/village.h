// CVillage: a small place built on a template city. It names the template city, gives some of
// the city's quads their own page content, and holds rooms. This is its content part; the rooms
// and the village file join it with the villages work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

// The page content that a village gives one quad of its template city.
struct CVillageContent {
  std::uint32_t areaManagerId = 0;  // 0: no image-map areas
  std::uint32_t quadId = 0;
  std::uint32_t contentWidth = 0;
  std::uint32_t contentHeight = 0;
  std::uint32_t isIndented = 0;
  CString clickThroughUrl;
  CString url;
  CString displayName;
};

class CVillage : public CTVekSingleton<CVillage> {
public:
  CVillage() { Clear(); }
  ~CVillage() override = default;
  CVillage(const CVillage&) = delete;
  CVillage& operator=(const CVillage&) = delete;

  void Clear();
  // A record under the quad id, replacing an earlier one of that quad.
  CVillageContent& AddContent(std::uint32_t quadId);
  const std::map<std::uint32_t, std::unique_ptr<CVillageContent>>& GetContents() const { return m_contents; }

  CString m_displayName;
  CString m_disclaimer;
  CString m_refreshUrl;
  std::uint64_t m_uid = 0;
  std::uint64_t m_roomId = 0;
  std::uint32_t m_templateCityId = 0;
  std::uint32_t m_languageId = 0;
  std::uint32_t m_defaultQuadId = 0;
  BYTE m_isAdult = 0;

private:
  std::map<std::uint32_t, std::unique_ptr<CVillageContent>> m_contents;
};
