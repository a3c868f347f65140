// The history drop-down over a fixture history: adult entries, the rest before a row opens, the
// clicks of both levels, the row of a point and the list's height limit, and what Paint draws.
#include "app/history_drop_down.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/movement.h"
#include "core/settings.h"

namespace {

HistoryListEntry City(const wchar_t* name, int cityId, bool adult = false) {
  HistoryListEntry entry;
  entry.name = name;
  entry.heading = CString(L"Go to ") + name;
  entry.cityId = cityId;
  entry.adult = adult;
  entry.places = {{L"Gallery", 41}, {L"Market", 42}};
  return entry;
}

class HistoryDropDownTest : public ::testing::Test {
protected:
  void SetUp() override {
    CVekSettings::GetInstance()->SetValue(VS_IsAdult, 0.0f);
    SetAppHistoryServices({[this] { return history; }});
    dropDown = CHistoryDropDown::GetInstance();
    dropDown->SetHoverClock([this] { return nowMs; });
  }
  void TearDown() override {
    CHistoryDropDown::DestroyInstance();
    SetAppHistoryServices({});
  }
  // A point in the middle of a first-level row.
  static std::uint16_t RowY(int row) {
    return static_cast<std::uint16_t>(CHistoryDropDown::kListY + row * CHistoryDropDown::kRowHeight + 8);
  }
  std::vector<HistoryListEntry> history{City(L"Oldtown", 3), City(L"Night", 4, true), City(L"Harbour", 5)};
  LONGLONG nowMs = 1000;
  CHistoryDropDown* dropDown = nullptr;
};

TEST_F(HistoryDropDownTest, AdultEntriesAreNeitherShownNorCountedUnlessAllowed) {
  ASSERT_TRUE(dropDown->Toggle());
  EXPECT_EQ(dropDown->MainList()->GetHeight(), 2u * CHistoryDropDown::kRowHeight + 2);
  // Row 1 is Harbour, the adult entry skipped: its sub-list goes to city 5.
  int cityId = 0, placeId = 0;
  CString url;
  bool adult = true;
  EXPECT_FALSE(dropDown->OnClick(200, RowY(1), cityId, url, placeId, adult));
  EXPECT_EQ(dropDown->OpenRow(), 1);
  const RECT sub = dropDown->GetSubListRect();
  EXPECT_EQ(sub.left, 423);
  EXPECT_EQ(sub.top, CHistoryDropDown::kListY + CHistoryDropDown::kRowHeight);
  EXPECT_TRUE(dropDown->OnClick(450, static_cast<std::uint16_t>(sub.top + 8 + 16), cityId, url, placeId, adult));
  EXPECT_EQ(cityId, 5);
  EXPECT_EQ(placeId, 41);
  EXPECT_FALSE(adult);
  EXPECT_FALSE(dropDown->IsShown());

  CVekSettings::GetInstance()->SetValue(VS_IsAdult, 1.0f);
  ASSERT_TRUE(dropDown->Toggle());
  EXPECT_EQ(dropDown->MainList()->GetHeight(), 3u * CHistoryDropDown::kRowHeight + 2);
}

TEST_F(HistoryDropDownTest, ARowOpensOnlyAfterRestingLongerThanOneSecond) {
  ASSERT_TRUE(dropDown->Toggle());
  const POINT row0{200, RowY(0)};
  dropDown->OnMouseHover(row0);  // the first step on a row starts its count
  EXPECT_EQ(dropDown->HoverRow(), 0);
  nowMs += 1000;
  dropDown->OnMouseHover(row0);
  EXPECT_FLOAT_EQ(dropDown->HoverTime(), 1.0f);
  EXPECT_EQ(dropDown->OpenRow(), -1);
  // Another row restarts the count.
  nowMs += 500;
  dropDown->OnMouseHover(POINT{200, RowY(1)});
  EXPECT_EQ(dropDown->HoverRow(), 1);
  EXPECT_FLOAT_EQ(dropDown->HoverTime(), 0.0f);
  nowMs += 1001;
  dropDown->OnMouseHover(POINT{200, RowY(1)});
  EXPECT_EQ(dropDown->OpenRow(), 1);
  EXPECT_TRUE(dropDown->HasSubList());
  // Outside the list the count stops.
  dropDown->OnMouseHover(POINT{20, 20});
  EXPECT_EQ(dropDown->HoverRow(), -1);
}

TEST_F(HistoryDropDownTest, TheHeadingLineReturnsTheTargetWithThePlaceUnchanged) {
  history[0].cityId = 0;
  history[0].url = L"https://rooms.example/lobby";
  ASSERT_TRUE(dropDown->Toggle());
  int cityId = 0, placeId = 77;
  CString url;
  bool adult = false;
  // The top border and the first pixel row below it are row 0.
  EXPECT_FALSE(dropDown->OnClick(200, CHistoryDropDown::kListY, cityId, url, placeId, adult));
  EXPECT_EQ(dropDown->OpenRow(), 0);
  EXPECT_FALSE(dropDown->OnClick(200, CHistoryDropDown::kListY + 1, cityId, url, placeId, adult));
  EXPECT_EQ(dropDown->OpenRow(), 0);
  const RECT sub = dropDown->GetSubListRect();
  EXPECT_TRUE(dropDown->OnClick(450, static_cast<std::uint16_t>(sub.top + 3), cityId, url, placeId, adult));
  EXPECT_EQ(url, L"https://rooms.example/lobby");
  EXPECT_EQ(cityId, 0);
  EXPECT_EQ(placeId, 77);

  // A click outside both lists closes the drop-down.
  ASSERT_TRUE(dropDown->Toggle());
  EXPECT_FALSE(dropDown->OnClick(900, 600, cityId, url, placeId, adult));
  EXPECT_FALSE(dropDown->IsShown());
}

TEST_F(HistoryDropDownTest, RowsOfPointsAndTheHeightLimit) {
  EXPECT_EQ(CHistoryDropDown::RowAt(47, 47), 0);
  EXPECT_EQ(CHistoryDropDown::RowAt(48, 47), 0);
  EXPECT_EQ(CHistoryDropDown::RowAt(47 + 17, 47), 0);
  EXPECT_EQ(CHistoryDropDown::RowAt(47 + 18, 47), 1);
  history.assign(46, City(L"Town", 9));
  ASSERT_TRUE(dropDown->Toggle());
  EXPECT_EQ(dropDown->MainList()->GetHeight(), 727u);
  EXPECT_EQ(dropDown->GetListRect().bottom, CHistoryDropDown::kListY + 727);
  // With nothing to show the drop-down opens without a list and paints nothing.
  ASSERT_TRUE(dropDown->Toggle());
  history.clear();
  EXPECT_FALSE(dropDown->Toggle());
  EXPECT_TRUE(dropDown->IsShown());
  Gdiplus::Bitmap canvas(800, 300, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  EXPECT_FALSE(dropDown->Paint(&graphics, POINT{200, 60}, true));
}

TEST_F(HistoryDropDownTest, PaintDrawsTheListsAndTheRowUnderTheMouse) {
  ASSERT_TRUE(dropDown->Toggle());
  Gdiplus::Bitmap canvas(800, 300, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  const POINT mouse{200, RowY(1)};
  ASSERT_TRUE(dropDown->Paint(&graphics, mouse, false));
  Gdiplus::Color pixel;
  const auto argb = [&](int x, int y) {
    canvas.GetPixel(x, y, &pixel);
    return pixel.GetValue();
  };
  EXPECT_EQ(argb(CHistoryDropDown::kListX, CHistoryDropDown::kListY), 0xFFA2A2A2u);
  // Row 1's highlight (its right end, clear of text) and row 0 plain.
  EXPECT_EQ(argb(CHistoryDropDown::kListX + 270, RowY(1)), 0xFFEBEBEBu);
  EXPECT_EQ(argb(CHistoryDropDown::kListX + 270, RowY(0)), 0xFFFFFFFFu);
  // Nothing changed: the next paint draws nothing.
  EXPECT_FALSE(dropDown->Paint(&graphics, mouse, false));
  EXPECT_TRUE(dropDown->Paint(&graphics, mouse, true));
  // An open row's sub-list goes beside it.
  int cityId = 0, placeId = 0;
  CString url;
  bool adult = false;
  (void)dropDown->OnClick(200, RowY(1), cityId, url, placeId, adult);
  ASSERT_TRUE(dropDown->Paint(&graphics, mouse, false));
  EXPECT_EQ(argb(423 + 300, RowY(1)), 0xFFFFFFFFu);
  EXPECT_EQ(argb(423 + 326, RowY(1)), 0xFFA2A2A2u);
}

// What Paint drew is kept as the cover laid over the toolbar: the same pixels at the lists,
// see-through elsewhere, a new generation with every paint; closed, there is none.
TEST_F(HistoryDropDownTest, TheCoverHoldsWhatPaintDrewWhileTheListsAreOpen) {
  EXPECT_EQ(dropDown->Cover(), nullptr);
  ASSERT_TRUE(dropDown->Toggle());
  int cityId = 0, placeId = 0;
  CString url;
  bool adult = false;
  (void)dropDown->OnClick(200, RowY(1), cityId, url, placeId, adult);
  Gdiplus::Bitmap canvas(800, 300, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  const unsigned before = dropDown->CoverGeneration();
  ASSERT_TRUE(dropDown->Paint(&graphics, POINT{200, RowY(1)}, true));
  EXPECT_NE(dropDown->CoverGeneration(), before);
  Gdiplus::Bitmap* cover = dropDown->Cover();
  ASSERT_NE(cover, nullptr);
  Gdiplus::Color drawn, kept;
  const POINT points[] = {{CHistoryDropDown::kListX, CHistoryDropDown::kListY},
                          {CHistoryDropDown::kListX + 270, RowY(1)},
                          {CHistoryDropDown::kListX + 270, RowY(0)},
                          {423 + 300, RowY(1)}};
  for (const POINT& p : points) {
    canvas.GetPixel(p.x, p.y, &drawn);
    cover->GetPixel(p.x, p.y, &kept);
    EXPECT_EQ(kept.GetValue(), drawn.GetValue()) << p.x << "," << p.y;
  }
  cover->GetPixel(10, 10, &kept);
  EXPECT_EQ(kept.GetAlpha(), 0) << "see-through away from the lists";
  const unsigned open = dropDown->CoverGeneration();
  ASSERT_TRUE(dropDown->Toggle());
  EXPECT_EQ(dropDown->Cover(), nullptr);
  EXPECT_NE(dropDown->CoverGeneration(), open);
}

TEST_F(HistoryDropDownTest, TheOpenListsStayOutOfTheClip) {
  ASSERT_TRUE(dropDown->Toggle());
  int cityId = 0, placeId = 0;
  CString url;
  bool adult = false;
  EXPECT_FALSE(dropDown->OnClick(200, RowY(0), cityId, url, placeId, adult));  // opens the sub-list
  ASSERT_TRUE(dropDown->HasSubList());
  const RECT list = dropDown->GetListRect(), sub = dropDown->GetSubListRect();
  const int width = static_cast<int>(sub.right) + 10, height = static_cast<int>(std::max(list.bottom, sub.bottom)) + 10;
  struct Case {
    int focus;
    bool subOpen;
  };
  for (const Case c : {Case{3, true}, Case{0, true}, Case{3, false}}) {
    SCOPED_TRACE(c.focus * 10 + c.subOpen);
    if (!c.subOpen) dropDown->Toggle(), dropDown->Toggle();  // reopened without a sub-list
    ASSERT_EQ(dropDown->HasSubList(), c.subOpen);
    KeyboardFocusTarget = c.focus;
    Gdiplus::Bitmap bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&bitmap);
    graphics.Clear(Gdiplus::Color(0xFF000000u));
    ExcludeHistoryDropDown(&graphics);
    Gdiplus::SolidBrush paint(Gdiplus::Color(0xFF30C030u));
    graphics.FillRectangle(&paint, 0, 0, width, height);
    auto in = [](const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    int wrong = 0;
    for (int y = 0; y < height; y += 1)
      for (int x = 0; x < width; x += 1) {
        const bool kept = c.focus == 3 && (in(list, x, y) || (c.subOpen && in(sub, x, y)));
        Gdiplus::Color px;
        bitmap.GetPixel(x, y, &px);
        if (px.GetValue() != (kept ? 0xFF000000u : 0xFF30C030u)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
  KeyboardFocusTarget = 0;
}

}  // namespace
