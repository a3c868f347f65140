// The avatar preview: loading with or without the user's own text, style arrows stepping through
// textures and meshes, colour swatches, and the figure's place in front of the camera.
#include "avatars/interface_avatar.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "ifd/items.h"
#include "ifd/params.h"

#include "tests/avatars/avatar_fixture.h"

namespace {

using avatartest::AvatarScene;

class InterfaceAvatarTest : public AvatarScene {
protected:
  void SetUp() override {
    AvatarScene::SetUp();
    LoadDefinitions();
    unlimited.SetUnlimited(true);
    C3DCamera& camera = world->GetCamera();
    camera.m_eye = D3DXVECTOR3(0, 0, -5);
    camera.m_target = D3DXVECTOR3(0, 0, 0);
    camera.m_direction = D3DXVECTOR3(0, 0, 1);
    camera.m_up = D3DXVECTOR3(0, 2, 0);
    camera.m_distance = 5.0f;
    preview.SetScreenRect(270, 140, 100, 100);  // centred across a 640 × 480 screen, bottom at 240
  }

  void TearDown() override {
    preview.DoReleaseAvatar();
    AvatarScene::TearDown();
  }

  void Load(const CString& text) { preview.Load(nullptr, 3, 1, text, unlimited, nullptr, true); }

  boost::shared_ptr<CAvatarItemData> Shirt() const { return preview.GetAvatar()->GetChoiceData()->FindPart(1); }

  AVD::CLimitManager unlimited;
  CInterfaceAvatar preview;
};

TEST_F(InterfaceAvatarTest, LoadingKeepsTheOwnTextOnlyForTheSameAvatarAndBaseMesh) {
  Load(L"100_3__1,2,2,302,0_.1_");
  EXPECT_EQ(Shirt()->GetMeshId(), 302);
  EXPECT_EQ(preview.GetAvatar()->GetMode(), 0);
  EXPECT_EQ(preview.GetAvatar()->GetLayerKey(), C3DAvatar::kDefaultLayerKey);
  Load(L"100_5__1,2,2,302,0_.1_");  // another avatar's text: the defaults
  EXPECT_EQ(Shirt()->GetMeshId(), 301);
  EXPECT_EQ(Shirt()->GetTextureId(), 1);
  preview.SetLayerKey(2000);
  Load(L"100_3__1,2,2,301,0_.2_");  // another base mesh's text
  EXPECT_EQ(Shirt()->GetTextureId(), 1);
  EXPECT_EQ(preview.GetAvatar()->GetLayerKey(), 2000u);
}

TEST_F(InterfaceAvatarTest, StyleArrowsStepIntoTheNeighbouringMeshAtTheEnds) {
  Load(L"100_3__1,2,2,301,0_.1_");
  preview.ChangePartStyle(1, true, nullptr, unlimited);
  EXPECT_EQ(Shirt()->GetTextureId(), 3);
  EXPECT_EQ(Shirt()->GetColourValue(), 4);  // into palette 2: its texture's default colour
  preview.ChangePartStyle(1, true, nullptr, unlimited);  // past the last: the next mesh's lowest
  EXPECT_EQ(Shirt()->GetMeshId(), 302);
  EXPECT_EQ(Shirt()->GetTextureId(), 4);
  preview.ChangePartStyle(1, false, nullptr, unlimited);  // before the first: the previous mesh's highest
  EXPECT_EQ(Shirt()->GetMeshId(), 301);
  EXPECT_EQ(Shirt()->GetTextureId(), 3);
  EXPECT_EQ(preview.GetAvatar()->GetAppearanceText().Left(18), L"100_3__1,3,4,301,0");
  EXPECT_TRUE(Shirt()->m_itemMesh);
}

TEST_F(InterfaceAvatarTest, AStyleChangeWithinOnePaletteKeepsTheColour) {
  Load(L"100_3__1,1,3,301,0_.1_");
  preview.ChangePartStyle(1, true, nullptr, unlimited);
  EXPECT_EQ(Shirt()->GetTextureId(), 2);
  EXPECT_EQ(Shirt()->GetColourValue(), 3);
  EXPECT_EQ(Shirt()->GetRed(), 250);
}

TEST_F(InterfaceAvatarTest, ASwatchRecoloursThePart) {
  Load(L"100_3__1,1,1,301,0_.1_");
  preview.SetPartColour(1, 2, nullptr, unlimited);
  EXPECT_EQ(Shirt()->GetColourValue(), 2);
  EXPECT_EQ(Shirt()->GetBlue(), 255);
  EXPECT_EQ(avatartest::ReadPixel(Shirt()->GetColoredMaterial(), 10, 30), (avatartest::Pixel{254, 0, 0, 254}));
}

TEST_F(InterfaceAvatarTest, ItemsOfSortOrderZeroAndUnknownPartsChangeNothing) {
  Load(L"100_3__1,1,1,301,0_.1_");
  const CString before = preview.GetAvatar()->GetAppearanceText();
  preview.ChangePartStyle(0, true, nullptr, unlimited);
  preview.ChangePartStyle(9, false, nullptr, unlimited);
  EXPECT_EQ(preview.GetAvatar()->GetAppearanceText(), before);
}

TEST_F(InterfaceAvatarTest, TheFigureStandsBetweenTheCameraAndItsForwardPoint) {
  // A camera without a projection yet: the placement by 1150 pixels a unit from that point.
  world->GetCamera().m_projection = D3DXMATRIX();
  Load(L"");
  // The forward point lies the camera's distance beyond its target: (0, 0, 5); 0.6 toward the eye.
  const CVector3 centre = preview.GetAvatar()->GetPosition();
  EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
  EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
  EXPECT_NEAR(centre.z, 4.4f, 1e-5f);
  // 115 pixels right and 230 up of the centre: 0.1 and 0.2 units.
  preview.SetScreenRect(385, -90, 100, 100);
  preview.DoPlaceCamera();
  const CVector3 moved = preview.GetAvatar()->GetPosition();
  D3DXVECTOR3 side;
  world->GetCamera().GetSideVector(&side);
  EXPECT_NEAR(moved.x, 0.1f * side.x, 1e-5f);
  EXPECT_NEAR(moved.z, 4.4f + 0.1f * side.z, 1e-5f);
  EXPECT_NEAR(moved.y, 0.2f, 1e-5f);
}

// The camera's own view and projection place the figure: its feet show at the rectangle's bottom
// centre, at the depth where a unit spans 1150 pixels; a camera without a projection keeps the
// fixed placement.
TEST_F(InterfaceAvatarTest, TheFigureStandsWhereTheViewShowsTheRectangle) {
  C3DCamera camera;
  const D3DXVECTOR3 eye(1, 0.32f, -2), at(1.6f, 0.32f, -1.2f), up(0, 1, 0);
  D3DXMatrixLookAtLH(&camera.m_view, &eye, &at, &up);
  const float width = 1020, height = 570;
  D3DXMatrixPerspectiveFovLH(&camera.m_projection, 3.14159265f / 4, width / height, 0.05f, 40.0f);
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &camera.m_view, &camera.m_projection);
  const auto pixelOf = [&](const CVector3& point) {
    const D3DXVECTOR3 world(point.x, point.y, point.z);
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &world, &viewProjection);
    return std::pair<float, float>((ndc.x + 1) / 2 * width, (1 - ndc.y) / 2 * height);
  };
  for (const auto& [x, y] : {std::pair<float, float>{104, 270}, {510, 285}, {900, 40}}) {
    const CVector3 feet = CInterfaceAvatar::ScreenPointAtScale(camera, CVector3(), x, y, width, height);
    const auto [px, py] = pixelOf(feet);
    EXPECT_NEAR(px, x, 0.01f);
    EXPECT_NEAR(py, y, 0.01f);
    // 115 pixels further right lies 0.1 units away.
    const CVector3 right = CInterfaceAvatar::ScreenPointAtScale(camera, CVector3(), x + 115, y, width, height);
    EXPECT_NEAR(GetDistance(feet, right), 0.1f, 1e-4f);
  }
  C3DCamera unprojected;
  unprojected.m_projection = D3DXMATRIX();
  const CVector3 fallback(1, 2, 3);
  const CVector3 kept = CInterfaceAvatar::ScreenPointAtScale(unprojected, fallback, 10, 10, width, height);
  EXPECT_EQ(kept.x, 1.0f);
  EXPECT_EQ(kept.z, 3.0f);
}

// Below the figure's layer the scene's depth is cleared (walls nearer than the figure would hide
// it), for as long as there is a figure.
TEST_F(InterfaceAvatarTest, TheDepthIsClearedJustBelowTheFiguresLayer) {
  preview.SetLayerKey(9100);
  Load(L"");
  CRenderQueue& queue = world->GetRenderQueue();
  EXPECT_EQ(queue.GetLayerItemCount(9099), 1u);
  Load(L"");  // loaded again: still one
  EXPECT_EQ(queue.GetLayerItemCount(9099), 1u);
  preview.DoReleaseAvatar();
  EXPECT_EQ(queue.GetLayerItemCount(9099), 0u);
}

TEST_F(InterfaceAvatarTest, HidingAndReleasing) {
  Load(L"");
  preview.SetAnimationActive(false);
  EXPECT_EQ(preview.GetAvatar()->GetDrawAlpha(), 0);
  preview.SetAnimationActive(true);
  EXPECT_EQ(preview.GetAvatar()->GetDrawAlpha(), 255);
  preview.DoReleaseAvatar();
  EXPECT_FALSE(preview.GetAvatar());
  preview.SetAnimationActive(false);
  preview.DoPlaceCamera();
  EXPECT_EQ(world->GetRenderQueue().GetPureList()->m_items.GetCount(), 0u);
}

TEST_F(InterfaceAvatarTest, TheInterfaceCountersAndColourControlsFollowTheChoices) {
  std::map<std::uint32_t, CString> texts;
  std::vector<std::uint32_t> removedImages, removedAreas;
  int updates = 0;
  boost::shared_ptr<IFD::CLink> counter(new IFD::CLink);
  counter->SetName(L"avatar_style_item1");
  IFD::Param outOf;
  outOf.SetValue(L"style_outof");
  outOf.TextId = 8;
  outOf.TextIdSet = true;
  counter->AddParam(outOf);
  boost::shared_ptr<IFD::CLink> swatch(new IFD::CLink);
  swatch->SetName(L"avatar_color_item");
  for (const auto& [name, value] : {std::pair{L"item_sortorder", L"1"}, std::pair{L"colorpalette_image", L"77"}}) {
    IFD::Param param;
    param.SetValue(name);
    param.SetString(value);
    swatch->AddParam(param);
  }
  // The live avatar create interface as the dressing sees it: one counter and one colour swatch.
  struct Host final : avatars::InterfaceHost {
    boost::shared_ptr<IFD::CLink> counter, swatch;
    std::map<std::uint32_t, CString>* texts = nullptr;
    std::vector<std::uint32_t>* removedImages = nullptr;
    std::vector<std::uint32_t>* removedAreas = nullptr;
    int* updates = nullptr;
    std::uint32_t GetInterfaceIdByType(int type) override { return type == 3 ? 12u : 0u; }
    boost::shared_ptr<IFD::CLink> FindTriggerLink(int, const CString& name) override {
      return name == L"avatar_style_item1" ? counter : boost::shared_ptr<IFD::CLink>();
    }
    bool SetText(int, std::uint32_t id, const CString& text) override { return (*texts)[id] = text, true; }
    bool GetTriggerAreas(std::uint32_t interfaceId, std::vector<AvatarLiveArea>& out) override {
      if (interfaceId != 12) return false;
      out = {AvatarLiveArea{40, {swatch}}, AvatarLiveArea{41, {counter}}};
      return true;
    }
    bool RemoveImage(int, std::uint32_t id) override { return removedImages->push_back(id), true; }
    bool RemoveTriggerArea(int, std::uint32_t id) override { return removedAreas->push_back(id), true; }
    void DoUpdateByType(int type) override { *updates += type == 3; }
  } host;
  host.counter = counter;
  host.swatch = swatch;
  host.texts = &texts;
  host.removedImages = &removedImages;
  host.removedAreas = &removedAreas;
  host.updates = &updates;
  avatars::SetInterfaceHost(&host);

  Load(L"100_3__1,2,2,301,0_.1_");
  EXPECT_EQ(texts[8], L"2 of 5");  // second texture of the lowest mesh, of five allowed
  EXPECT_EQ(updates, 1);
  // Each part's colour controls are taken away before its row is rebuilt; only part 1 has some.
  EXPECT_EQ(removedImages, (std::vector<std::uint32_t>{77}));
  EXPECT_EQ(removedAreas, (std::vector<std::uint32_t>{40}));
  preview.ChangePartStyle(1, true, nullptr, unlimited);
  preview.ChangePartStyle(1, true, nullptr, unlimited);
  EXPECT_EQ(texts[8], L"4 of 5");
  EXPECT_EQ(updates, 3);
  // A colour alone reloads nothing: the interface is left as it is.
  preview.SetPartColour(1, 1, nullptr, unlimited);
  EXPECT_EQ(updates, 3);
}

}  // namespace
