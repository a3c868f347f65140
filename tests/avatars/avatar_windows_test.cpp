// The avatar create window of the 3D interface manager with the avatars' hooks: the show event
// reads the window's definition from the resource cache, builds the chosen avatar's rows into it,
// opens it and dresses the preview in its model area; hiding and closing the window stop and
// release the figure; the avatar data is cleared and fetched again once per arming.
#include "avatars/interface_manager_avatars.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "avatars/avatar_choice_data.h"
#include "avatars/interface_avatar.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "if3d/default_dialog.h"
#include "if3d/manager.h"
#include "if3d/trigger_manager.h"
#include "ifd/interfaces3d.h"
#include "platform/input/input.h"

#include "tests/avatars/avatar_fixture.h"

namespace {

using avatartest::AvatarScene;

// The window's definition as the server sends it: the row templates behind
// "avatar_item_resources", three row slots and the model area at (500, 60), 80 × 120, layer 5.
constexpr const char* kCreateXml = R"(<Interface Type="AvatarCreate" Version="3" Width="800" Height="600">
  <ImageResource ResourceId="7" ResourceType="20014" Width="64" Height="32">
    <Image Id="1" Show="0"><Size X="12" Y="10"/></Image>
    <Image Id="2" Show="0"><Size X="12" Y="10"/></Image>
    <Image Id="3" Show="0"><Size X="12" Y="10"/></Image>
    <Image Id="4" Show="0"><Size X="12" Y="10"/></Image>
    <Image Id="5" Show="0"><Size X="12" Y="10"/></Image>
    <Image Id="6" Show="0"><Size X="12" Y="10"/></Image>
    <Image Id="7" Show="0"><Size X="12" Y="10"/></Image>
    <Image Id="8" Show="0"><Size X="12" Y="10"/></Image>
    <Image Id="9" Show="0"><Size X="12" Y="10"/></Image>
  </ImageResource>
  <TriggerArea Id="1" PosX="0" PosY="0" Width="10" Height="10">
    <Trigger Type="Static">
      <Link Name="avatar_item_resources">
        <Param Value="Shirt" ImageId="1"/>
        <Param Value="Hat" ImageId="2"/>
        <Param Value="ColorPalette" ImageId="3"/>
        <Param Value="StyleArrowRight" ImageId="4"/>
        <Param Value="StyleArrowRightMouseOver" ImageId="5"/>
        <Param Value="StyleArrowRightMouseClick" ImageId="6"/>
        <Param Value="StyleArrowLeft" ImageId="7"/>
        <Param Value="StyleArrowLeftMouseOver" ImageId="8"/>
        <Param Value="StyleArrowLeftMouseClick" ImageId="9"/>
      </Link>
    </Trigger>
  </TriggerArea>
  <TriggerArea Id="2" PosX="100" PosY="40" Width="300" Height="30"><Trigger Type="Static"><Link Name="avatar_item_1"/></Trigger></TriggerArea>
  <TriggerArea Id="3" PosX="100" PosY="80" Width="300" Height="30"><Trigger Type="Static"><Link Name="avatar_item_2"/></Trigger></TriggerArea>
  <TriggerArea Id="4" PosX="100" PosY="120" Width="300" Height="30"><Trigger Type="Static"><Link Name="avatar_item_3"/></Trigger></TriggerArea>
  <TriggerArea Id="5" PosX="500" PosY="60" Width="80" Height="120">
    <Trigger Type="Static"><Link Name="avatar_model_space"><Param Value="Layer" String="5"/></Link></Trigger>
  </TriggerArea>
</Interface>)";

// The codes under which the cache holds or is asked for resources. kCreateTextureCode has to match
// the ResourceType in kCreateXml, or counting the texture requests would find nothing.
constexpr LONG kCreateXmlCode = 20013;
constexpr LONG kCreateTextureCode = 20014;
constexpr LONG kAvatarXmlCode = 20005;

// The fixture wires the event listener, the interface manager and the avatars together as they run
// live, with one cache behind them, so a test can dispatch an event and then read the window, the
// preview and the requests that were made.
class AvatarWindowsTest : public AvatarScene {
protected:
  void SetUp() override {
    AvatarScene::SetUp();
    LoadDefinitions();
    // Limits without restrictions keep the dressing from dropping any item on account of the own
    // member's rights.
    unlimited.SetUnlimited(true);
    view = CreateWindowExW(0, L"Static", L"", WS_OVERLAPPED, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
    plat::input::ResetInputState();
    IF3D::CManager::GetInstance()->DisableDefaultImageTexture();
    InterfaceManagerHooks hooks;
    hooks.ownUserId = [] { return std::int32_t(0); };
    // The avatars' functions are filled into the same structure as the own user id, and the
    // complete set is then installed in one call.
    FillInterfaceManagerAvatarHooks(hooks);
    SetInterfaceManagerHooks(hooks);
    AvatarEventTargets targets;
    FillAvatarEventTargetsFromInterfaceManager(targets);
    // These two targets are set after the filling so that the test's answers stand. The second one
    // captures the fixture and reads ownMember anew at each call, which lets a test change the
    // flag after SetUp.
    targets.memberFadedIn = [](std::int32_t, bool&) { return false; };
    targets.ownLimits = [this](AVD::CLimitManager& out) {
      out = unlimited;
      return ownMember;
    };
    SetAvatarEventTargets(targets);
    RegisterAvatarInterfaceHooks();
    RegisterAvatarEventListener();
    // The avatar manager and the interface manager get the same cache, so Asked sees the requests
    // of both.
    C3DAvatarManager::GetInstance()->SetResMan(&cache);
    cache.Hold(kCreateXmlCode, 1, kCreateXml, true);
    Ifm()->SetViewWindow(view);
    Ifm()->SetResourceManager(&cache);
    Ifm()->AddAvatarCreateResource(0, nullptr);  // the definition; its text comes from the cache
  }

  void TearDown() override {
    // The listener goes first, so no event can reach the managers while they are being taken down.
    RemoveAvatarEventListener();
    C3DInterfaceManager::DestroyInstance();
    // The installed targets capture this fixture and would point to a destroyed object if they
    // were left for the next test.
    SetAvatarEventTargets({});
    SetInterfaceManagerHooks({});
    // The cache is a member of the fixture and ends with it, so the avatar manager, which outlives
    // the test, must let go of the pointer.
    C3DAvatarManager::GetInstance()->SetResMan(nullptr);
    IF3D::CManager::DestroyInstance();
    IF3D::CTriggerManager::DestroyInstance();
    IFD::CInterfaces3D::DestroyInstance();
    CAvatarDataManager::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    if (view != nullptr && IsWindow(view)) DestroyWindow(view);
    // The base class comes last because the window and the preview still use its scene while they
    // are being closed.
    AvatarScene::TearDown();
  }

  static C3DInterfaceManager* Ifm() { return C3DInterfaceManager::GetInstance(); }

  // The event takes the same road as in the program, through the events manager and the registered
  // listener, so the tests cover that wiring as well as the window itself.
  void Show(std::int32_t avatarId, std::int32_t baseMeshId) {
    Vekra::CHLShowAvatarCreate show;
    show.SetModelNum(avatarId);
    show.SetModelBaseMesh(baseMeshId);
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&show);
  }

  // The live window's colour swatches per item sort order.
  int LiveSwatchCount() const {
    std::vector<AvatarLiveArea> areas;
    const std::uint32_t id = IF3D::CManager::GetInstance()->GetInterfaceIdByType(C3DAvatar::kAvatarCreateInterface);
    // No open window, or one whose areas cannot be read, counts as zero swatches.
    if (id == 0 || !avatars::GetInterfaceHost()->GetTriggerAreas(id, areas)) return 0;
    int count = 0;
    // Links are counted, not areas, so an area that carries two swatch links adds two. Comparing
    // the totals of two showings reveals rows that were added twice.
    for (const AvatarLiveArea& area : areas)
      for (const auto& link : area.links) count += link->Name == L"avatar_color_item" ? 1 : 0;
    return count;
  }

  std::size_t Asked(LONG code) const {
    // The cache notes each request as a tuple whose third element is the resource type code; only
    // that element is compared, so requests for different ids of one type add up.
    return static_cast<std::size_t>(std::count_if(cache.asked.begin(), cache.asked.end(),
                                                  [&](const auto& ask) { return std::get<2>(ask) == code; }));
  }

  avatartest::CacheResMan cache;
  AVD::CLimitManager unlimited;
  // The answer of the ownLimits target. When false, no limits are available for the own member and
  // the preview stays undressed.
  bool ownMember = true;
  HWND view = nullptr;
};

TEST_F(AvatarWindowsTest, TheShowEventBuildsTheRowsOpensTheWindowAndDressesThePreview) {
  Show(3, 1);
  C3DInterfaceManager* ifm = Ifm();
  EXPECT_TRUE(ifm->IsAvatarCreateWindowOpen());
  // One request each: the definition's text from the cache, then the image texture that this
  // definition refers to.
  EXPECT_EQ(Asked(kCreateXmlCode), 1u);
  EXPECT_EQ(Asked(kCreateTextureCode), 1u);
  IFD::CInterfaceMgr* definition = ifm->GetAvatarCreateDefinition();
  ASSERT_NE(definition, nullptr);
  // The areas in kCreateXml have the ids 1 to 5, so a higher last id can only come from rows built
  // into the definition after it was parsed.
  EXPECT_GT(definition->GetLastTriggerAreaId(), 5u) << "the rows came after the parse";
  const int swatches = LiveSwatchCount();
  EXPECT_GT(swatches, 0) << "the live window carries the rows";

  const boost::shared_ptr<CInterfaceAvatar> preview = ifm->GetPreviewAvatar();
  ASSERT_TRUE(preview);
  ASSERT_TRUE(preview->GetAvatar());
  EXPECT_TRUE(preview->GetAvatar()->GetBaseMesh()) << "dressed";
  EXPECT_EQ(preview->GetAvatarId(), 3);
  EXPECT_EQ(preview->GetBaseMeshId(), 1);
  // The model area lies at (500, 60) and measures 80 × 120, so its left edge is 500 and its lower
  // edge 60 + 120 = 180.
  EXPECT_FLOAT_EQ(preview->GetScreenRect().corner1.x, 500.0f);
  EXPECT_FLOAT_EQ(preview->GetScreenRect().corner2.y, 180.0f);
  // The model area's "Layer" over the interfaces' base (3000), not the generic interfaces' 3900.
  EXPECT_EQ(preview->GetLayerKey(), IF3D::InterfaceLayerBase + 5);

  // Shown again: the same figure, the rows rebuilt rather than added twice; the definition is
  // held, so the cache is not asked again.
  Show(3, 1);
  // The same pointer shows that the figure was reused and not made anew, which also keeps the
  // choices made in the preview.
  EXPECT_EQ(ifm->GetPreviewAvatar(), preview);
  EXPECT_EQ(LiveSwatchCount(), swatches);
  EXPECT_EQ(Asked(kCreateXmlCode), 1u);

  // A style click reaches the figure through the link's event.
  Vekra::CHLAvatarStyleChange next(1, true);
  // The text is copied before the event, since the click changes the figure's own one.
  const CString before = preview->GetAvatar()->GetAppearanceText();
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&next);
  EXPECT_NE(preview->GetAvatar()->GetAppearanceText(), before);

  // The own text taken from the preview, as the window's finish link asks.
  ifm->DoUpdateOwnAvatarText(3);
  EXPECT_EQ(ifm->GetOwnAppearanceText(), preview->GetAvatar()->GetAppearanceText());
  // Emptying the own text first makes sure that the value compared below was set by the second
  // call and is not left over from the first.
  ifm->SetOwnAppearanceText(CString());
  ifm->DoUpdateOwnAvatarText(4);
  CString record;
  preview->GetAvatar()->GetChoiceData()->WriteAppearanceText(record);
  EXPECT_FALSE(record.IsEmpty());
  EXPECT_EQ(ifm->GetOwnAppearanceText(), record);
}

TEST_F(AvatarWindowsTest, WithoutTheOwnMemberThePreviewIsMadeButNotDressed) {
  // This has to be set before the show event, because handling it asks the ownLimits target.
  ownMember = false;
  Show(3, 1);
  ASSERT_TRUE(Ifm()->GetPreviewAvatar());
  EXPECT_FALSE(Ifm()->GetPreviewAvatar()->GetAvatar()->GetBaseMesh());
  EXPECT_FLOAT_EQ(Ifm()->GetPreviewAvatar()->GetScreenRect().corner1.y, 60.0f) << "placed all the same";
}

// The camera moved (the movement buttons' walk): while the window is shown the preview is placed
// before it again; once the window is hidden it stays where it stood.
TEST_F(AvatarWindowsTest, ThePreviewFollowsTheCameraWhileTheWindowIsShown) {
  Show(3, 1);
  const boost::shared_ptr<CInterfaceAvatar> preview = Ifm()->GetPreviewAvatar();
  ASSERT_TRUE(preview && preview->GetAvatar());
  C3DCamera& camera = world->GetCamera();
  camera.m_projection = D3DXMATRIX();  // the fixed placement before the camera
  // The order matters: the window is open in the first round and is closed only at the start of
  // the second, after which the preview must no longer move.
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    if (!shown) Ifm()->DoCloseAvatarCreateWindow(false, false);
    // Places the preview before the camera's present position in both rounds, so that the
    // comparison below measures only the move that follows.
    preview->DoPlaceCamera();
    const CVector3 before = preview->GetAvatar()->GetPosition();
    // Eye and target move by the same amount, so the camera shifts without turning and the preview
    // is expected to shift by exactly 5 along x.
    camera.m_eye.x += 5.0f;
    camera.m_target.x += 5.0f;
    PlacePreviewBeforeCamera();
    EXPECT_NEAR(preview->GetAvatar()->GetPosition().x, before.x + (shown ? 5.0f : 0.0f), 1e-4f);
  }
}

TEST_F(AvatarWindowsTest, HidingKeepsTheFigureAndClosingReleasesIt) {
  Show(3, 1);
  C3DInterfaceManager* ifm = Ifm();
  // This copy of the pointer keeps the preview object alive after the manager has dropped it, so
  // the test can still see that its figure was released.
  const boost::shared_ptr<CInterfaceAvatar> preview = ifm->GetPreviewAvatar();
  ASSERT_TRUE(preview && preview->GetAvatar());
  // Closing in this way only hides: the manager keeps the preview and the preview keeps its
  // figure, so showing the window again need not build them anew. The close event dispatched
  // further down releases both.
  ifm->DoCloseAvatarCreateWindow(false, false);
  EXPECT_FALSE(ifm->IsWindowShown(C3DInterfaceManager::WAvatarCreate));
  EXPECT_EQ(ifm->GetPreviewAvatar(), preview);
  EXPECT_TRUE(preview->GetAvatar()) << "hidden, not released";

  Vekra::CHLCloseAvatarCreate close(false);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&close);
  EXPECT_FALSE(ifm->IsInterfaceSlotOpen(9));
  EXPECT_FALSE(ifm->GetPreviewAvatar());
  EXPECT_FALSE(preview->GetAvatar()) << "released";
}

TEST_F(AvatarWindowsTest, TheAvatarDataIsClearedAndFetchedOncePerArming) {
  cache.Hold(kAvatarXmlCode, 4, "<AvatarData/>", true);
  CAvatarDataManager* data = CAvatarDataManager::GetInstance();
  C3DInterfaceManager* ifm = Ifm();
  CString text;
  ifm->DoEnsureAvatarData();
  EXPECT_EQ(Asked(kAvatarXmlCode), 0u) << "nothing armed";
  // Arming clears the held avatar data and marks one fetch as due. DoEnsureAvatarData carries it
  // out and uses up the mark, so the second of the two calls below asks for nothing.
  ifm->InitAvatarDataOnce();
  ifm->DoEnsureAvatarData();
  ifm->DoEnsureAvatarData();
  EXPECT_EQ(Asked(kAvatarXmlCode), 1u);
  ASSERT_TRUE(data->GetAvatarXmlText(text));
  EXPECT_EQ(text, CString(L"<AvatarData/>"));

  ifm->InitAvatarDataOnce();
  EXPECT_FALSE(data->GetAvatarXmlText(text)) << "cleared";
  // A definition handed over meanwhile (as the controller hands a received one) stays: the
  // request is armed already.
  const std::string bytes = "<AvatarData></AvatarData>";
  ASSERT_NE(data->GetManager(FindResourceTypeByCode(kAvatarXmlCode))
                ->AddFromMemory(reinterpret_cast<const BYTE*>(bytes.data()), LONG(bytes.size()), 9, L""),
            nullptr);
  // Still armed from the call above, this one does not clear again. If it did, a definition that
  // arrived between arming and fetching would be lost.
  ifm->InitAvatarDataOnce();
  EXPECT_TRUE(data->GetAvatarXmlText(text));
  Show(3, 1);  // opening the window fetches
  // The second request stems from Show, which finds the fetch still due; no call to
  // DoEnsureAvatarData is needed here.
  EXPECT_EQ(Asked(kAvatarXmlCode), 2u);
  EXPECT_TRUE(data->GetAvatarXmlText(text));
}

// Indexed by user id, with entry 0 unused. The figures live outside the test so that the
// createMemberAvatar hook can reach them without a capture; the test must empty them at its end,
// or they would outlive the scene that made them.
boost::shared_ptr<C3DAvatar> g_figures[3];

TEST_F(AvatarWindowsTest, TheOwnAndTheOthersFiguresTakeTheirAlpha) {
  for (std::uint32_t id : {1u, 2u}) {
    g_figures[id] = Create(CString());
    ASSERT_TRUE(g_figures[id]->GetBaseMesh()) << id;
  }
  // Starts from the installed hooks so that the avatars' functions stay in place; only the group's
  // answers are replaced before the set is installed again.
  InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
  hooks.ownUserId = [] { return std::int32_t(1); };
  hooks.isInGroup = [] { return true; };
  // Each id asked for is reported as a member with a text and limits, so a figure can be made for
  // both users.
  hooks.findMember = [](std::uint32_t id, GroupMemberView& out) {
    out.userId = id;
    out.appearanceText = L"look";
    out.hasLimits = true;
    return true;
  };
  hooks.createMemberAvatar = [](std::uint32_t id, const CString&, bool, IFD::CInterfaceMgr*) { return g_figures[id]; };
  SetInterfaceManagerHooks(hooks);
  EXPECT_FALSE(hooks.hasOwnAvatar());
  Ifm()->SetAvatarVisibility(0);
  // Without an own player the call changes nothing, although figure 1 already exists.
  EXPECT_EQ(g_figures[1]->GetDrawAlpha(), 255) << "no own player: nothing";

  Ifm()->SetOwnAppearanceText(L"mine");
  for (std::uint32_t id : {1u, 2u}) {
    auto player = boost::make_shared<CGroupPlayer>();
    player->userId = id;
    (void)Ifm()->GetPlayers().AddShared(player);
    // The player is entered in the list before the change is announced; handling the change then
    // fetches the figure through createMemberAvatar and attaches it.
    Ifm()->DoGroupUserChange(id);
  }
  ASSERT_EQ(Ifm()->GetOwnAvatar(), g_figures[1]);
  EXPECT_TRUE(hooks.hasOwnAvatar());
  struct Step {
    bool own;
    int alpha;
    int ownDrawn;
    // The steps build on each other. Hiding the own figure gives 0 and 255, hiding the others 0
    // and 0, showing the own one 255 and 0, and showing the others 255 and 255, so each setting
    // must leave the other side as it was.
    int otherDrawn;
  } steps[] = {{true, 0, 0, 255}, {false, 0, 0, 0}, {true, 255, 255, 0}, {false, 255, 255, 255}};
  for (const Step& step : steps) {
    if (step.own) Ifm()->SetAvatarVisibility(step.alpha);
    else Ifm()->SetOthersState(step.alpha);
    EXPECT_EQ(g_figures[1]->GetDrawAlpha(), step.ownDrawn) << step.own << " " << step.alpha;
    EXPECT_EQ(g_figures[2]->GetDrawAlpha(), step.otherDrawn) << step.own << " " << step.alpha;
  }
  Ifm()->SetOthersState(0);
  Ifm()->DoGroupUserChange(2);
  EXPECT_EQ(g_figures[2]->GetDrawAlpha(), 0) << "a member's change keeps the others hidden";
  Ifm()->DoClearPlayers();
  // The globals hold the last references to the figures, so they are dropped here while the scene
  // still exists.
  for (auto& figure : g_figures) figure.reset();
}

TEST_F(AvatarWindowsTest, TheResourceReportAndTheFiguresTextComeFromTheAvatars) {
  const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
  EXPECT_FALSE(hooks.hasOwnAvatar()) << "no own player yet";
  cache.Hold(kAvatarXmlCode, 4, "<AvatarData/>", true);
  Ifm()->InitAvatarDataOnce();
  Ifm()->DoEnsureAvatarData();
  LONGLONG bytes = 0;
  ASSERT_TRUE(hooks.avatarDataMemory(L"AvatarDataManager", &bytes));
  // The text "<AvatarData/>" has 13 bytes. The report may add the manager's own overhead, so only
  // the lower bound is checked.
  EXPECT_GE(bytes, LONGLONG(13)) << "the definition's bytes at least";
  Show(3, 1);
  const boost::shared_ptr<C3DAvatar>& figure = Ifm()->GetPreviewAvatar()->GetAvatar();
  EXPECT_EQ(hooks.avatarAppearance(figure), figure->GetAppearanceText());
  // An empty pointer is a valid argument for the hook and gives an empty text.
  EXPECT_EQ(hooks.avatarAppearance(boost::shared_ptr<C3DAvatar>()), CString());
}

}  // namespace
