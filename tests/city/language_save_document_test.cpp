// The saved language definitions read by the real parser, and the availability they give the
// versions of the user's language definition.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "city/city_xml_errors.h"
#include "city/language_save_document.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "core/settings.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

class LanguageSaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterCityXmlNameTables();
    CSavedLanguages::Clear();
    // A document of any kind but the general one needs a target; the saved list has no city.
    GetCityDocumentReader().SetTargetObject(this);
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    CUniverse::GetInstance()->Clear();
  }
  void TearDown() override {
    CVekXMLParser::SetDocumentReader(nullptr);
    GetCityDocumentReader().SetTargetObject(nullptr);
    CSavedLanguages::Clear();
    CUniverse::GetInstance()->Clear();
  }
  static bool Parse(const std::string& text) {
    SetXmlDocumentKind(kXmlDocumentKindLanguageSave);
    const bool ok = CVekXMLParser::GetInstance()->ParseBuffer(text);
    SetXmlDocumentKind(kXmlDocumentKindNone);
    return ok;
  }
};

TEST_F(LanguageSaveTest, SavedIdsMarkTheUserLanguagesVersions) {
  ASSERT_TRUE(Parse(R"(<?xml version="1.0"?>
<LanguageDefinitionList>
  <LanguageDefinitionSave LanguageId="1031"/>
  <LanguageDefinitionSave LanguageId="1036"/>
  <LanguageDefinitionSave/>
  <Other LanguageId="1040"/>
</LanguageDefinitionList>)"));
  EXPECT_EQ(CSavedLanguages::Get(), (std::set<std::int32_t>{0, 1031, 1036}));

  CUniverse& universe = *CUniverse::GetInstance();
  CLanguageDefinition english{1033, L"en", {}};
  for (std::int32_t language : {1031, 1033, 1036, 1040}) english.AddVersion({language, L"name", true});
  ASSERT_TRUE(universe.AddLanguageDefinition(english));
  // No definition of the user's language: nothing changes and the saved set stays.
  EXPECT_FALSE(ApplySavedLanguages(universe, 1049));
  EXPECT_EQ(CSavedLanguages::Get().size(), 3u);

  ASSERT_TRUE(ApplySavedLanguages(universe, 1033));
  const auto& versions = universe.GetLanguageDefinitions().at(1033).Versions;
  EXPECT_TRUE(versions.at(1031).Available);
  EXPECT_TRUE(versions.at(1033).Available) << "the user's own language";
  EXPECT_TRUE(versions.at(1036).Available);
  EXPECT_FALSE(versions.at(1040).Available);
  EXPECT_TRUE(CSavedLanguages::Get().empty());
}

// The file of the setting "LanguagesPath" read as the saved list; read as a general document the
// same file would save nothing.
TEST_F(LanguageSaveTest, TheSavedLanguageFileIsReadAsTheSavedList) {
  vektest::TempDir temp;
  const std::string path = (temp.path() / "Languages.xml").string();
  vektest::WriteFile(path, R"(<?xml version="1.0"?>
<LanguageDefinitionList><LanguageDefinitionSave LanguageId="1031"/></LanguageDefinitionList>)");
  const CString wide(plat::Utf8ToWide(path).c_str());
  ASSERT_TRUE(CVekXMLParser::GetInstance()->ParseFile(wide));
  EXPECT_TRUE(CSavedLanguages::Get().empty());

  CVekSettings& settings = *CVekSettings::GetInstance();
  const CString before = settings.GetText(VS_LanguagesPath);
  settings.SetText(VS_LanguagesPath, wide);
  EXPECT_TRUE(ReadSavedLanguages());
  settings.SetText(VS_LanguagesPath, before);
  EXPECT_EQ(CSavedLanguages::Get(), std::set<std::int32_t>{1031});

  CSavedLanguages::Clear();
  EXPECT_FALSE(ReadSavedLanguages(CString(plat::Utf8ToWide((temp.path() / "none.xml").string()).c_str())));
  EXPECT_FALSE(ReadSavedLanguages(CString()));
}

}  // namespace
