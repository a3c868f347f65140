/*
 * Checks the matching of typed search words against numbered redirect rules. A rule is built
 * between BeginRule and EndRule, with the setters filling in the current one. MatchSearch then
 * splits the typed text into words and goes through the finished rules in number order, removing
 * each rule's ignored words before trying its phrases. On a hit it fills in the phrase, message,
 * URL and adult flag. The word hash and the stored phrase lists are also checked directly.
 */
#include "net/search_checker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/convert.h"

namespace {

// One rule in short form. With complete set to false, Define never calls EndRule and the rule
// stays unfinished.
struct Rule {
  std::int32_t number;
  const wchar_t* search;
  const wchar_t* ignore;  // may be null
  bool adult = false;
  bool complete = true;
};

// Follows the order the checker needs: BeginRule opens the rule, the setters act on it, EndRule
// files it. Message and URL are derived from the number, so a test can tell which rule matched. A
// failed assertion here leaves only this helper, not the calling test.
void Define(CSearchChecker& checker, const Rule& rule) {
  ASSERT_TRUE(checker.BeginRule(rule.number, L"Search" + CString(std::to_wstring(rule.number))));
  checker.SetStandardMessage(L"message " + CString(std::to_wstring(rule.number)));
  checker.SetStandardURL(L"http://rule" + CString(std::to_wstring(rule.number)) + L".example/");
  checker.AddSearchPhrases(rule.search);
  if (rule.ignore) checker.AddIgnorePhrases(rule.ignore);
  checker.SetIsAdult(rule.adult);
  if (rule.complete) checker.EndRule();
}

// Expected values worked out with Python over the UTF-16 form of each word.
TEST(SearchWordHash, RotatesAndAddsUtf16Units) {
  // Each step rotates the hash left by four bits and adds the next unit. For "lions": 0x6c, 0x729,
  // 0x72ff, 0x7305e, 0x730653. The last case is the pair D83D DE00, and 0xd83d0 + 0xde00 gives
  // 0xe61d0.
  const struct {
    const wchar_t* word;
    std::uint32_t hash;
  } cases[] = {
      {L"", 0u},
      {L"lions", 0x730653u},
      {L"abcdefghij", 0x9abce572u},  // past eight units the rotation wraps
      {L"zzzzzzzzzz", 0x22222a3cu},
      {L"\U0001F600", 0xe61d0u},    // a character beyond the basic plane counts as two units
  };
  for (const auto& c : cases) EXPECT_EQ(SearchWordHash(c.word), c.hash) << plat::WideToUtf8(c.word);
}

// Case, word order, repeated words and surplus separators do not matter, but every word of a
// phrase must be present as a whole word. So "big dogs" misses "big cats", and "lion" misses
// "lions".
TEST(SearchChecker, MatchesPhrasesWithAllTheirWords) {
  CSearchChecker checker;
  Define(checker, {1, L"big cats, lions", nullptr});
  const struct {
    const wchar_t* typed;
    const wchar_t* query;  // null: no hit
  } cases[] = {
      {L"Lions:and tigers", L"lions"},
      {L"cats BIG", L"big cats"},
      {L"big  cats;cats", L"big cats"},
      {L"big dogs", nullptr},
      {L"lion", nullptr},
      {L" ,;: ", nullptr},
      {L"", nullptr},
  };
  for (const auto& c : cases) {
    CString query = L"kept", message, url;
    // Starts as true so that the check after a hit proves MatchSearch wrote false.
    bool adult = true;
    const bool hit = checker.MatchSearch(c.typed, query, message, url, adult, false);
    EXPECT_EQ(hit, c.query != nullptr) << plat::WideToUtf8(c.typed);
    if (!hit) continue;
    EXPECT_EQ(query, c.query);
    // These are checked only after a hit; the test makes no demand on the out values after a miss.
    EXPECT_EQ(message, L"message 1");
    EXPECT_EQ(url, L"http://rule1.example/");
    EXPECT_FALSE(adult);
  }
}

TEST(SearchChecker, IgnoredWords) {
  CSearchChecker checker;
  // The rule also has the phrase "free lions", which can never match here because "free" is
  // removed first.
  Define(checker, {1, L"lions, free lions", L"free, cheap stuff"});
  CString query, message, url;
  bool adult = false;
  EXPECT_FALSE(checker.MatchSearch(L"free", query, message, url, adult, false));
  ASSERT_TRUE(checker.MatchSearch(L"free lions", query, message, url, adult, false));
  EXPECT_EQ(query, L"lions");  // "free" was removed before the phrases were tried
  // An ignore phrase counts only when all its words were typed.
  ASSERT_TRUE(checker.MatchSearch(L"cheap lions", query, message, url, adult, false));
  EXPECT_EQ(query, L"lions");
  // Both words of the ignore phrase are present this time, so both are removed and nothing is left
  // to match.
  EXPECT_FALSE(checker.MatchSearch(L"cheap stuff", query, message, url, adult, false));
}

TEST(SearchChecker, RulesInNumberOrderShareTheRemovedWords) {
  CSearchChecker checker;
  // Defined out of order; rule 1 ignores what rule 2 looks for.
  Define(checker, {2, L"lions", nullptr});
  // For "lions" alone, rule 1 goes first, removes the word and finds no tigers; the removal lasts,
  // so rule 2 has nothing left. With "lions tigers", rule 1 still finds its own phrase.
  Define(checker, {1, L"tigers", L"lions"});
  CString query, message, url;
  bool adult = false;
  EXPECT_FALSE(checker.MatchSearch(L"lions", query, message, url, adult, false));
  ASSERT_TRUE(checker.MatchSearch(L"lions tigers", query, message, url, adult, false));
  EXPECT_EQ(message, L"message 1");
}

// Both rules look for the same word, so rule 1 wins by its number until the last argument excludes
// adult rules and rule 2 gets its turn.
TEST(SearchChecker, AdultRulesAreSkippedOnRequest) {
  CSearchChecker checker;
  Define(checker, {1, L"lions", nullptr, true});
  Define(checker, {2, L"lions", nullptr, false});
  CString query, message, url;
  bool adult = false;
  ASSERT_TRUE(checker.MatchSearch(L"lions", query, message, url, adult, false));
  EXPECT_TRUE(adult);
  EXPECT_EQ(message, L"message 1");
  ASSERT_TRUE(checker.MatchSearch(L"lions", query, message, url, adult, true));
  EXPECT_FALSE(adult);
  EXPECT_EQ(message, L"message 2");
}

TEST(SearchChecker, IncompleteAndDuplicateRules) {
  CSearchChecker checker;
  // Without EndRule the rule is not consulted, even though its phrases were set.
  Define(checker, {1, L"lions", nullptr, false, false});
  CString query, message, url;
  bool adult = false;
  EXPECT_FALSE(checker.MatchSearch(L"lions", query, message, url, adult, false));

  // A rule of a taken number is built and thrown away; the first one is consulted.
  Define(checker, {2, L"tigers", nullptr});
  Define(checker, {2, L"bears", nullptr});
  EXPECT_FALSE(checker.MatchSearch(L"bears", query, message, url, adult, false));
  EXPECT_TRUE(checker.MatchSearch(L"tigers", query, message, url, adult, false));

  // Setters without a current rule change nothing.
  checker.SetStandardMessage(L"stray");
  checker.AddSearchPhrases(L"stray");
  EXPECT_FALSE(checker.MatchSearch(L"stray", query, message, url, adult, false));
}

// Phrases are separated by commas and words by blanks. Empty pieces between commas are dropped,
// and words are stored in lower case with their hash. The second call appends to the list, so the
// three phrases are "big cats", "lions" and "tigers".
TEST(SearchChecker, PhraseListsSplitAtCommasAndBlanks) {
  CSearchChecker checker;
  ASSERT_TRUE(checker.BeginRule(1, L"Search1"));
  checker.AddSearchPhrases(L" Big  Cats ,, ,lions");
  checker.AddSearchPhrases(L"tigers");
  checker.EndRule();
  const CSearchRedirect& rule = *checker.GetRules().at(1);
  ASSERT_EQ(rule.SearchPhrases.size(), 3u);
  ASSERT_EQ(rule.SearchPhrases[0].size(), 2u);
  EXPECT_EQ(rule.SearchPhrases[0][0].Text, L"big");
  EXPECT_EQ(rule.SearchPhrases[0][1].Text, L"cats");
  EXPECT_EQ(rule.SearchPhrases[0][1].Hash, SearchWordHash(L"cats"));
  EXPECT_EQ(rule.SearchPhrases[2][0].Text, L"tigers");
}

}  // namespace
