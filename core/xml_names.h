// The element-name tables of the main document handler. The city description reader owns the
// seven tables (static arrays filled by its static initialisers) and registers each here at
// start-up; the main document parser hashes them when it is created, and the handler's lookups
// turn element names into element codes by hash.
#pragma once

#include <cstdint>
#include <span>

inline constexpr int kXMLNameSlots = 125;
// The code of the last row of every table; no element row may use it.
inline constexpr int kXMLEndRowCode = 116;
// The answer for a name that is not in the table.
inline constexpr int kXMLUnknownElementCode = 117;
// The name of the end row, and the text that closes a row's list of names.
inline constexpr char kXMLEndRowName[] = "LastinArray";
inline constexpr char kXMLNameListEnd[] = "AL";

struct XMLNameTableRow {
  std::int32_t code;
  // names[0] the element, then its attribute names, closed by "AL"; null after that.
  const char* names[kXMLNameSlots];
  // hashes[j] = HashXMLName(names[j]) for every name before "AL"; 0 elsewhere.
  std::uint32_t hashes[kXMLNameSlots];
};

// The seven tables, in the order in which they are hashed.
enum class XMLNameTableId {
  Universe,
  Village,
  URLCommand,
  UserGroup,
  ContentChange,
  City,
  LanguageSave,
};
inline constexpr int kXMLNameTableCount = 7;

// Registers a table (rows up to and including the end row). A later call replaces the earlier
// one; an empty span unregisters. Meant for start-up, before the parser exists.
void RegisterXMLNameTable(XMLNameTableId id, std::span<XMLNameTableRow> rows);
std::span<XMLNameTableRow> GetXMLNameTable(XMLNameTableId id);

// Fills the hashes of one table's rows before its end row.
void HashXMLNameTable(std::span<XMLNameTableRow> rows);

// The element code of `name` in the table, or 117; `rowIndex` becomes the row that matched, or
// the end row, and `hash` the name's hash. Only hashes are compared: of two names with the same
// hash the earlier row wins. A table that is not registered, or whose first row is the end row,
// knows no name.
int LookupXMLElementCode(XMLNameTableId id, const char* name, int& rowIndex, std::uint32_t& hash);
