/*
 * Drives the map legend through a fake host and checks its lines, colours, events and drawn
 * picture. Each test hands the fake a category table, has the legend rebuild itself from it, then
 * hovers, clicks or dispatches events and reads back what reached the host. A hover or click only
 * queues an event; the marker sets change once the queue is pumped. The fake, the legend and the
 * event manager are shared by the whole process, so the fixture resets the first before a test and
 * destroys the other two after it.
 */
#include "dialogs/map_legend.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "platform/time/time.h"
#include "tests/dialogs/picture_reference.h"

namespace {

// One row of the host's table. An argb of 0 stands for a category without a colour of its own.
struct LegendCategory {
  std::wstring name;
  std::uint8_t id;
  std::uint32_t argb;
};

// The map view and the controller's category table, as the legend sees them.
struct FakeMapView final : MapLegendHost {
  bool current = true;
  bool blocked = false;
  int redrawRequests = 0;
  // The -1 defaults let a test tell a value the legend never set from one it set to 0, as
  // pointerState is after a click.
  int pointerState = -1;
  bool filter = false;
  int mapMode = -1;
  int currentEntry = -1;
  int listPosition = -1;
  // Keeps the order of the calls, which the two maps below lose because they sort by id.
  std::vector<int> reported;
  std::map<int, std::uint32_t> selected, highlighted;  // category id -> marker colour
  // Counts calls that empty the selected set. A fill with clearFirst does not raise it, so it
  // tells how often a reset was applied.
  int selectedEmptied = 0;
  std::vector<LegendCategory> table;

  bool IsMapViewCurrent() override { return current; }
  bool IsLegendBlocked() override { return blocked; }
  void SetRedrawRequested() override { ++redrawRequests; }
  void SetPointerState(int s) override { pointerState = s; }
  void SetCategoryFilter(bool on) override { filter = on; }
  void EmptyMarkers(bool sel) override {
    if (sel) {
      selected.clear();
      ++selectedEmptied;
    } else {
      highlighted.clear();
    }
  }
  void FillCategoryMarkers(bool sel, int id, bool clearFirst, bool colourGiven, std::uint32_t colour, int) override {
    auto& set = sel ? selected : highlighted;
    // With clearFirst the set ends up holding just this id. Without it ids add up, and an id
    // filled again takes the newer colour.
    if (clearFirst) set.clear();
    set[id] = colourGiven ? colour : 0xFF000000u;  // the map view's markers without a colour are opaque black
  }
  void ReportCategorySelect(int id) override { reported.push_back(id); }
  void SetListPosition(int id) override { listPosition = id; }
  void SetMapMode(int mode, int entry) override {
    mapMode = mode;
    currentEntry = entry;
  }
  // An index at or past the end gives false and leaves the output arguments alone; with an empty
  // table index 0 already does so.
  bool MapCategoryAt(std::size_t i, CString& name, std::uint8_t& id, std::uint32_t& argb) override {
    if (i >= table.size()) return false;
    name = table[i].name.c_str();
    id = table[i].id;
    argb = table[i].argb;
    return true;
  }
};
FakeMapView g_map;

class MapLegendTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Assigning into the same global object resets its fields while its address stays the same for
    // whoever refers to it.
    g_map = FakeMapView{};
    InstallMapLegendHost(g_map);
  }
  // Without this, lines, selection and queued events would carry over into the next test.
  void TearDown() override {
    CMapLegend::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
  }
  static CMapLegend& Legend() { return *CMapLegend::GetInstance(); }
  static MapCategoriesGDIRenderer& R() { return *Legend().Renderer(); }
  static void Pump() { Vekra::CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true); }
  static void Build(std::vector<LegendCategory> table) {
    g_map.table = std::move(table);
    Legend().RebuildCategories();
  }
  // The y of line i inside the legend, in map-view coordinates.
  static int LineY(int i) { return 121 + i * R().LineHeight() + R().LineHeight() / 2; }
  static std::uint32_t Colour(int line) { return R().Lines()[static_cast<std::size_t>(line)].colour.argb; }

  // The clock must be declared before useClock, which refers to it and so has to be destroyed
  // first. As members, both are in place before SetUp and outlive TearDown.
  plat::ManualClock clock{1'000'000};
  plat::ScopedClock useClock{clock};
};

TEST_F(MapLegendTest, AutomaticColoursFollowThePaletteOrderByName) {
  Build({{L"Shops", 3, 0}, {L"Bars", 1, 0}, {L"Parks", 2, 0}});
  ASSERT_EQ(R().Lines().size(), 7u);
  EXPECT_EQ(std::wstring(R().Lines()[0].text.GetString()), L"CATEGORIES");
  EXPECT_EQ(std::wstring(R().Lines()[1].text.GetString()), L"All categories");
  EXPECT_EQ(std::wstring(R().Lines()[2].text.GetString()), L"Show labels");
  EXPECT_EQ(R().Lines()[3].lineType, 0);
  EXPECT_EQ(std::wstring(R().Lines()[4].text.GetString()), L"Bars");
  EXPECT_EQ(Colour(4), GetLegendPaletteColour(11).argb);
  EXPECT_EQ(Colour(5), GetLegendPaletteColour(15).argb);
  EXPECT_EQ(Colour(6), GetLegendPaletteColour(23).argb);

  // One category without a colour makes every colour automatic.
  Build({{L"Bars", 1, 0xFF123456u}, {L"Parks", 2, 0}});
  EXPECT_EQ(Colour(4), GetLegendPaletteColour(11).argb);
  Build({{L"Bars", 1, 0xFF123456u}, {L"Parks", 2, 0xFF654321u}});
  EXPECT_EQ(Colour(4), 0xFF123456u);

  // 24 categories: the 23-entry list, the 24th transparent.
  std::vector<LegendCategory> many;
  // Numbering from 100 gives names of equal length, so sorting by name keeps the order of i. With
  // plain numbers c10 would sort before c2.
  for (int i = 0; i < 24; ++i) many.push_back({L"c" + std::to_wstring(100 + i), static_cast<std::uint8_t>(i + 1), 0});
  Build(many);
  const auto order = BuildPaletteOrder(23);
  ASSERT_EQ(order.size(), 23u);
  EXPECT_EQ(BuildPaletteOrder(0), order);
  // The order depends on the count: three categories took entries 11, 15 and 23 above, which are
  // not the first three of the list for seven.
  EXPECT_EQ(BuildPaletteOrder(7), (std::vector<std::uint32_t>{7, 11, 14, 15, 18, 12, 23}));
  for (std::size_t i = 0; i < 23; ++i) EXPECT_EQ(Colour(static_cast<int>(4 + i)), GetLegendPaletteColour(static_cast<int>(order[i])).argb);
  EXPECT_EQ(Colour(27), 0u);
  EXPECT_EQ(GetLegendPaletteColour(30).argb, 0u);
}

TEST_F(MapLegendTest, OfTwoEqualNamesOnlyTheFirstIsListed) {
  Build({{L"Bars", 1, 0xFF0000FFu}, {L"Bars", 9, 0xFF00FF00u}, {L"Art", 2, 0xFFFF0000u}});
  // Four fixed lines plus Art and Bars; the second Bars, id 9, gets no line.
  ASSERT_EQ(R().Lines().size(), 6u);
  EXPECT_EQ(R().Lines()[4].categoryId, 2);
  EXPECT_EQ(R().Lines()[5].categoryId, 1);
  // "All categories" fills only the listed ones.
  Legend().Model().MarkAllCategories(true);
  auto event = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_SelectCategory);
  (void)event->AddParamInt(L"LineType", 2);
  // Direct dispatch runs the reaction before the next line, without a Pump, and the unique_ptr
  // still owns the event.
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(event.get());
  EXPECT_EQ(g_map.selected, (std::map<int, std::uint32_t>{{1, 0xFF0000FFu}, {2, 0xFFFF0000u}}));
  // Reports follow the line order, Art (2) before Bars (1), while the map above compares by id.
  EXPECT_EQ(g_map.reported, (std::vector<int>{2, 1}));
  EXPECT_EQ(g_map.mapMode, 5);
}

TEST_F(MapLegendTest, HoverAndClickActThroughEvents) {
  Build({{L"Bars", 1, 0xFF0000FFu}, {L"Parks", 2, 0xFF00FF00u}});
  Gdiplus::Bitmap view(1024, 768, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&view);
  ASSERT_TRUE(Legend().DoDrawCategories(&g, false));
  EXPECT_FALSE(Legend().DoDrawCategories(&g, false));  // nothing changed

  // Hovering "Parks" raises the rollover; its reaction fills the highlighted set.
  EXPECT_TRUE(Legend().DoHoverCategories(&g, 820, LineY(5)));
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCount(), 1u);
  EXPECT_TRUE(Legend().IsHoveredLineClickable());
  Pump();
  EXPECT_EQ(g_map.highlighted, (std::map<int, std::uint32_t>{{2, 0xFF00FF00u}}));
  EXPECT_TRUE(g_map.filter);

  // Clicking selects: the selected set, the statistics, the list and map mode 10.
  Legend().DoClickCategories(820, LineY(5));
  // The redraw is requested by the click itself, before the event is pumped.
  EXPECT_EQ(g_map.redrawRequests, 1);
  Pump();
  EXPECT_EQ(g_map.selected, (std::map<int, std::uint32_t>{{2, 0xFF00FF00u}}));
  EXPECT_EQ(g_map.reported, (std::vector<int>{2}));
  EXPECT_EQ(g_map.mapMode, 10);
  // The entry handed over is the category id 2, not the line number 5.
  EXPECT_EQ(g_map.currentEntry, 2);
  EXPECT_EQ(g_map.pointerState, 0);
  // The same line again raises nothing; the title line is not clickable.
  Legend().DoClickCategories(820, LineY(5));
  Legend().DoClickCategories(820, LineY(0));
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCount(), 0u);

  // Leaving the legend ends the rollover with line type 0.
  Legend().DoHoverCategories(&g, 10, 10);
  Pump();
  EXPECT_TRUE(g_map.highlighted.empty());
  EXPECT_EQ(R().Hovered(), -1);

  // A selection of an id the legend does not list: no line, opaque black markers.
  CMapLegend::DoHLSelectCategory(77);
  Pump();
  EXPECT_EQ(R().Selected(), -1);
  // Comparing the whole map also shows that id 2, selected earlier, is gone.
  EXPECT_EQ(g_map.selected, (std::map<int, std::uint32_t>{{77, 0xFF000000u}}));

  // Blocked or not current: nothing drawn, clicks ignored.
  g_map.current = false;
  EXPECT_FALSE(Legend().DoDrawCategories(&g, true));
  g_map.blocked = true;
  Legend().DoClickCategories(820, LineY(4));
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCount(), 0u);
}

// DoResetSelection takes effect at once, so its own event must be ignored when it comes through
// the queue, or the selected set would be emptied twice. Resets with a recorder or group origin
// have not been applied beforehand and must take effect on dispatch.
TEST_F(MapLegendTest, AResetAppliesOnceWhateverItsOrigin) {
  Build({{L"Bars", 1, 0xFF0000FFu}});
  CMapLegend::DoHLSelectCategory(1);
  Pump();
  ASSERT_EQ(R().Selected(), 4);

  Legend().DoResetSelection();
  EXPECT_EQ(R().Selected(), -1);
  EXPECT_FALSE(g_map.filter);
  EXPECT_EQ(g_map.selectedEmptied, 1);
  Pump();  // the local event is not applied again
  EXPECT_EQ(g_map.selectedEmptied, 1);

  for (int origin : {Vekra::HLE_ORIGIN_RECORDER, Vekra::HLE_ORIGIN_GROUP}) {
    // Selects again in each round so that the reset has something to clear.
    CMapLegend::DoHLSelectCategory(1);
    Pump();
    ASSERT_EQ(R().Selected(), 4);
    Vekra::CHLEvent reset(Vekra::HLE_ResetCategorySelection);
    reset.SetOrigin(origin);
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&reset);
    EXPECT_EQ(R().Selected(), -1);
    EXPECT_TRUE(g_map.selected.empty());
  }
}

// A short name leaves the legend narrower than 186 pixels, and a long one stops at exactly 186.
// The height follows the line count: four fixed lines and one category make 5.
TEST_F(MapLegendTest, TheWidthIsTheRequestedOneOnlyBelowTheNaturalWidth) {
  Build({{L"Bars", 1, 0xFF0000FFu}});
  const int natural = R().Width();
  EXPECT_LT(natural, 186);
  Build({{L"A category with a very long name indeed, wider than the box", 1, 0xFF0000FFu}});
  EXPECT_EQ(R().Width(), 186);
  EXPECT_EQ(R().Height(), 5 * R().LineHeight());
}

TEST_F(MapLegendTest, ThePictureShowsTitleMarkersAndTheSelection) {
  Build({{L"Bars", 1, 0xFF0000FFu}, {L"Parks", 2, 0xFF00FF00u}});
  CMapLegend::DoHLSelectCategory(2);
  Pump();
  Gdiplus::Bitmap* picture = R().Bitmap();
  ASSERT_TRUE(picture);
  const int lh = R().LineHeight();
  auto at = [&](int x, int y) {
    Gdiplus::Color c;
    picture->GetPixel(x, y, &c);
    return c.GetValue();
  };
  // Finds the middle of a marker from the line height. For a height of 16 the offset is 5, the
  // size 8 - 1 = 7 and mid 5 + 3 = 8.
  const int markerOffset = lh / 4 + 1;
  const int markerSize = lh / 2 - (lh % 2 == 0 ? 1 : 0);
  const int mid = markerOffset + markerSize / 2;
  // Backgrounds are sampled in the last pixel column, away from the markers at the left.
  EXPECT_EQ(at(R().Width() - 1, 0), 0xFF72718Cu);             // title background
  EXPECT_EQ(at(mid, lh + mid), 0xFF72718Cu);                  // "All categories": square, no colour
  EXPECT_EQ(at(mid, 4 * lh + mid), 0xFF72718Cu);              // "Bars": not selected, no colour
  EXPECT_EQ(at(mid, 5 * lh + mid), 0xFF00FF00u);              // "Parks": selected, its colour
  EXPECT_EQ(at(R().Width() - 1, 5 * lh + 1), 0xFF000000u);    // selected background
  EXPECT_EQ(at(R().Width() - 1, 3 * lh + 1), 0xFF000000u);    // spacer
  // Some white text on the title line.
  int white = 0;
  // Only opaque pure white counts, so blended glyph edges are left out. A low threshold shows that
  // text was drawn without depending on exact glyph shapes.
  for (int x = 0; x < R().Width(); ++x)
    for (int y = 0; y < lh; ++y)
      if (at(x, y) == 0xFFFFFFFFu) ++white;
  EXPECT_GT(white, 5);
  vektest::ExpectMatchesDialogReference(*picture, "legend.png", 8, 6);

  // Copied into the map view at (808, 121).
  Gdiplus::Bitmap view(1024, 768, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&view);
  ASSERT_TRUE(Legend().DoDrawCategories(&g, true));
  Gdiplus::Color c;
  view.GetPixel(808 + mid, 121 + 5 * lh + mid, &c);
  EXPECT_EQ(c.GetValue(), 0xFF00FF00u);
  // The new bitmap starts fully transparent, so an alpha of 0 one pixel left of the legend shows
  // that the copy did not spill over.
  view.GetPixel(807, 121, &c);
  EXPECT_EQ(c.GetValue() >> 24, 0u);
}

TEST_F(MapLegendTest, WithoutCategoriesTheLegendDrawsNothing) {
  Build({});
  Gdiplus::Bitmap view(1024, 768, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&view);
  EXPECT_FALSE(Legend().DoDrawCategories(&g, true));
  // y 130 is 9 pixels below the legend's top, where the title line would be if there were
  // categories.
  EXPECT_FALSE(Legend().DoHoverCategories(&g, 820, 130));
  Legend().DoClickCategories(820, 130);
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCount(), 0u);
}

}  // namespace
