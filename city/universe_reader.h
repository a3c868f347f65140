// The element step of the universe document: cities with their languages and statistics types,
// the universe's header and languages, the upgrade notice for this client, language
// definitions, the folders of the cities menu, driver rules, parameter sets and quad overrides,
// all into the universe singleton.
#pragma once

#include <memory>

#include <xercesc/sax2/Attributes.hpp>

#include "net/driver_rule.h"
#include "net/universe_records.h"

class CUniverseDocumentReader {
public:
  // The start of a universe document: what an earlier, broken one left open is forgotten.
  static void BeginDocument();
  // One start or end element with its universe-table code.
  void Element(int code, const xercesc::Attributes& attrs);
  void EndElement(int code);

private:
  // The records being read; each is filed at its end tag.
  std::unique_ptr<CUniverseCity> m_city;
  std::unique_ptr<CLanguageDefinition> m_definition;
  std::unique_ptr<CCityEntry> m_entry;
  std::unique_ptr<CDriverRule> m_driverRule;
};
