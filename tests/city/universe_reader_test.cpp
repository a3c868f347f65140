// The universe document read by the real parser into the universe singleton: cities, upgrade
// windows, folders and entries, driver rules and search parameter sets; a broken document does
// not leave its folders open for the next one.
#include <gtest/gtest.h>

#include <string>

#include "city/city3d.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"

namespace {

// Feeds XML text through the shared parser into the CUniverse singleton and checks which records
// end up there. The fixture makes the singleton the target of the city document reader and
// installs that reader in the parser; each test then calls Parse and reads the records back from
// the universe. All of this state is process-wide, so it is cleared both before and after a test.
// Within one test, records from an earlier Parse are still there unless the test calls Clear in
// between.
class UniverseReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterCityXmlNameTables();
    universe.Clear();
    // Driver rules have a clear call of their own, so it goes with Clear here and in TearDown.
    universe.ClearDriverRules();
    GetCityDocumentReader().SetTargetObject(&universe);
    // The reader is installed only once it has its target, and TearDown undoes the two steps in
    // reverse, so the parser never holds a reader without a target.
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
  }
  void TearDown() override {
    CVekXMLParser::SetDocumentReader(nullptr);
    GetCityDocumentReader().SetTargetObject(nullptr);
    universe.Clear();
    universe.ClearDriverRules();
    // The event manager is a singleton too: a StopLoading event left in it would carry over into
    // later tests.
    Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::StopLoading);
  }
  // Prepends the XML declaration, so a body starts at its root element. The document kind is set
  // for this one call and put back whether or not the parse succeeds. The result is returned
  // rather than asserted, which lets a test feed in a broken document on purpose.
  bool Parse(const std::string& body) {
    SetXmlDocumentKind(kXmlDocumentKindUniverse);
    const bool ok = CVekXMLParser::GetInstance()->ParseBuffer("<?xml version=\"1.0\"?>" + body);
    SetXmlDocumentKind(kXmlDocumentKindNone);
    return ok;
  }

  CUniverse& universe = *CUniverse::GetInstance();
};

TEST_F(UniverseReaderTest, CitiesFoldersAndDriverRules) {
  ASSERT_TRUE(Parse(R"(<Universe ShortName="u" Timestamp="8000000000" CityRequestAttempts="3">
  <CityList>
    <City CityId="5" ShortName="harbour" MaxQuads="400" MinWindowWidth="0.5" SetStartLocation="2">
      <CityLanguageData Language="1" DisplayName="Harbour" IsValid="1"/>
      <CityLanguageData Language="2" DisplayName="Hafen" IsValid="2"/>
      <CityStat ObjectType="9"/>
    </City>
    <City CityId="5" ShortName="second"/>
  </CityList>
  <CityEntry CityId="5"><CityEntryLanguageData Language="1" SortOrder="3"/></CityEntry>
  <CityFolder FolderId="1" Name="outer" IsAdult="1">
    <CityFolderLanguageData Language="1" DisplayName="Outer"/>
    <CityFolder FolderId="2" Name="inner"><CityEntry CityId="6"/></CityFolder>
  </CityFolder>
  <DriverCheck Manufacturer="m" OS="0" ExitOnStart="1"><DriverCheckLanguageData Language="1" Message="old" URL="u"/></DriverCheck>
  <DriverCheck OS="2"/>
</Universe>)"));
  EXPECT_EQ(universe.GetHeader().ShortName, CString(L"u"));
  // 8000000000 does not fit in 32 bits, so this also checks that the timestamp is read as a 64-bit
  // number.
  EXPECT_EQ(universe.GetHeader().Timestamp, 8000000000LL);
  EXPECT_EQ(universe.GetHeader().CityRequestAttempts, 3);
  ASSERT_EQ(universe.GetCities().size(), 1u);
  const CUniverseCity& city = universe.GetCities().at(5);
  EXPECT_EQ(city.ShortName, CString(L"harbour")) << "the first city of an id stays";
  EXPECT_EQ(city.MaxQuads, 400);
  EXPECT_FLOAT_EQ(city.MinWindowWidth, 0.5f);
  // SetStartLocation="2" reads as true, while IsValid="2" further down reads as false: the two
  // attributes do not share one rule for turning a number into a flag.
  EXPECT_TRUE(city.SetStartLocation);
  EXPECT_TRUE(city.LanguageData.at(1).IsValid);
  EXPECT_FALSE(city.LanguageData.at(2).IsValid) << "IsValid 2";
  EXPECT_EQ(city.ObjectTypes.count(9), 1u);

  ASSERT_EQ(universe.GetCityEntries().count(5), 1u) << "an entry outside every folder is top-level";
  EXPECT_EQ(universe.GetCityEntries().at(5).LanguageData.at(1).SortOrder, 3);
  EXPECT_EQ(universe.GetCityEntries().count(6), 0u);
  // Folders are filed flat by their id, so the nested folder 2 is found beside folder 1 and not
  // inside it.
  EXPECT_EQ(universe.GetCityFolders().at(2).Entries.count(6), 1u) << "the inner folder only";
  EXPECT_TRUE(universe.GetCityFolders().at(1).Entries.empty());
  EXPECT_TRUE(universe.GetCityFolders().at(1).IsAdult);
  EXPECT_EQ(universe.GetCityFolders().at(1).LanguageData.count(1), 1u);

  ASSERT_EQ(universe.GetDriverRules().size(), 2u);
  // The OS attribute is translated on the way in: 0 comes out as 10 and 2 as 8. The rules keep
  // document order, so index 0 is the first DriverCheck.
  EXPECT_EQ(universe.GetDriverRules()[0]->GetOS(), 10) << "OS 0 is any system";
  EXPECT_EQ(universe.GetDriverRules()[1]->GetOS(), 8);
  CString message, url;
  EXPECT_TRUE(universe.GetDriverRules()[0]->GetMessage(1, message, url));
  EXPECT_EQ(message, CString(L"old"));
}

TEST_F(UniverseReaderTest, UpgradeWindowsAndSearchSets) {
  // The rows close in on 391100. A window with that number at both ends matches, so both bounds
  // are inclusive; one that starts at 391101 or ends at 391099 does not. A maximum of -1 sets no
  // upper limit when the minimum is 0, but -1 at both ends matches nothing.
  const struct {
    const char* min;
    const char* max;
    bool matches;
  } windows[] = {{"391100", "391100", true}, {"391101", "391200", false}, {"0", "391099", false},
                 {"-1", "-1", false},        {"0", "-1", true}};
  for (const auto& w : windows) {
    // Without this, messages kept from a matching row would be counted again in the rows after it.
    universe.Clear();
    ASSERT_TRUE(Parse(std::string("<Universe><BrowserUpgrade MinVersion=\"") + w.min + "\" MaxVersion=\"" + w.max +
                      "\"><BrowserUpgradeLanguageData Language=\"1\" Message=\"m\"/></BrowserUpgrade></Universe>"));
    EXPECT_EQ(universe.GetBrowserUpgradeMessages().size(), w.matches ? 1u : 0u) << w.min << "-" << w.max;
  }
  universe.Clear();
  ASSERT_TRUE(Parse(R"(<Universe>
  <BrowserUpgrade MinVersion="1" MaxVersion="400000" IsMandated="1"><BrowserUpgradeLanguageData Language="1"/></BrowserUpgrade>
  <BrowserUpgrade MinVersion="2" MaxVersion="500000"><BrowserUpgradeLanguageData Language="2"/></BrowserUpgrade>
  <UniverseParams Name="Search12"><Param Name="StandardURL" Value="http://s.test/"/><Param Name="isadult" Value="1"/>
    <Param Name="Search" Value="red car,blue"/></UniverseParams>
  <UniverseParams Name="Search3"><Param Name="Ignore" Value="a b,c"/><Param Name="Ignore" Value=""/></UniverseParams>
  <UniverseParams Name="search"><Param Name="Search" Value="never"/></UniverseParams>
  <UniverseParams Name="xSearch7"><Param Name="StandardMessage" Value="x"/></UniverseParams>
</Universe>)"));
  // Both windows, 1 to 400000 and 2 to 500000, contain 391100. The header fields come from the
  // first one alone, while the messages of both are collected in document order.
  EXPECT_EQ(universe.GetHeader().MinVersion, 1) << "the first matching window stays";
  EXPECT_EQ(universe.GetHeader().IsMandated, 1);
  ASSERT_EQ(universe.GetBrowserUpgradeMessages().size(), 2u) << "both matching windows' messages";
  EXPECT_EQ(universe.GetBrowserUpgradeMessages()[1].Language, 2);
  const auto& rules = universe.GetSearchChecker().GetRules();
  // The digits after "Search" become the key, so "Search12" is filed as rule 12.
  ASSERT_EQ(rules.count(12), 1u);
  EXPECT_EQ(rules.at(12)->StandardURL, CString(L"http://s.test/"));
  // The parameter was written "isadult", so parameter names match without regard to case, unlike
  // the set name "Search".
  EXPECT_TRUE(rules.at(12)->IsAdult);
  // Phrases are split at the comma: "red car,blue" gives "red car" and "blue".
  EXPECT_EQ(rules.at(12)->SearchPhrases.size(), 2u);
  EXPECT_TRUE(rules.at(12)->Complete);
  ASSERT_EQ(rules.count(3), 1u);
  // "a b,c" gives two phrases, and the empty second Ignore neither adds one nor clears them. The
  // first phrase is itself held as two words, "a" and "b".
  EXPECT_EQ(rules.at(3)->IgnorePhrases.size(), 2u);
  EXPECT_EQ(rules.at(3)->IgnorePhrases[0].size(), 2u);
  EXPECT_FALSE(rules.at(3)->IsAdult);
  // Letters left before the number read as no number: rule 0.
  ASSERT_EQ(rules.count(0), 1u);
  EXPECT_EQ(rules.at(0)->StandardMessage, CString(L"x"));
  EXPECT_EQ(rules.size(), 3u) << "\"search\" in lower case selects no set";
}

// A city's, a language definition's and an entry's children written after its end tag still
// reach the record filed there, until the next element of its kind; a record that was not filed
// (its key taken, its folder dropped) takes them out of sight.
TEST_F(UniverseReaderTest, ChildrenAfterTheEndTagReachTheFiledRecord) {
  ASSERT_TRUE(Parse(R"(<Universe>
  <CityLanguageData Language="3" DisplayName="before any city"/>
  <City CityId="5" ShortName="first"/>
  <CityLanguageData Language="1" DisplayName="after"/>
  <CityStat ObjectType="4"/>
  <City CityId="5" ShortName="taken"/>
  <CityLanguageData Language="2" DisplayName="of the refused one"/>
  <City CityId="6"><CityLanguageData Language="1" DisplayName="inside"/></City>
  <LanguageDefinition LanguageId="9" Code="xx"/>
  <LanguageVersion Language="1" Name="after"/>
  <CityEntry CityId="5"/>
  <CityEntryLanguageData Language="1" SortOrder="4"/>
  <CityFolder FolderId="3"><CityEntry CityId="7"/><CityEntryLanguageData Language="1" SortOrder="2"/></CityFolder>
  <CityFolder FolderId="3"><CityEntry CityId="8"/></CityFolder>
  <CityEntryLanguageData Language="1" SortOrder="6"/>
</Universe>)"));
  const CUniverseCity& first = universe.GetCities().at(5);
  EXPECT_EQ(first.ShortName, CString(L"first"));
  ASSERT_EQ(first.LanguageData.count(1), 1u);
  EXPECT_EQ(first.LanguageData.at(1).DisplayName, CString(L"after"));
  EXPECT_EQ(first.ObjectTypes.count(4), 1u);
  EXPECT_EQ(first.LanguageData.count(2), 0u) << "the refused city's language stays with it";
  // Language 3 came before any city was open. It is dropped, not saved up for the next city.
  EXPECT_EQ(first.LanguageData.count(3), 0u);
  EXPECT_EQ(universe.GetCities().at(6).LanguageData.at(1).DisplayName, CString(L"inside"));
  EXPECT_EQ(universe.GetLanguageDefinitions().at(9).Versions.count(1), 1u);
  // The value stays 4 although a later element says 6: that one follows entry 8 of the dropped
  // folder, so it belongs to entry 8 and not to the last entry that was filed.
  EXPECT_EQ(universe.GetCityEntries().at(5).LanguageData.at(1).SortOrder, 4);
  EXPECT_EQ(universe.GetCityFolders().at(3).Entries.at(7).LanguageData.at(1).SortOrder, 2);
  EXPECT_EQ(universe.GetCityFolders().at(3).Entries.count(8), 0u) << "the second folder 3 is dropped";
}

// The first document ends with folders 1 and 2 still open. If they stayed open, entry 4 of the
// next document would land in folder 2 instead of at the top level.
TEST_F(UniverseReaderTest, ABrokenDocumentLeavesNoFolderOpen) {
  (void)Parse(R"(<Universe><CityFolder FolderId="1"><CityFolder FolderId="2"><CityEntry CityId="3"></Universe>)");
  ASSERT_TRUE(Parse(R"(<Universe><CityEntry CityId="4"/><CityFolder FolderId="7"><CityEntry CityId="8"/></CityFolder></Universe>)"));
  EXPECT_EQ(universe.GetCityEntries().count(4), 1u);
  EXPECT_EQ(universe.GetCityFolders().at(7).Entries.count(8), 1u);
  // There is no Clear between the two parses, and at() throws on a missing key, so this line also
  // needs folder 2 to have been filed from the broken document.
  EXPECT_EQ(universe.GetCityFolders().at(2).Entries.count(4), 0u);
}

}  // namespace
