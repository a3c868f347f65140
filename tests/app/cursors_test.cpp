// The main view's cursor table: system cursors, the program's cursor files and the empty slots
// of missing ones.
#include "app/cursors.h"

#include <gtest/gtest.h>

#include <vector>

#include <filesystem>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "core/settings.h"
#include "groups/groups.h"
#include "platform/input/input.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class CursorsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(folder.path() / "interface");
    // One of the program's files is there (a real icon file); the others are missing, and one is
    // not a cursor file at all.
    fs::copy_file(vektest::SourceDir() / "tests/platform/ui/data/hand.ico", folder.path() / "interface/gotowebview.ico");
    vektest::WriteFile(folder.path() / "interface/movie.cur", "not a cursor");
    CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString((folder.path().wstring() + L"\\").c_str()));
    ResetCursors();
    LoadCursors();
  }
  void TearDown() override {
    ResetCursors();
    CVekSettings::GetInstance()->ClearText(VS_ProgramFolder);
  }
  vektest::TempDir folder;
};

TEST_F(CursorsTest, SystemAndFileCursorsFillTheTableAndEmptySlotsShowTheArrow) {
  const HCURSOR arrow = CursorOfIndex(kCursorArrow);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(CursorOfIndex(kCursorBusy), LoadCursorW(nullptr, IDC_APPSTARTING));
  EXPECT_EQ(CursorOfIndex(kCursorWebView), LoadCursorW(nullptr, IDC_APPSTARTING));
  EXPECT_EQ(CursorOfIndex(kCursorHand), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(CursorOfIndex(kCursorText), LoadCursorW(nullptr, IDC_IBEAM));
  const HCURSOR file = CursorOfIndex(kCursorGoToWebView);
  EXPECT_NE(file, nullptr);
  EXPECT_NE(file, arrow);
  // Missing, unreadable, or past the table: the arrow.
  for (int index : {kCursorGoToCity, kCursorMovie, kCursorUnchanged, -1}) EXPECT_EQ(CursorOfIndex(index), arrow) << index;
}

TEST_F(CursorsTest, SettingAnIndexSetsItsCursorAgainOnlyWhenSomethingChanged) {
  SetCursorIndex(kCursorHand);
  EXPECT_EQ(CursorIndex, kCursorHand);
  EXPECT_EQ(GetCursor(), CursorOfIndex(kCursorHand));
  // Someone else set the system cursor: the same index sets it again.
  SetCursor(CursorOfIndex(kCursorText));
  SetCursorIndex(kCursorHand);
  EXPECT_EQ(GetCursor(), CursorOfIndex(kCursorHand));
  SetCursorIndex(kCursorGoToCity);
  EXPECT_EQ(CursorIndex, kCursorGoToCity);
  EXPECT_EQ(GetCursor(), CursorOfIndex(kCursorArrow));
}

class CursorChoiceTest : public ::testing::Test {
protected:
  // The choice reads the mouse's globals, which other suites of the process move too.
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ResetShellState();
    ResetCursors();
    MouseOver2DActive = MouseOver2DTextField = false;
    MousePos = POINT{};
    Vekra::CGroups::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
  }
};

TEST_F(CursorChoiceTest, TheLoadingScreenAndTheInterfaceWindowsComeFirst) {
  CursorSituation s;
  CurrentView = 3;
  for (int state : {0, 5, 17, 25}) {
    MainViewState = state;
    EXPECT_EQ(ChooseCursor(s), kCursorBusy) << state;
  }
  for (int state : {1, 4, 26}) {
    MainViewState = state;
    EXPECT_EQ(ChooseCursor(s), kCursorArrow) << state;
  }
  // A shown interface window decides: a text field under the mouse gives the text beam.
  CurrentView = 0;
  MainViewState = 26;
  s.windowShown[3] = true;  // window 3
  s.textFieldUnderMouse[3] = true;
  EXPECT_EQ(ChooseCursor(s), kCursorText);
  s.textFieldUnderMouse[3] = false;
  EXPECT_EQ(ChooseCursor(s), kCursorArrow);

  // The party chat (window 5) shown is made opaque; with window 1 hidden and the focus quad
  // under a moving controller, it turns transparent.
  ChatLook chat = ChatLook::Unchanged;
  CursorSituation chatShown;
  chatShown.windowShown[0] = true;
  (void)ChooseCursor(chatShown, &chat);
  EXPECT_EQ(chat, ChatLook::Opaque);
  CursorSituation moving;
  moving.focusQuadUnderMouseInMotion = true;
  (void)ChooseCursor(moving, &chat);
  EXPECT_EQ(chat, ChatLook::Transparent);
}

TEST_F(CursorChoiceTest, TheViewsOwnCursors) {
  CursorSituation s;
  MainViewState = 26;
  CurrentView = 1;
  EXPECT_EQ(ChooseCursor(s), kCursorWebView);
  ApplicationHasFocus = false;
  EXPECT_EQ(ChooseCursor(s), kCursorArrow);
  ApplicationHasFocus = true;

  CurrentView = 2;
  MouseOver2DActive = true;
  EXPECT_EQ(ChooseCursor(s), kCursorHand);
  MouseOver2DTextField = true;
  EXPECT_EQ(ChooseCursor(s), kCursorText);
  // Above the view the 2D areas do not count.
  MousePos = POINT{10, -3};
  CursorIndex = kCursorArrow;
  EXPECT_EQ(ChooseCursor(s), kCursorUnchanged);
  CursorIndex = kCursorHand;
  EXPECT_EQ(ChooseCursor(s), kCursorArrow);
  s.overMapControl = true;
  EXPECT_EQ(ChooseCursor(s), kCursorHand);
}

TEST_F(CursorChoiceTest, TheSceneUnderTheMouseInTheWorld) {
  MainViewState = 26;
  CurrentView = 0;
  CursorSituation s;
  EXPECT_EQ(ChooseCursor(s), kCursorArrow);
  s.floorWalkable = true;
  EXPECT_EQ(ChooseCursor(s), kCursorFloor);
  s.movementCursor = 8;
  EXPECT_EQ(ChooseCursor(s), 8);
  s.controllerMode = 1;
  s.focusQuad.exists = true;
  s.focusQuad.kind = 1;
  EXPECT_EQ(ChooseCursor(s), kCursorGoToWebView);
  s.focusQuad.kind = 0;
  s.focusQuad.hasLinkText = true;
  s.focusQuad.link = L"https://rooms/Lobby.VKX";
  EXPECT_EQ(ChooseCursor(s), kCursorGoToCity);
  s.focusQuad.exists = false;
  EXPECT_EQ(ChooseCursor(s), kCursorNotAllowed);
  s.focusQuadUnderMouse = true;
  EXPECT_EQ(ChooseCursor(s), kCursorHand);
  // A follower cannot go where it points.
  Vekra::CGroups::GetInstance()->m_inGroup = true;
  Vekra::CGroups::GetInstance()->m_ownMode = Vekra::Mode_Follower;
  EXPECT_EQ(ChooseCursor(s), kCursorNotAllowed);
  s.videoQuadUnderMouse = true;
  EXPECT_EQ(ChooseCursor(s), kCursorMovie);
  s.controllerState = 6;
  s.overControllerPanel = true;
  EXPECT_EQ(ChooseCursor(s), kCursorFloor);
  KeyboardFocusTarget = 3;
  EXPECT_EQ(ChooseCursor(s), kCursorArrow);
}

TEST_F(CursorChoiceTest, TheFramesRoutingMarksTheActive2DAreaUnderTheMouse) {
  const struct {
    POINT at;
    int view;
    bool active, textField;
  } cases[] = {
      {{300, 200}, 2, true, false},   // the map square in the map view
      {{300, 200}, 0, false, false},  // the same point in the world
      {{248, 200}, 2, false, false},  // its border
      {{500, 35}, 0, true, true},     // the search box
      {{600, 55}, 0, true, false},    // a toolbar area
      {{100, 200}, 2, false, false},  // the legend's list
  };
  CAppForm view;
  for (const auto& c : cases) {
    MousePos = c.at;
    CurrentView = c.view;
    view.DoRouteClick();
    EXPECT_EQ(MouseOver2DActive, c.active) << c.at.x << "," << c.at.y;
    EXPECT_EQ(MouseOver2DTextField, c.textField) << c.at.x << "," << c.at.y;
  }
}

TEST_F(CursorChoiceTest, TheServicesDescribeThePlaceUnderTheMouse) {
  static std::vector<bool> s_told;
  s_told.clear();
  AppCursorServices services;
  services.interfaceWindowShown = [](int window) { return window == 4 || window == 6; };
  services.textFieldUnderMouse = [](int window) { return window == 6; };
  services.controllerState = [] { return 6; };
  services.controllerMode = [] { return 1; };
  services.controllerKeepsPosition = [] { return false; };
  services.overControllerPanel = [] { return true; };
  services.videoQuadUnderMouse = [] { return true; };
  services.focusQuadUnderMouse = [] { return true; };
  services.focusQuadLink = [](QuadLinkInfo& quad) {
    quad.exists = true;
    quad.link = L"https://a/b";
    return true;
  };
  services.movementCursor = [] { return 9; };
  services.floorWalkable = [] { return true; };
  services.overMapControl = [] { return true; };
  services.setInterfaceControllerState6 = [](bool inState6) { s_told.push_back(inState6); };
  SetAppCursorServices(std::move(services));

  CursorSituation s;
  app::DescribeCursorSituation(s);
  // Windows in the order 5, 1, 4, 3, 6; a hidden window has no text field under the mouse.
  EXPECT_EQ(std::vector<bool>(std::begin(s.windowShown), std::end(s.windowShown)),
            (std::vector<bool>{false, false, true, false, true}));
  EXPECT_EQ(std::vector<bool>(std::begin(s.textFieldUnderMouse), std::end(s.textFieldUnderMouse)),
            (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(s.controllerState, 6);
  EXPECT_EQ(s.controllerMode, 1);
  EXPECT_TRUE(s.overControllerPanel && s.videoQuadUnderMouse && s.focusQuadUnderMouse);
  EXPECT_TRUE(s.focusQuad.exists);
  EXPECT_EQ(s.focusQuad.link, L"https://a/b");
  EXPECT_EQ(s.movementCursor, 9);
  EXPECT_TRUE(s.floorWalkable && s.overMapControl);
  // The focus quad under a controller in state 6 that does not keep its position: in motion.
  EXPECT_TRUE(s.focusQuadUnderMouseInMotion);

  // The frame's routing tells the in-scene interface the controller's state 6.
  CAppForm view;
  view.DoRouteClick();
  EXPECT_EQ(s_told, std::vector<bool>{true});
  SetAppCursorServices({});
}

TEST(QuadLinkKind, Table) {
  const struct {
    bool exists;
    int flags, kind;
    bool linkText;
    const wchar_t* link;
    bool command, areas;
    int expected;
  } cases[] = {
      {false, 0, 1, true, L"", false, false, 2},       {true, -1, 1, true, L"", false, false, 2},
      {true, 0, 1, false, L"", false, false, 0},       {true, 0, 0, false, L"http://a", false, true, 2},
      {true, 0, 0, true, L"x/Room.VkX", false, false, 1}, {true, 0, 0, true, L"vek:go", true, false, 1},
      {true, 0, 0, true, L"", false, false, 2},        {true, 0, 0, true, L"", false, true, 0},
      {true, 0, 0, true, L"https://a/b", false, false, 0},
  };
  for (const auto& c : cases) {
    QuadLinkInfo quad;
    quad.exists = c.exists;
    quad.flags = c.flags;
    quad.kind = c.kind;
    quad.hasLinkText = c.linkText;
    quad.link = c.link;
    quad.isCommandUrl = c.command;
    quad.hasAreas = c.areas;
    EXPECT_EQ(GetQuadLinkKind(quad), c.expected) << c.link << " kind " << c.kind;
  }
}

}  // namespace
