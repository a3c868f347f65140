// Faces and state colour tables, controls' state and hit areas.
#include "if3d/face.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "engine/material.h"
#include "if3d/control.h"
#include "if3d/hit_ellipse.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

// Goes through Set because the fade test reads both the integer channels and the float ones of
// colours made here.
CColorARGB FaceArgb(int a, int r, int g, int b) {
  CColorARGB c;
  c.Set(a, r, g, b);
  return c;
}

void ExpectColour(const CColorARGB& c, int a, int r, int g, int b, const char* what) {
  EXPECT_EQ(c.a, a) << what;
  EXPECT_EQ(c.r, r) << what;
  EXPECT_EQ(c.g, g) << what;
  EXPECT_EQ(c.b, b) << what;
}

// The enum value is the index into the table, with Normal at 0. None is not a look of its own, and
// no caller passes it.
const CColorARGB& StateImage(const C3DInterfaceFace& face, FaceState s) {
  return face.m_imageColors.states[static_cast<int>(s)];
}

class FaceTest : public d3d8test::DeviceTest {
protected:
  // Faces hold their textures weakly, so the caller has to keep the returned pointer for as long
  // as the face is checked. The check is an EXPECT because a gtest ASSERT cannot be used in a
  // function that returns a value.
  boost::shared_ptr<C3DMaterial> Texture(UINT width, UINT height) {
    auto material = boost::make_shared<C3DMaterial>();
    EXPECT_EQ(material->CreateTexture(device, width, height, D3DFMT_A8R8G8B8, true), S_OK);
    return material;
  }
};

TEST_F(FaceTest, NormalLookFillsEveryStateAndTheWholeImageRectangle) {
  const auto texture = Texture(128, 64);
  C3DInterfaceFace face;
  EXPECT_EQ(face.GetState(), FaceState::None);
  EXPECT_EQ(face.m_controlKind, 13);
  // A null rectangle means the whole image, here 128 by 64. Setting the normal look also moves the
  // face from None to Normal, while a look for another state leaves the state as it is.
  face.SetNormalLook(texture, nullptr, FaceArgb(255, 10, 20, 30));
  EXPECT_EQ(face.GetState(), FaceState::Normal);
  // The disabled grey and the empty hidden colour are fixed and do not derive from the colour
  // passed in. The four shown states take that colour unchanged.
  ExpectColour(StateImage(face, FaceState::Disabled), 200, 128, 128, 128, "disabled");
  ExpectColour(StateImage(face, FaceState::Hidden), 0, 0, 0, 0, "hidden");
  for (FaceState s : {FaceState::Normal, FaceState::Focused, FaceState::MouseOver, FaceState::Pressed})
    ExpectColour(StateImage(face, s), 255, 10, 20, 30, "shown states");
  ExpectColour(face.m_imageColors.current, 255, 10, 20, 30, "current follows Normal");
  EXPECT_EQ(face.GetSourceRect(), (RECT{0, 0, 128, 64}));
  EXPECT_EQ(face.GetTexture().lock(), texture);

  // Without a texture the whole-image rectangle is empty; None is ignored.
  C3DInterfaceFace bare;
  bare.SetSourceRect(nullptr, FaceState::Normal);
  EXPECT_EQ(bare.GetStateSourceRect(FaceState::Normal), (RECT{0, 0, 0, 0}));
  const RECT r{1, 2, 3, 4};
  // Neither call stores the rectangle: the first names None as its state, and the second writes to
  // the current state, which is still None on a face without a look.
  bare.SetSourceRect(&r, FaceState::None);
  bare.SetCurrentSourceRect(&r);
  EXPECT_EQ(bare.GetSourceRect(), (RECT{0, 0, 0, 0}));
}

TEST_F(FaceTest, StatesWithoutTheirOwnTextureShowTheNormalOneInTheirColours) {
  const auto normal = Texture(32, 32);
  const auto pressed = Texture(16, 8);
  C3DInterfaceFace face;
  // Only the upper half of the 32 by 32 image, so the fallback below can be seen to reuse the
  // rectangle of the normal look and not the whole texture.
  const RECT normalRect{0, 0, 32, 16};
  face.SetNormalLook(normal, &normalRect, FaceArgb(255, 10, 20, 30));
  face.SetPressedLook(pressed, nullptr, FaceArgb(128, 1, 2, 3));
  EXPECT_EQ(face.GetState(), FaceState::Normal) << "a look for another state leaves the state";
  // Writing to the table does not touch the current colour. That is copied from the table when the
  // state changes.
  face.m_imageColors.states[static_cast<int>(FaceState::MouseOver)] = FaceArgb(255, 90, 90, 90);

  face.SetState(FaceState::MouseOver, false);
  EXPECT_EQ(face.GetTexture().lock(), normal);
  EXPECT_EQ(face.GetSourceRect(), normalRect);
  ExpectColour(face.m_imageColors.current, 255, 90, 90, 90, "MouseOver colour");

  face.SetState(FaceState::Pressed, false);
  EXPECT_EQ(face.GetTexture().lock(), pressed);
  EXPECT_EQ(face.GetSourceRect(), (RECT{0, 0, 16, 8}));

  // The same state or None change nothing unless forced.
  face.m_imageColors.states[static_cast<int>(FaceState::Pressed)] = FaceArgb(1, 1, 1, 1);
  // Pressed is already the current state, so the colour just written to the table is not picked up
  // until the forced call below.
  face.SetState(FaceState::Pressed, false);
  face.SetState(FaceState::None, false);
  EXPECT_EQ(face.GetState(), FaceState::Pressed);
  ExpectColour(face.m_imageColors.current, 128, 1, 2, 3, "unchanged without force");
  face.SetState(FaceState::Pressed, true);
  ExpectColour(face.m_imageColors.current, 1, 1, 1, 1, "forced");

  // Hidden keeps the texture and only changes the colours.
  face.SetState(FaceState::Hidden, false);
  EXPECT_EQ(face.GetTexture().lock(), pressed);
  ExpectColour(face.m_imageColors.current, 0, 0, 0, 0, "hidden");

  // A copy observes the same texture and ends in the template's state.
  const C3DInterfaceFace copy(face);
  EXPECT_EQ(copy.GetState(), FaceState::Hidden);
  EXPECT_EQ(copy.GetStateTexture(FaceState::Pressed).lock(), pressed);
  EXPECT_EQ(copy.GetStateTexture(FaceState::Focused).lock(), normal) << "Focused has no texture of its own";
}

TEST(StateColorsTest, FadeToCoversItsShareOfTheWayWhateverTheFrameRate) {
  CStateColors colours;
  colours.SetAll(FaceArgb(255, 200, 100, 0), FaceArgb(200, 128, 128, 128), FaceArgb(0, 0, 0, 0));
  ExpectColour(colours.current, 0, 0, 0, 0, "SetAll leaves the current colour hidden");

  colours.FadeTo(FaceState::Normal, 0.0f, 0.7f);
  ExpectColour(colours.current, 0, 0, 0, 0, "elapsed 0");

  // The factor 0.7 is the share of the distance still left after a thirtieth of a second, so this
  // step covers 0.3 of it: red reaches 0.3 × 200 = 60 and green 0.3 × 100 = 30.
  colours.FadeTo(FaceState::Normal, 1.0f / 30.0f, 0.7f);
  // 30 % of the way, truncated (0.3 × 255 = 76.5).
  EXPECT_EQ(colours.current.a, 76);
  // Truncating a float just below 60 gives 59, hence the tolerance of 1.
  EXPECT_NEAR(colours.current.r, 60, 1);
  EXPECT_NEAR(colours.current.g, 30, 1);
  EXPECT_NEAR(colours.current.fa, 0.3f, 1e-5f);

  colours.FadeTo(FaceState::Normal, 100.0f, 0.7f);
  EXPECT_FLOAT_EQ(colours.current.fa, 1.0f) << "a very long frame reaches the target";
  EXPECT_FLOAT_EQ(colours.current.fr, colours.states[0].fr);
  EXPECT_EQ(colours.current.a, 255);
}

TEST(ControlTest, StateOrderIsHiddenDisabledHoveredFocused) {
  C3DInterfaceControl control;
  // This also creates face 0. The colour setters below need an existing face and do not add one.
  control.InitImageColors(FaceArgb(255, 1, 2, 3), 0);
  control.SetStateImageColor(FaceArgb(255, 4, 4, 4), FaceState::MouseOver, 0);
  control.SetStateImageColor(FaceArgb(255, 5, 5, 5), FaceState::Focused, 0);
  control.SetStateImageColor(FaceArgb(255, 9, 9, 9), FaceState::Normal, 7);  // no face 7: ignored
  ASSERT_NE(control.GetFace(0), nullptr);
  EXPECT_EQ(control.GetFace(1), nullptr);

  // Every state gets a different red value, so red alone shows which colour was applied.
  struct Case {
    bool visible, enabled, hovered, focused;
    FaceState state;
    int red;
  };
  // The rows keep lower-ranked flags on where possible: the first is hidden but also enabled,
  // hovered and focused, and the third is both hovered and focused. Only the ranking can then give
  // the expected state.
  const Case cases[] = {
      {false, true, true, true, FaceState::Hidden, 0},     {true, false, true, false, FaceState::Disabled, 128},
      {true, true, true, true, FaceState::MouseOver, 4},   {true, true, false, true, FaceState::Focused, 5},
      {true, true, false, false, FaceState::Normal, 1},
  };
  for (const Case& c : cases) {
    control.m_visible = c.visible;
    control.m_enabled = c.enabled;
    control.m_hovered = c.hovered;
    control.m_focused = c.focused;
    // The flags are written directly, so the face keeps its old colour until this call.
    control.UpdateFaceColors();
    EXPECT_EQ(control.CurrentState(), c.state);
    EXPECT_EQ(control.GetFace(0)->m_imageColors.current.r, c.red) << static_cast<int>(c.state);
  }
}

TEST(ControlTest, EnablingRemembersThePreviousValue) {
  C3DInterfaceControl control;
  // Only one earlier value is kept, and each call overwrites it. The second false therefore saves
  // false, and the original value can no longer be restored.
  control.SetEnabled(false);
  control.SetEnabled(false);
  control.RestoreEnabled();
  EXPECT_FALSE(control.IsEnabled()) << "the second call saved false";
  control.SetEnabled(true);
  control.RestoreEnabled();
  EXPECT_FALSE(control.IsEnabled());
}

TEST(ControlTest, HitAreasFollowPositionAndSize) {
  C3DInterfaceControl control;
  control.SetPosition(100, 100);
  control.SetSize(20, 10);
  EXPECT_EQ(control.m_rect, (RECT{100, 100, 120, 110}));
  EXPECT_TRUE(control.HitTest(120, 110)) << "rectangle bounds are inclusive";
  EXPECT_FALSE(control.HitTest(99, 100));

  control.UseEllipseHitArea();
  // Set again after the switch so that the new area gets its centre.
  control.SetPosition(100, 100);
  EXPECT_EQ(control.GetHitArea()->GetKind(), CHitArea::kEllipse);
  // The size serves as the radii, 20 and 10, not as the diameters: a point 15 to the right would
  // lie outside a radius of 10. For (90, 95) the sum is 0.25 + 0.25 = 0.5, which is below 1 and so
  // inside.
  EXPECT_TRUE(control.HitTest(115, 100)) << "the ellipse is centred on the position";
  EXPECT_FALSE(control.HitTest(100, 111));
  EXPECT_TRUE(control.HitTest(90, 95));

  CHitEllipse flat;
  // The centre itself is tested because it is the one point where a zero radius would lead to
  // dividing zero by zero.
  flat.Set(CVector2(0, 0), 5.0f, 0.0f);
  EXPECT_FALSE(flat.HitTest(CVector2(0, 0))) << "a zero radius contains no point";

  control.UseRectHitArea();
  // Brings the rectangle back to 100 to 120 by 100 to 110, so (90, 95), which the ellipse
  // contained, is now outside.
  control.SetSize(20, 10);
  EXPECT_EQ(control.GetHitArea()->GetKind(), CHitArea::kRect);
  EXPECT_FALSE(control.HitTest(90, 95));
}

TEST(ControlTest, SetFaceTakesAPrivateCopy) {
  C3DInterfaceFace face;
  face.m_controlKind = 6;
  face.m_imageColors.SetAll(FaceArgb(255, 1, 1, 1), FaceArgb(0, 0, 0, 0), FaceArgb(0, 0, 0, 0));
  C3DInterfaceControl control;
  EXPECT_EQ(control.SetFace(&face, 1), S_OK);
  // One face can fill several slots because each slot gets its own copy. The original is a local
  // variable here and is not handed over.
  EXPECT_EQ(control.SetFace(&face, 2), S_OK);
  ASSERT_NE(control.GetFace(1), nullptr);
  EXPECT_NE(control.GetFace(1), &face);
  face.m_controlKind = 8;
  EXPECT_EQ(control.GetFace(1)->m_controlKind, 6);
}

}  // namespace
