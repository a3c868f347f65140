// The dialog's drawing operations on the recording device.
#include "if3d/dialog.h"

#include <gtest/gtest.h>

#include <cstring>

#include <boost/make_shared.hpp>

#include "engine/entity_object.h"
#include "engine/font.h"
#include "engine/material.h"
#include "engine/panel.h"
#include "engine/sprite.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

// The font library's process-long caches are told to the leak checker by the XML layer of core/,
// which this suite links through the interface definitions.

namespace {

CColorARGB Argb(int a, int r, int g, int b) {
  CColorARGB c;
  c.Set(a, r, g, b);
  return c;
}

class DialogDrawTest : public d3d8test::DeviceTest {
protected:
  // Every binding must go while the device still exists, so the base TearDown runs last.
  void TearDown() override {
    // The panels' last draw leaves their vertex buffer bound, and the buffer holds the device.
    device->SetStreamSource(0, nullptr, 0);
    // A bound texture is referenced by the device until its stage is set to null, so stage 0 is
    // emptied as well as the vertex stream.
    device->SetTexture(0, nullptr);
    d3d8test::DeviceTest::TearDown();
  }
  // The creation is checked with EXPECT because ASSERT needs a function returning void. After a
  // failure the test is marked failed and still receives the material.
  boost::shared_ptr<C3DMaterial> Texture(UINT width, UINT height) {
    auto material = boost::make_shared<C3DMaterial>();
    EXPECT_EQ(material->CreateTexture(device, width, height, D3DFMT_A8R8G8B8, true), S_OK);
    return material;
  }
};

TEST_F(DialogDrawTest, FacesAreScaledToTheirPlaceAndTintedByTheOpacity) {
  const auto texture = Texture(32, 16);
  C3DInterfaceFace face;
  face.SetNormalLook(texture, nullptr, Argb(200, 10, 20, 30));
  {
    auto dialog = boost::make_shared<C3DInterfaceDialog>(nullptr);
    dialog->m_x = 100;
    dialog->m_y = 50;
    // A RECT is left, top, right, bottom, relative to the dialog: 64 wide and 8 high. With the
    // dialog at 100,50 it lands at 110,70 in the view.
    const RECT place{10, 20, 74, 28};
    // DrawFace needs the sprite that CreateDeviceResources makes. Before that it still answers
    // S_OK, so only the untouched diffuse colour, 0, shows that nothing happened.
    EXPECT_EQ(dialog->DrawFace(device, &face, &place), S_OK) << "no sprite yet: nothing drawn";
    EXPECT_EQ(texture->GetDiffuseColor(), 0u);

    ASSERT_EQ(dialog->CreateDeviceResources(device), S_OK);
    ASSERT_NE(dialog->GetSprite(), nullptr);
    EXPECT_NE(dialog->GetSpriteId(), 0u);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(dialog->DrawFace(device, &face, &place), S_OK);
    // DrawFace writes the face's colour into the material's diffuse colour: alpha 200 is C8, red
    // 10 is 0A, green 20 is 14 and blue 30 is 1E.
    EXPECT_EQ(texture->GetDiffuseColor(), 0xC80A141Eu) << "opacity 1 keeps the colour";
    C3DSprite* sprite = dialog->GetSprite();
    EXPECT_FLOAT_EQ(sprite->m_position.x, 110.0f);
    EXPECT_FLOAT_EQ(sprite->m_position.y, 70.0f);
    EXPECT_FLOAT_EQ(sprite->m_scale.x, 2.0f) << "64 wide from 32";
    EXPECT_FLOAT_EQ(sprite->m_scale.y, 0.5f) << "8 high from 16";
    // The source is the whole 32 by 16 texture, so the scale alone fits the picture to its place:
    // 64 / 32 and 8 / 16.
    EXPECT_EQ(sprite->m_sourceRect, (RECT{0, 0, 32, 16}));

    // Opacity 128 is about half of the full range, so the face's alpha 200 becomes 100. The shift
    // by 24 leaves only the alpha byte for the comparison.
    dialog->SetOpacity(128);
    EXPECT_EQ(dialog->DrawFace(device, &face, &place), S_OK);
    EXPECT_EQ(texture->GetDiffuseColor() >> 24, 100u);

    // A colour rectangle goes through the colour panel, in the same alpha.
    const RECT box{0, 0, 10, 10};
    EXPECT_EQ(dialog->DrawColorRect(device, &box, Argb(200, 1, 2, 3)), S_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // Alpha 0 or an empty source draws nothing more and scales by 0.
    face.m_imageColors.current.SetAlpha(0);
    // A marker colour that the face would never write: if DrawFace got as far as tinting the
    // material, the marker would be gone.
    texture->SetDiffuseColor(0x12345678);
    dialog->DrawFace(device, &face, &place);
    EXPECT_EQ(texture->GetDiffuseColor(), 0x12345678u);
  }
}

TEST_F(DialogDrawTest, BackgroundCornersKeepTheirOwnColours) {
  const auto texture = Texture(16, 16);
  auto dialog = boost::make_shared<C3DInterfaceDialog>(nullptr);
  // The background panel is made by CreateDeviceResources, so a texture set earlier is not kept
  // for it. The empty stage 0 below shows this, and the texture is set again before the real draw.
  dialog->SetBackgroundTexture(texture);  // no panel yet: ignored
  ASSERT_EQ(dialog->CreateDeviceResources(device), S_OK);
  C3DInterfacePanel* panel = dialog->GetBackgroundPanel();
  ASSERT_NE(panel, nullptr);
  // The mask picks five bits: 0x8000 must be clear, while 0x2000, 0x1000, 0x20 and 0x2 must be
  // set. Flags outside the mask do not affect the comparison.
  EXPECT_EQ(panel->m_renderFlags & 0xB022u, 0x3022u) << "the default flags without culling";
  EXPECT_TRUE(panel->m_renderFlags & C3DObjectRenderFlags::kAlphaBlend);
  EXPECT_EQ(panel->GetStageMaterial(0), nullptr);

  dialog->m_x = 10;
  dialog->m_y = 20;
  dialog->m_width = 100;
  dialog->m_height = 50;
  // The four colours run clockwise from the top left and differ only in red, 1 to 4, so the red
  // byte of a vertex tells which argument it came from.
  dialog->SetCornerColors(Argb(255, 1, 0, 0), Argb(255, 2, 0, 0), Argb(255, 3, 0, 0), Argb(255, 4, 0, 0));
  EXPECT_EQ(dialog->Render(device), S_OK) << "without a material nothing is drawn";
  dialog->SetBackgroundTexture(texture);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(dialog->Render(device), S_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);

  ASSERT_NE(panel->m_vertexBuffer, nullptr);
  BYTE* data = nullptr;
  ASSERT_EQ(panel->m_vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
  C3DVertexTDT1 v[4];
  // The vertices are copied out while the buffer is locked, because the pointer from Lock must not
  // be used after Unlock.
  std::memcpy(v, data, sizeof(v));
  panel->m_vertexBuffer->Unlock();
  struct Corner {
    float x, y;
    std::uint32_t red;
  };
  // Top-left, top-right, bottom-left (the fourth stored colour), bottom-right (the third).
  const Corner expected[4] = {{10, 20, 1}, {110, 20, 2}, {10, 70, 4}, {110, 70, 3}};
  // The box at 10,20 of 100 by 50 spans x 10 to 110 and y 20 to 70. The vertices go row by row
  // while the colours go round the box, so the last two reds are 4, then 3. The depth is read from
  // the panel's own corners, not from the buffer.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v[i].y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(panel->m_corners[i].z, 0.5f) << i;
    EXPECT_EQ((v[i].diffuse >> 16) & 0xFF, expected[i].red) << i;
  }

  // Hidden: nothing is drawn and the panel keeps its corners.
  dialog->Show(false);
  // The move makes a skipped draw visible: had Render set the corners again, the first one would
  // be at 500 instead of 10.
  dialog->m_x = 500;
  dialog->Render(device);
  EXPECT_FLOAT_EQ(panel->m_corners[0].x, 10.0f);
}

TEST_F(DialogDrawTest, TextGoesToTheFaceFontMovedAndTintedByTheOpacity) {
  auto font = boost::make_shared<C2DFont>();
  ASSERT_EQ(font->Create(device, L"DejaVu Sans", -12, FW_NORMAL, 0, 0, 0), S_OK);
  C3DInterfaceFace face;
  // A face without a font reports height 0, so callers need no check of their own before asking.
  EXPECT_EQ(face.GetFontHeight(), 0);
  face.SetStateFont(font, DT_SINGLELINE, Argb(200, 10, 20, 30), FaceState::Normal);
  EXPECT_GT(face.GetFontHeight(), 0);
  {
    auto dialog = boost::make_shared<C3DInterfaceDialog>(nullptr);
    ASSERT_EQ(dialog->CreateDeviceResources(device), S_OK);
    dialog->m_x = 100;
    dialog->m_y = 50;
    dialog->SetOpacity(128);
    const RECT place{0, 0, 40, 20};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(dialog->DrawText(device, CString(L"Hi"), &face, &place, true), S_OK);
    EXPECT_EQ(font->GetText(), CString(L"Hi"));
    // The rectangle is moved by the dialog's position 100,50, so 0,0,40,20 becomes 100,50,140,70.
    EXPECT_EQ(font->GetRect(), (RECT{100, 50, 140, 70}));
    EXPECT_EQ(font->GetFormat(), DWORD(DT_SINGLELINE));
    EXPECT_EQ(font->GetColor().a, 100) << "the last colour set is the text's, scaled by the opacity";
    // The opacity scales the alpha only, from 200 to 100; red stays at 10.
    EXPECT_EQ(font->GetColor().r, 10);

    // Alpha 0 or no face: the font is left alone.
    face.m_textColors.current.SetAlpha(0);
    // Both calls answer S_OK although they draw nothing, so the proof is the font's text: it would
    // read No if either call had reached the font.
    EXPECT_EQ(dialog->DrawText(device, CString(L"No"), &face, &place, false), S_OK);
    EXPECT_EQ(dialog->DrawText(device, CString(L"No"), nullptr, &place, false), S_OK);
    EXPECT_EQ(font->GetText(), CString(L"Hi"));
    ASSERT_EQ(device->EndScene(), D3D_OK);
  }
  // The font is released by hand while the device is still alive, after the dialog that drew with
  // it is gone.
  font->Delete(device);
}

}  // namespace
