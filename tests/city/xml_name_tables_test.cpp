// The seven name tables of the city's documents: their sizes, every element looking up to its
// code, hashes against values computed independently (python3), and the names that are not
// elements.
#include <gtest/gtest.h>

#include <string>

#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "core/xml_names.h"
#include "core/xml_utils.h"

namespace {

class XmlNameTablesTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterCityXmlNameTables(); }
};

TEST_F(XmlNameTablesTest, SizesAndEveryRowFindsItsCode) {
  const struct {
    XMLNameTableId id;
    std::size_t rows;
  } tables[] = {{XMLNameTableId::City, 79},       {XMLNameTableId::Universe, 28},
                {XMLNameTableId::Village, 8},     {XMLNameTableId::URLCommand, 6},
                {XMLNameTableId::UserGroup, 2},   {XMLNameTableId::ContentChange, 7},
                {XMLNameTableId::LanguageSave, 2}};
  for (const auto& t : tables) {
    const std::span<XMLNameTableRow> rows = GetXMLNameTable(t.id);
    ASSERT_EQ(rows.size(), t.rows) << static_cast<int>(t.id);
    EXPECT_EQ(rows.back().code, kXMLEndRowCode);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      int row = -1;
      std::uint32_t hash = 0;
      EXPECT_EQ(LookupXMLElementCode(t.id, rows[i].names[0], row, hash), rows[i].code) << rows[i].names[0];
      EXPECT_EQ(row, static_cast<int>(i));
      // Every name up to the list's end is hashed, nothing after it.
      std::size_t n = 0;
      for (; rows[i].names[n] != nullptr && std::string(rows[i].names[n]) != kXMLNameListEnd; ++n)
        EXPECT_EQ(rows[i].hashes[n], CXMLUtils::HashXMLName(rows[i].names[n]));
      EXPECT_EQ(rows[i].hashes[n], 0u);
    }
  }
}

TEST_F(XmlNameTablesTest, HashesAndNamesThatAreNoElements) {
  // Computed with python3: h = signed byte + (h rotated left by 4), 32 bits.
  EXPECT_EQ(CXMLUtils::HashXMLName("Quad"), 363380u);
  EXPECT_EQ(CXMLUtils::HashXMLName("City"), 303289u);
  EXPECT_EQ(CXMLUtils::HashXMLName("Area"), 297137u);
  EXPECT_EQ(CXMLUtils::HashXMLName("JukeBox"), 1371642216u);
  EXPECT_EQ(CXMLUtils::HashXMLName("LastinArray"), 2955471635u);
  int row = 0;
  std::uint32_t hash = 0;
  EXPECT_EQ(LookupXMLElementCode(XMLNameTableId::City, "LastinArray", row, hash), kXMLUnknownElementCode);
  EXPECT_EQ(LookupXMLElementCode(XMLNameTableId::City, "quad", row, hash), kXMLUnknownElementCode);
  EXPECT_EQ(LookupXMLElementCode(XMLNameTableId::City, "Quad", row, hash), 11);
  // One name, one code in every table that carries it.
  EXPECT_EQ(LookupXMLElementCode(XMLNameTableId::Village, "Area", row, hash), 13);
  EXPECT_EQ(LookupXMLElementCode(XMLNameTableId::Village, "JukeBox", row, hash), 114);
  EXPECT_EQ(LookupXMLElementCode(XMLNameTableId::URLCommand, "JukeBox", row, hash), 114);
  EXPECT_EQ(LookupXMLElementCode(XMLNameTableId::ContentChange, "City", row, hash), 0);
}

}  // namespace
