// A chat line's emote: the universe's words and commands matched, then the emote as the sender's
// figure defines it (the figure the players list shows for the sender).
#include "avatars/interface_manager_avatars.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "avatars/avatar.h"
#include "avatars/avatar_emotes_mgr.h"
#include "events/hl_events_mgr.h"
#include "net/universe.h"

namespace {

using Vekra::CAvatarEmotesMgr;

// Builds a definition with just its two names set: the first is what a word or command leads to,
// the second tells apart definitions that share that name.
boost::shared_ptr<AVD::CEmote> Emote(const wchar_t* name, const wchar_t* exported) {
  auto emote = boost::make_shared<AVD::CEmote>();
  emote->AnimationName = name;
  emote->AnimationExportName = exported;
  return emote;
}

TEST(ChatEmotes, TheSendersFigureChoosesTheDefinition) {
  // Starting from a new universe keeps words and definitions of an earlier test out of the matches
  // below.
  CUniverse::DestroyInstance();
  Vekra::RegisterAvatarEmotesWithUniverse();
  CAvatarEmotesMgr* emotes = CAvatarEmotesMgr::GetUniverseEmotes();
  ASSERT_NE(emotes, nullptr);
  emotes->AddEmoteDefinition(1, Emote(L"wave", L"wave_a"));
  emotes->AddEmoteDefinition(2, Emote(L"wave", L"wave_b"));
  emotes->AddEmoteDefinition(1, Emote(L"bow", L"bow_a"));
  emotes->AddWord(L"/wave", L"wave");
  emotes->AddWord(L"hello", L"wave");
  emotes->AddWord(L"bow", L"bow");
  emotes->BuildCommandMap();

  // Players 10 and 20 wear avatar definitions 1 and 2; 30 has no figure; 40 is no player.
  C3DInterfaceManager* manager = C3DInterfaceManager::GetInstance();
  // Definition 0 only marks the player without a figure: its avatar pointer stays empty.
  for (const auto& [userId, definition] : {std::pair{10u, 1}, std::pair{20u, 2}, std::pair{30u, 0}}) {
    auto player = boost::make_shared<CGroupPlayer>();
    player->userId = userId;
    if (definition != 0) {
      player->avatar = boost::make_shared<C3DAvatar>();
      player->avatar->SetDefinitionId(definition);
    }
    (void)manager->GetPlayers().AddShared(player);
  }
  EXPECT_EQ(GetPlayerAvatarDefinitionId(20), 2);
  // A player without a figure and an unknown player give the same 0, so a caller cannot tell them
  // apart.
  EXPECT_EQ(GetPlayerAvatarDefinitionId(30), 0);
  EXPECT_EQ(GetPlayerAvatarDefinitionId(40), 0);

  // A command has to be the whole message, so "/wave now" finds nothing, while a plain word is
  // found inside a sentence: "well, hello!" gives "hello" without its punctuation.
  struct Case {
    const wchar_t* message;
    std::uint32_t sender;
    const wchar_t* exported;  // null: no emote
    const wchar_t* word;
  } cases[] = {
      {L"/wave", 10, L"wave_a", L"/wave"},
      {L"/wave", 20, L"wave_b", L"/wave"},
      {L"well, hello!", 20, L"wave_b", L"hello"},
      {L"bow", 10, L"bow_a", L"bow"},
      {L"bow", 20, nullptr, nullptr},  // not in the sender's avatar definition
      {L"/wave", 30, nullptr, nullptr},
      {L"/wave", 40, nullptr, nullptr},
      {L"/wave now", 10, nullptr, nullptr},
      {L"nothing here", 10, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<AVD::CEmote> definition;
    // The preset text shows that a failed search leaves the caller's word untouched.
    CString word = L"kept";
    const bool found = FindChatEmote(c.message, c.sender, definition, word);
    // This has to stop the test on a mismatch, since the definition is dereferenced next.
    ASSERT_EQ(found, c.exported != nullptr) << CString(c.message).str() << " " << c.sender;
    if (found) {
      EXPECT_EQ(definition->AnimationExportName, c.exported) << CString(c.message).str();
      EXPECT_EQ(word, c.word);
    } else {
      EXPECT_EQ(word, L"kept");
    }
  }

  C3DInterfaceManager::DestroyInstance();
  Vekra::CHLEventsMgr::DestroyInstance();
  CUniverse::DestroyInstance();
  // The factory is cleared while no universe exists, so the lookup below runs without emotes and
  // has to return false.
  CUniverse::SetAvatarEmotesFactory(nullptr);
  boost::shared_ptr<AVD::CEmote> definition;
  CString word;
  EXPECT_FALSE(FindChatEmote(L"/wave", 10, definition, word)) << "no universe emotes";
  CUniverse::DestroyInstance();
}

}  // namespace
