/*
 * Checks the typed event classes built on CHLEvent: the id each one is constructed with, how its
 * setters store values and how its getters read them back. The tests set a value through a typed
 * setter and look at the raw parameter through IntOf, or store a raw parameter and read it through
 * a typed getter, so both directions are pinned. The last part feeds object updates to
 * OnRoomObjectUpdateEvent, which reaches the program through process-wide hooks. The fixture
 * installs hooks that record into g_applied, and removes them again after each test.
 */
#include "events/hl_event_classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Vekra;

namespace {

// Returns the raw int parameter, or -12345 when the name is missing or holds another type, since
// GetParamInt then leaves v alone. A wrongly typed parameter therefore fails a comparison instead
// of passing as 0.
std::int32_t IntOf(const CHLEvent& e, const wchar_t* name) {
  std::int32_t v = -12345;
  e.GetParamInt(name, &v);
  return v;
}

TEST(HLEventClassesTest, EachClassCarriesTheIdOfItsTypeName) {
  struct Case {
    std::unique_ptr<CHLEvent> event;
    const wchar_t* name;
  };
  std::vector<Case> cases;
  // Takes ownership of the raw pointer at once, so the events are freed with the vector.
  auto add = [&](CHLEvent* e, const wchar_t* name) { cases.push_back({std::unique_ptr<CHLEvent>(e), name}); };
  add(new CHLChangeViewEvent, L"HLE_ChangeView");
  add(new CHLChangeZoomEvent, L"HLE_ChangeMapZoom");
  add(new CHLStartTaxiEvent, L"HLE_StartTaxi");
  add(new CHLStopTaxiEvent, L"HLE_StopTaxi");
  add(new CHLRequestCityEvent, L"HLE_RequestCity");
  add(new CHLRequestVillageEvent, L"HLE_RequestVillage");
  add(new CHLUserPositionEvent, L"HLE_UserPosition");
  add(new CHLUserStoppedEvent, L"HLE_UserStopped");
  add(new CHLReturnFromWebviewEvent, L"HLE_ReturnFromWebView");
  add(new CHLPlayDemoNum, L"HLE_PlayDemoNum");
  add(new CHLPlayVideo, L"PlayQAVideo");
  add(new CHLShowAvatarCreate, L"HLE_Int_ShowAvatarCreate");
  add(new CHLGotoFocusQuad, L"HLE_Int_GoToFocusQuad");
  add(new CHLJoinGroupRequest, L"HLE_Int_JoinGroupAvailable");
  add(new CHLJoinRandom, L"HLE_Int_JoinRandom");
  add(new CHLCloseAvatarSelect(true), L"HLE_Int_CloseAvatarSelectWnd");
  add(new CHLCloseAvatarCreate(true), L"HLE_Int_CloseAvatarCreateWnd");
  add(new CHLAvatarStyleChange(1, true), L"HLE_Int_AvatarStyleChange");
  add(new CHLAvatarColorChange(1, 2), L"HLE_Int_AvatarColorChange");
  add(new CHLCancelTooltipEvent, L"HLE_Int_CancelTooltip");
  add(new CHLDistrictPositionEvent, L"HLE_Int_Request_DistrictPosition");
  add(new CHLVisibilityTestEvent, L"HLE_Int_Request_VisibilityTest");
  add(new CHLCityStartPosEvent, L"HLE_Int_Request_CityStartPos");
  add(new CHLShowUserLocationTooltip, L"HLE_Int_ShowUserLocationTooltip");
  add(new CHLFadeAvatarIn, L"HLE_Int_FadeAvatarIn");
  add(new CHLFadeAvatarOut, L"HLE_Int_FadeAvatarOut");
  add(new CHLAvatarAction(3, L"wave"), L"HLE_Int_PlayAvatarAction");
  add(new CHLAvatarAttitude(3, L"sit"), L"HLE_Int_SetAvatarAttitude");
  add(new CHLPositionChanged, L"HLE_Int_PositionChanged");
  add(new CHLJoinUser, L"HLE_Int_JoinUser");
  add(new CHLIgnoreUser, L"HLE_Int_IgnoreUser");
  add(new CHLStopIgnoreUser, L"HLE_Int_StopIgnoreUser");
  add(new CHLRequestVillageFileEvent, L"HLE_Int_RequestVillageFile");
  add(new CHLSimpleRequestOnProgress(4, 5), L"HLE_Int_SimpleRequestOnProgress");
  add(new CHLOpenFileOrUrlEvent, L"OpenFileOrUrl");
  add(new CHLWebviewOpenFromLookupEvent, L"WebviewOpenFromLookup");
  add(new CHLDoTryGoToUrl, L"DoTryGoToUrl");
  add(new CHLGoToWebBrowser, L"GoToWebBrowser");
  add(new CHLShowQuadTooltip, L"ShowQuadTooltip");
  add(new CHLBuddy_ListUpdate, L"Buddy_ListUpdate");
  add(new CHLBuddy_OnlineState, L"Buddy_OnlineState");
  add(new CHLBuddy_Receive_Request, L"Buddy_Receive_Request");
  add(new CHLBuddy_Whisper_Received, L"Whisper_Received");
  add(new CHLUserSetBlocked, L"Buddy_AddToBlocked");
  add(new CHLUserAddBuddy, L"Buddy_AddToBuddies");
  add(new CHLUserRemovesBuddy, L"Buddy_Remove");
  add(new CHLGoToUser, L"GoToUser");
  add(new CHLObjectUpdateEventReceived, L"ObjectUpdateReceived");
  // Guards the list above: a line dropped by accident would otherwise go unnoticed by the loop.
  ASSERT_EQ(cases.size(), 48u);
  for (const auto& c : cases) {
    EXPECT_EQ(GetHLEventName(c.event->GetId()), c.name);
    EXPECT_EQ(c.event->GetOrigin(), HLE_ORIGIN_LOCAL);
  }
}

TEST(HLEventClassesTest, BooleansReadByTheirRule) {
  struct Case {
    const wchar_t* name;
    std::int32_t stored;
    bool expected;
    std::function<bool(const CHLEvent&, bool*)> get;
  };
  // Adapts a member getter to the table's signature by converting the plain event to
  // CHLJoinGroupRequest first, so the conversion is exercised along with the getter.
  auto viaJoin = [](bool (CHLJoinGroupRequest::*g)(bool*) const) {
    return [g](const CHLEvent& e, bool* out) { return (CHLJoinGroupRequest(e).*g)(out); };
  };
  // The stored 2 tells the two rules apart: NotZero reads it as true, while the join getters read
  // it as false and accept 1. The -1 shows that a negative number is not true for them either.
  const Case cases[] = {
      {L"RemoveFromMemory", 2, true, [](const CHLEvent& e, bool* o) { return GetHLEventBool(&e, L"RemoveFromMemory", HLBoolRule::NotZero, o); }},
      {L"JoinHere", 2, false, viaJoin(&CHLJoinGroupRequest::GetJoinHere)},
      {L"JoinHere", 1, true, viaJoin(&CHLJoinGroupRequest::GetJoinHere)},
      {L"JoinWithoutAsking", -1, false, viaJoin(&CHLJoinGroupRequest::GetJoinWithoutAsking)},
  };
  for (const auto& c : cases) {
    // The id has to be the one of CHLJoinGroupRequest, because a typed class takes over parameters
    // only from an event of its own id. With another id the join getters would find nothing.
    CHLEvent e(HLE_Int_JoinGroupAvailable);
    e.SetParamInt(c.name, c.stored);
    // Starts as the opposite of the expected value, so a getter that returns true without writing
    // its output fails.
    bool out = !c.expected;
    EXPECT_TRUE(c.get(e, &out)) << c.stored;
    EXPECT_EQ(out, c.expected) << c.stored;
  }

  // The class getters themselves, on typed objects.
  CHLCloseAvatarSelect close(false);
  // Replaces the 0 or 1 a bool setter would store with 2, which must still read as true here.
  close.SetParamInt(L"RemoveFromMemory", 2);
  bool b = false;
  EXPECT_TRUE(close.GetRemoveFromMemory(&b));
  EXPECT_TRUE(b);
  CHLStopTaxiEvent stop;
  // The return value reports whether the name exists, so a getter on a fresh event gives false.
  EXPECT_FALSE(stop.GetPauseOnly(&b));  // missing
  stop.SetPauseOnly(true);
  EXPECT_EQ(IntOf(stop, L"PauseOnly"), 1);
  stop.SetParamString(L"PauseOnly", L"x");
  b = false;
  EXPECT_TRUE(stop.GetPauseOnly(&b));  // present but not an int: the output stays
  EXPECT_FALSE(b);

  CHLGotoFocusQuad focus;
  // The constructor itself stores 0; were the parameter merely absent, IntOf would give -12345.
  EXPECT_EQ(IntOf(focus, L"UseQA"), 0);
}

TEST(HLEventClassesTest, SixteenBitAndWidenedValues) {
  CHLChangeZoomEvent zoom;
  // Both coordinates are cut to 16 unsigned bits before they are stored: 70000 - 65536 = 4464, and
  // -1 becomes 65535.
  EXPECT_TRUE(zoom.SetDistrict(70000, -1));
  EXPECT_EQ(IntOf(zoom, L"DistrictX"), 4464);
  EXPECT_EQ(IntOf(zoom, L"DistrictY"), 65535);
  std::uint16_t x = 0, y = 0;
  EXPECT_TRUE(zoom.GetDistrict(&x, &y));
  EXPECT_EQ(x, 4464);
  EXPECT_EQ(y, 65535);

  CHLShowUserLocationTooltip tip;
  // The unsigned id is widened to 64 bits without its sign: 0xFFFFFFF0 is stored as 4294967280.
  // Going through a signed 32-bit value would store -16 instead.
  tip.SetUserID(0xFFFFFFF0u);
  std::int64_t stored = 0;
  tip.GetParamInt64(L"UserID", &stored);
  EXPECT_EQ(stored, 0xFFFFFFF0LL);
  std::uint32_t id = 0;
  EXPECT_TRUE(tip.GetUserID(&id));
  EXPECT_EQ(id, 0xFFFFFFF0u);
}

TEST(HLEventClassesTest, ConvertingAndCopyingAcceptOnlyTheirId) {
  CHLEvent village(HLE_RequestVillage);
  village.SetOrigin(HLE_ORIGIN_GROUP);
  village.AddParamString(L"VillageUrl", L"http://v/");
  // Converting from a foreign id keeps the class's own id and takes only the origin; VillageUrl is
  // left behind.
  const CHLRequestCityEvent fromVillage(village);
  EXPECT_EQ(fromVillage.GetId(), HLE_RequestCity);
  EXPECT_EQ(fromVillage.GetOrigin(), HLE_ORIGIN_GROUP);
  EXPECT_TRUE(fromVillage.GetParams().empty());

  CHLRequestCityEvent city;
  city.SetCityId(5);
  // A refused copy is not free of effects: the parameters stay, but the origin has already been
  // overwritten. A caller that sees false can't assume the event is unchanged.
  EXPECT_FALSE(city.CopyFrom(&village));
  EXPECT_EQ(city.GetOrigin(), HLE_ORIGIN_GROUP);  // taken over all the same
  std::int32_t cityId = 0;
  EXPECT_TRUE(city.GetCityId(&cityId));
  EXPECT_EQ(cityId, 5);

  CHLEvent received(HLE_RequestCity);
  received.SetOrigin(HLE_ORIGIN_RECORDER);
  received.AddParamInt(L"CityId", 9);
  // With a matching id the parameters are replaced, not merged: CityId goes from 5 to 9 and
  // remains the single entry.
  EXPECT_TRUE(city.CopyFrom(&received));
  EXPECT_EQ(IntOf(city, L"CityId"), 9);
  EXPECT_EQ(city.GetParams().size(), 1u);
  const CHLRequestCityEvent typed(received);
  EXPECT_EQ(IntOf(typed, L"CityId"), 9);
  EXPECT_EQ(typed.GetOrigin(), HLE_ORIGIN_RECORDER);

  CHLReturnFromWebviewEvent back;
  back.SetUseDefault(true);
  // SetAction also sets UseDefault to 0, undoing the call before it, so the order of these two
  // setters decides the outcome.
  back.SetAction(3);
  EXPECT_EQ(IntOf(back, L"UseDefault"), 0);
  EXPECT_EQ(IntOf(back, L"Action"), 3);
}

TEST(HLEventClassesTest, PositionBlockAndTaxiTarget) {
  CHLStartTaxiEvent taxi;
  // One call writes two parameters, the quad and the GoToQuad switch that says which kind of
  // target is valid.
  EXPECT_TRUE(taxi.SetQuadIds(42));
  EXPECT_EQ(IntOf(taxi, L"QuadId"), 42);
  EXPECT_EQ(IntOf(taxi, L"GoToQuad"), 1);
  // Changing to a position target turns GoToQuad off but leaves the old QuadId of 42 in place.
  // Readers must look at GoToQuad before they use QuadId.
  EXPECT_TRUE(taxi.SetTarget({1, 2, 3}, {4, 5, 6}));
  EXPECT_EQ(IntOf(taxi, L"GoToQuad"), 0);
  EXPECT_EQ(IntOf(taxi, L"QuadId"), 42);
  CVector3 pos, lookAt;
  EXPECT_TRUE(taxi.GetTarget(&pos, &lookAt));
  EXPECT_EQ(pos, CVector3(1, 2, 3));
  EXPECT_EQ(lookAt, CVector3(4, 5, 6));
  bool toQuad = true;
  EXPECT_TRUE(taxi.GetGoToQuad(&toQuad));
  EXPECT_FALSE(toQuad);

  CHLUserPositionEvent user;
  user.SetPos({1, 2, 3});
  user.SetLookAt({4, 5, 6});
  std::int64_t eta = 77;
  // Without a stored ETA the call fails and still writes 0 over the 77, so a caller's preset
  // default does not survive a failed read.
  EXPECT_FALSE(user.GetPosLookAtETA(&pos, &lookAt, &eta));
  EXPECT_EQ(eta, 0);
  EXPECT_TRUE(user.SetPosLookAtETA({7, 8, 9}, {1, 1, 1}, 500));
  EXPECT_TRUE(user.GetPosLookAtETA(&pos, &lookAt, &eta));
  EXPECT_EQ(pos, CVector3(7, 8, 9));
  EXPECT_EQ(eta, 500);

  // The base copies any event whole, id included.
  const CHLEventPosInterface any(user);
  EXPECT_EQ(any.GetId(), HLE_UserPosition);
  EXPECT_TRUE(any.GetPos(&pos));

  CHLVisibilityTestEvent vis;
  EXPECT_TRUE(vis.SetSrcAndTrg({1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}));
  CVector3 a, b, c, d;
  EXPECT_TRUE(vis.GetSrcAndTrg(&a, &b, &c, &d));
  // Each point gets its own decimal digit, 1 + 2*10 + 3*100 + 4*1000 = 4321, so any two points
  // that are swapped or repeated change the sum.
  EXPECT_EQ(a.x + b.x * 10 + c.x * 100 + d.x * 1000, 4321);
  vis.ClearParams();
  vis.SetSrcPos({1, 0, 0});
  EXPECT_FALSE(vis.GetSrc(&a, &b));  // look-at missing
}

// ---- room-object updates ----

struct Applied {
  std::int32_t objectId;
  CString text;
  CVector3 pos, rot, scale;
};
// Filled by the updateObject hook; a rejected update shows as an unchanged size.
std::vector<Applied> g_applied;
std::int64_t g_room = 1001;

class RoomObjectUpdateTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_applied.clear();
    // The hooks stand in for the room: one answers which room is current, the other records what
    // would be applied.
    RoomObjectUpdateHooks hooks;
    hooks.currentRoomId = [](std::int64_t* out) {
      *out = g_room;
      return true;
    };
    hooks.updateObject = [](std::int32_t id, const CString& text, const CVector3& p, const CVector3& r, const CVector3& s) {
      g_applied.push_back({id, text, p, r, s});
    };
    SetRoomObjectUpdateHooks(hooks);
  }
  // The hooks are global, so they are emptied here to keep later tests from calling into this
  // one's recorder.
  void TearDown() override { SetRoomObjectUpdateHooks({}); }

  // Builds an update with every parameter the handler asks for, so that a test can spoil exactly
  // one thing.
  static CHLObjectUpdateEventReceived Update(std::int64_t room) {
    CHLObjectUpdateEventReceived e;
    e.SetRoomId(room);
    e.SetObjectId(12);
    e.SetOwnerUID(5);
    e.SetPos({1, 2, 3});
    e.SetRot({0, 90, 0});
    e.SetScale({1, 1, 1});
    e.SetObjectMDS(L"lamp");
    return e;
  }
};

TEST_F(RoomObjectUpdateTest, AppliesOnlyCompleteUpdatesForTheCurrentRoom) {
  auto good = Update(1001);
  OnRoomObjectUpdateEvent(&good);
  ASSERT_EQ(g_applied.size(), 1u);
  EXPECT_EQ(g_applied[0].objectId, 12);
  EXPECT_EQ(g_applied[0].text, L"lamp");
  EXPECT_EQ(g_applied[0].rot, CVector3(0, 90, 0));

  // Each entry damages one aspect of a complete update. The int room id fails although 1001 is the
  // right number, because its type is wrong. To leave out a parameter, the event is copied,
  // cleared and refilled from the copy; iterating over the event's own parameters while clearing
  // them would not work.
  struct Case {
    const char* what;
    std::function<void(CHLEvent&)> spoil;
  } cases[] = {
      {"another room", [](CHLEvent& e) { e.SetParamInt64(L"RoomId", 1002); }},
      {"room id as int", [](CHLEvent& e) { e.SetParamInt(L"RoomId", 1001); }},
      {"owner mistyped", [](CHLEvent& e) { e.SetParamString(L"OwnerUID", L"x"); }},
      {"no scale z", [](CHLEvent& e) { CHLEvent copy(e); e.ClearParams(); for (auto& [n, v] : copy.GetParams()) if (n != L"ScaleZ") e.AddParam(n, v.get()); }},
      {"no description", [](CHLEvent& e) { CHLEvent copy(e); e.ClearParams(); for (auto& [n, v] : copy.GetParams()) if (n != L"ObjectMDS") e.AddParam(n, v.get()); }},
      {"another id", [](CHLEvent& e) { e.SetId(ObjectUpdateSend); }},
  };
  for (const auto& c : cases) {
    auto e = Update(1001);
    c.spoil(e);
    OnRoomObjectUpdateEvent(&e);
    // Still 1 from the good update above; a second entry would mean the spoiled one was applied.
    EXPECT_EQ(g_applied.size(), 1u) << c.what;
  }

  SetRoomObjectUpdateHooks({});  // no village: nothing to update
  OnRoomObjectUpdateEvent(&good);
  EXPECT_EQ(g_applied.size(), 1u);
}

}  // namespace
