#include <gtest/gtest.h>

#include <cmath>

#include "city/world.h"
#include "controller/main_controller.h"
#include "controller/quad_helpers.h"
#include "core/settings.h"
#include "engine/entity_object.h"
#include "platform/ui/answerer.h"

namespace {

class ControllerQueriesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
    controller = std::make_unique<CMainController>();
  }
  void TearDown() override {
    controller.reset();
    C3DWorld::DestroyInstance();
    ResetControllerProcessState();
  }
  std::unique_ptr<CMainController> controller;
};

TEST_F(ControllerQueriesTest, LoadedShareAheadCountsLoadedPagesWithinAtLeastATenth) {
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  tree.Create(0, 30, 0, 6, 0, 30);
  tree.SetLimitsFromBounds();
  tree.Prebuild(0, 6);
  C3DObject loaded, waiting, gateway, far;
  const float box[6] = {14.9f, 2.9f, 15.0f, 15.1f, 3.1f, 15.0f};
  for (C3DObject* object : {&loaded, &waiting, &gateway, &far}) tree.Insert(object, box, 0);
  ControllerLinks.describeQuadItem = [&](C3DObject* item, CQuadShareInfo& quad) {
    quad.secondId = 1;
    quad.hasTexture = true;
    quad.itemExists = true;
    quad.centre = CVector3(15.0f, 3.0f, 15.08f);  // 0.08 from the eye
    quad.itemFlags = item == &loaded ? 2u : 0u;
    if (item == &gateway) quad.kind = 1;           // never counted
    if (item == &far) quad.centre.z = 15.5f;       // outside the radius
    return true;
  };
  UserEye = CVector3(15.0f, 3.0f, 15.0f);
  controller->GetViewpoint().SetEyeAndTarget(UserEye, CVector3(15.0f, 3.0f, 16.0f));
  EXPECT_FLOAT_EQ(controller->LoadedShareAhead(0.0f, 0.05f), 0.5f);  // taken as 0.1
  EXPECT_FLOAT_EQ(controller->LoadedShareAhead(0.0f, 1.0f), 1.0f / 3.0f);
  ControllerLinks.describeQuadItem = [](C3DObject*, CQuadShareInfo&) { return false; };
  EXPECT_EQ(controller->LoadedShareAhead(0.0f, 1.0f), 0.0f);
}

TEST_F(ControllerQueriesTest, CellWithoutAListIsReportedOncePerPlace) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  C3DWorld::GetInstance()->GetOctree().Create(0, 30, 0, 6, 0, 30);  // no numbered cells
  controller->DoRecordVisibleQuads();
  controller->DoRecordVisibleQuads();
  auto boxes = answerer->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].box.text.Find(L"( 0.10105 )"), -1) << boxes[0].box.text.GetString();
  controller->DoResetUserState();  // a new place
  controller->DoRecordVisibleQuads();
  EXPECT_EQ(answerer->Boxes().size(), 2u);

  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1);
  controller->DoResetUserState();
  controller->DoRecordVisibleQuads();
  EXPECT_EQ(answerer->Boxes().size(), 2u);
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
}

TEST_F(ControllerQueriesTest, StatusHintClearsAfterWalking) {
  int message = -1;
  ControllerLinks.setStatusMessage = [&](int value) { message = value; };
  ControllerLinks.statusMessageLastDrawn = [] { return 2; };
  controller->DoUpdateStatusHint();
  EXPECT_EQ(message, -1);  // no movement key yet
  ControllerShared.movementKeyPressed = true;
  TaxiState = 3;
  controller->DoUpdateStatusHint();
  EXPECT_EQ(message, -1);
  TaxiState = 5;
  controller->DoUpdateStatusHint();
  EXPECT_EQ(message, 0);
}

TEST(QuadHelpersTest, CentreNearnessAndTurn) {
  EXPECT_EQ(GetQuadCentre(CVector3(0, 2, 4), CVector3(2, 0, 4)), CVector3(1, 1, 4));
  EXPECT_TRUE(IsNearQuadCentre(CVector3(0, 0, 0), CVector3(8, 0, 0)));
  EXPECT_FALSE(IsNearQuadCentre(CVector3(0, 0, 0), CVector3(8.01f, 0, 0)));
  const CVector3 eye(0, 1, 0);
  // A quad straight ahead (heading 0 looks along +z), and one to the side.
  EXPECT_TRUE(IsQuadWithinTurn(eye, 0.0f, CVector3(0, 1, 10), CVector3(-1, 0, 10), CVector3(1, 0, 10), 0.1f));
  EXPECT_FALSE(IsQuadWithinTurn(eye, 0.0f, CVector3(10, 1, 0), CVector3(10, 0, -1), CVector3(10, 0, 1), 0.5f));
  // Only a lower corner within the turn is enough.
  EXPECT_TRUE(IsQuadWithinTurn(eye, 0.0f, CVector3(10, 1, 1), CVector3(10, 0, 0.5f), CVector3(0.2f, 0, 10), 0.1f));
}

}  // namespace
