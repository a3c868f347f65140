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
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

constexpr unsigned kProgressInterface = 8;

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
  EXPECT_PROGRESS_RECT(bar.GetFace(0)->GetSourceRect(), 0, 0, 100, 16);
  EXPECT_PROGRESS_RECT(bar.GetFillRect(), 10, 20, 110, 36);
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
  face.m_imageColors.SetAll(ProgressArgb(255, 0, 0, 0), ProgressArgb(255, 100, 100, 100), ProgressArgb(0, 0, 0, 0));
  face.m_imageColors.states[static_cast<int>(FaceState::MouseOver)] = ProgressArgb(255, 200, 200, 200);
  face.m_imageColors.current = ProgressArgb(255, 0, 0, 0);
  bar.SetFace(&face, 0);
  bar.m_hovered = true;
  bar.FrameMove(nullptr, 1.0f / 30.0f);
  EXPECT_NEAR(bar.GetFace(0)->m_imageColors.current.r, 60, 1) << "30 % of the way";
  bar.FrameMove(nullptr, 1.0f / 30.0f);
  EXPECT_NEAR(bar.GetFace(0)->m_imageColors.current.r, 102, 1);
  bar.m_hovered = false;
  bar.m_enabled = false;
  bar.ApplyHiddenColors();
  EXPECT_EQ(bar.GetFace(0)->m_imageColors.current.r, 100) << "jumps to the Disabled colour";
}

std::unique_ptr<IFD::Param> ProgressParam(const wchar_t* name, int textId, int imageId, const wchar_t* string) {
  auto p = std::make_unique<IFD::Param>();
  p->Value = name;
  p->ValueSet = true;
  p->TextId = textId;
  p->TextIdSet = textId != 0;
  p->ImageId = imageId;
  p->ImageIdSet = imageId != 0;
  if (string != nullptr) {
    p->String = string;
    p->StringSet = true;
  }
  return p;
}

class ProgressControlTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    DeviceTest::SetUp();
    C3DWorld::GetInstance()->SetDevice(device);
    m_dialog = boost::make_shared<IF3D::CDefaultDialog>();
    m_dialog->Create(nullptr, 2000, RECT{0, 0, 400, 100}, RECT{0, 0, 0, 0}, 0, 0, 0, 0);
    m_definition = std::make_unique<IFD::CInterfaceMgr>(kProgressInterface, IFD::IFGeneric);
    for (unsigned id : {1u, 2u}) {
      auto text = std::make_unique<IFD::CText>();
      text->Id = id;
      text->String = L"x";
      text->Position.X = 33.7f;
      text->Position.Y = 44.2f;
      text->Position.XSet = text->Position.YSet = true;
      m_definition->Texts[id] = std::move(text);
      auto image = std::make_unique<IFD::CImage>();
      image->Id = id;
      image->ImgResource.ResourceType = 20004;
      image->ImgResource.ResourceId = 200 + id;
      image->Size.X = 64;
      image->Size.Y = 16;
      image->Size.XSet = image->Size.YSet = true;
      m_definition->Images[id] = std::move(image);
    }
    IF3D::CTextManager::GetInstance()->DoCreateTexts(m_definition.get(), m_dialog.get(), 2000);
    IF3D::CImageManager::GetInstance()->DoCreateImages(m_definition.get(), m_dialog.get(), 2000);
  }
  void TearDown() override {
    IF3D::CTextManager::DestroyInstance();
    IF3D::CImageManager::DestroyInstance();
    IF3D::CTextureManager::DestroyInstance();
    m_dialog->Destroy();
    m_dialog.reset();
    C3DWorld::GetInstance()->SetDevice(nullptr);
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    DeviceTest::TearDown();
  }
  // `start` null leaves "start_value" out; "" gives it without a String.
  boost::shared_ptr<IFD::CLink> Link(const wchar_t* start, const wchar_t* label = nullptr, int normalText = 1) {
    auto link = boost::make_shared<IFD::CLink>();
    link->AddOwnedParam(ProgressParam(L"default_text", normalText, 0, nullptr));
    link->AddOwnedParam(ProgressParam(L"selected_text", 2, 0, nullptr));
    link->AddOwnedParam(ProgressParam(L"default_image", 0, 1, nullptr));
    link->AddOwnedParam(ProgressParam(L"selected_image", 0, 2, nullptr));
    if (start != nullptr) link->AddOwnedParam(ProgressParam(L"start_value", 0, 0, *start ? start : nullptr));
    if (label != nullptr) link->AddOwnedParam(ProgressParam(L"default_string", 0, 0, label));
    return link;
  }

  boost::shared_ptr<IF3D::CDefaultDialog> m_dialog;
  std::unique_ptr<IFD::CInterfaceMgr> m_definition;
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
    EXPECT_EQ(bar->GetFillRect().right - bar->GetFillRect().left, 16);
  }
}

TEST_F(ProgressControlTest, LabelReplacesTheTextAndPlacesTheCaption) {
  IF3D::CProgressControl progress(m_dialog.get(), kProgressInterface, Link(L"10", L"Loading city"), 0, 0, 300, 16);
  C3DProgressBar* bar = progress.GetControl();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(std::wstring(bar->GetCaption().GetString()), L"Loading city");
  IF3D::CText* text = IF3D::CTextManager::GetInstance()->GetText(kProgressInterface, 1);
  EXPECT_EQ(text->GetDefinition()->String, L"Loading city");
  const RECT caption = bar->GetCaptionRect();
  EXPECT_EQ(caption.left, 33);
  EXPECT_EQ(caption.top, 44);
  EXPECT_EQ(caption.right - caption.left, text->m_width);
  EXPECT_EQ(caption.bottom - caption.top, text->m_height);
  EXPECT_GT(text->m_width, 40) << "the text was resized to the label";
  ASSERT_NE(bar->GetFace(1), nullptr);
  EXPECT_EQ(bar->GetFace(1)->GetState(), FaceState::Normal);
  EXPECT_EQ(bar->Render(device), S_OK);
}

TEST_F(ProgressControlTest, AMissingItemLeavesNoBar) {
  IF3D::CProgressControl progress(m_dialog.get(), kProgressInterface, Link(L"50", nullptr, 9), 0, 0, 300, 16);
  EXPECT_EQ(progress.GetControl(), nullptr);
  progress.SetProgress(0.5f);  // nothing to move
  const std::uint32_t controls = m_dialog->GetControls().GetCount();
  EXPECT_EQ(controls, 4u) << "only the texts and images";
}

}  // namespace
