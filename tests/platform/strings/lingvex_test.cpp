/*
 * Checks that the string table gives five non-empty texts for each language it holds, and that a
 * locale name, an unknown name or the environment leads to the expected table. The chosen language
 * is static state shared by all callers, so a test sets it before reading texts and the fixture
 * drops the choice afterwards.
 */
#include "platform/strings/lingvex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class Lingvex : public testing::Test {
protected:
  void TearDown() override { CLingvex::SetLanguage(nullptr); }
};

TEST_F(Lingvex, EveryLanguageHoldsTheFiveTexts) {
  for (std::size_t i = 0; i < plat::strings::kLingvexTableCount; ++i) {
    const char* language = plat::strings::kLingvexTables[i].language;
    CLingvex::SetLanguage(language);
    ASSERT_STREQ(CLingvex::GetLanguage(), language);
    for (int id = 0; id <= 4; ++id) {
      CString text;
      EXPECT_TRUE(CLingvex::GetString(static_cast<enumLangStringTable>(id), text)) << language << id;
      EXPECT_FALSE(text.IsEmpty()) << language << id;
      // The two log lines are followed by a nick name.
      if (id <= 1) {
        EXPECT_EQ(text.str().back(), L' ') << language << id;
      }
    }
  }
}

TEST_F(Lingvex, TheLocaleChoosesTheTableAndUnknownIdsReadEmpty) {
  CString english, german;
  CLingvex::SetLanguage("en_GB.UTF-8");
  ASSERT_TRUE(CLingvex::GetString(LS_LeaderRequestRefused, english));
  // Only the language part counts: territory and modifier are dropped, so de_AT@euro reads as de.
  CLingvex::SetLanguage("de_AT@euro");
  EXPECT_STREQ(CLingvex::GetLanguage(), "de");
  ASSERT_TRUE(CLingvex::GetString(LS_LeaderRequestRefused, german));
  EXPECT_NE(english, german);
  EXPECT_NE(german.str().find(L"\u00fc"), std::wstring::npos);  // UTF-8 of the table decoded

  CLingvex::SetLanguage("xx");
  EXPECT_STREQ(CLingvex::GetLanguage(), "en");

  // Without a choice the environment decides; LANGUAGE lists languages by preference.
  const char* saved = std::getenv("LANGUAGE");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string kept = saved ? saved : "";
  // xx has no table and is passed over, de_CH reduces to de, and en is not reached.
  setenv("LANGUAGE", "xx:de_CH:en", 1);
  CLingvex::SetLanguage(nullptr);
  EXPECT_STREQ(CLingvex::GetLanguage(), "de");
  if (saved) setenv("LANGUAGE", kept.c_str(), 1); else unsetenv("LANGUAGE");

  // Starting with text shows that a failed lookup clears the output.
  CString text = L"before";
  EXPECT_FALSE(CLingvex::GetString(static_cast<enumLangStringTable>(5), text));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(CLingvex::GetString(static_cast<enumLangStringTable>(-1), text));
}

}  // namespace
