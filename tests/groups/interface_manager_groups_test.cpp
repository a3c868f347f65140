// What the group session and the avatars answer the 3D interface manager: nothing about emotes or
// the own member outside a group, the universe's emote words, and the member figures driven.
#include "groups/interface_manager_groups.h"

#include <gtest/gtest.h>

#include "avatars/avatar.h"
#include "avatars/avatar_emotes_mgr.h"
#include "groups/groups.h"
#include "net/universe.h"

namespace {

using Vekra::CAvatarEmotesMgr;

class InterfaceManagerGroupsTest : public testing::Test {
protected:
  void SetUp() override {
    // Registration comes before the first use of the universe, whose emotes manager the tests then
    // ask for. TearDown destroys the universe first and removes the factory afterwards.
    Vekra::RegisterAvatarEmotesWithUniverse();
    FillInterfaceManagerGroupHooks(hooks);
  }
  void TearDown() override {
    Vekra::CGroups::DestroyInstance();
    CUniverse::DestroyInstance();
    CUniverse::SetAvatarEmotesFactory(nullptr);
  }

  InterfaceManagerHooks hooks;
};

TEST_F(InterfaceManagerGroupsTest, OutsideAGroupTheOwnMemberIsUnknown) {
  Vekra::CGroups::GetInstance();
  std::vector<CString> words;
  EXPECT_FALSE(hooks.emoteCommandWords(false, words));
  EXPECT_TRUE(words.empty());
  EXPECT_FALSE(hooks.isChatWordForbidden(L"/wave")) << "unknown limits forbid nothing";
  // The starting text shows that a refused call leaves its output as it was, instead of clearing
  // it.
  CString text = L"kept";
  EXPECT_FALSE(hooks.ownMemberAppearance(text));
  EXPECT_EQ(text, L"kept");
  std::vector<std::pair<CString, bool>> emotes;
  EXPECT_FALSE(hooks.ownEmotes(true, emotes));
  EXPECT_FALSE(hooks.createMemberAvatar(7, L"look", false, nullptr)) << "no member, no figure";
  AVD::CLimitManager limits;
  EXPECT_FALSE(GetOwnMemberLimits(limits));
  EXPECT_FALSE(hooks.isDetachedWithStatus());
  // Being in a group and detached is still not enough for a yes, which separates this hook from a
  // plain mode check.
  Vekra::CGroups::GetInstance()->m_inGroup = true;
  Vekra::CGroups::GetInstance()->m_ownMode = Vekra::Mode_Detached;
  EXPECT_FALSE(hooks.isDetachedWithStatus()) << "detached without a follow request";
}

TEST_F(InterfaceManagerGroupsTest, EmoteWordsComeFromTheUniverseTable) {
  CAvatarEmotesMgr* emotes = CAvatarEmotesMgr::GetUniverseEmotes();
  ASSERT_NE(emotes, nullptr);
  auto wave = boost::make_shared<AVD::CEmote>();
  wave->AnimationName = L"wave";
  emotes->AddEmoteDefinition(1, wave);
  // The word is stored with a capital W so that the checks can tell the lookup, which ignores
  // case, from the text given back, which keeps it.
  emotes->AddWord(L"/Wave", L"wave");
  emotes->BuildCommandMap();

  // Trailing blanks are accepted, but a missing slash or a second word makes the text ordinary
  // chat, and "/bow" is not in the table.
  struct Case {
    const wchar_t* text;
    bool command;
  } cases[] = {{L"/wave", true}, {L"/wave  ", true}, {L"wave", false}, {L"/wave now", false}, {L"/bow", false}};
  for (const Case& c : cases) EXPECT_EQ(hooks.isEmoteCommand(c.text), c.command) << CString(c.text).str();
  CString text;
  ASSERT_TRUE(hooks.emoteChatText(L"wave", text));
  EXPECT_EQ(text, L"/Wave") << "the word as the universe names it";
  EXPECT_FALSE(hooks.emoteChatText(L"bow", text));
}

TEST_F(InterfaceManagerGroupsTest, MemberFiguresAreDriven) {
  auto avatar = boost::make_shared<C3DAvatar>();
  EXPECT_FALSE(hooks.isAvatarLoaded(avatar)) << "no base mesh in the scene";
  EXPECT_FALSE(hooks.isAvatarLoaded({}));

  hooks.setAvatarAutoResetSeconds(avatar, 0.25f);
  EXPECT_FLOAT_EQ(avatar->GetRepeatInterval(), 0.25f);
  // The refused 0.005 must leave the 0.25 set before it in place, not fall back to a default.
  hooks.setAvatarAutoResetSeconds(avatar, 0.005f);
  EXPECT_FLOAT_EQ(avatar->GetRepeatInterval(), 0.25f) << "too short a time is ignored";

  // A reset puts the figure's values back; the same text leaves it alone.
  avatar->SetRequestedText(L"hat=1");
  // The interval serves as the witness of a reset: it stays at 0.25 while the text equals the
  // requested one, and goes to 0.5 when "hat=2" differs.
  hooks.resetAvatarAppearance(avatar, L"hat=1");
  EXPECT_FLOAT_EQ(avatar->GetRepeatInterval(), 0.25f);
  hooks.resetAvatarAppearance(avatar, L"hat=2");
  EXPECT_FLOAT_EQ(avatar->GetRepeatInterval(), 0.5f);

  // Neither call has a result to check; the test passes if both return normally with an empty
  // figure and no group.
  hooks.setAvatarAnimationActive({}, true);  // no figure: nothing
  hooks.sendAvatarChange(L"look", true);     // outside a group nothing is sent
}

}  // namespace
