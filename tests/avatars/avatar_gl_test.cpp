// An avatar drawn by the OpenGL backend, headless: the composite skin reaches the screen, the
// ghost alpha dims it and an alpha cap of 0 hides it.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/avatars/avatar_fixture.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

using namespace d3d8gltest;

class AvatarGlTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    C3DWorld::GetInstance()->SetDevice(device);
    avatartest::LoadDefinitions();
    AVD::CLimitManager unlimited;
    unlimited.SetUnlimited(true);
    avatar = C3DAvatarManager::GetInstance()->GetOrCreateAvatar(
        nullptr, 0, 0, 0, L"100_3__1,1,1,301,0__2,1,2,303,0_.1_", unlimited, nullptr, 0, true, false, true, true);
    ASSERT_TRUE(avatar && avatar->GetBaseMesh());
    ASSERT_TRUE(avatar->SetScale(1.0f));
    // Looking along +x turns the strip to face the camera; the fade in runs to its end.
    avatar->SetRotationMode(2);
    avatar->MoveTo(CVector3(0, 0, 0), CVector3(1, 0, 0), true, false, true);
    float wake = 1.0f;
    for (int frame = 0; frame < 12; ++frame) ASSERT_EQ(avatar->UpdatePure(0.05f, &wake), S_OK);
    const C3DMesh& mesh = *avatar->GetBaseMesh();
    const D3DXVECTOR3 centre = mesh.GetBoundsCentre();
    const D3DXVECTOR3 eye = centre - D3DXVECTOR3(0, 0, 2.5f);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &centre, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 0.1f, 20.0f);
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  }

  void TearDown() override {
    if (device != nullptr) {
      device->SetTexture(0, nullptr);
      device->SetStreamSource(0, nullptr, 0);
    }
    if (avatar) avatar->DoReset();
    avatar.reset();
    C3DAvatarManager::DestroyInstance();
    CAvatarDataManager::DestroyInstance();
    C3DWorld::DestroyInstance();
    GlDeviceTest::TearDown();
  }

  // The brightest channel over the picture, and how many pixels are not black.
  std::pair<int, std::size_t> Draw() {
    BeginFrame(0xFF000000);
    EXPECT_EQ(avatar->GetBaseMesh()->Render(device), S_OK);
    const plat::d3d8::RgbaImage image = EndFrame();
    int brightest = 0;
    std::size_t lit = 0;
    for (UINT y = 0; y < image.height; ++y) {
      for (UINT x = 0; x < image.width; ++x) {
        const Rgba p = PixelAt(image, x, y);
        const int top = std::max({p.r, p.g, p.b});
        brightest = std::max(brightest, top);
        lit += top > 0 ? 1 : 0;
      }
    }
    return {brightest, lit};
  }

  boost::shared_ptr<C3DAvatar> avatar;
};

TEST_F(AvatarGlTest, TheSkinDrawsAndTheAlphaRulesApply) {
  const auto full = Draw();
  EXPECT_GT(full.second, 10u);
  EXPECT_GE(full.first, 190);  // the skin's green 199 where it lies
  avatar->SetAnimationActive(false, false);  // faded out, not fully: the ghost alpha
  const auto ghost = Draw();
  EXPECT_GT(ghost.second, 0u);
  EXPECT_LE(ghost.first, 199 * 56 / 255 + 2);
  avatar->SetAnimationActive(true, false);
  avatar->SetAlpha(0);
  EXPECT_EQ(Draw().second, 0u);
}

}  // namespace
