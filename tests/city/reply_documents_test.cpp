// Reply documents read by the real XML parser into a city: content changes, URL commands, user
// groups (only from a universe server), the sniffing of village replies and the document kinds
// of resources.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "city/background_music.h"
#include "city/city.h"
#include "city/city3d.h"
#include "city/city_xml_errors.h"
#include "city/quad_area_db.h"
#include "city/reply_documents.h"
#include "city/skin_table.h"
#include "city/village.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "core/xml_names.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"

namespace {

// The program's tables, as start-up registers them.
struct Tables {
  Tables() { RegisterCityXmlNameTables(); }
};

// What the join hook was last called with. The count tells a call with empty values from no call
// at all.
struct JoinCall {
  std::wstring address, name;
  int port = 0, groupId = 0, joinUid = 0;
  int count = 0;
};
JoinCall g_join;

// The current juke box's id and its tracks' (URL, sort order); id 0 without a current one.
std::pair<std::uint32_t, std::vector<std::pair<std::wstring, int>>> CurrentJukeBox() {
  // Copies the values out of the box, so a result stays as it was when a later document replaces
  // or empties that box.
  std::pair<std::uint32_t, std::vector<std::pair<std::wstring, int>>> result;
  boost::weak_ptr<Vekra::CJukeBox> weak;
  if (!Vekra::CMusicMgr::GetInstance()->GetCurrentJukeBox(&weak)) return result;
  const boost::shared_ptr<Vekra::CJukeBox> box = weak.lock();
  result.first = box->GetId();
  for (const auto& track : box->GetTracks()) result.second.emplace_back(track->url.GetString(), track->sortKey);
  return result;
}

// Runs documents through the real parser into a city and a reply reader that belong to the test.
// The parser's document reader, the hooks, the skin table and the music manager are shared by the
// whole program, so SetUp points them at this test and TearDown undoes that.
class ReplyDocumentsTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_join = JoinCall{};
    SetCityReplyHooks({[](const CString& address, std::uint16_t port, const CString& name, std::int32_t groupId,
                          std::int32_t joinUid) {
      // The count on the right is read before the assignment replaces the record, so it goes up by
      // one for each call. The hook passes the port before the name, while the record holds the
      // name first.
      g_join = {address.GetString(), name.GetString(), port, groupId, joinUid, g_join.count + 1};
    }});
    Vekra::CMusicMgr::GetInstance()->Clear();
    CCityDocumentReader& reader = GetCityDocumentReader();
    reader.SetTargetObject(&city);
    reader.SetReplyTarget(&city, &replies);
    CVekXMLParser::SetDocumentReader(&reader);
  }
  void TearDown() override {
    // The city and the replies are destroyed after TearDown; the shared reader must not keep
    // pointers to them beyond that.
    CVekXMLParser::SetDocumentReader(nullptr);
    GetCityDocumentReader().SetTargetObject(nullptr);
    GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
    SetCityReplyHooks({});
    SetXmlDocumentKind(kXmlDocumentKindNone);
    CSkinTable::GetInstance()->Clear();
    Vekra::CMusicMgr::GetInstance()->Clear();
  }
  // The document kind has to be set before the parser runs, because it selects the table of
  // element names. The result tells whether the text could be parsed, not whether its content was
  // applied: a rejected content change still returns true.
  bool Parse(int kind, const std::string& text) {
    // The skip switch is global, and a value left by an earlier reply could keep the change from
    // being read.
    if (kind == kXmlDocumentKindContentChange) SkipContentChanges = false;
    SetXmlDocumentKind(kind);
    const bool ok = CVekXMLParser::GetInstance()->ParseBuffer(text);
    SetXmlDocumentKind(kXmlDocumentKindNone);
    return ok;
  }

  // Declared first, so that the name tables are registered before the city and the reply reader
  // are constructed.
  Tables tables;
  CCity city;
  CReplyDocumentReader replies;
};

const char kChange[] = R"(<?xml version="1.0"?>
<ContentChange ContentListTimestamp="5" Timestamp="9">
  <Skin SkinId="3" IsNew="1" URL="http://pages.test/three.html" Width="256" Height="128" Timestamp="77"/>
  <QuadContentChange QuadId="1" SkinId="3" DisplayName="New name" TUX="0.1" TUY="0.2" TVX="0.3" TVY="0.4">
    <WindowCat WindowCategoryId="4" SortOrder="1"/>
  </QuadContentChange>
  <QuadContentChange QuadId="2" DisplayName="Two"/>
</ContentChange>)";

// Quad 1 and skin 3 exist before the document arrives and quad 2 does not. The document therefore
// has to update the one and create the other.
TEST_F(ReplyDocumentsTest, ContentChangeAppliesOnlyANewTimestamp) {
  city.GetOrCreateQuad(1);
  city.FinishQuad();
  CSkinInfo& skin = CSkinTable::GetInstance()->Add(3);
  skin.flags = kSkinFlagInTexture | kSkinFlagMarked;
  // The list timestamp equals the document's 5 and the content timestamp 8 is below its 9, so the
  // change is accepted and 9 is stored.
  replies.contentListTimestamp = 5;
  replies.contentTimestamp = 8;
  ASSERT_TRUE(Parse(kXmlDocumentKindContentChange, kChange));
  EXPECT_FALSE(replies.contentChangeRejected);
  EXPECT_EQ(replies.contentTimestamp, 9);
  // The skin's new timestamp makes the loaded page outdated: the loaded and marked flags go, and
  // the refresh flag takes their place.
  EXPECT_EQ(skin.flags & (kSkinFlagInTexture | kSkinFlagMarked | kSkinFlagRefresh), kSkinFlagRefresh);
  ASSERT_NE(city.FindQuad(1), nullptr);
  EXPECT_EQ(city.FindQuad(1)->displayName, CString(L"New name"));
  EXPECT_FLOAT_EQ(city.FindQuad(1)->tvx, 0.3f);
  EXPECT_EQ(city.FindQuad(1)->skinId, 3);
  // The category with SortOrder 1 is found at index 0.
  EXPECT_EQ(city.FindQuad(1)->categories[0], 4);
  ASSERT_NE(city.FindQuad(2), nullptr);
  // Quad 2 now exists, yet the list of changed quads names quad 1 alone.
  EXPECT_EQ(replies.ChangedQuads(), std::vector<int>{1});

  // The same timestamp again, even with the list timestamp matching: nothing of it applies.
  skin.flags = kSkinFlagInTexture;
  std::string again = kChange;
  again.replace(again.find("New name"), 8, "Renamed!");
  ASSERT_TRUE(Parse(kXmlDocumentKindContentChange, again));
  EXPECT_TRUE(replies.contentChangeRejected);
  EXPECT_EQ(skin.flags, kSkinFlagInTexture);
  EXPECT_EQ(city.FindQuad(1)->displayName, CString(L"New name"));
  // A rejected document neither adds to the list of the earlier one nor empties it.
  EXPECT_EQ(replies.ChangedQuads(), std::vector<int>{1});
}

// One document feeds two places: the command and its groups go into the reply reader's record, the
// juke box into the shared music manager, where it becomes the current one.
TEST_F(ReplyDocumentsTest, UrlCommandGroupsAndJukeBoxes) {
  const char text[] = R"(<?xml version="1.0"?>
<URLCommand URL="http://u.test/" GotoWebViewURL="http://g.test/" Message="hello" TakeSelectQuadGroupTour="1">
  <SelectQuad QuadId="7"/>
  <SelectQuadGroup DisplayName="Group" SortOrder="2" SelectQuadGroupId="5">
    <SelectQuad QuadId="8" SortOrder="1" DisplayName="Eight"/>
  </SelectQuadGroup>
  <JukeBox Id="12"><JukeBoxTrack SortOrder="3" URL="http://music.test/a.mp3"/><JukeBoxTrack SortOrder="4" URL=""/></JukeBox>
</URLCommand>)";
  // Read as a village reply: the village table does not know the root, the command table does.
  ASSERT_TRUE(Parse(kXmlDocumentKindVillage, text));
  const CUrlCommandRecord& r = replies.urlCommand;
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.url, CString(L"http://u.test/"));
  EXPECT_EQ(r.gotoWebViewUrl, CString(L"http://g.test/"));
  EXPECT_EQ(r.message, CString(L"hello"));
  EXPECT_EQ(r.takeSelectQuadGroupTour, 1);
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].groupId, 5);
  ASSERT_EQ(r.groups[0].quads.size(), 1u) << "a SelectQuad before any group is ignored";
  EXPECT_EQ(r.groups[0].quads[0].quadId, 8);
  const auto box = CurrentJukeBox();
  EXPECT_EQ(box.first, 12u);
  ASSERT_EQ(box.second.size(), 1u) << "a track without URL adds nothing";
  EXPECT_EQ(box.second[0].second, 3);
}

// The village is a single shared object that the fixture does not reset, so the test clears it at
// the start and again at the end.
TEST_F(ReplyDocumentsTest, VillageDocumentFillsTheVillageAndItsContentAreas) {
  CVillage& village = *CVillage::GetInstance();
  village.Clear();
  // The document mixes entries that count with ones that must leave no trace: a second content for
  // quad 12, a content without URL, and areas that lie outside the content of quad 12.
  ASSERT_TRUE(Parse(kXmlDocumentKindVillage, R"(<?xml version="1.0"?>
<Village TemplateCityId="4294967295" LanguageId="2" DefaultQuadId="12" IsAdult="2" DisplayName="Den" RefreshURL=" " UID="5000000000" RoomID="7">
  <Content QuadId="12" URL="http://c.test/12" ContentWidth="800" ContentHeight="600" DisplayName="Twelve">
    <Area shape="rect" coords="0,0,10,10" Type="Music"><Media URL="http://m.test/1.mp3" SortOrder="1"/></Area>
    <Area shape="Rect" coords="20,20,30,30"/>
  </Content>
  <Content QuadId="12" URL="http://c.test/second"/>
  <Content QuadId="13"><Area shape="rect" coords="0,0,1,1"/></Content>
  <Area shape="rect" coords="0,0,1,1"/>
  <JukeBox Id="3"/><JukeBoxTrack URL="http://m.test/t.mp3" SortOrder="2"/>
  <Object3D ObjectKeyID="9" UID="11" DisplayName="Hall" ViewDistance="2"/>
  <Object3D ObjectKeyID="4" UID="12" DisplayName="Porch"/>
</Village>)"));
  EXPECT_TRUE(GetCityXmlFlags().villageRead);
  EXPECT_TRUE(GetCityXmlFlags().villageRefresh) << "a refresh URL of one blank";
  // The highest unsigned 32-bit number must not turn negative or be cut off; the UID of 5000000000
  // below does not fit into 32 bits at all.
  EXPECT_EQ(village.m_templateCityId, 4294967295u);
  EXPECT_EQ(village.m_isAdult, 0) << "IsAdult 2";
  EXPECT_EQ(village.m_uid, 5000000000u);
  EXPECT_EQ(village.m_displayName, CString(L"Den"));
  ASSERT_EQ(village.GetContents().size(), 1u) << "the first content of a quad stays; one without URL is not kept";
  const CVillageContent& content = *village.GetContents().at(12);
  EXPECT_EQ(content.url, CString(L"http://c.test/12"));
  EXPECT_EQ(content.contentWidth, 800u);
  ASSERT_NE(content.areaManagerId, 0u);
  boost::shared_ptr<CQuadAreaMgr> manager;
  // The content holds just the id of its area manager; the areas themselves are kept in the shared
  // database and are reached through that id.
  ASSERT_TRUE(CQuadAreaMgrDB::GetInstance()->GetManagers().GetShared(content.areaManagerId, manager));
  // The two areas inside the first content of quad 12 count, the ones in quad 13 and directly
  // under the village do not. "Rect" is accepted like "rect".
  EXPECT_EQ(manager->GetAreas().GetCount(), 2u);
  CQuadArea* first = nullptr;
  ASSERT_TRUE(manager->GetAreas().GetFirst(first));
  EXPECT_EQ(first->GetActionKind(), 2) << "Music";
  EXPECT_EQ(first->GetSources().size(), 1u);
  const auto box = CurrentJukeBox();
  EXPECT_EQ(box.first, 3u);
  // In this document the track follows its JukeBox as a sibling and is not nested in it, so it
  // goes to the box that was opened last.
  ASSERT_EQ(box.second.size(), 1u);
  // Each Object3D is a room under its ObjectKeyID.
  EXPECT_EQ(village.RoomCount(), 2u);
  // Room 9 comes first in the document, but the first key is the lowest, 4.
  EXPECT_EQ(village.GetFirstRoomKey(), 4);
  CString room;
  ASSERT_TRUE(village.GetRoomDisplayName(9, room));
  EXPECT_EQ(room, CString(L"Hall"));
  village.Clear();
}

TEST_F(ReplyDocumentsTest, AJukeBoxElementStartsItsBoxAfresh) {
  // Box 5 gets a track, box 2 gets one, then box 5 is named again. The last element makes box 5
  // current, without its old track, and the count stays at two because the id was already there.
  ASSERT_TRUE(Parse(kXmlDocumentKindVillage, R"(<?xml version="1.0"?>
<Village><JukeBox Id="5"/><JukeBoxTrack URL="http://m.test/a.mp3" SortOrder="1"/>
<JukeBox Id="2"/><JukeBoxTrack URL="http://m.test/b.mp3" SortOrder="1"/><JukeBox Id="5"/></Village>)"));
  auto box = CurrentJukeBox();
  EXPECT_EQ(box.first, 5u);
  EXPECT_TRUE(box.second.empty()) << "box 5 was replaced by an empty one";
  EXPECT_EQ(Vekra::CMusicMgr::GetInstance()->GetJukeBoxCount(), 2u);
  // Id 0 has no box of its own: the lowest id is selected.
  ASSERT_TRUE(Parse(kXmlDocumentKindUrlCommand, R"(<?xml version="1.0"?><URLCommand><JukeBox Id="0"/></URLCommand>)"));
  box = CurrentJukeBox();
  EXPECT_EQ(box.first, 2u);
  ASSERT_EQ(box.second.size(), 1u);
  EXPECT_EQ(box.second[0].first, L"http://m.test/b.mp3");
}

TEST_F(ReplyDocumentsTest, UserGroupJoinsOnlyFromAUniverseServer) {
  const char text[] = R"(<?xml version="1.0"?><UserGroup IP="127.0.0.1" Port="7100" GroupName="Walkers" GroupId="31" JoinUid="99"/>)";
  // The origin is set before the parse because the join is decided while the element is read.
  replies.SetReplyFromUniverseServer(false);
  ASSERT_TRUE(Parse(kXmlDocumentKindUserGroup, text));
  // The flag reports that a user group was read, whatever its origin; the origin decides about the
  // call of the hook alone.
  EXPECT_TRUE(GetVillageReplyFlags().userGroupRead);
  EXPECT_EQ(g_join.count, 0);
  replies.SetReplyFromUniverseServer(true);
  ASSERT_TRUE(Parse(kXmlDocumentKindUserGroup, text));
  EXPECT_EQ(g_join.count, 1);
  EXPECT_EQ(g_join.address, L"127.0.0.1");
  EXPECT_EQ(g_join.port, 7100);
  EXPECT_EQ(g_join.name, L"Walkers");
  EXPECT_EQ(g_join.groupId, 31);
  EXPECT_EQ(g_join.joinUid, 99);
}

// An HTML doctype in either case makes a reply a web page, even with a UserGroup element inside,
// and so does text that is not XML. A doctype that names UserGroup is no such sign. A URLCommand
// counts as a village reply, which works because the village reading falls back to the command
// table.
TEST(ReplySniffing, WhatAVillageReplyIsReadAs) {
  const struct {
    const char* text;
    EVillageReply kind;
  } cases[] = {
      {"<!DOCTYPE html><html><UserGroup IP=\"1\"/></html>", EVillageReply::WebPage},
      {"<!DOCTYPE HTML PUBLIC><p>x</p>", EVillageReply::WebPage},
      {"<?xml version=\"1.0\"?><!DOCTYPE UserGroup><UserGroup/>", EVillageReply::UserGroup},
      {"<?xml version=\"1.0\"?><UserGroup IP=\"1\"/>", EVillageReply::UserGroup},
      {"<?xml version=\"1.0\"?><URLCommand URL=\"x\"/>", EVillageReply::Village},
      {"<?xml version=\"1.0\"?><Village Id=\"1\"/>", EVillageReply::Village},
      {"just some text", EVillageReply::WebPage},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyVillageReply(c.text), c.kind) << c.text;
}

TEST(ReplySniffing, ResourceKindsByType) {
  // Type 14 gives 0 although its neighbours 13 and 15 give 7, so the mapping is not one closed
  // range; 23 and 24 mark the point where 7 ends.
  const struct {
    ResourceType type;
    int kind;
  } cases[] = {{0, 7}, {1, 7}, {4, 7}, {5, 5}, {8, 5}, {9, 3}, {10, 7}, {13, 7}, {14, 0},
               {15, 7}, {16, 7}, {23, 7}, {24, 0}, {41, 0}, {57, 0}};
  for (const auto& c : cases) EXPECT_EQ(XmlDocumentKindForResourceType(c.type), c.kind) << c.type;
}

// Sends whole replies through a C3DCity, with a universe server address configured for comparison
// with the reply's URL. Parameter table, hooks, parser reader and event queue are shared, so both
// ends of a test reset them.
class VillageReplyTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Static, so that the rows outlive SetUp; TearDown takes the table away again.
    static const Vekra::CGroupsParamRow rows[] = {{L"ServerAddress", false, L""}};
    Vekra::CGroupsParams::SetParamTable(rows, 1);
    CUniverse::GetInstance()->GetGroupsParams().SetParam(L"ServerAddress", L"127.0.0.1");
    SetCityReplyHooks(
        {[](const CString&, std::uint16_t, const CString&, std::int32_t, std::int32_t) { ++g_join.count; }});
    g_join = JoinCall{};
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    // Events left by another test would make Posted report something this test never caused.
    Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::VillageLoaded);
    Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::VillageConnectionError);
  }
  void TearDown() override {
    CVekXMLParser::SetDocumentReader(nullptr);
    SetCityReplyHooks({});
    Vekra::CGroupsParams::SetParamTable(nullptr, 0);
    Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::VillageLoaded);
    Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::VillageConnectionError);
  }
  // Searches both event lists, so the answer does not depend on whether the event has already
  // moved from one to the other.
  static bool Posted(int code) {
    return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
  }
  Tables tables;
};

TEST_F(VillageReplyTest, UserGroupFromTheServerAndTheEndsOfARequest) {
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  const std::string group = R"(<?xml version="1.0"?><UserGroup IP="127.0.0.1" Port="7100" GroupName="G" GroupId="1" JoinUid="2"/>)";
  C3DCity::VillageReply reply;
  reply.data = group;
  reply.url = L"http://127.0.0.1:8123/village?id=4";
  city.OnVillageReply(reply);
  // The document is parsed apart from the call that delivers it, so the join count may be read
  // only after this wait.
  ASSERT_TRUE(city.WaitForReplyParse(std::chrono::seconds(10)));
  EXPECT_EQ(g_join.count, 1);
  EXPECT_FALSE(GetVillageReplyFlags().webPage);

  reply.url = L"http://pages.example.net/group.xml";  // any page the user opens
  city.OnVillageReply(reply);
  ASSERT_TRUE(city.WaitForReplyParse(std::chrono::seconds(10)));
  EXPECT_EQ(g_join.count, 1);

  reply.data = "<html><body>hello</body></html>";
  city.OnVillageReply(reply);
  // No wait is needed here: a web page is recognised within the call itself.
  EXPECT_TRUE(GetVillageReplyFlags().webPage);

  // No data: the request's end tells the view.
  C3DCity::VillageReply ended;
  ended.finished = true;
  // Any error code other than the default would do as well; what counts is that the request ended
  // with an error and without data. The first such end reports a connection error and no loaded
  // village.
  ended.errorCode = 12;
  city.OnVillageReply(ended);
  EXPECT_TRUE(Posted(Vekra::VillageConnectionError));
  EXPECT_FALSE(Posted(Vekra::VillageLoaded));
  EXPECT_EQ(city.requestState, C3DCity::kRequestStateEnded);
  // The same error on the second completion is reported as loaded instead, with the page as the
  // fallback.
  ended.secondCompletion = true;
  city.OnVillageReply(ended);
  EXPECT_TRUE(Posted(Vekra::VillageLoaded));
  EXPECT_TRUE(city.pageFallback);
  // The VillageLoaded event from the step before has to go, or the last check would pass without a
  // new one.
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::VillageLoaded);
  C3DCity::VillageReply clean;
  clean.finished = true;
  city.OnVillageReply(clean);
  EXPECT_TRUE(Posted(Vekra::VillageLoaded));
}

}  // namespace
