// Dressing on the recording device with the textures read back: tints, the composite skin's
// layers, colour resolution from the palettes, item meshes and the incremental passes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/avatars/avatar_fixture.h"

namespace {

using avatartest::AvatarScene;
using avatartest::Pixel;
using avatartest::ReadPixel;

class AvatarDressingTest : public AvatarScene {
protected:
  void SetUp() override {
    AvatarScene::SetUp();
    LoadDefinitions();
  }
};

// part_layer1.png: white for x < 32, black for x < 40, red for x < 48, clear beyond.
// part_layer2.png: grey 128 in the rows y < 16. skin.png: (10, 200, 30) in the rows y >= 56.
TEST_F(AvatarDressingTest, GreyPixelsTakeThePartColourAndLayersStackUnderTheSkin) {
  // Part 1 (layer 1) coloured (255, 128, 0, 255), part 2 (layer 2) (0, 0, 255, 255).
  const auto avatar = Create(L"100_3__1,1,1,301,0__2,1,2,303,0_.1_");
  ASSERT_TRUE(avatar->GetBaseMesh());
  const auto part = avatar->GetChoiceData()->FindPart(1);
  ASSERT_TRUE(part && part->GetColoredMaterial());
  const auto& tinted = part->GetColoredMaterial();
  EXPECT_EQ(ReadPixel(tinted, 10, 30), (Pixel{0, 127, 254, 254}));  // white: (x × c) >> 8
  EXPECT_EQ(ReadPixel(tinted, 36, 30), (Pixel{0, 0, 0, 254}));      // black stays black
  EXPECT_EQ(ReadPixel(tinted, 44, 30), (Pixel{0, 0, 255, 255}));    // not grey: unchanged
  EXPECT_EQ(ReadPixel(tinted, 50, 30), (Pixel{0, 0, 0, 0}));

  // Composite, from opaque black: min(255, ((255 − a) × old) >> 8 + (layer × a) >> 8).
  const auto& composite = avatar->GetCompositeMaterial();
  struct Case {
    UINT x, y;
    Pixel expected;
  };
  const Case cases[] = {
      {10, 30, {0, 126, 252, 255}},  // part 1 alone: 254 × 254 >> 8, 127 × 254 >> 8
      {10, 5, {126, 0, 0, 255}},     // part 2 (blue 127 at alpha 254) over part 1
      {10, 60, {29, 199, 9, 255}},   // the skin over both
      {44, 30, {0, 0, 254, 255}},    // part 1's red at alpha 255
      {50, 30, {0, 0, 0, 255}},      // nothing drawn
  };
  for (const Case& c : cases) EXPECT_EQ(ReadPixel(composite, c.x, c.y), c.expected) << c.x << ", " << c.y;
  // The base mesh draws with the composite.
  ASSERT_FALSE(avatar->GetBaseMesh()->GetMaterials().empty());
  EXPECT_EQ(avatar->GetBaseMesh()->GetMaterials().front(), composite);
  EXPECT_EQ(avatar->GetAppearanceText(), L"100_3__1,1,1,301,FF8000FF__2,1,2,303,0000FFFF_.1_");
}

TEST_F(AvatarDressingTest, ColoursComeFromThePalettes) {
  const auto avatar = Create(L"");
  auto texture = boost::make_shared<AVD::CTexture>();
  struct Case {
    int palette;
    int value;
    Pixel colourBgra;  // the colour taken, as b, g, r, a
    int takenValue;
  };
  const Case cases[] = {
      {1, 2, {255, 0, 0, 255}, 2},     // in the palette
      {1, 9, {0, 128, 255, 255}, 1},   // missing value: the palette's default (smallest Id)
      {2, 9, {0, 255, 0, 255}, 4},     // the texture's own palette's default
      {7, 9, {0, 128, 255, 255}, 1},   // missing palette: the first palette's default
  };
  for (const Case& c : cases) {
    texture->PaletteId = c.palette;
    auto part = boost::make_shared<CAvatarItemData>();
    part->SetColourValue(c.value, false);
    ASSERT_TRUE(avatar->ResolveColours(part, texture));
    EXPECT_EQ((Pixel{part->GetBlue(), part->GetGreen(), part->GetRed(), part->GetAlpha()}), c.colourBgra)
        << c.palette << "/" << c.value;
    EXPECT_EQ(part->GetColourValue(), c.takenValue);
  }
  // Complete components without a value take the nearest colour's value and keep themselves.
  auto part = boost::make_shared<CAvatarItemData>();
  part->SetColoursFromText(L"F0F0F0FF");
  texture->PaletteId = 1;
  ASSERT_TRUE(avatar->ResolveColours(part, texture));
  EXPECT_EQ(part->GetColourValue(), 3);
  EXPECT_EQ(part->GetRed(), 0xF0);
  EXPECT_FALSE(avatar->ResolveColours(part, nullptr));
}

TEST_F(AvatarDressingTest, AReloadInOnePartRebuildsTheMaterialsOfEveryLaterPart) {
  const auto avatar = Create(L"100_3__1,1,1,301,0__2,1,2,303,0_.1_");
  const auto shirt = avatar->GetChoiceData()->FindPart(1);
  const auto hat = avatar->GetChoiceData()->FindPart(2);
  const auto shirtTinted = shirt->GetColoredMaterial();
  const auto hatTinted = hat->GetColoredMaterial();
  AVD::CLimitManager unlimited;
  unlimited.SetUnlimited(true);

  // A colour change alone re-tints in place.
  hat->SetColourValue(1, false);
  avatar->ApplyAppearance(false, nullptr, unlimited);
  EXPECT_EQ(hat->GetColoredMaterial(), hatTinted);
  EXPECT_EQ(ReadPixel(hat->GetColoredMaterial(), 10, 5), (Pixel{0, 64, 127, 254}));

  // A new texture for the shirt: the hat's materials are made again although only its colour changed.
  shirt->SetTextureId(2, false);
  hat->SetColourValue(2, false);
  avatar->ApplyAppearance(false, nullptr, unlimited);
  EXPECT_NE(shirt->GetColoredMaterial(), shirtTinted);
  EXPECT_NE(hat->GetColoredMaterial(), hatTinted);
  EXPECT_EQ(ReadPixel(hat->GetColoredMaterial(), 10, 5), (Pixel{127, 0, 0, 254}));
  EXPECT_EQ(ReadPixel(avatar->GetCompositeMaterial(), 10, 5), (Pixel{126, 0, 0, 255}));
}

TEST_F(AvatarDressingTest, ItemMeshesFollowTheBaseMesh) {
  const auto avatar = Create(L"100_3__1,1,1,301,0__2,1,2,303,0_.1_");
  CRenderQueue& queue = world->GetRenderQueue();
  for (int number : {1, 2}) {
    const auto part = avatar->GetChoiceData()->FindPart(number);
    ASSERT_TRUE(part->m_itemMesh) << number;
    EXPECT_TRUE(part->m_itemMesh->SharesAnimation());
    EXPECT_EQ(part->m_itemMeshKey, avatar->GetLayerKey() + 1);
    C3DVisibleEntity* listed = nullptr;
    ASSERT_TRUE(queue.GetItem(part->m_itemMeshListId, part->m_itemMeshKey, &listed));
    EXPECT_EQ(listed, static_cast<C3DVisibleEntity*>(part->m_itemMesh.get()));
  }
  avatar->SetModelPosition(CVector3(1, 2, 3));
  EXPECT_EQ(avatar->GetChoiceData()->FindPart(2)->m_itemMesh->m_position.y, 2.0f);
  EXPECT_EQ(avatar->GetPosition(), CVector3(1, 2, 3));
  // A reset takes the items out of the list.
  const auto hat = avatar->GetChoiceData()->FindPart(2);
  const std::uint32_t id = hat->m_itemMeshListId, key = hat->m_itemMeshKey;
  avatar->DoReset();
  C3DVisibleEntity* listed = nullptr;
  EXPECT_FALSE(queue.GetItem(id, key, &listed));
}

TEST_F(AvatarDressingTest, ItemsThatDoNotMoveWithTheBodyKeepTheirModelsPose) {
  AVD::CLimitManager unlimited;
  unlimited.SetUnlimited(true);
  const auto avatar = Keep(C3DAvatarManager::GetInstance()->GetOrCreateAvatar(
      nullptr, 0, 0, 0, L"100_3__1,1,1,301,0__2,1,2,303,0_.1_", unlimited, nullptr, 0, true, false, false, true));
  const auto hat = avatar->GetChoiceData()->FindPart(2);
  ASSERT_TRUE(hat->m_itemMesh);
  EXPECT_FALSE(hat->m_itemMesh->SharesAnimation());
  const RAW3D::CMesh& source = *hat->m_itemMesh->GetMeshBuffers();
  const auto& working = hat->m_itemMesh->GetWorkingPositions();
  ASSERT_FALSE(working.empty());
  ASSERT_EQ(working.size(), source.positions.size());
  for (std::size_t v = 0; v < working.size(); ++v) {
    EXPECT_EQ(working[v], D3DXVECTOR3(source.positions[v].x, source.positions[v].y, source.positions[v].z)) << v;
  }

  // The body goes back to its bind pose from wherever its animation left it.
  const auto base = avatar->GetBaseMesh();
  ASSERT_TRUE(base);
  base->FrameMove(nullptr, 0.5f);
  avatar->ResetMeshPose();
  const RAW3D::CMesh& body = *base->GetMeshBuffers();
  ASSERT_EQ(base->GetWorkingPositions().size(), body.positions.size());
  for (std::size_t v = 0; v < body.positions.size(); ++v) {
    EXPECT_EQ(base->GetWorkingPositions()[v], D3DXVECTOR3(body.positions[v].x, body.positions[v].y, body.positions[v].z)) << v;
  }
}

TEST_F(AvatarDressingTest, DefaultsAndLimits) {
  AVD::CLimitManager plain;
  plain.AddLimit(L"silver");
  const auto avatar = Keep(C3DAvatarManager::GetInstance()->GetOrCreateAvatar(
      nullptr, 0, 3, 1, L"100_3__1,3,4,302,0_.1_", plain, nullptr, 0, true, false, true, true));
  const auto shirt = avatar->GetChoiceData()->FindPart(1);
  EXPECT_EQ(shirt->GetMeshId(), 302);  // a known mesh stays, its limits unasked
  EXPECT_EQ(shirt->GetTextureId(), 4);  // texture 3 is not on mesh 302: the first allowed one
  EXPECT_EQ(avatar->GetTexturePaletteId(1, 3), 2);
  EXPECT_EQ(avatar->GetTextureDefaultColor(1, 3), 4);
  EXPECT_EQ(avatar->GetTexturePaletteId(1, 99), 1);
  EXPECT_EQ(avatar->GetTextureDefaultColor(7, 1), 1);
}

TEST_F(AvatarDressingTest, ARandomAppearanceNamesTexturesOfItsAvatar) {
  const auto avatar = Create(L"");
  std::srand(7);
  for (int i = 0; i < 8; ++i) {
    CString text;
    avatar->RandomAppearance(text);
    const int id = CAvatarChoiceData::ReadAvatarId(text);
    ASSERT_TRUE(id == 3 || id == 5) << CStringA(text).GetString();
    if (id != 3) continue;
    const auto shirt = avatar->GetChoiceData()->FindPart(1);
    EXPECT_GE(shirt->GetTextureId(), 1);
    EXPECT_LE(shirt->GetTextureId(), 3);  // a texture of the item's first mesh
    EXPECT_GE(shirt->GetColourValue(), 1);
  }
}

}  // namespace
