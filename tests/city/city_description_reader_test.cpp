// The city description read by the real XML parser: a small fixture city with its streets,
// categories, quads, skins, path network, landmarks, tour and 3D object; the defaults of
// CityData; integer attributes wrapping modulo 2^32; and the path network routed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "city/city.h"
#include "city/city3d.h"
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

class CityDescriptionReaderTest : public ::testing::Test {
protected:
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
  void TearDown() override {
    CVekXMLParser::SetDocumentReader(nullptr);
    GetCityDocumentReader().SetTargetObject(nullptr);
    GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
    CSkinTable::GetInstance()->Clear();
    GetCityTour().Clear();
  }
  bool ParseText(const std::string& text) { return CVekXMLParser::GetInstance()->ParseBuffer(text); }

  CCity city;
  CReplyDocumentReader replies;
};

TEST_F(CityDescriptionReaderTest, FixtureCityGivesItsCounts) {
  const std::string path = vektest::FixturePath("city/description_small.xml").string();
  ASSERT_TRUE(CVekXMLParser::GetInstance()->ParseFile(CString(std::wstring(path.begin(), path.end()).c_str())));
  const CCityData& d = city.Data();
  EXPECT_EQ(d.rootCityId, 31);
  EXPECT_EQ(d.version, 4);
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
  ASSERT_EQ(replies.objects.count(77), 1u);
  EXPECT_EQ(replies.objects.at(77).objectResourceId, 12);
  EXPECT_EQ(replies.objects.at(77).textureResources[7], 501);

  // The network routes: 1 to 3 through 2.
  CCityRouteSearch search;
  search.Build(city);
  std::vector<CVector3> positions;
  std::vector<std::uint32_t> ids;
  ASSERT_TRUE(search.FindRoute(1, 3, positions, ids));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 2, 1}));
  EXPECT_FALSE(search.FindRoute(1, 4, positions, ids));
}

TEST_F(CityDescriptionReaderTest, CityDataDefaultsAndWrappingIntegers) {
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
  for (const auto& c : cases) {
    ASSERT_TRUE(ParseText(std::string(R"(<?xml version="1.0"?><CityData CityId=")") + c.value + R"("/>)"));
    EXPECT_EQ(city.Data().cityId, c.want) << c.value;
  }
  for (const char* colour : {"4294901760", "-65536"}) {
    ASSERT_TRUE(ParseText(std::string(R"(<?xml version="1.0"?><CityData FogRGB=")") + colour + R"("/>)"));
    EXPECT_EQ(city.Data().fogRgb, 0xFFFF0000u) << colour;
  }
}

TEST_F(CityDescriptionReaderTest, WithoutAModelNothingIsWritten) {
  GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
  ASSERT_TRUE(ParseText(R"(<?xml version="1.0"?><City><QuadLocation QuadId="3"/><QuadLanguageData DisplayName="x"/></City>)"));
  EXPECT_EQ(city.FindQuad(3), nullptr);
}

}  // namespace
