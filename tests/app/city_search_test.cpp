// The city search over a small fixture city: the term's normalisation, which quad fields a term
// reaches, the marks it leaves, the district map after a single result, and the legend's category
// marking.
#include "app/city_search.h"
#include "app/map_marks.h"

#include <gtest/gtest.h>

#include "app/app_form.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "core/settings.h"

namespace {

SearchQuad Quad(int id, const wchar_t* address, const wchar_t* title, int skin, int area = 0,
                std::uint8_t primary0 = 0) {
  SearchQuad quad;
  quad.kind = 1;
  quad.quadId = id;
  quad.address = address;
  quad.title = title;
  quad.skinId = skin;
  quad.areaId = area;
  quad.primaryCategories[0] = primary0;
  return quad;
}

class CitySearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1.0f);
    quads = {
        Quad(1, L"https://www.foo.example/shop", L"", 0),  // address only, no skin
        Quad(2, L"", L"Big Cats", 0),                         // title, but no skin
        Quad(3, L"", L"Lion House", 7),                       // title with a skin
        Quad(4, L"", L"", 8, 40),                             // area texts
        Quad(5, L"", L"", 9),                                 // skin page only
        Quad(6, L"", L"", 10, 0, 12),                         // primary category only
        Quad(7, L"", L"Hidden", 11, 41, 12),                  // no skin record: never by category
    };
    SearchQuad raised = Quad(8, L"https://foo.example", L"", 7);
    raised.kind = 2;
    quads.push_back(raised);

    AppSearchServices services;
    services.forEachQuad = [this](const std::function<void(const SearchQuad&)>& visit) {
      for (const SearchQuad& quad : quads) visit(quad);
    };
    services.categoryName = [](int id, CString& name) {
      if (id != 12) return false;
      name = L"PetShops";
      return true;
    };
    services.areaTexts = [](int area, std::vector<CString>& texts) {
      if (area != 40) return false;
      texts = {L"", L"Zoo Keepers"};
      return true;
    };
    services.skinUrl = [](int skin, CString& url) {
      if (skin == 11) return false;
      url = skin == 9 ? L"http://petshops.com/" : L"http://skins.example/";
      return true;
    };
    SetAppSearchServices(services);
  }
  void TearDown() override {
    SetAppSearchServices({});
    SetAppViewServices({});
    SearchMarks.clear();
    SearchHits.clear();
    LegendResults.clear();
    DistrictMapShown = false;
    ResetViewSwitchState();
  }
  // The map view's category and landmark list: one entry per category id, in order.
  static void SetLegendList(const std::vector<int>& categories) {
    LegendResults.clear();
    for (const int id : categories) LegendResults.push_back(LegendResult{0, static_cast<std::uint8_t>(id), 0});
  }
  std::vector<int> Found(const wchar_t* text) {
    (void)CAppForm::SearchCityQuads(text);
    std::vector<int> ids;
    for (const auto& [id, mark] : SearchMarks) {
      EXPECT_EQ(mark.quadId, id);
      EXPECT_EQ(mark.kind, 1);
      EXPECT_FALSE(mark.ownColour);
      EXPECT_EQ(mark.colour, 0xFF000000u);
      EXPECT_EQ(SearchHits.at(id), id);
    }
    for (const auto& entry : SearchMarks) ids.push_back(entry.first);
    return ids;
  }
  std::vector<SearchQuad> quads;
};

TEST(SearchTerms, TheTermIsNormalisedAsTyped) {
  const struct {
    const wchar_t* text;
    const wchar_t* plain;
    const wchar_t* behindBlank;
    const wchar_t* skinPage;
  } cases[] = {
      {L"http://www.Foo", L"foo", L" foo", L"foo"},  // it had a dot: no ".com"
      {L"Pet Shops", L"pet shops", L" petshops", L"petshops.com"},
      {L"http://", L"", L" ", L".com"},
      {L"a*b www.c http://d", L"ab c d", L" abcd", L"abcd"},  // only the first of each goes
  };
  for (const auto& c : cases) {
    const SearchTerms terms = NormaliseSearchTerm(c.text);
    EXPECT_EQ(terms.plain, CString(c.plain)) << c.text;
    EXPECT_EQ(terms.behindBlank, CString(c.behindBlank)) << c.text;
    EXPECT_EQ(terms.skinPage, CString(c.skinPage)) << c.text;
  }
}

TEST_F(CitySearchTest, EachFieldIsReachedOnlyAsTheRulesAllow) {
  // The address is enough without a skin; the raised kind-2 quad is never searched.
  EXPECT_EQ(Found(L"http://www.FOO"), (std::vector<int>{1}));
  // A title without a skin finds nothing.
  EXPECT_EQ(Found(L"big cats"), (std::vector<int>{}));
  EXPECT_EQ(Found(L"LION"), (std::vector<int>{3}));
  EXPECT_EQ(Found(L"zoo keepers"), (std::vector<int>{4}));
  // Two words: the skin page with the blank removed and ".com" appended; the category name too.
  EXPECT_EQ(Found(L"Pet Shops"), (std::vector<int>{5, 6}));
  EXPECT_EQ(SearchMarks.size(), 2u);
  // Only "http://" matches every text: every quad with an address, and every quad with a skin
  // by its other fields; never quad 2, which has neither.
  EXPECT_EQ(Found(L"http://"), (std::vector<int>{1, 3, 4, 5, 6, 7}));
}

TEST_F(CitySearchTest, OneResultInTheUsersDistrictKeepsTheDistrictMap) {
  DistrictWidth = DistrictDepth = 100.0f;
  UserPosition = CVector3(150.0f, 0.0f, 250.0f);
  AppViewServices view;
  view.quadCentre = [](int quad, float& x, float& z) {
    x = quad == 3 ? 120.0f : 420.0f;
    z = 260.0f;
    return true;
  };
  SetAppViewServices(view);
  EXPECT_FALSE(CAppForm::SelectSearchResultOnMap(3));  // off the district map: nothing
  EXPECT_FALSE(MapRepaintNow);

  DistrictMapShown = true;
  MapDistrictOffsetX = 2;
  EXPECT_FALSE(CAppForm::SelectSearchResultOnMap(3));
  EXPECT_TRUE(DistrictMapShown);
  EXPECT_EQ(MapDistrictOffsetX, 0);
  EXPECT_TRUE(MapRepaintNow && MiniMapDirty && MapDirty && ViewChangePending);

  EXPECT_TRUE(CAppForm::SelectSearchResultOnMap(9));  // another district: the whole city
  EXPECT_FALSE(DistrictMapShown);
}

TEST_F(CitySearchTest, CategoryMarkingTakesPrimaryAndSecondarySlots) {
  quads = {Quad(1, L"", L"", 1, 0, 12), Quad(2, L"", L"", 1), Quad(3, L"", L"", 1), Quad(4, L"", L"", 1)};
  quads[1].primaryCategories[2] = 12;
  quads[2].secondaryCategories[3] = 12;
  MapMarkSet marks;
  marks[99] = MapMark{};
  CAppForm::MarkCategoryQuads(marks, 12, true, false, nullptr, true);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[1].kind, 1);
  EXPECT_EQ(marks[2].kind, 3);
  EXPECT_EQ(marks[3].kind, 1);
  EXPECT_TRUE(marks[2].suppressed);
  EXPECT_EQ(marks[2].colour, 0xFF000000u);

  // With a colour only the first primary slot counts; the secondary still marks.
  const Gdiplus::ARGB red = 0xFFFF0000;
  CAppForm::MarkCategoryQuads(marks, 12, true, true, &red, false);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_TRUE(marks[1].ownColour);
  EXPECT_EQ(marks[1].colour, red);
  EXPECT_EQ(marks.count(2), 0u);
  EXPECT_EQ(marks[3].colour, red);
  // Without clear the set grows.
  CAppForm::MarkCategoryQuads(marks, 0, false, false, nullptr, false);
  EXPECT_GT(marks.size(), 2u);
}

TEST_F(CitySearchTest, TheLegendCountsItsRowsAndFindsACategorysItem) {
  int categories = 4, extra = 2, height = 0;
  AppSearchServices services;
  services.cityCategoryCount = [&] { return categories; };
  services.extraLegendRows = [&] { return extra; };
  services.legendFontHeight = [] { return 12; };
  services.setLegendHeight = [&](int h) { height = h; };
  SetAppSearchServices(services);
  SetLegendList({0, 5, 12, 7, 9, 3, 8, 30, 31, 32});
  EXPECT_EQ(CAppForm::CountLegendRows(), 9);
  EXPECT_EQ(height, 25 + 15 * 8);
  categories = 0;
  extra = 0;
  EXPECT_EQ(CAppForm::CountLegendRows(), 1);
  EXPECT_EQ(height, 25);
  categories = 40;
  EXPECT_EQ(CAppForm::CountLegendRows(), 42);
  EXPECT_EQ(height, 25 + 15 * 19);  // at most 20 rows tall

  categories = 2;  // 4 rows: the item at index 7 lies beyond them
  int item = -1;
  EXPECT_EQ(CAppForm::FindLegendItem(12, item), 2);
  EXPECT_EQ(item, 12);
  item = -1;
  EXPECT_EQ(CAppForm::FindLegendItem(30, item), 0);
  EXPECT_EQ(item, -1);
}

TEST_F(CitySearchTest, TheLegendSetsTheListRowTheModeAndTheCurrentCategory) {
  AppSearchServices services;
  services.cityCategoryCount = [] { return 6; };
  SetAppSearchServices(services);
  SetLegendList({0, 5, 12, 7});
  const struct {
    int category;
    int row;
  } cases[] = {{12, 2}, {7, 3}, {99, 0}, {0, 0}};
  for (const auto& c : cases) {
    LegendListRow = -1;
    SetLegendListPosition(c.category);
    EXPECT_EQ(LegendListRow, c.row) << c.category;
  }
  SetMapMode(10, 12);
  EXPECT_EQ(MapMode, 10);
  EXPECT_EQ(MapCurrentCategory, 12);
  ResetMapMarks();
  EXPECT_EQ(MapMode, 0);
  EXPECT_EQ(LegendListRow, 0);
}

}  // namespace
