// The search rules of the universe: numbered rules, each with trigger phrases, phrases whose
// words are ignored, and the message and link that the "Search redirect" dialog shows. The
// universe reader defines them; the search box asks whether typed text hits one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/text/cstring.h"

// A lower-cased word and the hash it is compared by.
struct CSearchWord {
  CString Text;
  std::uint32_t Hash = 0;
};

using CSearchPhrase = std::vector<CSearchWord>;

// The hash of a word: over its UTF-16 code units, rotate left by 4 and add the unit.
std::uint32_t SearchWordHash(const CString& word);

class CSearchRedirect {
public:
  virtual ~CSearchRedirect() = default;

  // On a hit: `query` is the phrase that hit, words joined by single spaces, and the message and
  // link are the rule's. Words of the rule's matched ignore phrases are removed from `words`,
  // and stay removed for the rules tested after this one.
  bool Match(std::vector<CSearchWord>& words, CString& query, CString& message, CString& url) const;

  std::int32_t Number = 0;
  CString Name;
  CString StandardMessage;
  CString StandardURL;
  bool Complete = false;
  bool IsAdult = false;
  std::vector<CSearchPhrase> SearchPhrases;
  std::vector<CSearchPhrase> IgnorePhrases;
};

class CSearchChecker {
public:
  CSearchChecker() = default;
  CSearchChecker(const CSearchChecker&) = delete;
  CSearchChecker& operator=(const CSearchChecker&) = delete;
  virtual ~CSearchChecker() = default;

  // Definition, in the reader's order: BeginRule, the setters, EndRule. A rule whose number is
  // already stored is built but never consulted; the setters do nothing without a current rule.
  bool BeginRule(std::int32_t number, const CString& name);
  void SetStandardMessage(const CString& text);
  void SetStandardURL(const CString& text);
  // "big cats, lions": phrases split at commas, words at blanks; several calls accumulate.
  void AddSearchPhrases(const CString& text);
  void AddIgnorePhrases(const CString& text);
  void SetIsAdult(bool isAdult);
  void EndRule();

  // Whether the typed text hits a rule, visited in ascending number; adult rules are skipped
  // when `skipAdult` is set. On a hit fills the outputs and gives true.
  bool MatchSearch(const CString& typed, CString& query, CString& message, CString& url, bool& isAdult,
                   bool skipAdult);

  const std::map<std::int32_t, std::unique_ptr<CSearchRedirect>>& GetRules() const { return m_rules; }

private:
  std::map<std::int32_t, std::unique_ptr<CSearchRedirect>> m_rules;
  CSearchRedirect* m_current = nullptr;
  std::unique_ptr<CSearchRedirect> m_unstored;  // the current rule when its number was taken
};
