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
  // A record being read, filed at its end tag. Its children go to the current record: the one
  // read, and after the end tag the one filed, until the next element of its kind (children
  // written after the end tag still reach it). A record that could not be filed stays current
  // but reaches nobody.
  template <typename Record>
  struct Current {
    std::unique_ptr<Record> reading;
    Record* target = nullptr;
    void Begin() {
      reading = std::make_unique<Record>();
      target = reading.get();
    }
    void Filed(Record* stored) {
      if (!stored) return;
      target = stored;
      reading.reset();
    }
  };
  Current<CUniverseCity> m_city;
  Current<CLanguageDefinition> m_definition;
  Current<CCityEntry> m_entry;
  std::unique_ptr<CDriverRule> m_driverRule;
};
