/*
 * Runs CMainController's queries and state changes against a fixture that resets process-wide
 * state around each test. A test usually replaces answers of the shared TestControllerHost with
 * lambdas, sets globals such as UserEye and TaxiState, calls a Do... method, then reads back
 * controller state or what the lambdas recorded. Singletons such as the statistics, the universe,
 * My Places and the parse's village outlive a controller, so the tests that touch them destroy
 * them themselves. The page generation tests derive from the same fixture and also restore the
 * applied settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "city/city3d.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "city/village.h"
#include "controller/city_scene_links.h"
#include "controller/interface_comm_layer.h"
#include "controller/system/applied_settings.h"
#include "city/world.h"
#include "controller/main_controller.h"
#include "controller/quad_helpers.h"
#include "core/settings.h"
#include "events/stats_manager.h"
#include "platform/time/time.h"
#include "serialization/stats_events.h"
#include "tests/events/envelope_records.h"
#include "dialogs/my_places.h"
#include "net/universe.h"
#include "engine/entity_object.h"
#include "platform/ui/answerer.h"
#include "tests/controller/controller_test_host.h"

namespace {

// Owns a fresh controller for each test. The order matters at both ends: process state and the
// private-session setting are put in place before the controller is built, and the controller goes
// before the world does, with a last reset so the next test starts from the same state.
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

// All four objects share one box around the eye, so the tree offers each of them and only the
// hook's answers tell them apart. Item flag 2 marks the loaded one. With the small radius the
// loaded and the waiting page count, giving 1/2; with radius 1 the page 0.5 away joins them,
// giving 1/3.
TEST_F(ControllerQueriesTest, LoadedShareAheadCountsLoadedPagesWithinAtLeastATenth) {
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  tree.Create(0, 30, 0, 6, 0, 30);
  tree.SetLimitsFromBounds();
  tree.Prebuild(0, 6);
  C3DObject loaded, waiting, gateway, far;
  const float box[6] = {14.9f, 2.9f, 15.0f, 15.1f, 3.1f, 15.0f};
  for (C3DObject* object : {&loaded, &waiting, &gateway, &far}) tree.Insert(object, box, 0);
  vektest::TestControllerHost().describeQuadItem = [&](C3DObject* item, CQuadShareInfo& quad) {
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
  // When no item can be described nothing is counted, and the share must come out as 0 instead of
  // a division by zero.
  vektest::TestControllerHost().describeQuadItem = [](C3DObject*, CQuadShareInfo&) { return false; };
  EXPECT_EQ(controller->LoadedShareAhead(0.0f, 1.0f), 0.0f);
}

// The reset before a new place starts the statistics' clocks again: the events' times and the
// closing record's seconds count from it, not from the program's start.
TEST_F(ControllerQueriesTest, TheResetRestartsTheStatisticsClocks) {
  plat::ManualClock clock;
  plat::ScopedClock scopedClock(clock);
  // The instance is made anew under the manual clock, so no start time from the real clock or from
  // an earlier test remains in it.
  CStatsManager::DestroyInstance();
  CStatsManager* stats = CStatsManager::GetInstance();
  stats->SetEnabledEvents({9, 47});
  // These 100 seconds pass before the reset and must not show up later. If the clocks kept
  // running, the events below would read 107000 and the closing record 107 seconds.
  clock.AdvanceMs(100000);
  controller->DoResetUserState();
  clock.AdvanceMs(7000);
  stats->AddTaxi(3);
  stats->AddExitVek();
  std::vector<BYTE> bytes;
  ASSERT_TRUE(stats->Harvest(1, bytes));
  const auto records = eventstest::UnpackEnvelopes(bytes);
  // Picks the first record of the wanted type, or null when the harvest has none, which the
  // asserts catch before any field is read. The pointer refers into records, so records has to
  // outlive it.
  const auto* taxi = [&]() -> const Taxi* {
    for (const auto& record : records)
      if (const auto* found = dynamic_cast<const Taxi*>(record.get())) return found;
    return nullptr;
  }();
  const auto* exit = [&]() -> const ExitVek* {
    for (const auto& record : records)
      if (const auto* found = dynamic_cast<const ExitVek*>(record.get())) return found;
    return nullptr;
  }();
  ASSERT_NE(taxi, nullptr);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(taxi->time, 7000);
  EXPECT_EQ(exit->time, 7000);
  // The events carry milliseconds and the closing record whole seconds: 7000 ms after the reset is
  // 7.
  EXPECT_EQ(exit->sessionSeconds, 7);
  CStatsManager::DestroyInstance();
}

TEST_F(ControllerQueriesTest, CellWithoutAListIsReportedOncePerPlace) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  C3DWorld::GetInstance()->GetOctree().Create(0, 30, 0, 6, 0, 30);  // no numbered cells
  // The same cell is recorded twice, yet only the first call may raise a box; the controller
  // remembers that it has reported until the user state is reset.
  controller->DoRecordVisibleQuads();
  controller->DoRecordVisibleQuads();
  auto boxes = answerer->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].box.text.Find(L"( 0.10105 )"), -1) << boxes[0].box.text.GetString();
  controller->DoResetUserState();  // a new place
  controller->DoRecordVisibleQuads();
  EXPECT_EQ(answerer->Boxes().size(), 2u);

  // With this setting at 1 the report stays silent. The reset comes first so that the silence is
  // due to the setting and not to the once-per-place rule; the count therefore stays at 2.
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1);
  controller->DoResetUserState();
  controller->DoRecordVisibleQuads();
  EXPECT_EQ(answerer->Boxes().size(), 2u);
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
}

TEST_F(ControllerQueriesTest, StatusHintClearsAfterWalking) {
  // The value -1 stands for a setter that was never called. The last drawn message stays 2
  // throughout, so only the movement key and TaxiState decide the outcome: no key, or a key with
  // TaxiState 3, leaves the line alone, while a key with TaxiState 5 sets message 0.
  int message = -1;
  vektest::TestControllerHost().setStatusMessage = [&](int value) { message = value; };
  vektest::TestControllerHost().statusMessageLastDrawn = [] { return 2; };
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

TEST_F(ControllerQueriesTest, OwnVillageAndItsFirstRoomObject) {
  CVillage& village = controller->GetVillage();
  EXPECT_FALSE(controller->IsInOwnVillage()) << "empty village";
  EXPECT_FALSE(controller->DoMoveToFirstRoomObject()) << "no room object";
  // A null eye pointer only asks whether a target is waiting; after the failed move above there
  // must be none.
  EXPECT_FALSE(controller->GetPendingUserTarget(nullptr));

  // An empty village never counts as the user's own, so it needs some content before the ids are
  // compared.
  village.AddContent(5);
  // The id needs more than 32 bits, hence the 64-bit setter for the setting it is compared with.
  village.m_uid = 0x1234567890ull;
  CVekSettings::GetInstance()->SetValue64(VS_RUID, 0x1234567890ll);
  EXPECT_TRUE(controller->IsInOwnVillage());
  CVekSettings::GetInstance()->SetValue64(VS_RUID, 0x1234567891ll);
  EXPECT_FALSE(controller->IsInOwnVillage()) << "someone else's village";

  // Key 3 comes first; its viewpoint stands 2 units before (1, 5, 3) along +z.
  CObject3DInfo later;
  later.objectKeyId = 8;
  later.posX = 40;
  CObject3DInfo first;
  first.objectKeyId = 3;
  first.posX = 1, first.posY = 5, first.posZ = 3;
  first.viewDistance = 2;
  // The object with the larger key goes in first, so insertion order would pick the wrong one.
  // That mistake would show as x = 40 instead of 1.
  village.AddRoomObject(later);
  village.AddRoomObject(first);
  ASSERT_TRUE(controller->DoMoveToFirstRoomObject());
  CVector3 eye, target;
  // The eye's z is the object's z less its view distance, 3 - 2 = 1, while the target keeps the
  // object's own z of 3.
  ASSERT_TRUE(controller->GetPendingUserTarget(&eye, &target));
  EXPECT_FLOAT_EQ(eye.x, 1.0f);
  EXPECT_FLOAT_EQ(eye.z, 1.0f);
  EXPECT_FLOAT_EQ(target.x, 1.0f);
  EXPECT_FLOAT_EQ(target.z, 3.0f);
  EXPECT_FLOAT_EQ(eye.y, 0.32f) << "at eye height, not the object's";
  EXPECT_FLOAT_EQ(target.y, 0.32f);
  // The setting belongs to the process, not to the controller, so it is put back by hand.
  CVekSettings::GetInstance()->SetValue64(VS_RUID, 0);
}

// A room reply's parse fills the parse's village; the controller's own village, which the city
// builds the rooms of, takes it over only when it names a refresh URL, rooms included.
TEST_F(ControllerQueriesTest, TheParsedVillageBecomesTheControllersWithItsRooms) {
  // While a controller exists the current village is the controller's; the end of this test checks
  // that it falls back to the parse's instance.
  EXPECT_EQ(&CurrentVillage(), &controller->GetVillage());
  for (const wchar_t* address : {L"http://rooms.test/den.vkx", L""}) {
    SCOPED_TRACE(address);
    // A name from before shows that the old village is dropped in either case: without an address
    // the result is an empty name, not this one.
    controller->GetVillage().m_displayName = L"Before";
    CVillage& parsed = *CVillage::GetInstance();
    parsed.m_displayName = L"Den";
    parsed.m_refreshUrl = address;
    CObject3DInfo room;
    room.objectKeyId = 3;
    parsed.AddRoomObject(room);
    controller->DoTakeOverParsedVillage();
    const bool kept = *address != L'\0';
    EXPECT_EQ(controller->GetVillage().m_displayName, CString(kept ? L"Den" : L""));
    EXPECT_EQ(controller->GetVillage().RoomCount(), kept ? 1u : 0u);
    // The parse's village is emptied whether or not it was taken over, so the next reply starts
    // with no leftover rooms.
    EXPECT_EQ(parsed.RoomCount(), 0u);
    EXPECT_TRUE(parsed.m_displayName.IsEmpty());
  }
  controller.reset();
  EXPECT_EQ(&CurrentVillage(), CVillage::GetInstance()) << "the parse's village once the controller is gone";
  CVillage::DestroyInstance();
}

// Before another place loads, the room is kept by the controller and emptied; it comes back only
// when the kept copy has an address.
TEST_F(ControllerQueriesTest, TheRoomIsKeptAcrossAnotherLoadAndComesBackOnlyWithItsAddress) {
  // The layer reaches the program's controller.
  CMainController& program = *CMainController::GetInstance();
  for (const wchar_t* address : {L"http://rooms.test/mine.vkx", L""}) {
    SCOPED_TRACE(address);
    CVillage& room = program.GetVillage();
    room.AddContent(4);
    room.m_displayName = L"Den";
    room.m_refreshUrl = address;
    boost::shared_ptr<CQuadArea> area;
    std::uint32_t manager = 0;
    // Gives the area database one manager, so that the count of 0 after the preparation proves a
    // removal.
    ASSERT_TRUE(AddQuadAreaToManager(manager, L"http://a.test/", L"", L"rect", L"0,0,10,10", L"", 0, 0, area));

    // With true the room is copied aside and then cleared. The copy is made in both passes, even
    // without an address; the address is looked at only on restoring.
    g_interfaceCommunicationLayer->DoPrepareForNewLoad(true);
    EXPECT_TRUE(room.GetContents().empty()) << "the room object is cleared";
    EXPECT_TRUE(room.m_displayName.IsEmpty());
    EXPECT_EQ(program.KeptRoom().m_displayName, CString(L"Den"));
    EXPECT_EQ(program.KeptRoom().GetContents().size(), 1u);
    EXPECT_EQ(CQuadAreaMgrDB::GetInstance()->GetManagers().GetCount(), 0u) << "the room's areas go";
    EXPECT_FALSE(InCity);

    const bool back = program.RestoreKeptRoom();
    EXPECT_EQ(back, *address != L'\0');
    EXPECT_EQ(room.m_displayName, CString(back ? L"Den" : L""));
    EXPECT_EQ(room.GetContents().size(), back ? 1u : 0u);
    // Empties the room so that the second pass does not start with the content restored in the
    // first.
    room.Clear();
  }
  // Another city's load keeps the room object as it is.
  program.GetVillage().m_displayName = L"Den";
  g_interfaceCommunicationLayer->DoPrepareForNewLoad(false);
  EXPECT_EQ(program.GetVillage().m_displayName, CString(L"Den"));
  // This is the process-wide controller, not the fixture's, so the fixture's teardown would leave
  // it alive.
  CMainController::DestroyInstance();
}

// After the universe arrives its listed cities join My Places beside the saved rooms.
TEST_F(ControllerQueriesTest, TheUniversesMarkedCitiesJoinMyPlacesOnceEach) {
  MyPlacesList::DestroyInstance();
  CUniverse::DestroyInstance();
  CMyPlace room;
  room.displayName = L"Saved room";
  room.address = L"http://127.0.0.1/room";
  room.cityId = 40;
  room.flags = kMyPlaceSavedRoom;
  room.sortOrder = 3;
  AddMyPlaceFromXml(room);
  const std::string fileBefore = BuildMyPlacesFileText();
  // Fixes the ids to come: the two listed cities must receive 10 and 11, in the order they were
  // added.
  MyPlacesList::GetInstance()->nextId = 10;

  struct City {
    std::int32_t id, kind, gated, language;
    bool marked;
    const wchar_t* name;
  };
  // Each of the last three rows breaks exactly one condition: the kind, the mark, or the language
  // key. Only Harbour and Old Town pass, so the list grows from the one saved room to three
  // places.
  const City cities[] = {
      {5, 2, 2, 1, true, L"Harbour"},    // listed
      {6, 2, 1, 1, true, L"Old Town"},   // listed, adult (gated kind 1)
      {7, 1, 2, 1, true, L"Airport"},    // kind 1: never
      {8, 2, 2, 1, false, L"Hidden"},    // entry not marked
      {9, 2, 2, 1033, true, L"Other"},   // no entry under key 1
  };
  for (const City& c : cities) {
    CUniverseCity city;
    city.CityId = c.id;
    city.CityType = c.kind;
    city.GatedType = c.gated;
    city.URL = CString(L"http://127.0.0.1/city/") + CString(std::to_wstring(c.id).c_str());
    CCityLanguageData text;
    text.Language = c.language;
    text.IsValid = c.marked;
    text.DisplayName = c.name;
    // Gives each city its own order, 105 for city 5 and 106 for city 6. The highest of the listed
    // ones must become the list's maximum, above the saved room's 3.
    text.SortOrder = 100 + c.id;
    city.AddLanguageData(text);
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
  }
  controller->DoAddUniverseCitiesToMyPlaces();

  // This is a reference to the live list, so the size checks after the second call see the grown
  // list, 3 + 2 = 5.
  const std::vector<CMyPlace>& places = MyPlacesList::GetInstance()->places;
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].displayName, CString(L"Saved room"));
  EXPECT_EQ(places[1].displayName, CString(L"Harbour"));
  EXPECT_EQ(places[1].address, CString(L"http://127.0.0.1/city/5"));
  EXPECT_EQ(places[1].cityId, 5);
  EXPECT_EQ(places[1].sortOrder, 105u);
  EXPECT_EQ(places[1].flags, 0);
  EXPECT_EQ(places[1].id, 10);
  EXPECT_EQ(places[2].displayName, CString(L"Old Town"));
  EXPECT_EQ(places[2].flags, 2) << "a gated city";
  EXPECT_EQ(places[2].id, 11);
  EXPECT_EQ(MyPlacesList::GetInstance()->maxSortOrder, 106u) << "raised by the cities";
  EXPECT_EQ(places[1].duplicate, 0);
  // The file keeps only the saved rooms.
  EXPECT_EQ(BuildMyPlacesFileText(), fileBefore);

  // A universe that arrives again adds its cities as duplicates of the first ones.
  controller->DoAddUniverseCitiesToMyPlaces();
  ASSERT_EQ(places.size(), 5u);
  EXPECT_EQ(places[3].displayName, CString(L"Harbour"));
  EXPECT_EQ(places[3].duplicate, 1);
  EXPECT_EQ(places[4].duplicate, 1);
  MyPlacesList::DestroyInstance();
  CUniverse::DestroyInstance();
}

// The centre is the midpoint of two opposite corners, here (0+2)/2, (2+0)/2 and (4+4)/2. Nearness
// includes its limit, so exactly 8 is near and 8.01 is not.
TEST(QuadHelpersTest, CentreNearnessAndTurn) {
  EXPECT_EQ(GetQuadCentre(CVector3(0, 2, 4), CVector3(2, 0, 4)), CVector3(1, 1, 4));
  EXPECT_TRUE(IsNearQuadCentre(CVector3(0, 0, 0), CVector3(8, 0, 0)));
  EXPECT_FALSE(IsNearQuadCentre(CVector3(0, 0, 0), CVector3(8.01f, 0, 0)));
  // Turns are in radians. The last case has its centre and one corner far to the side, but the
  // other corner lies at atan(0.2 / 10), about 0.02, which is inside 0.1.
  const CVector3 eye(0, 1, 0);
  // A quad straight ahead (heading 0 looks along +z), and one to the side.
  EXPECT_TRUE(IsQuadWithinTurn(eye, 0.0f, CVector3(0, 1, 10), CVector3(-1, 0, 10), CVector3(1, 0, 10), 0.1f));
  // The centre lies about 1.57 to the side and the nearer corner still about 1.47, so nothing
  // falls inside 0.5.
  EXPECT_FALSE(IsQuadWithinTurn(eye, 0.0f, CVector3(10, 1, 0), CVector3(10, 0, -1), CVector3(10, 0, 1), 0.5f));
  // Only a lower corner within the turn is enough.
  EXPECT_TRUE(IsQuadWithinTurn(eye, 0.0f, CVector3(10, 1, 1), CVector3(10, 0, 0.5f), CVector3(0.2f, 0, 10), 0.1f));
}

// The generation radius is process-wide: each test leaves it as it found it.
class PageGenerationTest : public ControllerQueriesTest {
protected:
  void SetUp() override {
    ControllerQueriesTest::SetUp();
    saved = AppliedSettings();
  }
  void TearDown() override {
    // Goes back before the base teardown, and as a whole struct, so both radii return together.
    AppliedSettings() = saved;
    ControllerQueriesTest::TearDown();
  }
  CAppliedSettings saved;
};

TEST_F(PageGenerationTest, TravelOutsideTheRadiusAddsUpUntilTheGenerationIsRecentred) {
  // One row: the eye positions checked in turn, then the state and the recentrings expected after
  // the last of them.
  struct Case {
    const char* name;
    float radius;
    std::vector<CVector3> eyes;  // one check at each
    bool generated;
    float travelSum;
    std::vector<CVector3> recentredAt;
  };
  // A check outside the radius adds the squared distance from the last centre, not from the
  // previous eye. Standing still at distance 3 therefore adds 9 every time.
  const CVector3 three(3, 0, 0);
  const std::vector<CVector3> sixteenSteps(16, three);  // 16 x 9 = 144: at the limit, not over
  // 17 x 9 = 153 is over 144, so the last check recentres and the sum returns to 0. An eye at (4,
  // 0, 0) is then only 1 from the new centre and adds nothing. A jump of 13 adds 169 and recentres
  // at once.
  std::vector<CVector3> seventeenSteps(17, three);
  std::vector<CVector3> thenNearby = seventeenSteps;
  thenNearby.emplace_back(4, 0, 0);
  const Case cases[] = {
      {"inside the radius", 2.0f, {{1.9f, 0, 0}}, true, 0.0f, {}},
      {"on the radius", 2.0f, {{0, 0, 2}}, true, 0.0f, {}},
      {"outside, every axis counts", 2.0f, {{2, 1, 2}}, false, 9.0f, {}},
      {"the sum at the limit", 2.0f, sixteenSteps, false, 144.0f, {}},
      {"the sum over the limit", 2.0f, seventeenSteps, false, 0.0f, {three}},
      {"the new centre holds", 2.0f, thenNearby, false, 0.0f, {three}},
      {"one long jump", 2.0f, {{0, 0, -13}}, false, 0.0f, {{0, 0, -13}}},
      {"the setting's wider radius", 5.0f, {{4, 0, 0}}, true, 0.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row needs its own controller, since the sum and the last centre would otherwise carry
    // over from the row before.
    controller = std::make_unique<CMainController>();
    controller->ResetPageGeneration(true);
    AppliedSettings().generateDistanceRadius = c.radius;
    std::vector<CVector3> recentred;
    // The hook takes the place of the city scene's own recentring, so these rows need no city and
    // can compare the exact points passed.
    vektest::TestControllerHost().recentrePageGeneration = [&](const CVector3& eye) { recentred.push_back(eye); };
    for (const CVector3& eye : c.eyes) {
      UserEye = eye;
      controller->DoRecentreGeneration();
    }
    const CPageGenerationState& state = controller->GetPageGeneration();
    EXPECT_EQ(state.generated, c.generated);
    EXPECT_FLOAT_EQ(state.travelSum, c.travelSum);
    EXPECT_EQ(recentred, c.recentredAt);
    // The centre moves only on a recentring; until then it stays at the origin however far the eye
    // has gone.
    EXPECT_EQ(state.lastPoint, c.recentredAt.empty() ? CVector3() : c.recentredAt.back());
  }
}

TEST_F(PageGenerationTest, EnteringThe3DViewPutsTheDefaultRadiusBackOverTheSetting) {
  // Both values differ from the defaults expected below, so the check cannot pass on settings that
  // were left alone.
  AppliedSettings().generateDistanceRadius = 6.0f;
  AppliedSettings().generateDistanceRadiusOuter = 8.0f;
  controller->OnEnter3DView();
  EXPECT_EQ(AppliedSettings().generateDistanceRadius, 2.0f);
  EXPECT_EQ(AppliedSettings().generateDistanceRadiusOuter, 1.35f);
  // A step of 3 was inside the setting's radius and is outside the default one.
  UserEye = CVector3(3, 0, 0);
  controller->DoRecentreGeneration();
  EXPECT_FALSE(controller->GetPageGeneration().generated);
}

// The city's sweep is sorted again from the user once the generation is recentred.
TEST_F(PageGenerationTest, RecentringSortsTheCitySweepFromTheUser) {
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  std::vector<std::unique_ptr<CSkinInfo>> skins;
  std::vector<std::unique_ptr<CPageQuad>> scenes;
  for (int id : {1, 2}) {
    auto skin = std::make_unique<CSkinInfo>();
    skin->skinId = id;
    skin->flags = kSkinFlagRefresh;
    auto scene = std::make_unique<CPageQuad>();
    scene->id = id;
    scene->centre[0] = id == 1 ? 0.0f : 20.0f;
    scene->singleView = true;
    // The scheduler gets raw pointers while the two vectors own the objects. Moving the
    // unique_ptrs afterwards does not move what they point to, so the pointers stay valid.
    city.Scheduler().quads[id] = {id, 0, false, skin.get(), nullptr, scene.get()};
    skins.push_back(std::move(skin));
    scenes.push_back(std::move(scene));
  }
  city.Scheduler().RebuildSweepList();
  ASSERT_EQ(city.Scheduler().sweepList().size(), 2u);
  // Before the recentring quad 1 at x = 0 leads, so the changed order at the end can only come
  // from the new viewer position.
  ASSERT_EQ(city.Scheduler().sweepList()[0].quadId, 1);

  // The recentring has to reach a real city here, so the links hand out this local one.
  InstallCitySceneLinks({[&city]() -> C3DCity* { return &city; }, {}});
  controller->ResetGenerationRadius();
  // The eye is 20 from the old centre on x alone, and 400 is over the limit of 144, so a single
  // check recentres.
  UserEye = CVector3(20.0f, 0.5f, 0.0f);
  controller->DoRecentreGeneration();
  // The installed lambda refers to the local city, so it must be gone before the city is.
  InstallCitySceneLinks({});
  EXPECT_EQ(city.Scheduler().viewer[0], 20.0f);
  EXPECT_EQ(city.Scheduler().viewer[1], 0.5f);
  ASSERT_EQ(city.Scheduler().sweepList().size(), 2u);
  EXPECT_EQ(city.Scheduler().sweepList()[0].quadId, 2);
}

}  // namespace
