#include "app/city_map_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/map_services.h"
#include "city/city.h"
#include "city/city3d.h"
#include "core/settings.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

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

TEST(CityMapServices, OnlyAnAreaHoldingAGatewayIsASubwayStation) {
  CCity city;
  auto add = [&](int id, int kind, int area) {
    CCityQuad* quad = city.GetOrCreateQuad(id);
    quad->kind = kind;
    quad->quadAreaId = area;
  };
  add(1, kQuadKindWindow, 7);
  add(2, kQuadKindGateway, 7);
  add(3, kQuadKindWindow, 8);
  add(4, kQuadKindScenery, 9);
  add(5, kQuadKindGateway, 0);
  EXPECT_TRUE(IsSubwayStationAreaOf(city, 7));
  EXPECT_FALSE(IsSubwayStationAreaOf(city, 8));
  EXPECT_FALSE(IsSubwayStationAreaOf(city, 9));
  // A gateway outside any area makes no area a station.
  EXPECT_FALSE(IsSubwayStationAreaOf(city, 0));
  EXPECT_FALSE(IsSubwayStationAreaOf(city, 42));
}

class CityMapIcons : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(folder / "icons");
    fs::copy_file(vektest::SourceDir() / "data/interface/MapKey.png", folder / "icons/key.png");
    CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString((folder.wstring() + L"/").c_str()));
  }
  void TearDown() override { CVekSettings::GetInstance()->ClearText(VS_ProgramFolder); }

  vektest::TempDir temp;
  fs::path folder = temp.path() / "program";
};

TEST_F(CityMapIcons, AnIconLoadsOnceFromItsNamedFileAndAMissingOneIsNotRetried) {
  const fs::path absolute = vektest::SourceDir() / "data/interface/MapArrowUp.png";
  std::map<std::uint32_t, CString> names{{55, L"icons\\key.png"},
                                          {56, L"icons/later.png"},
                                          {57, CString(absolute.wstring().c_str())},
                                          {58, L"icons/broken.png"}};
  vektest::WriteFile(folder / "icons/broken.png", "not a picture");
  CMapIconImages icons;
  Gdiplus::Image* key = icons.Get(55, names);
  ASSERT_NE(key, nullptr);
  Gdiplus::Image direct((folder / "icons/key.png").wstring().c_str());
  EXPECT_EQ(key->GetWidth(), direct.GetWidth());
  EXPECT_EQ(key->GetHeight(), direct.GetHeight());
  EXPECT_EQ(icons.Get(55, names), key);
  EXPECT_NE(icons.Get(57, names), nullptr);
  EXPECT_EQ(icons.Get(58, names), nullptr);
  EXPECT_EQ(icons.Get(59, names), nullptr);
  EXPECT_EQ(icons.Get(56, names), nullptr);
  fs::copy_file(folder / "icons/key.png", folder / "icons/later.png");
  EXPECT_EQ(icons.Get(56, names), nullptr);
  icons.Clear();
  EXPECT_NE(icons.Get(56, names), nullptr);
}

TEST_F(CityMapIcons, TheInstalledServicesFollowTheCurrentCity) {
  const AppMapServices saved = MapServices();
  InstallCityMapServices();
  EXPECT_TRUE(app::MapItems().empty());
  EXPECT_EQ(app::MapIconImage(55), nullptr);
  {
    C3DCity city{1, [](CSkinInfo&, int, int, BYTE) { return false; }};
    city.AddMapLabel(1, Label(3, 5, 0.0f, 0.0f, 2, L"Cafe"));
    city.TextureNames()[55] = L"icons/key.png";
    CCityQuad* gate = city.GetOrCreateQuad(3);
    gate->kind = kQuadKindGateway;
    gate->quadAreaId = 4;
    ASSERT_EQ(app::MapItems().size(), 1u);
    EXPECT_EQ(app::MapItems()[0].text, CString(L"Cafe"));
    // Labels that arrive later are read again.
    city.AddMapLabel(2, Label(2, 0, 1.0f, 1.0f, 1, L"High Street"));
    EXPECT_EQ(app::MapItems().size(), 2u);
    EXPECT_NE(app::MapIconImage(55), nullptr);
    EXPECT_TRUE(MapServices().isSubwayStationArea(4));
    EXPECT_FALSE(MapServices().isSubwayStationArea(5));
    // The same object holding another city forgets the first one's items and icons.
    city.SetCityId(12);
    city.TextureNames()[55] = L"icons/missing.png";
    EXPECT_EQ(app::MapItems().size(), 2u);
    EXPECT_EQ(app::MapIconImage(55), nullptr);
  }
  EXPECT_TRUE(app::MapItems().empty());
  EXPECT_FALSE(MapServices().isSubwayStationArea(4));
  SetAppMapServices(saved);
}

}  // namespace
