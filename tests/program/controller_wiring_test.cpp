// The program's controller links: the statistics facts of a city quad, the frame-rate line the
// first-light benchmark reads, what the install leaves set, the view's keys in the idle wait and the statistics at the view's end.
#include "program/controller_wiring.h"
#include "program/shell_services.h"
#include "program/highlight_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "app/keyboard_input.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "city/city.h"
#include "city/city3d.h"
#include "city/skin_table.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/inactivity.h"
#include "controller/main_controller.h"
#include "controller/quad_highlight.h"
#include "controller/quad_movement.h"
#include "controller/ride_legs.h"
#include "controller/startup_work.h"
#include "controller/stats_posting.h"
#include "controller/startup_work.h"
#include "controller/user_interface.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "engine/entity_object.h"
#include "core/settings.h"
#include "serialization/stats_events.h"
#include "tests/events/envelope_records.h"
#include "platform/fs/fs.h"
#include "platform/input/input.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "program/comm_layer_services.h"
#include "program/controller_host.h"
#include "tests/controller/controller_test_host.h"
#include "tests/support/test_support.h"

#include <SDL2/SDL_scancode.h>

namespace {

TEST(ControllerWiring, StatsFactsTakeTheQuadsLoadedSkin) {
  CCityQuad quad;
  quad.quadId = 12;
  quad.skinId = 9001;
  quad.topLeft = CVector3(0.0f, 4.0f, 2.0f);
  quad.bottomRight = CVector3(4.0f, 0.0f, 2.0f);
  CSkinTable::GetInstance()->Remove(9001);
  CStatsQuadFacts missing = StatsQuadFactsOf(quad);
  EXPECT_FALSE(missing.itemLoaded);
  EXPECT_EQ(missing.quadId, 12);
  EXPECT_EQ(missing.cityItemId, 9001);
  EXPECT_FLOAT_EQ(missing.centre.x, 2.0f);
  EXPECT_FLOAT_EQ(missing.centre.y, 2.0f);

  CSkinInfo& skin = CSkinTable::GetInstance()->Add(9001);
  skin.flags = 0x80u;
  skin.updateCount = 3;
  const CStatsQuadFacts loaded = StatsQuadFactsOf(quad);
  EXPECT_TRUE(loaded.itemLoaded);
  EXPECT_EQ(loaded.skin.id, 9001);
  EXPECT_EQ(loaded.skin.flags, 0x80u);
  EXPECT_EQ(loaded.skin.updateCount, 3);
  EXPECT_EQ(GetQuadSkinState(loaded.skin), 2);
  CSkinTable::GetInstance()->Remove(9001);

  quad.skinId = 0;  // a quad without a page
  EXPECT_FALSE(StatsQuadFactsOf(quad).itemLoaded);
}

// Entering another octree leaf reports the leaf's quads whose pages are not shown: each with its
// skin and the state of the record that carries the page; a shown page and an unknown skin are
// not reported.
TEST(ControllerWiring, ALeafsQuadsWithoutTheirPagesAreReportedAsSkinProblems) {
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  CStatsManager::DestroyInstance();
  InstallControllerWiring();
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  std::vector<boost::shared_ptr<C3DObject>> objects;
  const std::pair<int, int> quadSkins[] = {{1, 9101}, {2, 9102}, {3, 9103}};
  for (const auto& [id, skinId] : quadSkins) {
    CCityQuad* quad = city.GetOrCreateQuad(id);
    quad->quadId = id;
    quad->skinId = skinId;
    objects.push_back(boost::make_shared<C3DObject>());
    city.SetQuadObject(id, objects.back());
  }
  CSkinTable::GetInstance()->Add(9101).flags = 0x04;  // its page is not shown
  CSkinTable::GetInstance()->Add(9102).flags = 0x80;  // shown
  CSkinTable::GetInstance()->Remove(9103);              // unknown
  CStatsManager::GetInstance()->SetEnabledEvents({78});
  std::vector<BYTE> bytes;
  (void)CStatsManager::GetInstance()->Harvest(1, bytes);

  for (const auto& object : objects) controller::TheHost().RecordVisibleQuad(object.get());

  bytes.clear();
  ASSERT_TRUE(CStatsManager::GetInstance()->Harvest(1, bytes));
  std::vector<const SkinProblem*> problems;
  const auto records = eventstest::UnpackEnvelopes(bytes);
  for (const auto& record : records)
    if (record && record->Tag() == 78) problems.push_back(static_cast<const SkinProblem*>(record.get()));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0]->value1, 1);
  EXPECT_EQ(problems[0]->value2, 9101);
  EXPECT_EQ(problems[0]->code1, 0);
  EXPECT_TRUE(problems[0]->flag3) << "skin flag 0x04";
  EXPECT_FALSE(problems[0]->flag2) << "no record reloads its page";

  for (int skinId : {9101, 9102}) CSkinTable::GetInstance()->Remove(skinId);
  CStatsManager::DestroyInstance();
  ResetControllerProcessState();
}

TEST(ControllerWiring, RouteParticlesEverySpacingAlongEachPiece) {
  CBezierPath curve;
  curve.points = {CVector3(0.0f, 1.7f, 0.0f), CVector3(1.0f, 1.7f, 0.0f), CVector3(1.0f, 0.3f, 0.5f)};
  const std::vector<CVector3> points = RouteParticlePoints(curve, 0.05f, 0.24f);
  // A piece 1.0 long holds 4 whole spacings: 5 particles; the 0.5 piece 2: 3 particles.
  ASSERT_EQ(points.size(), 8u);
  for (const CVector3& p : points) EXPECT_FLOAT_EQ(p.y, 0.05f);
  EXPECT_FLOAT_EQ(points[0].x, 0.0f);
  EXPECT_FLOAT_EQ(points[4].x, 0.96f);
  EXPECT_FLOAT_EQ(points[5].x, 1.0f);
  EXPECT_FLOAT_EQ(points[5].z, 0.0f);
  EXPECT_FLOAT_EQ(points[7].z, 0.48f);
  // No spacing, or a curve of one point, gives none.
  EXPECT_TRUE(RouteParticlePoints(curve, 0.05f, 0.0f).empty());
  curve.points.resize(1);
  EXPECT_TRUE(RouteParticlePoints(curve, 0.05f, 0.24f).empty());
}

TEST(ControllerWiring, FrameRateLineIsWhatTheBenchmarkReads) {
  // The pattern bench/first_light matches.
  const std::regex fps(R"(([0-9]+(?:\.[0-9]+)?)\s*fps)", std::regex::icase);
  const std::string line = FrameRateLine(29.874f);
  EXPECT_EQ(line, "vek: 29.87 fps");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(line, match, fps));
  EXPECT_EQ(match[1].str(), "29.87");
  // Nothing measured yet: no line, so the benchmark's median sees no zeros.
  EXPECT_EQ(FrameRateLine(0.0f), "");
  EXPECT_EQ(FrameRateLine(-1.0f), "");
  EXPECT_EQ(FrameRateLine(std::nanf("")), "");
}

TEST(ControllerWiring, FrameRateLogWritesOnceASecondFromTheFirstValue) {
  CFrameRateLog log;
  struct Step {
    std::int64_t at;
    float rate;
    bool due;
  };
  const Step steps[] = {
      {4000, 0.0f, false},  // nothing measured yet
      {4500, 30.0f, true},  // the first measured second
      {5000, 30.0f, false}, {5499, 31.0f, false}, {5500, 31.0f, true}, {6000, 0.0f, false},
      {6499, 29.0f, false}, {9000, 29.0f, true},
  };
  for (const Step& step : steps) EXPECT_EQ(log.Due(step.at, step.rate), step.due) << step.at;
}

TEST(ControllerWiring, InstallFillsTheRideStatisticsAndListenerLinks) {
  InstallControllerWiring();
  EXPECT_TRUE(StatsRecordLinks.quadFacts);
  // The controller's host is the program's.
  EXPECT_NE(dynamic_cast<controller::ProgramHost*>(&controller::TheHost()), nullptr);
  EXPECT_NE(dynamic_cast<controller::ProgramVisitStatsHost*>(&controller::TheVisitStatsHost()), nullptr);
  EXPECT_NE(dynamic_cast<ProgramQuadHighlightHost*>(&controller::TheQuadHighlightHost()), nullptr);
  EXPECT_NE(dynamic_cast<controller::ProgramRideLegHost*>(&controller::TheRideLegHost()), nullptr);
  controller::ProgramSystemWorkHost& systemWork = controller::TheProgramSystemWorkHost();
  EXPECT_EQ(systemWork.Listener(), &CMainController::OnHLEvent);
  EXPECT_FALSE(systemWork.WorkAtConstruction()) << "only the program turns it on";
  systemWork.WaitForCityWorkersIdle();  // without a city: nothing to wait for
  systemWork.StopCityLoading();

  // The facts link reads a city quad; a null record is no quad.
  CCityQuad quad;
  quad.quadId = 5;
  CStatsQuadFacts facts;
  EXPECT_TRUE(StatsRecordLinks.quadFacts(&quad, facts));
  EXPECT_EQ(facts.quadId, 5);
  EXPECT_FALSE(StatsRecordLinks.quadFacts(nullptr, facts));
  ResetStatsRecordsProcessState();

  // The controller's steps ask the main view's state for the application state.
  for (const int state : {1, 26, 0}) {
    MainViewState = state;
    EXPECT_EQ(controller::TheHost().ApplicationState(), state);
  }
}

TEST(ControllerWiring, TheViewsKeysAndMouseReachTheControllerAndAKeyEndsTheIdleWait) {
  plat::ManualClock clock;
  plat::ScopedClock scoped{clock};
  ResetControllerProcessState();
  plat::input::ResetInputState();
  InstallShellServices();
  InstallControllerWiring();
  CKeyboardInput& keyboard = GetKeyboardInput();
  ASSERT_TRUE(keyboard.Create(nullptr, nullptr, false));
  keyboard.Clear();

  for (const bool to2D : {true, false}) {
    KeyboardTo2D = to2D;
    EXPECT_EQ(controller::TheHost().KeysTo2D(), to2D);
  }
  EXPECT_FALSE(controller::TheHost().MouseCaptured());
  ::SetCapture(reinterpret_cast<HWND>(0x1050));
  EXPECT_TRUE(controller::TheHost().MouseCaptured());
  ::ReleaseCapture();
  EXPECT_FALSE(controller::TheHost().MouseCaptured());
  EXPECT_FALSE(controller::TheHost().InterfaceDialogHasKeyFocus());

  // The controller's key actions are the keyboard's keys, read by the poll with their held time.
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, true);
  controller::TheHost().PollKeyboard(0.25f);
  controller::TheHost().PollKeyboard(0.25f);
  float held = 0.0f;
  EXPECT_TRUE(controller::TheHost().KeyAction(CKeyboardInput::kKeyUp, &held));
  EXPECT_FLOAT_EQ(held, 0.5f);
  EXPECT_FALSE(controller::TheHost().KeyAction(CKeyboardInput::kKeyDown, &held));
  EXPECT_EQ(held, 0.0f);

  // The view's key service of a 3D frame refreshes the controller's key slots.
  CMainController* controller = CMainController::GetInstance();
  ApplicationHasFocus = true;
  MenuMoveActive = false;
  DoKeyService(0.02f);
  EXPECT_EQ(controller->KeySlotsDown()[0], 1) << "Up is slot 0";
  plat::input::SetScancodeDown(SDL_SCANCODE_UP, false);
  DoKeyService(0.02f);
  EXPECT_EQ(controller->KeySlotsDown()[0], 0);

  // A capped idle frame waits its whole span unless a movement key is pressed during it.
  const DWORD whole = static_cast<DWORD>(FrameCap.waitStepCount + 1) * FrameCap.waitStepMs;
  struct Case {
    const char* name;
    int scancode;  // held during the wait, 0 for none
    bool keysTo2D;
    DWORD waitedMs;
  };
  const Case cases[] = {
      {"no key", 0, false, whole},
      {"arrow key", SDL_SCANCODE_UP, false, FrameCap.waitStepMs},
      {"space", SDL_SCANCODE_SPACE, false, FrameCap.waitStepMs},
      {"a key that moves nothing", SDL_SCANCODE_Q, false, whole},
      {"keys going to the 2D interface", SDL_SCANCODE_UP, true, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::input::ResetInputState();
    keyboard.Clear();
    MovementKeyDown = false;
    if (c.scancode != 0) plat::input::SetScancodeDown(c.scancode, true);
    KeyboardTo2D = c.keysTo2D;
    ControllerShared.waitArmed = true;
    const DWORD start = plat::TickCount();
    controller->DoIdleWait(10.0f);
    EXPECT_EQ(plat::TickCount() - start, c.waitedMs);
  }

  CMainController::DestroyInstance();
  ResetControllerProcessState();
  keyboard.Release();
  keyboard.Clear();
  plat::input::ResetInputState();
  KeyboardTo2D = false;
}

// Once the start tooltip was shown, the walk's press brings the click-to-stop hint; before, it
// does not. Without a viewport the walk reads no pointer.
TEST(ControllerWiring, TheWalkAfterTheStartTooltipBringsTheClickToStopHint) {
  controller::InstallUserInterfaceHost(controller::TheProgramUserInterfaceHost());
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  for (const BYTE shown : {BYTE{0}, BYTE{1}}) {
    SCOPED_TRACE(static_cast<int>(shown));
    events->RemoveEvents(Vekra::ShowClickToStopToolTip);
    StartTooltipShown = shown;
    CUserInterface buttons;
    EXPECT_TRUE(buttons.DoActOnMouseClick(1.0f, 1.0f, false, true));
    EXPECT_EQ(buttons.GetArea(), CUserInterface::kAreaWalk);
    EXPECT_EQ(events->FindEvent(Vekra::ShowClickToStopToolTip, nullptr, nullptr, Vekra::VEK_LIST_BOTH), shown != 0);
  }
  StartTooltipShown = 0;
  int x = 0;
  int y = 0;
  EXPECT_FALSE(controller::TheUserInterfaceHost().MouseClientPoint(&x, &y));
  Vekra::CVekEventMgr::DestroyInstance();
}

// The program's host answers the controller's questions about its own movement buttons and stops
// with the controller's own state and operations: the buttons' active area, Escape's stop (the
// user counts as moved), the buttons hidden.
TEST(ControllerWiring, TheProgramHostAnswersWithTheControllersOwnButtonsAndStops) {
  ResetControllerProcessState();
  InstallControllerWiring();
  controller::Host& host = controller::TheHost();
  ASSERT_NE(dynamic_cast<controller::ProgramHost*>(&host), nullptr);
  CMainController* controller = CMainController::GetInstance();
  EXPECT_EQ(host.UserInterfaceActiveArea(), CUserInterface::kAreaNone);
  controller->GetUserInterface().SetArea(CUserInterface::kAreaWalk);
  EXPECT_EQ(host.UserInterfaceActiveArea(), CUserInterface::kAreaWalk);
  controller->GetViewpoint().moved = false;
  host.StopAnyUserMovement();  // Escape
  EXPECT_TRUE(controller->GetViewpoint().moved);
  controller->GetUserInterface().SetArea(CUserInterface::kAreaWalk);
  host.ShowMovementButtons(false);  // hidden buttons hold no area
  EXPECT_EQ(controller->GetUserInterface().GetArea(), CUserInterface::kAreaNone);
  CMainController::DestroyInstance();
  ResetControllerProcessState();
}

// The keys' frame step picks the city's update periods: the city's scheduling pass then runs every
// 0.1 s, turning or not, whatever the setting gave it before.
TEST(ControllerWiring, TheKeysFrameStepSetsTheCitysSchedulingPeriod) {
  ResetControllerProcessState();
  InstallControllerWiring();
  CMainController* controller = CMainController::GetInstance();
  const float before = CitySceneGlobals().schedulingPeriod;
  for (const bool turning : {false, true}) {
    SCOPED_TRACE(turning);
    CitySceneGlobals().schedulingPeriod = 0.2f;
    controller->KeySlotsDown()[2] = turning ? 1 : 0;
    controller->DoProcessKeys();
    EXPECT_FLOAT_EQ(CitySceneGlobals().schedulingPeriod, 0.1f);
  }
  CitySceneGlobals().schedulingPeriod = before;
  CMainController::DestroyInstance();
  ResetControllerProcessState();
}

// The view's end, run by the controller's shut-down work, while a statistics post is under way:
// the posted block and what was recorded since go to the statistics manager's spool, and the
// manager queues the program's exit record.
TEST(ControllerWiring, TheViewsEndSpoolsTheStatisticsOfAPostUnderWay) {
  vektest::TempDir dir;
  Vekra::CVekEventMgr::DestroyInstance();
  CStatsManager::DestroyInstance();
  CStatsManager::GetInstance()->SetDataFolder(plat::Utf8ToWide(dir.str()));
  InstallControllerWiring();
  CStatsPosting& posting = GetStatsPosting();
  posting.Reset();
  // City 5 is the current one.
  vektest::ScopedControllerHost cityFive(vektest::TestControllerHost());
  vektest::TestControllerHost().currentCityId = [] { return 5; };
  (void)CMainController::GetInstance();
  InCity = true;
  posting.DoStatsTimer();
  posting.DoStatsTimer();  // the first tick arms, the second posts
  ASSERT_NE(posting.StatsBlock(), nullptr);
  const std::uintmax_t posted = posting.StatsBlock()->size();
  ASSERT_NE(CStatsManager::GetInstance()->ExitRecord(), nullptr);

  controller::TheProgramSystemWorkHost().SendVisitEnd();
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  const std::filesystem::path spool = plat::NativePath(CStatsManager::GetInstance()->SpoolPath(5));
  ASSERT_TRUE(std::filesystem::exists(spool));
  EXPECT_GT(std::filesystem::file_size(spool), posted) << "the block and the records made since";
  EXPECT_EQ(CStatsManager::GetInstance()->ExitRecord(), nullptr) << "the exit record is queued";

  InCity = false;
  posting.Reset();
  CMainController::DestroyInstance();
  CStatsManager::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
  ResetControllerProcessState();
}

// The frame's communication-layer step checks the statistics post watch: an ended post is
// reported once, as the low-level event the posting settles.
TEST(ControllerWiring, TheFrameStepReportsTheEndOfAWatchedStatisticsPost) {
  struct EndedPost final : IRequestStatus {
    bool IsDone() const override { return true; }
    LONG GetStatus() const override { return 0; }
  } post;
  Vekra::CVekEventMgr::DestroyInstance();
  CStatsPostWatch& watch = CMainController::GetInstance()->GetStatsPostWatch();
  watch.Watch(&post);
  DoCommLayerFrameStep();
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  EXPECT_TRUE(events->FindEvent(Vekra::PostStatsCompleted, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  EXPECT_EQ(watch.GetState(), CStatsPostWatch::kIdle);
  events->RemoveEvents(Vekra::PostStatsCompleted);
  DoCommLayerFrameStep();
  EXPECT_FALSE(events->FindEvent(Vekra::PostStatsCompleted, nullptr, nullptr, Vekra::VEK_LIST_BOTH)) << "once";
  watch.Reset();
  CMainController::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
  ResetControllerProcessState();
}

}  // namespace
