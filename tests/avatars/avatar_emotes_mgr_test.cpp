/*
 * Checks how words in chat text lead to avatar emotes. Words map to emote names, definitions are
 * added per avatar id under their animation name, and BuildCommandMap joins the two into a map
 * keyed by trimmed, lower-case words. The text searches read that map, so the tests build it after
 * adding words and definitions. Finding a word ignores user limits; FindAllowedWord and
 * ListEmoteWords apply them. The last tests cover the message text, the plain word table and how a
 * universe fills it.
 */
#include "avatars/avatar_emotes_mgr.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "net/universe.h"

namespace {

using boost::shared_ptr;
using Vekra::CAvatarEmote;
using Vekra::CAvatarEmotesMgr;

// The animation name is what ties a definition to a word's emote name. The export name differs
// from it, so a lookup by the wrong one would miss. Without a limit the emote is open to
// everybody.
shared_ptr<AVD::CEmote> Definition(const wchar_t* name, bool attitude = false, const wchar_t* limit = nullptr) {
  shared_ptr<AVD::CEmote> emote(new AVD::CEmote);
  emote->AnimationName = name;
  emote->AnimationExportName = std::wstring(name) + L"_export";
  emote->Attitude = attitude;
  if (limit) emote->AddLimit(limit);
  return emote;
}

AVD::CLimitManager EmoteUserLimits(const std::wstring& text) {
  AVD::CLimitManager user;
  user.AddLimits(text);
  return user;
}

// Words are lower-cased under the program's UTF-8 locale.
class AvatarEmotes : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // A null locale only queries the current setting. The returned string may be overwritten by
    // the next setlocale call, so it is copied before the locale changes.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    s_oldLocale = old ? old : "C";
    // Only the character class category changes, which is the one that governs lower-casing. If
    // the system lacks this locale, the suite fails here instead of giving misleading results
    // later.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  // The locale belongs to the whole process, so it is put back for suites that run afterwards.
  static void TearDownTestSuite() { std::setlocale(LC_CTYPE, s_oldLocale.c_str()); }

  // Emote name -> word: "/wave" and "wave" trigger "wave", "hi" triggers "greet".
  void AddStandardSet() {
    m_emotes.AddWord(L"/wave", L"wave");
    m_emotes.AddWord(L"wave", L"wave");
    m_emotes.AddWord(L"hi", L"greet");
    m_emotes.AddWord(L"/sit", L"sit");
    m_emotes.AddEmoteDefinition(1, Definition(L"wave"));
    m_emotes.AddEmoteDefinition(1, Definition(L"greet"));
    // The one attitude and the one limited emote of the set, so a test can tell both filters apart
    // from the plain emotes.
    m_emotes.AddEmoteDefinition(1, Definition(L"sit", true, L"vip"));
    // Has to come after the words and definitions, since it joins what has been added so far.
    m_emotes.BuildCommandMap();
  }

  // GoogleTest makes a new fixture object for each test, so no words or definitions carry over.
  CAvatarEmotesMgr m_emotes;
  // Static because the suite-wide set-up and tear-down have no fixture object to keep it in.
  static std::string s_oldLocale;
};
std::string AvatarEmotes::s_oldLocale;

TEST_F(AvatarEmotes, CommandMatchesOnlyTheLowerCaseCommandItself) {
  AddStandardSet();
  struct Case {
    const wchar_t* text;
    const wchar_t* word;  // null: no match
  };
  // Blanks are dropped at the end but not at the start, case is not folded, and the whole
  // remaining text must be the command.
  const Case cases[] = {
      {L"/wave", L"/wave"}, {L"/wave \t", L"/wave"}, {L" /wave", nullptr},
      {L"/Wave", nullptr},  {L"/wave hi", nullptr},  {L"", nullptr},
  };
  for (const Case& c : cases) {
    // A preset value shows that a miss leaves the caller's word alone.
    CString word(L"untouched");
    CAvatarEmote* emote = m_emotes.FindCommand(c.text, word);
    if (c.word) {
      ASSERT_NE(emote, nullptr) << CStringA(c.text).GetString();
      // The emote carries its own name, "wave", while the word handed out is the trigger with its
      // slash.
      EXPECT_EQ(emote->GetName(), L"wave");
      EXPECT_EQ(word, c.word);
    } else {
      EXPECT_EQ(emote, nullptr) << CStringA(c.text).GetString();
      EXPECT_EQ(word, L"untouched");
    }
    EXPECT_EQ(m_emotes.IsEmoteCommand(c.text), c.word != nullptr);
  }
}

TEST_F(AvatarEmotes, ChatWordEndingNearestTheEndBetweenSeparators) {
  AddStandardSet();
  struct Case {
    const wchar_t* text;
    const wchar_t* word;  // null: no match
  };
  const Case cases[] = {
      {L"hi, I wave", L"wave"},
      {L"wave hi!", L"hi"},
      {L"waves", nullptr},
      {L"wave hello waves", nullptr},  // only the last occurrence counts, and it is inside "waves"
      {L"wave:", nullptr},
      {L"wave: hi", L"hi"},
      {L"  I said HI?  ", L"hi"},
      {L"chime", nullptr},
      {L"", nullptr},
  };
  for (const Case& c : cases) {
    CString word;
    CAvatarEmote* emote = m_emotes.FindEmoteWord(c.text, word);
    if (c.word) {
      ASSERT_NE(emote, nullptr) << CStringA(c.text).GetString();
      EXPECT_EQ(word, c.word) << CStringA(c.text).GetString();
    } else {
      EXPECT_EQ(emote, nullptr) << CStringA(c.text).GetString();
    }
  }
  // Commands are tried first; a command is never found as a chat word.
  CString word;
  // The sit emote needs "vip", yet it is found here without any user: limits are left to
  // FindAllowedWord.
  ASSERT_NE(m_emotes.FindEmoteInText(L"/sit", word), nullptr);
  EXPECT_EQ(word, L"/sit");
  EXPECT_EQ(m_emotes.FindEmoteWord(L"I /sit", word), nullptr);
  ASSERT_NE(m_emotes.FindEmoteInText(L"say hi", word), nullptr);
  EXPECT_EQ(word, L"hi");
}

TEST_F(AvatarEmotes, WordsDifferingInCaseOrBlanksGiveOneCommand) {
  m_emotes.AddWord(L"Hello", L"wave");
  m_emotes.AddWord(L" hello\t", L"greet");
  m_emotes.AddWord(L"\u00C4RGER", L"greet");  // lower-cased beyond ASCII under the UTF-8 locale
  m_emotes.AddWord(L"   ", L"greet");         // blanks alone make no word
  m_emotes.AddWord(L"hello", L"");
  m_emotes.AddWord(nullptr, L"wave");
  m_emotes.AddEmoteDefinition(1, Definition(L"wave"));
  m_emotes.AddEmoteDefinition(1, Definition(L"greet"));
  m_emotes.BuildCommandMap();
  // A second build must start afresh: it leaves the same two commands.
  m_emotes.BuildCommandMap();

  const auto& commands = m_emotes.GetCommands();
  // "Hello" and its blank-padded twin fall together under "hello", and the third word gives the
  // other command.
  ASSERT_EQ(commands.size(), 2u);
  // " hello\t" sorts before "Hello", so its emote is the one kept.
  EXPECT_EQ(commands.at(L"hello")->GetName(), L"greet");
  EXPECT_EQ(commands.at(L"\u00E4rger")->GetName(), L"greet");
  // The table keeps words as they were given: both spellings of hello, the umlaut word and even
  // the blanks, which yield no command. The empty emote name and the null word were not stored.
  EXPECT_EQ(m_emotes.GetParams().size(), 4u);
}

TEST_F(AvatarEmotes, SeveralDefinitionsTakeFlagAndLimitsFromTheLowestAvatarId) {
  const shared_ptr<AVD::CEmote> ofFive = Definition(L"bow", true);
  const shared_ptr<AVD::CEmote> ofTwo = Definition(L"bow", false, L"vip");
  // Id 5 goes in before id 2, so taking the flag from the first definition added would give true
  // instead of false.
  m_emotes.AddEmoteDefinition(5, ofFive);
  m_emotes.AddEmoteDefinition(2, ofTwo);
  m_emotes.AddEmoteDefinition(2, Definition(L"bow", true));  // the first of an id stays
  m_emotes.AddEmoteDefinition(3, {});
  m_emotes.AddWord(L"bow", L"bow");
  m_emotes.BuildCommandMap();

  const CAvatarEmote* bow = m_emotes.GetEmotes().at(L"bow").get();
  // Ids 5 and 2 remain. The repeated id 2 and the null definition added nothing.
  EXPECT_EQ(bow->GetDefinitions().size(), 2u);
  EXPECT_FALSE(bow->IsAttitude());
  const AVD::CLimitManager gold = EmoteUserLimits(L"gold"), vip = EmoteUserLimits(L"VIP");
  EXPECT_FALSE(bow->IsAllowed(&gold));
  EXPECT_TRUE(bow->IsAllowed(&vip));
  // Null limits pass this check, in contrast to FindAllowedWord and ListEmoteWords, which yield
  // nothing without a user.
  EXPECT_TRUE(bow->IsAllowed(nullptr));

  // Triggering still plays the sender's own avatar's definition.
  shared_ptr<AVD::CEmote> definition;
  // The avatar id must match exactly. Id 4 has no definition and does not borrow that of id 2, and
  // a miss leaves the output pointer as it was.
  EXPECT_TRUE(CAvatarEmotesMgr::GetEmoteDefinition(bow, 5, definition));
  EXPECT_EQ(definition, ofFive);
  EXPECT_FALSE(CAvatarEmotesMgr::GetEmoteDefinition(bow, 4, definition));
  EXPECT_FALSE(CAvatarEmotesMgr::GetEmoteDefinition(nullptr, 5, definition));
  EXPECT_EQ(definition, ofFive);

  // Both start opposite to the values expected below, so a call that forgot to write them would
  // show.
  bool attitude = true, known = false;
  // Case is folded here, unlike in FindCommand. False with known set means that the word exists
  // but this user may not use it.
  EXPECT_FALSE(m_emotes.FindAllowedWord(L"BOW", &gold, attitude, known));
  EXPECT_TRUE(known);
  EXPECT_TRUE(m_emotes.FindAllowedWord(L"BOW", &vip, attitude, known));
  EXPECT_FALSE(attitude);

  // An emote without definitions has no limits to ask and refuses everybody, even a user with
  // names.
  const CAvatarEmote none;
  EXPECT_FALSE(none.IsAttitude());
  EXPECT_FALSE(none.IsAllowed(&vip));
  EXPECT_TRUE(none.GetName().IsEmpty());
}

TEST_F(AvatarEmotes, CheckingAndListingNeedUserLimits) {
  AddStandardSet();
  const AVD::CLimitManager vip = EmoteUserLimits(L"vip"), gold = EmoteUserLimits(L"gold");

  bool attitude = false, known = true;
  // Without a user even an existing word is reported as unknown, so known has to be reset to
  // false.
  EXPECT_FALSE(m_emotes.FindAllowedWord(L"/wave", nullptr, attitude, known));
  EXPECT_FALSE(known);
  EXPECT_TRUE(m_emotes.FindAllowedWord(L"/SIT", &vip, attitude, known));
  EXPECT_TRUE(attitude);
  EXPECT_FALSE(m_emotes.FindAllowedWord(L"/sit", &gold, attitude, known));
  EXPECT_TRUE(known);
  EXPECT_FALSE(m_emotes.FindAllowedWord(L"/jump", &vip, attitude, known));
  EXPECT_FALSE(known);

  std::vector<CString> words;
  m_emotes.ListEmoteWords(false, false, words, nullptr);
  EXPECT_TRUE(words.empty());
  // The first flag keeps only the words with a slash. The second chooses between attitudes and
  // other emotes, so "/sit" is missing here whatever the user's limits.
  m_emotes.ListEmoteWords(true, false, words, &gold);
  EXPECT_EQ(words, std::vector<CString>{L"/wave"});
  words.clear();
  // Without the slash filter both kinds are listed, in sorted order with the slash first.
  m_emotes.ListEmoteWords(false, false, words, &gold);
  EXPECT_EQ(words, (std::vector<CString>{L"/wave", L"hi", L"wave"}));
  words.clear();
  // The only attitude needs "vip", so the list for "gold" stays empty.
  m_emotes.ListEmoteWords(true, true, words, &gold);
  EXPECT_TRUE(words.empty());
  m_emotes.ListEmoteWords(true, true, words, &vip);
  EXPECT_EQ(words, std::vector<CString>{L"/sit"});
}

TEST_F(AvatarEmotes, WordOfAnUnusedEmoteIsFoundForItsNameButNeverMatches) {
  m_emotes.AddWord(L"/Jump ", L"jump");
  m_emotes.AddWord(L"hop", L"jump");
  // No definition uses the name "jump", so neither word becomes a command.
  m_emotes.BuildCommandMap();
  EXPECT_TRUE(m_emotes.GetCommands().empty());
  CString word;
  EXPECT_EQ(m_emotes.FindEmoteInText(L"/jump", word), nullptr);
  EXPECT_EQ(m_emotes.FindEmoteInText(L"hop", word), nullptr);
  EXPECT_EQ(m_emotes.GetWordForEmote(L"jump"), L"/Jump ");  // as the universe names it
  // Emote names are compared with their case, and a miss gives an empty string.
  EXPECT_EQ(m_emotes.GetWordForEmote(L"Jump"), L"");
}

TEST_F(AvatarEmotes, ClearKeepsTheWords) {
  AddStandardSet();
  // Drops the emotes and the commands built from them, but not the word table they were joined
  // with.
  m_emotes.Clear();
  EXPECT_TRUE(m_emotes.GetEmotes().empty());
  EXPECT_TRUE(m_emotes.GetCommands().empty());
  EXPECT_EQ(m_emotes.GetParams().size(), 4u);
}

TEST(AvatarEmoteTexts, SlashWordsAndMessages) {
  EXPECT_TRUE(CAvatarEmotesMgr::IsSlashWord(L"/wave"));
  // Only the very first character counts; leading blanks are not skipped.
  EXPECT_FALSE(CAvatarEmotesMgr::IsSlashWord(L" /wave"));
  EXPECT_FALSE(CAvatarEmotesMgr::IsSlashWord(L""));

  CString message(L"%1 waves at %1's friends");
  CAvatarEmotesMgr::FillEmoteMessage(L"Ann", message);
  EXPECT_EQ(message, L"Ann waves at Ann's friends");
  message = L"%1!";
  // The name itself contains the placeholder. Scanning the inserted text again would put the name
  // into itself.
  CAvatarEmotesMgr::FillEmoteMessage(L"100%1", message);  // the name is not filled again
  EXPECT_EQ(message, L"100%1!");
}

TEST(AvatarEmotesMgr, FirstEmoteNameOfAWordStays) {
  CAvatarEmotesMgr emotes;
  EXPECT_TRUE(emotes.GetParams().empty());
  emotes.SetParam(L"wave", L"waves hello");
  emotes.SetParam(L"wave", L"waves again");
  // Keys keep their case, so this is a second entry and not a repeat of "wave".
  emotes.SetParam(L"Wave", L"other case, other name");
  // An empty or null word or emote name is dropped, so the four calls from here on add nothing.
  emotes.SetParam(L"", L"no name");
  emotes.SetParam(L"nod", L"");
  emotes.SetParam(nullptr, L"x");
  emotes.SetParam(L"bow", nullptr);
  ASSERT_EQ(emotes.GetParams().size(), 2u);
  EXPECT_EQ(emotes.GetParams().at(L"wave"), L"waves hello");
  EXPECT_EQ(emotes.GetParams().at(L"Wave"), L"other case, other name");
}

TEST(AvatarEmotesMgr, UniverseFillsItFromTheDocumentsSet) {
  Vekra::RegisterAvatarEmotesWithUniverse();
  CUniverse universe;
  // The factory is static and is cleared once the universe exists, so universes made later do not
  // get this manager. The one built above still has its own, as the checks below show.
  CUniverse::SetAvatarEmotesFactory(nullptr);
  universe.BeginUniverseParams(L"AvatarEmotes");
  universe.AddUniverseParam(L"wave", L"waves");
  universe.AddUniverseParam(L"wave", L"waves twice");
  universe.EndUniverseParams();
  // The set has been closed, so this parameter no longer reaches the emotes and the table keeps
  // its single entry.
  universe.AddUniverseParam(L"dance", L"outside the set");

  // The universe hands out a base pointer, and the cast also proves that the registered factory
  // made the manager.
  auto* emotes = dynamic_cast<CAvatarEmotesMgr*>(universe.GetAvatarEmotesMgr());
  ASSERT_NE(emotes, nullptr);
  ASSERT_EQ(emotes->GetParams().size(), 1u);
  EXPECT_EQ(emotes->GetParams().at(L"wave"), L"waves");
}

}  // namespace
