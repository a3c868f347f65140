/*
 * Checks how element names become codes through tables of name hashes. A test registers its rows,
 * has CVekXMLParser::HashNameTables fill in their hashes, and then asks a sax2handler_c for codes.
 * Hashing must come before the lookups, because they compare hashes and not texts.
 */
#include "core/xml_names.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/vek_xml_parser.h"
#include "core/xml_utils.h"

namespace {

// Registers tables for one test and takes them back afterwards.
class TableScope {
public:
  ~TableScope() {
    // Each table id is reset, so the scope need not remember which ones the test used.
    for (int i = 0; i < kXMLNameTableCount; ++i) RegisterXMLNameTable(static_cast<XMLNameTableId>(i), {});
  }
  // Takes the rows by reference because hashing writes into the caller's own vector, where the
  // tests read the results.
  void Register(XMLNameTableId id, std::vector<XMLNameTableRow>& rows) { RegisterXMLNameTable(id, rows); }
};

// In each row "AL" closes the list of names, and the row with the end code closes the table. A
// lookup that finds nothing stops at that last row, index 4 here.
std::vector<XMLNameTableRow> CityRows() {
  return {
      {10, {"Alpha", "Id", "Name", "AL"}, {}},
      {11, {"Beta", "AL"}, {}},
      {12, {"AQ", "AL"}, {}},  // "AQ" and "BA" share a hash
      {13, {"BA", "AL"}, {}},
      {kXMLEndRowCode, {kXMLEndRowName, "AL"}, {}},
  };
}

TEST(XMLNameTables, HashingFillsNamesBeforeTheListEnd) {
  TableScope scope;
  auto rows = CityRows();
  scope.Register(XMLNameTableId::City, rows);
  CVekXMLParser::HashNameTables();

  EXPECT_EQ(rows[0].hashes[0], CXMLUtils::HashXMLName("Alpha"));
  EXPECT_EQ(rows[0].hashes[1], CXMLUtils::HashXMLName("Id"));
  EXPECT_EQ(rows[0].hashes[2], CXMLUtils::HashXMLName("Name"));
  EXPECT_EQ(rows[0].hashes[3], 0u);  // the "AL" itself
  EXPECT_EQ(rows[1].hashes[0], CXMLUtils::HashXMLName("Beta"));
  EXPECT_EQ(rows[4].hashes[0], 0u);  // the end row is never hashed
}

TEST(XMLNameTables, LookupByHash) {
  TableScope scope;
  auto rows = CityRows();
  scope.Register(XMLNameTableId::City, rows);
  CVekXMLParser::HashNameTables();

  const struct {
    const char* name;
    int code;
    int row;
  } cases[] = {
      {"Alpha", 10, 0},
      {"Beta", 11, 1},
      {"BA", 12, 2},  // only hashes are compared: the earlier row wins
      {"Gamma", kXMLUnknownElementCode, 4},
      {"LastinArray", kXMLUnknownElementCode, 4},
      {"", kXMLUnknownElementCode, 4},  // hashes to 0, as the unhashed end row
      {"alpha", kXMLUnknownElementCode, 4},
  };
  sax2handler_c handler;
  for (const auto& c : cases) {
    // The lookup has to come first: the two getters below report on the latest one, also when it
    // found nothing.
    EXPECT_EQ(handler.GetCityElementCode(c.name), c.code) << c.name;
    EXPECT_EQ(handler.GetNameRowIndex(), c.row) << c.name;
    EXPECT_EQ(handler.GetLastNameHash(), CXMLUtils::HashXMLName(c.name)) << c.name;
  }
}

TEST(XMLNameTables, TableThatStartsWithTheEndRowKnowsNothing) {
  TableScope scope;
  std::vector<XMLNameTableRow> rows = {{kXMLEndRowCode, {kXMLEndRowName, "AL"}, {}}};
  scope.Register(XMLNameTableId::Village, rows);
  CVekXMLParser::HashNameTables();

  sax2handler_c handler;
  // Neither the end row's own name nor the empty one, whose hash 0 equals that row's unset hash,
  // counts as found.
  EXPECT_EQ(handler.GetVillageElementCode(kXMLEndRowName), kXMLUnknownElementCode);
  EXPECT_EQ(handler.GetVillageElementCode(""), kXMLUnknownElementCode);
  EXPECT_EQ(handler.GetNameRowIndex(), 0);
  // A table nobody registered knows nothing either.
  EXPECT_EQ(handler.GetUserGroupElementCode("Alpha"), kXMLUnknownElementCode);
}

TEST(XMLNameTables, EachLookupReadsItsOwnTable) {
  TableScope scope;
  std::vector<std::vector<XMLNameTableRow>> tables;
  // All tables share one name but use their own id as its code, so a lookup in the wrong table
  // shows as a wrong number.
  for (int i = 0; i < kXMLNameTableCount; ++i)
    tables.push_back({{i, {"Same", "AL"}, {}}, {kXMLEndRowCode, {kXMLEndRowName, "AL"}, {}}});
  // Registration waits until the outer vector has stopped growing, so no registered vector is
  // moved afterwards.
  for (int i = 0; i < kXMLNameTableCount; ++i) scope.Register(static_cast<XMLNameTableId>(i), tables[i]);
  CVekXMLParser::HashNameTables();

  sax2handler_c h;
  EXPECT_EQ(h.GetUniverseElementCode("Same"), 0);
  EXPECT_EQ(h.GetVillageElementCode("Same"), 1);
  EXPECT_EQ(h.GetURLCommandElementCode("Same"), 2);
  EXPECT_EQ(h.GetUserGroupElementCode("Same"), 3);
  EXPECT_EQ(h.GetContentChangeElementCode("Same"), 4);
  EXPECT_EQ(h.GetCityElementCode("Same"), 5);
  EXPECT_EQ(h.GetLanguageSaveElementCode("Same"), 6);
}

}  // namespace
