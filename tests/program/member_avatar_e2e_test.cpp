// The party players' figures as the program makes them: from the group session's member record
// and the avatar definitions, on the test service's group server.
#include <gtest/gtest.h>

#include "avatars/av_xml_parser.h"
#include "avatars/avatar.h"
#include "avatars/avatar_manager.h"
#include "if3d/interface_manager.h"
#include "program/interface_wiring.h"
#include "tests/groups/group_session_fixture.h"
#include "tests/support/test_support.h"

namespace {

class MemberAvatars : public grouptest::GroupSession {
protected:
  void SetUp() override {
    grouptest::GroupSession::SetUp();
    const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
    registry->Clear();
    ASSERT_TRUE(CAVXMLParser::GetInstance()->Parse(
        vektest::ReadFile(vektest::FixturePath("avatars/avatar_dressing.xml")), registry, nullptr, nullptr, nullptr));
    InstallInterfaceWiring();
  }
  void TearDown() override {
    C3DAvatarManager::GetInstance()->GetRegistry()->Clear();
    grouptest::GroupSession::TearDown();
  }
};

// Only a member the session knows gets a figure: made by the avatar manager for that user from
// its appearance text; the players' animation and location-repeat hooks reach the figure.
TEST_F(MemberAvatars, AKnownMembersFigureIsMadeFromItsAppearance) {
  const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
  ASSERT_NE(hooks.createMemberAvatar, nullptr);
  const CString text = L"100_3__1,1,1,301,0__2,1,2,303,0_.1_";
  EXPECT_FALSE(hooks.createMemberAvatar(2000, text, false, nullptr)) << "no group";

  Create();
  Online(2000, 391100, "bob");
  ASSERT_TRUE(Groups().HasMember(2000));
  EXPECT_FALSE(hooks.createMemberAvatar(2001, text, false, nullptr)) << "not a member";
  const boost::shared_ptr<C3DAvatar> bob = hooks.createMemberAvatar(2000, text, false, nullptr);
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->GetUserId(), 2000);
  EXPECT_EQ(bob->GetDefinitionId(), 3);
  ASSERT_TRUE(bob->GetChoiceData()->FindPart(2)) << "the text's items dress the figure";
  EXPECT_EQ(bob->GetChoiceData()->FindPart(2)->GetMeshId(), 303);

  // The group's location-repeat time in seconds; 0.01 s or less keeps the figure's own.
  hooks.setAvatarAutoResetSeconds(bob, 0.4f);
  EXPECT_FLOAT_EQ(bob->GetRepeatInterval(), 0.4f);
  hooks.setAvatarAutoResetSeconds(bob, 0.005f);
  EXPECT_FLOAT_EQ(bob->GetRepeatInterval(), 0.4f);
  hooks.setAvatarAnimationActive(bob, true);
  hooks.setAvatarAnimationActive(nullptr, true);
  hooks.setAvatarAutoResetSeconds(nullptr, 1.0f);
}

}  // namespace
