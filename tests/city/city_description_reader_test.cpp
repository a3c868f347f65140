// The city description read by the real XML parser: fixture cities with their streets,
// categories, buildings, quads of every kind, skins, areas, path network, map labels, landmarks,
// tour, light and 3D object; the defaults of CityData; integer attributes wrapping modulo 2^32;
// the path network routed; My Places and history handed to their hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "city/city.h"
#include "city/city3d.h"
#include "city/quad_area_db.h"
#include "core/area_records.h"
#include "engine/light.h"
#include "engine/managers.h"
#include "city/city_description_reader.h"
#include "city/city_tour.h"
#include "city/reply_documents.h"
#include "city/route_search.h"
#include "city/skin_table.h"
#include "city/xml_name_tables.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "tests/support/test_support.h"

namespace {

// Runs XML text through the real parser into a city the test can inspect. The parser is a
// singleton that passes elements to one shared document reader, which SetUp points at this
// fixture's city and replies, so a test only parses and then looks at those two. The tour, skin
// table, corner mode and document kind live outside the fixture, so they are reset around each
// test.
class CityDescriptionReaderTest : public ::testing::Test {
protected:
  // Name tables, reader targets and the parser's reader must all be in place before the first
  // parse. The tour, corner mode and document kind are shared by the whole process, so they are
  // put back here in case an earlier test changed them.
  void SetUp() override {
    RegisterCityXmlNameTables();
    GetCityTour().Clear();
    CCityDescriptionReader::CornerMode() = CCityDescriptionReader::ECornerMode::None;
    CCityDocumentReader& reader = GetCityDocumentReader();
    reader.SetTargetObject(&city);
    reader.SetReplyTarget(&city, &replies);
    CVekXMLParser::SetDocumentReader(&reader);
    SetXmlDocumentKind(kXmlDocumentKindNone);
  }
  // Runs while city and replies still exist, so the shared reader and the parser let go of their
  // raw pointers before the members are destroyed.
  void TearDown() override {
    CVekXMLParser::SetDocumentReader(nullptr);
    GetCityDocumentReader().SetTargetObject(nullptr);
    GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
    CSkinTable::GetInstance()->Clear();
    GetCityTour().Clear();
  }
  bool ParseText(const std::string& text) { return CVekXMLParser::GetInstance()->ParseBuffer(text); }
  // Widens the path one char at a time, which is right only for ASCII paths.
  bool ParseFixture(const char* name) {
    const std::string path = vektest::FixturePath(name).string();
    return CVekXMLParser::GetInstance()->ParseFile(CString(std::wstring(path.begin(), path.end()).c_str()));
  }

  // Each test gets a new fixture and so an empty city, but several parses within one test all
  // write to this same object.
  CCity city;
  CReplyDocumentReader replies;
};

TEST_F(CityDescriptionReaderTest, FixtureCityGivesItsCounts) {
  const std::string path = vektest::FixturePath("city/description_small.xml").string();
  ASSERT_TRUE(CVekXMLParser::GetInstance()->ParseFile(CString(std::wstring(path.begin(), path.end()).c_str())));
  const CCityData& d = city.Data();
  EXPECT_EQ(d.rootCityId, 31);
  EXPECT_EQ(d.version, 4);
  // The value exceeds 32 bits, so the timestamp has to be read as a 64-bit number; cut to 32 bits
  // it would be 705032704.
  EXPECT_EQ(d.rootTimestamp, 5000000000LL);
  EXPECT_EQ(d.maxQuads, 400);
  EXPECT_FLOAT_EQ(d.minLeafX, -10.5f);
  EXPECT_EQ(d.shortName, CString(L"harbour"));
  ASSERT_NE(city.GetLanguageText(1), nullptr);

  EXPECT_EQ(city.GetStreets().size(), 2u);
  EXPECT_EQ(city.GetStreets().at(1).displayName, CString(L"First Street"));
  EXPECT_EQ(city.GetStreets().at(2).isNew, 0) << "IsNew counts only when exactly 1";
  EXPECT_EQ(city.GetWindowCategories().size(), 3u);
  ASSERT_EQ(city.GetWindowCategories().count(1), 1u) << "category 257 is category 1";
  EXPECT_EQ(city.GetWindowCategories().at(1).rgb, 0xFFFF0000u);

  ASSERT_NE(city.FindQuad(5), nullptr);
  const CCityQuad& five = *city.FindQuad(5);
  EXPECT_FLOAT_EQ(five.topLeft.x, 0) << "a corner inside a BaseLocation changes nothing";
  EXPECT_FLOAT_EQ(five.topRight.x, 2);
  EXPECT_EQ(five.displayName, CString(L"Five"));
  EXPECT_EQ(five.url, CString(L"http://pages.test/five.html"));
  EXPECT_EQ(five.skinId, 70);
  EXPECT_FLOAT_EQ(five.tvy, 0.5f);
  // Sort orders 0, 5, 0, 0 keep first, third, fourth, second; the fifth is dropped.
  EXPECT_EQ(five.categories[0], 1);
  // The second category read has sort order 5, so it ends up behind the three zeros, in the last
  // slot.
  EXPECT_EQ(five.categories[3], 2);
  EXPECT_NE(five.categories[0], 9);
  for (BYTE c : five.categories) EXPECT_NE(c, 9);
  ASSERT_NE(city.FindQuad(6), nullptr);
  EXPECT_EQ(city.FindQuad(6)->skinId, 70) << "QuadSkin gives quad 6 the current skin";

  EXPECT_EQ(city.GetPathNodes().size(), 4u);
  EXPECT_FLOAT_EQ(city.GetPathNodes().at(4).x, 9);
  EXPECT_EQ(city.GetPathConnections().size(), 2u);
  EXPECT_EQ(city.CountPathNodeLinks(1), 1);
  EXPECT_EQ(city.GetLandmarks().size(), 2u);
  EXPECT_EQ(city.GetLandmarks().at(1).quadId, 5) << "the first landmark of a sort order stays";
  EXPECT_EQ(GetCityTour().CityTourQuadMap.size(), 3u);
  ASSERT_NE(GetCityTour().TourName, nullptr);
  EXPECT_EQ(*GetCityTour().TourName, CString(L"Walk"));
  EXPECT_FLOAT_EQ(GetCityTour().TourDelayTime, 2.5f);
  // The 3D object is delivered to the reply reader, not to the city, which is why SetUp hands over
  // both targets.
  ASSERT_EQ(replies.objects.count(77), 1u);
  EXPECT_EQ(replies.objects.at(77).objectResourceId, 12);
  EXPECT_EQ(replies.objects.at(77).textureResources[7], 501);

  // The network routes: 1 to 3 through 2.
  CCityRouteSearch search;
  // The search takes its nodes and connections from the city, so it is built only after the parse
  // has filled them.
  search.Build(city);
  std::vector<CVector3> positions;
  std::vector<std::uint32_t> ids;
  ASSERT_TRUE(search.FindRoute(1, 3, positions, ids));
  // The ids run from the destination back to the start. They use up both connections, 1-2 and 2-3,
  // so node 4 has no link and the next search must fail.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 2, 1}));
  EXPECT_FALSE(search.FindRoute(1, 4, positions, ids));
}

TEST_F(CityDescriptionReaderTest, CityDataDefaultsAndWrappingIntegers) {
  // The far plane has no fixed default: without an attribute it comes from this setting, so the
  // test sets the 30 it expects below.
  CVekSettings::GetInstance()->SetValue(VS_FarPlane, 30);
  ASSERT_TRUE(ParseText(R"(<?xml version="1.0"?><CityData CityId="1"/>)"));
  const CCityData& d = city.Data();
  EXPECT_EQ(d.fogRgb, 0xFF000000u);
  EXPECT_FLOAT_EQ(d.nearClippingPlane, 0.1f);
  EXPECT_FLOAT_EQ(d.farClippingPlane, 30);
  EXPECT_FLOAT_EQ(d.distanceOffQuads, 0.2f);
  EXPECT_FLOAT_EQ(d.fogDensity, 1.0f);
  EXPECT_EQ(d.floorRgb, 0xFFCDCDCDu);

  const struct {
    const char* value;
    int want;
  } cases[] = {{"12abc", 12}, {" -7", -7}, {"abc", 0}, {"4294967297", 1}, {"", 0}};
  // Reading skips leading blanks and stops at the first character that is not a digit; text
  // without digits gives 0. 4294967297 is 2^32 + 1 and wraps to 1. All cases go into the same
  // city, so the 0 for "abc" also shows that the -7 before it was overwritten, not kept.
  for (const auto& c : cases) {
    ASSERT_TRUE(ParseText(std::string(R"(<?xml version="1.0"?><CityData CityId=")") + c.value + R"("/>)"));
    EXPECT_EQ(city.Data().cityId, c.want) << c.value;
  }
  // Both texts name the same 32 bits: 2^32 - 65536 = 4294901760 = 0xFFFF0000. A colour may
  // therefore be written signed or unsigned.
  for (const char* colour : {"4294901760", "-65536"}) {
    ASSERT_TRUE(ParseText(std::string(R"(<?xml version="1.0"?><CityData FogRGB=")") + colour + R"("/>)"));
    EXPECT_EQ(city.Data().fogRgb, 0xFFFF0000u) << colour;
  }
}

TEST_F(CityDescriptionReaderTest, WithoutAModelNothingIsWritten) {
  // Only the reply target is taken away; the target object set in SetUp still points at the city.
  // The parse must still succeed, since elements without a model are skipped and are not errors.
  GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
  ASSERT_TRUE(ParseText(R"(<?xml version="1.0"?><City><QuadLocation QuadId="3"/><QuadLanguageData DisplayName="x"/></City>)"));
  EXPECT_EQ(city.FindQuad(3), nullptr);
}

// What the hooks received.
struct HookLog {
  std::vector<CMyPlaceLabelRecord> labels;
  std::vector<std::string> history;
};
// The hook lambdas capture nothing, so they record here. The log outlives a test and has to be
// emptied before use.
HookLog g_hookLog;

// Cuts each wide character to one char, which is enough for the ASCII names in these documents.
std::string Narrow(const CString& text) {
  const std::wstring wide = text.GetString();
  return std::string(wide.begin(), wide.end());
}

TEST_F(CityDescriptionReaderTest, FullFixtureGivesItsCountsAndQuadRules) {
  // Lights are kept in a process-wide manager. Clearing it and the named light first makes the
  // entry count of 1 below the description's own.
  C3DLightManager::GetInstance()->ClearLocked();
  CCityDescriptionReader::CityGlobalLight().reset();
  ASSERT_TRUE(ParseFixture("city/description_full.xml"));
  EXPECT_EQ(city.Data().fogRgb, 0xFF000000u);
  EXPECT_EQ(city.GetBuildings().size(), 3u);
  // These are 101 to 104, 201 to 203, 301, 302, 401, 501 and 601, so the wall outside a building
  // counts as a quad as well.
  EXPECT_EQ(city.GetQuads().size(), 12u);
  EXPECT_EQ(city.FindQuad(999), nullptr) << "Quad acts on the quad selected before it";
  EXPECT_EQ(city.GetStreets().size(), 2u);
  EXPECT_EQ(city.GetWindowCategories().size(), 3u);
  EXPECT_EQ(city.GetPathNodes().size(), 4u);
  EXPECT_EQ(city.GetPathConnections().size(), 2u);
  EXPECT_EQ(city.GetMapLabels().size(), 2u);
  EXPECT_EQ(city.GetLandmarks().size(), 1u);
  EXPECT_EQ(GetCityTour().CityTourQuadMap.size(), 3u);
  EXPECT_EQ(C3DLightManager::GetInstance()->GetEntryCount(), 1u);
  ASSERT_EQ(replies.objects.size(), 1u);
  EXPECT_EQ(replies.objects.at(12).textureResources[0], 601);

  // Buildings: the first record of an id stays; the language data after the second still
  // reaches it.
  const CCityBuilding& hall = city.GetBuildings().at(1);
  // The short name belongs to the first record of building 1, while the display name and language
  // below come from language data read later.
  EXPECT_EQ(hall.shortName, CString(L"hall"));
  EXPECT_EQ(hall.displayName, CString(L"Rathaus"));
  EXPECT_EQ(hall.language, 2);
  EXPECT_EQ(hall.isNew, 1);
  EXPECT_FLOAT_EQ(hall.rotation.y, 90);
  EXPECT_EQ(city.GetBuildingQuads().count(1), 4u) << "a quad read twice is listed once";
  EXPECT_EQ(city.GetBuildingQuads().count(3), 3u);

  // Content quads: flags, ids, sequences, categories.
  const CCityQuad& q101 = *city.FindQuad(101);
  EXPECT_EQ(q101.contentId, 9001);
  EXPECT_EQ(q101.flags, 0x30u);
  EXPECT_EQ(q101.renderFlags, 4u);
  EXPECT_EQ(q101.overrideFlags, 8u);
  // Only the low 16 bits are kept, so 65537, for example, would be stored as 1.
  EXPECT_EQ(q101.textureId, 1) << "texture ids are 16 bits";
  EXPECT_EQ(q101.streetId, 1);
  // The bytes are widened to int so that three slots compare as one list. The outer parentheses
  // keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<int>{q101.categories[0], q101.categories[1], q101.categories[2]}),
            (std::vector<int>{1, 3, 2}))
      << "sort orders 0, 5, 0";
  const CCityQuad& q102 = *city.FindQuad(102);
  EXPECT_EQ((std::vector<int>{q102.categories[0], q102.categories[1], q102.categories[2]}),
            (std::vector<int>{1, 2, 3}))
      << "sort orders 5, 0, 7";
  const struct {
    int quad;
    int sequence;
  } sequences[] = {{101, 1}, {102, 2}, {103, 9}, {104, 3}, {201, 1}, {202, 2}, {203, 3},
                   {301, 1}, {302, 2}, {401, 3}, {501, 0}};
  // The 9 of quad 103 does not push the numbering on: quad 104 gets 3, the next after quad 102.
  // Quad 401 likewise follows 301 and 302 with 3, and quad 501 has 0.
  for (const auto& c : sequences) EXPECT_EQ(city.FindQuad(c.quad)->buildingSequence, c.sequence) << c.quad;

  // Quad elements and kinds.
  const CCityQuad& q201 = *city.FindQuad(201);
  EXPECT_EQ(q201.flags, kQuadFlagNew);
  EXPECT_EQ(q201.shortName, CString(L"first of tower"));
  EXPECT_EQ(q201.replacedQuadId, 7);
  EXPECT_TRUE(q201.inService);
  EXPECT_EQ(city.FindQuad(202)->kind, kQuadKindSignage);
  EXPECT_EQ(city.FindQuad(202)->signage.linkId, 201);
  EXPECT_EQ(city.FindQuad(301)->layoutOnly, 1);
  // Being layout-only is a separate mark and leaves the quad's kind as a window.
  EXPECT_EQ(city.FindQuad(301)->kind, kQuadKindWindow);

  // The gateway: its twelve slots filled by the first twelve targets, the thirteenth dropped.
  const CCityQuad& gate = *city.FindQuad(401);
  EXPECT_EQ(gate.kind, kQuadKindGateway);
  EXPECT_EQ(gate.gateway.directConnect, 1);
  EXPECT_EQ(gate.gateway.isTube, 0) << "IsTube counts only when exactly 1";
  EXPECT_EQ(gate.gateway.receivingFrameId, 5);
  EXPECT_EQ(gate.sendingUrl, CString(L"http://s.test/"));
  // Slot i holds target i + 1, so the slots are filled from the front without gaps.
  for (int i = 0; i < kGatewayTargetSlots; ++i) EXPECT_EQ(gate.gateway.targets[static_cast<std::size_t>(i)], i + 1);
  // Twelve, not thirteen: the target that found no free slot leaves no record here either.
  EXPECT_EQ(city.GetGatewayTargets().size(), 12u);
  EXPECT_EQ(city.GetGatewayTargets().at(3).url, CString(L"http://t.test/3"));

  // Scenery: an offset of 0 keeps the centre, another replaces it; the Scenery element commits it.
  const CCityQuad& scenery = *city.FindQuad(501);
  EXPECT_EQ(scenery.kind, kQuadKindScenery);
  // Scenery from its own element has an id apart from the quad's, 77 on quad 501, whereas the wall
  // below reuses its quad id.
  EXPECT_EQ(scenery.scenery.id, 77);
  EXPECT_FLOAT_EQ(scenery.scenery.centre.x, 5);
  EXPECT_FLOAT_EQ(scenery.scenery.centre.z, 8);
  EXPECT_FLOAT_EQ(scenery.scenery.width, 3);
  EXPECT_EQ(scenery.scenery.renderLayer, 2);
  // A wall outside a building: scenery under its own id, sized by its corners at its end tag.
  const CCityQuad& wall = *city.FindQuad(601);
  EXPECT_EQ(wall.kind, kQuadKindScenery);
  EXPECT_EQ(wall.scenery.id, 601);
  EXPECT_FLOAT_EQ(wall.scenery.centre.x, 10);
  EXPECT_FLOAT_EQ(wall.width, 4);
  EXPECT_FLOAT_EQ(wall.height, 3);
  EXPECT_EQ(city.GetSceneryWithoutBuilding().size(), 2u);

  // Areas: one manager for the quad, a rectangle in any case, media of the area it is in.
  ASSERT_NE(q101.quadAreaId, 0);
  boost::shared_ptr<CQuadAreaMgr> manager;
  ASSERT_TRUE(CQuadAreaMgrDB::GetInstance()->GetManagers().GetShared(static_cast<unsigned>(q101.quadAreaId), manager));
  ASSERT_EQ(manager->GetAreas().GetCount(), 2u) << "circle and coordinate-less areas make nothing";
  CQuadArea* first = nullptr;
  // GetFirst and GetNext share a position kept in the container, as the second call gets a null
  // pointer and still moves on. Another walk over the same areas between the two would disturb it.
  ASSERT_TRUE(manager->GetAreas().GetFirst(first));
  EXPECT_EQ(first->GetShapeName(), CString(L"rect"));
  EXPECT_EQ(first->GetFirstText(), CString(L"http://a.test/1"));
  EXPECT_EQ(first->GetActionKind(), 1) << "video";
  ASSERT_EQ(first->GetSources().size(), 1u) << "the first source of a sort order stays";
  EXPECT_EQ(first->GetSources().at(1).url, CString(L"http://m.test/a.flv"));
  CQuadArea* second = nullptr;
  ASSERT_TRUE(manager->GetAreas().GetNext(second));
  EXPECT_NE(second->GetId(), first->GetId());
  EXPECT_TRUE(second->GetSources().empty()) << "a Media after the Area's end has no area";

  // Map labels: the first of a sort order stays.
  const CCityMapLabel& label = city.GetMapLabels().at(2);
  EXPECT_EQ(label.displayName, CString(L"Hall"));
  // 70000 - 65536 = 4464, the same 16-bit cut as for the texture ids of quads.
  EXPECT_EQ(label.textureId, 70000 & 0xFFFF);
  EXPECT_EQ(label.boxRgb, 0xFFFF0000u);
  EXPECT_EQ(label.objectId, 101);
  EXPECT_FLOAT_EQ(label.centrePosY, 2.5f);

  // The light: 8-bit colours with alpha 255, marked global, boxed.
  const boost::shared_ptr<C3DLight>& light = CCityDescriptionReader::CityGlobalLight();
  ASSERT_TRUE(light);
  EXPECT_EQ(light->m_diffuse.argb, 0xFFFF8000u);
  // 0x0A, 0x14 and 0x1E are red 10, green 20 and blue 30 behind the alpha of 255.
  EXPECT_EQ(light->m_ambient.argb, 0xFF0A141Eu);
  EXPECT_EQ(light->m_specular.argb, 0xFF010203u);
  EXPECT_EQ(GetGlobalLight(), light.get()) << "effects read the light the description names";
  CCityDescriptionReader::CityGlobalLight().reset();
  // The manager is cleared only afterwards, so the null here comes from resetting the named light
  // alone.
  EXPECT_EQ(GetGlobalLight(), nullptr);
  C3DLightManager::GetInstance()->ClearLocked();
}

// Covers two separate conditions: first a city is present but no quad was ever selected, then
// quads and buildings are named but there is no city to take them.
TEST_F(CityDescriptionReaderTest, QuadElementsWithoutAQuadOrModelChangeNothing) {
  ASSERT_TRUE(ParseText(R"(<?xml version="1.0"?><City>
    <QuadLanguageData DisplayName="x" SkinId="3"/><WindowCat WindowCategoryId="1"/><Signage LinkId="2"/>
    <Scenery Id="1"/><Gateway DirectConnect="1"/><GatewayTarget SortOrder="1"/>
    <Area shape="rect" coords="0,0,1,1"/><Media URL="http://m.test/" SortOrder="1"/>
    <Location/><TopLeft x="1" y="1" z="1"/></City>)"));
  EXPECT_TRUE(city.GetQuads().empty());
  EXPECT_TRUE(city.GetGatewayTargets().empty());

  GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
  ASSERT_TRUE(ParseText(R"(<?xml version="1.0"?><City><QuadLocation QuadId="4"/><Quad Type="1" BuildingId="2"/>
    <Building BuildingId="2"/><LayoutWall LayoutWallId="5"/><Layout LayoutId="3"/><Light PosX="1"/></City>)"));
  EXPECT_TRUE(city.GetQuads().empty());
  EXPECT_TRUE(city.GetBuildings().empty());
  EXPECT_EQ(city.Data().layoutHeaderId, 0);
}

// A layout document fills the same city data as a description: MaxWalls goes to maxQuads and
// DistanceOffWalls to distanceOffQuads. The outer LayoutId, 8, and the one in CityLayout, 9, are
// kept in separate fields. The clipping planes are not given and take their defaults.
TEST_F(CityDescriptionReaderTest, LayoutDocumentFillsTheLayoutFields) {
  CVekSettings::GetInstance()->SetValue(VS_FarPlane, 30);
  ASSERT_TRUE(ParseText(R"(<?xml version="1.0"?><Layout LayoutId="8" Version="2" XMLVersion="3">
    <CityLayout LayoutId="9" MaxWalls="120" MinLeafX="-4" MaxLeafZ="50" DistanceOffWalls="0.5" WelcomeScreenFlags="2"/>
    <LayoutStreet LayoutStreetId="6"/></Layout>)"));
  const CCityData& d = city.Data();
  EXPECT_EQ(d.layoutHeaderId, 8);
  EXPECT_EQ(d.layoutVersion, 2);
  EXPECT_EQ(d.layoutXmlVersion, 3);
  EXPECT_EQ(d.layoutId, 9);
  EXPECT_EQ(d.maxQuads, 120);
  EXPECT_FLOAT_EQ(d.minLeafX, -4);
  EXPECT_FLOAT_EQ(d.maxLeafZ, 50);
  EXPECT_FLOAT_EQ(d.distanceOffQuads, 0.5f);
  EXPECT_FLOAT_EQ(d.nearClippingPlane, 0.1f);
  EXPECT_FLOAT_EQ(d.farClippingPlane, 30);
  // Both start as the opposite of the expected result, so the call has to write each of them. The
  // value 2 has bit 0 clear and bit 1 set, which gives false and true.
  bool first = true, second = false;
  city.GetWelcomeScreenFlags(first, second);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  // The element carries only a LayoutStreetId, so the street is filed under id 0 and marked as
  // new.
  ASSERT_EQ(city.GetStreets().count(0), 1u);
  EXPECT_EQ(city.GetStreets().at(0).layoutStreetId, 6);
  EXPECT_EQ(city.GetStreets().at(0).isNew, 1);
}

TEST_F(CityDescriptionReaderTest, MyPlacesAndHistoryReachTheirHooksWithoutACity) {
  g_hookLog = {};
  CityDocumentHooks hooks;
  hooks.addMyPlaceLabel = [](const CMyPlaceLabelRecord& label) { g_hookLog.labels.push_back(label); };
  // Each call becomes one line of text, so a single comparison at the end checks the arguments,
  // the number of calls and their order.
  hooks.addHistoryItem = [](std::uint32_t sortOrder, int type, const CString& url, int cityId, const CString& name,
                            bool adult) {
    g_hookLog.history.push_back("item " + std::to_string(sortOrder) + " " + std::to_string(type) + " " + Narrow(url) +
                                " " + std::to_string(cityId) + " " + Narrow(name) + (adult ? " adult" : ""));
  };
  hooks.addHistoryQuad = [](int quadId, std::uint32_t sortOrder, const CString& name, const CString& tooltip) {
    g_hookLog.history.push_back("quad " + std::to_string(quadId) + " " + std::to_string(sortOrder) + " " +
                                Narrow(name) + " " + Narrow(tooltip));
  };
  SetCityDocumentHooks(hooks);
  GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
  // The maximum is static and carries over between documents, so it has to start from 0 here.
  CCityDescriptionReader::MyPlacesMaxSortOrder() = 0;

  ASSERT_TRUE(ParseText(R"(<?xml version="1.0"?><MyPlace Version="1"><MyPlaceLabelList>
    <MyPlaceLabel SortOrder="3" CityId="7" DisplayName="Harbour" Flags="2" Popularity="5" URL="http://h.test/"/>
    <MyPlaceLabel SortOrder="-1" CityId="8" DisplayName="Docks"/></MyPlaceLabelList></MyPlace>)"));
  ASSERT_TRUE(ParseText(R"(<?xml version="1.0"?><History>
    <HistoryItem SortOrder="1" Type="1" CityId="7" DisplayName="Harbour" URL="http://ignored.test/" IsAdult="1"/>
    <HistoryQuad SortOrder="2" QuadId="101" DisplayName="Hall" Tooltip="tip"/>
    <HistoryItem SortOrder="3" Type="2" CityId="9" DisplayName="Page" URL="http://p.test/" IsAdult="2"/>
    <HistoryItem SortOrder="4" Type="3" CityId="9" DisplayName="Other"/></History>)"));
  // The hooks stay registered for the whole process; empty ones keep later parses from writing to
  // the log.
  SetCityDocumentHooks({});

  ASSERT_EQ(g_hookLog.labels.size(), 2u);
  EXPECT_EQ(g_hookLog.labels[0].url, CString(L"http://h.test/"));
  EXPECT_EQ(g_hookLog.labels[0].popularity, 5);
  EXPECT_EQ(g_hookLog.labels[0].flags, 2);
  EXPECT_TRUE(g_hookLog.labels[1].url.IsEmpty()) << "a label without URL keeps no earlier address";
  EXPECT_EQ(g_hookLog.labels[1].cityId, 8);
  // As an unsigned number -1 is 4294967295, which beats the 3 of the first label, and it reads
  // back as -1 through the signed field.
  EXPECT_EQ(CCityDescriptionReader::MyPlacesMaxSortOrder(), -1) << "sort orders compare unsigned";
  // Type 1 keeps the city id and drops the URL, hence the two blanks in a row. Type 2 keeps the
  // URL and reports city 0 in place of 9. Type 3 reports nothing. IsAdult counts only as 1, so the
  // 2 on the third item adds no mark.
  EXPECT_EQ(g_hookLog.history, (std::vector<std::string>{"item 1 1  7 Harbour adult", "quad 101 2 Hall tip",
                                                         "item 3 2 http://p.test/ 0 Page"}));
  EXPECT_TRUE(city.GetQuads().empty());
}

}  // namespace
