#include "program/main_view_wiring.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/history_drop_down.h"
#include "app/party_chat.h"
#include "controller/interface_comm_layer.h"
#include "dialogs/history_manager.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"

namespace {

std::vector<CString> g_mainViewChatLines;
int g_dropDownRefreshes = 0;

void CountDropDownRefresh(Vekra::CHLEvent*) { ++g_dropDownRefreshes; }

std::unique_ptr<Vekra::CHLEvent> PartyNotification(std::int32_t type) {
  auto event = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_UserGroupNotification);
  (void)event->AddParamInt(L"NotifyType", type);
  return event;
}

class MainViewWiring : public testing::Test {
protected:
  void SetUp() override {
    g_mainViewChatLines.clear();
    g_dropDownRefreshes = 0;
  }
  void TearDown() override {
    SetAppPartyChatServices({});
    SetHistoryChangedHook(nullptr);
    CHistoryManager::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    Vekra::CGroups::DestroyInstance();
  }
};

TEST_F(MainViewWiring, OnlyAChatNotificationBecomesAChatLineAndOnlyOnce) {
  AppPartyChatServices chat;
  chat.addGroupChatLine = [](const CString& line) { g_mainViewChatLines.push_back(line); };
  SetAppPartyChatServices(std::move(chat));

  auto line = PartyNotification(Vekra::NotifyType_NewChatMessage);
  (void)line->AddParamInt(L"FromId", 7);
  (void)line->AddParamInt(L"ToId", -6);
  (void)line->AddParamInt(L"WhisperState", 0);
  (void)line->AddParamString(L"TxtMsg", L"hello there");
  OnGroupNotificationForMainView(line.get());
  ASSERT_EQ(g_mainViewChatLines.size(), 1u);
  EXPECT_EQ(g_mainViewChatLines[0], CString(L"hello there"));

  // The party questions and the players list answer the other types; the main view stays out.
  for (std::int32_t type : {Vekra::NotifyType_GroupListChange, Vekra::NotifyType_MemberChange,
                            Vekra::NotifyType_LeaderRequest, Vekra::NotifyType_TakeLeadership,
                            Vekra::NotifyType_NewUserJoined}) {
    auto other = PartyNotification(type);
    (void)other->AddParamString(L"TxtMsg", L"not a line");
    OnGroupNotificationForMainView(other.get());
  }
  Vekra::CHLEvent otherId(Vekra::HLE_TypingInSearch);
  (void)otherId.AddParamInt(L"NotifyType", Vekra::NotifyType_NewChatMessage);
  OnGroupNotificationForMainView(&otherId);
  OnGroupNotificationForMainView(nullptr);
  EXPECT_EQ(g_mainViewChatLines.size(), 1u);
}

TEST_F(MainViewWiring, TheDropDownListKeepsTheHistorysOrderTargetsAndPlaces) {
  CHistoryManager& history = *CHistoryManager::GetInstance();
  ASSERT_TRUE(history.AddCityFromXml(2, CHistoryCity::kTypeCity, L"", 41, L"Harbour", false));
  ASSERT_TRUE(history.AddPlaceFromXml(501, 1, L"Fish market", L"tip"));
  ASSERT_TRUE(history.AddPlaceFromXml(502, 2, L"Lighthouse", L"tip"));
  ASSERT_TRUE(history.AddCityFromXml(1, CHistoryCity::kTypeVillage, L"https://rooms.test/a.vvl", 0, L"Attic", true));

  const std::vector<HistoryListEntry> entries = HistoryListOf(history);
  ASSERT_EQ(entries.size(), history.GetCityCount());
  ASSERT_EQ(entries.size(), 2u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CHistoryCity& city = *history.GetCity(i);
    const HistoryListEntry& entry = entries[i];
    EXPECT_EQ(entry.name, city.GetDisplayName());
    EXPECT_FALSE(entry.heading.IsEmpty());
    ASSERT_EQ(entry.places.size(), city.GetPlaceCount());
    for (std::size_t p = 0; p < entry.places.size(); ++p) {
      EXPECT_EQ(entry.places[p].name, *city.GetPlaceName(p));
      EXPECT_EQ(entry.places[p].quadId, *city.GetPlaceQuadId(p));
    }
    if (city.GetType() == CHistoryCity::kTypeCity) {
      EXPECT_EQ(entry.cityId, 41);
      EXPECT_TRUE(entry.url.IsEmpty());
      EXPECT_FALSE(entry.adult);
      EXPECT_EQ(entry.places.size(), 2u);
    } else {
      EXPECT_EQ(entry.cityId, 0);
      EXPECT_EQ(entry.url, CString(L"https://rooms.test/a.vvl"));
      EXPECT_TRUE(entry.adult);
      EXPECT_TRUE(entry.places.empty());
    }
  }
}

TEST_F(MainViewWiring, AChangedHistoryAsksTheOpenDropDownToRebuildOnce) {
  InstallMainViewWiring();
  EXPECT_TRUE(CommLayerLinks.toolbarSetAtAirport);
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  events->AddListener(&CountDropDownRefresh, Vekra::HistoryDropDownRefresh);
  CHistoryManager& history = *CHistoryManager::GetInstance();
  history.RebuildMenu();
  events->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_dropDownRefreshes, 1);
  history.Clear();
  events->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_dropDownRefreshes, 2);
}

}  // namespace
