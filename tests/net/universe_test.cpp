/*
 * Fills a CUniverse by Begin, Add and End calls in document order and checks what its accessors
 * give back. The shared fixture data holds duplicate ids, overlapping upgrade windows, nested
 * folders and stray entries on purpose, so many expectations turn on which of two competing
 * records wins. The order of the calls matters, because folder entries, upgrade messages and
 * parameters go to whatever was opened before them. Reads without a language take the user's from
 * the CVekSettings singleton, which the fixture creates anew for each of its tests.
 */
#include "net/universe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/text/convert.h"

namespace {

using Attributes = std::map<std::string, std::string>;

// Attribute readings as the reader makes them: a missing attribute reads as 0.
std::int32_t Int(const Attributes& a, const char* name) {
  const auto it = a.find(name);
  // atoi also gives 0 for text without a leading number, so a missing and a non-numeric attribute
  // look alike.
  return it == a.end() ? 0 : std::atoi(it->second.c_str());
}
float Float(const Attributes& a, const char* name) {
  const auto it = a.find(name);
  return it == a.end() ? 0.0f : std::strtof(it->second.c_str(), nullptr);
}
CString Text(const Attributes& a, const char* name) {
  const auto it = a.find(name);
  return it == a.end() ? CString() : CString(plat::Utf8ToWide(it->second));
}

// The numeric fields are filled by walking the class's own attribute tables, so a field added to a
// table is read here without further change. An attribute name misspelt in a test raises no error;
// the field stays 0.
CUniverseCity City(const Attributes& a) {
  CUniverseCity city;
  for (const auto& field : CUniverseCity::kIntAttributes) city.*field.member = Int(a, field.name);
  for (const auto& field : CUniverseCity::kFloatAttributes) city.*field.member = Float(a, field.name);
  // Any non-zero number sets the flag, as the "2" of the first fixture city shows.
  city.SetStartLocation = Int(a, "SetStartLocation") != 0;
  city.ShortName = Text(a, "ShortName");
  city.URL = Text(a, "URL");
  city.PublicKey = Text(a, "PublicKey");
  return city;
}

CCityLanguageData CityLanguage(std::int32_t language, bool valid, const wchar_t* name, const wchar_t* description) {
  // This is aggregate initialisation, so the values must stay in the order in which
  // CCityLanguageData declares its fields.
  return CCityLanguageData{language, 1, valid, name, description};
}

// The name given to Begin decides which set receives the pairs, and End closes it. A parameter
// added outside such a pair of calls is dropped.
void Params(CUniverse& u, const wchar_t* set, std::vector<std::pair<const wchar_t*, const wchar_t*>> params) {
  u.BeginUniverseParams(set);
  for (const auto& [name, value] : params) u.AddUniverseParam(name, value);
  u.EndUniverseParams();
}

// A universe of three cities in two languages, filled as the reader fills one.
void ReadFixtureUniverse(CUniverse& u) {
  CUniverseHeader& header = u.GetHeader();
  const Attributes universe = {{"ShortName", "TestVerse"},  {"PublicKey", "KEY"},
                               {"CityRequestAttempts", "4"}, {"ThumbnailProcessingPerSecond", "9"}};
  // Table fields missing from the map, such as CityRequestTotalTimeout, are set to 0 here.
  for (const auto& field : CUniverseHeader::kIntAttributes) header.*field.member = Int(universe, field.name);
  header.ShortName = Text(universe, "ShortName");
  header.PublicKey = Text(universe, "PublicKey");
  header.Timestamp = 1234567890123;

  u.AddLanguageData({1033, 10, L"English", L"http://start.example/en"});
  u.AddLanguageData({1031, 20, L"Deutsch", L"http://start.example/de"});

  // Three upgrade windows: one for other versions, one for this client, one after the match
  // (its values are ignored, its messages kept).
  u.BeginBrowserUpgrade(400000, 500000, 1);
  u.AddBrowserUpgradeLanguageData({1033, L"Too new", L"http://upgrade.example/a"});
  // The client's version is 391100, which lies between 391000 and 391200, so this is the first
  // window to match; 400000 to 500000 above does not contain it.
  u.BeginBrowserUpgrade(391000, 391200, 0);
  u.AddBrowserUpgradeLanguageData({1033, L"Please upgrade", L"http://upgrade.example/b"});
  u.AddBrowserUpgradeLanguageData({1031, L"Bitte aktualisieren", L"http://upgrade.example/b"});
  u.BeginBrowserUpgrade(0, 999999, 1);
  u.AddBrowserUpgradeLanguageData({1033, L"After the match", L"http://upgrade.example/c"});

  CLanguageDefinition english{1033, L"en", {}};
  // A definition holds the names of one language keyed by the language they are written in, so
  // 1033 is "English" under 1033 and "Englisch" under 1031.
  english.AddVersion({1033, L"English"});
  english.AddVersion({1031, L"Englisch"});
  u.AddLanguageDefinition(english);
  CLanguageDefinition german{1031, L"de", {}};
  german.AddVersion({1031, L"Deutsch"});
  u.AddLanguageDefinition(german);

  CUniverseCity alpha = City({{"CityId", "10"}, {"ShortName", "alpha"}, {"MaxQuads", "500"},
                              {"DefaultWindowWidth", "2.5"}, {"CityEntryDelay", "7"},
                              {"CityEntryDelaySelectionRadius", "0.25"}, {"SetStartLocation", "2"}});
  alpha.AddLanguageData(CityLanguage(1033, true, L"Alpha", L"The first city"));
  alpha.AddLanguageData(CityLanguage(1031, true, L"Alpha-Stadt", L"Die erste Stadt"));
  // Type 3 is added twice, but the city must end up with two types, 3 and 5.
  alpha.AddObjectType(3);
  alpha.AddObjectType(3);
  alpha.AddObjectType(5);
  u.AddCity(alpha);
  CUniverseCity beta = City({{"CityId", "20"}, {"GatedType", "1"}, {"ShortName", "beta"}});
  beta.AddLanguageData(CityLanguage(1033, true, L"Beta", L"Members only"));
  beta.AddLanguageData(CityLanguage(1031, false, L"Beta", L"Nicht gültig"));
  u.AddCity(beta);
  // This city has no language data at all, and its GatedType of 2 shows that not every non-zero
  // type counts as gated.
  u.AddCity(City({{"CityId", "30"}, {"GatedType", "2"}, {"ShortName", "gamma"}}));
  // Id 10 is taken, so AddCity drops this record whole, its texts included. The first record of an
  // id wins, and "Impostor" must not turn up as a name.
  CUniverseCity again = City({{"CityId", "10"}, {"ShortName", "alpha again"}});
  again.AddLanguageData(CityLanguage(1033, true, L"Impostor", L""));
  u.AddCity(again);

  u.BeginCityFolder({1, 0, false, L"Main", {}, {}});
  u.AddCityFolderLanguageData({1033, 1, false, L"Main cities", L"The big ones"});
  u.AddCityEntry({10, {{1033, {1033, 1, false}}}});
  // Folder 2 opens while folder 1 is still open, so entry 30 goes into folder 2. The next End
  // returns to folder 1, which then takes entry 20.
  u.BeginCityFolder({2, 1, true, L"Late", {}, {}});
  u.AddCityEntry({30, {}});
  u.EndCityFolder();
  u.AddCityEntry({20, {}});
  u.EndCityFolder();
  // Id 1 is already used, so this folder is discarded, yet it still counts as open until its End.
  // Its text and entry 99 vanish with it instead of slipping into the first folder 1.
  u.BeginCityFolder({1, 0, false, L"Main again", {}, {}});
  u.AddCityFolderLanguageData({1031, 1, false, L"Dropped", L""});
  u.AddCityEntry({99, {}});
  u.EndCityFolder();
  // With no folder open, the entry belongs to the universe itself.
  u.AddCityEntry({10, {}});

  auto radeon = std::make_unique<CDriverRule>();
  radeon->SetName(L"Radeon");
  radeon->SetExitOnStart(true);
  radeon->AddMessage(1, L"Update your driver", L"http://drivers.example/radeon");
  // The universe takes ownership of the rule, so it must be complete before the move; the local
  // pointer is null afterwards.
  u.AddDriverRule(std::move(radeon));
  auto chipset = std::make_unique<CDriverRule>();
  chipset->SetChipsetDriver(L"i915");
  chipset->SetSafeFonts(true);
  u.AddDriverRule(std::move(chipset));

  // One parameter of each kind: a number, a text without a leading number, an unknown name and an
  // empty value.
  Params(u, L"General", {{L"Demo_SessionsNum", L"7"}, {L"URLCmdMessageDisplayTime", L"x7"},
                         {L"NoSuchParam", L"1"}, {L"Demo_InactivityTime", L""}});
  // The name of this set is matched without regard to case, unlike the names of the search sets.
  Params(u, L"groups", {{L"ServerAddress", L"groups.test.example"}, {L"StatusInterval", L"1500"}});
  // The 2 at the end of the set's name becomes the number of the rule. Parameter names may differ
  // in case, as "standardurl" does, and an unknown one does not spoil the rule.
  Params(u, L"Search2", {{L"StandardMessage", L"Big cats live here"}, {L"standardurl", L"http://cats.example/"},
                         {L"Search", L"big cats, lions"}, {L"Ignore", L"free"}, {L"IsAdult", L"0"},
                         {L"Unknown", L"x"}});
  Params(u, L"UrlLookup", {{L"help", L"http://help.example/"}, {L"blank", L""}});
  // No set is called Misc, so its "help" is dropped rather than written into the lookup set that
  // was open before it.
  Params(u, L"Misc", {{L"help", L"http://misc.example/"}});
  u.AddUniverseParam(L"help", L"http://outside.example/");

  u.AddQuadOverride(L"*", 1);
  u.AddQuadOverride(L"NEWS.EXAMPLE", 4);
  u.AddQuadOverride(L"*", 2);
}

class Universe : public testing::Test {
protected:
  void SetUp() override {
    // Settings left by an earlier test are thrown away first, because the language chosen here
    // decides every read that names no language.
    CVekSettings::DestroyInstance();
    CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, 1033);
    ReadFixtureUniverse(u);
  }
  void TearDown() override { CVekSettings::DestroyInstance(); }

  CUniverse u;
};

TEST_F(Universe, HeaderLanguagesAndUpgradeMessages) {
  const CUniverseHeader& header = u.GetHeader();
  EXPECT_EQ(header.ShortName, L"TestVerse");
  EXPECT_EQ(header.PublicKey, L"KEY");
  EXPECT_EQ(header.Timestamp, 1234567890123);
  EXPECT_EQ(header.CityRequestAttempts, 4);
  EXPECT_EQ(header.ThumbnailProcessingPerSecond, 9);
  EXPECT_EQ(header.CityRequestTotalTimeout, 0);

  ASSERT_EQ(u.GetLanguages().size(), 2u);
  EXPECT_EQ(u.GetLanguages()[1].DefaultCityId, 20);
  EXPECT_EQ(u.GetLanguageDefinitions().at(1033).Versions.at(1031).Name, L"Englisch");
  EXPECT_EQ(u.GetLanguageDefinitions().at(1031).Code, L"de");

  // The matching window is the one in the header, and only its messages are taken.
  EXPECT_EQ(header.MinVersion, 391000);
  EXPECT_EQ(header.MaxVersion, 391200);
  EXPECT_EQ(header.IsMandated, 0);
  // Two messages come from the matching window and one from the window after it. "Too new"
  // belonged to a window before the match and was refused.
  ASSERT_EQ(u.GetBrowserUpgradeMessages().size(), 3u);
  EXPECT_EQ(u.GetBrowserUpgradeMessages()[0].Message, L"Please upgrade");
  EXPECT_EQ(u.GetBrowserUpgradeMessages()[1].Language, 1031);
  EXPECT_EQ(u.GetBrowserUpgradeMessages()[2].Message, L"After the match");
}

// As unsigned numbers, -1 is 4294967295. The range 0 to -1 therefore contains 391100, while a
// range starting at -1 begins far above it. The first three cases pin the client's version to
// exactly 391100, since 391101 as minimum and 391099 as maximum both miss.
TEST_F(Universe, UpgradeWindowsCompareUnsigned) {
  const struct {
    std::int32_t minVersion, maxVersion;
    bool matches;
  } cases[] = {
      {391100, 391100, true}, {391101, 400000, false}, {0, 391099, false},
      {0, -1, true},          // a maximum of -1 is the largest unsigned version
      {-1, 391100, false},    // and so is a minimum of -1
  };
  for (const auto& c : cases) {
    // Clear forgets the match made by the fixture or by the case before; while a match stands,
    // later windows no longer count.
    u.Clear();
    EXPECT_EQ(u.BeginBrowserUpgrade(c.minVersion, c.maxVersion, 0), c.matches) << c.minVersion << ".." << c.maxVersion;
    // Messages are accepted or refused according to the window just opened.
    EXPECT_EQ(u.AddBrowserUpgradeLanguageData({1033, L"m", L"u"}), c.matches);
  }
}

TEST_F(Universe, CitiesAndTheirTexts) {
  EXPECT_TRUE(u.HasCity(10));
  EXPECT_TRUE(u.HasCity(20));
  EXPECT_TRUE(u.HasCity(30));
  EXPECT_FALSE(u.HasCity(40));
  EXPECT_FALSE(u.HasCity(0));
  ASSERT_EQ(u.GetCities().size(), 3u);

  // The second record of city 10 was discarded.
  const CUniverseCity& alpha = u.GetCities().at(10);
  EXPECT_EQ(alpha.ShortName, L"alpha");
  EXPECT_EQ(alpha.MaxQuads, 500);
  EXPECT_EQ(alpha.CityEntryDelay, 7);
  EXPECT_FLOAT_EQ(alpha.DefaultWindowWidth, 2.5f);
  EXPECT_FLOAT_EQ(alpha.CityEntryDelaySelectionRadius, 0.25f);
  EXPECT_EQ(alpha.MaxWindows, 0);
  EXPECT_TRUE(alpha.SetStartLocation);
  EXPECT_EQ(alpha.ObjectTypes.size(), 2u);

  const struct {
    std::int32_t city, language;
    const wchar_t* name;  // null: no answer
    const wchar_t* description;
  } cases[] = {
      {10, 1033, L"Alpha", L"The first city"},
      {10, 1031, L"Alpha-Stadt", L"Die erste Stadt"},
      {20, 1033, L"Beta", L"Members only"},
      {20, 1031, nullptr, nullptr},  // not valid in that language
      {30, 1033, nullptr, nullptr},  // no language data
      {40, 1033, nullptr, nullptr},
      {10, 1036, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Both strings start with a value, so that a failed read is seen to leave them unchanged.
    CString name = L"kept", description = L"kept";
    EXPECT_EQ(u.GetCityDisplayName(c.city, c.language, name), c.name != nullptr) << c.city << "/" << c.language;
    EXPECT_EQ(u.GetCityDescription(c.city, c.language, description), c.name != nullptr);
    EXPECT_EQ(name, c.name ? c.name : L"kept");
    EXPECT_EQ(description, c.description ? c.description : L"kept");
  }

  // Without a language: the user's.
  CString name;
  ASSERT_TRUE(u.GetCityDisplayName(10, name));
  EXPECT_EQ(name, L"Alpha");
  // Settings are stored as floats and the language is cut to a whole number: 1031.7 must give
  // 1031. Rounding would give 1032, for which the city has no text.
  CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, 1031.7f);
  ASSERT_TRUE(u.GetCityDescription(10, name));
  EXPECT_EQ(name, L"Die erste Stadt");
  // The user's language is 1031 by now, and city 20 is not valid in it. There is no falling back
  // to its English name.
  EXPECT_FALSE(u.GetCityDisplayName(20, name));

  EXPECT_FALSE(u.IsGatedCity(10));
  EXPECT_TRUE(u.IsGatedCity(20));
  // Only a GatedType of 1 counts as gated, so the 2 of city 30 does not; an unknown city is not
  // gated either.
  EXPECT_FALSE(u.IsGatedCity(30));
  EXPECT_FALSE(u.IsGatedCity(40));
}

TEST_F(Universe, FoldersAndEntries) {
  ASSERT_EQ(u.GetCityFolders().size(), 2u);
  const CCityFolder& main = u.GetCityFolders().at(1);
  EXPECT_EQ(main.Name, L"Main");
  ASSERT_EQ(main.LanguageData.size(), 1u);
  EXPECT_EQ(main.LanguageData.at(1033).DisplayName, L"Main cities");
  ASSERT_EQ(main.Entries.size(), 2u);
  // Entry 20 was added after folder 2 had closed, so finding it here proves that End went back to
  // the parent.
  EXPECT_TRUE(main.Entries.count(10) && main.Entries.count(20));
  EXPECT_EQ(main.Entries.at(10).LanguageData.at(1033).SortOrder, 1);

  const CCityFolder& late = u.GetCityFolders().at(2);
  EXPECT_EQ(late.ParentFolderId, 1);
  EXPECT_TRUE(late.IsAdult);
  ASSERT_EQ(late.Entries.size(), 1u);
  EXPECT_TRUE(late.Entries.count(30));

  ASSERT_EQ(u.GetCityEntries().size(), 1u);
  EXPECT_TRUE(u.GetCityEntries().count(10));
  // The duplicate folder and what was put into it are gone.
  EXPECT_FALSE(main.Entries.count(99));
  EXPECT_FALSE(main.LanguageData.count(1031));
  // Every folder was closed by the fixture, so the text has no owner and is refused, not attached
  // to the folder used last.
  EXPECT_FALSE(u.AddCityFolderLanguageData({1036, 0, false, L"no folder open", L""}));
}

TEST_F(Universe, ParameterSets) {
  Vekra::CGeneralUniParams& general = u.GetGeneralParams();
  EXPECT_EQ(general.GetIntParam(Vekra::GUP_Demo_SessionsNum), 7);
  EXPECT_EQ(general.GetStringParam(Vekra::GUP_Demo_SessionsNum), L"7");
  EXPECT_EQ(general.GetIntParam(Vekra::GUP_URLCmdMessageDisplayTime), 0);
  EXPECT_EQ(general.GetStringParam(Vekra::GUP_URLCmdMessageDisplayTime), L"x7");
  EXPECT_EQ(general.GetIntParam(Vekra::GUP_Demo_InactivityTime), 3);  // an empty value changes nothing

  // The group and lookup sets take any name; the table decides what is read.
  const Vekra::CGroupsParamRow rows[] = {{L"ServerAddress", false, L""}, {L"StatusInterval", true, L"3000"}};
  // The table arrives only after the fixture has filled the set, yet the rows find their values,
  // because the set keeps any name it is given.
  Vekra::CGroupsParams::SetParamTable(rows, 2);
  EXPECT_EQ(u.GetGroupsParams().GetStringParam(0), L"groups.test.example");
  EXPECT_EQ(u.GetGroupsParams().GetIntParam(1), 1500);
  EXPECT_TRUE(u.GetGroupsParams().IsServerUrl(L"http://Groups.Test.Example/join"));
  // The rows are a local array and the table is shared by all group sets, so it has to be
  // withdrawn before the test ends. The checks above use EXPECT, so this line is reached even when
  // one of them fails.
  Vekra::CGroupsParams::SetParamTable(nullptr, 0);

  CString url;
  ASSERT_TRUE(u.GetUrlLookupParams().Lookup(L"help", url));
  EXPECT_EQ(url, L"http://help.example/");  // neither the ignored set nor the stray Param changed it
  // The fixture gave "blank" an empty value, and such a parameter never reaches the set.
  EXPECT_FALSE(u.GetUrlLookupParams().Lookup(L"blank", url));

  ASSERT_EQ(u.GetSearchChecker().GetRules().size(), 1u);
  const CSearchRedirect& rule = *u.GetSearchChecker().GetRules().at(2);
  EXPECT_EQ(rule.Name, L"Search2");
  EXPECT_TRUE(rule.Complete);
  EXPECT_FALSE(rule.IsAdult);
  EXPECT_EQ(rule.StandardURL, L"http://cats.example/");
  CString query, message;
  // Starting from true shows that the false below was written by the match.
  bool adult = true;
  ASSERT_TRUE(u.GetSearchChecker().MatchSearch(L"free lions", query, message, url, adult, false));
  // "free" is on the rule's ignore list and is taken out of the search, which leaves "lions", one
  // of the rule's words.
  EXPECT_EQ(query, L"lions");
  EXPECT_EQ(message, L"Big cats live here");
  EXPECT_FALSE(adult);
}

// A name with "Search" in exactly this case opens a rule, numbered by the digits after the leading
// word, so "Search12x" gives 12 and a doubled word still gives 8. "MySearch5" does not begin with
// the word; it makes a rule all the same, but with number 0.
TEST_F(Universe, SearchSetNamesGiveRuleNumbers) {
  const struct {
    const wchar_t* set;
    std::int32_t number;  // -1: not a search set
  } cases[] = {
      {L"Search7", 7}, {L"Search12x", 12}, {L"MySearch5", 0}, {L"SearchSearch8", 8}, {L"search9", -1}, {L"SEARCH9", -1},
  };
  for (const auto& c : cases) {
    // A new universe is needed because the fixture's already holds rule 2.
    CUniverse fresh;
    Params(fresh, c.set, {{L"Search", L"word"}});
    const auto& rules = fresh.GetSearchChecker().GetRules();
    if (c.number < 0) {
      EXPECT_TRUE(rules.empty()) << plat::WideToUtf8(c.set);
    } else {
      ASSERT_EQ(rules.size(), 1u) << plat::WideToUtf8(c.set);
      EXPECT_EQ(rules.begin()->first, c.number) << plat::WideToUtf8(c.set);
      // The Search words alone are enough to make a rule complete; message and address may be
      // missing.
      EXPECT_TRUE(rules.begin()->second->Complete);
    }
  }
}

TEST_F(Universe, QuadOverrideFlags) {
  EXPECT_EQ(u.GetQuadOverrideFlags(L"news.example"), 4);
  EXPECT_EQ(u.GetQuadOverrideFlags(L"News.Example"), 4);
  // A host without an entry of its own falls back to "*". Of the two such entries, 1 and 2, the
  // later one counts.
  EXPECT_EQ(u.GetQuadOverrideFlags(L"other.example"), 2);  // the last "*"
  EXPECT_EQ(u.GetQuadOverrideFlags(nullptr), 0);

  CUniverse none;
  EXPECT_EQ(none.GetQuadOverrideFlags(L"news.example"), 0);
  none.AddQuadOverride(L"news.example", 8);
  // Without a "*" entry there is no fallback, and an unknown host gets 0.
  EXPECT_EQ(none.GetQuadOverrideFlags(L"other.example"), 0);
  EXPECT_EQ(none.GetQuadOverrideFlags(L"*"), 0);
}

// A rule applies when its text is found in the matching driver detail: "Radeon" inside "ATI Radeon
// 9200", and the chipset rule's "i915" in the driver name. The action follows from the flag set on
// the rule.
TEST_F(Universe, DriverChecksOfTheDocument) {
  CString message, url;
  EXPECT_EQ(u.CheckDriverRules(kDriverPhaseStart, L"ATI Technologies Inc.", L"ATI Radeon 9200", L"6.14", L"PCI\\VEN_1002",
                               L"ati2mtag", message, url),
            kDriverActionWarnAndQuit);
  EXPECT_EQ(message, L"Update your driver");
  EXPECT_EQ(u.CheckDriverRules(kDriverPhaseStart, L"Intel", L"HD Graphics", L"1", L"PCI\\VEN_8086", L"i915", message,
                               url),
            kDriverActionSafeFonts);
  message = L"kept";
  EXPECT_EQ(u.CheckDriverRules(kDriverPhaseStart, L"NVIDIA", L"GeForce", L"1", L"PCI\\VEN_10DE", L"nv", message, url),
            kDriverActionNone);
  // When no rule applies, the message of the caller is left alone.
  EXPECT_EQ(message, L"kept");
}

TEST_F(Universe, ClearKeepsParametersRulesAndOverrides) {
  // Both flags are raised first, so that Clear can be seen to leave them standing.
  u.SetUniverseChecked(true);
  u.SetUniverseLevelPosition(true);
  u.Clear();
  for (std::int32_t id : {10, 20, 30}) EXPECT_FALSE(u.HasCity(id));
  EXPECT_TRUE(u.GetLanguages().empty());
  EXPECT_TRUE(u.GetBrowserUpgradeMessages().empty());
  EXPECT_TRUE(u.GetLanguageDefinitions().empty());
  EXPECT_TRUE(u.GetCityFolders().empty());
  EXPECT_TRUE(u.GetCityEntries().empty());
  EXPECT_EQ(u.GetHeader().ShortName, L"");
  EXPECT_EQ(u.GetHeader().Timestamp, 0);
  EXPECT_EQ(u.GetHeader().MaxVersion, 0);

  EXPECT_EQ(u.GetGeneralParams().GetIntParam(Vekra::GUP_Demo_SessionsNum), 7);
  EXPECT_EQ(u.GetSearchChecker().GetRules().size(), 1u);
  EXPECT_EQ(u.GetQuadOverrideFlags(L"news.example"), 4);
  EXPECT_EQ(u.GetDriverRules().size(), 2u);
  EXPECT_TRUE(u.IsUniverseChecked());
  EXPECT_TRUE(u.IsUniverseLevelPosition());

  // Driver rules and flags go only with this call; Clear alone would carry them over into the next
  // document.
  u.ClearFlagsAndDriverRules();
  EXPECT_TRUE(u.GetDriverRules().empty());
  EXPECT_FALSE(u.IsUniverseChecked());
  EXPECT_FALSE(u.IsUniverseLevelPosition());

  // The next document: an upgrade window can match again, its overrides come after the earlier
  // ones and its rule with a taken number is ignored.
  EXPECT_TRUE(u.BeginBrowserUpgrade(0, 999999, 0));
  u.AddQuadOverride(L"news.example", 16);
  u.AddQuadOverride(L"*", 32);
  Params(u, L"Search2", {{L"StandardMessage", L"Replaced"}, {L"Search", L"dogs"}});
  // For a named host the first entry wins, so 4 stays and 16 has no effect, while for "*" the last
  // one wins and 32 replaces 2.
  EXPECT_EQ(u.GetQuadOverrideFlags(L"news.example"), 4);
  EXPECT_EQ(u.GetQuadOverrideFlags(L"other.example"), 32);
  CString query, message, url;
  bool adult = false;
  // Rule 2 kept its old words, so "dogs" finds nothing and "lions" still does.
  EXPECT_FALSE(u.GetSearchChecker().MatchSearch(L"dogs", query, message, url, adult, false));
  ASSERT_TRUE(u.GetSearchChecker().MatchSearch(L"lions", query, message, url, adult, false));
  EXPECT_EQ(message, L"Big cats live here");
}

// Records what the universe hands to the emote keeper.
struct RecordingEmotes : IUniverseAvatarEmotes {
  // The record is static because the universe owns the keeper and destroys it, and the test reads
  // the record after that.
  static inline std::vector<std::pair<std::wstring, std::wstring>> received;
  void SetParam(const wchar_t* name, const wchar_t* value) override { received.emplace_back(name, value); }
};

TEST(UniverseAvatarEmotes, SetGoesToTheRegisteredKeeper) {
  {
    CUniverse withoutKeeper;
    EXPECT_EQ(withoutKeeper.GetAvatarEmotesMgr(), nullptr);
    // With no keeper the set has nowhere to go; its parameters must be dropped without harm.
    Params(withoutKeeper, L"AvatarEmotes", {{L"wave", L"waves"}});
  }
  CUniverse::SetAvatarEmotesFactory([]() -> std::unique_ptr<IUniverseAvatarEmotes> {
    return std::make_unique<RecordingEmotes>();
  });
  RecordingEmotes::received.clear();
  {
    CUniverse u;
    EXPECT_NE(u.GetAvatarEmotesMgr(), nullptr);
    Params(u, L"avataremotes", {{L"wave", L"waves"}, {L"nod", L""}, {L"bow", L"bows"}});
  }
  // The factory is shared by all universes, so it is removed again for the tests that follow.
  CUniverse::SetAvatarEmotesFactory(nullptr);
  // "nod" is missing because its value is empty, and the lower-case set name above was accepted.
  EXPECT_EQ(RecordingEmotes::received,
            (std::vector<std::pair<std::wstring, std::wstring>>{{L"wave", L"waves"}, {L"bow", L"bows"}}));
}

// Names and member addresses are gathered in sets, so an entry repeated in place of another makes
// a count fall short. The total of 96 is 56 + 40, which also proves that the two tables share no
// name.
TEST(UniverseCity, AttributeTablesNameEveryFieldOnce) {
  const CUniverseCity city;
  std::set<std::string> names;
  std::set<const void*> ints, floats;
  for (const auto& field : CUniverseCity::kIntAttributes) {
    names.insert(field.name);
    ints.insert(&(city.*field.member));
  }
  for (const auto& field : CUniverseCity::kFloatAttributes) {
    names.insert(field.name);
    floats.insert(&(city.*field.member));
  }
  EXPECT_EQ(ints.size(), 56u);
  EXPECT_EQ(floats.size(), 40u);
  EXPECT_EQ(names.size(), 96u);
  EXPECT_STREQ(CUniverseCity::kIntAttributes[0].name, "CityId");
  EXPECT_STREQ(CUniverseCity::kIntAttributes[55].name, "CityEntryDelay");
  EXPECT_STREQ(CUniverseCity::kFloatAttributes[39].name, "CityEntryDelaySelectionRadius");
}

TEST(UniverseSingleton, OneInstanceWithDefaults) {
  CUniverse* universe = CUniverse::GetInstance();
  EXPECT_EQ(universe, CUniverse::GetInstance());
  EXPECT_EQ(universe->GetGeneralParams().GetIntParam(Vekra::GUP_HistoryMenu_MaxCities), 15);
  EXPECT_FALSE(universe->IsUniverseChecked());
  // The instance lives for the whole process, so it is destroyed here instead of being left to
  // later tests.
  CUniverse::DestroyInstance();
}

}  // namespace
