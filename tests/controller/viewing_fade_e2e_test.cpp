// Standing before a wall in a group: the other members' avatars fade and the group chat turns
// see-through, against the test service's group server on loopback.
#include <boost/make_shared.hpp>

#include "avatars/avatar.h"
#include "controller/user_interface.h"
#include "core/settings.h"
#include "groups/group_member.h"
#include "if3d/group_player.h"
#include "if3d/group_chat.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "tests/groups/group_session_fixture.h"

namespace {

class ViewingFadeTest : public grouptest::GroupSession {
protected:
  void TearDown() override {
    C3DInterfaceManager::DestroyInstance();
    CGroupChat::DestroyInstance();
    IF3D::CManager::DestroyInstance();
    grouptest::GroupSession::TearDown();
  }

  // A player of the interface manager with a fresh avatar.
  static boost::shared_ptr<C3DAvatar> AddPlayer(std::uint32_t userId) {
    auto player = boost::make_shared<CGroupPlayer>();
    player->userId = userId;
    player->avatar = boost::make_shared<C3DAvatar>();
    (void)C3DInterfaceManager::GetInstance()->GetPlayers().AddShared(player);
    return player->avatar;
  }
};

TEST_F(ViewingFadeTest, TheOtherMembersFadeAndTheChatClearsOnlyInAGroup) {
  CGroupChat& chat = *CGroupChat::GetInstance();
  const int opaque = chat.GetInterfaceAlpha();

  // Outside a group the viewing state changes neither avatars nor chat.
  const boost::shared_ptr<C3DAvatar> stranger = AddPlayer(2000);
  ApplyViewingFade(true);
  EXPECT_FALSE(stranger->IsFadingOut());
  EXPECT_EQ(chat.GetInterfaceAlpha(), opaque);

  Create();
  const std::int32_t own = Groups().GetUserId();
  const boost::shared_ptr<C3DAvatar> mine = AddPlayer(static_cast<std::uint32_t>(own));
  const boost::shared_ptr<C3DAvatar> heldOut = AddPlayer(3000);
  Online(3000, 1, "far");
  ASSERT_NE(Groups().FindMember(3000), nullptr);
  Groups().FindMember(3000)->m_fadedIn = false;  // the distance fade keeps it out

  // Entered through the buttons' own state change, with the host's own fades.
  CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, 1.0f);
  CUserInterface buttons;
  buttons.SetViewingState(1);
  EXPECT_TRUE(stranger->IsFadingOut());
  EXPECT_TRUE(heldOut->IsFadingOut());
  EXPECT_FALSE(mine->IsFadingOut()) << "the own avatar stays";
  EXPECT_LT(chat.GetInterfaceAlpha(), opaque);

  buttons.SetViewingState(0);
  EXPECT_TRUE(stranger->IsFadingIn());
  EXPECT_FALSE(heldOut->IsFadingIn()) << "a member the distance fade holds out is not shown";
  EXPECT_FALSE(mine->IsFadingIn());
  EXPECT_EQ(chat.GetInterfaceAlpha(), opaque);
}

}  // namespace
