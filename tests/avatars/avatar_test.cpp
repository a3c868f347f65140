// The avatar entity: movement reports into walk, run, step and turn animations, the per-frame
// update with its fades and turning, emotes, attitudes and the drawing alpha.
#include "avatars/avatar.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/avatars/avatar_fixture.h"

namespace {

using avatartest::AvatarScene;

// The avatar is built directly from a model file, without the avatar manager or the definitions,
// so these tests depend only on the entity and on the animations in that model.
class AvatarEntityTest : public AvatarScene {
protected:
  void SetUp() override {
    AvatarScene::SetUp();
    avatar = Keep(boost::shared_ptr<C3DAvatar>(new C3DAvatar));
    ASSERT_TRUE(avatar->CreateBaseModel(device, 1000, avatartest::LoadModel("avatar_body.x"), nullptr));
  }

  // One report 100 ms after the previous one, present and not away.
  void Report(const CVector3& position) {
    // The clock moves before the report because speed is judged over the time between two reports.
    // The 100 ms must match the factor 0.1 in Toward.
    clock.AdvanceMs(100);
    avatar->MoveTo(position, look, true, false, true);
  }

  // The next point toward `look` whose approach value over 100 ms gives `speed`.
  CVector3 Toward(const CVector3& from, float speed) const {
    // The approach value is the drop in the squared distance to the look-at point, divided by the
    // time. From z = 0 with speed 1.5 the square goes from 100 to 99.85, so the new z is about
    // 0.0075. The speed must be small enough to keep d2 from going negative.
    const float d2 = (look.z - from.z) * (look.z - from.z) - speed * 0.1f;
    return CVector3(0, 0, look.z - std::sqrt(d2));
  }

  // Going through the name lets a test tell which animation a slot stands for, since an attitude
  // can point the same slot elsewhere.
  CString Slot() const { return avatar->GetAnimationName(avatar->GetCurrentSlot()); }

  boost::shared_ptr<C3DAvatar> avatar;
  CVector3 look{0, 0, 10};
};

// Starting and ending a run have different thresholds in reports, so a short change of pace does
// not flip the animation. An approach value of 1.5 counts as fast here and 1.0 as slow.
TEST_F(AvatarEntityTest, RunningStartsOnTheSeventhFastReportAndEndsOnTheThirtyFirstSlowOne) {
  CVector3 p(0, 0, 0);
  Report(p);  // the first report only places the avatar
  EXPECT_EQ(avatar->GetCurrentSlot(), 0);
  for (int i = 1; i <= 7; ++i) {
    p = Toward(p, 1.5f);
    Report(p);
    // Comparing the two conditions checks both sides at once: slot 3 must be reached on the
    // seventh report and must not appear on the first six.
    EXPECT_EQ(avatar->GetCurrentSlot() == 3, i == 7) << "fast report " << i;
  }
  EXPECT_EQ(Slot(), L"run_001");
  // All 38 steps together lower the squared distance by 7 × 0.15 + 31 × 0.1 = 4.15, from 100 to
  // 95.85, so the avatar stays well short of its look-at point.
  for (int i = 1; i <= 31; ++i) {
    p = Toward(p, 1.0f);
    Report(p);
    EXPECT_EQ(avatar->GetCurrentSlot(), i == 31 ? 1 : 3) << "slow report " << i;
  }
  EXPECT_EQ(Slot(), L"walk_forwards_001");
  // The new animation may sit in either of the mesh's entries 1 and 2, so the test accepts both
  // instead of relying on which one was free.
  EXPECT_EQ(avatar->GetBaseMesh()->GetAnimationName(1) == L"walk_forwards_001" ||
                avatar->GetBaseMesh()->GetAnimationName(2) == L"walk_forwards_001",
            true);
}

TEST_F(AvatarEntityTest, ForcedRunKeepsRunningForEightStillReports) {
  const CVector3 p(0, 0, 0);
  Report(p);
  avatar->SetForceRun(true);
  for (int i = 1; i <= 9; ++i) {
    Report(p);
    // Standing still would normally end the run at once; forced running bridges eight such
    // reports, and the ninth brings slot 0.
    EXPECT_EQ(avatar->GetCurrentSlot(), i <= 8 ? 3 : 0) << "still report " << i;
  }
  // Moving again does not clear the count: the next still report stands at once.
  Report(CVector3(0, 0, 0.5f));
  // One fast report is enough for slot 3 while running is forced; without that it takes seven in a
  // row.
  EXPECT_EQ(avatar->GetCurrentSlot(), 3);
  Report(CVector3(0, 0, 0.5f));
  EXPECT_EQ(avatar->GetCurrentSlot(), 0);
  avatar->SetForceRun(false);
  // Switching the flag off and on again starts the count afresh, so the same still report that
  // stood the avatar a moment ago now keeps it running.
  avatar->SetForceRun(true);
  Report(CVector3(0, 0, 0.5f));
  EXPECT_EQ(avatar->GetCurrentSlot(), 3);
}

TEST_F(AvatarEntityTest, SidewaysBackwardsAndStillReports) {
  struct Case {
    CVector3 to;
    const wchar_t* animation;
  };
  // Looking along +z: +x is the right-hand side.
  const Case cases[] = {
      {CVector3(0.02f, 0, 0), L"stand_step_right_001"},
      {CVector3(-0.02f, 0, 0), L"stand_step_left_001"},
      {CVector3(0, 0, -0.5f), L"walk_backwards_001"},
      {CVector3(0, 0, 0.005f), L"walk_forwards_001"},
  };
  // By the formula in Toward the sideways steps give an approach value near zero (-0.004), the
  // backward one (100 - 110.25) / 0.1 = -102.5 and the forward one about 1.0, which is slow enough
  // for walking.
  for (const Case& c : cases) {
    // The reset removes the history of the previous case, but also the mesh, so the model has to
    // be created again before the next report.
    avatar->DoReset();
    ASSERT_TRUE(avatar->CreateBaseModel(device, 1000, avatartest::LoadModel("avatar_body.x"), nullptr));
    Report(CVector3(0, 0, 0));
    Report(c.to);
    EXPECT_EQ(Slot(), c.animation);
    // The same position again: a moving animation gives way to standing.
    Report(c.to);
    EXPECT_EQ(Slot(), L"stand_001");
  }
}

TEST_F(AvatarEntityTest, FirstReportAfterAResetOnlyPlacesAndFadesIn) {
  avatar->MoveTo(CVector3(0, 0, 3), look, true, false, true);
  EXPECT_EQ(avatar->GetCurrentSlot(), 0);
  EXPECT_TRUE(avatar->IsFadingIn());
  EXPECT_EQ(avatar->GetPosition(), CVector3(0, 0, 3));
  // The position reaches the mesh with the report itself, without waiting for an update.
  const D3DXVECTOR3& placed = avatar->GetBaseMesh()->m_position;
  EXPECT_EQ(placed.z, 3.0f);
}

TEST_F(AvatarEntityTest, OtherModesApplyThePositionButChangeNoAnimation) {
  Report(CVector3(0, 0, 0));
  avatar->SetMode(4);
  EXPECT_EQ(Slot(), L"stand_step_left_001");
  // A step ahead, one to the side, one back and a still report: in automatic mode these would
  // select different animations, so slot 4 staying put shows that the mode overrides them.
  for (const CVector3& p : {CVector3(0, 0, 1), CVector3(0.02f, 0, 1), CVector3(0, 0, 0), CVector3(0, 0, 0)}) {
    Report(p);
    EXPECT_EQ(avatar->GetCurrentSlot(), 4);
    EXPECT_EQ(avatar->GetPosition(), p);
  }
  // Mode 9 falls back to standing when the mesh has no out-of-focus animation; the slot stays 9.
  avatar->SetMode(9);
  EXPECT_EQ(avatar->GetCurrentSlot(), 9);
}

TEST_F(AvatarEntityTest, AnActionEmoteHoldsThroughRepeatedReportsAndEndsStanding) {
  avatar->SetRotationMode(2);
  Report(CVector3(0, 0, 0));
  ASSERT_TRUE(avatar->SetAnimation(L"wave", true, C3DAvatar::kCrossFade, C3DAvatar::kEmoteSlot));
  // An animation the mesh lacks is refused and leaves the running emote untouched.
  EXPECT_FALSE(avatar->SetAnimation(L"juggle", true, C3DAvatar::kCrossFade, C3DAvatar::kEmoteSlot));
  EXPECT_EQ(Slot(), L"wave");
  Report(CVector3(0, 0, 0));
  Report(CVector3(0, 0, 0));
  EXPECT_EQ(avatar->GetCurrentSlot(), C3DAvatar::kEmoteSlot);
  float wake = 1.0f;
  // The limit of 40 frames, 2 seconds in all, ends the loop even if the emote never finishes; the
  // slot check after it then reports the failure.
  for (int frame = 0; frame < 40 && avatar->GetCurrentSlot() == C3DAvatar::kEmoteSlot; ++frame)
    ASSERT_EQ(avatar->UpdatePure(0.05f, &wake), S_OK);
  EXPECT_EQ(avatar->GetCurrentSlot(), 0);
  const C3DMesh& mesh = *avatar->GetBaseMesh();
  EXPECT_NE(mesh.GetAnimationName(1), L"wave");
  EXPECT_NE(mesh.GetAnimationName(2), L"wave");
}

TEST_F(AvatarEntityTest, AttitudesRepointTheSlotsTheMeshCarries) {
  EXPECT_EQ(avatar->SetAttitude(L"DEFAULT"), C3DAvatar::kSlotCount);
  EXPECT_EQ(avatar->GetAnimationName(0), L"stand_001");
  EXPECT_EQ(avatar->SetAttitude(L"grumpy"), 0);
  EXPECT_EQ(avatar->GetAnimationName(0), L"stand_001");
  // The result is the number of slots that changed. The model has a happy variant for standing and
  // walking but none for running, so slot 3 keeps run_001. "DEFAULT" instead reports the full slot
  // count.
  EXPECT_EQ(avatar->SetAttitude(L"happy"), 2);
  EXPECT_EQ(avatar->GetAnimationName(0), L"stand_001_happy");
  EXPECT_EQ(avatar->GetAnimationName(1), L"walk_forwards_001_happy");
  EXPECT_EQ(avatar->GetAnimationName(3), L"run_001");
  EXPECT_EQ(avatar->SetAttitude(L""), 0);
  EXPECT_EQ(avatar->GetAnimationName(0), L"stand_001");
}

TEST_F(AvatarEntityTest, FadesAndTheAlphaCap) {
  // A duration of zero or less is refused and starts no fade, which the check below confirms for
  // both directions.
  EXPECT_FALSE(avatar->DoFadeIn(0.0f));
  EXPECT_FALSE(avatar->DoFadeOut(-1.0f, false));
  EXPECT_FALSE(avatar->IsFadingIn() || avatar->IsFadingOut());
  avatar->SetStatic(true);  // fades only
  ASSERT_TRUE(avatar->DoFadeOut(0.5f, false));
  float wake = 1.0f;
  // Six steps make 0.6 seconds, a little more than the fade's 0.5, so rounding in the sum cannot
  // leave it unfinished.
  for (int i = 0; i < 6; ++i) (void)avatar->UpdatePure(0.1f, &wake);
  EXPECT_FALSE(avatar->IsFadingOut());
  // The second argument of DoFadeOut picks the end value: false stops at the ghost alpha 55, true
  // goes down to 0.
  EXPECT_EQ(avatar->GetDrawAlpha(), 55);
  avatar->SetAlpha(0);
  EXPECT_EQ(avatar->GetDrawAlpha(), 0);
  avatar->SetAlpha(255);
  ASSERT_TRUE(avatar->DoFadeOut(0.5f, true));
  for (int i = 0; i < 6; ++i) (void)avatar->UpdatePure(0.1f, &wake);
  EXPECT_EQ(avatar->GetDrawAlpha(), 0);
  ASSERT_TRUE(avatar->DoFadeIn(0.5f));
  (void)avatar->UpdatePure(0.25f, &wake);
  // Halfway through the fade the alpha is 255 × 0.25 / 0.5 = 127.5; the tolerance of 1 allows for
  // either rounding.
  EXPECT_NEAR(avatar->GetDrawAlpha(), 127, 1);
  (void)avatar->UpdatePure(0.3f, &wake);
  EXPECT_EQ(avatar->GetDrawAlpha(), 255);
  avatar->SetAnimationActive(false, false);
  // The second argument of SetAnimationActive picks between the same two values, 55 and 0.
  EXPECT_EQ(avatar->GetDrawAlpha(), 55);
  avatar->SetAnimationActive(false, true);
  EXPECT_EQ(avatar->GetDrawAlpha(), 0);
}

TEST_F(AvatarEntityTest, ThePreviewTurnsByItsRotationMode) {
  EXPECT_EQ(avatar->GetRotationMode(), 0);
  struct Case {
    int mode;
    float heading;
  };
  for (const Case& c : {Case{0, 0.3f}, Case{1, -0.3f}, Case{2, 0.0f}}) {
    // Each round starts from the same pose, looking along +z with heading 0, so the turn of the
    // previous mode does not add up.
    avatar->MoveTo(CVector3(0, 0, 0), CVector3(0, 0, 2), true, false, true);
    avatar->SetRotationMode(c.mode);
    float wake = 1.0f;
    ASSERT_EQ(avatar->UpdatePure(1.0f, &wake), S_OK);
    EXPECT_NEAR(GetHeading(avatar->GetPosition(), avatar->GetLookAt()), c.heading, 1e-4f) << "mode " << c.mode;
    // Turning swings the look-at point around the avatar; its distance must stay at 2, or the
    // figure's view would drift with every update.
    EXPECT_NEAR(GetDistance(avatar->GetPosition(), avatar->GetLookAt()), 2.0f, 1e-4f);
  }
}

TEST_F(AvatarEntityTest, AMemberAvatarFollowsItsGroupRecord) {
  AvatarMemberReport member;
  member.position = CVector3(1, 0, 1);
  member.lookAt = CVector3(1, 0, 5);
  member.in3DView = true;
  // The session: the own user 7, and the member 42.
  struct Host final : avatars::GroupHost {
    // The host points to the test's record, so a later change such as setting away reaches the
    // avatar with its next update.
    AvatarMemberReport* member = nullptr;
    std::int32_t OwnUserId() override { return 7; }
    bool GetMember(std::int32_t id, AvatarMemberReport& out) override {
      if (id != 42) return false;
      out = *member;
      return true;
    }
  } host;
  host.member = &member;
  avatars::SetGroupHost(&host);
  // The id differs from the own user's 7 and is the one the host answers for, which makes
  // UpdatePure take its movement from the group record and not from reports.
  avatar->SetUserId(42);
  float wake = 1.0f;
  ASSERT_EQ(avatar->UpdatePure(0.05f, &wake), S_OK);
  EXPECT_EQ(avatar->GetPosition(), member.position);
  EXPECT_EQ(avatar->GetLookAt(), member.lookAt);
  // Away: a fade out with the ghost alpha as its floor. The pose's slot counts as moving, so the
  // still report that brought it stands the avatar again.
  member.away = true;
  ASSERT_EQ(avatar->UpdatePure(0.05f, &wake), S_OK);
  EXPECT_EQ(avatar->GetCurrentSlot(), 0);
  EXPECT_TRUE(avatar->IsFadingOut());
  for (int i = 0; i < 12; ++i) (void)avatar->UpdatePure(0.05f, &wake);
  EXPECT_EQ(avatar->GetDrawAlpha(), 55);
}

TEST_F(AvatarEntityTest, ResetTakesTheAvatarOutOfTheScene) {
  CRenderQueue& queue = world->GetRenderQueue();
  EXPECT_TRUE(avatar->IsInRenderList());
  EXPECT_EQ(queue.GetPureList()->m_items.GetCount(), 1u);
  avatar->SetRepeatInterval(0.005f);
  // An interval as small as 0.005 is not taken as given; 0.5 is used in its place.
  EXPECT_EQ(avatar->GetRepeatInterval(), 0.5f);
  avatar->DoReset();
  EXPECT_FALSE(avatar->IsInRenderList());
  EXPECT_EQ(queue.GetPureList()->m_items.GetCount(), 0u);
  EXPECT_FALSE(avatar->GetBaseMesh());
  // After the reset there is no mesh to scale, so the call fails and the scale keeps its starting
  // value of 1.
  EXPECT_FALSE(avatar->SetScale(1.0f));
  EXPECT_EQ(avatar->GetMode(), C3DAvatar::kModeAutomatic);
  EXPECT_EQ(avatar->GetScale(), 1.0f);
}

}  // namespace
