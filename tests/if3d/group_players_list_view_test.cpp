// The group players list view over a group chat interface built by the live manager on the window
// model: templates taken from the list link, rows in leader-first order with their colour
// templates, cloned trigger areas carrying the member's id, and the status throttle. The list
// area is 1, the rows' template area 5.
#include "if3d/group_players_list_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "if3d/group_player.h"
#include "if3d/manager.h"
#include "if3d/popup_menu.h"
#include "if3d/onload_events.h"
#include "if3d/text_manager.h"
#include "if3d/trigger.h"
#include "if3d/trigger_manager.h"
#include "ifd/interface_mgr.h"
#include "platform/input/input.h"
#include "tests/if3d/item_dialog_fixture.h"

namespace {

using IF3D::CManager;

constexpr unsigned kGroupInterface = 60;
// The position is the player status: 0 is grey, 1 green, 2 yellow, 3 red, 4 blue and 5 pink.
// Templates are fetched by the same index, so reordering the list would break the checks on status
// colours.
const wchar_t* const kGroupColours[] = {L"grey", L"green", L"yellow", L"red", L"blue", L"pink"};

LRESULT CALLBACK GroupViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class GroupPlayersListViewTest : public testing::Test {
protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &GroupViewProc;
    wc.lpszClassName = L"VekGroupListTestView";
    // The result is ignored on purpose to check: from the second test on the class is already
    // registered and the call fails, but the window can still be created from it.
    RegisterClassW(&wc);
    m_view = CreateWindowExW(0, L"VekGroupListTestView", L"", WS_OVERLAPPED, 0, 0, 1024, 768, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(m_view, nullptr);
    plat::input::ResetInputState();
    CManager::GetInstance()->DisableDefaultImageTexture();
  }
  void TearDown() override {
    // The view goes first because its rows and cloned areas live in the link and the manager. The
    // definition outlasts the managers, which work on it through a raw pointer.
    m_listView.reset();
    CManager::DestroyInstance();
    IF3D::CTriggerManager::DestroyInstance();
    IF3D::CTextManager::DestroyInstance();
    IF3D::COnLoadEventManager::DestroyInstance();
    m_definition.reset();
    if (IsWindow(m_view)) DestroyWindow(m_view);
  }

  // The list link with both template sets (one left out when `skip` names it) and the template
  // area whose popup link has a callback item and a display item.
  void Build(const std::wstring& skip = L"", bool withPopup = true) {
    m_definition = std::make_unique<IFD::CInterfaceMgr>(kGroupInterface, IFD::IFGroupChat);
    m_link = if3dtest::MakeLink(L"group_player_listview", {{L"width", 0, 0, L"200"}});
    for (const wchar_t* kind : {L"normal_player_", L"normal_greeter_"}) {
      // All six player templates come before the six greeter templates. The test with a missing
      // template depends on this order for what is left in the link.
      for (const wchar_t* colour : kGroupColours) {
        const std::wstring name = std::wstring(kind) + colour;
        if (name == skip) continue;
        auto param = if3dtest::MakeLinkParam({L"entry", 0, 0, L""});
        // Each template has two sub-parameters: its own name with an empty string, and
        // ChildTriggerArea, which names area 5 as the one to clone for a row.
        for (const auto& [subName, subString] : {std::pair<std::wstring, std::wstring>{name, L""},
                                                 {L"ChildTriggerArea", L"5"}}) {
          IFD::CSubParam sub;
          sub.Value = subName;
          sub.String = subString;
          sub.ValueSet = sub.StringSet = true;
          param->SubParams.push_back(sub);
        }
        m_link->AddOwnedParam(std::move(param));
      }
    }
    // The fixture and the area share this link, so the tests can read the rows the view adds
    // straight from m_link.
    AddArea(1, IFD::TriggerListView, {m_link});
    std::vector<boost::shared_ptr<IFD::CLink>> rowLinks{
        if3dtest::MakeLink(L"group_player_tooltip_on", {{L"tip", 0, 0, L"x"}})};
    if (withPopup)
      rowLinks.push_back(if3dtest::MakeLink(L"popup_menu", {{L"menu_item_callback_1", 0, 0, L"join_user"},
                                                            {L"menu_item_display_1", 0, 0, L"Join"}}));
    AddArea(5, IFD::TriggerLeftMouseClickPopupMenu, rowLinks);
    CManager::GetInstance()->DoCreateGroups(m_view, m_definition.get());
    // The view is created but not attached. Each test calls Attach itself and can look at the link
    // before and after.
    m_listView = std::make_unique<CGroupPlayersListView>();
  }
  void AddArea(unsigned id, IFD::TriggerType type, std::vector<boost::shared_ptr<IFD::CLink>> links) {
    if3dtest::AddStackedArea(*m_definition, id, type, std::move(links));
  }
  void AddPlayers(std::initializer_list<std::tuple<unsigned, const wchar_t*, bool, bool>> players) {
    for (const auto& [id, name, leader, greeter] : players) {
      // The player is gone at the end of each pass while its row is checked much later, so the
      // view has to keep its own copy of the data.
      CGroupPlayer player;
      player.userId = id;
      player.name = CString(name);
      EXPECT_TRUE(m_listView->AddPlayer(&player, leader, greeter));
    }
  }
  // The rows now in the link: the parameters the view added, other than "player_id".
  std::vector<const IFD::Param*> Rows() {
    std::vector<const IFD::Param*> rows;
    for (const auto& param : m_link->Params)
      if (if3dtest::HasSubParam(*param, L"group_player_non_template_item")) rows.push_back(param.get());
    return rows;
  }
  std::vector<std::wstring> RowNames() {
    std::vector<std::wstring> names;
    for (const IFD::Param* row : Rows()) names.push_back(row->String);
    return names;
  }
  // Returns 0 when the member has no entry, so tests compare with 0 before they use the id.
  std::uint32_t AreaOf(unsigned userId) {
    CGroupPlayersListEntry* entry = nullptr;
    return m_listView->GetEntries().Get(userId, entry) ? entry->areaId : 0;
  }

  HWND m_view = nullptr;
  std::unique_ptr<IFD::CInterfaceMgr> m_definition;
  boost::shared_ptr<IFD::CLink> m_link;
  std::unique_ptr<CGroupPlayersListView> m_listView;
};

TEST_F(GroupPlayersListViewTest, AMissingTemplateStopsAttach) {
  Build(L"normal_greeter_pink");
  // Attach moves templates out one at a time, players first, and stops at the gap. The link starts
  // with 1 width and 11 templates; 6 player and 4 greeter templates leave, and 12 - 10 = 2 remain.
  m_listView->Attach();
  // The six player templates and greeter green to blue left the link; grey stays.
  EXPECT_EQ(m_link->GetParamCount(), 2u) << "the width and the greeter grey template";
  // What was taken before the gap stays in the view under its colour index, yet no rows are made.
  EXPECT_TRUE(if3dtest::HasSubParam(m_listView->GetPlayerTemplate(0), L"normal_player_grey"));
  EXPECT_TRUE(if3dtest::HasSubParam(m_listView->GetGreeterTemplate(4), L"normal_greeter_blue"));
  EXPECT_TRUE(Rows().empty());
}

TEST_F(GroupPlayersListViewTest, RowsLeaderFirstWithTheirTemplatesAndAreas) {
  Build();
  m_listView->Attach();
  EXPECT_EQ(m_link->GetParamCount(), 1u) << "every template left the link";
  // Added as 12, 9, 5 but listed as 12, 5, 9, so the rows do not simply follow the order of
  // adding.
  AddPlayers({{12, L"Leader", true, false}, {9, L"Nine", false, true}, {5, L"Five", false, false}});
  m_listView->SetPlayerStatus(9, 2);
  m_listView->Refresh();
  EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"Leader", L"Five", L"Nine"}));
  EXPECT_TRUE(if3dtest::HasSubParam(*Rows()[2], L"normal_greeter_yellow")) << "a greeter of status 2";
  EXPECT_TRUE(if3dtest::HasSubParam(*Rows()[0], L"normal_player_green")) << "new members start green";

  // Each row has its own clone of area 5, live, whose links carry the member's id.
  const std::uint32_t area = AreaOf(9);
  ASSERT_NE(area, 0u);
  std::wstring child;
  ASSERT_TRUE(if3dtest::HasSubParam(*Rows()[2], L"ChildTriggerArea", &child));
  // The row's copy of the template no longer points to area 5 but to its own clone.
  EXPECT_EQ(child, std::to_wstring(area));
  IF3D::CTriggerArea* live = CManager::GetInstance()->GetTriggerAreaByType(1, area);
  ASSERT_NE(live, nullptr);
  boost::shared_ptr<IFD::CLink> popup;
  ASSERT_TRUE(live->GetDefinition()->FindLink(L"popup_menu", popup));
  // The two menu parameters of the template plus one that the view appends with the member's id.
  ASSERT_EQ(popup->GetParamCount(), 3u);
  std::wstring playerId;
  // The callback parameter carries the id as a sub-parameter of its own, while the display
  // parameter next to it stays as it was in the template.
  EXPECT_TRUE(if3dtest::HasSubParam(*popup->Params[0], L"player_id", &playerId));
  EXPECT_EQ(playerId, L"9");
  EXPECT_FALSE(if3dtest::HasSubParam(*popup->Params[1], L"player_id")) << "not a menu_item_callback parameter";
  EXPECT_EQ(popup->Params[2]->Value, L"player_id");
  EXPECT_EQ(popup->Params[2]->String, L"9");
  EXPECT_TRUE(if3dtest::HasSubParam(*popup->Params[2], L"group_player_non_template_item"));
  IFD::Param tip;
  ASSERT_TRUE(live->GetDefinition()->FindLink(L"group_player_tooltip_on", popup));
  ASSERT_TRUE(popup->FindParam(L"player_id", tip));
  EXPECT_EQ(tip.String, L"9");
  // The template area itself is untouched.
  ASSERT_TRUE(m_definition->GetTriggerArea(5)->FindLink(L"popup_menu", popup));
  // Still the two original parameters: the clones have links of their own and do not share those
  // of the template.
  EXPECT_EQ(popup->GetParamCount(), 2u);

  // A second refresh frees the clones first and hands out the same ids again.
  const std::vector<std::uint32_t> ids{AreaOf(5), AreaOf(9), AreaOf(12)};
  m_listView->Refresh();
  // If the old clones were freed only after the new ones were made, their ids would still be in
  // use and the numbers would change.
  EXPECT_EQ((std::vector<std::uint32_t>{AreaOf(5), AreaOf(9), AreaOf(12)}), ids);
  EXPECT_EQ(Rows().size(), 3u);
  // The list area, the template area and one clone for each of the three members.
  EXPECT_EQ(m_definition->TriggerAreas.size(), 5u);

  // Clear takes the rows and their areas.
  m_listView->Clear();
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(m_definition->TriggerAreas.size(), 2u);
  EXPECT_EQ(CManager::GetInstance()->GetTriggerAreaByType(1, area), nullptr);
}

TEST_F(GroupPlayersListViewTest, TooltipWithoutPopupAndASecondAttach) {
  // Without a popup link, cloning has to skip that part and still write the member's id into the
  // tooltip link.
  Build(L"", false);
  m_listView->Attach();
  // The templates are gone from the link: another view's Attach finds none and changes nothing.
  CGroupPlayersListView second;
  second.Attach();
  EXPECT_EQ(m_link->GetParamCount(), 1u);
  AddPlayers({{7, L"Seven", false, false}});
  m_listView->Refresh();
  IF3D::CTriggerArea* live = CManager::GetInstance()->GetTriggerAreaByType(1, AreaOf(7));
  ASSERT_NE(live, nullptr);
  boost::shared_ptr<IFD::CLink> tip;
  IFD::Param id;
  ASSERT_TRUE(live->GetDefinition()->FindLink(L"group_player_tooltip_on", tip));
  ASSERT_TRUE(tip->FindParam(L"player_id", id));
  EXPECT_EQ(id.String, L"7");

  EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"Seven"}));
  CGroupPlayer none;
  EXPECT_FALSE(m_listView->AddPlayer(nullptr, false, false));
  none.userId = 7;
  none.name = CString(L"Renamed");
  // True does not mean that a member was added. Neither the new name nor the leader and greeter
  // flags replace what is stored under id 7.
  EXPECT_TRUE(m_listView->AddPlayer(&none, true, true)) << "an existing entry stays as it is";
  m_listView->Refresh();
  EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"Seven"}));
}

TEST_F(GroupPlayersListViewTest, StatusChangesRefreshAtMostOncePerSecond) {
  Build();
  m_listView->Attach();
  AddPlayers({{1, L"A", false, false}, {2, L"B", false, false}, {3, L"C", false, false}, {4, L"D", false, false},
              {5, L"E", false, false}});
  // A direct Refresh does not start the countdown, so the first tick after the status changes can
  // refresh at once.
  m_listView->Refresh();
  m_listView->SetPlayerStatus(1, 1);
  EXPECT_FALSE(m_listView->IsRefreshPending()) << "the status it already has";
  // SetPlayerStatus only marks the list as changed. The rows are rebuilt in Tick, which lets five
  // changes share one rebuild and one countdown of a second.
  for (unsigned id = 1; id <= 5; ++id) m_listView->SetPlayerStatus(id, 3);
  EXPECT_TRUE(if3dtest::HasSubParam(*Rows()[0], L"normal_player_green")) << "nothing before the tick";
  m_listView->Tick(0.016f);
  EXPECT_FALSE(m_listView->IsRefreshPending());
  EXPECT_TRUE(if3dtest::HasSubParam(*Rows()[0], L"normal_player_red")) << "one refresh for all five";
  EXPECT_FLOAT_EQ(m_listView->GetCountdown(), 1.0f);

  m_listView->SetPlayerStatus(2, 4);
  // The countdown goes from 1.0 to 0.4 and then to 0.1, so the change to status 4 has to keep
  // waiting.
  m_listView->Tick(0.6f);
  m_listView->Tick(0.3f);
  EXPECT_TRUE(if3dtest::HasSubParam(*Rows()[1], L"normal_player_red")) << "the second waits for the countdown";
  m_listView->Tick(0.5f);
  // The 0.5 exceeds the 0.1 that was left, and the countdown stops at 0 instead of going negative.
  // This tick does not refresh, or the value would be 1.0 again. The refresh comes with the next
  // tick.
  EXPECT_FLOAT_EQ(m_listView->GetCountdown(), 0.0f);
  m_listView->Tick(0.016f);
  EXPECT_TRUE(if3dtest::HasSubParam(*Rows()[1], L"normal_player_blue"));
  m_listView->SetPlayerStatus(3, 6);
  // The long tick only uses up the countdown. The one after it refreshes even though no time
  // passes.
  m_listView->Tick(2.0f);
  m_listView->Tick(0.0f);
  EXPECT_EQ(Rows().size(), 4u) << "status 6 has no row";
}

// A row's popup: the cloned area opens the menu, and its item's link reaches the owner's callback
// with the row's member as "player_id".
TEST_F(GroupPlayersListViewTest, ARowsPopupItemNamesItsPlayer) {
  Build();
  std::vector<std::pair<std::wstring, std::wstring>> fired;
  if3dtest::RecordLinkParams(fired, L"player_id");
  m_listView->Attach();
  AddPlayers({{4, L"Four", false, false}, {9, L"Nine", false, false}});
  m_listView->Refresh();

  // Two members in turn show that the popup, used again for the second row, carries that row's id
  // and not the one from before.
  for (unsigned member : {4u, 9u}) {
    SCOPED_TRACE(member);
    fired.clear();
    IF3D::CTriggerArea* row = CManager::GetInstance()->GetTriggerAreaByType(1, AreaOf(member));
    ASSERT_NE(row, nullptr);
    // The offset of 2 puts the pointer just inside the area. The menu is checked only after both
    // the press and the release.
    row->OnMouse(WM_LBUTTONDOWN, row->m_x + 2, row->m_y + 2, 0, 0);
    row->OnMouse(WM_LBUTTONUP, row->m_x + 2, row->m_y + 2, 0, 0);
    IF3D::CPopupMenu* popup = CManager::GetInstance()->GetPopupMenu().get();
    ASSERT_EQ(popup->GetInterfaceId(), kGroupInterface);
    // Item 1 is the one defined by the parameters whose names end in _1.
    auto item = popup->GetMenuItem(1);
    ASSERT_TRUE(item);
    // The menu item has a live area of its own, and clicking that area is what fires the callback
    // link.
    IF3D::CTriggerArea* choice = CManager::GetInstance()->GetTriggerArea(kGroupInterface, item->areaId);
    ASSERT_NE(choice, nullptr);
    choice->OnMouse(WM_LBUTTONDOWN, choice->m_x + 2, choice->m_y + 2, 0, 0);
    choice->OnMouse(WM_LBUTTONUP, choice->m_x + 2, choice->m_y + 2, 0, 0);
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.back().first, L"join_user");
    EXPECT_EQ(fired.back().second, std::to_wstring(member));
    // Hidden again so that the next row opens the menu afresh instead of finding it still open.
    popup->DoHide();
  }
}

}  // namespace
