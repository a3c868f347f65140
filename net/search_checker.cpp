/*
 * Builds search rules from comma-separated phrases and tests typed text against them. Rule texts
 * and typed text both pass through MakeWord, so they are lower-cased and hashed alike, and
 * matching then compares hashes alone. The setters write through a pointer to the current rule,
 * which is valid from BeginRule to EndRule. MatchSearch hands one word list from rule to rule, so
 * what one rule removes is gone for the next.
 */
#include "net/search_checker.h"

#include <algorithm>
#include <set>
#include <string>

#include "platform/text/convert.h"

namespace {

CSearchWord MakeWord(CString text) {
  text.MakeLower();
  const std::uint32_t hash = SearchWordHash(text);
  return CSearchWord{std::move(text), hash};
}

// The pieces of `text` between any of the separators, empty ones skipped.
std::vector<std::wstring> Split(const std::wstring& text, const wchar_t* separators) {
  std::vector<std::wstring> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator the end is the text's size, and the next start lies past it,
    // which ends the loop. "a,,b" gives "a" and "b".
    const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::vector<CSearchPhrase> ParsePhrases(const CString& text) {
  std::vector<CSearchPhrase> phrases;
  for (const std::wstring& part : Split(text.str(), L",")) {
    CSearchPhrase phrase;
    for (const std::wstring& word : Split(part, L" ")) phrase.push_back(MakeWord(CString(word)));
    // An empty phrase must not be stored: AllWordsIn holds for it, so it would hit on whatever was
    // typed.
    if (!phrase.empty()) phrases.push_back(std::move(phrase));
  }
  return phrases;
}

bool Contains(const std::vector<CSearchWord>& words, std::uint32_t hash) {
  return std::any_of(words.begin(), words.end(), [hash](const CSearchWord& w) { return w.Hash == hash; });
}

bool AllWordsIn(const CSearchPhrase& phrase, const std::vector<CSearchWord>& words) {
  // Order and extra words do not matter: "big cats" matches the typed "cats that are big".
  return std::all_of(phrase.begin(), phrase.end(), [&](const CSearchWord& w) { return Contains(words, w.Hash); });
}

}  // namespace

std::uint32_t SearchWordHash(const CString& word) {
  std::uint32_t hash = 0;
  // The top four bits wrap round to the bottom. For "ab": 0x61, then 0x610 + 0x62 = 0x672.
  for (char16_t unit : plat::WideToUtf16(word.view())) hash = ((hash << 4) | (hash >> 28)) + unit;
  return hash;
}

bool CSearchRedirect::Match(std::vector<CSearchWord>& words, CString& query, CString& message, CString& url) const {
  if (!Complete) return false;
  // Gathered from all ignore phrases before anything is removed, so overlapping ones both count:
  // "new york" and "york city" together remove all of "new york city".
  std::vector<CSearchWord> ignored;
  for (const CSearchPhrase& phrase : IgnorePhrases)
    if (AllWordsIn(phrase, words)) ignored.insert(ignored.end(), phrase.begin(), phrase.end());
  std::erase_if(words, [&](const CSearchWord& w) { return Contains(ignored, w.Hash); });
  if (words.empty()) return false;

  // Cleared even when no phrase hits, so the result decides whether `query` means anything.
  query.Empty();
  const auto hit = std::find_if(SearchPhrases.begin(), SearchPhrases.end(),
                                [&](const CSearchPhrase& phrase) { return AllWordsIn(phrase, words); });
  if (hit == SearchPhrases.end()) return false;
  for (const CSearchWord& word : *hit) {
    if (!query.IsEmpty()) query += L' ';
    query += word.Text;
  }
  message = StandardMessage;
  url = StandardURL;
  return true;
}

bool CSearchChecker::BeginRule(std::int32_t number, const CString& name) {
  auto rule = std::make_unique<CSearchRedirect>();
  rule->Number = number;
  rule->Name = name;
  m_current = rule.get();
  // The first rule with a number wins. A later one is parked in m_unstored, so the setters still
  // have a target.
  if (m_rules.count(number)) {
    m_unstored = std::move(rule);
  } else {
    m_unstored.reset();
    m_rules.emplace(number, std::move(rule));
  }
  return true;
}

void CSearchChecker::SetStandardMessage(const CString& text) {
  if (m_current) m_current->StandardMessage = text;
}

void CSearchChecker::SetStandardURL(const CString& text) {
  if (m_current) m_current->StandardURL = text;
}

void CSearchChecker::AddSearchPhrases(const CString& text) {
  if (!m_current) return;
  for (CSearchPhrase& phrase : ParsePhrases(text)) m_current->SearchPhrases.push_back(std::move(phrase));
}

void CSearchChecker::AddIgnorePhrases(const CString& text) {
  if (!m_current) return;
  for (CSearchPhrase& phrase : ParsePhrases(text)) m_current->IgnorePhrases.push_back(std::move(phrase));
}

void CSearchChecker::SetIsAdult(bool isAdult) {
  if (m_current) m_current->IsAdult = isAdult;
}

void CSearchChecker::EndRule() {
  if (m_current) m_current->Complete = true;
  // The pointer may refer to the rule in m_unstored, so it is cleared before that rule is freed.
  m_current = nullptr;
  m_unstored.reset();
}

bool CSearchChecker::MatchSearch(const CString& typed, CString& query, CString& message, CString& url, bool& isAdult,
                                 bool skipAdult) {
  std::set<std::wstring> distinct;
  // Lower-cased before the insert, so "Cat cat" counts as one word.
  for (const std::wstring& piece : Split(typed.str(), L" ,;:")) distinct.insert(CString(piece).MakeLower().str());
  std::vector<CSearchWord> words;
  for (const std::wstring& piece : distinct) words.push_back(MakeWord(CString(piece)));
  if (words.empty()) return false;

  for (const auto& [number, rule] : m_rules) {
    // Skipped before Match, so its ignore phrases remove nothing from `words` either.
    if (rule->IsAdult && skipAdult) continue;
    if (rule->Match(words, query, message, url)) {
      isAdult = rule->IsAdult;
      return true;
    }
  }
  return false;
}
