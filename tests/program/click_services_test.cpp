// The program's click router and the pieces of its pick links: which clicks reach the controller,
// what the movement steps read of a city quad, where a pick segment meets the ground, and the
// subway map's jump to a quad of the city.
#include "program/click_services.h"

#include <gtest/gtest.h>

#include "app/app_services.h"
#include "app/keyboard_input.h"
#include "app/loading_state.h"
#include "app/cursors.h"
#include "app/main_view_state.h"
#include "app/map_pick.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "city/city.h"
#include "city/city3d.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/user_interface.h"
#include "core/settings.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "controller/user_viewpoint.h"
#include "program/city_build_services.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/quad_move_test_host.h"
#include "tests/support/test_support.h"

// The map's hovered quad (app/map_marks.h): that header's GDI+ stream names clash with the
// controller's COM ones in one file.
extern int HoveredQuadId;

namespace {

// Each row starts from a default CClickRouteState, which lets both buttons through, and changes at
// most one field, so a failing row points at a single condition. The avatar window is the one
// state here that treats the buttons differently: it stops the left click and lets the right one
// pass.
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
  // The corners form a unit square in the plane z = 2. The expected centre follows from them: x is
  // halfway between 0 and -1, so -0.5, y is halfway between 0 and 1, so 0.5, and z stays 2.
  quad.topLeft = CVector3(0, 1, 2);
  quad.topRight = CVector3(-1, 1, 2);
  quad.bottomLeft = CVector3(0, 0, 2);
  quad.bottomRight = CVector3(-1, 0, 2);
  // The info is a value built from the quad at this moment. Later edits of the quad do not show in
  // it, which is why the checks further down call MoveQuadInfoOf again after each change.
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
  // The address is still empty here, as it was for the clickable window and gateway above, so the
  // kind alone turns clickable off.
  for (int kind : {kQuadKindScenery, kQuadKindSignage}) {
    quad.kind = kind;
    EXPECT_FALSE(MoveQuadInfoOf(quad).clickable) << kind;
  }
}

TEST(ClickServices, GroundHitOfAPickSegment) {
  // The first two numbers are the full width and depth, the last two the centre: x runs over 1 ± 2
  // and z over 10 ± 1.
  const CGroundExtent ground{4.0f, 2.0f, 1.0f, 10.0f};  // x from -1 to 3, z from 9 to 11
  CVector3 point(99, 99, 99);
  // The segment falls from y 1 to y -1 and so crosses y = 0 halfway along, at z = 8 + 0.5 * 4 =
  // 10, which lies within 9 to 11.
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, 1, 8), CVector3(1, -1, 12), &point), 1);
  EXPECT_FLOAT_EQ(point.x, 1.0f);
  EXPECT_FLOAT_EQ(point.y, 0.0f);
  EXPECT_FLOAT_EQ(point.z, 10.0f);
  point = CVector3(99, 99, 99);
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, 1, 8), CVector3(1, 0.5f, 12), &point), 0) << "never reaches the ground";
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, 1, 8), CVector3(1, 1, 12), &point), 0) << "level";
  // The same crossing at z 10, travelled upwards: the side the segment comes from does not matter.
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, -1, 8), CVector3(1, 1, 12), &point), 1) << "from below";
  EXPECT_EQ(GroundHitOf(ground, CVector3(5, 1, 10), CVector3(5, -1, 10), &point), 0) << "beside the ground";
  // This one does cross y = 0, but halfway between z 12 and 11.5, at 11.75, which is past the far
  // edge at 11.
  EXPECT_EQ(GroundHitOf(ground, CVector3(1, 1, 12), CVector3(1, -1, 11.5f), &point), 0) << "behind it";
  // A missing ground gives -1, so callers can tell it from a segment that misses an existing
  // ground, which gives 0. A plain truth test would take -1 for a hit.
  EXPECT_EQ(GroundHitOf(CGroundExtent{}, CVector3(1, 1, 8), CVector3(1, -1, 12), &point), -1) << "no ground";
}

// The jump is driven through the map's own globals and OnMapClick, and its result is read back
// from the controller's viewpoint and the view's globals. The services are installed before the
// first click.
TEST(ClickServices, TheSubwayMapsJumpPutsTheViewpointBeforeTheCitysQuadFacingIt) {
  ResetControllerProcessState();
  InstallCityBuildServices();
  InstallClickServices();
  C3DCity city{1, [](CSkinInfo&, int, int, BYTE) { return false; }};
  CCityQuad* quad = city.GetOrCreateQuad(7);
  quad->kind = kQuadKindWindow;
  // These two opposite corners give the wall's middle, x = (2 + 6) / 2 = 4. The normal points
  // towards smaller z, so the user is expected in front of the wall at 10 minus the viewing
  // distance.
  quad->bottomLeft = CVector3(2, 0, 10);
  quad->topRight = CVector3(6, 3, 10);
  quad->normal = CVector3(0, 0, -1);
  CMainController* controller = CMainController::GetInstance();

  // A row of the subway map's list, clicked.
  const auto jump = [](int quadId) {
    // A successful jump closes the map, as checked below, so the flag has to be raised again
    // before every jump.
    SubwayMapShown = true;
    PopupRowHovered = true;
    HoveredQuadId = quadId;
    // The position is the same for every jump; the quad comes from HoveredQuadId, not from the
    // coordinates.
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

  // These globals outlive the test, so they are put back to keep a later map click from finding a
  // hovered row.
  PopupRowHovered = false;
  HoveredQuadId = 0;
  CMainController::DestroyInstance();
  ResetControllerProcessState();
}

// The first half feeds DescribeCursorSituation a table of pointer, pick and controller states
// through a substitute movement host. The second half changes the focus quad itself and checks the
// link kind derived from the description.
TEST(ClickServices, TheCursorReadsTheControllersStateAndItsPickUnderThePointer) {
  ResetControllerProcessState();
  InstallCityBuildServices();
  InstallClickServices();
  // The cast gives null if the installed host is of another type, so a non-null result proves that
  // InstallClickServices put the program's host in place.
  EXPECT_NE(dynamic_cast<controller::ProgramQuadMoveHost*>(&controller::TheQuadMoveHost()), nullptr)
      << "the movement steps ask the program";
  CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, 1.0f);
  CMainController* controller = CMainController::GetInstance();
  CUserInterface& buttons = controller->GetUserInterface();
  std::array<float, CUserInterface::kRowCount> sizes;
  sizes.fill(64.0f);
  // With 64 by 64 rows, the pointer at (10, 240) falls inside row 0 and the one at (300, 240)
  // falls beside it. RowHost keeps y at 240, so a row picks button or scene by pointerX alone.
  buttons.PlaceRows(640.0f, 480.0f, sizes, sizes);  // row 0 spans x -1..63, y 208..272

  CCityQuad focusQuad, otherQuad;
  CCityQuad* focus = &focusQuad;
  CCityQuad* other = &otherQuad;
  struct Row {
    const char* what;
    int pointerX;
    int area;               // the buttons' active area
    int viewing;            // their viewing state
    bool moved;
    bool itemHit;
    CCityQuad* quad;
    int groundHit;
    int linkKind;           // the link at the pointer, 0 none
    // Expected:
    bool panel, focusUnder, video, floor;
    int movementCursor;
  };
  // In these rows the floor is walkable just when the ground is hit and no item is, even over a
  // button. The movement cursor follows the area: 14 for area 6 and 7 for area 2, whatever the
  // viewing state. Link kinds 1 and 4 count as video, kind 2 does not.
  const Row rows[] = {
      {"over a button, nothing moving", 10, 6, 0, false, false, nullptr, 1, 0, true, false, false, true, 14},
      {"walking, on the ground", 300, 2, 0, true, false, nullptr, 1, 0, false, false, false, true, 7},
      {"the ground missed", 300, 6, 1, false, false, nullptr, 0, 0, false, false, false, false, 14},
      {"the focus quad", 300, 6, 1, false, true, focus, 1, 0, false, true, false, false, 14},
      {"the focus quad while moving", 300, 6, 0, true, true, focus, 1, 0, false, true, false, false, 14},
      {"a video link on another quad", 300, 6, 0, true, true, other, 1, 4, false, false, true, false, 14},
      {"a media link", 300, 6, 0, true, true, other, 1, 1, false, false, true, false, 14},
      {"a page link is no video", 300, 6, 0, true, true, other, 1, 2, false, false, false, false, 14},
      {"an item without a quad hides the ground", 300, 2, 0, true, true, nullptr, 1, 0, false, false, false, false, 7},
  };
  // The pointer, the pick and the link under it as the row gives them.
  struct RowHost : controller::ProgramQuadMoveHost {
    const Row* row = nullptr;
    bool SceneReadyForInput() override { return true; }
    bool CursorPoint(int* x, int* y) override {
      *x = row->pointerX;
      *y = 240;
      return true;
    }
    // The ray only has to exist: the two overrides below ignore the segment made from it and
    // answer from the row.
    bool PickRay(int, int, CVector3* origin, CVector3* direction) override {
      *origin = CVector3(0, 1, 0);
      *direction = CVector3(0, -1, 1);
      return true;
    }
    // The hit flag and the quad are separate answers, so a row can report an item that belongs to
    // no quad and still covers the ground.
    CPickResult PickSegment(const CVector3&, const CVector3&) override { return CPickResult{row->itemHit, row->quad}; }
    int GroundHit(const CVector3&, const CVector3&, CVector3*) override { return row->groundHit; }
    bool QuadHitInfo(CCityQuad*, bool stats, int, int, CQuadLinkHit* link) override {
      EXPECT_FALSE(stats) << "hovering is no selection";
      link->hit = row->linkKind != 0;
      link->kind = row->linkKind;
      return link->hit;
    }
  } moves;
  // The substitute stays installed until the test ends, so it also serves the link rows further
  // down. There it keeps answering from the last row of this table, whose pick has no quad.
  const vektest::ScopedQuadMoveHost scopedMoves(moves);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    moves.row = &row;
    // The focus quad, buttons and viewpoint are shared between rows, so each row sets them all
    // again; otherwise the previous row's state would leak in.
    FocusQuad = focus;
    buttons.SetViewingState(row.viewing);
    buttons.SetArea(row.area);
    // Held equal in every row, so these amounts cannot explain a difference in the movement
    // cursor.
    buttons.forwardFactor = 1.0f;
    buttons.leftAmount = buttons.rightAmount = 0.0f;
    controller->GetViewpoint().moved = row.moved;

    CursorSituation situation;
    app::DescribeCursorSituation(situation);
    EXPECT_EQ(situation.controllerState, row.area);
    EXPECT_EQ(situation.controllerMode, row.viewing);
    EXPECT_EQ(situation.overControllerPanel, row.panel);
    EXPECT_EQ(situation.focusQuadUnderMouse, row.focusUnder);
    EXPECT_EQ(situation.videoQuadUnderMouse, row.video);
    EXPECT_EQ(situation.floorWalkable, row.floor);
    EXPECT_EQ(situation.movementCursor, row.movementCursor);
    // Standing still before the focus quad with the pointer on it: the party chat turns see-through
    // only while the user is on the move.
    EXPECT_EQ(situation.focusQuadUnderMouseInMotion, row.focusUnder && row.moved && row.area == 6);
  }

  // The focus quad's link as the cursor reads it; a quad without a link leads somewhere only
  // through the areas its page holds.
  std::uint32_t areaManager = 0;
  boost::shared_ptr<CQuadArea> area;
  ASSERT_TRUE(AddQuadAreaToManager(areaManager, L"http://c.example/", L"", L"rect", L"0,0,10,10", L"", 0, 0, area));
  // Read after the call, which has stored the id of the manager holding the new area. The rows use
  // this id for a page with areas, and the id plus 1000 for one without.
  const int withAreas = static_cast<int>(areaManager);
  CCityQuad quad;
  FocusQuad = &quad;
  struct LinkRow {
    int kind;
    const wchar_t* url;
    std::uint32_t flags;
    int areaId;
    int linkKind;  // GetQuadLinkKind
    const wchar_t* label = L"";
  };
  // The upper-case VKX ending still counts as a city link, kind 1. A gateway without an address
  // gives 0 only with both a label and an existing area manager; lacking either, it gives 2. The
  // flag in the last row turns the first row's 0 into 2.
  const LinkRow links[] = {
      {kQuadKindWindow, L"http://a.example/", 0, 0, 0},
      {kQuadKindGateway, L"http://b.example/room.VKX", 0, 0, 1},
      {kQuadKindGateway, L"VekCity:12", 0, 0, 1},
      {kQuadKindGateway, L"http://b.example/", 0, 0, 0},
      {kQuadKindGateway, L"", 0, 0, 2},
      {kQuadKindGateway, L"", 0, withAreas, 2},
      {kQuadKindGateway, L"", 0, withAreas + 1000, 2, L"Gallery"},
      {kQuadKindGateway, L"", 0, withAreas, 0, L"Gallery"},
      {kQuadKindWindow, L"http://a.example/", 0x80000000u, 0, 2},
  };
  for (const LinkRow& row : links) {
    SCOPED_TRACE(testing::Message() << "link row " << (&row - links));
    quad.kind = row.kind;
    quad.url = row.url;
    quad.label = row.label;
    quad.flags = row.flags;
    quad.quadAreaId = row.areaId;
    CursorSituation situation;
    app::DescribeCursorSituation(situation);
    EXPECT_EQ(GetQuadLinkKind(situation.focusQuad), row.linkKind);
  }
  // FocusQuad points at a local quad, so it must be cleared before that quad goes out of scope.
  // Clearing it here also sets up the check that no focus quad is described as not existing.
  FocusQuad = nullptr;
  CursorSituation none;
  app::DescribeCursorSituation(none);
  EXPECT_FALSE(none.focusQuad.exists);

  // The area manager lives in a singleton and would otherwise stay there for later tests.
  CQuadAreaMgrDB::GetInstance()->GetManagers().Remove(areaManager);
  CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, 0.0f);
  CMainController::DestroyInstance();
  ResetControllerProcessState();
}

// The movement's questions the program left unanswered before: the start quad is the city's, the
// page's item is ready until its page is in a texture, a resumed ride asks the view to redraw, a
// wall selection is counted, the key table is cleared, a load under way is the loading state's, a
// refused web view posts StopLoading; without a city or interface nothing is asked of them.
TEST(ClickServices, TheMovementHostAnswersFromTheCityTheStatisticsAndTheView) {
  ResetControllerProcessState();
  controller::ProgramQuadMoveHost& host = controller::TheProgramQuadMoveHost();
  // The program's movement host passes this question on to the controller's host, so the answer is
  // planted there.
  vektest::TestControllerHost().startQuadId = [] { return 7; };
  EXPECT_EQ(host.StartQuadId(), 7);

  // The quad refers to its skin by id, so readiness changes as entry 71 is added and flagged while
  // the quad stays the same. The table is shared, hence the clearing before and after.
  CSkinTable::GetInstance()->Clear();
  CCityQuad quad;
  quad.quadId = 3;
  quad.skinId = 71;
  EXPECT_FALSE(host.QuadItemReady(&quad)) << "not loaded";
  CSkinInfo& skin = CSkinTable::GetInstance()->Add(71);
  EXPECT_TRUE(host.QuadItemReady(&quad));
  skin.flags |= kSkinFlagInTexture;
  EXPECT_FALSE(host.QuadItemReady(&quad)) << "its page is shown";
  EXPECT_FALSE(host.QuadItemReady(nullptr));
  CSkinTable::GetInstance()->Clear();

  // No city: no room made, nothing regenerated or advanced.
  ASSERT_EQ(C3DCity::Current(), nullptr);
  EXPECT_FALSE(host.MakeRoomForPage(&quad));
  // This call and the next have no result to check: without a city they just have to return.
  host.RegeneratePage(&quad);
  host.AdvanceCityTimers(-1.0f);
  EXPECT_FALSE(host.AvatarWindowOpen()) << "no interface";
  // Cleared first, so that a true value afterwards can only come from the request.
  RedrawNeeded = false;
  host.SetRepaintRequest();
  EXPECT_TRUE(RedrawNeeded) << "the view redraws before it takes clicks again";
  RedrawNeeded = false;

  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  // A fresh manager starts the tally from nothing, and the temporary folder is set before the
  // selection is recorded. The manager is destroyed again while that folder still exists.
  CStatsManager::DestroyInstance();
  vektest::TempDir statsDir;
  CStatsManager::GetInstance()->SetDataFolder(statsDir.path().wstring());
  host.RecordWallSelect(12);
  EXPECT_EQ(CStatsManager::GetInstance()->TallyWallSelections(), 1);
  CStatsManager::DestroyInstance();

  CKeyboardInput& keys = GetKeyboardInput();
  keys.SetKeyDown(CKeyboardInput::kKeyUp, true);
  // Key state and held time are set separately, so both are checked after the clearing.
  keys.SetHeldTime(CKeyboardInput::kKeyUp, 2.0f);
  host.ClearRawKeys();
  EXPECT_FALSE(keys.IsKeyDown(CKeyboardInput::kKeyUp));
  EXPECT_EQ(keys.HeldTime(CKeyboardInput::kKeyUp), 0.0f);

  GetLoadingState().SetActive(true);
  EXPECT_TRUE(host.LoadInProgress());
  GetLoadingState().SetActive(false);
  EXPECT_FALSE(host.LoadInProgress());

  // Dropping the old manager empties the queue, so a StopLoading found below was posted by this
  // call. It is dropped again afterwards so that the event does not reach another test.
  Vekra::CVekEventMgr::DestroyInstance();
  host.PostStopLoading();
  float timer = -1, total = -1;
  EXPECT_TRUE(Vekra::CVekEventMgr::GetInstance()->FindEvent(Vekra::StopLoading, &timer, &total, Vekra::VEK_LIST_BOTH));
  Vekra::CVekEventMgr::DestroyInstance();
  ResetControllerProcessState();
}

}  // namespace
