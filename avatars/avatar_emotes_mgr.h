// The emote table. It gathers the emote definitions of all avatar definitions by emote name,
// keeps the universe's "AvatarEmotes" set as chat word -> emote name, and from both builds the
// commands map (normalized word -> emote) through which chat texts are matched.
//
// A word that begins with "/" is a command: it matches only a chat text that is the command
// itself. Any other word matches where it stands as a whole word in a chat text. Words are
// normalized with the C library's iswspace and towlower, so under the program's locale. Maps are
// ordered by code unit and keep their first entry of a key. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "avatars/avatar_definitions.h"
#include "net/universe.h"
#include "platform/text/cstring.h"

namespace Vekra {

// One emote name with its definitions by avatar definition id. Its attitude flag and its limits
// are those of the lowest avatar definition id, whichever avatar the user wears.
class CAvatarEmote {
public:
  explicit CAvatarEmote(const wchar_t* name = nullptr);
  virtual ~CAvatarEmote();
  CAvatarEmote(const CAvatarEmote&) = delete;
  CAvatarEmote& operator=(const CAvatarEmote&) = delete;

  // The first definition of an avatar definition id stays; an empty pointer is ignored.
  void AddDefinition(std::int32_t avatarId, const boost::shared_ptr<AVD::CEmote>& definition);
  bool GetDefinition(std::int32_t avatarId, boost::shared_ptr<AVD::CEmote>& out) const;
  bool IsAttitude() const;
  // True without user limits; false when there is no definition.
  bool IsAllowed(const AVD::CLimitManager* userLimits) const;

  const CString& GetName() const { return m_name; }
  const std::map<std::int32_t, boost::shared_ptr<AVD::CEmote>>& GetDefinitions() const { return m_definitions; }

private:
  CString m_name;
  std::map<std::int32_t, boost::shared_ptr<AVD::CEmote>> m_definitions;
};

class CAvatarEmotesMgr : public IUniverseAvatarEmotes {
public:
  CAvatarEmotesMgr();
  ~CAvatarEmotesMgr() override;
  CAvatarEmotesMgr(const CAvatarEmotesMgr&) = delete;
  CAvatarEmotesMgr& operator=(const CAvatarEmotesMgr&) = delete;

  // The universe's "AvatarEmotes" parameters arrive here; the same as AddWord.
  void SetParam(const wchar_t* name, const wchar_t* value) override;

  // Both texts given and not empty; a word already present keeps its first emote name.
  void AddWord(const wchar_t* word, const wchar_t* emoteName);
  // Files the definition under its AnimationName.
  void AddEmoteDefinition(std::int32_t avatarId, const boost::shared_ptr<AVD::CEmote>& definition);
  // Runs once the universe and the avatar definitions are loaded; only then do the matching,
  // checking and listing below find anything. A second call adds only what is new.
  void BuildCommandMap();

  // A text that begins with "/" and, without its trailing blanks, is a command as the map holds
  // it (lower case). Null when it is none; `word` then stays as it was.
  CAvatarEmote* FindCommand(const CString& text, CString& word) const;
  // The chat word that ends nearest to the end of the text, standing between separators
  // (" .,!?") or the text's ends. Only the last occurrence of each word is looked at.
  CAvatarEmote* FindEmoteWord(const CString& text, CString& word) const;
  CAvatarEmote* FindEmoteInText(const CString& text, CString& word) const;
  bool IsEmoteCommand(const CString& text) const;
  // Whether the word (compared without case) names an emote the user's limits allow; `known`
  // tells whether it names an emote at all. Without user limits nothing is allowed or known.
  bool FindAllowedWord(const CString& word, const AVD::CLimitManager* userLimits, bool& isAttitude,
                       bool& known) const;
  // Appends the words of the allowed emotes of the kind asked for; only "/" commands when
  // `commandsOnly`. Adds nothing without user limits.
  void ListEmoteWords(bool commandsOnly, bool attitudes, std::vector<CString>& out,
                      const AVD::CLimitManager* userLimits) const;
  // The first word, as the universe names it, whose emote name is exactly `emoteName`; empty
  // when there is none. Needs no BuildCommandMap.
  CString GetWordForEmote(const CString& emoteName) const;
  // Deletes the emotes and empties the emotes and commands maps; the words stay.
  void Clear();

  static bool IsSlashWord(const CString& word);
  static bool GetEmoteDefinition(const CAvatarEmote* emote, std::int32_t avatarId,
                                 boost::shared_ptr<AVD::CEmote>& out);
  // Every "%1" of the message becomes the name.
  static void FillEmoteMessage(const CString& name, CString& message);

  // The words map: chat word -> emote name.
  const std::map<std::wstring, CString>& GetParams() const { return m_words; }
  const std::map<std::wstring, std::unique_ptr<CAvatarEmote>>& GetEmotes() const { return m_emotes; }
  const std::map<std::wstring, CAvatarEmote*>& GetCommands() const { return m_commands; }

  // The emote table of the program's universe, or null when the universe has none (the
  // universe was made before RegisterAvatarEmotesWithUniverse).
  static CAvatarEmotesMgr* GetUniverseEmotes();

private:
  std::map<std::wstring, CString> m_words;
  std::map<std::wstring, std::unique_ptr<CAvatarEmote>> m_emotes;
  std::map<std::wstring, CAvatarEmote*> m_commands;
};

// Makes every universe created from now on own a CAvatarEmotesMgr; the application calls it
// once at start-up, before the universe is first used.
void RegisterAvatarEmotesWithUniverse();

}  // namespace Vekra
