// Vertex kinds and render paths of C3DObject on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/entity_object.h"
#include "engine/material.h"
#include "engine/vertex_shader.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

namespace F = C3DObjectRenderFlags;

// Position, normal, colour and one texture coordinate pair make nine 4-byte values, the 36-byte
// stride checked below. The corners are in strip order.
const C3DVertexNDT1 kQuadTex1[4] = {
    {-1, -1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 1},
    {-1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
    {1, -1, 0, 0, 0, -1, 0xFFFFFFFF, 1, 1},
    {1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 1, 0},
};
// Seven 4-byte values, 28 bytes; the colour is all that this kind has to show.
const C3DVertexND kQuadColour[4] = {
    {-1, -1, 0, 0, 0, -1, 0xFFFF0000},
    {-1, 1, 0, 0, 0, -1, 0xFF00FF00},
    {1, -1, 0, 0, 0, -1, 0xFF0000FF},
    {1, 1, 0, 0, 0, -1, 0xFFFFFFFF},
};
// Eleven 4-byte values, 44 bytes, with the same coordinates in both sets.
const C3DVertexNDT2 kQuadTex2[4] = {
    {-1, -1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 1, 0, 1},
    {-1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0},
    {1, -1, 0, 0, 0, -1, 0xFFFFFFFF, 1, 1, 1, 1},
    {1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 1, 0, 1, 0},
};
// Screen positions in pixels with a fourth value of 1 and a colour: 20 bytes a vertex, and no
// normal.
const C3DVertexTD kScreenQuad[4] = {
    {0, 0, 0, 1, 0xFFFF0000}, {0, 10, 0, 1, 0xFFFF0000}, {10, 0, 0, 1, 0xFFFF0000}, {10, 10, 0, 1, 0xFFFF0000}};
const C3DVertexTDT1 kScreenTexQuad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                         {0, 10, 0, 1, 0xFFFFFFFF, 0, 1},
                                         {10, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                         {10, 10, 0, 1, 0xFFFFFFFF, 1, 1}};

// The passes differ in that the first alone names the texture; what the test counts is one strip
// for each.
const char kThreePasses[] = R"(
texture Tex0;
technique T {
  pass A { Texture[0] = Tex0; Lighting = False; }
  pass B { Lighting = False; }
  pass C { Lighting = False; }
}
)";

class ObjectRenderTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    GetRenderStateCache() = C3DRenderStateCache();
    C3DMaterial::ResetFilterStateCache();
    ASSERT_EQ(texture.CreateTexture(device, 4, 4, D3DFMT_A8R8G8B8, true), S_OK);
    ASSERT_EQ(second.CreateTexture(device, 4, 4, D3DFMT_A8R8G8B8, true), S_OK);
    // Draw calls belong between BeginScene and EndScene, so a scene stays open for the whole test
    // and TearDown ends it.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Throws away the lines written by the setup, so a test starts with an empty log.
    recorder->TakeLog();
  }
  void TearDown() override {
    if (device != nullptr) {
      device->SetStreamSource(0, nullptr, 0);
      device->SetTexture(0, nullptr);
      device->SetTexture(1, nullptr);
      device->EndScene();
    }
    // Members are destroyed after TearDown returns, which would be after the base class has shut
    // the device down. Destroying the materials here releases their textures in time, and building
    // empty ones in their place gives the later member destructors a valid object.
    texture.~C3DMaterial();
    new (&texture) C3DMaterial();
    second.~C3DMaterial();
    new (&second) C3DMaterial();
    d3d8test::DeviceTest::TearDown();
  }

  // The draw lines of the log since the last call.
  std::vector<std::string> Draws() {
    std::vector<std::string> draws;
    for (const std::string& line : recorder->TakeLog()) {
      // A search limited to position 0 is a prefix test. The other lines are dropped, and since
      // TakeLog empties the log, a second call in a row returns nothing.
      if (line.rfind("Draw", 0) == 0) draws.push_back(line);
    }
    return draws;
  }

  DWORD Stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    // Preset so that a call which writes nothing shows up as a value that no test expects.
    DWORD value = 0xDEAD;
    EXPECT_EQ(device->GetTextureStageState(stage, type, &value), D3D_OK);
    return value;
  }

  C3DMaterial texture;
  C3DMaterial second;
};

// A strip of n vertices has n - 2 triangles, so four vertices give two.
const std::string kStripOfTwo = "DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)";

TEST_F(ObjectRenderTest, FourTexturedVerticesMakeOneStripOfTwoTriangles) {
  C3DObject object;
  ASSERT_EQ(object.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 4, false, true), S_OK);
  D3DVERTEXBUFFER_DESC desc{};
  ASSERT_NE(object.m_vertexBuffer, nullptr);
  ASSERT_EQ(object.m_vertexBuffer->GetDesc(&desc), D3D_OK);
  // Four vertices of 36 bytes.
  EXPECT_EQ(desc.Size, 144u);
  // Position 0x002, normal 0x010, diffuse 0x040 and one texture set 0x100 add up to 0x152.
  EXPECT_EQ(desc.FVF, 0x152u);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.Usage, D3DUSAGE_WRITEONLY);
  EXPECT_EQ(object.m_primitiveCount, 2u);
  EXPECT_EQ(object.m_renderPath, 2);
  EXPECT_EQ(object.m_combineKey, 2u);
  EXPECT_EQ(object.m_vertexStride, 36u);
  EXPECT_EQ(object.m_renderFlags & (F::kDepth | F::kLighting), F::kDepth | F::kLighting);
  EXPECT_EQ(object.GetVertexCopy().size(), 4u) << "picking sees the positions";

  object.SetTexture(&texture, 0);
  // Clears the lines left by making the buffer, before the draw is looked at.
  recorder->TakeLog();
  ASSERT_EQ(object.Render(device), S_OK);
  EXPECT_EQ(Draws(), std::vector<std::string>{kStripOfTwo});

  // Two vertices would make a strip of −0 triangles: refused, and nothing is left to draw.
  EXPECT_EQ(object.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 2, false, true), E_FAIL);
  EXPECT_EQ(object.m_vertexBuffer, nullptr);
  EXPECT_EQ(object.m_renderPath, C3DObject::kNoRenderPath);
  EXPECT_EQ(object.m_primitiveCount, 0u);
  ASSERT_EQ(object.Render(device), S_OK);
  EXPECT_TRUE(Draws().empty());
  // A null vertex pointer is refused even though the count is valid.
  EXPECT_EQ(object.SetVerticesNormalDiffuse(device, nullptr, 4, false, false), E_FAIL);
}

TEST_F(ObjectRenderTest, EachKindRecordsItsFormatPathAndFlags) {
  struct Case {
    const char* name;
    // The bits in setFlags have to be on after the call and those in clearedFlags off.
    std::uint32_t fvf, stride, path, key, setFlags, clearedFlags;
  };
  const Case cases[] = {
      {"kind 1", 0x44, 20, 1, 1, 0, F::kDepth | F::kLighting},
      {"kind 2", 0x52, 28, 0, 0, F::kDepth | F::kLighting, 0},
      {"kind 4", 0x152, 36, 2, 2, F::kDepth | F::kLighting, 0},
      {"kind 5", 0x252, 44, 3, 4, F::kDepth | F::kLighting | F::kSecondStage, 0},
      {"kind 6", 0x144, 28, 4, 5, F::kDepth | F::kLighting, 0},
  };
  for (int i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    C3DObject object;
    // The flags that should be cleared start on and those that should be set start off, so a call
    // that leaves them alone is noticed. Fog belongs to neither group and has to survive.
    object.m_renderFlags = c.clearedFlags | F::kFog;
    HRESULT hr = E_FAIL;
    switch (i) {
      case 0: hr = object.SetVerticesTransformedDiffuse(device, kScreenQuad, 4, false, false); break;
      case 1: hr = object.SetVerticesNormalDiffuse(device, kQuadColour, 4, false, false); break;
      case 2: hr = object.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 4, false, false); break;
      case 3: hr = object.SetVerticesNormalDiffuseTex2(device, kQuadTex2, 4, false, false); break;
      default: hr = object.SetVerticesTransformedDiffuseTex1(device, kScreenTexQuad, 4, false, false); break;
    }
    ASSERT_EQ(hr, S_OK) << c.name;
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(object.m_vertexBuffer->GetDesc(&desc), D3D_OK);
    // For example, kind 5 needs 4 * 44 = 176 bytes.
    EXPECT_EQ(desc.Size, 4 * c.stride) << c.name;
    // The last argument is false here, which selects a dynamic buffer in the default pool; true
    // gives a managed one.
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT) << c.name;
    EXPECT_EQ(desc.Usage, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC) << c.name;
    EXPECT_EQ(object.m_vertexFormat, c.fvf) << c.name;
    EXPECT_EQ(object.m_renderPath, static_cast<int>(c.path)) << c.name;
    EXPECT_EQ(object.m_combineKey, c.key) << c.name;
    // The mask covers both groups, so equality with setFlags also proves that the cleared bits are
    // off.
    EXPECT_EQ(object.m_renderFlags & (c.setFlags | c.clearedFlags), c.setFlags) << c.name;
    EXPECT_TRUE(object.m_renderFlags & F::kFog) << c.name << ": other flags stay";
    EXPECT_TRUE(object.m_flags & C3DEntity::kVisible) << c.name;
  }
}

TEST_F(ObjectRenderTest, TexturedPathsDrawOnlyWithTheirTextures) {
  C3DObject coloured, textured, dual, screen;
  ASSERT_EQ(coloured.SetVerticesNormalDiffuse(device, kQuadColour, 4, false, true), S_OK);
  ASSERT_EQ(textured.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 4, false, true), S_OK);
  ASSERT_EQ(dual.SetVerticesNormalDiffuseTex2(device, kQuadTex2, 4, false, true), S_OK);
  ASSERT_EQ(screen.SetVerticesTransformedDiffuseTex1(device, kScreenTexQuad, 4, false, true), S_OK);
  recorder->TakeLog();

  ASSERT_EQ(coloured.Render(device), S_OK);
  EXPECT_EQ(Draws().size(), 1u) << "kind 2 draws its colours without a texture";
  EXPECT_EQ(Stage(0, D3DTSS_COLORARG1), D3DTA_DIFFUSE);
  EXPECT_EQ(Stage(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
  for (C3DObject* object : {&textured, &dual, &screen}) {
    // A missing texture is no error: Render returns S_OK and just leaves out the draw.
    ASSERT_EQ(object->Render(device), S_OK);
    EXPECT_TRUE(Draws().empty()) << "path " << object->m_renderPath << " without a texture";
  }

  // One texture is not enough for the path with two stages; the draw appears once stage 1 is
  // filled as well.
  dual.SetTexture(&texture, 0);
  ASSERT_EQ(dual.Render(device), S_OK);
  EXPECT_TRUE(Draws().empty()) << "kind 5 needs its second texture too";
  dual.SetTexture(&second, 1);
  dual.SetMaterial(&texture);
  ASSERT_EQ(dual.Render(device), S_OK);
  EXPECT_EQ(Draws(), std::vector<std::string>{kStripOfTwo});
  EXPECT_EQ(Stage(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE)) << "the stages are put back";
  EXPECT_EQ(Stage(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));

  textured.SetTexture(&texture, 0);
  // SetMaterial alone is enough to give this object its texture; SetTexture is not called on it.
  screen.SetMaterial(&texture);
  for (C3DObject* object : {&textured, &screen}) {
    ASSERT_EQ(object->Render(device), S_OK);
    EXPECT_EQ(Draws().size(), 1u) << "path " << object->m_renderPath;
  }

  // The texture is still set, so the flag alone stops the draw.
  textured.m_renderFlags |= F::kHidden;
  ASSERT_EQ(textured.Render(device), S_OK);
  EXPECT_TRUE(Draws().empty()) << "hidden";
}

// Marks a stage state on the device after each draw: a following object that does not send the
// combine states leaves the mark.
TEST_F(ObjectRenderTest, CombineStatesAreSentOnlyWhenTheKeyChanges) {
  C3DObject coloured[2], textured[2], screen[2];
  for (C3DObject& o : coloured) ASSERT_EQ(o.SetVerticesNormalDiffuse(device, kQuadColour, 4, false, true), S_OK);
  for (C3DObject& o : textured) {
    ASSERT_EQ(o.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 4, false, true), S_OK);
    o.SetTexture(&texture, 0);
  }
  for (C3DObject& o : screen) {
    ASSERT_EQ(o.SetVerticesTransformedDiffuseTex1(device, kScreenTexQuad, 4, false, true), S_OK);
    o.SetTexture(&texture, 0);
  }
  // Within a pair the combine key stays the same, and from one pair to the next it goes from 0 to
  // 2 to 5. The first object of a pair therefore has to send its states and the second does not.
  for (C3DObject* pair : {coloured, textured, screen}) {
    ASSERT_EQ(pair[0].Render(device), S_OK);
    EXPECT_EQ(Stage(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1)) << "path " << pair[0].m_renderPath;
    // Written straight to the device, past the remembered key. Had the second object sent its
    // states, SELECTARG1 would have replaced this value.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    ASSERT_EQ(pair[1].Render(device), S_OK);
    EXPECT_EQ(Stage(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_ADD)) << "path " << pair[1].m_renderPath;
  }
  // After a state-cache reset the key is unknown again.
  textured[0].ResetStateCache();
  ASSERT_EQ(textured[0].Render(device), S_OK);
  EXPECT_EQ(Stage(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
}

TEST_F(ObjectRenderTest, ResetKeepsManagedBuffersAndRebuildsDynamicOnes) {
  C3DObject managed, dynamic;
  ASSERT_EQ(managed.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 4, false, true), S_OK);
  ASSERT_EQ(dynamic.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 4, false, false), S_OK);
  // Kept to show that the managed object holds on to the very same buffer across the reset.
  IDirect3DVertexBuffer8* kept = managed.m_vertexBuffer;

  ASSERT_EQ(managed.Invalidate(device), S_OK);
  // Direct3D refuses a Reset while default-pool resources exist, so the dynamic buffer has to be
  // released first.
  ASSERT_EQ(dynamic.Invalidate(device), S_OK);
  EXPECT_EQ(managed.m_vertexBuffer, kept);
  EXPECT_EQ(dynamic.m_vertexBuffer, nullptr);
  ASSERT_EQ(device->Reset(&pp), D3D_OK) << "no default-pool buffer is left";
  ASSERT_EQ(managed.Restore(device), S_OK);
  // The old buffer is gone, so the new one is filled from the vertices that the object keeps
  // itself.
  ASSERT_EQ(dynamic.Restore(device), S_OK);
  EXPECT_EQ(managed.m_vertexBuffer, kept);
  ASSERT_NE(dynamic.m_vertexBuffer, nullptr);
  D3DVERTEXBUFFER_DESC desc{};
  ASSERT_EQ(dynamic.m_vertexBuffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  BYTE* data = nullptr;
  // Offset 0 and size 0 lock the whole buffer.
  ASSERT_EQ(dynamic.m_vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(std::memcmp(data, kQuadTex1, sizeof kQuadTex1), 0) << "the same vertices";
  dynamic.m_vertexBuffer->Unlock();
  // The kept vertices are not used up by Restore, so another reset can be survived the same way.
  EXPECT_EQ(dynamic.GetVertexSource().count, 4u);

  ASSERT_EQ(dynamic.Delete(device), S_OK);
  // Invalidate leaves a managed buffer alone; Delete does not.
  ASSERT_EQ(managed.Delete(device), S_OK);
  EXPECT_EQ(managed.m_vertexBuffer, nullptr) << "Delete releases every buffer";
}

TEST_F(ObjectRenderTest, EffectPassesDrawTheStripEachAndFollowTheDeviceLife) {
  C3DVertexShader resource;
  ASSERT_EQ(resource.LoadFromMemory(device, kThreePasses, sizeof kThreePasses - 1), S_OK);
  C3DObject object;
  ASSERT_EQ(object.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 4, false, true), S_OK);
  // Set before the effect exists, yet found in slot 0 afterwards: SetEffect hands over the texture
  // the object already has.
  object.SetMaterial(&texture);
  ASSERT_EQ(object.SetEffect(device, &resource), S_OK);
  ASSERT_NE(object.GetEffect(), nullptr);
  EXPECT_EQ(object.GetEffect()->GetTextureSlot(0), &texture);
  recorder->TakeLog();
  ASSERT_EQ(object.Render(device), S_OK);
  // The whole strip is drawn once per pass, so three passes give three equal draw lines.
  EXPECT_EQ(Draws(), std::vector<std::string>(3, kStripOfTwo));
  EXPECT_EQ(object.m_effectPasses, 3u);

  // Stage 1 goes to slot 1 too.
  object.SetTexture(&second, 1);
  EXPECT_EQ(object.GetEffect()->GetTextureSlot(1), &second);

  // The holder stays while the effect inside it and its texture slots are emptied.
  ASSERT_EQ(object.Invalidate(device), S_OK);
  EXPECT_EQ(object.GetEffect()->GetEffect(), nullptr);
  EXPECT_EQ(object.GetEffect()->GetTextureSlot(0), nullptr);
  // Makes the effect again and fills both slots from the textures that the object remembers,
  // including the one set after SetEffect.
  ASSERT_EQ(object.Restore(device), S_OK);
  ASSERT_NE(object.GetEffect()->GetEffect(), nullptr);
  EXPECT_EQ(object.GetEffect()->GetTextureSlot(0), &texture);
  EXPECT_EQ(object.GetEffect()->GetTextureSlot(1), &second);
  recorder->TakeLog();
  ASSERT_EQ(object.Render(device), S_OK);
  EXPECT_EQ(Draws().size(), 3u);

  // A null resource removes the effect and still returns S_OK.
  ASSERT_EQ(object.SetEffect(device, nullptr), S_OK);
  EXPECT_EQ(object.GetEffect(), nullptr);
  ASSERT_EQ(object.Render(device), S_OK);
  EXPECT_EQ(Draws().size(), 1u) << "the fixed path again";
}

// An effect that failed to make counts as none: the object's device traffic is that of an object
// without an effect.
TEST_F(ObjectRenderTest, FailedEffectDrawsLikeNoEffect) {
  const char bad[] = "technique T { pass P { Lighting = Maybe; } }";
  C3DVertexShader resource;
  ASSERT_EQ(resource.LoadFromMemory(device, bad, sizeof bad - 1), D3DXERR_INVALIDDATA);

  // Returns the device calls of one Render. The caches are reset each time, so a run does not
  // leave out states that the run before it sent.
  auto draw = [&](bool withEffect) {
    GetRenderStateCache() = C3DRenderStateCache();
    C3DMaterial::ResetFilterStateCache();
    C3DObject object;
    EXPECT_EQ(object.SetVerticesNormalDiffuseTex1(device, kQuadTex1, 4, false, true), S_OK);
    object.SetMaterial(&texture);
    if (withEffect) {
      EXPECT_EQ(object.SetEffect(device, &resource), D3DXERR_INVALIDDATA);
      // The holder exists although the effect inside is null, so a non-null holder does not mean
      // there is something to draw with.
      EXPECT_NE(object.GetEffect(), nullptr);
      EXPECT_EQ(object.GetEffect()->GetEffect(), nullptr);
    }
    // Drops the lines from setting up the object, so the log compared is that of Render alone.
    recorder->TakeLog();
    EXPECT_EQ(object.Render(device), S_OK);
    std::vector<std::string> log = recorder->TakeLog();
    // Buffer ids differ between the two objects.
    for (std::string& line : log) {
      // Cuts the line down to the call's name; the other calls are compared with their arguments.
      if (line.rfind("SetStreamSource", 0) == 0) line = "SetStreamSource";
    }
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    if (withEffect) {
      // A failed Restore drops the holder.
      EXPECT_EQ(object.Restore(device), D3DXERR_INVALIDDATA);
      EXPECT_EQ(object.GetEffect(), nullptr);
    }
    return log;
  };
  draw(false);  // the device then starts both from the same state
  const std::vector<std::string> plain = draw(false);
  const std::vector<std::string> failed = draw(true);
  EXPECT_EQ(failed, plain);
  // Equal logs could both lack a draw, so this makes sure the strip was drawn, and just once.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), kStripOfTwo), 1);
}

}  // namespace
