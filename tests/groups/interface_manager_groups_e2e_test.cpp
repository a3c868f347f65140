// The group filler of the 3D interface manager's hooks in a party on the test group server: the
// own member's appearance and limits are known once the party is joined, and an appearance
// change reaches the server.
#include "groups/interface_manager_groups.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "avatars/avatar_emotes_mgr.h"
#include "tests/groups/group_session_fixture.h"

namespace {

using namespace Vekra;
using namespace grouptest;

using GroupHooksSession = GroupSession;

TEST_F(GroupHooksSession, InAPartyTheOwnMemberAnswersAndItsAppearanceIsSent) {
  InterfaceManagerHooks hooks;
  FillInterfaceManagerGroupHooks(hooks);
  CString text = L"kept";
  EXPECT_FALSE(hooks.ownMemberAppearance(text)) << "not in a party";
  Create();
  ASSERT_TRUE(hooks.ownMemberAppearance(text));
  EXPECT_TRUE(text.IsEmpty()) << "the server gave no appearance";
  AVD::CLimitManager limits;
  EXPECT_TRUE(GetOwnMemberLimits(limits));
  std::vector<CString> words;
  EXPECT_TRUE(hooks.emoteCommandWords(false, words)) << "the own member is known";

  const std::size_t before = ServerGot(MSGT_UserData).size();
  hooks.sendAvatarChange(L"hat=1", true);
  ASSERT_TRUE(ServerWaits(MSGT_UserData, before + 1));
  EXPECT_NE(ServerGot(MSGT_UserData).back().payload.find("hat=1"), std::string::npos);
}

// The own member's limit list from the server decides which emotes it may use: an emote open to
// everybody, one of its limits, or none of them.
class GroupHooksLimits : public GroupSession {
protected:
  void SetUp() override {
    RegisterAvatarEmotesWithUniverse();
    GroupSession::SetUp();
  }
  void TearDown() override {
    GroupSession::TearDown();
    CUniverse::SetAvatarEmotesFactory(nullptr);
  }
};

TEST_F(GroupHooksLimits, TheOwnLimitsChooseTheEmotes) {
  CAvatarEmotesMgr* emotes = CAvatarEmotesMgr::GetUniverseEmotes();
  ASSERT_NE(emotes, nullptr);
  struct Emote {
    const wchar_t* name;
    const wchar_t* limit;  // null: open to everybody
    bool attitude;
  } defined[] = {{L"wave", nullptr, false}, {L"dance", L"VIP", false}, {L"bow", L"gold", false},
                 {L"sit", L"vip", true}};
  for (const Emote& e : defined) {
    auto definition = boost::make_shared<AVD::CEmote>();
    definition->AnimationName = e.name;
    definition->Attitude = e.attitude;
    if (e.limit != nullptr) definition->AddLimit(e.limit);
    emotes->AddEmoteDefinition(1, definition);
    emotes->AddWord((std::wstring(L"/") + e.name).c_str(), e.name);
  }
  emotes->BuildCommandMap();

  server.Stop();
  GroupServer::Options options;
  options.limitsText = "member  vip";
  GroupServer limited(options);
  CUniverse::GetInstance()->GetGroupsParams().SetParam(L"ServerPort", std::to_wstring(limited.Port()).c_str());
  InterfaceManagerHooks hooks;
  FillInterfaceManagerGroupHooks(hooks);
  Create();
  AVD::CLimitManager own;
  ASSERT_TRUE(GetOwnMemberLimits(own));
  ASSERT_EQ(own.limits.size(), 2u);

  std::vector<CString> actions, attitudes;
  ASSERT_TRUE(hooks.emoteCommandWords(false, actions));
  ASSERT_TRUE(hooks.emoteCommandWords(true, attitudes));
  EXPECT_EQ(actions, (std::vector<CString>{L"/dance", L"/wave"})) << "limits compare without case";
  EXPECT_EQ(attitudes, std::vector<CString>{L"/sit"});

  struct Case {
    const wchar_t* word;
    bool forbidden;
  } cases[] = {{L"/bow", true}, {L"/BOW", true}, {L"/dance", false}, {L"/wave", false}, {L"/sit", false},
               {L"/jump", false}};
  for (const Case& c : cases) EXPECT_EQ(hooks.isChatWordForbidden(c.word), c.forbidden) << CString(c.word).str();
  limited.Stop();
}

}  // namespace
