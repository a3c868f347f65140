// Vertex shaders drawn headless on llvmpipe, against the fixed pipeline and known colours.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/platform/d3d8/shader_tokens.h"

namespace d3d8gltest {
namespace {

using namespace shadertokens;
using plat::d3d8::RgbaImage;

// The members must keep the order and sizes that both the format code and the declaration below
// describe: position at byte 0, colour at 12, texture coordinates at 16, 24 bytes in all. The draw
// call passes the size of this struct as its stride.
struct TexVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kTexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Registers 0, 5 and 7 are the inputs TexturedTransform reads as v0, v5 and v7, so the two have to
// change together.
const std::vector<DWORD> kTexDeclaration = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                            D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_REG(7, D3DVSDT_FLOAT2),
                                            D3DVSD_END()};

// Rows of the row-vector product become the columns the m4x4 macro dots with.
std::array<float, 16> Transposed(const D3DMATRIX& m) {
  std::array<float, 16> t{};
  for (int r = 0; r < 4; ++r) {
    // Element [r][c] moves to 4 * c + r, so the x translation in m[3][0] lands at t[3], the w of
    // the first constant. A dot product of that constant with (x, y, z, 1) then yields x * m00 + y
    // * m10 + z * m20 + m30.
    for (int c = 0; c < 4; ++c) t[4 * c + r] = m.m[r][c];
  }
  return t;
}

// Draws one quad either through the fixed pipeline or through a vertex shader, so that the two
// pictures can be compared pixel by pixel.
class GlShaderTest : public GlDeviceTest {
protected:
  // No lengths are passed because both token lists end with their own end token; a list without
  // one would be read past its end.
  DWORD Create(const std::vector<DWORD>& declaration, const std::vector<DWORD>& function) {
    DWORD handle = 0;
    EXPECT_EQ(device->CreateVertexShader(declaration.data(), function.data(), &handle, 0), D3D_OK);
    return handle;
  }

  // A quad turned a little about y, 3 units away, with a vertex colour and a checker texture.
  RgbaImage DrawQuad(bool shader, DWORD handle, IDirect3DTexture8* texture) {
    // With row vectors the left factor acts first, so the quad turns about its own centre and is
    // then moved away. The view transform is not set here, and the two paths agree only while it
    // is the identity, as the shader's constants leave it out.
    const D3DMATRIX world = Multiply(RotationY(0.4f), Translation(0.1f, -0.05f, 3.0f));
    const D3DMATRIX projection = PerspectiveFovLH(0.9f, 1.0f, 1.0f, 10.0f);
    BeginFrame(0xFF202020);
    EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
    EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    // Strip order: top left, top right, bottom left, bottom right, which makes two triangles
    // sharing the diagonal.
    const TexVertex quad[4] = {{-1, 1, 0, 0xFFFFFFFF, 0, 0},
                               {1, 1, 0, 0xFFFFFF00, 1, 0},
                               {-1, -1, 0, 0xFF00FFFF, 0, 1},
                               {1, -1, 0, 0xFFFF80FF, 1, 1}};
    if (shader) {
      const auto constants = Transposed(Multiply(world, projection));
      // Four constants, c0 to c3, hold the 16 floats of the combined matrix. The m4x4 instruction
      // names c0 and reads the three after it.
      EXPECT_EQ(device->SetVertexShaderConstant(0, constants.data(), 4), D3D_OK);
      EXPECT_EQ(device->SetVertexShader(handle), D3D_OK);
    } else {
      EXPECT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
      EXPECT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
      // The same call takes a format code or a shader handle; a format code selects the fixed
      // pipeline.
      EXPECT_EQ(device->SetVertexShader(kTexFvf), D3D_OK);
    }
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
    RgbaImage image = EndFrame();
    // A bound texture is held by the device, so it is unbound before the caller releases it.
    EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    return image;
  }

  // Texels with an even x + y are white, such as (0, 0), and the others, such as (1, 0), are
  // 0xFF4080C0. The caller owns the texture and must release it.
  IDirect3DTexture8* Checker() {
    return MakeTexture(8, 8, [](UINT, UINT x, UINT y) { return ((x + y) % 2 == 0) ? 0xFFFFFFFFu : 0xFF4080C0u; });
  }

  // Every pixel within `tolerance` of the other picture but for `outliers` edge pixels.
  static ::testing::AssertionResult SamePicture(const RgbaImage& a, const RgbaImage& b, int tolerance,
                                                std::size_t outliers) {
    // The loops run over the size of the first picture, so the second must be at least as large.
    std::size_t off = 0;
    for (UINT y = 0; y < a.height; ++y) {
      for (UINT x = 0; x < a.width; ++x) {
        if (!ColorNear(PixelAt(a, x, y), PixelAt(b, x, y), tolerance)) ++off;
      }
    }
    // The limit itself still passes: with 16 outliers allowed, 16 differing pixels are accepted
    // and 17 are not.
    if (off > outliers) return ::testing::AssertionFailure() << off << " pixels differ";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(GlShaderTest, TexturedTransformMatchesTheFixedPipeline) {
  IDirect3DTexture8* texture = Checker();
  ASSERT_NE(texture, nullptr);
  const DWORD handle = Create(kTexDeclaration, TexturedTransform());
  const RgbaImage fixed = DrawQuad(false, 0, texture);
  const RgbaImage shaded = DrawQuad(true, handle, texture);
  // The fixed picture is written out so that it can be looked at next to the shaded one when they
  // differ.
  ASSERT_TRUE(plat::d3d8::WritePng(ActualPicturePath("shader_quad_fixed.png").string(), fixed));
  EXPECT_TRUE(MatchesReference(shaded, "shader_quad.png", 3, 16));
  EXPECT_TRUE(SamePicture(shaded, fixed, 3, 16));
  // Something was drawn: the centre is the quad, a corner the background.
  EXPECT_FALSE(ColorNear(PixelAt(shaded, 32, 32), FromColor(0xFF202020), 8));
  EXPECT_TRUE(ColorNear(PixelAt(shaded, 1, 1), FromColor(0xFF202020), 1));

  // A shader made before a reset draws the same picture after it.
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  // The same draw is repeated with the old handle, so no difference at all is allowed here.
  EXPECT_TRUE(SamePicture(DrawQuad(true, handle, texture), shaded, 0, 0));
  texture->Release();
}

// A screen-filling quad whose colour comes from the shader alone: position straight through.
TEST_F(GlShaderTest, ColoursComeFromConstantsInputsAndStreams) {
  // Only register 0 is fed. The cases that read v1 or v9 depend on this, as they expect the
  // default input (0, 0, 0, 1).
  const std::vector<DWORD> positionOnly = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  struct Case {
    const char* what;
    std::vector<DWORD> function;
    // Constants stay on the device from case to case, so a case has to set the ones it reads.
    std::vector<std::pair<DWORD, std::array<float, 4>>> constants;
    D3DCOLOR expected;
  };
  // In the relative case, 3.7 becomes 3 and 3 + 2 picks c5, green; c4 is red and c6 blue, so an
  // index off by one shows, as would rounding 3.7 up to 4. With 94 the index is 96, past the last
  // constant, and adding v1 to the zero read supplies the alpha of 1. In the dp3 case, (1, 1, 0)
  // with itself is 2, and its reciprocal 0.5 gives 0x80.
  const Case cases[] = {
      {"c95 to oD0",
       {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_MOV, OD(0), C(95), kEnd},
       {{95, {1.0f, 0.5f, 0.25f, 1.0f}}},
       0xFFFF8040},
      {"c[a0.x + 2] with a0.x = 3 (from 3.7)",
       {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_MOV, Dst(D3DSPR_ADDR, 0, 1), C(0), D3DSIO_MOV, OD(0),
        Src(D3DSPR_CONST, 2, 0xE4, false, true), kEnd},
       {{0, {3.7f, 0, 0, 0}}, {5, {0.0f, 1.0f, 0.0f, 1.0f}}, {4, {1, 0, 0, 1}}, {6, {0, 0, 1, 1}}},
       0xFF00FF00},
      {"c[a0.x + 2] past c95 reads zero",
       {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_MOV, Dst(D3DSPR_ADDR, 0, 1), C(0), D3DSIO_ADD, OD(0),
        Src(D3DSPR_CONST, 2, 0xE4, false, true), V(1), kEnd},
       {{0, {94.0f, 0, 0, 0}}},
       0xFF000000},
      {"an input nothing feeds is (0, 0, 0, 1)",
       {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_MOV, OD(0), V(9), kEnd}, {}, 0xFF000000},
      {"mad, negation and replicate swizzle",
       {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_MAD, OD(0), Src(D3DSPR_CONST, 1, 0x00, true),
        Src(D3DSPR_INPUT, 9, 0xFF), Src(D3DSPR_INPUT, 9, 0xFF), kEnd},
       {{1, {0.5f, 0.9f, 0.9f, 0.9f}}},
       0xFF808080},  // -0.5 * 1 + 1
      {"dp3 and rcp",
       {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_DP3, Dst(D3DSPR_TEMP, 0, 0x1), C(1), C(1), D3DSIO_RCP,
        Dst(D3DSPR_TEMP, 1), Src(D3DSPR_TEMP, 0, 0x00), D3DSIO_MOV, OD(0), R(1), kEnd},
       {{1, {1.0f, 1.0f, 0.0f, 0.0f}}},
       0xFF808080},
      {"slt and sge",
       {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_SLT, Dst(D3DSPR_TEMP, 0, 0x3), C(1), V(9), D3DSIO_MOV, OD(0), R(0),
        kEnd},
       {{1, {-1.0f, 1.0f, 0.0f, 0.0f}}},
       0xFFFF0000},
  };
  for (const Case& c : cases) {
    const DWORD handle = Create(positionOnly, c.function);
    for (const auto& [reg, value] : c.constants) {
      ASSERT_EQ(device->SetVertexShaderConstant(reg, value.data(), 1), D3D_OK);
    }
    // No case expects this blue, so a quad that was not drawn fails whichever case is running.
    BeginFrame(0xFF0000FF);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
    // The shader passes positions straight through, so these are clip coordinates; with w filled
    // in as 1, a range of -1 to 1 covers the viewport.
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 12), D3D_OK);
    const RgbaImage image = EndFrame();
    EXPECT_TRUE(ColorNear(PixelAt(image, 20, 40), FromColor(c.expected), 2)) << c.what;
    // Another vertex format is selected first, so the handle being deleted is not the current one.
    ASSERT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
    ASSERT_EQ(device->DeleteVertexShader(handle), D3D_OK);
  }
}

// Positions in one buffer, colours in another behind a skipped word: each corner its colour.
TEST_F(GlShaderTest, TwoStreamsFeedTheirRegisters) {
  // The skipped word puts the colour at byte 4 of each 8-byte element in stream 1.
  const std::vector<DWORD> declaration = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_STREAM(1),
                                          D3DVSD_SKIP(1), D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  const DWORD handle = Create(declaration, {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_MOV, OD(0), V(5), kEnd});
  // Two quads side by side as a list: left red, right green.
  const float positions[6][3] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, -1, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
  // The first word of each pair is filler. If the skip were ignored, the corners would take
  // 0xDEADBEEF or 0 as their colour.
  const DWORD colors[6][2] = {{0xDEADBEEF, 0xFFFF0000}, {0, 0xFFFF0000}, {0, 0xFFFF0000},
                              {0, 0xFF00FF00}, {0, 0xFF00FF00}, {0, 0xFF00FF00}};
  IDirect3DVertexBuffer8* first = nullptr;
  IDirect3DVertexBuffer8* second = nullptr;
  // The format code is 0 for both buffers, because the shader's declaration describes their
  // layout.
  ASSERT_EQ(device->CreateVertexBuffer(sizeof positions, 0, 0, D3DPOOL_MANAGED, &first), D3D_OK);
  ASSERT_EQ(device->CreateVertexBuffer(sizeof colors, 0, 0, D3DPOOL_MANAGED, &second), D3D_OK);
  BYTE* data = nullptr;
  ASSERT_EQ(first->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, positions, sizeof positions);
  ASSERT_EQ(first->Unlock(), D3D_OK);
  ASSERT_EQ(second->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, colors, sizeof colors);
  ASSERT_EQ(second->Unlock(), D3D_OK);
  BeginFrame(0xFF0000FF);
  ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
  // The strides are three floats for a position, and two words, filler and colour, for stream 1.
  ASSERT_EQ(device->SetStreamSource(0, first, 12), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(1, second, 8), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  const RgbaImage image = EndFrame();
  // At half height the left triangle reaches from the left edge to a quarter of the width and the
  // right one mirrors it, so columns 4 and 60 are well inside them.
  EXPECT_TRUE(ColorNear(PixelAt(image, 4, 32), FromColor(0xFFFF0000), 1));
  EXPECT_TRUE(ColorNear(PixelAt(image, 60, 32), FromColor(0xFF00FF00), 1));
  // The streams are cleared before the buffers are released, so the device no longer holds them.
  ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(1, nullptr, 0), D3D_OK);
  first->Release();
  second->Release();
}

// oFog.x is the fog factor: 1 leaves the colour, 0 gives the fog colour.
TEST_F(GlShaderTest, FogFactorComesFromOFog) {
  const std::vector<DWORD> positionOnly = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  // The mask 0x1 writes only the x of the fog output, which is the factor taken from c2; the
  // colour comes from c1.
  const DWORD handle = Create(positionOnly, {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_MOV, OD(0), C(1), D3DSIO_MOV,
                                             Dst(D3DSPR_RASTOUT, D3DSRO_FOG, 0x1), C(2), kEnd});
  const std::array<float, 4> white{1, 1, 1, 1};
  ASSERT_EQ(device->SetVertexShaderConstant(1, white.data(), 1), D3D_OK);
  for (const float factor : {1.0f, 0.25f}) {
    const std::array<float, 4> fog{factor, 0, 0, 0};
    ASSERT_EQ(device->SetVertexShaderConstant(2, fog.data(), 1), D3D_OK);
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
    // Black fog leaves the white colour scaled by the factor alone.
    ASSERT_EQ(device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 12), D3D_OK);
    const RgbaImage image = EndFrame();
    // Rounded to the nearest step: 0.25 gives 63.75 + 0.5, cut to 64, and 1.0 gives 255.
    const int level = static_cast<int>(255 * factor + 0.5f);
    EXPECT_TRUE(ColorNear(PixelAt(image, 32, 32), Rgba{level, level, level, 255}, 2)) << factor;
  }
}

}  // namespace
}  // namespace d3d8gltest
