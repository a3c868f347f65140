/*
 * Turns chat texts into emotes. Words and emote definitions arrive separately, in either order,
 * and BuildCommandMap joins them into m_commands, which the text matching, FindAllowedWord and
 * ListEmoteWords read; GetWordForEmote reads the raw words instead. The entries of m_commands
 * point at emotes that m_emotes owns, so Clear empties both together. The words outlive Clear, so
 * adding definitions and building again restores the matching.
 */
#include "avatars/avatar_emotes_mgr.h"

#include <algorithm>
#include <cwctype>

#include "ifd/comment_attrib.h"

namespace Vekra {

namespace {

bool IsBlank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::wstring TrimBlanks(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::wstring ToLower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

std::wstring Normalize(const std::wstring& word) { return ToLower(TrimBlanks(word)); }

// The characters that may stand next to a chat word.
bool IsSeparator(wchar_t c) { return c == L' ' || c == L'.' || c == L',' || c == L'!' || c == L'?'; }

}  // namespace

// ---- CAvatarEmote ----

CAvatarEmote::CAvatarEmote(const wchar_t* name) : m_name(name ? name : L"") {}

CAvatarEmote::~CAvatarEmote() = default;

void CAvatarEmote::AddDefinition(std::int32_t avatarId, const boost::shared_ptr<AVD::CEmote>& definition) {
  // Null is kept out here because IsAttitude and IsAllowed dereference the first entry with no
  // test of their own.
  if (definition) m_definitions.emplace(avatarId, definition);
}

bool CAvatarEmote::GetDefinition(std::int32_t avatarId, boost::shared_ptr<AVD::CEmote>& out) const {
  const auto it = m_definitions.find(avatarId);
  if (it == m_definitions.end()) return false;
  out = it->second;
  return true;
}

bool CAvatarEmote::IsAttitude() const { return !m_definitions.empty() && m_definitions.begin()->second->Attitude; }

bool CAvatarEmote::IsAllowed(const AVD::CLimitManager* userLimits) const {
  if (!userLimits) return true;
  return !m_definitions.empty() && m_definitions.begin()->second->Matches(*userLimits);
}

// ---- CAvatarEmotesMgr ----

CAvatarEmotesMgr::CAvatarEmotesMgr() { Clear(); }

CAvatarEmotesMgr::~CAvatarEmotesMgr() { Clear(); }

void CAvatarEmotesMgr::SetParam(const wchar_t* name, const wchar_t* value) { AddWord(name, value); }

void CAvatarEmotesMgr::AddWord(const wchar_t* word, const wchar_t* emoteName) {
  if (!word || !emoteName || !*word || !*emoteName) return;
  m_words.emplace(word, CString(emoteName));
}

void CAvatarEmotesMgr::AddEmoteDefinition(std::int32_t avatarId, const boost::shared_ptr<AVD::CEmote>& definition) {
  if (!definition) return;
  const std::wstring& name = definition->AnimationName;
  auto it = m_emotes.find(name);
  // Each emote is a separate heap object, so pointers already in m_commands stay valid while
  // further names are added.
  if (it == m_emotes.end()) it = m_emotes.emplace(name, std::make_unique<CAvatarEmote>(name.c_str())).first;
  it->second->AddDefinition(avatarId, definition);
}

void CAvatarEmotesMgr::BuildCommandMap() {
  for (const auto& [word, emoteName] : m_words) {
    // Emote names must match exactly, case included; only the words are normalized. A word without
    // an emote is passed over before it can take the key, so a later spelling of the same word may
    // still claim it.
    const auto emote = m_emotes.find(emoteName.str());
    if (emote == m_emotes.end()) continue;
    std::wstring key = Normalize(word);
    // A word of blanks alone would stand next to any separator at the end of a chat text.
    if (key.empty()) continue;
    // Spellings that normalize alike compete, and the first by code unit wins: with "/Wave" and
    // "/wave" both naming known emotes, 'W' sorts before 'w', so "/Wave" decides the emote of the
    // key "/wave".
    m_commands.emplace(std::move(key), emote->second.get());
  }
}

CAvatarEmote* CAvatarEmotesMgr::FindCommand(const CString& text, CString& word) const {
  if (text.IsEmpty() || text[0] != L'/') return nullptr;
  // Only the end is trimmed: "/wave  " finds the key "/wave", while " /wave" was already turned
  // away by the test above.
  std::wstring key = text.str();
  while (!key.empty() && IsBlank(key.back())) key.pop_back();
  const auto it = m_commands.find(key);
  if (it == m_commands.end()) return nullptr;
  word = CString(it->first);
  return it->second;
}

CAvatarEmote* CAvatarEmotesMgr::FindEmoteWord(const CString& text, CString& word) const {
  if (text.IsEmpty()) return nullptr;
  // Reversed, so that the first occurrence found is the last one in the text.
  std::wstring t = ToLower(TrimBlanks(text.str()));
  std::reverse(t.begin(), t.end());
  std::size_t best = t.size();
  CAvatarEmote* result = nullptr;
  for (const auto& [key, emote] : m_commands) {
    if (key.empty() || key[0] == L'/') continue;
    const std::wstring reversed(key.rbegin(), key.rend());
    // For "hi, wave!" the reversed text is "!evaw ,ih" and the key "wave" becomes "evaw", found at
    // i = 1. t[0] is '!' and t[5] is ' ', both separators, so the word counts and best becomes 1.
    const std::size_t i = t.find(reversed);
    // On equal positions the key earlier in the map stays, not the longer one: for "good bye" with
    // the keys "bye" and "good bye" the result is "bye".
    if (i == std::wstring::npos || i >= best) continue;
    if (i > 0 && !IsSeparator(t[i - 1])) continue;
    const std::size_t before = i + key.size();
    // This is the character that precedes the word in the unreversed text. In "/wave" it is '/',
    // no separator, so the plain word "wave" is not found there.
    if (before < t.size() && !IsSeparator(t[before])) continue;
    result = emote;
    word = CString(key);
    best = i;
    if (i == 0) break;
  }
  return result;
}

CAvatarEmote* CAvatarEmotesMgr::FindEmoteInText(const CString& text, CString& word) const {
  if (CAvatarEmote* command = FindCommand(text, word)) return command;
  return FindEmoteWord(text, word);
}

bool CAvatarEmotesMgr::IsEmoteCommand(const CString& text) const {
  CString word;
  return FindCommand(text, word) != nullptr;
}

bool CAvatarEmotesMgr::FindAllowedWord(const CString& word, const AVD::CLimitManager* userLimits, bool& isAttitude,
                                       bool& known) const {
  known = false;
  // IsAllowed lets everything through when there are no limits, so that case is ruled out here
  // first.
  if (!userLimits) return false;
  for (const auto& [key, emote] : m_commands) {
    if (!emote || !IFD::EqualsNoCase(key.c_str(), word.GetString())) continue;
    known = true;
    if (emote->IsAllowed(userLimits)) {
      // Written only on success; with a false result it keeps the caller's value.
      isAttitude = emote->IsAttitude();
      return true;
    }
  }
  return false;
}

void CAvatarEmotesMgr::ListEmoteWords(bool commandsOnly, bool attitudes, std::vector<CString>& out,
                                      const AVD::CLimitManager* userLimits) const {
  if (!userLimits) return;
  for (const auto& [key, emote] : m_commands) {
    if (!emote || emote->IsAttitude() != attitudes || !emote->IsAllowed(userLimits)) continue;
    if (commandsOnly) {
      const std::size_t first = key.find_first_not_of(L' ');
      if (first == std::wstring::npos || key[first] != L'/') continue;
    }
    out.emplace_back(key);
  }
}

CString CAvatarEmotesMgr::GetWordForEmote(const CString& emoteName) const {
  for (const auto& [word, name] : m_words) {
    if (name == emoteName) return CString(word);
  }
  return CString();
}

void CAvatarEmotesMgr::Clear() {
  // The commands go first, since they hold raw pointers into the emotes freed next.
  m_commands.clear();
  m_emotes.clear();
}

bool CAvatarEmotesMgr::IsSlashWord(const CString& word) { return !word.IsEmpty() && word[0] == L'/'; }

bool CAvatarEmotesMgr::GetEmoteDefinition(const CAvatarEmote* emote, std::int32_t avatarId,
                                          boost::shared_ptr<AVD::CEmote>& out) {
  return emote && emote->GetDefinition(avatarId, out);
}

void CAvatarEmotesMgr::FillEmoteMessage(const CString& name, CString& message) {
  message.Replace(L"%1", name.GetString());
}

CAvatarEmotesMgr* CAvatarEmotesMgr::GetUniverseEmotes() {
  return dynamic_cast<CAvatarEmotesMgr*>(CUniverse::GetInstance()->GetAvatarEmotesMgr());
}

void RegisterAvatarEmotesWithUniverse() {
  CUniverse::SetAvatarEmotesFactory([]() -> std::unique_ptr<IUniverseAvatarEmotes> {
    return std::make_unique<CAvatarEmotesMgr>();
  });
}

}  // namespace Vekra
