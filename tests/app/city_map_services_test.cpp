/*
 * Checks how a city's raw data turns into what the map view shows: labels into map items, quads
 * into subway stations and an arrival point, and texture names into loaded icons. The first tests
 * pass a label map or a city straight to the functions under test, so they need no global state.
 * The icon tests need a program folder on disk and the setting that points to it. The last test
 * goes through the functions that answer for the current city, which give null, zero or false
 * unless a C3DCity is alive.
 */
#include "app/city_map_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/app_services.h"
#include "app/map_services.h"
#include "city/city.h"
#include "city/city3d.h"
#include "core/settings.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Rotation, size and colour are fixed here, so a test can expect the same 30, 4 by 2 and
// 0xFF102030 from whichever label it converts.
CCityMapLabel Label(int objectType, int texture, float x, float y, std::uint32_t flags, const wchar_t* text) {
  CCityMapLabel label;
  label.objectType = objectType;
  label.textureId = texture;
  label.centrePosX = x;
  label.centrePosY = y;
  label.rotation = 30.0f;
  label.width = 4.0f;
  label.height = 2.0f;
  label.flags = flags;
  label.boxRgb = 0xFF102030;
  label.displayName = text;
  return label;
}

TEST(CityMapServices, TheLabelsBecomeMapItemsInSortOrder) {
  std::map<int, CCityMapLabel> labels;
  // Key 9 goes in before key 2, yet key 2 must come out first: the order follows the map's keys,
  // not insertion or object type.
  labels[9] = Label(3, 0, -5.0f, 7.5f, 2, L"Shops");
  labels[2] = Label(2, 4, 1.0f, 2.0f, 5, L"Main Street");
  const std::vector<MapItem> items = MapItemsOfLabels(labels);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, 2);
  EXPECT_EQ(items[0].icon, 4);
  EXPECT_EQ(items[0].visibility, 5u);
  EXPECT_EQ(items[0].text, CString(L"Main Street"));
  EXPECT_EQ(items[1].kind, 3);
  EXPECT_FLOAT_EQ(items[1].x, -5.0f);
  // The label's second coordinate is the world's z.
  EXPECT_FLOAT_EQ(items[1].z, 7.5f);
  EXPECT_FLOAT_EQ(items[1].rotation, 30.0f);
  EXPECT_FLOAT_EQ(items[1].width, 4.0f);
  EXPECT_FLOAT_EQ(items[1].height, 2.0f);
  EXPECT_EQ(items[1].colour, 0xFF102030u);
}

// A wall of quad `id` from (x1, z1) to (x2, z2), one unit high, in building `area` (the map's area).
CCityQuad* AddQuad(CCity& city, int id, int kind, int area, float x1, float z1, float x2, float z2, bool tube = false) {
  CCityQuad* quad = city.GetOrCreateQuad(id);
  quad->kind = kind;
  quad->buildingId = area;
  // Set whatever the kind is, so a test can put the tube flag on a quad that is no gateway.
  quad->gateway.isTube = tube ? 1 : 0;
  quad->bottomLeft = CVector3(x1, 0, z1);
  quad->bottomRight = CVector3(x2, 0, z2);
  quad->topLeft = CVector3(x1, 1, z1);
  quad->topRight = CVector3(x2, 1, z2);
  return quad;
}

TEST(CityMapServices, TheSubwayStationsAreTheTubeGatewaysAndTheirAreas) {
  CCity city;
  AddQuad(city, 1, kQuadKindWindow, 7, 0, 0, 2, 0);
  // The station's page carries image-map links of its own (manager 8): they name no block.
  AddQuad(city, 2, kQuadKindGateway, 7, 10, 0, 10, 4, true)->quadAreaId = 8;
  AddQuad(city, 3, kQuadKindGateway, 8, 50, 50, 54, 50);  // a gateway that is no tube
  AddQuad(city, 4, kQuadKindWindow, 9, 40, 0, 40, 2, true);  // the flag means nothing off a gateway
  AddQuad(city, 5, kQuadKindGateway, 0, -20, 0, -20, 4, true);
  EXPECT_TRUE(IsSubwayStationAreaOf(city, 7));
  EXPECT_FALSE(IsSubwayStationAreaOf(city, 8));
  EXPECT_FALSE(IsSubwayStationAreaOf(city, 9));
  // A station outside any area makes no area a station.
  EXPECT_FALSE(IsSubwayStationAreaOf(city, 0));
  EXPECT_FALSE(IsSubwayStationAreaOf(city, 42));
  // Nearest by box centre in x and z: (10, 2) and (-20, 2); height plays no part.
  EXPECT_EQ(NearestSubwayQuadIdOf(city, CVector3(6, 100, 2)), 2);
  // Quad 5 lies 12 away and quad 2 lies 18 away. Quad 5 counts here although its area is 0, and
  // the window quad 1, only about 9 away, is passed over.
  EXPECT_EQ(NearestSubwayQuadIdOf(city, CVector3(-8, 0, 2)), 5);
  // The point is the exact centre of gateway 3, and the flagged window 4 is also nearer (about 50)
  // than quad 2 (about 64). Both must be skipped.
  EXPECT_EQ(NearestSubwayQuadIdOf(city, CVector3(52, 0, 50)), 2) << "the plain gateway is no station";
  CCity none;
  // A city with gateways but no tube among them answers 0, the id that stands for no station.
  AddQuad(none, 1, kQuadKindGateway, 3, 0, 0, 1, 0);
  EXPECT_EQ(NearestSubwayQuadIdOf(none, CVector3()), 0);
}

// Go > Main gateway's target: the quad marked as the arrival point, else the city's default quad
// while that quad exists.
TEST(CityMapServices, TheArrivalQuadIsTheMarkedOneElseTheDefaultQuad) {
  struct Case {
    const char* what;
    std::vector<int> marked;
    int defaultQuad;
    int expected;
  };
  const Case cases[] = {{"marked", {7}, 0, 7},
                        {"marked before the default", {7}, 3, 7},
                        {"the lowest of two marked", {9, 7}, 0, 7},
                        {"the default", {}, 3, 3},
                        {"a default the city lacks", {}, 42, 0},
                        {"neither", {}, 0, 0}};
  for (const Case& c : cases) {
    CCity city;
    // Each quad starts with a different flag set, so the "neither" case also shows that a nonzero
    // flags value alone marks nothing.
    for (int id : {3, 7, 9}) AddQuad(city, id, kQuadKindWindow, 1, 0, 0, 1, 0)->flags = kQuadFlagNew;
    for (int id : c.marked) city.GetOrCreateQuad(id)->flags |= kQuadFlagArrivalPoint;
    // Only quads 3, 7 and 9 exist, so a default of 42 must give 0 rather than the stored id.
    city.SetDefaultQuadId(c.defaultQuad);
    EXPECT_EQ(ArrivalQuadIdOf(city), c.expected) << c.what;
  }
}

class CityMapIcons : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(folder / "icons");
    fs::copy_file(vektest::SourceDir() / "data/interface/MapKey.png", folder / "icons/key.png");
    CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString((folder.wstring() + L"/").c_str()));
  }
  // The settings object is shared by the whole process, so the folder must be cleared or later
  // tests would see a path to a deleted directory.
  void TearDown() override { CVekSettings::GetInstance()->ClearText(VS_ProgramFolder); }

  // Must stay declared before folder, whose initialiser calls temp.path(); members are initialised
  // in declaration order.
  vektest::TempDir temp;
  fs::path folder = temp.path() / "program";
};

TEST_F(CityMapIcons, AnIconLoadsOnceFromItsNamedFileAndAMissingOneIsNotRetried) {
  const fs::path absolute = vektest::SourceDir() / "data/interface/MapArrowUp.png";
  // Names 60 and 61 both lead to the key.png that SetUp copied, so a null for them shows that ".."
  // itself is refused, even where the path ends inside the folder.
  std::map<std::uint32_t, CString> names{{55, L"icons\\key.png"},
                                          {56, L"icons/later.png"},
                                          {57, CString(absolute.wstring().c_str())},
                                          {58, L"icons/broken.png"},
                                          {60, L"../program/icons/key.png"},
                                          {61, L"icons\\..\\icons\\key.png"},
                                          {62, L"C:/program/icons/key.png"}};
  vektest::WriteFile(folder / "icons/broken.png", "not a picture");
  CMapIconImages icons;
  Gdiplus::Image* key = icons.Get(55, names);
  ASSERT_NE(key, nullptr);
  Gdiplus::Image direct((folder / "icons/key.png").wstring().c_str());
  EXPECT_EQ(key->GetWidth(), direct.GetWidth());
  EXPECT_EQ(key->GetHeight(), direct.GetHeight());
  // The same pointer, not merely an equal picture: the second request is answered from the cache.
  EXPECT_EQ(icons.Get(55, names), key);
  // A server-supplied name reaches no file outside the program folder.
  for (int refused : {57, 60, 61, 62}) EXPECT_EQ(icons.Get(refused, names), nullptr) << refused;
  // Id 58 names a file that exists but does not decode, and id 59 has no name at all; both give
  // null just as a missing file does.
  EXPECT_EQ(icons.Get(58, names), nullptr);
  EXPECT_EQ(icons.Get(59, names), nullptr);
  // Asked for before the file exists, so that the failure is remembered. The copy below then
  // changes nothing until Clear drops the remembered result.
  EXPECT_EQ(icons.Get(56, names), nullptr);
  fs::copy_file(folder / "icons/key.png", folder / "icons/later.png");
  EXPECT_EQ(icons.Get(56, names), nullptr);
  icons.Clear();
  EXPECT_NE(icons.Get(56, names), nullptr);
}

TEST_F(CityMapIcons, TheCurrentCitysAnswersFollowTheCurrentCity) {
  EXPECT_EQ(CurrentCityMapItems(), nullptr);
  EXPECT_EQ(CurrentCityIconImage(55), nullptr);
  {
    // The inner scope matters: the city stops being the current one when it is destroyed at the
    // closing brace, and the checks after it rely on that.
    C3DCity city{1, [](CSkinInfo&, int, int, BYTE) { return false; }};
    city.AddMapLabel(1, Label(3, 5, 0.0f, 0.0f, 2, L"Cafe"));
    city.TextureNames()[55] = L"icons/key.png";
    AddQuad(city, 3, kQuadKindGateway, 4, 0, 0, 2, 0, true);
    ASSERT_NE(CurrentCityMapItems(), nullptr);
    ASSERT_EQ(CurrentCityMapItems()->size(), 1u);
    EXPECT_EQ((*CurrentCityMapItems())[0].text, CString(L"Cafe"));
    // Labels that arrive later are read again.
    city.AddMapLabel(2, Label(2, 0, 1.0f, 1.0f, 1, L"High Street"));
    // The list was already built with one item above, so a count of 2 shows that adding a label
    // makes it build again.
    EXPECT_EQ(CurrentCityMapItems()->size(), 2u);
    EXPECT_NE(CurrentCityIconImage(55), nullptr);
    EXPECT_TRUE(IsCurrentCitySubwayStationArea(4));
    EXPECT_FALSE(IsCurrentCitySubwayStationArea(5));
    EXPECT_EQ(CurrentCityNearestSubwayQuadId(CVector3(5, 0, 5)), 3);
    city.SetDefaultQuadId(3);
    EXPECT_EQ(CurrentCityArrivalQuadId(), 3);
    // The same object holding another city forgets the first one's items and icons.
    city.SetCityId(12);
    // Icon 55 has already loaded under its old name. Pointing it at a missing file means a null
    // below can only come from the cached image having been dropped; the two labels stay in the
    // object, so the item count is still 2.
    city.TextureNames()[55] = L"icons/missing.png";
    EXPECT_EQ(CurrentCityMapItems()->size(), 2u);
    EXPECT_EQ(CurrentCityIconImage(55), nullptr);
  }
  EXPECT_EQ(CurrentCityMapItems(), nullptr);
  EXPECT_FALSE(IsCurrentCitySubwayStationArea(4));
  EXPECT_EQ(CurrentCityNearestSubwayQuadId(CVector3()), 0);
  EXPECT_EQ(CurrentCityArrivalQuadId(), 0);
}

}  // namespace
