// The program's click router and the pieces of its pick links: which clicks reach the controller,
// what the movement steps read of a city quad, where a pick segment meets the ground, and the
// subway map's jump to a quad of the city.
#include "program/click_services.h"

#include <gtest/gtest.h>

#include "app/map_pick.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "city/city.h"
#include "city/city3d.h"
#include "controller/main_controller.h"
#include "controller/user_viewpoint.h"
#include "program/city_build_services.h"

// The map's hovered quad (app/map_marks.h): that header's GDI+ stream names clash with the
// controller's COM ones in one file.
extern int HoveredQuadId;

namespace {

TEST(ClickServices, OnlyClicksTheWorldCanTakeReachTheController) {
  struct Case {
    const char* what;
    std::uint16_t button;
    CClickRouteState state;
    bool reaches;
  };
  const Case cases[] = {
      {"left in the 3D world", kClickLeft, {}, true},
      {"right in the 3D world", kClickRight, {}, true},
      {"no button", kClickNone, {}, false},
      {"web view open", kClickLeft, {.webViewOpen = true}, false},
      {"party follower", kClickLeft, {.inputBlockedByParty = true}, false},
      {"party follower, right", kClickRight, {.inputBlockedByParty = true}, false},
      {"map view", kClickLeft, {.currentView = 2}, false},
      {"map view, right", kClickRight, {.currentView = 2}, false},
      {"view change pending", kClickLeft, {.viewChangePending = true}, false},
      {"avatar window, left", kClickLeft, {.avatarWindowShown = true}, false},
      {"avatar window, right", kClickRight, {.avatarWindowShown = true}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ClickReachesController(c.button, c.state), c.reaches) << c.what;
}

TEST(ClickServices, MoveInfoOfACityQuad) {
  CCityQuad quad;
  quad.quadId = 7;
  quad.kind = kQuadKindWindow;
  quad.displayName = L"grid";
  quad.url = L"http://127.0.0.1/pages/grid.html";
  quad.quadAreaId = 12;
  quad.flags = kQuadFlagRefreshOnReturn;
  quad.topLeft = CVector3(0, 1, 2);
  quad.topRight = CVector3(-1, 1, 2);
  quad.bottomLeft = CVector3(0, 0, 2);
  quad.bottomRight = CVector3(-1, 0, 2);
  CMoveQuadInfo info = MoveQuadInfoOf(quad);
  EXPECT_EQ(info.id, 7);
  EXPECT_EQ(info.kind, 0);
  EXPECT_TRUE(info.clickable);
  EXPECT_TRUE(info.hasUrl);
  EXPECT_TRUE(info.refreshOnReturn);
  EXPECT_TRUE(IsUsablePageQuad(info));
  EXPECT_EQ(info.areaId, 12);
  EXPECT_EQ(info.name, CString(L"grid"));
  EXPECT_FLOAT_EQ(info.centre.x, -0.5f);
  EXPECT_FLOAT_EQ(info.centre.y, 0.5f);
  EXPECT_FLOAT_EQ(info.centre.z, 2.0f);

  quad.url = CString();
  EXPECT_FALSE(IsUsablePageQuad(MoveQuadInfoOf(quad))) << "a wall without an address is no page";
  EXPECT_TRUE(MoveQuadInfoOf(quad).clickable) << "but the user may still go there";
  quad.kind = kQuadKindGateway;
  EXPECT_TRUE(MoveQuadInfoOf(quad).clickable);
  EXPECT_EQ(MoveQuadInfoOf(quad).kind, 1);
  for (int kind : {kQuadKindScenery, kQuadKindSignage}) {
    quad.kind = kind;
    EXPECT_FALSE(MoveQuadInfoOf(quad).clickable) << kind;
  }
}

TEST(ClickServices, GroundHitOfAPickSegment) {
  const CGroundExtent ground{4.0f, 2.0f, 1.0f, 10.0f};  // x from -1 to 3, z from 9 to 11
  CVector3 point(99, 99, 99);
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, 1, 8), CVector3(1, -1, 12), &point), 1);
  EXPECT_FLOAT_EQ(point.x, 1.0f);
  EXPECT_FLOAT_EQ(point.y, 0.0f);
  EXPECT_FLOAT_EQ(point.z, 10.0f);
  point = CVector3(99, 99, 99);
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, 1, 8), CVector3(1, 0.5f, 12), &point), 0) << "never reaches the ground";
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, 1, 8), CVector3(1, 1, 12), &point), 0) << "level";
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, -1, 8), CVector3(1, 1, 12), &point), 1) << "from below";
  EXPECT_EQ(GroundHitOf(ground, CVector3(5, 1, 10), CVector3(5, -1, 10), &point), 0) << "beside the ground";
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, 1, 12), CVector3(1, -1, 11.5f), &point), 0) << "behind it";
  EXPECT_EQ(GroundHitOf(CGroundExtent{}, CVector3(1, 1, 8), CVector3(1, -1, 12), &point), -1) << "no ground";
}

TEST(ClickServices, TheSubwayMapsJumpPutsTheViewpointBeforeTheCitysQuadFacingIt) {
  ResetControllerProcessState();
  InstallCityBuildServices();
  InstallClickServices();
  C3DCity city{1, [](CSkinInfo&, int, int, BYTE) { return false; }};
  CCityQuad* quad = city.GetOrCreateQuad(7);
  quad->kind = kQuadKindWindow;
  quad->bottomLeft = CVector3(2, 0, 10);
  quad->topRight = CVector3(6, 3, 10);
  quad->normal = CVector3(0, 0, -1);
  CMainController* controller = CMainController::GetInstance();

  // A row of the subway map's list, clicked.
  const auto jump = [](int quadId) {
    SubwayMapShown = true;
    PopupRowHovered = true;
    HoveredQuadId = quadId;
    OnMapClick(0, 0);
  };
  jump(7);
  const float d = ViewDistances.viewing;
  const CVector3 eye = controller->GetViewpoint().GetEye();
  EXPECT_FLOAT_EQ(eye.x, 4.0f);
  EXPECT_FLOAT_EQ(eye.y, ViewDistances.eyeHeight);
  EXPECT_FLOAT_EQ(eye.z, 10.0f - d);
  EXPECT_FLOAT_EQ(UserEye.z, 10.0f - d);
  EXPECT_FLOAT_EQ(ViewDirection.z, 1.0f) << "facing the wall";
  EXPECT_FALSE(SubwayMapShown);

  // A quad the city does not hold leaves the user at the place's default viewpoint.
  jump(99);
  EXPECT_FLOAT_EQ(controller->GetViewpoint().GetEye().z, 1.0f);

  PopupRowHovered = false;
  HoveredQuadId = 0;
  CMainController::DestroyInstance();
  ResetControllerProcessState();
}

}  // namespace
