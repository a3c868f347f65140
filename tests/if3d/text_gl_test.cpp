// Two text items of one dialog drawn headless with a pinned font and compared with their
// reference picture: black on the left, half-transparent red at half opacity on the right.
#include "if3d/text.h"

#include <gtest/gtest.h>

#include <memory>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "ifd/items.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

// The text items draw with the device held by the world singleton, so it is set once the base
// class has made one and cleared before the base class takes it down.
class TextGlTest : public d3d8gltest::GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    C3DWorld::GetInstance()->SetDevice(device);
  }
  void TearDown() override {
    C3DWorld::GetInstance()->SetDevice(nullptr);
    GlDeviceTest::TearDown();
  }
};

// Fields with a matching Set flag need it turned on with the value, since the flag marks the field
// as given. Red and alpha vary per text; green and blue stay 0.
std::unique_ptr<IFD::CText> Definition(unsigned id, const wchar_t* text, float x, int red, int alpha) {
  auto d = std::make_unique<IFD::CText>();
  d->Id = id;
  d->String = text;
  d->Position.X = x;
  d->Position.Y = 20;
  d->Position.XSet = d->Position.YSet = true;
  d->Color.Red = red;
  d->Color.Green = 0;
  d->Color.Blue = 0;
  d->Color.Alpha = alpha;
  d->Font.SetName(L"DejaVu Sans");
  d->Font.NameSet = true;
  d->Font.Size = 16;
  d->Font.SizeSet = true;
  d->Font.Bold = 1;
  d->Font.BoldSet = true;
  return d;
}

TEST_F(TextGlTest, TwoTextsMatchTheReference) {
  auto dialog = boost::make_shared<IF3D::CDefaultDialog>();
  dialog->Create(nullptr, 3000, RECT{2, 2, 62, 62}, RECT{0, 0, 0, 0}, 0, 0, 0, 0);
  // The dialog's opacity multiplies each text's own alpha: 255 becomes about a half and 128 about
  // a quarter.
  dialog->SetOpacity(128);
  auto leftDef = Definition(1, L"Ab", 2, 0, 255);
  auto rightDef = Definition(2, L"Cd", 32, 255, 128);
  auto left = boost::make_shared<IF3D::CText>();
  auto right = boost::make_shared<IF3D::CText>();
  left->Create(dialog.get(), leftDef.get(), 3000);
  right->Create(dialog.get(), rightDef.get(), 3000);
  // A zero width would mean that no text was laid out, and the picture checks would then fail with
  // less to go on.
  ASSERT_GT(left->m_width, 0);

  BeginFrame(0xFFFFFFFF);
  ASSERT_EQ(left->Render(device), S_OK);
  ASSERT_EQ(right->Render(device), S_OK);
  const plat::d3d8::RgbaImage image = EndFrame();

  // Somewhere in each text there is ink of its colour.
  bool dark = false;
  bool pink = false;
  for (UINT y = 20; y < 44; ++y) {
    for (UINT x = 0; x < 64; ++x) {
      const d3d8gltest::Rgba p = d3d8gltest::PixelAt(image, x, y);
      // Over white, black at half strength gives about 127 in each channel, below 160. Red at a
      // quarter keeps red at 255 and lowers green to about 191, between 150 and 230. Edge pixels
      // are lighter, so one full pixel per text is enough.
      if (x < 32 && p.r < 160 && p.g < 160) dark = true;
      if (x >= 32 && p.r > 240 && p.g < 230 && p.g > 150) pink = true;
    }
  }
  EXPECT_TRUE(dark) << "the left text, black at half opacity";
  EXPECT_TRUE(pink) << "the right text, red at a quarter of its alpha over white";
  EXPECT_TRUE(d3d8gltest::MatchesReference(image, "if3d_texts.png", 24, 24));

  left->DoReleaseResources();
  right->DoReleaseResources();
  dialog->Destroy();
  // The device holds references to a bound vertex buffer and texture, so both are unbound before
  // the fixture takes the device down.
  device->SetStreamSource(0, nullptr, 0);
  device->SetTexture(0, nullptr);
}

}  // namespace
