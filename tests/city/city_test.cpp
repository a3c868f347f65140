/*
 * Drives CCity through its setters and reads the results back from its quads, its lookup tables
 * and the process-wide CSkinTable and CUniverse. Setters without an id act on the current quad,
 * which GetOrCreateQuad selects, so a quad is first selected, then filled, then closed by
 * FinishQuad or by the next GetOrCreateQuad. Validation also needs a universe entry whose CityId
 * equals the id given to SetCityId. The two singletons outlive each test, so the fixture clears
 * them on both sides of it.
 */
#include "city/city.h"

#include <gtest/gtest.h>

#include "city/skin_table.h"
#include "net/universe.h"

namespace {

class CityTest : public ::testing::Test {
protected:
  // The `city` member is already constructed when this runs, so the two singletons are cleared
  // after its constructor, not before.
  void SetUp() override {
    CSkinTable::GetInstance()->Clear();
    CUniverse::GetInstance()->Clear();
  }
  void TearDown() override {
    CSkinTable::GetInstance()->Clear();
    CUniverse::GetInstance()->Clear();
  }

  // A window of `width` by `height` in the x-y plane at x offset `x`.
  void AddWindow(int id, float x, float width, float height) {
    // The corner setters below take no id and write to the current quad, so this call has to come
    // first.
    city.GetOrCreateQuad(id);
    // Type 1 is what GetExtents later counts under kQuadKindWindow.
    city.SetQuadType(1);
    city.SetQuadBottomLeft(x, 0, 0);
    city.SetQuadBottomRight(x + width, 0, 0);
    city.SetQuadTopLeft(x, height, 0);
    city.SetQuadTopRight(x + width, height, 0);
    city.FinishQuad();
  }

  // A universe city 5 whose limits hold windows from 10 by 10 to 100 by 100.
  static CUniverseCity Limits() {
    CUniverseCity u;
    u.CityId = 5;
    u.MaxQuads = 100;
    u.MaxCityRefresh = 10;
    u.MaxCategories = 10;
    u.MaxWindows = 50;
    u.MaxDistrictSize = 1000;
    u.MaxDistrictOverlap = 10;
    u.MaxTourQuads = 5;
    // The four skin limits all bite in the clamping test: 2000 by 50 becomes 800 by 100, and 20 by
    // 900 becomes 100 by 512.
    u.MinSkinWidth = 100;
    u.MaxSkinWidth = 800;
    u.MinSkinHeight = 100;
    u.MaxSkinHeight = 512;
    u.MinWindowWidth = 10;
    u.MaxWindowWidth = 100;
    u.MinWindowHeight = 10;
    u.MaxWindowHeight = 100;
    u.MaxSignages = 5;
    // Signage minima of 3 and 4 differ from each other and from the window minima, so an extent
    // filled from the wrong limit fails its check.
    u.MinSignageWidth = 3;
    u.MaxSignageWidth = 30;
    u.MinSignageHeight = 4;
    u.MaxSignageHeight = 40;
    return u;
  }

  // The test framework builds a new fixture for each test, so quads never carry over from one test
  // to the next.
  CCity city;
};

TEST_F(CityTest, AQuadElementForAKnownIdMakesItCurrentAndKeepsItsTexts) {
  CCityQuad* quad = city.GetOrCreateQuad(7);
  ASSERT_NE(quad, nullptr);
  // A new quad starts with a label made from its id and with both tvx and tvy at 1.
  EXPECT_EQ(quad->label, L"W7: ");
  EXPECT_FLOAT_EQ(quad->tvx, 1.0f);
  EXPECT_FLOAT_EQ(quad->tvy, 1.0f);
  city.SetQuadDisplayName(L"Shop");
  city.SetQuadLabel(L"Front");
  city.GetOrCreateQuad(8);
  EXPECT_EQ(city.GetCurrentQuad()->quadId, 8);

  CCityQuad* again = city.GetOrCreateQuad(7);
  // The same pointer comes back for a known id, so the element is reopened rather than replaced.
  // That is why the texts set before quad 8 are still there.
  EXPECT_EQ(again, quad);
  EXPECT_EQ(city.GetCurrentQuad(), quad);
  EXPECT_EQ(quad->displayName, L"Shop");
  EXPECT_EQ(quad->label, L"Front");
  // An empty display name keeps the old one; the URL setter always replaces.
  city.SetQuadDisplayName(L"");
  city.SetQuadUrl(L"");
  EXPECT_EQ(quad->displayName, L"Shop");
  // Three calls with the ids 7, 8 and 7 leave two quads.
  EXPECT_EQ(city.GetQuads().size(), 2u);
}

TEST_F(CityTest, CategoriesSortByKeyAndKeepTheFirstFour) {
  city.GetOrCreateQuad(1);
  // The third argument alone does not decide the order: category 11 is added with 3 and still
  // comes before 13 and 14, which are added with 1.
  city.AddQuadCategory(1, 11, 3);
  city.AddQuadCategory(2, 12, 0);  // sort order 0: key 0, first
  city.AddQuadCategory(3, 13, 1);
  city.AddQuadCategory(3, 14, 1);
  city.AddQuadCategory(3, 15, 1);  // a fifth category is not kept
  // The next Quad element finishes this one.
  city.GetOrCreateQuad(2);
  const auto& first = city.GetQuads().at(1)->categories;
  // Category 12 moves to the front because of its key 0. Categories 13 and 14 were added with
  // equal arguments and stay in the order they were added, and 15 finds all four slots taken.
  EXPECT_EQ(first, (std::array<BYTE, 4>{12, 11, 13, 14}));
  city.FinishQuad();
  // Quad 2 was given no category, so finishing it leaves its four slots at 0.
  EXPECT_EQ(city.GetQuads().at(2)->categories, (std::array<BYTE, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(city.IsQuadOpen());
}

TEST_F(CityTest, GatewayTargetsBeyondTwelveSlotsStayOutOfTheQuad) {
  city.GetOrCreateQuad(3);
  // No SetQuadType call is needed, since SetGateway by itself gives the quad the gateway kind
  // checked below.
  city.SetGateway(1, 1, 4, 5);
  // Slots 0 to 13 are offered but the quad holds twelve. Slot 11 takes key 111, while keys 112 and
  // 113 must not reach afterTargets.
  for (int slot = 0; slot < 14; ++slot) {
    CGatewayTarget target;
    target.key = 100 + slot;
    target.displayName = L"To";
    city.SetGatewayTarget(target, slot);
  }
  const CCityQuad& quad = *city.GetQuads().at(3);
  EXPECT_EQ(quad.kind, kQuadKindGateway);
  EXPECT_EQ(quad.gateway.targets[11], 111);
  EXPECT_EQ(quad.gateway.afterTargets, 0);
  // The city's own list has no such limit and keeps all 14 targets, including the two that the
  // quad left out.
  EXPECT_EQ(city.GetGatewayTargets().size(), 14u);
  int nearest = 0;
  // The id comes back through the first argument, and the return value tells whether any gateway
  // was found.
  EXPECT_TRUE(city.FindNearestGateway(nearest, CVector3{0, 0, 0}));
  EXPECT_EQ(nearest, 3);
  // Back to a window: the gateway's data goes.
  city.SetQuadType(1);
  EXPECT_EQ(city.GetQuads().at(3)->gateway.targets[0], 0);
  EXPECT_FALSE(city.FindNearestGateway(nearest, CVector3{0, 0, 0}));
}

TEST_F(CityTest, DeleteQuadRemovesTheQuadAndItsSkinEntriesAndIgnoresUnknownIds) {
  city.GetOrCreateQuad(1);
  city.SetQuadSkin(9);
  // Quad 1 is now listed under skin 9 and under building 4, so removing it has to take it out of
  // both tables.
  city.LinkQuadToBuilding(4, city.GetCurrentQuad());
  city.GetOrCreateQuad(2);
  city.SetQuadSkin(9);
  city.FinishQuad();

  // An id that no quad has changes neither the quads nor the skin entries.
  city.RemoveQuad(77);
  EXPECT_EQ(city.GetQuads().size(), 2u);
  EXPECT_EQ(city.GetSkinQuadIds().size(), 2u);

  city.RemoveQuad(1);
  EXPECT_EQ(city.FindQuad(1), nullptr);
  std::vector<CCityQuad*> quads;
  EXPECT_TRUE(city.GetSkinQuads(9, quads));
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0]->quadId, 2);
  // Quad 1 was the only quad of building 4, so the building's entry goes with it.
  EXPECT_TRUE(city.GetBuildingQuads().empty());
  // The QuadSkin form ignores an unknown quad.
  city.SetQuadSkin(1, 10);
  EXPECT_TRUE(city.GetSkinQuadIds().count(10) == 0);
  // A quad given its skin again, or another skin, is listed once under the skin it shows.
  city.SetQuadSkin(2, 9);
  city.SetQuadSkin(2, 9);
  // This table holds one entry per quad under each skin, as two quads with skin 9 gave a size of 2
  // above. Setting the same skin again must therefore not add a second entry.
  EXPECT_EQ(city.GetSkinQuadIds().count(9), 1u);
  city.SetQuadSkin(2, 11);
  quads.clear();
  EXPECT_FALSE(city.GetSkinQuads(9, quads));
  EXPECT_TRUE(city.GetSkinQuads(11, quads));
  // Moving quad 2 from skin 9 to skin 11 also drops the entry of skin 9, which has no quads left,
  // so a single skin remains.
  EXPECT_EQ(city.GetSkinQuadMap().size(), 1u);
}

TEST_F(CityTest, BoundingBoxSkipsExcludedQuadsAndSceneryOutsideBuildings) {
  // Without quads there is nothing to enclose, and the call reports that by returning false.
  EXPECT_FALSE(city.ComputeBoundingBox());
  AddWindow(1, 0, 10, 20);
  city.GetOrCreateQuad(2);  // excluded by its flag
  city.SetQuadFlags(kQuadFlagNoBoundingBox);
  // A corner far outside the window: if the flag were ignored, the box's maxima would jump to 500.
  city.SetQuadTopLeft(500, 500, 500);
  city.GetOrCreateQuad(3);  // scenery without a building
  city.SetScenery(CSceneryData{});
  // The same idea on the low side: counting this quad would pull the minima down to -300.
  city.SetQuadBottomLeft(-300, -300, -300);
  city.FinishQuad();

  ASSERT_TRUE(city.ComputeBoundingBox());
  // Entries 0 to 2 are the lowest x, y and z, and entries 3 to 5 the highest.
  const auto& box = city.GetBoundingBox();
  EXPECT_FLOAT_EQ(box[0], 0);
  EXPECT_FLOAT_EQ(box[1], 0);
  EXPECT_FLOAT_EQ(box[3], 10);  // the right edge, not only the top-left corner
  EXPECT_FLOAT_EQ(box[4], 20);
  // The leaf limits lie one unit beyond the box: 10 + 1 for x and, with the window flat at z 0, 0
  // + 1 for z.
  EXPECT_FLOAT_EQ(city.Data().maxLeafX, 11);
  EXPECT_FLOAT_EQ(city.Data().maxLeafZ, 1);
}

// The box holds every corner of every quad, whichever way the quad faces: a wall running along z
// whose top-left corner is its nearest, lowest point still widens the box to its far, high end.
TEST_F(CityTest, BoundingBoxHoldsEveryCorner) {
  city.GetOrCreateQuad(1);
  city.SetQuadType(1);
  city.SetQuadTopLeft(-2, 1, 0);
  city.SetQuadTopRight(-2, 3, 6);  // a sloping top edge: the highest point is top right
  city.SetQuadBottomLeft(-2, 0, 0);
  city.SetQuadBottomRight(-2, 0, 6);
  city.FinishQuad();
  city.GetOrCreateQuad(2);
  city.SetQuadType(1);
  // This quad runs from x 4 down to x 1, so its left corners have the larger x, and its lowest
  // point is bottom left.
  city.SetQuadTopLeft(4, 1, -1);
  city.SetQuadTopRight(1, 1, -1);
  city.SetQuadBottomLeft(4, -0.5f, -1);
  city.SetQuadBottomRight(1, 0, -1);
  city.FinishQuad();
  ASSERT_TRUE(city.ComputeBoundingBox());
  // Each quad supplies part of the result: the first gives lowest x -2, highest y 3 and highest z
  // 6, the second gives lowest y -0.5, lowest z -1 and highest x 4. The values can be compared
  // exactly because all of them are exact in binary.
  const std::array<float, 6> want{-2, -0.5f, -1, 4, 3, 6};
  EXPECT_EQ(city.GetBoundingBox(), want);
}

TEST_F(CityTest, ValidationAgainstTheUniverseLimits) {
  // The limits are found by city id, so the entry's CityId 5 and the id set on the next line have
  // to match.
  CUniverse::GetInstance()->AddCity(Limits());
  city.SetCityId(5);
  // No quads: invalid.
  EXPECT_FALSE(city.ValidateAgainstUniverse());

  AddWindow(1, 0, 20, 30);
  // The two windows measure 20 by 30 and 40 by 60, all within 10 to 100. The extents therefore
  // give 40 as the largest width and 30 as the smallest height.
  AddWindow(2, 50, 40, 60);
  EXPECT_TRUE(city.ValidateAgainstUniverse());
  EXPECT_FLOAT_EQ(city.GetExtents(kQuadKindWindow).maxWidth, 40);
  EXPECT_FLOAT_EQ(city.GetExtents(kQuadKindWindow).minHeight, 30);
  // A kind without quads takes the universe's minima.
  EXPECT_FLOAT_EQ(city.GetExtents(kQuadKindSignage).minWidth, 3);
  EXPECT_FLOAT_EQ(city.GetExtents(kQuadKindSignage).minHeight, 4);

  // A quad in a building without its sequence.
  city.GetOrCreateQuad(3);
  city.SetQuadType(1);
  // At 15 by 15 the quad's size is within the limits, so the missing sequence number is the only
  // reason for validation to fail.
  city.LinkQuadToBuilding(8, city.GetCurrentQuad());
  city.SetQuadBottomRight(15, 0, 0);
  city.SetQuadTopLeft(0, 15, 0);
  city.SetQuadTopRight(15, 15, 0);
  city.FinishQuad();
  EXPECT_FALSE(city.HasCompleteBuildingSequences());
  EXPECT_FALSE(city.ValidateAgainstUniverse());
  // Asking for the known id reopens the existing quad, so the sequence number is added to the one
  // already linked to building 8.
  city.GetOrCreateQuad(3);
  city.SetQuadBuildingSequence(1);
  city.FinishQuad();
  EXPECT_TRUE(city.ValidateAgainstUniverse());

  // A window larger than the universe allows.
  AddWindow(4, 200, 150, 20);
  // The height of 20 fits, but the width of 150 is over 100, and one broken limit is enough to
  // refuse the city.
  EXPECT_FALSE(city.ValidateAgainstUniverse());
  // With the oversized window gone, the unknown city id is the only cause left for the last
  // failure.
  city.RemoveQuad(4);

  // A city the universe does not know.
  city.SetCityId(6);
  EXPECT_FALSE(city.ValidateAgainstUniverse());
}

TEST_F(CityTest, ValidationClampsSkinsIntoTheUniverseLimits) {
  CUniverse::GetInstance()->AddCity(Limits());
  city.SetCityId(5);
  // A city without quads is invalid, so one window is needed for validation to succeed.
  AddWindow(1, 0, 20, 30);
  // Each skin has one side too large and the other too small, so the two together reach both ends
  // of both ranges.
  city.SetSkin(1, L"http://a/", 0, 2000, 50, false, 0, 0, 0, 0, 0, 0, -1, -1);
  city.SetSkin(2, L"http://b/", 0, 20, 900, false, 0, 0, 0, 0, 0, 0, -1, -1);
  ASSERT_TRUE(city.ValidateAgainstUniverse());
  CSkinInfo* skin = nullptr;
  // Skins set through the city are looked up in the process-wide table, so the clamping has
  // changed the stored entry itself.
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(1, skin));
  EXPECT_EQ(skin->width, 800);
  EXPECT_EQ(skin->height, 100);
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(2, skin));
  EXPECT_EQ(skin->width, 100);
  EXPECT_EQ(skin->height, 512);
}

TEST_F(CityTest, QuadSizeComesFromTheCornersOutsideBuildings) {
  city.GetOrCreateQuad(1);
  city.SetQuadBottomLeft(0, 0, 0);
  city.SetQuadBottomRight(3, 0, 4);
  city.SetQuadTopRight(3, 2, 4);
  // The width is the distance between the bottom corners, here the square root of 3 * 3 + 4 * 4,
  // which is 5. The height runs from bottom right to top right, which is 2.
  city.ComputeQuadSize();
  EXPECT_FLOAT_EQ(city.GetCurrentQuad()->width, 5);
  EXPECT_FLOAT_EQ(city.GetCurrentQuad()->height, 2);
  city.LinkQuadToBuilding(3, city.GetCurrentQuad());
  city.SetQuadBottomRight(6, 0, 8);
  // The moved corner would make the width 10, but a quad linked to a building keeps the size it
  // has.
  city.ComputeQuadSize();
  EXPECT_FLOAT_EQ(city.GetCurrentQuad()->width, 5);
}

TEST_F(CityTest, SkinMapsAndTablesBesideTheQuads) {
  city.GetOrCreateQuad(1);
  city.SetQuadSkin(4);
  city.GetOrCreateQuad(2);
  city.SetQuadSkin(5);
  city.FinishQuad();
  city.SetSkin(4, L"http://a/", 0, 100, 100, false, 0, 0, 0, 0, 0, 0, -1, -1);
  // Skin 4 is defined after quad 1 already refers to it, and skin 5 is never defined, so the
  // rebuild marks quad 1 as known and quad 2 as not.
  city.RebuildSkinMaps();
  EXPECT_EQ(city.GetQuads().at(1)->skinKnown, 1);
  EXPECT_EQ(city.GetQuads().at(2)->skinKnown, 0);

  CWindowCategory category;
  category.id = 9;
  city.SetWindowCategory(category);
  category.id = 3;
  city.SetWindowCategory(category);
  city.SetWindowCategoryText(3, L"Food", 2, 0xFF00FF00u);
  // Category 9 was added before 3, so the result is the largest id and not the last one added.
  EXPECT_EQ(city.GetHighestCategoryId(), 9);
  EXPECT_EQ(city.GetWindowCategories().at(3).displayName, L"Food");

  city.AddPathNode(1);
  // Links are counted on the node they start from. Targets 20 and 21 need not have been added as
  // nodes.
  city.AddPathNodeLink(1, 20);
  city.AddPathNodeLink(1, 21);
  EXPECT_EQ(city.CountPathNodeLinks(1), 2);
  // The city numbers connections itself in the order they are added, so these two get keys 1 and
  // 2.
  city.AddPathConnection(CPathConnection{0, 1, 2});
  city.AddPathConnection(CPathConnection{0, 2, 3});
  EXPECT_EQ(city.GetPathConnections().rbegin()->first, 2);

  city.SetLanguageText(1, L"Town", L"", L"");
  EXPECT_EQ(city.GetLanguageText(1), nullptr);
  city.SetLanguageText(2, L"Ville", L"Attention", L"");
  ASSERT_NE(city.GetLanguageText(2), nullptr);
  // The text read back is the third argument of SetLanguageText, not the name given before it.
  EXPECT_EQ(*city.GetLanguageText(2), L"Attention");
}

TEST_F(CityTest, ANewCityStartsEmptyWithItsStartValues) {
  // Added before the city is built, so the lookup at the end shows whether the constructor touched
  // the table.
  CSkinTable::GetInstance()->Add(3);
  CCity fresh;
  EXPECT_TRUE(fresh.GetQuads().empty());
  EXPECT_EQ(fresh.StartValues().distances[0], 128.0f);
  EXPECT_EQ(fresh.StartValues().distances[6], 3.0f);
  EXPECT_EQ(fresh.StartValues().limit, 10000);
  EXPECT_FALSE(fresh.StartValues().flag);
  EXPECT_EQ(fresh.StartValues().mode, 1);
  EXPECT_EQ(fresh.GetUrlScheme(), L"http");
  EXPECT_EQ(fresh.GetUrlPort(), L":80");
  EXPECT_EQ(fresh.Data().status, 2);
  // The process's skin table is not the new city's to clear.
  CSkinInfo* skin = nullptr;
  EXPECT_TRUE(FindLoadedCityItem(3, skin));
}

TEST_F(CityTest, ClearAllEmptiesTheCityAndOnlyAFullClearTheSkins) {
  AddWindow(1, 0, 10, 10);
  city.SetQuadSkin(1, 4);
  city.SetSkin(4, L"http://a/", 0, 100, 100, false, 0, 0, 0, 0, 0, 0, -1, -1);
  city.RebuildSkinMaps();
  city.SetCityId(12);
  city.SetArrivalPreference(0);
  city.AddPathNode(1);
  city.AddPathConnection(CPathConnection{0, 1, 2});
  city.SetLanguageText(2, L"Ville", L"Attention", L"");
  city.SetTour(L"Tour", 3.0f);
  city.AddTourQuad(1, 1);
  city.SetServerUrl(L"https", L"host", L"/p/q", 8080);
  // Kept for comparison, because a clear that spares the skins must leave the highest skin id as
  // it was.
  const int highest = city.GetHighestSkinId();
  // This is a static function returning a reference, so the value is zeroed first to show that the
  // 1 below comes from ClearAll.
  CCity::CityClearedValue() = 0;

  city.ClearAll(false);
  EXPECT_EQ(CCity::CityClearedValue(), 1);
  EXPECT_TRUE(city.GetQuads().empty());
  EXPECT_EQ(city.FindQuad(1), nullptr);
  EXPECT_TRUE(city.GetSkinQuadMap().empty());
  // The table of quad ids per skin survives a partial clear, while the map checked just above it
  // is emptied along with the quads.
  EXPECT_EQ(city.GetSkinQuadIds().size(), 1u);
  EXPECT_TRUE(city.GetPathNodes().empty());
  EXPECT_TRUE(city.GetTourQuads().empty());
  EXPECT_EQ(city.GetLanguageText(2), nullptr);
  EXPECT_EQ(city.Data().cityId, 0);
  // Clearing restores start values rather than zeroing every field: the preference was set to 0
  // and goes back to 2.
  EXPECT_EQ(city.Data().arrivalPreference, 2);
  EXPECT_EQ(city.GetUrlHost(), L"");
  EXPECT_EQ(city.GetHighestSkinId(), highest);
  CSkinInfo* skin = nullptr;
  EXPECT_TRUE(FindLoadedCityItem(4, skin));
  // Connection serials restart at 1.
  city.AddPathConnection(CPathConnection{0, 5, 6});
  EXPECT_EQ(city.GetPathConnections().begin()->first, 1);

  city.ClearAll(true);
  EXPECT_FALSE(FindLoadedCityItem(4, skin));
  EXPECT_TRUE(city.GetSkinQuadIds().empty());

  // Reset clears the out byte and only clears the city when asked.
  AddWindow(2, 0, 10, 10);
  // Starts at 1 so that the 0 checked afterwards must have been written by Reset.
  BYTE cleared = 1;
  city.Reset(true, false, &cleared);
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(city.GetQuads().size(), 1u);
  city.Reset(true, true, &cleared);
  EXPECT_TRUE(city.GetQuads().empty());
}

// The airport button and the welcome window ask which quad the city offers a welcome screen for.
TEST_F(CityTest, TheCurrentQuadIsTheStartQuadUnlessTheWelcomeFlagsRefuseIt) {
  struct Case {
    const char* what;
    int flags;
    int startQuad;
    bool universeLevel;
    bool offered;
    int id;
  };
  // The start quad is offered when it is not 0 and bit 1 is clear. In the other rows 0 is offered
  // if the universe level is set, except when bits 0 and 1 are both set, which refuses even then.
  const Case cases[] = {
      {"start quad", 0, 12, false, true, 12},
      {"start quad, universe level set", 0, 12, true, true, 12},
      {"bit 0 alone keeps the start quad", 1, 12, false, true, 12},
      {"bit 1: the universe level offers 0", 2, 12, true, true, 0},
      {"bit 1 without the universe level", 2, 12, false, false, 0},
      {"bits 0 and 1", 3, 12, true, false, 0},
      {"no start quad, universe level", 0, 0, true, true, 0},
      {"no start quad", 0, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    // A new city for each row hides the fixture's member, so flags and start quad do not carry
    // over.
    CCity city;
    city.Data().welcomeScreenFlags = c.flags;
    city.SetDefaultQuadId(c.startQuad);
    CUniverse::GetInstance()->SetUniverseLevelPosition(c.universeLevel);
    // Starting from -1 shows that the call writes 0 to the id even when it returns false.
    int id = -1;
    EXPECT_EQ(city.GetCurrentQuadId(id), c.offered) << c.what;
    EXPECT_EQ(id, c.id) << c.what;
  }
  CUniverse::GetInstance()->SetUniverseLevelPosition(false);
}

}  // namespace
