// Effects drawn headless on llvmpipe: the sample effect against its reference picture and the
// fixed pipeline, a matrix moving the quad, and a reset in between.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "platform/d3dx/d3dx8effect.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace d3d8gltest {
namespace {

using plat::d3d8::RgbaImage;

struct TexVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kTexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr D3DCOLOR kFogColor = 0xFF8090A0;

class GlEffectTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    const std::string path = (vektest::SourceDir() / "data/sample/effects/textured_fog.fx").string();
    ASSERT_EQ(D3DXCreateEffectFromFileA(device, path.c_str(), &effect, nullptr), D3D_OK);
    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(effect->GetParameterDesc("mtxLWVP", &desc), D3D_OK);
    matrixId = desc.Identifier;
    ASSERT_EQ(effect->GetParameterDesc("Tex0", &desc), D3D_OK);
    textureId = desc.Identifier;
    texture = MakeTexture(8, 8, [](UINT, UINT x, UINT y) { return ((x / 2 + y) % 2 == 0) ? 0xFFFFFFFFu : 0xFF306090u; });
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(effect->SetTexture(textureId, texture), D3D_OK);
  }

  void TearDown() override {
    if (effect != nullptr) effect->Release();
    if (texture != nullptr) texture->Release();
    GlDeviceTest::TearDown();
  }

  // A wall on the right receding from 3 to 230 units, seen from the origin: its fogged part
  // fills the middle of the right half.
  static D3DMATRIX Projection() { return PerspectiveFovLH(1.0f, 1.0f, 1.0f, 250.0f); }

  RgbaImage Draw(const D3DMATRIX& world, bool throughEffect) {
    const TexVertex wall[4] = {{20, 20, 3, 0xFFFFFFFF, 0, 0},
                               {20, 20, 230, 0xFFFFFF80, 16, 0},
                               {20, -20, 3, 0xFFFFFFFF, 0, 1},
                               {20, -20, 230, 0xFFFFFF80, 16, 1}};
    BeginFrame(0xFF000000);
    EXPECT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_FOGCOLOR, kFogColor), D3D_OK);
    EXPECT_EQ(device->SetVertexShader(kTexFvf), D3D_OK);
    if (throughEffect) {
      const D3DXMATRIX full = Multiply(world, Projection());
      EXPECT_EQ(effect->SetMatrix(matrixId, &full), D3D_OK);
      UINT passes = 0;
      EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
      for (UINT i = 0; i < passes; ++i) {
        EXPECT_EQ(effect->Pass(i), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof(TexVertex)), D3D_OK);
      }
      EXPECT_EQ(effect->End(), D3D_OK);
    } else {
      // The same through the fixed pipeline: linear vertex fog over view depth.
      const D3DMATRIX projection = Projection();
      EXPECT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
      EXPECT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
      EXPECT_EQ(device->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
      EXPECT_EQ(device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR), D3D_OK);
      const float start = 40.0f, end = 220.0f;
      EXPECT_EQ(device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start)), D3D_OK);
      EXPECT_EQ(device->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end)), D3D_OK);
      EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
      EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof(TexVertex)), D3D_OK);
      EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
      EXPECT_EQ(device->SetRenderState(D3DRS_FOGENABLE, FALSE), D3D_OK);
    }
    return EndFrame();
  }

  static std::size_t Differing(const RgbaImage& a, const RgbaImage& b, int tolerance) {
    std::size_t off = 0;
    for (UINT y = 0; y < a.height; ++y) {
      for (UINT x = 0; x < a.width; ++x) off += !ColorNear(PixelAt(a, x, y), PixelAt(b, x, y), tolerance);
    }
    return off;
  }

  ID3DXEffect* effect = nullptr;
  IDirect3DTexture8* texture = nullptr;
  DWORD matrixId = 0;
  DWORD textureId = 0;
};

TEST_F(GlEffectTest, SampleEffectDrawsItsReferenceAndTheFixedPicture) {
  const RgbaImage shaded = Draw(Identity(), true);
  EXPECT_TRUE(MatchesReference(shaded, "effect_sample.png", 3, 24));
  const RgbaImage fixed = Draw(Identity(), false);
  ASSERT_TRUE(plat::d3d8::WritePng(ActualPicturePath("effect_sample_fixed.png").string(), fixed));
  EXPECT_LE(Differing(shaded, fixed, 4), 24u);
  // Near pixels keep the texture, the far end (about 180 units away) is mostly fog.
  EXPECT_TRUE(ColorNear(PixelAt(shaded, 38, 32), FromColor(kFogColor), 16));
  EXPECT_FALSE(ColorNear(PixelAt(shaded, 63, 32), FromColor(kFogColor), 20));
  // End gave the device its fog state back.
  DWORD fog = TRUE;
  ASSERT_EQ(device->GetRenderState(D3DRS_FOGENABLE, &fog), D3D_OK);
  EXPECT_EQ(fog, static_cast<DWORD>(FALSE));
}

TEST_F(GlEffectTest, AMatrixSetByItsIdentifierMovesTheQuad) {
  const RgbaImage here = Draw(Identity(), true);
  const RgbaImage moved = Draw(Translation(-40.0f, 0.0f, 0.0f), true);
  // The wall crossed to the left of the view: the left edge is drawn, the right is background.
  EXPECT_TRUE(ColorNear(PixelAt(here, 2, 32), FromColor(0xFF000000), 1));
  EXPECT_FALSE(ColorNear(PixelAt(moved, 2, 32), FromColor(0xFF000000), 1));
  EXPECT_FALSE(ColorNear(PixelAt(here, 61, 32), FromColor(0xFF000000), 1));
  EXPECT_TRUE(ColorNear(PixelAt(moved, 61, 32), FromColor(0xFF000000), 1));
}

TEST_F(GlEffectTest, AnEffectMadeBeforeAResetDrawsTheSame) {
  const RgbaImage before = Draw(Identity(), true);
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(Differing(Draw(Identity(), true), before, 0), 0u);
}

}  // namespace
}  // namespace d3d8gltest
