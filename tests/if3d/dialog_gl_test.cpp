// A dialog with a textured background and two faced controls, drawn headless and compared with
// its reference picture.
#include "if3d/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/make_shared.hpp>

#include "engine/material.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

// Draws its face 0 over its rectangle, as the real controls do.
class FacedControl : public C3DInterfaceControl {
public:
  // The rectangle is relative to the dialog, and DrawFace adds the dialog's position. The control
  // goes through m_dialog, so that pointer must be set before the first Render.
  HRESULT Render(IDirect3DDevice8* device) override { return m_dialog->DrawFace(device, GetFace(0), &m_rect); }
};

class DialogGlTest : public d3d8gltest::GlDeviceTest {
protected:
  // Makes a square texture of one colour. On white, the tint of a draw comes out unchanged, which
  // lets the test name the expected pixels exactly.
  boost::shared_ptr<C3DMaterial> Solid(UINT size, DWORD argb) {
    auto material = boost::make_shared<C3DMaterial>();
    EXPECT_EQ(material->CreateTexture(device, size, size, D3DFMT_A8R8G8B8, true), S_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(material->GetTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < size; ++y) {
      // Pitch is the distance between rows in bytes and may be larger than size * 4, so each row
      // start is computed from it rather than by running on through the pixels.
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      std::fill_n(row, size, argb);
    }
    material->GetTexture()->UnlockRect(0);
    return material;
  }
};

TEST_F(DialogGlTest, BackgroundAndFacesMatchTheReference) {
  const auto background = Solid(16, 0xFFFFFFFF);
  const auto white = Solid(8, 0xFFFFFFFF);
  CColorARGB corner;
  corner.Set(255, 0, 0, 160);
  CColorARGB tint;
  tint.Set(255, 0, 255, 0);
  CColorARGB redTint;
  redTint.Set(255, 255, 0, 0);

  auto dialog = boost::make_shared<C3DInterfaceDialog>(nullptr);
  ASSERT_EQ(dialog->CreateDeviceResources(device), S_OK);
  // The dialog covers x 8 to 56 and y 8 to 48 of the picture.
  dialog->m_x = 8;
  dialog->m_y = 8;
  dialog->m_width = 48;
  dialog->m_height = 40;
  dialog->SetBackgroundTexture(background);
  // Four equal corners give a flat background, so one sampled pixel can stand for it.
  dialog->SetCornerColors(corner, corner, corner, corner);

  // Both faces share one white texture: each draw must tint it just before it draws.
  C3DInterfaceFace redFace;
  redFace.SetNormalLook(white, nullptr, redTint);
  C3DInterfaceFace greenFace;
  greenFace.SetNormalLook(white, nullptr, tint);
  auto first = boost::make_shared<FacedControl>();
  auto second = boost::make_shared<FacedControl>();
  // The x values are relative to the dialog. With its offset of 8 the controls cover x 12 to 28
  // and x 36 to 52, both at y 20 to 36.
  for (auto& [control, face, x] : {std::tuple{first, &redFace, 4}, std::tuple{second, &greenFace, 28}}) {
    control->m_dialog = dialog.get();
    control->SetFace(face, 0);
    control->SetPosition(x, 12);
    control->SetSize(16, 16);
    dialog->AddControl(control, 1);
  }

  BeginFrame();
  // The background is drawn first and the controls after it, so that their faces lie on top.
  ASSERT_EQ(dialog->Render(device), S_OK);
  ASSERT_EQ(first->Render(device), S_OK);
  ASSERT_EQ(second->Render(device), S_OK);
  const plat::d3d8::RgbaImage image = EndFrame();

  using d3d8gltest::ColorNear;
  using d3d8gltest::PixelAt;
  // The samples keep clear of edges: 2,2 lies before the dialog's start at 8, 30,44 lies below the
  // controls, and 20,28 and 44,28 are the centres of the two controls.
  EXPECT_TRUE(ColorNear(PixelAt(image, 2, 2), {0, 0, 0, 255}, 8)) << "outside the dialog";
  EXPECT_TRUE(ColorNear(PixelAt(image, 30, 44), {0, 0, 160, 255}, 8)) << "background tinted by its corners";
  EXPECT_TRUE(ColorNear(PixelAt(image, 20, 28), {255, 0, 0, 255}, 8)) << "first control";
  EXPECT_TRUE(ColorNear(PixelAt(image, 44, 28), {0, 255, 0, 255}, 8)) << "second control, tinted";
  EXPECT_TRUE(d3d8gltest::MatchesReference(image, "if3d_dialog.png", 8, 16));
}

}  // namespace
