// The 3D interface manager of the main view: its slots and groups, the high-level events that
// open and close its windows, and the link commands of its interfaces (posted events, their
// delays and parameters, through the real event manager on a manual clock).
#include "if3d/interface_manager.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <chrono>
#include <thread>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "city/group_object_map.h"
#include "if3d/buddies_interface.h"
#include "if3d/dialog.h"
#include "if3d/edit_box.h"
#include "if3d/group_chat.h"
#include "if3d/manager.h"
#include "if3d/progress_bar.h"
#include "if3d/progress_control.h"
#include "if3d/strings.h"
#include "ifd/interfaces3d.h"
#include "ifd/items.h"
#include "net/res_utils.h"
#include "net/universe.h"
#include "platform/gdi/gdiplus.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "city/screen.h"
#include "city/world.h"
#include "tests/if3d/cache_res_man.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Vekra::CHLEvent;
using Vekra::CHLEventsMgr;

// One delivered event as the recorder saw it. params holds "Name=value " pieces with a blank after
// each, so expected texts end in a blank too.
struct Heard {
  std::int32_t id;
  std::int64_t atMs;  // after the start of the test
  std::wstring params;
};
// Globals, because the listener is a plain function and has no test object to store into.
std::vector<Heard> g_heard;
std::int64_t g_start = 0;

// Notes an event with those of the listed parameters it carries. They are written in the order of
// this list, not in the order they were set, so an expected text must read "JoinHere=0
// JoinWithoutAsking=0 ".
void Listen(CHLEvent* event) {
  std::wstring params;
  for (const wchar_t* name : {L"UserId", L"SatId", L"SortOrder", L"IsNext", L"PaletteSortOrder", L"RemoveFromMemory",
                              L"CloseAll", L"JoinHere", L"JoinWithoutAsking", L"Url", L"TooltipType"}) {
    auto value = event->GetParam(name);
    if (!value) continue;
    // The start value tells whether the parameter could be read as a number. "UserId" 7 becomes
    // "UserId=7 ", while an address leaves -12345 standing and is written as text. A real value of
    // -12345 would be taken for text.
    std::int32_t number = -12345;
    CString text;
    (void)event->GetParamInt(name, &number);
    (void)event->GetParamString(name, &text);
    params += std::wstring(name) + L"=" + (number != -12345 ? std::to_wstring(number) : text.str()) + L" ";
  }
  g_heard.push_back({event->GetId(), Vekra::HLEventClockNow() - g_start, params});
}

// What the hooks answer and what they were asked to do. Tests change the flags while running, and
// the hooks read them at each call, so no hook has to be set again.
struct HookLog {
  bool inGroup = false;
  bool hasOwnAvatar = false;
  int releases = 0;
  std::vector<std::wstring> lines;
  CString urlTarget;
};
HookLog g_log;

class InterfaceManagerTest : public testing::Test {
protected:
  // Starts each test with an empty record, hooks that answer from g_log, and the recorder on the
  // events. The hooks are set before a test first asks for the interface manager.
  void SetUp() override {
    g_heard.clear();
    g_log = HookLog{};
    g_start = Vekra::HLEventClockNow();
    InterfaceManagerHooks hooks;
    hooks.isInGroup = [] { return g_log.inGroup; };
    hooks.hasOwnAvatar = [] { return g_log.hasOwnAvatar; };
    hooks.releaseAvatarData = [] { ++g_log.releases; };
    // Only player 7 has names. The nick name has a blank and an ampersand, which the home address
    // test needs for its encoding, and it differs from the player name "Seven", so a test can tell
    // which hook was used.
    hooks.memberNickName = [](std::int32_t id) { return id == 7 ? CString(L"a b&c") : CString(); };
    hooks.findPlayerName = [](std::int32_t id, CString& name) {
      if (id != 7) return false;
      name = L"Seven";
      return true;
    };
    hooks.setUrlLoadTarget = [](const CString& url) { g_log.urlTarget = url; };
    SetInterfaceManagerHooks(hooks);
    // Chat lines land in g_log.lines, where tests can read them without a chat window.
    CGroupChat::GetInstance()->SetDetachedLineSink(
        [](const CString& line) { g_log.lines.emplace_back(line.GetString()); });
    CVekSettings* settings = CVekSettings::GetInstance();
    m_savedFolder = settings->GetText(VS_ProgramFolder);
    // Points the program folder at a path that should not exist, so that interface files installed
    // on the machine cannot change the results. Tests that need files set a folder of their own,
    // and TearDown puts the saved one back.
    settings->SetText(VS_ProgramFolder, CString(L"/nonexistent-vek-program/"));
    // The recorder listens to each id from 0 to HLE_MAX - 1, so an event that a test did not
    // expect shows up in g_heard as well.
    for (int id = 0; id < Vekra::HLE_MAX; ++id) Mgr().AddListener(&Listen, id);
  }
  // The interface manager goes before the chat, the drawn interfaces, the definitions and the
  // event manager that it works with. The queued counts are separate from the event manager and
  // are reset apart, or events left waiting here would count in the next test.
  void TearDown() override {
    C3DInterfaceManager::DestroyInstance();
    CGroupChat::DestroyInstance();
    IF3D::CManager::DestroyInstance();
    IFD::CInterfaces3D::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    ResetHLEventQueuedCounts();
    SetInterfaceManagerHooks({});
    CVekSettings::GetInstance()->SetText(VS_ProgramFolder, m_savedFolder);
  }

  static CHLEventsMgr& Mgr() { return *CHLEventsMgr::GetInstance(); }
  // The first call creates the manager. Some tests call this without using the result, just so
  // that the manager exists before an event is dispatched.
  static C3DInterfaceManager& Ifm() { return *C3DInterfaceManager::GetInstance(); }
  // Moves the manual clock, then delivers what has come due. Pump(0) delivers events that were
  // posted without a delay; an event posted for 10 ms needs the pumps to add up to 10.
  void Pump(std::uint64_t advanceMs) {
    clock.AdvanceMs(advanceMs);
    Mgr().ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  }
  // At once; what the listener heard of the event itself is forgotten.
  void Deliver(std::int32_t id) {
    CHLEvent event(id);
    Mgr().DispatchEvent(&event);
    // Drops what was heard during the dispatch. Events that a handler posted are still in the
    // queue and are heard at a later Pump.
    g_heard.clear();
  }
  // Clicks the named link of an interface with the given parameters (name, string).
  static void Click(const wchar_t* linkName, const std::vector<std::pair<std::wstring, std::wstring>>& params = {}) {
    auto link = boost::make_shared<IFD::CLink>();
    link->SetName(linkName);
    for (const auto& [name, value] : params) {
      IFD::Param param;
      param.SetValue(name.c_str());
      param.SetString(value.c_str());
      link->AddParam(param);
    }
    // The callback takes its data as an untyped pointer to a shared pointer of exactly this type,
    // so the link is first put into such a variable. It has to live until the call returns.
    boost::shared_ptr<IFD::CLink> data = link;
    const auto id = static_cast<std::int32_t>(IF3D::CStrings::GetInstance()->GetLinkId(linkName));
    OnIFManagerEvent(id, &data, id, nullptr, 0);
  }
  std::vector<std::int32_t> HeardIds() const {
    std::vector<std::int32_t> ids;
    for (const Heard& heard : g_heard) ids.push_back(heard.id);
    return ids;
  }

  // The clock is declared before the object that puts it in use, so it is constructed first and
  // destroyed last. Both exist before SetUp runs, so g_start is already taken from the manual
  // clock.
  plat::ManualClock clock{1'000'000};
  plat::ScopedClock useClock{clock};
  CString m_savedFolder;
};

// Follows the open slots through a series of calls, each building on the state left by the one
// before. Slots 5 and 3 share group 0, where opening one closes the other; slot 7 is in another
// group and stays.
TEST_F(InterfaceManagerTest, SlotsCloseTheirGroupAndReopenNothing) {
  C3DInterfaceManager& ifm = Ifm();
  EXPECT_TRUE(ifm.DoOpenInterface(5));
  EXPECT_TRUE(ifm.DoOpenInterface(3));
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(5)) << "one page of group 0 at a time";
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(3));
  EXPECT_TRUE(ifm.DoOpenInterface(3)) << "an open slot reports true";
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(3));
  EXPECT_TRUE(ifm.DoOpenInterface(7));
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(3)) << "another group stays";

  // 8 and 9 exclude each other and report false (their own builders open them).
  EXPECT_FALSE(ifm.DoOpenInterface(8));
  // For slots 8 and 9 the answer false does not mean that nothing happened: the slot is marked
  // open. Slot 14 also answers false but stays closed, so the return value alone does not tell the
  // two apart.
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(8));
  EXPECT_FALSE(ifm.DoOpenInterface(9));
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(9));
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(8));
  EXPECT_FALSE(ifm.DoOpenInterface(14));
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(14));
  EXPECT_FALSE(ifm.DoOpenInterface(16));

  // Closing group 0 takes slot 3 with it and leaves slot 7 open.
  ifm.DoCloseInterfaceGroup(0);
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(3));
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(7));
}

TEST_F(InterfaceManagerTest, DownloadedSplashOpensOncePerDownload) {
  C3DInterfaceManager& ifm = Ifm();
  EXPECT_FALSE(ifm.DoOpenInterface(0)) << "no splash downloaded";
  // Creates the splash definition without any content. That is enough for the manager to have one,
  // though not enough to build a window from.
  ifm.AddSplashResource(0, nullptr);
  ASSERT_NE(ifm.GetSplashDefinition(), nullptr);
  Deliver(Vekra::HLE_Int_CitySplashDownloaded);
  EXPECT_TRUE(ifm.IsCitySplashDownloaded());
  // The definition holds no text: the parse fails, and the flag is used up all the same.
  EXPECT_FALSE(ifm.DoOpenInterface(0));
  // The downloaded flag was true just before the attempt. It is spent by the attempt itself, not
  // by success, so the same download cannot be tried twice.
  EXPECT_FALSE(ifm.IsCitySplashDownloaded());
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(0));
}

TEST_F(InterfaceManagerTest, CityRequestsDestroyTheSplashOrOpenTheLoadingPage) {
  C3DInterfaceManager& ifm = Ifm();
  ifm.AddSplashResource(0, nullptr);
  // The id is kept before the request, because afterwards the manager has no definition left to
  // ask. It then shows that the definition is gone from the common store as well.
  const unsigned splashId = ifm.GetSplashDefinition()->GetId();
  Deliver(Vekra::HLE_RequestCity);
  EXPECT_EQ(ifm.GetSplashDefinition(), nullptr);
  EXPECT_EQ(IFD::CInterfaces3D::GetInstance()->GetInterfaceMgr(splashId), nullptr);

  ifm.AddSplashResource(0, nullptr);
  EXPECT_TRUE(ifm.DoOpenInterface(6));
  // Unlike the city request above, the village request keeps the splash definition. It opens slot
  // 5, which closes slot 6.
  Deliver(Vekra::HLE_RequestVillage);
  EXPECT_NE(ifm.GetSplashDefinition(), nullptr);
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(5));
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(6)) << "the loading page replaces the ready page";
}

TEST_F(InterfaceManagerTest, AvatarWindowsHoldBackRemovalAndTheWelcome) {
  C3DInterfaceManager& ifm = Ifm();
  ifm.DoOpenAvatarSelectWindow();
  EXPECT_TRUE(ifm.IsAvatarSelectWindowOpen());
  // Opening the window may itself release avatar data, so the count is taken now and later checks
  // compare with it.
  const int releasesAtOpen = g_log.releases;
  Deliver(Vekra::HLE_Int_RemoveResources);
  EXPECT_EQ(g_log.releases, releasesAtOpen) << "nothing removed while the window is shown";
  // Tests both sides of the 5000 ms limit: nothing at 4999, the event at 5000. The handler posts
  // the removal again because the window is still open.
  Pump(4999);
  EXPECT_TRUE(g_heard.empty());
  Pump(1);
  EXPECT_EQ(HeardIds(), std::vector<std::int32_t>{Vekra::HLE_Int_RemoveResources}) << "re-posted after 5000 ms";

  g_heard.clear();
  // With the selection window open the request for the main options is put off too, and heard
  // again 100 ms later.
  Deliver(Vekra::ShowMainOptions);
  Pump(100);
  EXPECT_EQ(HeardIds(), std::vector<std::int32_t>{Vekra::ShowMainOptions});

  // Closed with removal: the window goes and the removal runs 5000 ms later.
  g_heard.clear();
  ifm.DoCloseAvatarSelectWindow(true);
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(8));
  Pump(5000);
  ASSERT_FALSE(g_heard.empty());
  // Just the last event is checked. The main options request put off above may also come due
  // within these 5000 ms.
  EXPECT_EQ(g_heard.back().id, Vekra::HLE_Int_RemoveResources);
  EXPECT_EQ(g_log.releases, releasesAtOpen) << "the opening's clearing is not yet followed by a fetch";
  // Fetching the data is what makes a removal count again. Until then the data is regarded as
  // already cleared, so the removals before this line left the number of releases unchanged.
  ifm.DoEnsureAvatarData();
  Deliver(Vekra::HLE_Int_RemoveResources);
  EXPECT_EQ(g_log.releases, releasesAtOpen + 1) << "after the fetch a removal clears again";

  // During avatar creation the welcome waits too, asking again every 100 ms.
  ifm.DoOpenAvatarCreateWindow();
  ASSERT_TRUE(ifm.IsAvatarCreateWindowOpen());
  g_heard.clear();
  Deliver(Vekra::ShowMainOptions);
  Pump(99);
  EXPECT_TRUE(g_heard.empty());
  Pump(1);
  EXPECT_EQ(HeardIds(), std::vector<std::int32_t>{Vekra::ShowMainOptions});
  Pump(100);
  EXPECT_EQ(HeardIds(), (std::vector<std::int32_t>{Vekra::ShowMainOptions, Vekra::ShowMainOptions}));
  // The request has now come back twice and the window is still closed, so it keeps waiting for as
  // long as avatar creation is open.
  EXPECT_FALSE(ifm.IsMainOptionsWindowOpen());
  ifm.DoCloseAvatarCreateWindow(true, false);
}

// The windows' resources come from the resource cache: a holder that has some keeps them unless
// refreshed; the welcome window asks under the current quad's id and refreshes each time.
TEST_F(InterfaceManagerTest, WindowResourcesAreFetchedFromTheCache) {
  vektest::CacheResMan cache;
  // The cache holds one resource of each of two type codes and notes what it is asked for; that
  // list is how the test tells a fetch from a resource already held.
  cache.Hold(20015, 1, "<Interface/>", true);
  cache.Hold(20016, 2, "picture", false);
  IFD::CInterfaceMgr* welcome = IFD::CInterfaces3D::GetInstance()->CreateInterfaceMgr(IFD::IFGeneric);
  ASSERT_NE(welcome, nullptr);
  ASSERT_TRUE(welcome->GetRMI()->SetResourceTypeSet(11, true));
  const ResourceType xml = FindResourceTypeByCode(20015);

  // A null resource manager is accepted, even with refresh requested, and nothing is fetched. The
  // list of requests below then holds one entry, from the second call.
  C3DInterfaceManager::DoFetchInterfaceResources(nullptr, 0, 0, xml, welcome, true);
  C3DInterfaceManager::DoFetchInterfaceResources(&cache, 4, 5, xml, welcome, false);
  EXPECT_EQ(cache.asked, (std::vector<std::tuple<LONG, LONG, LONG>>{{4, 5, 20015}}));
  EXPECT_EQ(welcome->GetRMI()->GetResourceCount(xml), 1);
  C3DInterfaceManager::DoFetchInterfaceResources(&cache, 4, 5, xml, welcome, false);
  EXPECT_EQ(cache.asked.size(), 1u) << "held already: nothing asked";
  C3DInterfaceManager::DoFetchInterfaceResources(&cache, 4, 5, xml, welcome, true);
  EXPECT_EQ(cache.asked.size(), 2u);
  // A refresh replaces the held resource: two requests were made, yet the count is still 1.
  EXPECT_EQ(welcome->GetRMI()->GetResourceCount(xml), 1) << "refreshed, not doubled";

  cache.asked.clear();
  InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
  // Changes two hooks and keeps the rest, by starting from a copy of those set in SetUp. The id 77
  // must then appear as the first number of each request.
  hooks.hasCurrentQuad = [] { return true; };
  hooks.currentQuadId = [] { return std::int32_t(77); };
  SetInterfaceManagerHooks(hooks);
  Ifm().SetResourceManager(&cache);
  Ifm().DoOpenMainOptions();
  EXPECT_TRUE(Ifm().IsMainOptionsWindowOpen());
  // The xml is asked for again although the definition already holds it, which shows the refresh.
  // The second number is 0 here, where the direct calls above passed 5.
  EXPECT_EQ(cache.asked, (std::vector<std::tuple<LONG, LONG, LONG>>{{77, 0, 20015}, {77, 0, 20016}}));
  EXPECT_EQ(welcome->GetRMI()->GetResourceCount(FindResourceTypeByCode(20016)), 1);
}

// The conditions are added one at a time. An alpha of 255 is fully shown and 0 hidden; the own
// avatar stays at 255 until the user is in a group and also has an avatar.
TEST_F(InterfaceManagerTest, AvatarVisibilityNeedsAGroupAndAnOwnAvatar) {
  C3DInterfaceManager& ifm = Ifm();
  Deliver(Vekra::HLE_Int_AvatarHide);
  EXPECT_EQ(ifm.GetOwnAvatarAlpha(), 255) << "not in a group";
  g_log.inGroup = true;
  Deliver(Vekra::HLE_Int_AvatarHide);
  EXPECT_EQ(ifm.GetOwnAvatarAlpha(), 255) << "no own avatar";
  g_log.hasOwnAvatar = true;
  Deliver(Vekra::HLE_Int_AvatarHideToggle);
  EXPECT_EQ(ifm.GetOwnAvatarAlpha(), 0);
  // The second toggle returns to 255, so the event works from the current state and needs no
  // parameter.
  Deliver(Vekra::HLE_Int_AvatarHideToggle);
  EXPECT_EQ(ifm.GetOwnAvatarAlpha(), 255);
  Deliver(Vekra::HLE_Int_AvatarHideOthers);
  EXPECT_EQ(ifm.GetOthersAvatarAlpha(), 0);
}

// ---- link commands ----

struct LinkCase {
  // One row of the table: the link to click, its parameters, whether the user is in a group, and
  // the events expected. Time and parameters are compared for the last event alone; the earlier
  // ones are checked by id and order.
  const wchar_t* link;
  std::vector<std::pair<std::wstring, std::wstring>> params;
  bool inGroup;
  std::vector<std::int32_t> events;  // in delivery order
  std::int64_t lastAtMs;             // when the last of them arrives
  std::wstring lastParams;
};

TEST_F(InterfaceManagerTest, LinkCommandsPostTheirEvents) {
  using namespace Vekra;
  // Some links appear twice to show what stops them: group_send_invite posts nothing outside a
  // group, item_sortorder "x3" is not a number, and a player_id of 0 names nobody. An empty event
  // list also means that nothing came within the whole waiting time.
  const std::vector<LinkCase> cases = {
      {L"group_create", {}, false, {HLE_Int_CreateGroupRequest}, 10, L""},
      {L"group_send_invite", {}, true, {HLE_Int_ShowInvitationDlg}, 10, L""},
      {L"group_send_invite", {}, false, {}, 0, L""},
      {L"join_random", {}, false, {HLE_Int_JoinRandom}, 50, L"JoinHere=0 JoinWithoutAsking=0 "},
      {L"main_options_close", {}, false, {HideMainOptionsWnd, HLE_Int_JoinRandom}, 0,
       L"JoinHere=1 JoinWithoutAsking=0 "},
      {L"group_switch", {}, false, {GoToOtherGroup}, 0, L""},
      {L"group_become_leader", {}, false, {}, 0, L""},
      {L"group_follow", {}, true, {HLE_Int_StopOrStartFollowing}, 10, L""},
      {L"avatar_style_item", {{L"item_sortorder", L"3"}, {L"style_next", L""}}, false, {HLE_Int_AvatarStyleChange}, 10,
       L"SortOrder=3 IsNext=1 "},
      {L"avatar_style_item", {{L"item_sortorder", L"x3"}}, false, {}, 0, L""},
      {L"avatar_color_item", {{L"item_sortorder", L"2"}, {L"colorpalette_sortorder", L"0"}}, false, {}, 0, L""},
      {L"avatar_random", {}, false, {HLE_Int_CloseAvatarSelectWnd}, 0, L"RemoveFromMemory=1 "},
      {L"avatar_create_finish", {}, false, {HLE_Int_CloseAvatarCreateWnd}, 10, L"CloseAll=1 "},
      {L"change_avatar", {}, false, {HideMainOptionsWnd, HLE_Int_TryStopFollowing, HLE_Int_OpenAvatarSelectWnd}, 100,
       L""},
      {L"join_user", {{L"player_id", L"7"}}, false, {HLE_Int_JoinUser, GoToUser}, 1, L"UserId=7 "},
      {L"join_user", {{L"player_id", L"0"}}, false, {}, 0, L""},
      {L"join_buddy", {{L"buddy_id", L"9"}}, false, {GoToUser}, 0, L"UserId=9 "},
      {L"add_as_buddy", {{L"player_id", L"7"}}, false, {Buddy_AddToBuddies}, 0, L"UserId=7 "},
      {L"main_options_open_url", {{L"main_options_url", L"http://x/"}}, false, {HideMainOptionsWnd, OpenFileOrUrl}, 0,
       L"Url=http://x/ "},
      {L"buddies_hide", {}, false, {HLE_Int_HideBuddiesWnd}, 10, L""},
      {L"group_help", {}, false, {HLE_Int_GroupsHelp}, 10, L""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(std::string(plat::WideToUtf8(c.link)));
    g_heard.clear();
    g_log.inGroup = c.inGroup;
    // Times are counted from this click, not from the start of the test, so the rows can be moved
    // or extended freely.
    g_start = Vekra::HLEventClockNow();
    Click(c.link, c.params);
    // Steps by one millisecond up to 200, well past the longest expected delay of 100. A single
    // Pump(200) would deliver the same events but stamp them all with 200, and the check of
    // lastAtMs could not tell 10 from 50.
    for (std::int64_t ms = 0; ms <= 200; ms += 1) Pump(ms == 0 ? 0 : 1);
    EXPECT_EQ(HeardIds(), c.events);
    // Without events there is no last one, and back() must not be called on an empty list.
    if (c.events.empty()) continue;
    EXPECT_EQ(g_heard.back().atMs, c.lastAtMs);
    EXPECT_EQ(g_heard.back().params, c.lastParams);
  }
  // The lines are collected over the whole table, so this also shows that no other row wrote to
  // the chat. The one line comes from add_as_buddy, with the name that findPlayerName gives for
  // player 7.
  EXPECT_EQ(g_log.lines, std::vector<std::wstring>{L"You have invited Seven to be your buddy"});
}

// Both screenshot clicks happen before the queue is pumped. The second finds the first request
// still waiting and adds no other.
TEST_F(InterfaceManagerTest, ScreenshotPostsOnceAndTheCheckButtonToggles) {
  Click(L"post_screenshot");
  Click(L"post_screenshot");
  Pump(0);
  EXPECT_EQ(HeardIds(), std::vector<std::int32_t>{Vekra::HLE_Int_PostScreenShot});

  CVekSettings* settings = CVekSettings::GetInstance();
  const float before = settings->GetValue(VS_DontShowMainOptionsOnStart);
  Click(L"main_options_checkbutton");
  // The setting is a number used as a switch, so the opposite of 0 is 1 and the opposite of 1 is
  // 0. Testing against the value found makes the start value unimportant, and the second click
  // restores it.
  EXPECT_EQ(settings->GetValue(VS_DontShowMainOptionsOnStart), 1.0f - before);
  Click(L"main_options_checkbutton");
  EXPECT_EQ(settings->GetValue(VS_DontShowMainOptionsOnStart), before);
}

TEST_F(InterfaceManagerTest, HomeAddressTakesTheNickNameEncoded) {
  // Three rules in one address: %s takes the encoded name, where the blank becomes %20 and the
  // ampersand %26, %n stays as it is, and everything from the question mark on is cut off.
  EXPECT_EQ(FormatHomeUrl(CString(L"http://h/u/%s/%n?q"), CString(L"a b&c")), CString(L"http://h/u/a%20b%26c/%n"));
  // A letter outside ASCII is encoded by its UTF-8 bytes, so the single character becomes %C3%A9.
  EXPECT_EQ(FormatHomeUrl(CString(L"http://h/%s"), CString(L"\u00e9")), CString(L"http://h/%C3%A9"));
  // Cutting at the question mark leaves nothing here, so the result is empty. An empty nick name
  // gives an empty result too, even when the address has no place for a name.
  EXPECT_EQ(FormatHomeUrl(CString(L"?only"), CString(L"x")), CString());
  EXPECT_EQ(FormatHomeUrl(CString(L"http://h/"), CString()), CString());

  // The link takes its pattern from this universe parameter and the name from the memberNickName
  // hook for player 7. The finished address is handed to setUrlLoadTarget.
  CUniverse::GetInstance()->GetGeneralParams().SetParamByName(L"Gohome", L"http://h/u/%s/%n?q");
  Click(L"go_home", {{L"player_id", L"7"}});
  EXPECT_EQ(g_log.urlTarget, CString(L"http://h/u/a%20b%26c/%n"));
}

}  // namespace

namespace {

TEST_F(InterfaceManagerTest, ResourceReportCountsInThousandsAndTotals) {
  // Covers the grouping at its edges: three digits take no comma, 1000 is the first number with
  // one, and 0 is written as a single digit.
  EXPECT_EQ(FormatByteCount(1234567), CString(L"1,234,567"));
  EXPECT_EQ(FormatByteCount(123), CString(L"123"));
  EXPECT_EQ(FormatByteCount(1000), CString(L"1,000"));
  EXPECT_EQ(FormatByteCount(0), CString(L"0"));

  InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
  // The hook adds to the number it is given and answers for one label. Other labels leave the
  // count unchanged and so add nothing to the total.
  hooks.cityMemory = [](const wchar_t* label, LONGLONG* bytes) {
    if (std::wstring(label) == L"City/Village") *bytes += 1234567;
  };
  SetInterfaceManagerHooks(hooks);
  Ifm();  // registers the report's listener
  Deliver(Vekra::HLE_Int_LogInMemory);
  EXPECT_EQ(g_log.lines, (std::vector<std::wstring>{L"1,234,567 City / Village res mem", L"1,234,567 Total in res mem"}))
      << "no definition, no avatar data manager: the city line and the total";

  g_log.lines.clear();
  hooks.avatarDataMemory = [](const wchar_t*, LONGLONG* bytes) {
    *bytes += 1000;
    // Returning true is what makes the avatar line appear. Without this hook the first report had
    // no such line at all, not one with a zero.
    return true;
  };
  SetInterfaceManagerHooks(hooks);
  Ifm().AddSplashResource(0, nullptr);
  Deliver(Vekra::HLE_Int_LogInMemory);
  ASSERT_EQ(g_log.lines.size(), 4u);
  EXPECT_EQ(g_log.lines[0], L"0 Splash screen res mem");
  EXPECT_EQ(g_log.lines[1], L"1,000 Avatar res mem");
  // 0 for the empty splash, 1,000 for the avatars and 1,234,567 for the city add up to 1,235,567.
  // The splash gets a line although it holds nothing, because its definition exists.
  EXPECT_EQ(g_log.lines[3], L"1,235,567 Total in res mem");
}

TEST_F(InterfaceManagerTest, GroupsHelpNeedsTheProgramFolderAndThePage) {
  vektest::TempDir dir;
  CVekSettings* settings = CVekSettings::GetInstance();
  // The folder, then the page, are supplied step by step. The result stays empty until the folder
  // is set and the file exists in it.
  settings->SetText(VS_ProgramFolder, CString());
  EXPECT_EQ(GetGroupsHelpPage(), CString());
  // The setting is expected to end in a slash, since the page's relative path is put directly
  // behind it.
  const std::wstring folder = plat::Utf8ToWide(dir.path().string()) + L"/";
  settings->SetText(VS_ProgramFolder, CString(folder.c_str()));
  EXPECT_EQ(GetGroupsHelpPage(), CString()) << "no page";
  std::filesystem::create_directories(dir.path() / "help");
  std::ofstream(dir.path() / "help" / "groups_general.html") << "<html></html>";
  EXPECT_EQ(GetGroupsHelpPage(), CString((folder + L"help/groups_general.html").c_str()));
}

// The help opener may keep running (a viewer in the foreground): the program goes on at once, and
// the page the program ships is the one handed over.
TEST_F(InterfaceManagerTest, GroupsHelpDoesNotWaitForTheViewer) {
  vektest::TempDir dir;
  const std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path release = dir.path() / "release";
  const std::filesystem::path ended = dir.path() / "ended";
  // Stands in for the desktop's opener. It writes its first argument to "opened", waits until the
  // file "release" appears, and then creates "ended". Those files let the test see how far the
  // opener has come.
  vektest::WriteFile(bin / "xdg-open", "#!/bin/sh\necho \"$1\" > '" + (dir.path() / "opened").string() +
                                           "'\nwhile [ ! -f '" + release.string() + "' ]; do sleep 0.05; done\ntouch '" +
                                           ended.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir.path() / "program" / "help");
  std::filesystem::copy_file(vektest::SourceDir() / "data" / "help" / "groups_general.html",
                             dir.path() / "program" / "help" / "groups_general.html");
  CVekSettings::GetInstance()->SetText(
      VS_ProgramFolder, CString((plat::Utf8ToWide((dir.path() / "program").string()) + L"/").c_str()));
  // PATH may be unset, and a std::string must not be built from a null pointer. The old value is
  // kept to be restored; the test's own folder goes in front so that this xdg-open is found first.
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  // Should the call wait after all, the opener is let go so that the test ends (and fails).
  std::thread safety([&] {
    // Waits at most 400 times 50 ms, about 20 seconds, and stops early once the test has written
    // the file itself.
    for (int i = 0; i < 400 && !std::filesystem::exists(release); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vektest::WriteFile(release, "");
  });
  Ifm().DoShowGroupsHelp();
  // The opener cannot create "ended" before it is released, so if the file is there now, the call
  // came back only after the wait was broken off by the helper thread.
  EXPECT_FALSE(std::filesystem::exists(ended)) << "waited for the viewer";
  vektest::WriteFile(release, "");
  safety.join();
  ::setenv("PATH", savedPath.c_str(), 1);
  // Waits for the opener to finish before the temporary folder goes. "opened" is written before
  // the opener's loop, so it is complete by the time it is read.
  EXPECT_TRUE(vektest::WaitUntil([&] { return std::filesystem::exists(ended); }));
  EXPECT_NE(vektest::ReadFile(dir.path() / "opened").find("program/help/groups_general.html"), std::string::npos);
  CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString());
}

}  // namespace

namespace {

// One chat line passed to the sendChat hook. The target is a player id, or -6 for a line that goes
// to all; the comparison lets whole lists be checked at once.
struct Sent {
  std::int32_t target;
  std::wstring text;
  bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;

class GroupChatTest : public InterfaceManagerTest {
protected:
  void SetUp() override {
    // The base class has to run first, because the chat hooks are added to a copy of the hooks it
    // sets. Setting only the new ones would lose the answers from g_log.
    InterfaceManagerTest::SetUp();
    g_sent.clear();
    InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
    hooks.sendChat = [](std::int32_t target, const CString& text) { g_sent.push_back({target, text.GetString()}); };
    // The words are told apart by exact text: "wave" is an emote, and "/dance" is one the avatar
    // may not use. A line that matches neither is ordinary chat.
    hooks.isEmoteCommand = [](const CString& text) { return std::wstring(text.GetString()) == L"wave"; };
    hooks.isChatWordForbidden = [](const CString& text) { return std::wstring(text.GetString()) == L"/dance"; };
    hooks.emoteCommandWords = [](bool attitudes, std::vector<CString>& out) {
      if (attitudes) {
        out = {CString(L"/happy")};
      } else {
        out = {CString(L"/wave"), CString(L"/bow"), CString(L"/jump"), CString(L"/sit")};
      }
      return true;
    };
    SetInterfaceManagerHooks(hooks);
  }
  static CGroupChat& Chat() { return *CGroupChat::GetInstance(); }
};

TEST_F(GroupChatTest, TypedLinesFollowTheChatRules) {
  using Outcome = CGroupChat::SendOutcome;
  // The prompt of the edit box is not sent as chat. It is recognised in spite of the other letter
  // case and the blanks around it.
  EXPECT_EQ(Chat().DoSendChatLine(CString(L"  type HERE: ")), Outcome::Ignored);
  EXPECT_EQ(Chat().DoSendChatLine(CString(L"   ")), Outcome::Ignored);
  EXPECT_EQ(Chat().DoSendChatLine(CString(L" / ")), Outcome::ListedEmotes);
  // Command words are listed three to a line, so four actions take two lines and the fourth stands
  // alone. Actions and attitudes each have their own heading.
  EXPECT_EQ(g_log.lines, (std::vector<std::wstring>{L"here are all actions:", L"/wave, /bow, /jump", L"/sit",
                                                    L"here are all attitudes:", L"/happy"}));
  g_log.lines.clear();
  EXPECT_EQ(Chat().DoSendChatLine(CString(L"hello")), Outcome::NotInGroup);
  EXPECT_EQ(g_log.lines, std::vector<std::wstring>{CGroupChat::kNotInPartyLine});
  EXPECT_TRUE(g_sent.empty());

  g_log.inGroup = true;
  // This counts as a command, but nothing is sent for it: the list of sent lines below has no
  // "/dance".
  EXPECT_EQ(Chat().DoSendChatLine(CString(L"/dance")), Outcome::EmoteCommand) << "a word the avatar may not use";
  EXPECT_EQ(Chat().DoSendChatLine(CString(L" hello ")), Outcome::SentToAll);
  // Mode 0 with target 7 is a whisper to that player, and the caption takes the name. Mode 1, set
  // at the end, is the party, with the given text as the caption.
  Chat().DoSetRecipient(0, 7, CString(L"Seven"));
  EXPECT_EQ(Chat().GetCaption(), CString(L"To Seven"));
  EXPECT_EQ(Chat().DoSendChatLine(CString(L"wave")), Outcome::SentToAll) << "an emote in a whisper goes to all";
  EXPECT_EQ(Chat().DoSendChatLine(CString(L"psst")), Outcome::SentToTarget);
  // Lines go as typed, blanks and all.
  EXPECT_EQ(g_sent, (std::vector<Sent>{{-6, L" hello "}, {-6, L"wave"}, {7, L"psst"}}));

  Chat().DoSetRecipient(1, 0, CString(L"To party"));
  EXPECT_EQ(Chat().GetCaption(), CString(L"To party"));
  EXPECT_EQ(Chat().GetMode(), 1);
}

TEST_F(GroupChatTest, NameLinesAndRecipientLinks) {
  EXPECT_TRUE(CGroupChat::FormatNameLines({}).empty());
  // Three names fit on one line, joined by a comma and a blank. An empty list gives no line at
  // all, not an empty one.
  EXPECT_EQ(CGroupChat::FormatNameLines({CString(L"a"), CString(L"b"), CString(L"c")}),
            std::vector<CString>{CString(L"a, b, c")});

  g_log.inGroup = true;
  Click(L"chat_to_user", {{L"player_id", L"7"}});
  EXPECT_EQ(Chat().GetMode(), 0);
  EXPECT_EQ(Chat().GetTarget(), 7);
  Click(L"chat_to_world");
  EXPECT_EQ(Chat().GetCaption(), CString(L"To world"));
  // Sends the request to player 7 as a whisper and leaves the recipient set to the party, so the
  // next typed line does not go to that player by accident.
  Click(L"ask_for_help", {{L"player_id", L"7"}});
  EXPECT_EQ(g_sent, (std::vector<Sent>{{7, L"Please help me"}}));
  EXPECT_EQ(Chat().GetCaption(), CString(L"To party"));
  EXPECT_EQ(Chat().GetMode(), 1);

  Chat().DoMakeTransparent();
  EXPECT_EQ(Chat().GetInterfaceAlpha(), 50);
  Chat().DoMakeOpaque();
  EXPECT_EQ(Chat().GetInterfaceAlpha(), 255);
}

}  // namespace

namespace {

// Tries the menu rules as a plain function of link, player id, user state and player data, with no
// menu or window built.
TEST(GroupPopupMenuTest, ItemRulesFollowTheUserAndThePlayer) {
  using Rule = CGroupPopupMenu::ItemRule;
  CGroupPopupMenu::State out;
  out.ownId = 5;
  // Each state copies the one before, so all three share the own id 5, and the leader is also in a
  // group.
  CGroupPopupMenu::State in = out;
  in.inGroup = true;
  CGroupPopupMenu::State leader = in;
  leader.ownLeader = true;
  const CGroupPopupMenu::Player stranger;
  CGroupPopupMenu::Player buddy;
  buddy.buddy = true;
  // The stranger leaves this at its default and keeps both ignore_user and stop_ignore_user. With
  // the value 1 only the second is kept.
  buddy.ignored = 1;
  buddy.userDataFlag = true;
  // In the rows, player 5 is the user, 7 somebody else, and 0 stands for a menu opened without a
  // player. The states and players are held by reference, so they must outlive the table.
  struct Case {
    const wchar_t* link;
    std::int32_t player;
    const CGroupPopupMenu::State& state;
    const CGroupPopupMenu::Player& who;
    Rule rule;
  };
  const Case cases[] = {
      {L"group_send_invite", 0, out, stranger, Rule::Remove},
      {L"group_send_invite", 0, in, stranger, Rule::Keep},
      {L"join_random", 0, in, stranger, Rule::Remove},
      {L"group_become_leader", 0, out, stranger, Rule::Disable},
      {L"group_become_leader", 0, leader, stranger, Rule::Remove},
      {L"group_stop_leading", 0, in, stranger, Rule::Remove},
      {L"group_stop_leading", 0, leader, stranger, Rule::Keep},
      {L"group_stop_following", 0, leader, stranger, Rule::Remove},
      {L"hide_avatar", 0, in, stranger, Rule::Keep},
      {L"show_avatar", 0, in, stranger, Rule::Remove},
      {L"change_attitude", 0, in, stranger, Rule::FillEmotesAndStop},
      {L"change_action", 0, out, stranger, Rule::Remove},
      {L"chat_to_group", 0, out, stranger, Rule::FillChatTargetsAndStop},
      {L"customize_object", 0, in, stranger, Rule::Remove},
      // The own player: no join, buddy or whisper items.
      {L"join_user", 5, in, stranger, Rule::Remove},
      {L"add_as_buddy", 5, in, stranger, Rule::Remove},
      {L"chat_to_user", 5, in, stranger, Rule::Remove},
      {L"go_my_home", 5, in, stranger, Rule::Keep},
      {L"go_home", 5, in, stranger, Rule::Remove},
      // Another player.
      {L"join_user", 7, in, stranger, Rule::Keep},
      {L"add_as_buddy", 7, in, buddy, Rule::Remove},
      {L"ignore_user", 7, in, buddy, Rule::Remove},
      {L"stop_ignore_user", 7, in, buddy, Rule::Keep},
      {L"ignore_user", 7, in, stranger, Rule::Keep},
      {L"stop_ignore_user", 7, in, stranger, Rule::Keep},
      {L"ask_for_help", 7, in, stranger, Rule::Remove},
      {L"ask_for_help", 7, in, buddy, Rule::Keep},
      {L"go_my_home", 7, in, stranger, Rule::Remove},
      // Without "player_id" the menu goes, but "go_my_home" stays.
      {L"join_user", 0, in, stranger, Rule::HideMenuAndStop},
      {L"go_my_home", 0, in, stranger, Rule::Keep},
      {L"something_else", 0, in, stranger, Rule::Keep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.link) + " " + std::to_string(c.player));
    EXPECT_EQ(CGroupPopupMenu::DecideItem(CString(c.link), c.player, c.state, c.who), c.rule);
  }
}

}  // namespace

namespace {

// One call of the fadeAvatar hook, with the direction in "in": true for fading in, false for
// fading out.
struct Fade {
  std::int32_t player;
  float seconds;
  bool in;
  bool operator==(const Fade&) const = default;
};
std::vector<Fade> g_fades;

TEST_F(InterfaceManagerTest, FadesGiveWayToTheGroupsDistanceFade) {
  g_fades.clear();
  InterfaceManagerHooks hooks = GetInterfaceManagerHooks();
  // Player 1 is no member, 2 a member faded out by distance, 3 a member faded in.
  hooks.memberFadedIn = [](std::int32_t player) { return player == 1 ? -1 : player == 2 ? 0 : 1; };
  hooks.fadeAvatar = [](std::int32_t player, float seconds, bool in) { g_fades.push_back({player, seconds, in}); };
  SetInterfaceManagerHooks(hooks);
  // Creates the manager, since an event dispatched without it would reach no handler for the
  // fades.
  Ifm();
  // Dispatches at once instead of posting, so the hook has been called, or passed over, by the
  // time the next line runs.
  auto fade = [&](std::int32_t id, std::int32_t player, float seconds) {
    CHLEvent event(id);
    event.SetParamInt(L"PlayerID", player);
    event.SetParamFloat(L"Time", seconds);
    Mgr().DispatchEvent(&event);
  };
  fade(Vekra::HLE_Int_FadeAvatarIn, 1, 2.0f);
  fade(Vekra::HLE_Int_FadeAvatarIn, 2, 2.0f);
  fade(Vekra::HLE_Int_FadeAvatarIn, 3, 0.0f);
  fade(Vekra::HLE_Int_FadeAvatarOut, 3, 1.0f);
  fade(Vekra::HLE_Int_FadeAvatarOut, 2, 0.0f);
  // Two of the five fades get through. Player 1, no member, fades in over the full 2 seconds.
  // Player 2, already faded out by distance, may fade out but not in, and its time of 0 is raised
  // to 0.001. Player 3, faded in, is left alone both ways.
  EXPECT_EQ(g_fades, (std::vector<Fade>{{1, 2.0f, true}, {2, 0.001f, false}}));
}

}  // namespace

namespace {

// The groups window from its interface file under the program folder: opening it builds the
// interface on the view, and a real click on its "group_create" area reaches the manager's
// callback, which posts the request 10 ms later.
// A recording device under the world, and a view window the interfaces are built into; both go
// with the interface managers at the end.
class DeviceAndView {
public:
  // A method and not a constructor, because gtest's fatal assertions need a function returning
  // void. Callers wrap it in ASSERT_NO_FATAL_FAILURE, as a failure in here would otherwise end
  // only this call and not the test.
  void Make() {
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = d3d8test::WindowedParameters();
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, d3d8test::FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    C3DWorld::GetInstance()->SetDevice(device);
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      return DefWindowProcW(hwnd, message, wParam, lParam);
    };
    wc.lpszClassName = L"VekInterfaceManagerTestView";
    RegisterClassW(&wc);
    view = CreateWindowExW(0, L"VekInterfaceManagerTestView", L"", WS_OVERLAPPED, 0, 0, 64, 64, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(view, nullptr);
  }
  // Runs at the end of the test body, before the fixture's TearDown. The managers go while the
  // window and device still exist, then the window, then the world that was given the device, and
  // the device's own reference last but one. The null checks cover a Make that stopped halfway.
  ~DeviceAndView() {
    C3DInterfaceManager::DestroyInstance();
    IF3D::CManager::DestroyInstance();
    if (view != nullptr) DestroyWindow(view);
    C3DWorld::DestroyInstance();
    if (device != nullptr) device->Release();
    if (d3d != nullptr) d3d->Release();
  }

  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  HWND view = nullptr;
};

constexpr const char* kChatEditArea = R"(<TriggerArea Id="2" PosX="8" PosY="40" Width="48" Height="16">
    <Trigger Type="EditBox" ActionId="0"><Link Name="group_chat_edit">
      <Param Value="default_text" TextId="1"/><Param Value="selected_text" TextId="1"/>
      <Param Value="default_image" ImageId="1"/><Param Value="selected_image" ImageId="2"/>
    </Link></Trigger>
  </TriggerArea>
)";

// Writes interface/<file> under the folder: the fixture interface (a button over 8-56 x 8-32) of
// that Type (null: a generic one) with a second trigger area below it, over 8-56 x 40-56 (by
// default the chat's edit box).
void WriteInterfaceFile(const std::filesystem::path& folder, const char* file, const char* type,
                        const char* secondArea = kChatEditArea) {
  // Builds a resource file from the fixture xml as resource 1 of type 20003 and two textures of
  // type 20004. Texture 1 is red and texture 2 green.
  std::filesystem::create_directories(folder / "interface");
  ResUtils writer;
  ASSERT_TRUE(writer.SetHeader(77, 6));
  auto xml = std::make_unique<CompleteResourceCPS>();
  xml->type = 20003;
  xml->id = 1;
  std::string text = vektest::ReadFile(vektest::FixturePath("if3d/interface.xml"));
  // Replaces the 11 characters of "<Interface ", with their blank, by the same tag carrying a
  // Type. If the tag were not in the fixture, find would give npos and replace would throw, so a
  // changed fixture shows at once.
  if (type != nullptr) text.replace(text.find("<Interface "), 11, "<Interface Type=\"" + std::string(type) + "\" ");
  // Goes in just before the first action, which puts the new area after the areas that the fixture
  // already has.
  text.insert(text.find("<Action "), secondArea);
  xml->SetData(text.data(), static_cast<LONG>(text.size()));
  ASSERT_TRUE(writer.AddResourceCopy(*xml));
  for (const auto& [id, png] : {std::pair{1, "if3d/red16.png"}, std::pair{2, "if3d/green16.png"}}) {
    const std::string bytes = vektest::ReadFile(vektest::FixturePath(png));
    CompleteResourceCPS texture;
    texture.type = 20004;
    texture.id = id;
    texture.SetData(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_TRUE(writer.AddResourceCopy(texture));
  }
  ASSERT_TRUE(writer.Save(plat::Utf8ToWide((folder / "interface" / file).string()), 77, false, 0));
}

// The slash at the end belongs to the setting: file names are put directly behind it.
void UseProgramFolder(const std::filesystem::path& folder) {
  const std::wstring text = plat::Utf8ToWide(folder.string()) + L"/";
  CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString(text.c_str()));
}

TEST_F(InterfaceManagerTest, GroupsWindowFromItsFileAnswersAClickAndTakesTheEnterKey) {
  // A device, so that the chat's edit box gets its fonts and faces.
  DeviceAndView made;
  ASSERT_NO_FATAL_FAILURE(made.Make());
  IDirect3DDevice8* device = made.device;
  HWND view = made.view;
  vektest::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteInterfaceFile(dir.path(), "if_groups.ife", "GroupChat"));
  UseProgramFolder(dir.path());
  // The view comes before the show event, because the window is built into it when it opens.
  Ifm().SetViewWindow(view);
  EXPECT_FALSE(InterfaceTakesEnter()) << "the window is not shown";
  Deliver(Vekra::HLE_Int_ShowGroupsWnd);
  EXPECT_TRUE(Ifm().IsGroupsWindowOpen());
  ASSERT_NE(IF3D::CManager::GetInstance()->GetInterfaceMgrByType(IFD::IFGroupChat), nullptr);
  ASSERT_EQ(C3DInterfaceDialog::GetFocusControl(), nullptr);
  // This is more than a question: when the groups window is shown and nothing has the focus, it
  // gives the focus to the chat's edit box. The checks before and after it show the change.
  EXPECT_TRUE(InterfaceTakesEnter());
  boost::shared_ptr<IF3D::CEditBox> edit;
  IF3D::CManager::GetInstance()->GetTriggerEditBoxByType(edit, IFD::IFGroupChat, L"group_chat_edit");
  ASSERT_TRUE(edit);
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), edit->GetControl()) << "the Enter goes to the chat's edit box";
  // Takes the focus away again, so that the click below starts from the same state as an ordinary
  // one.
  C3DInterfaceDialog::KillFocus();

  SendMessageW(view, WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
  SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
  SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
  // The real click must go through the manager's callback with its delay: silent at 9 ms, the
  // request at 10 ms.
  Pump(9);
  EXPECT_TRUE(g_heard.empty());
  Pump(1);
  EXPECT_EQ(HeardIds(), std::vector<std::int32_t>{Vekra::HLE_Int_CreateGroupRequest});

  Deliver(Vekra::HLE_Int_HideGroupsWnd);
  EXPECT_FALSE(Ifm().IsGroupsWindowOpen());
  EXPECT_FALSE(InterfaceTakesEnter());

  // The still behind the avatar windows is released with its materials, and may be taken again.
  InterfaceManagerHooks own;
  // Fills a separate set of hooks that is called directly here. It is not installed, so the
  // fixture's hooks stay in use.
  FillInterfaceManagerOwnHooks(own);
  own.clearFullScreenPicture();
  // Clearing must not create the screen object just to find that it has nothing to clear.
  EXPECT_FALSE(C3DScreenCurrent::HasInstance()) << "nothing made to be cleared";
  Gdiplus::Bitmap still(64, 32);
  C3DScreenCurrent* screen = C3DScreenCurrent::GetInstance();
  screen->SetImage(device, &still);
  screen->m_captureShown = true;
  ASSERT_NE(screen->GetUpperMaterialId(), 0u);
  own.clearFullScreenPicture();
  // Clearing drops both materials and the shown flag but keeps the object, which the test destroys
  // itself at the end.
  EXPECT_EQ(screen->GetUpperMaterialId(), 0u);
  EXPECT_EQ(screen->GetLowerMaterialId(), 0u);
  EXPECT_FALSE(screen->m_captureShown);
  C3DScreenCurrent::DestroyInstance();
}

// The windows the main view's cursor asks about, by number, as the mouse moves over the real
// windows built from their files; each row acts, moves the mouse and lists what each number
// answers (S shown, F a text field under the mouse).
TEST_F(InterfaceManagerTest, NumberedWindowsAnswerShownAndTheTextFieldUnderTheMouse) {
  DeviceAndView made;
  ASSERT_NO_FATAL_FAILURE(made.Make());
  vektest::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteInterfaceFile(dir.path(), "if_groups.ife", "GroupChat"));
  ASSERT_NO_FATAL_FAILURE(WriteInterfaceFile(dir.path(), "if_buddies.ife", "Buddies"));
  ASSERT_NO_FATAL_FAILURE(WriteInterfaceFile(dir.path(), "if_loadingprogress.ife", nullptr));
  UseProgramFolder(dir.path());
  Ifm().SetViewWindow(made.view);
  C3DInterfaceManager& ifm = Ifm();

  // The field point lies in the second area, x 8 to 56 and y 40 to 56, and the button point in the
  // first, y 8 to 32. The third point is still inside the 64 by 64 view but in neither area.
  const POINT field{30, 48}, button{30, 20}, outside{60, 62};
  struct Row {
    const char* step;
    std::function<void()> act;
    POINT mouse;
    std::string answers;
  } rows[] = {
      {"nothing open", [] {}, field, ""},
      {"groups shown", [this] { Deliver(Vekra::HLE_Int_ShowGroupsWnd); }, field, "1:SF"},
      {"over its button", [] {}, button, "1:S"},
      {"outside its controls", [] {}, outside, "1:S"},
      // The groups window (layer 4000) lies over the buddies window (3700) and takes the mouse.
      {"buddies shown too", [this] { Deliver(Vekra::HLE_Int_ShowBuddiesWnd); }, field, "5:S 1:SF"},
      // Hidden, it no longer keeps the mouse from the window below.
      {"groups hidden", [this] { Deliver(Vekra::HLE_Int_HideGroupsWnd); }, field, "5:SF"},
      // Covered, the buddies' field keeps its hover: a dialog below hears only that the mouse left it.
      {"loading progress over it", [&ifm] { ifm.DoShowLoadingProgress(); }, field, "5:SF 6:SF"},
      {"away and back", [&made] { SendMessageW(made.view, WM_MOUSEMOVE, 0, MAKELPARAM(200, 200)); }, field,
       "5:S 6:SF"},
      {"loading progress hidden", [&ifm] { ifm.DoHideLoadingProgress(); }, field, "5:SF"},
      {"avatar selection", [&ifm] { ifm.DoOpenAvatarSelectWindow(); }, field, "5:SF 4:S"},
      {"avatar creation instead", [&ifm] { ifm.DoOpenAvatarCreateWindow(); }, field, "5:SF 3:S"},
      {"both avatar windows closed",
       [&ifm] {
         ifm.DoCloseAvatarCreateWindow(true, false);
         ifm.DoCloseAvatarSelectWindow(true);
       },
       field, "5:SF"},
      {"buddies hidden", [this] { Deliver(Vekra::HLE_Int_HideBuddiesWnd); }, field, ""},
  };
  // The rows form one story: each starts with the windows that the row before left open, so they
  // cannot be reordered or run alone.
  for (const Row& row : rows) {
    row.act();
    SendMessageW(made.view, WM_MOUSEMOVE, 0, MAKELPARAM(row.mouse.x, row.mouse.y));
    std::string answers;
    // This order fixes the order in the answer text, which is why window 5 stands before window 1
    // in "5:S 1:SF". The numbers 0, 2, 7 and -1 are asked as well and must add nothing.
    for (int number : {5, 1, 4, 3, 6, 0, 2, 7, -1}) {
      const bool shown = ifm.IsInterfaceWindowShownByNumber(number);
      const bool field = ifm.IsTextFieldUnderMouseInWindow(number);
      // Windows with neither answer are left out, so an empty text means that no number reports a
      // window or a field.
      if (!shown && !field) continue;
      if (!answers.empty()) answers += " ";
      answers += std::to_string(number) + ":" + (shown ? "S" : "") + (field ? "F" : "");
    }
    EXPECT_EQ(answers, row.answers) << row.step;
  }

  // The controller's state 6 as the click routing last told it.
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  EXPECT_FALSE(live->IsControllerInState6());
  live->SetControllerInState6(true);
  EXPECT_TRUE(live->IsControllerInState6());
  live->SetControllerInState6(false);
  EXPECT_FALSE(live->IsControllerInState6());
}

// The loading page's bar: the view opens the loading page, then marks it (slot 12), and the load's
// progress in percent moves the bar of the link "loading_progress" until the bar is hidden.
TEST_F(InterfaceManagerTest, TheMarkedLoadingPageCarriesTheProgressBar) {
  DeviceAndView made;
  ASSERT_NO_FATAL_FAILURE(made.Make());
  vektest::TempDir dir;
  UseProgramFolder(dir.path());
  Ifm().SetViewWindow(made.view);
  C3DInterfaceManager& ifm = Ifm();
  // Looks the bar up anew at each call and gives null when there is no control. A pointer kept
  // from before would not notice that the bar was dropped.
  const auto bar = [&ifm]() -> C3DProgressBar* {
    const boost::shared_ptr<IF3D::CProgressControl> control = ifm.GetLoadingProgressControl();
    return control ? control->GetControl() : nullptr;
  };

  // Without its file the mark leaves slot 12 closed and the progress goes nowhere.
  ifm.DoShowLoadingProgress();
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(12));
  // Must pass without effect, since no bar exists yet.
  ifm.SetLoadingProgress(50);

  ASSERT_NO_FATAL_FAILURE(WriteInterfaceFile(dir.path(), "if_loading.ife", "SplashPage"));
  ASSERT_NO_FATAL_FAILURE(WriteInterfaceFile(dir.path(), "if_loadingprogress.ife", nullptr,
                                             R"(<TriggerArea Id="2" PosX="8" PosY="40" Width="48" Height="16">
    <Trigger Type="Progress" ActionId="0"><Link Name="loading_progress">
      <Param Value="default_text" TextId="1"/><Param Value="selected_text" TextId="1"/>
      <Param Value="default_image" ImageId="1"/><Param Value="selected_image" ImageId="2"/>
    </Link></Trigger>
  </TriggerArea>
)"));
  EXPECT_TRUE(ifm.DoOpenInterface(5));
  EXPECT_TRUE(IF3D::CManager::GetInstance()->HasSplash()) << "the loading page was built from its file";
  ifm.DoShowLoadingProgress();
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(12));
  // Slot 12 does not close slot 5, unlike two pages of group 0.
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(5)) << "the bar lies over the loading page";
  EXPECT_TRUE(ifm.IsInterfaceWindowShownByNumber(6));
  C3DProgressBar* shown = bar();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetFraction(), 0.0f);
  ifm.SetLoadingProgress(40);
  // The progress comes in percent and the bar keeps a fraction, so 40 becomes 0.4.
  EXPECT_FLOAT_EQ(shown->GetFraction(), 0.4f);
  // Marked again while open: the same bar, its value kept.
  ifm.DoShowLoadingProgress();
  EXPECT_EQ(bar(), shown);
  EXPECT_FLOAT_EQ(shown->GetFraction(), 0.4f);

  ifm.DoHideLoadingProgress();
  EXPECT_FALSE(ifm.IsInterfaceSlotOpen(12));
  EXPECT_TRUE(ifm.IsInterfaceSlotOpen(5));
  // From here on the test asks through bar() and no longer uses the pointer in shown, since that
  // bar has been dropped.
  EXPECT_EQ(bar(), nullptr);
  ifm.SetLoadingProgress(90);  // the dropped bar is not reached

  // The next load's mark builds a fresh bar from its start.
  ifm.DoShowLoadingProgress();
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->GetFraction(), 0.0f);
}

}  // namespace

namespace {

TEST_F(InterfaceManagerTest, OwnHooksAnswerPartnersBuddiesAndPlayers) {
  InterfaceManagerHooks hooks;
  FillInterfaceManagerOwnHooks(hooks);
  // A whisper received and a line whispered both make a recent partner; six push the least used out.
  hooks.recordWhisperName(9, L"Nine");
  // Used twice, so partner 3 outranks partner 9, who was recorded once.
  hooks.rememberPartner(3, L"Three");
  hooks.rememberPartner(3, L"Three");
  // With 9 and 3 these four make six partners, one more than are kept. The least used of the older
  // ones, 9, has to go, which leaves 3, 20, 21, 22 and 23.
  for (std::int32_t id : {20, 21, 22, 23}) hooks.recordWhisperName(id, L"x");
  std::vector<std::pair<std::int32_t, CString>> partners;
  hooks.recentPartners(partners);
  std::vector<std::int32_t> ids;
  for (const auto& partner : partners) ids.push_back(partner.first);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{3, 20, 21, 22, 23})) << "ascending ids, the used one kept";
  CString name;
  EXPECT_TRUE(hooks.findPartnerName(3, name));
  EXPECT_EQ(name, L"Three");
  EXPECT_FALSE(hooks.findPartnerName(9, name));

  // Buddies and players are looked up through different hooks, so each kind gets its own entry and
  // one unknown id: 45 for buddies, 8 for players.
  CBuddiesInterface::GetInstance()->DoUpdateBuddy(44, true, 0, L"Buddy", 1, false);
  EXPECT_TRUE(hooks.findBuddyName(44, name));
  EXPECT_EQ(name, L"Buddy");
  EXPECT_FALSE(hooks.findBuddyName(45, name));

  EXPECT_FALSE(hooks.findPlayerName(7, name)) << "no players yet";
  // The list takes a shared pointer, so the player is made as one and can be held by both the test
  // and the list.
  auto player = boost::make_shared<CGroupPlayer>();
  player->userId = 7;
  player->name = L"Seven";
  (void)Ifm().GetPlayers().AddShared(player);
  EXPECT_TRUE(hooks.findPlayerName(7, name));
  EXPECT_EQ(name, L"Seven");
  EXPECT_FALSE(hooks.findPlayerName(8, name));

  // The fixture's TearDown does not cover these two singletons, so they are destroyed here and the
  // buddy does not reach later tests.
  CBuddiesInterface::DestroyInstance();
  CGroupObjectMap::DestroyInstance();
}

}  // namespace
