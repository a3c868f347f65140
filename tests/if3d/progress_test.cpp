// The progress bar's fraction and fade rules, and the progress control built by its owner from a
// trigger link over live text and image items on the recording device.
#include "if3d/progress_control.h"

#include <gtest/gtest.h>

#include <memory>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "if3d/default_dialog.h"
#include "if3d/image_manager.h"
#include "if3d/progress_bar.h"
#include "if3d/text.h"
#include "if3d/text_manager.h"
#include "if3d/texture_manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "tests/if3d/item_dialog_fixture.h"

namespace {

// Checks a progress bar at two levels: first the bare bar with a hand-made face, then the control
// that builds such a bar from a "progress" link over live text and image items. A fraction cuts
// the source strip, and the filled width follows the strip rather than the control's size. The
// control tests share a dialog with two texts and two images, to which the link refers by id.
constexpr unsigned kProgressInterface = 8;

// A macro, so that a failure is reported at the calling line. The rectangle is copied first, which
// evaluates the argument once, and the loop makes the whole a single statement.
#define EXPECT_PROGRESS_RECT(r, l, t, rt, b) \
  do {                                       \
    const RECT rr = (r);                     \
    EXPECT_EQ(rr.left, l);                   \
    EXPECT_EQ(rr.top, t);                    \
    EXPECT_EQ(rr.right, rt);                 \
    EXPECT_EQ(rr.bottom, b);                 \
  } while (false)

CColorARGB ProgressArgb(int a, int r, int g, int b) {
  CColorARGB c;
  c.Set(a, r, g, b);
  return c;
}

TEST(ProgressBarTest, FractionsCutTheSourceStrip) {
  C3DProgressBar bar(nullptr);
  EXPECT_EQ(bar.m_kind, 10);
  bar.SetFraction(0.5f);
  EXPECT_EQ(bar.GetFraction(), 0.0f) << "no face 0: ignored";

  C3DInterfaceFace face;
  const RECT full{0, 0, 200, 16};
  face.SetNormalLook(nullptr, &full, ProgressArgb(255, 255, 255, 255));
  face.SetState(FaceState::Normal, true);
  bar.SetFace(&face, 0);
  bar.SetPosition(10, 20);
  bar.SetSize(300, 16);
  bar.SetFraction(0.5f);
  // Half of the 200-pixel strip is 100, so the fill runs from 10 to 110. Half of the control's 300
  // would end at 160.
  EXPECT_PROGRESS_RECT(bar.GetFace(0)->GetSourceRect(), 0, 0, 100, 16);
  EXPECT_PROGRESS_RECT(bar.GetFillRect(), 10, 20, 110, 36);
  // Values outside 0 to 1 are ignored, not clamped, so the bar stays at a half.
  for (float outside : {1.5f, -0.1f}) {
    bar.SetFraction(outside);
    EXPECT_EQ(bar.GetFraction(), 0.5f) << outside;
    EXPECT_PROGRESS_RECT(bar.GetFillRect(), 10, 20, 110, 36);
  }
  // The full strip was recorded once; a later source change does not move it.
  const RECT other{0, 0, 50, 8};
  bar.GetFace(0)->SetCurrentSourceRect(&other);
  bar.SetFraction(1.0f);
  EXPECT_PROGRESS_RECT(bar.GetFullSourceRect(), 0, 0, 200, 16);
  EXPECT_PROGRESS_RECT(bar.GetFace(0)->GetSourceRect(), 0, 0, 200, 16);
  EXPECT_PROGRESS_RECT(bar.GetFillRect(), 10, 20, 210, 36);  // as wide as the strip, not the control
  bar.SetFraction(0.0f);
  EXPECT_PROGRESS_RECT(bar.GetFillRect(), 10, 20, 10, 36);
}

TEST(ProgressBarTest, ColoursFadeTowardsTheState) {
  C3DProgressBar bar(nullptr);
  C3DInterfaceFace face;
  // The three colours are Normal, Disabled and Hidden. MouseOver is set separately to 200, so each
  // state aims at a different red value.
  face.m_imageColors.SetAll(ProgressArgb(255, 0, 0, 0), ProgressArgb(255, 100, 100, 100), ProgressArgb(0, 0, 0, 0));
  face.m_imageColors.states[static_cast<int>(FaceState::MouseOver)] = ProgressArgb(255, 200, 200, 200);
  face.m_imageColors.current = ProgressArgb(255, 0, 0, 0);
  bar.SetFace(&face, 0);
  bar.m_hovered = true;
  bar.FrameMove(nullptr, 1.0f / 30.0f);
  // A frame of 1/30 s covers 30 % of the remaining distance: 0 + 0.3 * 200 = 60, then 60 + 0.3 *
  // 140 = 102.
  EXPECT_NEAR(bar.GetFace(0)->m_imageColors.current.r, 60, 1) << "30 % of the way";
  bar.FrameMove(nullptr, 1.0f / 30.0f);
  EXPECT_NEAR(bar.GetFace(0)->m_imageColors.current.r, 102, 1);
  bar.m_hovered = false;
  bar.m_enabled = false;
  // Takes the state's colour at once, with no frame time involved. The bar is disabled and no
  // longer hovered, so the target is 100.
  bar.ApplyHiddenColors();
  EXPECT_EQ(bar.GetFace(0)->m_imageColors.current.r, 100) << "jumps to the Disabled colour";
}

class ProgressControlTest : public if3dtest::ItemDialogTest {
protected:
  void SetUp() override { MakeItems(kProgressInterface, 400, 100, {1, 2}, {{1, 64, 16}, {2, 64, 16}}); }
  // `start` null leaves "start_value" out; "" gives it without a String.
  boost::shared_ptr<IFD::CLink> Link(const wchar_t* start, const wchar_t* label = nullptr, int normalText = 1) {
    auto link = if3dtest::MakeLink(
        L"progress",
        {{L"default_text", normalText}, {L"selected_text", 2}, {L"default_image", 0, 1}, {L"selected_image", 0, 2}});
    if (start != nullptr)
      link->AddOwnedParam(if3dtest::MakeLinkParam({L"start_value", 0, 0, *start ? start : nullptr}));
    if (label != nullptr) link->AddOwnedParam(if3dtest::MakeLinkParam({L"default_string", 0, 0, label}));
    return link;
  }

};

TEST_F(ProgressControlTest, StartValues) {
  const struct {
    const wchar_t* start;
    float fraction;
    int fillWidth;
  } cases[] = {{nullptr, 0.0f, 0}, {L"", 1.0f, 64}, {L"50", 0.5f, 32}, {L"150", 0.0f, 0}};
  for (const auto& c : cases) {
    IF3D::CProgressControl progress(m_dialog.get(), kProgressInterface, Link(c.start), 5, 6, 300, 16);
    C3DProgressBar* bar = progress.GetControl();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetFraction(), c.fraction) << (c.start ? c.start : L"none");
    EXPECT_EQ(bar->GetFillRect().right - bar->GetFillRect().left, c.fillWidth);
    EXPECT_EQ(bar->m_linkId, 10001);
    EXPECT_NE(progress.GetRenderItemId(), 0u);
    progress.SetProgress(0.25f);
    // A quarter of 64 is 16, whatever value the bar started with.
    EXPECT_EQ(bar->GetFillRect().right - bar->GetFillRect().left, 16);
  }
}

TEST_F(ProgressControlTest, LabelReplacesTheTextAndPlacesTheCaption) {
  IF3D::CProgressControl progress(m_dialog.get(), kProgressInterface, Link(L"10", L"Loading city"), 0, 0, 300, 16);
  C3DProgressBar* bar = progress.GetControl();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(std::wstring(bar->GetCaption().GetString()), L"Loading city");
  IF3D::CText* text = IF3D::CTextManager::GetInstance()->GetText(kProgressInterface, 1);
  // The label is written into the text item itself, so the live text changes along with the bar's
  // caption.
  EXPECT_EQ(text->GetDefinition()->String, L"Loading city");
  const RECT caption = bar->GetCaptionRect();
  EXPECT_EQ(caption.left, 33);
  EXPECT_EQ(caption.top, 44);
  // The size is compared with the live text's, since it depends on the font and the label.
  EXPECT_EQ(caption.right - caption.left, text->m_width);
  EXPECT_EQ(caption.bottom - caption.top, text->m_height);
  EXPECT_GT(text->m_width, 40) << "the text was resized to the label";
  ASSERT_NE(bar->GetFace(1), nullptr);
  EXPECT_EQ(bar->GetFace(1)->GetState(), FaceState::Normal);
  EXPECT_EQ(bar->Render(device), S_OK);
}

TEST_F(ProgressControlTest, AMissingItemLeavesNoBar) {
  // Text 9 does not exist, so no bar is built at all, although the image ids are valid.
  IF3D::CProgressControl progress(m_dialog.get(), kProgressInterface, Link(L"50", nullptr, 9), 0, 0, 300, 16);
  EXPECT_EQ(progress.GetControl(), nullptr);
  progress.SetProgress(0.5f);  // nothing to move
  // Two texts and two images make 4; a half-built bar left in the dialog would make it 5.
  const std::uint32_t controls = m_dialog->GetControls().GetCount();
  EXPECT_EQ(controls, 4u) << "only the texts and images";
}

}  // namespace
