/*
 * Keeps one span per table and finds element codes by name hash. The spans point at the
 * registering code's own rows, which must outlive their use here. A table has to be registered,
 * then hashed in place, then searched.
 */
#include "core/xml_names.h"

#include <array>
#include <cstring>

#include "core/hook_points.h"
#include "core/xml_utils.h"

namespace {

// Constant-initialised, so static initialisers in other files can register tables in any order
// without a later start-up step clearing them.
constinit std::array<std::span<XMLNameTableRow>, kXMLNameTableCount> g_tables{};

const CHookPointDeclaration g_tablesHookPoint("XML: element name tables of the city", [] {
  for (const auto& table : g_tables)
    if (table.empty()) return false;
  return true;
});

bool IsListEnd(const char* name) { return name && std::strcmp(name, kXMLNameListEnd) == 0; }

}  // namespace

void RegisterXMLNameTable(XMLNameTableId id, std::span<XMLNameTableRow> rows) {
  g_tables[static_cast<std::size_t>(id)] = rows;
}

std::span<XMLNameTableRow> GetXMLNameTable(XMLNameTableId id) { return g_tables[static_cast<std::size_t>(id)]; }

void HashXMLNameTable(std::span<XMLNameTableRow> rows) {
  for (XMLNameTableRow& row : rows) {
    if (row.code == kXMLEndRowCode) break;
    for (int j = 0; j < kXMLNameSlots && row.names[j] && !IsListEnd(row.names[j]); ++j)
      row.hashes[j] = CXMLUtils::HashXMLName(row.names[j]);
  }
}

int LookupXMLElementCode(XMLNameTableId id, const char* name, int& rowIndex, std::uint32_t& hash) {
  const std::span<XMLNameTableRow> rows = GetXMLNameTable(id);
  rowIndex = 0;
  hash = CXMLUtils::HashXMLName(name);
  // A table registered without its end row ends at its last row all the same.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rowIndex = static_cast<int>(i);
    // Tested before the hash, so the end row never matches a name: with it at row 5, an unknown
    // name gives 117 and rowIndex 5.
    if (rows[i].code == kXMLEndRowCode) return kXMLUnknownElementCode;
    if (rows[i].hashes[0] == hash) return rows[i].code;
  }
  return kXMLUnknownElementCode;
}
