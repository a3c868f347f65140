// Sliders and colour sliders built from trigger links over live image items on the recording
// device: value and thumb arithmetic, reversed ranges, clicks, the colour strips and their
// gradient bitmap.
#include "if3d/slider.h"

#include <gtest/gtest.h>

#include <memory>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "if3d/default_dialog.h"
#include "if3d/image_manager.h"
#include "if3d/texture_manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "platform/gdi/gdiplus.h"
#include "tests/if3d/item_dialog_fixture.h"

namespace {

constexpr unsigned kSliderInterface = 9;

// Supplies a dialog and two image items that the links refer to by number: image 1, 200 × 16, is
// the background, and image 2, 16 × 16, is the position image whose size becomes the thumb's.
class SliderTest : public if3dtest::ItemDialogTest {
protected:
  void SetUp() override { MakeItems(kSliderInterface, 600, 100, {}, {{1, 200, 16}, {2, 16, 16}}); }
  static boost::shared_ptr<IFD::CLink> Link(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> numbers,
                                            bool thumb = true) {
    // The order of parameters matters: the background is Params[0] and the position image, when
    // wanted, Params[1], which a later test changes by index. The numbers follow as text values.
    auto link = if3dtest::MakeLink(L"slider", {{L"bg_image", 0, 1}});
    if (thumb) link->AddOwnedParam(if3dtest::MakeLinkParam({L"pos_image", 0, 2}));
    for (const auto& [name, value] : numbers) link->AddOwnedParam(if3dtest::MakeLinkParam({name, 0, 0, value}));
    return link;
  }

};

// Follows one slider from its link parameters to the control's geometry, then sends clicks and
// reads the offset back. The value 60 in 10 to 110 is halfway, so it falls at pixel 100 of the 200
// px track.
TEST_F(SliderTest, ValuesThumbAndClicks) {
  IF3D::CSlider slider;
  ASSERT_TRUE(slider.Init(m_dialog.get(), kSliderInterface,
                          Link({{L"min_value", L"10"}, {L"max_value", L"110"}, {L"current_value", L"60"}}), 50, 10,
                          200, 20));
  C3DSliderControl* control = slider.GetControl();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->m_kind, 11);
  EXPECT_EQ(control->m_linkId, 10001);
  EXPECT_EQ(control->GetTrackWidth(), 200) << "the default margins leave the whole control";
  EXPECT_EQ(control->GetThumbOffset(), 100);
  EXPECT_EQ(slider.GetValue(), 60);
  EXPECT_NE(slider.GetRenderItemId(), 0u);
  // The thumb is the position image's definition size, centred on the offset.
  const RECT thumb = control->GetThumbRect();
  EXPECT_EQ(thumb.left, 50 + 100 - 8);
  EXPECT_EQ(thumb.right - thumb.left, 16);
  EXPECT_EQ(thumb.top, 10 + 10 - 8);

  // At the minimum the thumb is centred on the track's left end and spans x 42 to 58. A click at
  // 47 therefore hits it although the track starts at 50, and the offset is held at 0 instead of
  // becoming −3.
  slider.SetValue(10);
  EXPECT_EQ(control->GetThumbOffset(), 0);
  EXPECT_TRUE(control->OnMouse(WM_LBUTTONDOWN, 50 - 3, 20, 0, 0)) << "left of the track, inside the thumb";
  EXPECT_EQ(control->GetThumbOffset(), 0);
  EXPECT_TRUE(control->OnMouse(WM_LBUTTONDBLCLK, 249, 20, 0, 0));
  EXPECT_EQ(control->GetThumbOffset(), 199);
  // Moves the thumb away first. At offset 199 it would cover x 250 itself, and the click would not
  // prove that the track includes its right end.
  slider.SetValue(10);
  EXPECT_TRUE(control->OnMouse(WM_LBUTTONDOWN, 250, 20, 0, 0)) << "the track's right end";
  EXPECT_EQ(control->GetThumbOffset(), 200);
  // At the maximum the thumb spans 242 to 258, so 255 hits it and the offset is held at the
  // track's width.
  slider.SetValue(110);
  EXPECT_TRUE(control->OnMouse(WM_LBUTTONDOWN, 255, 20, 0, 0)) << "past the track, inside the thumb";
  EXPECT_EQ(control->GetThumbOffset(), 200);
  EXPECT_FALSE(control->OnMouse(WM_LBUTTONDOWN, 400, 20, 0, 0));
  EXPECT_FALSE(control->OnMouse(WM_MOUSEMOVE, 100, 20, 0, 0)) << "no drag";
  EXPECT_EQ(control->Render(device), S_OK);
}

// Ranges are tried through Init and SetRange. A minimum above the maximum is a valid, mirrored
// range, whereas equal ends are refused because there is no span to divide by.
TEST_F(SliderTest, RangesAndMargins) {
  IF3D::CSlider reversed;
  ASSERT_TRUE(reversed.Init(m_dialog.get(), kSliderInterface, Link({{L"min_value", L"100"}, {L"max_value", L"0"}}),
                            0, 0, 200, 20));
  EXPECT_TRUE(reversed.IsReversed());
  reversed.SetValue(100);
  EXPECT_EQ(reversed.GetControl()->GetThumbOffset(), 0);
  reversed.SetValue(0);
  EXPECT_EQ(reversed.GetControl()->GetThumbOffset(), 200);
  reversed.SetValue(-50);
  EXPECT_EQ(reversed.GetValue(), 0) << "clamped";
  EXPECT_FALSE(reversed.SetRange(5, 5, 1));
  EXPECT_EQ(reversed.GetMinimum(), 100) << "a failed range keeps the old one";

  // Large ends do not overflow.
  IF3D::CSlider large;
  // The span of 4,000,000,000 does not fit in a signed 32-bit integer, so the arithmetic needs a
  // wider type. Zero lies in its middle, at pixel 100 of 200.
  ASSERT_TRUE(large.Init(m_dialog.get(), kSliderInterface,
                         Link({{L"min_value", L"-2000000000"}, {L"max_value", L"2000000000"}, {L"current_value", L"0"}}),
                         0, 0, 200, 20));
  EXPECT_EQ(large.GetControl()->GetThumbOffset(), 100);
  EXPECT_EQ(large.GetValue(), 0);

  // Taken before the failing calls, to show that a refused Init leaves no half-built control
  // behind in the dialog.
  const std::uint32_t controls = m_dialog->GetControls().GetCount();
  IF3D::CSlider empty;
  EXPECT_FALSE(empty.Init(m_dialog.get(), kSliderInterface, Link({{L"min_value", L"7"}, {L"max_value", L"7"}}), 0, 0,
                          200, 20));
  EXPECT_EQ(empty.GetControl(), nullptr);
  EXPECT_EQ(m_dialog->GetControls().GetCount(), controls);
  auto missing = Link({});
  // Points the position image at number 9, which the fixture never made, so Init fails on the
  // image although the range is left at its defaults.
  missing->Params[1]->ImageId = 9;
  EXPECT_FALSE(empty.Init(m_dialog.get(), kSliderInterface, missing, 0, 0, 200, 20));
  EXPECT_EQ(m_dialog->GetControls().GetCount(), controls);

  // Margins inset the track; without a position image the thumb is 0 × 0.
  IF3D::CSlider inset;
  // The control covers x 100 to 300 and y 0 to 20. The margins move each side inwards, giving 110
  // to 270 and 4 to 14. The unknown parameter is skipped and does not make Init fail.
  ASSERT_TRUE(inset.Init(m_dialog.get(), kSliderInterface,
                         Link({{L"margin_left", L"10"}, {L"margin_right", L"30"}, {L"margin_top", L"4"},
                               {L"margin_bottom", L"6"}, {L"unknown", L"1"}},
                              false),
                         100, 0, 200, 20));
  const RECT track = inset.GetControl()->GetTrackRect();
  EXPECT_EQ(track.left, 110);
  EXPECT_EQ(track.right, 270);
  EXPECT_EQ(track.top, 4);
  EXPECT_EQ(track.bottom, 14);
  EXPECT_EQ(inset.GetControl()->GetThumbFace(), nullptr);
  EXPECT_EQ(inset.GetControl()->GetThumbRect().right - inset.GetControl()->GetThumbRect().left, 0);
  EXPECT_EQ(inset.GetControl()->GetThumbOffset(), 80) << "50 of 0..100 on 160 px";
}

TEST(ColorSliderMathTest, RgbToHsv) {
  // Hues are whole degrees with the fraction dropped: 255, 0, 128 gives 329.9 and is expected as
  // 329. Grey and black have no hue and read as 0, and black also checks that saturation is not
  // divided by a zero maximum.
  const struct {
    int r, g, b;
    float hue, saturation, value;
  } cases[] = {{255, 128, 0, 30, 1.0f, 1.0f}, {0, 0, 255, 240, 1.0f, 1.0f}, {128, 128, 128, 0, 0.0f, 0.502f},
               {0, 0, 0, 0, 0.0f, 0.0f},       {255, 0, 128, 329, 1.0f, 1.0f}, {0, 255, 0, 120, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    // Starts outside the valid range, so an output left unwritten fails the comparison.
    float h = -1, s = -1, v = -1;
    IF3D::CColorSlider::RgbToHsv(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_EQ(h, c.hue) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(s, c.saturation, 0.01f);
    EXPECT_NEAR(v, c.value, 0.01f);
    int r = -1, g = -1, b = -1;
    IF3D::CColorSlider::HsvToRgb(h, s, v, &r, &g, &b);
    // The way back cannot be exact, as the hue lost its fraction: 329 degrees puts blue at 31/60
    // of 255, between 131 and 132, where the input had 128.
    EXPECT_NEAR(r, c.r, 3);
    EXPECT_NEAR(g, c.g, 3);
    EXPECT_NEAR(b, c.b, 3);
  }
}

// Builds one strip for each algorithm and checks single entries. A strip 300 px wide holds 300
// colours, one per pixel, and the thumb's offset is the index of the base colour.
TEST_F(SliderTest, ColourStrips) {
  // Returns alpha, red, green, blue, so index 1 is red and index 3 is blue in the checks below.
  // The at() call throws on a bad index instead of reading past the strip.
  const auto colour = [](const IF3D::CColorSlider& s, int i) {
    const CColorARGB& c = s.GetColors().at(static_cast<std::size_t>(i));
    return std::vector<int>{c.a, c.r, c.g, c.b};
  };
  const auto build = [this](IF3D::CColorSlider& s, const wchar_t* r, const wchar_t* g, const wchar_t* b,
                            const wchar_t* algorithm) {
    auto link = Link({{L"input_color_r", r}, {L"input_color_g", g}, {L"input_color_b", b}});
    // Left out when null, which shows the behaviour without an algorithm parameter.
    if (algorithm != nullptr) link->AddOwnedParam(if3dtest::MakeLinkParam({L"algorithm", 0, 0, algorithm}));
    return s.Init(m_dialog.get(), kSliderInterface, link, 0, 0, 300, 16);
  };

  IF3D::CColorSlider steps;
  ASSERT_TRUE(build(steps, L"200", L"100", L"50", nullptr));
  ASSERT_EQ(steps.GetColors().size(), 300u);
  // The base sits in the middle, at (300 − 1) / 2 = 149, and each pixel away from it changes all
  // three channels by one.
  EXPECT_EQ(colour(steps, 149), (std::vector<int>{255, 200, 100, 50}));
  EXPECT_EQ(colour(steps, 148), (std::vector<int>{255, 199, 99, 49}));
  EXPECT_EQ(colour(steps, 150), (std::vector<int>{255, 201, 101, 51}));
  EXPECT_EQ(steps.GetControl()->GetThumbOffset(), 149) << "the thumb sits on the base colour";
  EXPECT_EQ(steps.GetControl()->m_kind, 12);

  IF3D::CColorSlider black;
  ASSERT_TRUE(build(black, L"0", L"0", L"0", L"4"));
  EXPECT_EQ(black.GetAlgorithm(), IF3D::CColorSlider::kBrightnessSteps);
  EXPECT_EQ(colour(black, 149), (std::vector<int>{255, 0, 0, 0}));
  // 149 steps below black would be negative, so the channels have to stop at 0 and not wrap round.
  EXPECT_EQ(colour(black, 0), (std::vector<int>{255, 0, 0, 0}));
  EXPECT_EQ(colour(black, 150), (std::vector<int>{255, 1, 1, 1}));

  // Saturation ramp: the hue stays, saturation grows to the right; the base keeps its place.
  IF3D::CColorSlider saturation;
  ASSERT_TRUE(build(saturation, L"255", L"128", L"0", L"2"));
  EXPECT_EQ(saturation.GetAlgorithm(), IF3D::CColorSlider::kSaturationRamp);
  const int base = saturation.GetControl()->GetThumbOffset();
  EXPECT_EQ(colour(saturation, base), (std::vector<int>{255, 255, 128, 0}));
  EXPECT_GE(colour(saturation, 0)[3], 250) << "almost white at the left";
  // Saturation must grow at least in proportion to the index: at 100 it has to exceed 99/300 −
  // 0.02 = 0.31. The tolerances cover rounding to 8-bit channels, which makes the hue of pale
  // colours coarse.
  for (int i : {10, 100, 200}) {
    float h = 0, s = 0, v = 0;
    const std::vector<int> c = colour(saturation, i);
    IF3D::CColorSlider::RgbToHsv(c[1], c[2], c[3], &h, &s, &v);
    EXPECT_NEAR(h, 30, 2) << i;
    EXPECT_GT(s, static_cast<float>(i - 1) / 300.0f - 0.02f);
  }

  IF3D::CColorSlider value;
  ASSERT_TRUE(build(value, L"0", L"0", L"255", L"3"));
  EXPECT_EQ(value.GetAlgorithm(), IF3D::CColorSlider::kValueRamp);
  // The ramp starts at black and is about half as bright at 150, while red stays 0 because the hue
  // is kept.
  EXPECT_EQ(colour(value, 0), (std::vector<int>{255, 0, 0, 0}));
  EXPECT_GT(colour(value, 150)[3], 100);
  EXPECT_EQ(colour(value, 150)[1], 0);
}

TEST_F(SliderTest, GradientBitmapAndEmptyTrack) {
  IF3D::CColorSlider slider;
  ASSERT_TRUE(slider.Init(m_dialog.get(), kSliderInterface,
                          Link({{L"input_color_r", L"10"}, {L"input_color_g", L"20"}, {L"input_color_b", L"30"}}), 0, 0,
                          300, 16));
  // The cast is unchecked. It holds because the colour slider creates this control type behind the
  // base pointer.
  auto* control = static_cast<C3DColorSliderControl*>(slider.GetControl());
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  ASSERT_TRUE(control->MakeGradientBitmap(&bitmap));
  // The width of 300 is rounded up to the next power of two, 512, while 16 already is one.
  EXPECT_EQ(bitmap->GetWidth(), 512u);
  EXPECT_EQ(bitmap->GetHeight(), 16u);
  int wrong = 0;
  // Samples every seventh column in the first and last rows, including column 511. Columns from
  // 300 on are padding and must be fully transparent. Mismatches are counted, so a broken bitmap
  // gives one failure and not a hundred.
  for (int x = 0; x < 512; x += 7) {
    for (int y : {0, 15}) {
      Gdiplus::Color pixel;
      bitmap->GetPixel(x, y, &pixel);
      const DWORD expected = x < 300 ? slider.GetColors()[static_cast<std::size_t>(x)].argb : 0u;
      if (pixel.GetValue() != expected) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  ASSERT_NE(control->GetGradientFace(), nullptr);
  // The face refers to its texture weakly, so this also proves that something else keeps the
  // texture alive.
  EXPECT_FALSE(control->GetGradientFace()->GetTexture().expired());
  // Limits drawing to the 300 used columns, so the padding is not stretched into the strip.
  EXPECT_EQ(control->GetGradientFace()->GetSourceRect().right, 300);
  EXPECT_NE(control->GetGradientMaterialId(), 0u);
  EXPECT_EQ(control->Render(device), S_OK);

  IF3D::CColorSlider empty;
  // A width of zero is accepted, unlike an empty range: the control exists but has no colours, no
  // gradient face and no bitmap to make.
  ASSERT_TRUE(empty.Init(m_dialog.get(), kSliderInterface, Link({{L"input_color_r", L"10"}}), 0, 0, 0, 16));
  EXPECT_TRUE(empty.GetColors().empty());
  EXPECT_EQ(empty.GetControl()->GetThumbOffset(), 0);
  auto* emptyControl = static_cast<C3DColorSliderControl*>(empty.GetControl());
  EXPECT_EQ(emptyControl->GetGradientFace(), nullptr);
  EXPECT_FALSE(emptyControl->MakeGradientBitmap(&bitmap));
}

}  // namespace
