// The buddies panel over a buddies window built by the live manager on the window model: the
// rows for no buddies, the three sections in name order with their cloned row areas, buddy
// events, questions and their answers, and the buddy row's popup. Templates carry their own name
// as text, so a row shows which template it came from.
#include "if3d/buddies_interface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/group_chat.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "if3d/onload_events.h"
#include "if3d/popup_menu.h"
#include "if3d/text_manager.h"
#include "if3d/trigger.h"
#include "if3d/trigger_manager.h"
#include "ifd/interface_mgr.h"
#include "platform/input/input.h"
#include "tests/if3d/item_dialog_fixture.h"

namespace {

using IF3D::CManager;
using Vekra::CHLEventsMgr;

// The interface id under which the test's buddies window is defined.
constexpr unsigned kBuddiesInterface = 61;

LRESULT CALLBACK BuddiesViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Pairs of event id and user id in the order heard, filled by HearBuddyEvent. A test compares the
// whole list, so an extra or misplaced event fails it too.
std::vector<std::pair<std::int32_t, std::int32_t>> g_buddyPosted;
std::vector<std::wstring> g_buddyLines;

void HearBuddyEvent(Vekra::CHLEvent* event) {
  // Stays -1 if the event carries no UserId, which keeps a missing parameter apart from the valid
  // value 0.
  std::int32_t userId = -1;
  (void)event->GetParamInt(L"UserId", &userId);
  g_buddyPosted.emplace_back(event->GetId(), userId);
}

// SetUp makes the window and the listeners, but there is no list yet: a test calls Build first,
// sends buddy events through Dispatch or Buddy, and reads the outcome with Rows. What the panel
// posts and writes to the chat is collected in the two global records above, which SetUp clears.
class BuddiesInterfaceTest : public testing::Test {
protected:
  void SetUp() override {
    // A panel another suite made may listen to an event manager that has since been replaced.
    CBuddiesInterface::DestroyInstance();
    // Starting from a new event manager also drops the listeners added by earlier tests, which
    // would otherwise record each event twice.
    CHLEventsMgr::DestroyInstance();
    g_buddyPosted.clear();
    g_buddyLines.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &BuddiesViewProc;
    wc.lpszClassName = L"VekBuddiesTestView";
    // The class stays registered after the first test, so later calls fail. The result is ignored
    // because CreateWindowExW then finds the class that already exists.
    RegisterClassW(&wc);
    m_view = CreateWindowExW(0, L"VekBuddiesTestView", L"", WS_OVERLAPPED, 0, 0, 1024, 768, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(m_view, nullptr);
    plat::input::ResetInputState();
    CManager::GetInstance()->DisableDefaultImageTexture();
    // Lines for the chat are caught here, so the removal message can be checked without a chat
    // window.
    CGroupChat::GetInstance()->SetDetachedLineSink([](const CString& line) { g_buddyLines.emplace_back(line.str()); });
    for (std::int32_t id : {Vekra::Buddy_AddToBuddies, Vekra::Buddy_Remove, Vekra::Buddy_AddToBlocked})
      CHLEventsMgr::GetInstance()->AddListener(&HearBuddyEvent, id);
  }
  void TearDown() override {
    // The panel goes before the event manager it listens to, and the definition is released after
    // the managers that were built from it.
    CBuddiesInterface::DestroyInstance();
    CGroupChat::DestroyInstance();
    CManager::DestroyInstance();
    IF3D::CTriggerManager::DestroyInstance();
    IF3D::CTextManager::DestroyInstance();
    IF3D::COnLoadEventManager::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    m_definition.reset();
    // The handle is null if SetUp stopped at its assertion, so it is checked first.
    if (IsWindow(m_view)) DestroyWindow(m_view);
  }

  // Builds a list link with a width and one entry per template name, then the areas that the
  // templates refer to. The window has to be created from the definition before the panel is told
  // to build its interface, so those two calls come last.
  void Build() {
    m_definition = std::make_unique<IFD::CInterfaceMgr>(kBuddiesInterface, IFD::IFBuddies);
    m_link = if3dtest::MakeLink(L"buddy_listview", {{L"width", 0, 0, L"200"}});
    for (const wchar_t* name : CBuddiesInterface::kTemplateNames) {
      auto param = if3dtest::MakeLinkParam({L"entry", 0, 0, name});
      std::vector<std::pair<std::wstring, std::wstring>> subs{{name, L""}};
      const std::wstring n(name);
      // The three templates that stand for a buddy also name the areas 5 and 6 added below. The
      // panel clones these for each row; the other templates have no areas of their own.
      if (n == L"buddy_online" || n == L"buddy_offline" || n == L"buddy_blocked") {
        subs.emplace_back(L"ChildTriggerArea", L"5");
        subs.emplace_back(L"ChildTriggerArea_2", L"6");
      }
      for (const auto& [subName, subString] : subs) {
        IFD::CSubParam sub;
        sub.Value = subName;
        sub.String = subString;
        // Value and string are both marked as set, because the empty string given to the
        // template's name is meant to count as present.
        sub.ValueSet = sub.StringSet = true;
        param->SubParams.push_back(sub);
      }
      m_link->AddOwnedParam(std::move(param));
    }
    AddArea(1, IFD::TriggerListView, {m_link});
    AddArea(5, IFD::TriggerLeftMouseClickPopupMenu,
            {if3dtest::MakeLink(L"popup_menu", {{L"menu_item_callback_1", 0, 0, L"chat_to_buddy"},
                                                {L"menu_item_display_1", 0, 0, L"Chat"},
                                                {L"menu_item_callback_2", 0, 0, L"blocked_buddy_add_as_buddy"},
                                                {L"menu_item_display_2", 0, 0, L"Add"}})});
    AddArea(6, IFD::TriggerLeftMouseClick, {if3dtest::MakeLink(L"buddy_goto_home_room")});
    CManager::GetInstance()->DoCreateBuddies(m_view, m_definition.get());
    Panel().DoCreateBuddiesInterface();
  }
  void AddArea(unsigned id, IFD::TriggerType type, std::vector<boost::shared_ptr<IFD::CLink>> links) {
    if3dtest::AddStackedArea(*m_definition, id, type, std::move(links));
  }
  static CBuddiesInterface& Panel() { return *CBuddiesInterface::GetInstance(); }
  // Reads the rows from the link's entries in order. The width parameter is not an entry and is
  // passed over.
  std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    for (const auto& param : m_link->Params)
      if (param->Value == L"entry") rows.push_back(param->String);
    return rows;
  }
  // The event is handled before the call returns, so a test may look at the rows straight away.
  // Without a nickname the parameter is left out instead of being sent empty.
  static void Dispatch(std::int32_t id, std::initializer_list<std::pair<const wchar_t*, std::int32_t>> ints,
                       const wchar_t* nick = nullptr) {
    auto event = std::make_unique<Vekra::CHLEvent>(id);
    for (const auto& [name, value] : ints) event->AddParamInt(name, value);
    if (nick != nullptr) event->AddParamString(L"Nickname", nick);
    CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(event), L"test", __LINE__);
  }
  // List state 1 puts the user among the buddies, 2 among the blocked, and 0 removes the user. A
  // user with blockedBy set is shown in the blocked section even with state 1.
  static void Buddy(std::int32_t id, const wchar_t* nick, bool online, int listState, bool blockedBy = false) {
    Dispatch(Vekra::Buddy_ListUpdate,
             {{L"UserId", id}, {L"IsOnline", online}, {L"LastLoginTime", 100}, {L"ListState", listState},
              {L"IsBlockedBy", blockedBy}},
             nick);
  }

  HWND m_view = nullptr;
  std::unique_ptr<IFD::CInterfaceMgr> m_definition;
  boost::shared_ptr<IFD::CLink> m_link;
};

TEST_F(BuddiesInterfaceTest, NoBuddiesShowTheMessageRowsInOrder) {
  Build();
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"buddy_empty", L"buddy_empty", L"buddy_empty",
                                               L"buddy_no_buddy_message_1", L"buddy_no_buddy_message_2",
                                               L"buddy_no_buddy_message_3", L"buddy_no_buddy_message_4",
                                               L"buddy_empty", L"buddy_no_buddy_message_5",
                                               L"buddy_no_buddy_message_6"}));
  // Ten rows and the width make 11. If the templates had stayed in the link, the count would be
  // higher.
  EXPECT_EQ(m_link->GetParamCount(), 11u) << "the templates left the link; the width stays";
}

TEST_F(BuddiesInterfaceTest, SectionsInNameOrderWithTheirOwnAreas) {
  Build();
  // The order of arrival differs from the order shown: bob (4) is sent before Bob (3) but comes
  // after him in the list.
  Buddy(4, L"bob", true, 1);
  Buddy(3, L"Bob", true, 1);
  Buddy(8, L"alice", false, 1);
  Buddy(9, L"mal", true, 1, true);
  Buddy(2, L"eve", false, 2);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"buddy_online_title", L"Bob", L"bob", L"buddy_empty",
                                               L"buddy_offline_title", L"alice", L"buddy_empty",
                                               L"buddy_blocked_title", L"eve", L"mal"}));
  // The argument decides whether those who have blocked the user are counted: Bob and bob make 2,
  // and mal, who is online, makes 3.
  EXPECT_EQ(Panel().CountOnline(false), 2);
  EXPECT_EQ(Panel().CountOnline(true), 3);
  EXPECT_EQ(Panel().CountOffline(false), 1);
  EXPECT_EQ(Panel().CountBlocked(), 2);
  EXPECT_TRUE(Panel().IsBlockedBy(9));
  // Being on the blocked list is not the same as blocking: eve has list state 2 but did not send
  // the blocked-by flag.
  EXPECT_FALSE(Panel().IsBlockedBy(2));
  EXPECT_FALSE(Panel().IsBlockedBy(77));

  // Each row has a popup area and a home-room area of its own carrying the buddy's id.
  CBuddyInterfaceData* bob = nullptr;
  // The pointer leads into the panel's own data. It is read again after the online update below,
  // but must not be used once buddy 4 has been removed.
  ASSERT_TRUE(Panel().GetBuddies().Get(4, bob));
  ASSERT_NE(bob->childTriggerArea, 0u);
  ASSERT_NE(bob->secondChildTriggerArea, 0u);
  EXPECT_NE(bob->childTriggerArea, bob->secondChildTriggerArea);
  const IFD::CTriggerArea* popupArea = m_definition->GetTriggerArea(bob->childTriggerArea);
  ASSERT_NE(popupArea, nullptr);
  boost::shared_ptr<IFD::CLink> popup;
  ASSERT_TRUE(popupArea->FindLink(L"popup_menu", popup));
  std::wstring id;
  // Params[0] is the first menu item's callback and Params[1] its display text. The id is attached
  // to the callback, and once more to the link as a parameter of its own.
  EXPECT_TRUE(if3dtest::HasSubParam(*popup->Params[0], L"buddy_id", &id));
  EXPECT_EQ(id, L"4");
  EXPECT_FALSE(if3dtest::HasSubParam(*popup->Params[1], L"buddy_id"));
  IFD::Param param;
  ASSERT_TRUE(popup->FindParam(L"buddy_id", param));
  EXPECT_EQ(param.String, L"4");
  boost::shared_ptr<IFD::CLink> home;
  ASSERT_NE(m_definition->GetTriggerArea(bob->secondChildTriggerArea), nullptr);
  ASSERT_TRUE(m_definition->GetTriggerArea(bob->secondChildTriggerArea)->FindLink(L"buddy_goto_home_room", home));
  ASSERT_TRUE(home->FindParam(L"buddy_id", param));
  EXPECT_EQ(param.String, L"4");
  // The template areas are untouched; five buddies hold ten areas.
  ASSERT_TRUE(m_definition->GetTriggerArea(5)->FindLink(L"popup_menu", popup));
  // The two callbacks and two texts are still all there is, so the buddy_id went to the clones and
  // not to the template.
  EXPECT_EQ(popup->GetParamCount(), 4u);
  // Three areas from Build and two for each of the five buddies: 3 + 5 * 2 = 13.
  EXPECT_EQ(m_definition->TriggerAreas.size(), 13u);

  // Online state: login time 0 changes the online flag only.
  Dispatch(Vekra::Buddy_OnlineState, {{L"UserId", 4}, {L"IsOnline", 0}, {L"LastLoginTime", 0}});
  EXPECT_FALSE(bob->online);
  // The event carried 0, but the 100 sent with the first update is kept.
  EXPECT_EQ(bob->lastLoginTime, 100u);
  // With bob offline the online section is its title, Bob and an empty row, so the offline title
  // moves up to index 3.
  EXPECT_EQ(Rows()[3], L"buddy_offline_title");

  // Removed: its areas go, the chat says so; an unknown id changes nothing.
  const int rebuilds = Panel().GetRebuildCount();
  // List state 0 for an id that is not in the list must cause neither a rebuild nor a chat line.
  Buddy(77, L"ghost", false, 0);
  EXPECT_EQ(Panel().GetRebuildCount(), rebuilds);
  EXPECT_TRUE(g_buddyLines.empty());
  Buddy(4, L"bob", false, 0);
  EXPECT_FALSE(Panel().IsBuddy(4));
  EXPECT_EQ(g_buddyLines, std::vector<std::wstring>{L"bob has been removed from the buddy list."});
  // Both areas of the removed row are gone: 13 - 2 = 11.
  EXPECT_EQ(m_definition->TriggerAreas.size(), 11u);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"buddy_online_title", L"Bob", L"buddy_empty", L"buddy_offline_title",
                                               L"alice", L"buddy_empty", L"buddy_blocked_title", L"eve", L"mal"}))
      << "the last place is still shown after a removal";

  // Released: the list is forgotten with the buddies, and a refresh builds nothing.
  Panel().DoReleaseList();
  // The count is taken after the release, so that the comparison covers the refresh alone.
  const int released = Panel().GetRebuildCount();
  Panel().DoRefresh();
  EXPECT_EQ(Panel().GetRebuildCount(), released);
  EXPECT_EQ(Panel().GetBuddies().GetCount(), 0u);
}

TEST_F(BuddiesInterfaceTest, QuestionsShowOneAtATimeAndTheirAnswersPost) {
  Build();
  Dispatch(Vekra::Buddy_Receive_Request, {{L"UserId", 12}}, L"ann");
  // One rebuild came from Build and one from the request.
  EXPECT_EQ(Panel().GetRebuildCount(), 2);
  const std::vector<std::wstring> asked{L"Add ann ?", L"      yes", L"      no", L"      block"};
  EXPECT_EQ(Rows(), asked) << "a question replaces the no-buddy rows";

  Dispatch(Vekra::Buddy_Receive_Request, {{L"UserId", 13}}, L"ben");
  EXPECT_EQ(Panel().GetRebuildCount(), 2) << "a second request waits";
  EXPECT_EQ(Rows(), asked);

  EXPECT_FALSE(Panel().DoAnswerCurrent(0)) << "the title row answers nothing";
  // Answers are chosen by row, with the title as row 0, so 3 is the block answer.
  EXPECT_TRUE(Panel().DoAnswerCurrent(3));
  // The answer is posted and not dispatched, so it reaches the listener only when the due events
  // are processed.
  CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_buddyPosted, (std::vector<std::pair<std::int32_t, std::int32_t>>{{Vekra::Buddy_AddToBlocked, 12}}));
  // Answering the first question brings up the one that was waiting, without a further request.
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Add ben ?", L"      yes", L"      no", L"      block"}));
}

TEST(BuddyQuestionTest, AnswersPostByKindAndUserId) {
  g_buddyPosted.clear();
  // This test runs without the fixture, so it adds its own listeners and drops them with the event
  // manager at the end.
  for (std::int32_t id : {Vekra::Buddy_AddToBuddies, Vekra::Buddy_Remove, Vekra::Buddy_AddToBlocked})
    CHLEventsMgr::GetInstance()->AddListener(&HearBuddyEvent, id);
  for (std::uint32_t userId : {5u, 0u}) {
    CBuddyInterfaceQuestion question;
    question.userId = userId;
    for (std::int32_t kind : {0, 1, 2}) {
      CBuddyInterfaceAnswer answer;
      answer.value = kind;
      question.DoAnswer(answer);
    }
  }
  CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  // Six answers give four events: user 5 gets one for each kind, while for user 0 only kind 1, the
  // removal, is posted.
  EXPECT_EQ(g_buddyPosted, (std::vector<std::pair<std::int32_t, std::int32_t>>{{Vekra::Buddy_AddToBuddies, 5},
                                                                          {Vekra::Buddy_Remove, 5},
                                                                          {Vekra::Buddy_AddToBlocked, 5},
                                                                          {Vekra::Buddy_Remove, 0}}));
  CHLEventsMgr::DestroyInstance();
}

}  // namespace
