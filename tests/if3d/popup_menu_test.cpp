// The popup menu over a generic interface on the window model, frames stepped by hand: items and
// defaults read from the opening link, paging, placement, clicks, closing, pull-right submenus and
// item edits. The interface (id 50) sits at (100, 40); its opener area is at (20, 200), 80 × 20.
#include "if3d/popup_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "if3d/action_manager.h"
#include "if3d/default_dialog.h"
#include "if3d/image.h"
#include "if3d/image_manager.h"
#include "if3d/group_popup_menu.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "if3d/onload_events.h"
#include "if3d/text.h"
#include "if3d/text_manager.h"
#include "if3d/trigger.h"
#include "if3d/trigger_manager.h"
#include "ifd/interface_mgr.h"
#include "platform/input/input.h"
#include "tests/if3d/item_dialog_fixture.h"

namespace {

using IF3D::CManager;
using IF3D::CPopupMenu;
using if3dtest::LinkParamSpec;

// Drives a popup menu through its whole life over one generic interface that each test defines in
// memory. Build turns links into a live dialog, the menu is opened by a simulated click or
// directly through DoShow, and window messages and hand-stepped frames then move it on. Messages
// take effect at once, but closing waits for the next frame, so the order of Click and Frame calls
// matters. The dialog callback records each event and passes it on, which is what makes a freshly
// built page visible. Results are read from the live controls and from the definition, into which
// the menu adds its copies while open.
constexpr unsigned kPopupInterface = 50;
constexpr int kDialogX = 100, kDialogY = 40;
constexpr int kOpenerX = 20, kOpenerY = 200, kOpenerW = 80, kOpenerH = 20;

// Packs a view point the way mouse messages carry it, with x in the low word and y in the high
// word.
LPARAM PopupAt(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

LRESULT CALLBACK PopupViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct PopupFired {
  std::int32_t event;
  std::wstring link;
  std::wstring menuIndex;
  std::wstring playerOrId;
};

// Holds one view window, one interface definition and the record of fired events for a test. The
// menu itself belongs to the manager singleton, so TearDown has to destroy that singleton or the
// next test would start with this one's state.
class PopupMenuTest : public testing::Test {
protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PopupViewProc;
    wc.lpszClassName = L"VekPopupTestView";
    // The class stays registered until the process ends, so from the second test on this call
    // fails and the existing class is used; the result is therefore not checked.
    RegisterClassW(&wc);
    // The window is never shown. Messages are sent straight to it, so the tests do not depend on
    // the real pointer or on focus.
    m_view = CreateWindowExW(0, L"VekPopupTestView", L"", WS_OVERLAPPED, 0, 0, 1024, 768, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(m_view, nullptr);
    plat::input::ResetInputState();
    C3DInterfaceDialog::KillFocus();
    CManager::GetInstance()->DisableDefaultImageTexture();
  }
  // Runs even when SetUp failed, hence the IsWindow check. The managers go first because DoCreate
  // was given the raw definition pointer and the window; both have to outlive them.
  void TearDown() override {
    CManager::DestroyInstance();
    IF3D::CTriggerManager::DestroyInstance();
    IF3D::CTextManager::DestroyInstance();
    IF3D::COnLoadEventManager::DestroyInstance();
    C3DInterfaceDialog::KillFocus();
    m_definition.reset();
    if (IsWindow(m_view)) DestroyWindow(m_view);
  }

  // The interface with the look templates (texts 1 to 6, images 11 to 16) and one opener area
  // whose trigger of `type` carries `links`; a further plain area 2 lets the restore be seen.
  void Build(std::vector<boost::shared_ptr<IFD::CLink>> links, IFD::TriggerType type = IFD::TriggerLeftMouseClickPopupMenu) {
    // Replaces the definition of an earlier Build, so a test that builds twice first hides the
    // menu and destroys the old record.
    m_definition = std::make_unique<IFD::CInterfaceMgr>(kPopupInterface, IFD::IFGeneric);
    m_definition->PosX = kDialogX;
    m_definition->PosY = kDialogY;
    m_definition->Width = 600;
    m_definition->Height = 500;
    // Each pass adds one text and one image whose id is 10 higher. The ids have to match those
    // MenuLink names, and being 1 to 6 they let a test recognise a copied text by an id above 6.
    // Layer 3 is there to be found again on the copies.
    for (unsigned id = 1; id <= 6; ++id) {
      auto text = std::make_unique<IFD::CText>();
      text->Id = id;
      text->String = L"template" + std::to_wstring(id);
      text->Position.Layer = 3;
      m_definition->AddText(std::move(text));
      auto image = std::make_unique<IFD::CImage>();
      image->Id = 10 + id;
      m_definition->AddImage(std::move(image));
    }
    AddArea(1, kOpenerX, kOpenerY, kOpenerW, kOpenerH, type, std::move(links));
    AddArea(2, 300, 300, 50, 50, IFD::TriggerLeftMouseClick, {if3dtest::MakeLink(L"other")});
    CManager* m = CManager::GetInstance();
    m_record = m->DoCreate(m_view, m_definition.get());
    // A fatal assertion only leaves Build, not the calling test, which would go on without a
    // callback.
    ASSERT_NE(m_record, 0u);
    m->SetDialogCallback(
        m_record,
        [this](std::int32_t event, void* data, std::int32_t value, C3DInterfaceControl* control, std::uint32_t user) {
          // The event data is taken as a pointer to a shared link. Both the pointer and the link
          // may be null; the event is then still recorded, with empty strings.
          const auto* link = static_cast<boost::shared_ptr<IFD::CLink>*>(data);
          PopupFired fired{event, L"", L"", L""};
          if (link != nullptr && *link) {
            fired.link = (*link)->Name;
            IFD::Param param;
            if ((*link)->FindParam(L"menu_index", param)) fired.menuIndex = param.String;
            if ((*link)->FindParam(L"id", param)) fired.playerOrId = param.String;
          }
          m_fired.push_back(fired);
          // The owner passes the popup's links on as the default callback does.
          return Dialog()->OnDialogEvent(event, data, value, control, user);
        },
        0);
  }
  void AddArea(unsigned id, int x, int y, int w, int h, IFD::TriggerType type,
               std::vector<boost::shared_ptr<IFD::CLink>> links) {
    auto area = std::make_unique<IFD::CTriggerArea>();
    area->Id = id;
    area->PosX = x;
    area->PosY = y;
    area->Width = w;
    area->Height = h;
    auto trigger = std::make_unique<IFD::CTrigger>();
    trigger->Type = type;
    trigger->Links = std::move(links);
    area->AddTrigger(trigger);
    m_definition->AddTriggerArea(std::move(area));
  }

  // A "popup_menu" link with the look templates, `count` items and the extra parameters.
  static boost::shared_ptr<IFD::CLink> MenuLink(const wchar_t* name, int count, std::vector<LinkParamSpec> extra,
                                                const wchar_t* callbackLink = L"join_user") {
    // The fields of a spec are name, text id, image id and string. The four looks are normal,
    // mouse-over, left click and disabled, in that order, while the Next and Previous buttons get
    // only a normal look.
    auto link = if3dtest::MakeLink(name, {{L"menu_item_text", 1}, {L"menu_item_text_mouse_over", 2},
                                          {L"menu_item_text_left_mouse_click", 3}, {L"menu_item_text_disable", 4},
                                          {L"menu_item_image", 0, 11}, {L"menu_item_image_mouse_over", 0, 12},
                                          {L"menu_item_image_left_mouse_click", 0, 13},
                                          {L"menu_item_image_disable", 0, 14}, {L"next_item_text", 5},
                                          {L"next_item_image", 0, 15}, {L"prev_item_text", 6},
                                          {L"prev_item_image", 0, 16}});
    // Items are numbered from 1, and the callback of an item follows its display text. With no
    // extra parameters the last one is thus the callback of the last item, which the pull-right
    // test relies on when it replaces it.
    for (int n = 1; n <= count; ++n) {
      const std::wstring display = L"menu_item_display_" + std::to_wstring(n);
      const std::wstring label = L"Item " + std::to_wstring(n);
      link->AddOwnedParam(if3dtest::MakeLinkParam({display.c_str(), 0, 0, label.c_str()}));
      const std::wstring callback = L"menu_item_callback_" + std::to_wstring(n);
      link->AddOwnedParam(if3dtest::MakeLinkParam({callback.c_str(), 0, 0, callbackLink}));
    }
    for (const LinkParamSpec& spec : extra) link->AddOwnedParam(if3dtest::MakeLinkParam(spec));
    return link;
  }

  CPopupMenu* Popup() { return CManager::GetInstance()->GetPopupMenu().get(); }
  // The local shared pointer is released on return, so the result is valid only while the manager
  // keeps the dialog. It is null when the interface is not live or has another dialog type.
  IF3D::CDefaultDialog* Dialog() {
    boost::shared_ptr<C3DInterfaceDialog> dialog;
    CManager::GetInstance()->GetDialog(kPopupInterface, dialog);
    return dynamic_cast<IF3D::CDefaultDialog*>(dialog.get());
  }
  // Finds the trigger by its link name, so it only works for definitions built with a "popup_menu"
  // link.
  IF3D::CTrigger* Opener() { return CManager::GetInstance()->FindTrigger(m_definition.get(), L"popup_menu"); }
  // Opens the menu without a click. No event reaches the callback this way, so the page stays
  // invisible until SetStartVisible is called.
  bool OpenDirect() { return Popup()->DoShow(kPopupInterface, IF3D::InterfaceLayerBase, Opener(), false); }
  // The move comes first so that the control under the point is hovered before the button goes
  // down. SendMessageW returns after the message was handled, so the effects can be checked right
  // away.
  void Click(int x, int y) {
    SendMessageW(m_view, WM_MOUSEMOVE, 0, PopupAt(x, y));
    SendMessageW(m_view, WM_LBUTTONDOWN, 0, PopupAt(x, y));
    SendMessageW(m_view, WM_LBUTTONUP, 0, PopupAt(x, y));
  }
  // Steps the popup alone, not the whole manager. A pending close is carried out here.
  void Frame() { Popup()->FrameMove(nullptr, 0.016f); }
  // The view point inside row `row` of the top-level menu.
  POINT Row(int row) {
    const RECT& r = Popup()->GetMenuRect();
    return POINT{r.left + 10, r.top + (row - 1) * static_cast<int>(Popup()->GetItemHeight()) + 5};
  }
  // The item numbers with controls on the page, and the rows of the buttons (0 = none).
  std::vector<unsigned> ShownItems() {
    std::vector<unsigned> shown;
    for (unsigned n = 1; n <= Popup()->GetMenuItemCount(); ++n) {
      // A removed item comes back null, and an item on another page has no text copies, so its
      // first text id is 0. Both are left out.
      auto item = Popup()->GetMenuItem(n);
      if (item && item->texts[0] != 0) shown.push_back(n);
    }
    return shown;
  }
  // Rows start at 1, so 0 can stand for a button that is not on the page.
  unsigned NextRow() { return Popup()->GetNextButton() ? Popup()->GetNextButton()->number : 0; }
  unsigned PrevRow() { return Popup()->GetPrevButton() ? Popup()->GetPrevButton()->number : 0; }
  IF3D::CText* LiveText(unsigned id) { return CManager::GetInstance()->GetText(kPopupInterface, id); }

  HWND m_view = nullptr;
  std::unique_ptr<IFD::CInterfaceMgr> m_definition;
  // The live dialog's record from DoCreate, needed to set the callback and to destroy it; 0 means
  // creation failed.
  std::uint32_t m_record = 0;
  // Grows over the whole test, across several Builds too, so a test clears it before it looks for
  // the events of one action.
  std::vector<PopupFired> m_fired;
};

TEST_F(PopupMenuTest, ItemsAndDefaultsFromTheLink) {
  const struct {
    std::vector<LinkParamSpec> params;
    unsigned items;
    // A size of 2 is read as 0, which means no paging, while 3 is accepted. A middle page gives
    // two rows to its buttons, so 3 is the smallest size that still leaves a row for an item.
    unsigned pageSize;
  } cases[] = {
      {{}, 3, 0},
      {{{L"Popup_page_size", 0, 0, L"2"}}, 3, 0},
      {{{L"Popup_page_size", 0, 0, L"0"}}, 3, 0},
      {{{L"Popup_page_size", 0, 0, L"3"}}, 3, 3},
  };
  for (const auto& c : cases) {
    Build({MenuLink(L"popup_menu", 3, c.params)});
    ASSERT_TRUE(OpenDirect());
    EXPECT_EQ(Popup()->GetMenuItemCount(), c.items);
    EXPECT_EQ(Popup()->GetPageSize(), c.pageSize);
    EXPECT_EQ(Popup()->GetMenuWidth(), 100u);
    EXPECT_EQ(Popup()->GetItemHeight(), 15u);
    EXPECT_EQ(Popup()->GetTextLeftOffset(), 4u);
    // Hide and destroy before the next pass, since Build replaces the definition under the same
    // interface id.
    Popup()->DoHide();
    CManager::GetInstance()->DoDestroy(m_record, true);
  }

  // A gap ends the list; "0" takes the default width; a missing mouse-over Next text takes the
  // normal one.
  auto link = MenuLink(L"popup_menu", 0, {{L"menu_item_display_1", 0, 0, L"One"},
                                          {L"menu_item_display_3", 0, 0, L"Three"},
                                          {L"menu_width", 0, 0, L"0"},
                                          {L"Popup_page_size", 0, 0, L"3"}});
  // Only displays 1 and 3 are given, so reading stops at the missing 2 and the count is 1, not 2.
  // The item has no callback either and still counts.
  Build({link});
  ASSERT_TRUE(OpenDirect());
  EXPECT_EQ(Popup()->GetMenuItemCount(), 1u);
  EXPECT_EQ(Popup()->GetMenuWidth(), 100u);
  EXPECT_EQ(Popup()->GetNextTemplateTexts()[1], 5u);
  EXPECT_EQ(Popup()->GetTemplateTexts()[1], 2u);

  // The item's copies: a fresh text id, the display text, hidden, at the row with the offset.
  auto item = Popup()->GetMenuItem(1);
  ASSERT_TRUE(item);
  const IFD::CText* text = m_definition->Texts.at(item->texts[0]).get();
  EXPECT_GT(item->texts[0], 6u);
  EXPECT_EQ(text->String, L"One");
  EXPECT_EQ(text->Show, 0);
  // Definition positions are relative to the dialog: X is 20 + 4 = 24 and Y is 200 + 20 = 220,
  // without the dialog's own (100, 40). With no style given the menu opens below its opener.
  EXPECT_FLOAT_EQ(text->Position.X, kOpenerX + 4);
  EXPECT_FLOAT_EQ(text->Position.Y, kOpenerY + kOpenerH);
  EXPECT_EQ(text->Position.Layer, 3);
  ASSERT_NE(LiveText(item->texts[0]), nullptr) << "built through the live manager's update";
  EXPECT_FALSE(LiveText(item->texts[0])->IsVisible()) << "invisible until the page is started";
  Popup()->SetStartVisible();
  EXPECT_TRUE(LiveText(item->texts[0])->IsVisible());
  EXPECT_FALSE(LiveText(item->texts[1])->IsVisible()) << "only the normal look";
}

// Buttons take rows of the page. With size 4 the first page holds three items and Next, a middle
// page Previous, two items and Next, the last one Previous and three items: 3 + 2 + 2 + 3 = 10.
TEST_F(PopupMenuTest, PagesOfFourWithTenItems) {
  Build({MenuLink(L"popup_menu", 10, {{L"Popup_page_size", 0, 0, L"4"}})});
  ASSERT_TRUE(OpenDirect());
  // Set by hand because no mouse message was sent; a frame closes a menu that the pointer is not
  // over.
  Popup()->m_mouseInside = true;
  const struct {
    std::vector<unsigned> items;
    unsigned prevRow, nextRow;
  } pages[] = {{{1, 2, 3}, 0, 4}, {{4, 5}, 1, 4}, {{6, 7}, 1, 4}, {{8, 9, 10}, 1, 0}};
  for (unsigned page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(Popup()->GetPageIndex(), page);
    EXPECT_EQ(ShownItems(), pages[page].items);
    EXPECT_EQ(PrevRow(), pages[page].prevRow);
    EXPECT_EQ(NextRow(), pages[page].nextRow);
    // The first item of the page sits in the row after the Previous button.
    auto first = Popup()->GetMenuItem(pages[page].items.front());
    IF3D::CTriggerArea* area = CManager::GetInstance()->GetTriggerArea(kPopupInterface, first->areaId);
    ASSERT_NE(area, nullptr);
    boost::shared_ptr<IFD::CLink> fired;
    ASSERT_TRUE(area->GetDefinition()->FindLink(L"join_user", fired));
    IFD::Param index;
    ASSERT_TRUE(fired->FindParam(L"menu_index", index));
    // On page 0 the first item is in row 1. On later pages Previous takes row 1, so items 4, 6 and
    // 8 all report "2".
    EXPECT_EQ(index.String, page == 0 ? L"1" : L"2") << "the row on the page, not the item number";
    if (page == 3) break;
    Popup()->ShowNextPage();
    Frame();
    EXPECT_FALSE(Popup()->IsPageBeingBuilt()) << "link 61 reached the callback, which started the page";
    EXPECT_TRUE(LiveText(Popup()->GetMenuItem(pages[page + 1].items.front())->texts[0])->IsVisible());
  }
  // One event for each of the three page changes; opening through DoShow added none.
  EXPECT_EQ(m_fired.size(), 3u);
  EXPECT_EQ(m_fired.back().event, 61);
  // No template copy is left behind by the rebuilt pages: only the current page's.
  EXPECT_EQ(m_definition->Texts.size(), 6u + 4u * (3u + 1u));

  // Exactly four items fit on the first page.
  Popup()->DoHide();
  EXPECT_EQ(m_definition->Texts.size(), 6u);
  CManager::GetInstance()->DoDestroy(m_record, true);
  // A page gives up a row for Next only when items are left over, so four items fill all four
  // rows.
  Build({MenuLink(L"popup_menu", 4, {{L"Popup_page_size", 0, 0, L"4"}})});
  ASSERT_TRUE(OpenDirect());
  EXPECT_EQ(ShownItems(), (std::vector<unsigned>{1, 2, 3, 4}));
  EXPECT_EQ(NextRow(), 0u);
}

TEST_F(PopupMenuTest, PlacementByStyle) {
  const struct {
    const wchar_t* style;
    RECT rect;  // in the dialog's coordinates
  } cases[] = {
      {L"1", {kOpenerX, kOpenerY + kOpenerH, kOpenerX + 100, kOpenerY + kOpenerH + 75}},
      {L"2", {kOpenerX, kOpenerY - 75, kOpenerX + 100, kOpenerY}},
      {L"5", {kOpenerX + kOpenerW, kOpenerY, kOpenerX + kOpenerW + 100, kOpenerY + kOpenerH + 75 - 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << std::string(c.style, c.style + 1));
    Build({MenuLink(L"popup_menu", 5, {{L"Popup_style", 0, 0, c.style}})});
    ASSERT_TRUE(OpenDirect());
    const RECT& r = Popup()->GetMenuRect();
    // The menu rectangle is in view coordinates, so the dialog's position is added: style 1 is
    // expected at (120, 260) to (220, 335).
    EXPECT_EQ(r.left, c.rect.left + kDialogX);
    EXPECT_EQ(r.top, c.rect.top + kDialogY);
    EXPECT_EQ(r.right, c.rect.right + kDialogX);
    EXPECT_EQ(r.bottom, c.rect.bottom + kDialogY);
    EXPECT_EQ(Popup()->m_x, r.left);
    EXPECT_EQ(Popup()->m_height, r.bottom - r.top);
    Popup()->DoHide();
    CManager::GetInstance()->DoDestroy(m_record, true);
  }
}

TEST_F(PopupMenuTest, ClicksCloseChooseAndPage) {
  Build({MenuLink(L"popup_menu", 6, {{L"Popup_page_size", 0, 0, L"4"}})});
  const int openerX = kDialogX + kOpenerX + 10, openerY = kDialogY + kOpenerY + 5;

  Click(openerX, openerY);
  ASSERT_EQ(Popup()->GetInterfaceId(), kPopupInterface) << "the type-9 trigger opened it";
  ASSERT_FALSE(m_fired.empty());
  EXPECT_EQ(m_fired.back().link, L"popup_menu");
  EXPECT_TRUE(LiveText(Popup()->GetMenuItem(1)->texts[0])->IsVisible()) << "link 61 started the page";
  std::uint32_t top = 0;
  ASSERT_TRUE(CManager::GetInstance()->GetTopDialogId(top));
  EXPECT_EQ(top, Dialog()->GetDialogId());
  IF3D::CTriggerArea* other = CManager::GetInstance()->GetTriggerArea(kPopupInterface, 2);
  EXPECT_FALSE(other->IsEnabled()) << "only the opener reacts while the menu is open";
  EXPECT_TRUE(Opener()->GetArea()->IsEnabled());
  Frame();
  // The release that ended the opening click did not count as a closing one; only the separate
  // release sent next does.
  EXPECT_TRUE(Popup()->IsVisible()) << "the pointer is still over the opener";
  // A release alone, with no press before it. It only marks the menu for closing, and the menu
  // stays up until the frame.
  SendMessageW(m_view, WM_LBUTTONUP, 0, PopupAt(openerX, openerY));
  EXPECT_TRUE(Popup()->IsCloseOnNextUpdate()) << "a release anywhere";
  Frame();
  EXPECT_FALSE(Popup()->IsVisible());
  Click(openerX, openerY);
  ASSERT_TRUE(Popup()->IsVisible());

  // Next: the menu stays and shows page 1.
  POINT next = Row(4);
  Click(next.x, next.y);
  Frame();
  EXPECT_TRUE(Popup()->IsVisible());
  EXPECT_EQ(Popup()->GetPageIndex(), 1u);
  // Three items remain after the first page. They fit together with Previous on a page of four, so
  // no second page change is needed.
  EXPECT_EQ(ShownItems(), (std::vector<unsigned>{4, 5, 6})) << "Previous and the last three, no Next";
  EXPECT_EQ(NextRow(), 0u);
  EXPECT_TRUE(LiveText(Popup()->GetMenuItem(4)->texts[0])->IsVisible());

  // The item in row 3 (item 5) fires its callback link with "menu_index" "3"; the menu closes
  // on the next frame. The release the page change asked to ignore was the Next click's own.
  m_fired.clear();
  // Previous is in row 1 and item 4 in row 2, so row 3 is item 5. The event must carry the row,
  // "3", and not the item number.
  POINT row3 = Row(3);
  Click(row3.x, row3.y);
  ASSERT_FALSE(m_fired.empty());
  EXPECT_EQ(m_fired.back().link, L"join_user");
  EXPECT_EQ(m_fired.back().menuIndex, L"3");
  EXPECT_TRUE(Popup()->IsVisible());
  // The menu hears a release before the interface does: the Next click's own release was
  // cancelled by the page change, which also asked to ignore the next one, this one.
  Frame();
  EXPECT_TRUE(Popup()->IsVisible());
  // The item click used up the one release to be ignored, so the menu outlived its frame. This
  // release is the first that counts, and the frame after it closes the menu.
  SendMessageW(m_view, WM_LBUTTONUP, 0, PopupAt(row3.x, row3.y));
  Frame();
  EXPECT_FALSE(Popup()->IsVisible());
  EXPECT_EQ(Popup()->GetInterfaceId(), 0u);
  EXPECT_EQ(m_definition->Texts.size(), 6u) << "the items left the definition";
  EXPECT_TRUE(other->IsEnabled()) << "the controls got their state back";

  // Moving off both the menu and its opener closes it on the next frame.
  Click(openerX, openerY);
  ASSERT_TRUE(Popup()->IsVisible());
  // The point lies outside the dialog, which ends at (700, 540), and so off the menu and its
  // opener.
  SendMessageW(m_view, WM_MOUSEMOVE, 0, PopupAt(900, 700));
  EXPECT_TRUE(Popup()->IsVisible());
  Frame();
  EXPECT_FALSE(Popup()->IsVisible());
}

TEST_F(PopupMenuTest, PullRightOpensOnMouseEnterOneLayerHigher) {
  auto menu = MenuLink(L"popup_menu", 2, {});
  // Item 2 opens the submenu with id 7.
  menu->Params.erase(menu->Params.begin() + static_cast<long>(menu->Params.size()) - 1);
  auto callback = if3dtest::MakeLinkParam({L"menu_item_callback_2", 0, 0, L"show_pull_right"});
  // The "id" sub-parameter names the submenu: it is matched against the "id" parameter of the
  // "pull_right" links. The fields are assigned directly, so both flags are set by hand.
  IFD::CSubParam id;
  id.Value = L"id";
  id.String = L"7";
  id.ValueSet = id.StringSet = true;
  callback->SubParams.push_back(id);
  menu->AddOwnedParam(std::move(callback));
  auto sub = MenuLink(L"pull_right", 3, {{L"id", 0, 0, L"7"}, {L"Popup_style", 0, 0, L"5"}});
  auto wrong = MenuLink(L"pull_right", 1, {{L"id", 0, 0, L"8"}});
  // The link with id 8 comes before the right one. A menu that simply took the first "pull_right"
  // link would show one item instead of three.
  Build({menu, wrong, sub});
  ASSERT_TRUE(OpenDirect());
  Popup()->SetStartVisible();
  auto item2 = Popup()->GetMenuItem(2);
  ASSERT_TRUE(item2);
  // The item keeps both candidates; which one is used is settled when the submenu opens.
  EXPECT_EQ(item2->links.GetCount(), 2u) << "both pull_right links copied";
  IF3D::CTriggerArea* area = CManager::GetInstance()->GetTriggerArea(kPopupInterface, item2->areaId);
  ASSERT_NE(area, nullptr);
  IF3D::CTrigger* trigger = nullptr;
  ASSERT_TRUE(area->FindTriggerByLinkName(L"show_pull_right", trigger));
  EXPECT_EQ(trigger->GetType(), IFD::TriggerMouseEnterPopupMenuPullRight);

  POINT row2 = Row(2);
  // A move alone opens the submenu, with no click and no frame.
  SendMessageW(m_view, WM_MOUSEMOVE, 0, PopupAt(row2.x, row2.y));
  ASSERT_TRUE(Popup()->GetChild());
  CPopupMenu* child = Popup()->GetChild().get();
  EXPECT_TRUE(child->IsChild());
  EXPECT_TRUE(child->IsVisible());
  EXPECT_EQ(child->GetRenderLayer(), Popup()->GetRenderLayer() + 1);
  EXPECT_EQ(child->GetMenuItemCount(), 3u) << "the pull_right link with id 7";
  EXPECT_EQ(child->GetMenuRect().left, Popup()->GetMenuRect().right) << "style 5: to the right of the item";
  EXPECT_TRUE(LiveText(child->GetMenuItem(1)->texts[0])->IsVisible()) << "link 95 started the child's page";

  // Off everything: the menu and its submenu close on the next frame.
  SendMessageW(m_view, WM_MOUSEMOVE, 0, PopupAt(900, 700));
  Frame();
  EXPECT_FALSE(Popup()->IsVisible());
  EXPECT_FALSE(Popup()->GetChild());
  EXPECT_EQ(m_definition->Texts.size(), 6u);

  // An interface destroyed under its open menu closes the menu first.
  ASSERT_TRUE(OpenDirect());
  // The open menu has its copies inside this definition, so it must let go of them while the
  // definition is being destroyed. The frame afterwards checks that nothing of it is still used.
  m_definition.reset();
  EXPECT_FALSE(Popup()->IsVisible());
  EXPECT_EQ(Popup()->GetInterfaceId(), 0u);
  Frame();
}

TEST_F(PopupMenuTest, RemoveDisableAndChangeItems) {
  Build({MenuLink(L"popup_menu", 4, {})});
  IF3D::CTriggerArea* other = CManager::GetInstance()->GetTriggerArea(kPopupInterface, 2);
  ASSERT_TRUE(OpenDirect());
  Popup()->SetStartVisible();
  // The positions are taken before the removal, as it moves the same live controls that the kept
  // items refer to.
  const int height = Popup()->m_height;
  auto item3 = Popup()->GetMenuItem(3);
  auto item1 = Popup()->GetMenuItem(1);
  const int y3 = LiveText(item3->texts[0])->m_y;
  const int y1 = LiveText(item1->texts[0])->m_y;
  const int areaY3 = CManager::GetInstance()->GetTriggerArea(kPopupInterface, item3->areaId)->m_y;

  // The row of item 2 closes up: item 3 and its area move up by 15 and the menu goes from 60 to 45
  // high. Numbers do not shift, so item 3 is still addressed as 3 below.
  Popup()->DoRemoveMenuItem(2);
  EXPECT_FALSE(Popup()->GetMenuItem(2));
  EXPECT_EQ(Popup()->m_height, height - 15);
  EXPECT_EQ(LiveText(item3->texts[0])->m_y, y3 - 15);
  EXPECT_EQ(CManager::GetInstance()->GetTriggerArea(kPopupInterface, item3->areaId)->m_y, areaY3 - 15);
  EXPECT_EQ(LiveText(item1->texts[0])->m_y, y1) << "items above stay";

  Popup()->DoDisableMenuItem(3);
  EXPECT_FALSE(LiveText(item3->texts[0])->IsVisible());
  EXPECT_TRUE(LiveText(item3->texts[3])->IsVisible()) << "the disabled look";
  // A disabled item loses its trigger area, so it cannot fire; an area id of 0 marks this.
  EXPECT_EQ(item3->areaId, 0u);

  IFD::Param param;
  param.SetValue(L"user");
  param.SetString(L"42");
  Popup()->DoChangeMenuItem(1, CString(L"Renamed"), L"join_user", param);
  IF3D::CTriggerArea* area1 = CManager::GetInstance()->GetTriggerArea(kPopupInterface, item1->areaId);
  boost::shared_ptr<IFD::CLink> link;
  ASSERT_TRUE(area1->GetDefinition()->FindLink(L"join_user", link));
  // The passed parameter is the only one left: the changed link no longer has the "menu_index"
  // that a built item's link carries.
  ASSERT_EQ(link->Params.size(), 1u);
  EXPECT_EQ(link->Params[0]->String, L"42");

  // A control disabled before the menu opened stays disabled after it closes.
  Popup()->DoHide();
  EXPECT_TRUE(other->IsEnabled());
  other->SetEnabled(false);
  ASSERT_TRUE(OpenDirect());
  // Closing gives each control the state it had at opening; enabling everything would wrongly turn
  // this area on.
  Popup()->DoHide();
  EXPECT_FALSE(other->IsEnabled());
}

TEST_F(PopupMenuTest, FailuresLeaveTheMenuHidden) {
  Build({if3dtest::MakeLink(L"not_a_menu")});
  IF3D::CTrigger* trigger = CManager::GetInstance()->FindTrigger(m_definition.get(), L"not_a_menu");
  EXPECT_FALSE(Popup()->DoShow(kPopupInterface, 3000, nullptr, false));
  EXPECT_FALSE(Popup()->DoShow(kPopupInterface, 3000, trigger, false)) << "no popup_menu link";
  EXPECT_FALSE(Popup()->IsVisible());
  CPopupMenu unbound;
  EXPECT_FALSE(unbound.DoShow(kPopupInterface, 3000, trigger, false)) << "no view window";
  // A pull-right request without a show_pull_right link leaves a hidden child the next frame drops.
  EXPECT_TRUE(Popup()->DoShowPullRight(trigger));
  ASSERT_TRUE(Popup()->GetChild());
  EXPECT_FALSE(Popup()->GetChild()->IsVisible());
  Frame();
  EXPECT_FALSE(Popup()->GetChild());
}

// The group window's fills of a menu: the recent chat partners and the own avatar's emotes.
TEST_F(PopupMenuTest, PartnerItemsTakeTheRecentPartnersByIdAndTheRestAreDisabled) {
  Build({MenuLink(L"popup_menu", 7, {}, L"chat_to_friend")});
  InterfaceManagerHooks hooks;
  // Six partners arrive unsorted. They are ordered by id before the list is cut to five, so 1, 3,
  // 5, 7 and 9 fill items 2 to 6 and 12 is left out. Item 1 keeps its own label, and item 7 is
  // disabled.
  hooks.recentPartners = [](std::vector<std::pair<std::int32_t, CString>>& out) {
    out = {{9, CString(L"nine")}, {3, CString(L"three")}, {12, CString(L"twelve")},
           {1, CString(L"one")},  {5, CString(L"five")},  {7, CString(L"seven")}};
  };
  // The hooks are global and stay set until replaced, so they are cleared right after the fill
  // that needs them.
  SetInterfaceManagerHooks(hooks);
  ASSERT_TRUE(OpenDirect());
  Popup()->SetStartVisible();
  CGroupPopupMenu::DoFillPartnerItems(*Popup());
  SetInterfaceManagerHooks({});

  std::vector<std::wstring> texts;
  for (unsigned n = 1; n <= 6; ++n) texts.push_back(LiveText(Popup()->GetMenuItem(n)->texts[0])->GetDefinition()->String);
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Item 1", L"one", L"three", L"five", L"seven", L"nine"}));
  EXPECT_EQ(Popup()->GetMenuItem(7)->areaId, 0u) << "no sixth partner: disabled";
  IF3D::CTriggerArea* area = CManager::GetInstance()->GetTriggerArea(kPopupInterface, Popup()->GetMenuItem(3)->areaId);
  ASSERT_NE(area, nullptr);
  boost::shared_ptr<IFD::CLink> link;
  ASSERT_TRUE(area->GetDefinition()->FindLink(L"chat_to_friend", link));
  // The fill replaces the parameters too: only the partner's id remains, here 3 for "three" in
  // item 3.
  ASSERT_EQ(link->Params.size(), 1u);
  EXPECT_EQ(link->Params[0]->Value, L"player_satid");
  EXPECT_EQ(link->Params[0]->String, L"3");
}

// A paged party menu whose items all go outside a party leaves no Next button to an empty page.
TEST_F(PopupMenuTest, ThePartyMenuDropsTheNextButtonItsRemovalsMadeUseless) {
  // The first page starts with items 1 to 3 and Next in row 4 for the other two. Once all five are
  // removed there is no page left to go to, so the button has to go as well.
  Build({MenuLink(L"popup_menu", 5, {{L"Popup_page_size", 0, 0, L"4"}}, L"group_leave")});
  ASSERT_TRUE(OpenDirect());
  ASSERT_NE(NextRow(), 0u);
  EXPECT_TRUE(CGroupPopupMenu::DoPrepare(*Popup(), CGroupPopupMenu::State{}));
  EXPECT_TRUE(ShownItems().empty());
  EXPECT_EQ(NextRow(), 0u);
}

TEST_F(PopupMenuTest, EmoteItemsTakeTheAllowedEmotesAndSurplusItemsGo) {
  Build({MenuLink(L"popup_menu", 4, {}, L"change_attitude")});
  InterfaceManagerHooks hooks;
  // Answers only the request for attitudes, which the true passed to DoFillEmoteItems below asks
  // for.
  hooks.ownEmotes = [](bool attitudes, std::vector<std::pair<CString, bool>>& out) {
    if (!attitudes) return false;
    out = {{CString(L"wave"), true}, {CString(L"rude"), false}, {CString(L"bow"), true}};
    return true;
  };
  SetInterfaceManagerHooks(hooks);
  ASSERT_TRUE(OpenDirect());
  Popup()->SetStartVisible();
  // Emotes and items are paired by position. The second emote is not allowed, so item 2 is removed
  // and "bow" stays with item 3 instead of moving up; item 4 has no emote and goes too.
  CGroupPopupMenu::DoFillEmoteItems(*Popup(), true);
  SetInterfaceManagerHooks({});

  EXPECT_FALSE(Popup()->GetMenuItem(2)) << "its emote is not allowed";
  EXPECT_FALSE(Popup()->GetMenuItem(4)) << "no emote left";
  ASSERT_TRUE(Popup()->GetMenuItem(1));
  ASSERT_TRUE(Popup()->GetMenuItem(3));
  EXPECT_EQ(LiveText(Popup()->GetMenuItem(1)->texts[0])->GetDefinition()->String, L"wave");
  EXPECT_EQ(LiveText(Popup()->GetMenuItem(3)->texts[0])->GetDefinition()->String, L"bow");
  IF3D::CTriggerArea* area = CManager::GetInstance()->GetTriggerArea(kPopupInterface, Popup()->GetMenuItem(3)->areaId);
  ASSERT_NE(area, nullptr);
  boost::shared_ptr<IFD::CLink> link;
  ASSERT_TRUE(area->GetDefinition()->FindLink(L"change_attitude", link));
  ASSERT_EQ(link->Params.size(), 1u);
  // The parameter repeats the link's name as its value and carries the emote's name as its string.
  EXPECT_EQ(link->Params[0]->Value, L"change_attitude");
  EXPECT_EQ(link->Params[0]->String, L"bow");
}

}  // namespace
