// The first whole interface: a definition read from interface XML, built by the live manager on a
// view window, drawn headless; a click sent to the view reaches the owner's callback with the
// link id and the click's action swaps the image look. Both pictures match their references.
// And the group window's drawn players list: a row pressed on the view opens that row's popup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "city/world.h"
#include "engine/material_manager.h"
#include "if3d/group_player.h"
#include "if3d/default_dialog.h"
#include "events/hl_events_mgr.h"
#include "if3d/group_chat.h"
#include "if3d/group_players_list_view.h"
#include "if3d/group_players_manager.h"
#include "if3d/image.h"
#include "if3d/interface_manager.h"
#include "if3d/list_box.h"
#include "if3d/manager.h"
#include "if3d/popup_menu.h"
#include "if3d/text.h"
#include "if3d/trigger.h"
#include "if3d/trigger_manager.h"
#include "ifd/ifd_xml_parser.h"
#include "ifd/interface_mgr.h"
#include "net/vek_resource.h"
#include "platform/input/input.h"
#include "tests/if3d/item_dialog_fixture.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Interface ids picked by these tests. The rotation arrows test takes kDrawnGroupInterface + 1, so
// 63 is in use as well.
constexpr unsigned kWholeInterface = 21;
constexpr unsigned kDrawnGroupInterface = 62;
constexpr ResourceType kWholeTextureType = 36;  // code 20004

// The view's own procedure passes each message on to the default one. A reaction to a mouse
// message therefore comes from what the interface manager has attached to the window, not from
// here.
LRESULT CALLBACK WholeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Looks through the type sets in order and returns the first whose record lists the type; numbers
// without a record are skipped. ResourceTypeSetEnd means that no set has it. Callers hand the
// result straight to SetResourceTypeSet and check that call's answer.
ResourceTypeSet WholeSetWith(ResourceType type) {
  for (ResourceTypeSet set = 0; set < ResourceTypeSetEnd; ++set) {
    ResourceTypeSetRecord record;
    if (!GetResourceTypeSet(set, record)) continue;
    for (ResourceType member : record.types)
      if (member == type) return set;
  }
  return ResourceTypeSetEnd;
}

class InterfaceGlTest : public d3d8gltest::GlDeviceTest {
protected:
  // The base class comes first because the world is then given its device. Input state is global,
  // so it is reset here and a button or key left down by an earlier test cannot change how a click
  // is taken.
  void SetUp() override {
    GlDeviceTest::SetUp();
    plat::input::ResetInputState();
    C3DWorld::GetInstance()->SetDevice(device);
    C3DWorld::GetInstance()->GetMaterialManagers().AddManager(5);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &WholeViewProc;
    wc.lpszClassName = L"VekInterfaceGlView";
    // The same class name is registered again for each test of this fixture. The result is not
    // looked at; whether a window can be made of the class is what the assertion below checks.
    RegisterClassW(&wc);
    m_view = CreateWindowExW(0, L"VekInterfaceGlView", L"", WS_OVERLAPPED, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(m_view, nullptr);
  }
  // The interface managers go first, while their window and the device still exist. Then the queue
  // is emptied of what they drew, the window is destroyed, and the world lets go of the device
  // before the base class's own TearDown.
  void TearDown() override {
    IF3D::CManager::DestroyInstance();
    IF3D::CTriggerManager::DestroyInstance();
    C3DWorld::GetInstance()->GetRenderQueue().ClearPureList();
    // IsWindow also covers a SetUp that stopped before the window was made, when m_view is still
    // null.
    if (IsWindow(m_view)) DestroyWindow(m_view);
    C3DWorld::GetInstance()->SetDevice(nullptr);
    // Stream 0 and texture stage 0 are unbound so that the device keeps no reference to buffers or
    // textures of this test.
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    GlDeviceTest::TearDown();
  }
  // Renders the world's queue as one frame and returns its pixels. The check is an EXPECT because
  // gtest's fatal assertions need a function that returns void.
  plat::d3d8::RgbaImage Draw() {
    BeginFrame();
    EXPECT_EQ(C3DWorld::GetInstance()->GetRenderQueue().Render(device), S_OK);
    return EndFrame();
  }

  // Texts 1 to 6 and images 1 to 6 (all the red texture) dress the list and the popup; area 1
  // holds the list with the player templates, area 5 is the rows' template with a popup of one
  // "join_user" item.
  // A definition of `kind` with texts 1 to 6 and images 1 to 6 of the red texture, shown when
  // `shown`.
  std::unique_ptr<IFD::CInterfaceMgr> RedItems(unsigned interfaceId, IFD::IFInterfaceType kind, bool shown) {
    auto definition = std::make_unique<IFD::CInterfaceMgr>(interfaceId, kind);
    definition->Width = 400;
    definition->Height = 300;
    // Texts and images are kept in separate maps, so both can use ids 1 to 6: text 3 and image 3
    // are unrelated. All six images point at resource 1 of type 20004, the one texture added
    // below.
    for (unsigned id = 1; id <= 6; ++id) {
      auto text = std::make_unique<IFD::CText>();
      text->Id = id;
      text->String = L"x";
      text->Show = shown ? 1 : 0;
      definition->Texts[id] = std::move(text);
      auto image = std::make_unique<IFD::CImage>();
      image->Id = id;
      image->Show = shown ? 1 : 0;
      image->ImgResource.ResourceType = 20004;
      image->ImgResource.ResourceId = 1;
      image->Size.X = 16;
      image->Size.Y = 16;
      // The size has flags beside its numbers; both are set so that 16 by 16 counts as given.
      image->Size.XSet = image->Size.YSet = true;
      definition->Images[id] = std::move(image);
    }
    // The type set comes before GetManager, since the set decides which resource types the
    // definition has a manager for. A failure is recorded but the definition is still returned,
    // and the null check below keeps the texture step from using a null manager.
    EXPECT_TRUE(definition->GetRMI()->SetResourceTypeSet(WholeSetWith(kWholeTextureType), true));
    CVekResourceMgr* textures = definition->GetRMI()->GetManager(kWholeTextureType);
    const std::string red = vektest::ReadFile(vektest::FixturePath("if3d/red16.png"));
    EXPECT_TRUE(textures != nullptr &&
                textures->AddFromMemory(reinterpret_cast<const BYTE*>(red.data()), static_cast<LONG>(red.size()), 1,
                                        L"") != nullptr);
    return definition;
  }
  // Returns the group window's definition, built on the view.
  std::unique_ptr<IFD::CInterfaceMgr> BuildGroupWindow() {
    // The items start with Show at 0: here they are patterns that the list and the popup refer to
    // by id, not pictures of the window itself.
    auto definition = RedItems(kDrawnGroupInterface, IFD::IFGroupChat, false);
    // In these entries the number after the name is a text id, the next one an image id, and the
    // last value a string. So default_text uses text 1 and default_image uses image 1.
    auto list = if3dtest::MakeLink(L"group_player_listview", {{L"width", 0, 0, L"150"},
                                                              {L"default_text", 1},
                                                              {L"selected_text", 2},
                                                              {L"default_image", 0, 1},
                                                              {L"selected_image", 0, 2},
                                                              {L"scroll_up_image", 0, 3},
                                                              {L"scroll_down_image", 0, 4},
                                                              {L"scroll_track_image", 0, 5},
                                                              {L"scroll_thumb_image", 0, 6}});
    // Two kinds times six colours give twelve parameters. Each carries two sub-parameters, for
    // example "normal_player_grey" with an empty string and "ChildTriggerArea" with "5", the id of
    // the area added further down.
    for (const wchar_t* kind : {L"normal_player_", L"normal_greeter_"}) {
      for (const wchar_t* colour : {L"grey", L"green", L"yellow", L"red", L"blue", L"pink"}) {
        auto param = if3dtest::MakeLinkParam({L"entry", 0, 0, L""});
        for (const auto& [name, text] : {std::pair<std::wstring, std::wstring>{std::wstring(kind) + colour, L""},
                                         {L"ChildTriggerArea", L"5"}}) {
          IFD::CSubParam sub;
          sub.Value = name;
          sub.String = text;
          sub.ValueSet = sub.StringSet = true;
          param->SubParams.push_back(sub);
        }
        list->AddOwnedParam(std::move(param));
      }
    }
    // The list covers x 10 to 160 and y 10 to 130, while area 5 starts at 300, 260. A click on a
    // list row thus cannot land on the template area itself.
    if3dtest::AddArea(*definition, 1, 10, 10, 150, 120, IFD::TriggerListView, {list});
    if3dtest::AddArea(*definition, 5, 300, 260, 60, 20, IFD::TriggerLeftMouseClickPopupMenu,
                      {if3dtest::MakeLink(L"popup_menu", {{L"menu_item_text", 1},
                                               {L"menu_item_text_mouse_over", 2},
                                               {L"menu_item_text_left_mouse_click", 3},
                                               {L"menu_item_text_disable", 4},
                                               {L"menu_item_image", 0, 1},
                                               {L"menu_item_image_mouse_over", 0, 2},
                                               {L"menu_item_image_left_mouse_click", 0, 3},
                                               {L"menu_item_image_disable", 0, 4},
                                               {L"menu_item_display_1", 0, 0, L"Join"},
                                               {L"menu_item_callback_1", 0, 0, L"join_user"}})});
    // The manager gets a plain pointer, and ownership goes to the caller, who holds the definition
    // while clicking and may still add areas to it.
    IF3D::CManager::GetInstance()->DoCreateGroups(m_view, definition.get());
    return definition;
  }
  // Sends a whole click at a point of the view: a move first, so that the control under the mouse
  // is known, then button down and up at the same place. SendMessageW returns after handling, so
  // results can be checked at once.
  void Click(int x, int y) {
    const LPARAM at = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
    SendMessageW(m_view, WM_MOUSEMOVE, 0, at);
    SendMessageW(m_view, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(m_view, WM_LBUTTONUP, 0, at);
  }

  HWND m_view = nullptr;
};

TEST_F(InterfaceGlTest, AClickReachesTheOwnerAndSwapsTheImage) {
  auto definition = std::make_unique<IFD::CInterfaceMgr>(kWholeInterface, IFD::IFGeneric);
  CString error;
  ASSERT_TRUE(CIFDXMLParser::GetInstance()->Parse(
      vektest::ReadFile(vektest::FixturePath("if3d/interface.xml")), definition.get(), &error, nullptr, nullptr))
      << error.GetString();
  ASSERT_TRUE(definition->GetRMI()->SetResourceTypeSet(WholeSetWith(kWholeTextureType), true));
  CVekResourceMgr* textures = definition->GetRMI()->GetManager(kWholeTextureType);
  ASSERT_NE(textures, nullptr);
  // Resource 1 is the red picture and resource 2 the green one, the two looks of the panel before
  // and after the click.
  for (const auto& [id, file] : {std::pair{1, "if3d/red16.png"}, std::pair{2, "if3d/green16.png"}}) {
    const std::string bytes = vektest::ReadFile(vektest::FixturePath(file));
    ASSERT_NE(textures->AddFromMemory(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<LONG>(bytes.size()),
                                      id, L""),
              nullptr);
  }

  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  // A record of 0 means that nothing was created. Otherwise it is the handle under which the
  // callback is set below.
  const std::uint32_t record = manager->DoCreate(m_view, definition.get());
  ASSERT_NE(record, 0u);
  std::vector<std::int32_t> links;
  manager->SetDialogCallback(
      record,
      [&links](std::int32_t event, void*, std::int32_t, C3DInterfaceControl*, std::uint32_t) {
        // The first argument is the link id. Collecting the ids in a list shows both which link
        // fired and how often.
        links.push_back(event);
        return 0;
      },
      0);

  using d3d8gltest::ColorNear;
  using d3d8gltest::PixelAt;
  const plat::d3d8::RgbaImage before = Draw();
  EXPECT_TRUE(ColorNear(PixelAt(before, 30, 20), {220, 30, 30, 255}, 12)) << "the red panel";
  EXPECT_TRUE(d3d8gltest::MatchesReference(before, "if3d_interface_before.png", 12, 24));

  SendMessageW(m_view, WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
  SendMessageW(m_view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
  SendMessageW(m_view, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
  // The list must hold exactly one entry, so a link reported twice for the down and up messages
  // would fail here too.
  EXPECT_EQ(links, std::vector<std::int32_t>{5}) << "group_create";

  const plat::d3d8::RgbaImage after = Draw();
  EXPECT_TRUE(ColorNear(PixelAt(after, 30, 20), {30, 200, 60, 255}, 12)) << "the green panel";
  EXPECT_TRUE(d3d8gltest::MatchesReference(after, "if3d_interface_after.png", 12, 24));
  // Compares the two pictures with each other at the clicked point, so the change is shown apart
  // from the expected colours.
  EXPECT_FALSE(ColorNear(PixelAt(before, 30, 20), PixelAt(after, 30, 20), 12));
}

TEST_F(InterfaceGlTest, ClickingADrawnPlayerRowsPopupItemNamesThatRowsMember) {
  const auto definition = BuildGroupWindow();
  CGroupPlayersListView listView;
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  std::vector<std::pair<std::wstring, std::wstring>> fired;
  // Collects pairs of link name and "player_id" value. Further down, back().first is the link that
  // fired last and back().second the member it named.
  if3dtest::RecordLinkParams(fired, L"player_id");
  listView.Attach();
  for (const auto& [id, name] : {std::pair{4u, L"Four"}, std::pair{9u, L"Nine"}}) {
    CGroupPlayer player;
    player.userId = id;
    player.name = CString(name);
    ASSERT_TRUE(listView.AddPlayer(&player, false, false));
  }
  listView.Refresh();
  IF3D::CTrigger* trigger = manager->FindTriggerByType(1, L"group_player_listview");
  ASSERT_NE(trigger, nullptr);
  ASSERT_TRUE(trigger->GetListBox());
  C3DListBoxControl* list = trigger->GetListBox()->GetControl();
  ASSERT_NE(list, nullptr) << "the list box is drawn";
  ASSERT_EQ(list->GetRowCount(), 2);

  // Row 0 belongs to member 4 and row 1 to member 9, in the order they were added. Pressing both
  // shows that the id follows the row and is not fixed by the shared template area 5.
  for (const auto& [row, member] : {std::pair{0, 4u}, std::pair{1, 9u}}) {
    SCOPED_TRACE(member);
    fired.clear();
    const RECT& rows = list->GetRowArea();
    // Aims 3 pixels right of and 2 below the row's top left corner. With a row height of 16, for
    // example, row 1 would be pressed 18 pixels below the top of the row area.
    Click(rows.left + 3, rows.top + row * list->GetEffectiveRowHeight() + 2);
    IF3D::CPopupMenu* popup = manager->GetPopupMenu().get();
    ASSERT_TRUE(popup != nullptr && popup->IsVisible()) << "the row's area opened its popup";
    ASSERT_EQ(popup->GetInterfaceId(), kDrawnGroupInterface);
    // Menu items count from 1, like the suffix in "menu_item_display_1". The item names a trigger
    // area of its own, and that area's position is where the second click goes.
    auto item = popup->GetMenuItem(1);
    ASSERT_TRUE(item);
    IF3D::CTriggerArea* choice = manager->GetTriggerArea(kDrawnGroupInterface, item->areaId);
    ASSERT_NE(choice, nullptr);
    Click(choice->m_x + 2, choice->m_y + 2);
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.back().first, L"join_user");
    EXPECT_EQ(fired.back().second, std::to_wstring(member));
    // Hidden again so that the visibility check in the next round proves that the second row
    // opened the popup.
    popup->DoHide();
  }
}

// The avatar creation window's rotation arrows are the images its "avatar_item_resources" link
// names; hiding them leaves the window's other images alone.
TEST_F(InterfaceGlTest, RotationArrowsHideAndShow) {
  const auto definition = RedItems(kDrawnGroupInterface + 1, IFD::IFAvatarCreate, true);
  // The link names images 1 to 3. Image 4 belongs to the same window but to no arrow, so it shows
  // whether the hiding reaches too far.
  if3dtest::AddArea(*definition, 1, 10, 10, 60, 20, IFD::TriggerLeftMouseClick,
                    {if3dtest::MakeLink(L"avatar_item_resources",
                                        {{L"RotArrowLeft", 0, 1}, {L"RotArrowRight", 0, 2}, {L"RotArrowStop", 0, 3}})});
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  ASSERT_NE(manager->DoCreateAvatarCreate(m_view, definition.get()), 0u);
  auto visible = [manager] {
    std::vector<bool> shown;
    for (std::uint32_t id = 1; id <= 4; ++id) {
      IF3D::CImage* image = manager->GetImage(kDrawnGroupInterface + 1, id);
      // An image that cannot be found counts as not visible, so the first expectation also proves
      // that all four images were built.
      shown.push_back(image != nullptr && image->IsVisible());
    }
    return shown;
  };
  EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, true}));
  CGroupPlayersManager players;
  players.DoShowRotationArrows(false);
  EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, true}));
  players.DoShowRotationArrows(true);
  EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, true}));
}

// The interface manager drives the drawn list: the built group window gives the list its
// templates and, in a group, its title; the group's members then become the list's rows.
TEST_F(InterfaceGlTest, TheBuiltGroupWindowListsTheGroupsMembers) {
  InterfaceManagerHooks hooks;
  hooks.isInGroup = [] { return true; };
  hooks.groupName = [](CString& out) {
    out = L"Explorers";
    return true;
  };
  hooks.groupMembers = [](std::vector<GroupMemberView>& out) {
    GroupMemberView leader;
    leader.userId = 3;
    leader.nickName = L"Three";
    leader.leader = true;
    GroupMemberView other;
    other.userId = 8;
    other.nickName = L"Eight";
    // The leader is handed over second on purpose; the row check at the end then shows that the
    // list sorts and does not just keep this order.
    out = {other, leader};
    return true;
  };
  SetInterfaceManagerHooks(hooks);
  auto definition = BuildGroupWindow();
  // Area 7 joins the definition after the window was created from it, which is why the update
  // below is needed before the manager can know the title's link. The link points at text 3, so
  // that text receives the group's name.
  if3dtest::AddArea(*definition, 7, 200, 10, 80, 20, IFD::TriggerLeftMouseClick,
                    {if3dtest::MakeLink(L"group_title", {{L"default_text", 3}})});
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  manager->DoUpdateByType(1);

  C3DInterfaceManager* ifm = C3DInterfaceManager::GetInstance();
  ifm->OnGroupWindowBuilt();
  EXPECT_TRUE(if3dtest::HasSubParam(ifm->GetPlayersListView().GetPlayerTemplate(0), L"normal_player_grey"));
  IF3D::CText* title = manager->GetText(kDrawnGroupInterface, 3);
  ASSERT_NE(title, nullptr);
  // Text 3 started as "x"; the name from the groupName hook has replaced it in the definition.
  EXPECT_EQ(title->GetDefinition()->String, L"Explorers");

  ifm->UpdatePlayersList();
  C3DListBoxControl* list = manager->FindTriggerByType(1, L"group_player_listview")->GetListBox()->GetControl();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetRowCount(), 2);
  boost::shared_ptr<CListBoxRow> row;
  ASSERT_TRUE(list->GetRow(0, row));
  EXPECT_EQ(std::wstring(row->sections[0].text.GetString()), L"Three") << "the leader first";

  // These singletons and the hooks are outside the fixture's TearDown, so the test takes them down
  // itself and later tests start without the group made up here.
  C3DInterfaceManager::DestroyInstance();
  CGroupChat::DestroyInstance();
  Vekra::CHLEventsMgr::DestroyInstance();
  SetInterfaceManagerHooks({});
}

}  // namespace
