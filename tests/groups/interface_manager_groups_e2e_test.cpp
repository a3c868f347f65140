// The group filler of the 3D interface manager's hooks in a party on the test group server: the
// own member's appearance and limits are known once the party is joined, and an appearance
// change reaches the server.
#include "groups/interface_manager_groups.h"

#include <gtest/gtest.h>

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

}  // namespace
