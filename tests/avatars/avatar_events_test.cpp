// The avatar events and the live avatar create interface: players' figures fading, emoting and
// taking attitudes; the preview turning, restyled and recoloured through the events its links
// post; and the dressing keeping the live window's counter and colour controls current.
#include "avatars/avatar_events.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "avatars/interface_avatar.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "if3d/manager.h"
#include "if3d/trigger_manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "ifd/params.h"
#include "platform/input/input.h"

#include "tests/avatars/avatar_fixture.h"

namespace {

using avatartest::AvatarScene;
using Vekra::CHLEvent;

// Passes each message straight to the default handler, so the test window adds no behaviour of its
// own.
LRESULT CALLBACK EventsViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Each pair becomes one Param, with the name set through SetValue and the text through SetString.
// Numbers are therefore passed as text, as in {L"item_sortorder", L"1"}, and an empty list gives a
// link with only a name.
boost::shared_ptr<IFD::CLink> EventsLink(const wchar_t* name, std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> params) {
  auto link = boost::make_shared<IFD::CLink>();
  link->SetName(name);
  for (const auto& [param, value] : params) {
    IFD::Param p;
    p.SetValue(param);
    p.SetString(value);
    link->AddParam(p);
  }
  return link;
}

// Makes an area with exactly one trigger carrying exactly one link. The link is shared rather than
// copied, while the area itself is handed to the caller, who moves it into a definition.
std::unique_ptr<IFD::CTriggerArea> EventsArea(std::uint32_t id, int x, int y, int w, int h, IFD::TriggerType type,
                                            const boost::shared_ptr<IFD::CLink>& link) {
  auto area = std::make_unique<IFD::CTriggerArea>();
  area->Id = id;
  area->PosX = x;
  area->PosY = y;
  area->Width = w;
  area->Height = h;
  auto trigger = std::make_unique<IFD::CTrigger>();
  trigger->Type = type;
  trigger->Links.push_back(link);
  area->AddTrigger(trigger);
  return area;
}

// A negative time leaves the "Time" parameter out altogether, whereas 0.0f sets it to zero. The
// fade tests rely on passing an explicit zero.
std::unique_ptr<CHLEvent> AvatarEvent(std::int32_t id, std::initializer_list<std::pair<const wchar_t*, int>> ints,
                                float time = -1.0f, const wchar_t* emote = nullptr) {
  auto event = std::make_unique<CHLEvent>(id);
  for (const auto& [name, value] : ints) event->SetParamInt(name, value);
  if (time >= 0.0f) event->SetParamFloat(L"Time", time);
  if (emote != nullptr) event->SetParamString(L"EmoteName", emote);
  return event;
}

// The colour values of an item's swatches in the live window, in area order.
std::vector<int> LiveSwatches(std::uint32_t interfaceId, int item) {
  // Reads the areas through the interface host, so RegisterAvatarInterfaceHooks has to run before
  // this is called. A window the host cannot list gives an empty vector, which fails a comparison
  // with expected values instead of stopping the test.
  std::vector<AvatarLiveArea> areas;
  std::vector<int> values;
  if (!avatars::GetInterfaceHost()->GetTriggerAreas(interfaceId, areas)) return values;
  for (const AvatarLiveArea& area : areas) {
    for (const auto& link : area.links) {
      // Declared inside the loop so that a value found on one link cannot carry over to the next.
      // The item number is compared as text: item 1 matches "1" and nothing else.
      IFD::Param order, value;
      if (link->Name == L"avatar_color_item" && link->FindParam(L"item_sortorder", order) &&
          order.String == std::to_wstring(item) && link->FindParam(L"colorpalette_sortorder", value))
        values.push_back(std::stoi(value.String));
    }
  }
  return values;
}

// Fixture for the event tests. The handlers reach the game through AvatarEventTargets, which SetUp
// points at the members below, so a test changes what an event may do by setting a flag before
// delivering it.
class AvatarEventsTest : public AvatarScene {
protected:
  void SetUp() override {
    AvatarScene::SetUp();
    LoadDefinitions();
    unlimited.SetUnlimited(true);
    // Keep puts the figure on the scene's list, which is reset in AvatarScene::TearDown before the
    // world is destroyed.
    player = Keep(boost::shared_ptr<C3DAvatar>(new C3DAvatar));
    ASSERT_TRUE(player->CreateBaseModel(device, 1000, avatartest::LoadModel("avatar_body.x"), nullptr));
    player->SetStatic(true);  // fades only
    AvatarEventTargets targets;
    // Id 7 is the only player with a figure. Any other id yields an empty pointer, which is how
    // the tests stand in for a player who is not there.
    targets.playerAvatar = [this](std::int32_t id) { return id == 7 ? player : boost::shared_ptr<C3DAvatar>(); };
    // The return value says whether the member is known at all, and fadedIn carries the member's
    // state. With memberKnown false the flag is still written, but the result tells the handler
    // there is no record to go by.
    targets.memberFadedIn = [this](std::int32_t id, bool& fadedIn) {
      fadedIn = memberFadedIn;
      return id == 7 && memberKnown;
    };
    targets.preview = [this] { return &preview; };
    // The result reports whether the own member has a record. The limits are copied out in either
    // case, so a false result is what marks them as not to be used.
    targets.ownLimits = [this](AVD::CLimitManager& out) {
      out = unlimited;
      return ownMember;
    };
    SetAvatarEventTargets(targets);
  }

  void TearDown() override {
    // The targets capture this fixture, so the listener and the targets are cleared first; an
    // event arriving later in the teardown then finds nothing to call. The preview is released
    // while the world and the managers still exist, and the view window goes only after the live
    // manager that was opened on it. The base class comes last because it destroys the world.
    RemoveAvatarEventListener();
    SetAvatarEventTargets({});
    preview.DoReleaseAvatar();
    IF3D::CManager::DestroyInstance();
    IF3D::CTriggerManager::DestroyInstance();
    if (view != nullptr && IsWindow(view)) DestroyWindow(view);
    AvatarScene::TearDown();
  }

  // Calls the handler directly, without the event pump, so a test using it needs no registered
  // listener. The event is freed when the call returns.
  void Deliver(std::unique_ptr<CHLEvent> event) { OnAvatarHLEvent(event.get()); }

  // Advances the figure in steps of 0.1 until the given time is covered, then reads the alpha.
  // AlphaAfter(0.1f) makes a single step, and AlphaAfter(0.6f) runs past the end of a 0.5 fade.
  int AlphaAfter(float seconds) {
    float wake = 1.0f;
    for (float t = 0.0f; t < seconds; t += 0.1f) (void)player->UpdatePure(0.1f, &wake);
    return player->GetDrawAlpha();
  }

  // Looks the part up afresh on each call, so a check made after an event sees the current choice.
  // The preview must hold an avatar.
  boost::shared_ptr<CAvatarItemData> Shirt() const { return preview.GetAvatar()->GetChoiceData()->FindPart(1); }

  // An avatar create window on the live-interface manager: the counter text 8 of item 1 behind a
  // static "avatar_style_item1" link, a swatch (area 40, image 77) of item 1 and one of item 9
  // (area 43, image 78), and the model area 42 at (100, 50), 80 × 120, on layer 5.
  std::uint32_t OpenCreateWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &EventsViewProc;
    wc.lpszClassName = L"VekAvatarEventsView";
    RegisterClassW(&wc);
    view = CreateWindowExW(0, L"VekAvatarEventsView", L"", WS_OVERLAPPED, 0, 0, 1024, 768, nullptr, nullptr, nullptr,
                           nullptr);
    plat::input::ResetInputState();
    definition = std::make_unique<IFD::CInterfaceMgr>(60, IFD::IFAvatarCreate);
    definition->Width = 800;
    definition->Height = 600;
    // Id 8 is what the style_outof parameter of area 41 refers to; the two must agree for the
    // counter text to be found.
    auto counter = std::make_unique<IFD::CText>();
    counter->Id = 8;
    definition->AddText(std::move(counter));
    // These ids match the colorpalette_image values of the two swatch areas below, which tie each
    // image to its area.
    for (std::uint32_t id : {77u, 78u}) {
      auto image = std::make_unique<IFD::CImage>();
      image->Id = id;
      definition->AddImage(std::move(image));
    }
    definition->AddTriggerArea(EventsArea(41, 10, 10, 20, 20, IFD::TriggerStatic,
                                        EventsLink(L"avatar_style_item1", {{L"style_outof", L"8"}})));
    definition->AddTriggerArea(
        EventsArea(40, 40, 10, 10, 10, IFD::TriggerLeftMouseClick,
                 EventsLink(L"avatar_color_item", {{L"item_sortorder", L"1"}, {L"colorpalette_sortorder", L"2"},
                                                 {L"colorpalette_image", L"77"}})));
    definition->AddTriggerArea(
        EventsArea(43, 60, 10, 10, 10, IFD::TriggerLeftMouseClick,
                 EventsLink(L"avatar_color_item", {{L"item_sortorder", L"9"}, {L"colorpalette_sortorder", L"1"},
                                                 {L"colorpalette_image", L"78"}})));
    definition->AddTriggerArea(
        EventsArea(42, 100, 50, 80, 120, IFD::TriggerStatic, EventsLink(L"avatar_model_space", {{L"Layer", L"5"}})));
    definition->AddTriggerArea(EventsArea(1, 0, 0, 1, 1, IFD::TriggerStatic, EventsLink(L"avatar_item_resources", {})));
    // Before the window opens, as the show event does: no row slots, so only the ids are taken.
    CAvatarDataManager::GetInstance()->BuildCreateInterface(definition.get(), C3DAvatarManager::GetInstance()->GetRegistry(),
                                                            3, 1);
    IF3D::CManager* live = IF3D::CManager::GetInstance();
    live->DisableDefaultImageTexture();
    return live->DoCreateAvatarCreate(view, definition.get());
  }

  // A window whose rows the data manager builds from templates: the labels "Shirt" and "Hat",
  // a 12 × 10 swatch and the six arrows, the resources area 1 and the row slots 2 to 4 (the
  // fixture's hat, SortOrder 2 of two items, gets no row).
  std::uint32_t OpenWindowWithRows() {
    // Uses the system's predefined Static class, so no window class has to be registered here.
    view = CreateWindowExW(0, L"Static", L"", WS_OVERLAPPED, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
    definition = std::make_unique<IFD::CInterfaceMgr>(61, IFD::IFAvatarCreate);
    definition->Width = 800;
    definition->Height = 600;
    auto resources = EventsLink(L"avatar_item_resources", {});
    const wchar_t* templates[] = {L"Shirt", L"Hat", L"ColorPalette", L"StyleArrowRight", L"StyleArrowRightMouseOver",
                                  L"StyleArrowRightMouseClick", L"StyleArrowLeft", L"StyleArrowLeftMouseOver",
                                  L"StyleArrowLeftMouseClick"};
    // Images are numbered from 1 in the order of the templates array: "Shirt" gets 1, "Hat" 2,
    // "ColorPalette" 3 and the last arrow 9.
    std::uint32_t id = 0;
    for (const wchar_t* name : templates) {
      auto image = std::make_unique<IFD::CImage>();
      image->Id = ++id;
      image->Show = 0;
      image->Size.X = 12;
      image->Size.Y = 10;
      definition->AddImage(std::move(image));
      // The parameter ties a template name to its image by id, so "ColorPalette" points to image
      // 3. The row builder finds its pictures through this link.
      IFD::Param param;
      param.SetValue(name);
      param.ImageId = static_cast<std::int32_t>(id);
      param.ImageIdSet = true;
      resources->AddParam(param);
    }
    definition->AddTriggerArea(EventsArea(1, 0, 0, 10, 10, IFD::TriggerStatic, resources));
    // Slot 1 becomes area 2 at y 40, slot 2 area 3 at y 80 and slot 3 area 4 at y 120, with links
    // avatar_item_1 to avatar_item_3. Area 1 is already taken by the resources.
    for (int slot = 1; slot <= 3; ++slot)
      definition->AddTriggerArea(EventsArea(1 + slot, 100, 40 * slot, 300, 30, IFD::TriggerStatic,
                                            EventsLink((L"avatar_item_" + std::to_wstring(slot)).c_str(), {})));
    // Built before the live window is opened, so that the window is created from a definition that
    // already contains the rows.
    CAvatarDataManager::GetInstance()->BuildCreateInterface(definition.get(), C3DAvatarManager::GetInstance()->GetRegistry(),
                                                            3, 1);
    IF3D::CManager* live = IF3D::CManager::GetInstance();
    live->DisableDefaultImageTexture();
    return live->DoCreateAvatarCreate(view, definition.get());
  }

  // Handed out by ownLimits and also passed directly to preview.Load, so that limits do not get in
  // the way of a style or colour change.
  AVD::CLimitManager unlimited;
  CInterfaceAvatar preview;
  boost::shared_ptr<C3DAvatar> player;
  // False at the start of each test, so fades are first tried without a member record to consult.
  bool memberKnown = false;
  bool memberFadedIn = false;
  bool ownMember = true;
  HWND view = nullptr;
  // The live manager receives this as a raw pointer, and dressing the preview edits it along with
  // the window. It has to stay alive until TearDown has destroyed the manager.
  std::unique_ptr<IFD::CInterfaceMgr> definition;
};

TEST_F(AvatarEventsTest, FadesFollowTheMembersFlagAndTheTime) {
  // The member is still unknown here, so the time alone decides the outcome.
  Deliver(AvatarEvent(Vekra::HLE_Int_FadeAvatarOut, {{L"PlayerID", 7}}, 0.0f));  // no time: out at once, fully
  EXPECT_EQ(AlphaAfter(0.1f), 0);
  Deliver(AvatarEvent(Vekra::HLE_Int_FadeAvatarIn, {{L"PlayerID", 7}}, 0.0f));
  EXPECT_FALSE(player->IsFadingIn()) << "a fade in needs a time";
  Deliver(AvatarEvent(Vekra::HLE_Int_FadeAvatarIn, {{L"PlayerID", 8}}, 0.5f));  // no such player
  EXPECT_FALSE(player->IsFadingIn());

  memberKnown = true;
  memberFadedIn = false;  // the member faded out again while the event waited
  // The time is valid and the player exists, so the member's flag is the only thing that stops
  // this fade.
  Deliver(AvatarEvent(Vekra::HLE_Int_FadeAvatarIn, {{L"PlayerID", 7}}, 0.5f));
  EXPECT_FALSE(player->IsFadingIn());
  memberFadedIn = true;
  Deliver(AvatarEvent(Vekra::HLE_Int_FadeAvatarIn, {{L"PlayerID", 7}}, 0.5f));
  EXPECT_TRUE(player->IsFadingIn());
  EXPECT_EQ(AlphaAfter(0.6f), 255);

  // The opposite case: a fade out is ignored while the member is marked as faded in, and the same
  // event works once the flag is cleared.
  Deliver(AvatarEvent(Vekra::HLE_Int_FadeAvatarOut, {{L"PlayerID", 7}}, 0.5f));
  EXPECT_FALSE(player->IsFadingOut()) << "the member is faded in";
  memberFadedIn = false;
  Deliver(AvatarEvent(Vekra::HLE_Int_FadeAvatarOut, {{L"PlayerID", 7}}, 0.5f));
  // Compare with the start of the test: a fade out with time 0 ended at alpha 0, while one with
  // time 0.5 ends at 55.
  EXPECT_EQ(AlphaAfter(0.6f), 55) << "with a time the figure stays as a ghost";
}

TEST_F(AvatarEventsTest, ActionsAndAttitudesReachThePlayersFigureThroughThePump) {
  RegisterAvatarEventListener();
  RegisterAvatarEventListener();  // once only
  Vekra::CHLEventsMgr* pump = Vekra::CHLEventsMgr::GetInstance();
  Vekra::CHLAvatarAttitude attitude(7, L"happy");
  // The event lives on the stack and its effect is checked on the next line, so the test depends
  // on DispatchEvent handling it before returning.
  pump->DispatchEvent(&attitude);
  EXPECT_EQ(player->GetAnimationName(0), L"stand_001_happy");
  Vekra::CHLAvatarAction action(7, L"wave");
  pump->DispatchEvent(&action);
  // An emote plays in its own slot, while the attitude sets the standing animation of slot 0. That
  // is why the later checks still find "stand_001_happy" there.
  EXPECT_EQ(player->GetCurrentSlot(), C3DAvatar::kEmoteSlot);
  EXPECT_EQ(player->GetAnimationName(C3DAvatar::kEmoteSlot), L"wave");
  Vekra::CHLAvatarAttitude other(8, L"DEFAULT");
  pump->DispatchEvent(&other);
  EXPECT_EQ(player->GetAnimationName(0), L"stand_001_happy") << "another player's attitude";
  // One removal has to undo both registrations above; if the second call had added another
  // listener, the attitude sent next would still reach the figure.
  RemoveAvatarEventListener();
  Vekra::CHLAvatarAttitude after(7, L"DEFAULT");
  pump->DispatchEvent(&after);
  EXPECT_EQ(player->GetAnimationName(0), L"stand_001_happy");
}

TEST_F(AvatarEventsTest, TheWindowsLinksPostTheEventsThatRestyleAndTurnThePreview) {
  // The preview is loaded directly, with no live window open, so this test covers only the path
  // from link to event to avatar.
  preview.Load(nullptr, 3, 1, L"100_3__1,2,2,301,0_.1_", unlimited, nullptr, true);
  ASSERT_TRUE(preview.GetAvatar());
  // Returns whether the link produced an event, and delivers it if so. A link that yields none
  // leaves the preview untouched.
  auto post = [&](const boost::shared_ptr<IFD::CLink>& link) {
    std::unique_ptr<CHLEvent> event = MakeAvatarLinkEvent(*link);
    if (event) OnAvatarHLEvent(event.get());
    return event != nullptr;
  };
  // The shirt starts on texture 2, so next takes it to 3 and prev brings it back to 2.
  EXPECT_TRUE(post(EventsLink(L"avatar_style_item", {{L"item_sortorder", L"1"}, {L"style_next", L"1"}})));
  EXPECT_EQ(Shirt()->GetTextureId(), 3);
  EXPECT_TRUE(post(EventsLink(L"avatar_style_item", {{L"item_sortorder", L"1"}, {L"style_prev", L"1"}})));
  EXPECT_EQ(Shirt()->GetTextureId(), 2);
  EXPECT_TRUE(post(EventsLink(L"avatar_color_item", {{L"item_sortorder", L"1"}, {L"colorpalette_sortorder", L"3"}})));
  EXPECT_EQ(Shirt()->GetColourValue(), 3);
  // Left comes last, so each step changes the mode: 1 for right, 2 for stop, then 0 for left.
  for (const auto& [name, mode] : {std::pair{L"avatar_rotate_right", 1}, std::pair{L"avatar_rotate_stop", 2},
                                   std::pair{L"avatar_rotate_left", 0}}) {
    EXPECT_TRUE(post(EventsLink(name, {})));
    EXPECT_EQ(preview.GetAvatar()->GetRotationMode(), mode) << name;
  }
  // Links that post nothing: a row of SortOrder 0, a colour value 0, the counter's static link.
  EXPECT_FALSE(post(EventsLink(L"avatar_style_item", {{L"item_sortorder", L"0"}, {L"style_next", L"1"}})));
  EXPECT_FALSE(post(EventsLink(L"avatar_color_item", {{L"item_sortorder", L"1"}, {L"colorpalette_sortorder", L"0"}})));
  EXPECT_FALSE(post(EventsLink(L"avatar_style_item1", {{L"style_outof", L"8"}})));

  // With neither style_next nor style_prev the link still makes an event, and IsNext is 0, the
  // same as for a step back.
  std::unique_ptr<CHLEvent> style = MakeAvatarLinkEvent(*EventsLink(L"avatar_style_item", {{L"item_sortorder", L"4"}}));
  ASSERT_TRUE(style);
  EXPECT_EQ(style->GetId(), Vekra::HLE_Int_AvatarStyleChange);
  std::int32_t value = 0;
  EXPECT_TRUE(style->GetParamInt(L"SortOrder", &value));
  EXPECT_EQ(value, 4);
  EXPECT_TRUE(style->GetParamInt(L"IsNext", &value));
  EXPECT_EQ(value, 0);

  // Without the own member's record the events change nothing.
  ownMember = false;
  // The whole appearance text is compared, so a change to any part it records would show up, not
  // just one to the shirt.
  const CString before = preview.GetAvatar()->GetAppearanceText();
  Deliver(std::make_unique<Vekra::CHLAvatarStyleChange>(1, true));
  Deliver(std::make_unique<Vekra::CHLAvatarColorChange>(1, 1));
  EXPECT_EQ(preview.GetAvatar()->GetAppearanceText(), before);
  preview.DoReleaseAvatar();
  Deliver(std::make_unique<CHLEvent>(Vekra::HLE_Int_AvatarRotateLeft));  // no preview: nothing
}

TEST_F(AvatarEventsTest, TheLiveCreateWindowKeepsItsCounterAndColourControls) {
  const std::uint32_t id = OpenCreateWindow();
  ASSERT_EQ(id, 60u);
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  ASSERT_NE(live->GetTriggerArea(id, 40), nullptr);
  // Needed before LoadAvatarPreview, which takes the model area's position and layer from the live
  // window.
  RegisterAvatarInterfaceHooks();

  ownMember = false;
  // Without the own member's record the load reports failure, yet the avatar object exists and has
  // been placed; only its mesh is absent. The placement checks below therefore hold before
  // anything is loaded.
  EXPECT_FALSE(LoadAvatarPreview(preview, nullptr, L"100_3__1,2,2,301,0_.1_", 2000));
  EXPECT_FALSE(preview.GetAvatar()->GetBaseMesh()) << "not loaded";
  // Base key 2000 plus the "Layer" value 5 gives 2005.
  EXPECT_EQ(preview.GetLayerKey(), 2005u) << "the model area's layer on the base key";
  EXPECT_FLOAT_EQ(preview.GetScreenRect().corner1.x, 100.0f);
  EXPECT_FLOAT_EQ(preview.GetScreenRect().corner1.y, 50.0f);
  // The right edge is x 100 plus width 80, and the lower edge is y 50 plus height 120.
  EXPECT_FLOAT_EQ(preview.GetScreenRect().corner2.x, 180.0f);
  EXPECT_FLOAT_EQ(preview.GetScreenRect().corner2.y, 170.0f);

  ownMember = true;
  ASSERT_TRUE(LoadAvatarPreview(preview, nullptr, L"100_3__1,2,2,301,0_.1_", 2000));
  ASSERT_TRUE(preview.GetAvatar()->GetBaseMesh());
  // The load call is given neither number: avatar 3 and base mesh 1 are the ids that
  // OpenCreateWindow passed to BuildCreateInterface.
  EXPECT_EQ(preview.GetAvatarId(), 3);
  EXPECT_EQ(preview.GetBaseMeshId(), 1);
  EXPECT_EQ(preview.GetAvatar()->GetLayerKey(), 2005u);
  ASSERT_NE(live->GetText(id, 8), nullptr);
  // The counter follows the shirt's style, here the second of five.
  EXPECT_EQ(definition->Texts.at(8)->String, L"2 of 5");
  // Item 1's swatch went from the window and its definition; item 9's stays.
  EXPECT_EQ(live->GetTriggerArea(id, 40), nullptr);
  // The area and its image must leave both the live window and the definition, or the two would no
  // longer agree.
  EXPECT_EQ(definition->GetTriggerArea(40), nullptr);
  EXPECT_EQ(live->GetImage(id, 77), nullptr);
  EXPECT_EQ(definition->GetImage(77), nullptr);
  EXPECT_NE(live->GetTriggerArea(id, 43), nullptr);
  EXPECT_NE(live->GetImage(id, 78), nullptr);
  EXPECT_NE(live->GetTriggerArea(id, 41), nullptr);

  // Two steps forward from style 2 lead to 4, and the counter text must follow along.
  Deliver(std::make_unique<Vekra::CHLAvatarStyleChange>(1, true));
  Deliver(std::make_unique<Vekra::CHLAvatarStyleChange>(1, true));
  EXPECT_EQ(definition->Texts.at(8)->String, L"4 of 5");
}

TEST_F(AvatarEventsTest, AStyleChangeIntoAnotherPaletteRebuildsTheLiveSwatches) {
  const std::uint32_t id = OpenWindowWithRows();
  ASSERT_EQ(id, 61u);
  RegisterAvatarInterfaceHooks();
  // Building the rows already gives item 1 its swatches, before an avatar is loaded.
  EXPECT_EQ(LiveSwatches(id, 1), (std::vector<int>{1, 2, 3}));
  ASSERT_TRUE(LoadAvatarPreview(preview, nullptr, L"100_3__1,2,2,301,0_.1_", 0));
  // Loading rebuilt the shirt's swatches: the same palette, and no area left twice.
  EXPECT_EQ(LiveSwatches(id, 1), (std::vector<int>{1, 2, 3}));
  Deliver(std::make_unique<Vekra::CHLAvatarStyleChange>(1, true));  // texture 3, palette 2
  EXPECT_EQ(Shirt()->GetTextureId(), 3);
  EXPECT_EQ(LiveSwatches(id, 1), (std::vector<int>{4, 5}));
  // Stepping back returns to texture 2, so the first palette's three swatches must replace the 4
  // and 5.
  Deliver(std::make_unique<Vekra::CHLAvatarStyleChange>(1, false));
  EXPECT_EQ(LiveSwatches(id, 1), (std::vector<int>{1, 2, 3}));
  // The live window holds exactly the definition's areas.
  std::vector<AvatarLiveArea> areas;
  // Equal counts alone could hide one stray area and one missing one, so each live id is also
  // looked up in the definition.
  ASSERT_TRUE(avatars::GetInterfaceHost()->GetTriggerAreas(id, areas));
  EXPECT_EQ(areas.size(), definition->TriggerAreas.size());
  for (const AvatarLiveArea& area : areas) EXPECT_NE(definition->GetTriggerArea(area.areaId), nullptr) << area.areaId;
}

}  // namespace
