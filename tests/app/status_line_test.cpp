// The status line's fitting of text runs into its width, with a fixed-width measurer: each
// character 6 px, "..." 12 px.
#include "app/status_line.h"
#include "tests/app/app_controller_test_host.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/view_switching.h"

namespace {

// Counts 12 px for each "..." it takes out, then 6 px for each character left: L"abc..." gives 12
// + 18 = 30. Counted as plain characters, the three dots would come to 18, and the expected cuts
// in the tests would be off.
int FixedWidth(const CString& text) {
  std::wstring s(text.GetString());
  int width = 0;
  // The search starts over from the beginning because the erase shifts the characters behind it.
  for (std::size_t at = s.find(L"..."); at != std::wstring::npos; at = s.find(L"...")) {
    width += 12;
    s.erase(at, 3);
  }
  return width + 6 * static_cast<int>(s.size());
}

// The measurer is set on the class, not on one object, so it outlives a test. TearDown takes it
// out again, otherwise the StatusLineFont tests below would measure with FixedWidth instead of the
// interface's font.
class StatusLineTest : public ::testing::Test {
protected:
  void SetUp() override { CInterfaceStatusBar::SetMeasurer(FixedWidth); }
  void TearDown() override { CInterfaceStatusBar::SetMeasurer(nullptr); }
  // The one shared bar, not a fresh one for each test: a BeginMeasure left open would carry over
  // into the next test.
  CInterfaceStatusBar& bar = CInterfaceStatusBar::Get();
};

// With 6 px a character the runs take 54 + 42 + 18 + 78 = 192 px, so neither the limit of 100 on
// the place nor the line's width cuts anything.
TEST_F(StatusLineTest, TextsThatFitAreJoinedUnchanged) {
  TextCombineDesc desc;
  desc.width = kStatusLineWidth;
  desc.AddFixed(L"Taxi to: ");
  desc.Add(L"Harbour", 1, 100);
  desc.AddFixed(L" | ");
  desc.Add(L"Main Street 4", 0, -1);
  EXPECT_EQ(bar.CombineTexts(desc), CString(L"Taxi to: Harbour | Main Street 4"));
  EXPECT_EQ(bar.EllipsisWidth(), -1);  // the measuring objects live for one fitting
}

// The fixed runs are kept whole and take 72 + 18 + 6 + 6 = 102 px. The place is held to its own
// limit, and the term, which has none (-1), gets what is left of the line.
TEST_F(StatusLineTest, ALongSearchTermKeepsItsLabelAndShowsItsEnd) {
  const CString place = L"A very long place name that goes on";  // 216 px
  const CString term = L"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX";  // 360 px
  TextCombineDesc desc;
  desc.width = kStatusLineWidth;
  desc.AddFixed(L"Searching... ");
  desc.Add(place, 1, 100);
  desc.AddFixed(L" | ");
  desc.AddFixed(L"\"");
  desc.Add(term, 0, -1);
  desc.AddFixed(L"\"");
  const CString text = bar.CombineTexts(desc);
  // The place keeps 14 characters, 84 + 12 = 96 px, as a 15th would make 102 and pass its limit of
  // 100. The term keeps its last 23 characters, 138 + 12 = 150 px. With the fixed 102 px the whole
  // line is 348 px wide.
  const CString expected = CString(L"Searching... ") + place.Left(14) + L"... | \"..." + term.Right(23) + L"\"";
  EXPECT_EQ(text, expected);
  EXPECT_LE(FixedWidth(text), kStatusLineWidth);
}

// The runs take 300, 30 and 120 px. When they can't be fitted the answer is an empty string, not a
// partial line. The second desc shows the same for a width that was not set, even with only 18 px
// of fixed text.
TEST_F(StatusLineTest, FixedRunsWiderThanTheLineLeaveNothingAndAZeroLimitKeepsTheText) {
  TextCombineDesc desc;
  desc.width = kStatusLineWidth;
  desc.AddFixed(CString(L'x', 50));
  desc.Add(L"place", 1, 100);
  desc.Add(CString(L'y', 20), 0, -1);
  EXPECT_TRUE(bar.CombineTexts(desc).IsEmpty());
  TextCombineDesc none;
  none.AddFixed(L"abc");
  EXPECT_TRUE(bar.CombineTexts(none).IsEmpty());

  // CombineTexts opens and closes the measuring itself, but TruncateText called directly needs it
  // open already.
  bar.BeginMeasure();
  // A limit of 0 means no limit, so the text comes back whole.
  EXPECT_EQ(bar.TruncateText(L"abcdef", -1, 0, 1), CString(L"abcdef"));
  // The ellipsis counts towards the limit: 12 + 3 * 6 = 30 just fits. The last argument picks the
  // side that is kept, 1 for the start and 0 for the end; another value such as 5 gives an empty
  // text.
  EXPECT_EQ(bar.TruncateText(L"abcdef", -1, 30, 1), CString(L"abc..."));
  EXPECT_EQ(bar.TruncateText(L"abcdef", -1, 30, 0), CString(L"...def"));
  EXPECT_TRUE(bar.TruncateText(L"abcdef", -1, 30, 5).IsEmpty());
  bar.EndMeasure();
  // Without measuring every cut is empty.
  EXPECT_TRUE(bar.TruncateText(L"abcdef", 36, 30, 1).IsEmpty());
}

// A plain TEST without the fixture, so no replacement measurer is set. Pixel widths depend on the
// font, which is why the texts are compared with each other and not with numbers.
TEST(StatusLineFont, TheInterfaceFontMeasuresText) {
  CInterfaceStatusBar& bar = CInterfaceStatusBar::Get();
  bar.BeginMeasure();
  ASSERT_GT(bar.EllipsisWidth(), 0);
  EXPECT_GT(bar.MeasureText(L"Main Street"), bar.MeasureText(L"Main"));
  bar.EndMeasure();
  // After EndMeasure a width reads as -1, which can't be confused with the 0 of an empty text.
  EXPECT_EQ(bar.MeasureText(L"Main"), -1);
}

// The composition of each state, with the program's texts and the fixed-width measurer.
class StatusTextTest : public StatusLineTest {
protected:
  // The measurer comes first, as composing a text needs it. The place is set after the reset, so
  // the reset can't undo it.
  void SetUp() override {
    StatusLineTest::SetUp();
    ResetStatusLine();
    StatusPlaceName = L"Harbour";
  }
  // The services hold lambdas that refer to the test's own objects, so they must be gone before
  // the next test composes or draws. The measurer goes last.
  void TearDown() override {
    ResetStatusLine();
    vektest::TestAppControllerHost().Reset();
    SetAppViewServices({});
    SetAppStatusLineServices({});
    GetLoadingState().SetActive(false);
    StatusLineState = LastStatusState = 0;
    StatusLineTest::TearDown();
  }
  // Whether the user is in a room is the return value alone; the address is filled in both cases.
  // The flag is captured by value because the lambda is called after this method has returned.
  void InRoom(bool room) {
    vektest::AppControllerTestHost& services = vektest::TestAppControllerHost();
    services.currentRoomUrl = [room](CString& url) {
      url = L"https://rooms.example/a.vkx";
      return room;
    };
  }
  // Composes without drawing: BuildStatusText takes the state from the global and leaves its
  // result in StatusLineText.
  CString Compose(int state) {
    StatusLineState = state;
    BuildStatusText();
    return StatusLineText;
  }
  // StatusTargetText only points at this string, so it has to live as long as the test.
  CString target = L"abc";
};

// Each row gives a state and its complete line. The empty rows are states that compose nothing,
// with 99 as a number that has no state. States 8 and 27 have their own tests because they raise
// the alert.
TEST_F(StatusTextTest, EachStateComposesItsRuns) {
  StatusTargetText = &target;
  LocationsShownCount = 3;
  StatusQuadText = L"Bakery";
  StatusPageText = L"www.foo.example";
  const struct {
    int state;
    const wchar_t* text;
  } cases[] = {
      {0, L"Harbour"},
      {1, L"Harbour | abc"},
      {2, L"Destination: Harbour | abc"},
      {3, L"Taxi to: Harbour | abc"},
      {4, L"Route shown to: Harbour | abc"},
      {5, L"abc"},
      {6, L"Searching... Harbour | \"abc\""},
      {7, L"Locations shown: Harbour | \"abc\"   3"},
      {9, L"Landmark in  Harbour | abc"},
      {10, L"Category locations in  Harbour | abc"},
      {12, L"Choose a destination on the map in order to start a taxi journey."},
      {13, L"Harbour | Bakery"},
      {15, L"Select a city or room in Cities menu"},
      {23, L"Initializing City... "},
      {26, L"www.foo.example web page loading..."},
      {11, L""}, {14, L""}, {20, L""}, {24, L""}, {25, L""}, {99, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compose(c.state), CString(c.text)) << "state " << c.state;
    // The state is recorded as the last one even when its text is empty.
    EXPECT_EQ(LastStatusState, c.state);
    EXPECT_FALSE(StatusAlert) << "state " << c.state;
  }
  // Without a target the states that need one stay empty; 5 falls back to the place.
  StatusTargetText = nullptr;
  for (int state : {1, 2, 3, 4, 6, 7, 8, 9, 10}) EXPECT_TRUE(Compose(state).IsEmpty()) << "state " << state;
  EXPECT_EQ(Compose(5), CString(L"Harbour"));
  // 28 changes nothing.
  StatusLineText = L"kept";
  // Set to something other than 28 beforehand, so that a write by state 28 would show.
  LastStatusState = 13;
  EXPECT_EQ(Compose(28), CString(L"kept"));
  EXPECT_EQ(LastStatusState, 13);
}

// The quoted term comes first here and the place last; in a room the word "Room" stands before the
// place. Both forms raise the alert.
TEST_F(StatusTextTest, NoLocationsFoundReadsDifferentlyInARoomAndInACity) {
  StatusTargetText = &target;
  InRoom(true);
  EXPECT_EQ(Compose(8), CString(L"No locations found: \"abc\" in Room | Harbour"));
  EXPECT_TRUE(StatusAlert);
  InRoom(false);
  EXPECT_EQ(Compose(8), CString(L"No locations found: \"abc\" in Harbour"));
  EXPECT_TRUE(StatusAlert);
}

// Composing alone triggers the tooltip, with the same text as the line; no drawing is needed. The
// lambda writes to a local string, which is why TearDown has to clear the services.
TEST_F(StatusTextTest, ANotClickableWallAlertsAndShowsTheTooltip) {
  CString tip;
  AppStatusLineServices services;
  services.showNotClickableTooltip = [&tip](const CString& text) { tip = text; };
  SetAppStatusLineServices(services);
  EXPECT_EQ(Compose(27), CString(L"This display wall is not clickable"));
  EXPECT_TRUE(StatusAlert);
  EXPECT_EQ(tip, CString(L"This display wall is not clickable"));
}

// The same cut as in the fitting test, reached through state 6: 72 + 96 + 24 + 150 + 6 = 348 px.
TEST_F(StatusTextTest, ALongSearchTermIsCutAtItsStart) {
  StatusPlaceName = L"A very long place name that goes on";
  CString term = L"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX";
  StatusTargetText = &term;
  const CString text = Compose(6);
  EXPECT_EQ(text, CString(L"Searching... A very long pl... | \"...") + term.Right(23) + L"\"");
  EXPECT_LE(FixedWidth(text), kStatusLineWidth);
}

// The picture and when it is drawn again.
class StatusDrawTest : public StatusTextTest {
protected:
  void SetUp() override {
    StatusTextTest::SetUp();
    AppStatusLineServices services;
    // Each finished picture passes through here, so the counter tells a real drawing from a
    // skipped one.
    services.setButtonImage = [this](Gdiplus::Bitmap* picture) {
      ++handedOver;
      shown = picture;
    };
    SetAppStatusLineServices(services);
    AppViewServices view;
    // Reads the member at call time, so a test can move the focus by assigning focusQuad.
    view.focusQuadId = [this] { return focusQuad; };
    SetAppViewServices(view);
  }
  // Whether any pixel of the picture is not transparent.
  bool HasInk() {
    // Needs a picture to exist, so DrawStatusLine has to run first.
    Gdiplus::Bitmap* picture = StatusLinePicture();
    for (UINT y = 0; y < picture->GetHeight(); ++y)
      for (UINT x = 0; x < picture->GetWidth(); ++x) {
        Gdiplus::Color colour;
        picture->GetPixel(static_cast<INT>(x), static_cast<INT>(y), &colour);
        if (colour.GetA() != 0) return true;
      }
    return false;
  }
  int handedOver = 0;
  // Only compared with StatusLinePicture(), never read through or freed.
  Gdiplus::Bitmap* shown = nullptr;
  int focusQuad = 5;
};

// A drawing sets StatusLineState to kStatusDrawn, which makes the next call do nothing. Asking for
// the state drawn last is skipped too, unless the argument forces it: the calls for state 0 count
// 1, 1, 1 and then 2.
TEST_F(StatusDrawTest, DrawsTheTextOnceAndThenOnlyForItsChangingStates) {
  StatusLineState = 0;
  DrawStatusLine(false);
  // An assertion that ends the test, as the lines below read through the pointer.
  ASSERT_NE(StatusLinePicture(), nullptr);
  EXPECT_EQ(shown, StatusLinePicture());
  EXPECT_EQ(StatusLinePicture()->GetWidth(), 356u);
  EXPECT_EQ(StatusLinePicture()->GetHeight(), 31u);
  EXPECT_TRUE(HasInk());
  EXPECT_EQ(StatusLineState, kStatusDrawn);
  DrawStatusLine(false);  // drawn already
  EXPECT_EQ(handedOver, 1);
  StatusLineState = 0;  // the same state again
  DrawStatusLine(false);
  EXPECT_EQ(handedOver, 1);
  DrawStatusLine(true);
  EXPECT_EQ(handedOver, 2);

  // State 13 again: only for another focus quad.
  StatusLineState = 13;
  DrawStatusLine(false);
  EXPECT_EQ(handedOver, 3);
  EXPECT_EQ(LastStatusFocusQuad, 5);
  StatusLineState = 13;
  DrawStatusLine(false);
  EXPECT_EQ(handedOver, 3);
  // State 13 shows the focus quad, so a new quad counts as a change although the state number is
  // the same.
  focusQuad = 6;
  StatusLineState = 13;
  DrawStatusLine(false);
  EXPECT_EQ(handedOver, 4);
  EXPECT_EQ(LastStatusFocusQuad, 6);

  // A route target is drawn again without a state change.
  StatusTargetText = &target;
  StatusLineState = 4;
  DrawStatusLine(false);
  StatusLineState = 4;
  DrawStatusLine(false);
  // Both calls for state 4 drew, which takes the count from 4 to 6.
  EXPECT_EQ(handedOver, 6);
}

TEST_F(StatusDrawTest, EmptyStatesAndLoadsDrawNoText) {
  for (int state : {11, 20}) {
    StatusLineState = state;
    DrawStatusLine(true);
    EXPECT_TRUE(StatusLineText.IsEmpty());
    EXPECT_FALSE(HasInk()) << "state " << state;  // no background picture in tests, no text
    EXPECT_EQ(StatusLineState, kStatusDrawn);
  }
  // During a load the text is composed and the picture handed over, but nothing is painted and the
  // state stays 0 instead of kStatusDrawn, so the request is still open afterwards.
  GetLoadingState().SetActive(true);
  StatusLineState = 0;
  DrawStatusLine(true);
  EXPECT_EQ(StatusLineText, CString(L"Harbour"));
  EXPECT_FALSE(HasInk());
  EXPECT_EQ(StatusLineState, 0);
  EXPECT_EQ(shown, StatusLinePicture());
}

TEST(StatusLineFont, DrawInterfaceTextMeasuresWhatItDraws) {
  Gdiplus::Bitmap picture(200, 31, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&picture);
  Gdiplus::SolidBrush brush{Gdiplus::Color(kStatusNormalColour)};
  // With the sixth argument true the call answers the width of the text, otherwise 0 as below.
  // Only the order of two widths is checked, since the numbers depend on the font.
  const int wide = DrawInterfaceText(&graphics, L"Main Street", 0, 7, &brush, true, false);
  EXPECT_GT(wide, DrawInterfaceText(&graphics, L"Main", 0, 7, &brush, true, false));
  EXPECT_EQ(DrawInterfaceText(&graphics, L"Main", 0, 7, &brush, false, true), 0);
  Gdiplus::Color colour;
  bool ink = false;
  // The text was drawn from x 0 and y 7, so its first letters must leave a pixel in these 40
  // columns and 17 rows of a picture that began transparent.
  for (INT x = 0; x < 40 && !ink; ++x)
    for (INT y = 7; y < 24 && !ink; ++y) {
      picture.GetPixel(x, y, &colour);
      ink = colour.GetA() != 0;
    }
  EXPECT_TRUE(ink);
}

}  // namespace
