/*
 * Checks how a vertex shader binds the parameters of an effect, computes their values and gets its
 * effect back after Invalidate. TestEffect records each matrix, vector and texture under its
 * parameter name, so values can be compared without drawing; the later tests compile real effect
 * text instead. Attaching or loading an effect builds the bound list, and SetParameters then sends
 * a value for the entries of that list. Besides its own object and lights the shader reads the
 * global view matrices and the global light, so the fixture gives these known values before each
 * test.
 */
#include "engine/vertex_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/light.h"
#include "engine/material.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace {

// An effect that declares the given names, reports as used those marked so, and records what is
// set on it.
class TestEffect final : public ID3DXEffect {
public:
  struct Parameter {
    std::string name;
    bool used;
  };
  // The place in this list fixes a parameter's identifier, as IdOf shows.
  explicit TestEffect(std::vector<Parameter> parameters) : m_parameters(std::move(parameters)) {}

  HRESULT QueryInterface(REFIID /*riid*/, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count is kept but reaching 0 deletes nothing, because the tests hold the effect on the
  // stack.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetDevice(IDirect3DDevice8** device) override {
    *device = nullptr;
    return E_FAIL;
  }
  // Fills in the two counts and leaves the other fields as the caller had them.
  HRESULT GetDesc(D3DXEFFECT_DESC* desc) override {
    desc->Parameters = static_cast<UINT>(m_parameters.size());
    desc->Techniques = techniques;
    return S_OK;
  }
  HRESULT GetParameterDesc(LPCSTR name, D3DXPARAMETER_DESC* desc) override {
    const int i = Find(name);
    if (i < 0) return D3DERR_INVALIDCALL;
    // Points into m_parameters, which does not change after construction, so the name stays valid
    // as long as the effect does.
    desc->Name = m_parameters[i].name.c_str();
    desc->Semantic = "";
    // The same type is reported for matrices and textures too, so the shader has to tell the kinds
    // apart by name.
    desc->Type = D3DXPT_VECTOR;
    desc->Identifier = IdOf(i);
    return S_OK;
  }
  // An undeclared name counts as unused and is not an error.
  BOOL IsParameterUsed(LPCSTR name) override {
    const int i = Find(name);
    return i >= 0 && m_parameters[i].used;
  }
  HRESULT SetTechnique(UINT technique) override {
    if (technique >= techniques) return D3DERR_INVALIDCALL;
    current = technique;
    return S_OK;
  }
  UINT GetTechnique() override { return current; }
  // The answer follows the flag alone, whichever technique is current.
  HRESULT Validate() override { return validates ? S_OK : E_FAIL; }
  HRESULT SetMatrix(DWORD identifier, const D3DXMATRIX* matrix) override {
    matrices[NameOf(identifier)] = *matrix;
    ++setCalls;
    return S_OK;
  }
  HRESULT SetVector(DWORD identifier, const D3DXVECTOR4* vector) override {
    vectors[NameOf(identifier)] = *vector;
    ++setCalls;
    return S_OK;
  }
  // Does not raise setCalls, so that counter covers matrices and vectors alone.
  HRESULT SetTexture(DWORD identifier, IDirect3DBaseTexture8* texture) override {
    textures[NameOf(identifier)] = texture;
    return S_OK;
  }
  HRESULT Begin(UINT* passes, DWORD /*flags*/) override {
    *passes = 1;
    return S_OK;
  }
  HRESULT Pass(UINT /*pass*/) override { return S_OK; }
  HRESULT End() override { return S_OK; }

  // Starting at 100 keeps identifiers apart from plain indexes and from the 0 that the shared
  // table holds.
  static DWORD IdOf(int index) { return 100 + static_cast<DWORD>(index); }
  // An identifier that IdOf did not give throws std::out_of_range. One below 100 wraps round to a
  // huge index and throws as well.
  std::string NameOf(DWORD identifier) const { return m_parameters.at(identifier - 100).name; }

  // Starts at 1 for the reference that AttachEffect takes over without adding one of its own.
  ULONG refs = 1;
  UINT techniques = 2;
  UINT current = 0;
  bool validates = true;
  int setCalls = 0;
  std::map<std::string, D3DXMATRIX> matrices;
  std::map<std::string, D3DXVECTOR4> vectors;
  std::map<std::string, IDirect3DBaseTexture8*> textures;

private:
  int Find(LPCSTR name) const {
    for (std::size_t i = 0; i < m_parameters.size(); ++i) {
      if (m_parameters[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<Parameter> m_parameters;
};

::testing::AssertionResult VectorIs(const D3DXVECTOR4& v, float x, float y, float z, float w) {
  // The comparisons ask for a small difference, so a component that is not a number fails the
  // check.
  if (std::fabs(v.x - x) < 1e-5f && std::fabs(v.y - y) < 1e-5f && std::fabs(v.z - z) < 1e-5f &&
      std::fabs(v.w - w) < 1e-5f) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}

::testing::AssertionResult MatrixIs(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f) {
        return ::testing::AssertionFailure() << "differs at [" << r << "][" << c << "]: " << a.m[r][c] << " vs "
                                             << b.m[r][c];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Translation sits in the fourth row, as D3DX multiplies row vectors from the left. Scaled(2, 10)
// scales first and then shifts, taking x = 1 to 12.
D3DXMATRIX Scaled(float s, float tx) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
  m.m[3][0] = tx;
  return m;
}

// A kind is also the index of its row, so a row can be looked up directly by kind. The identifiers
// in the shared table are 0; the real ones belong to each shader's bound list.
TEST(EffectParameterTable, HasTheFortyOneNamesInKindOrder) {
  const C3DEffectParameterRow* table = GetEffectParameterTable();
  for (std::uint32_t i = 0; i < kEffectParameterCount; ++i) {
    EXPECT_EQ(table[i].kind, i);
    EXPECT_EQ(table[i].identifier, 0u);
  }
  // Spot checks along the table: a name added or lost before one of these rows would shift it.
  EXPECT_STREQ(table[3].name, "mtxWVP");
  EXPECT_STREQ(table[18].name, "Tex7");
  EXPECT_STREQ(table[25].name, "v3LightAttenuation0");
  EXPECT_STREQ(table[36].name, "af4LightSpecular2");
  EXPECT_STREQ(table[40].name, "af4Constants1");
}

class VertexShaderTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    // Starts each test without a global light, which the default values checked later depend on.
    SetGlobalLight(nullptr);
    C3DViewGlobals& view = GetViewGlobals();
    D3DXMatrixIdentity(&view.world);
    view.view = Scaled(1.0f, 3.0f);
    view.projection = Scaled(2.0f, 0.0f);
    view.worldView = view.view;
    // The factors are chosen so that their order shows: x = 1 goes to 1 + 3 = 4 and then to 8,
    // while the opposite order would give 1 * 2 + 3 = 5. World is the identity, so world times
    // view equals view.
    D3DXMatrixMultiply(&view.worldViewProjection, &view.worldView, &view.projection);
    view.eye = D3DXVECTOR3(1, 2, 3);
  }
  // ComputesEveryValue makes one of its local lights the global one; clearing it keeps that light
  // from reaching the next test.
  void TearDown() override {
    SetGlobalLight(nullptr);
    d3d8test::DeviceTest::TearDown();
  }
};

TEST_F(VertexShaderTest, BindsOnlyTheUsedNamesAndSetsOnlyTheirValues) {
  // Tex0 is declared before mtxWVP on purpose of the order check: the bound list follows the
  // table, not the declaration, while the identifiers stay those of the effect.
  TestEffect effect({{"mtxView", false}, {"Tex0", true}, {"mtxWVP", true}, {"Tex1", false}});
  C3DMaterial material;
  ASSERT_EQ(material.CreateTexture(device, 4, 4, D3DFMT_A8R8G8B8, true), S_OK);
  {
    // The shader lives in an inner block and the effect outside it, so the reference released by
    // the destructor can be checked afterwards.
    C3DVertexShader shader;
    shader.AttachEffect(&effect);
    ASSERT_EQ(shader.GetBoundParameters().size(), 2u);
    EXPECT_EQ(shader.GetBoundParameters()[0].kind, kEffectWorldViewProjection);
    EXPECT_EQ(shader.GetBoundParameters()[0].identifier, TestEffect::IdOf(2));
    EXPECT_EQ(shader.GetBoundParameters()[1].kind, kEffectTexture0);
    EXPECT_EQ(shader.GetBoundParameters()[1].identifier, TestEffect::IdOf(1));

    shader.SetTextureSlot(0, &material, false);
    EXPECT_TRUE(effect.textures.empty()) << "without the apply flag the slot is only stored";
    // Applying sends the stored slots as well: Tex0 arrives through this call for slot 1, although
    // slot 0 was set earlier without the flag.
    shader.SetTextureSlot(1, &material, true);
    EXPECT_EQ(effect.textures.size(), 1u) << "Tex1 is not used by the technique";
    EXPECT_EQ(effect.textures["Tex0"], material.GetTexture());

    ASSERT_EQ(shader.SetParameters(), S_OK);
    EXPECT_EQ(effect.setCalls, 1) << "a draw sets mtxWVP only";
    EXPECT_TRUE(MatrixIs(effect.matrices["mtxWVP"], GetViewGlobals().worldViewProjection));

    EXPECT_EQ(shader.SelectTechnique(2), E_FAIL) << "two techniques: 0 and 1";
    EXPECT_EQ(shader.SelectTechnique(1), S_OK);
    EXPECT_EQ(shader.GetTechnique(), 1u);
    effect.validates = false;
    EXPECT_EQ(shader.SelectTechnique(0), E_FAIL);
    EXPECT_EQ(shader.GetBoundParameters().size(), 2u) << "a technique that does not validate leaves the list";

    C3DVertexShader copy(shader);
    EXPECT_EQ(copy.GetEffect(), &effect);
    EXPECT_EQ(effect.refs, 2u) << "a copy shares the effect";
    // Drops just the copy's own reference along with its bound list and texture slots. The
    // original goes on holding the effect.
    ASSERT_EQ(copy.Invalidate(device), S_OK);
    EXPECT_EQ(copy.GetEffect(), nullptr);
    EXPECT_TRUE(copy.GetBoundParameters().empty());
    EXPECT_EQ(copy.GetTextureSlot(0), nullptr);
    EXPECT_EQ(copy.SetParameters(), E_FAIL);
    EXPECT_EQ(copy.Restore(device), S_OK) << "nothing to make it again from";
  }
  // The count went from 1 to 2 with the copy, back to 1 on Invalidate and to 0 with the original's
  // destructor.
  EXPECT_EQ(effect.refs, 0u);
}

TEST_F(VertexShaderTest, ComputesEveryValue) {
  std::vector<TestEffect::Parameter> all;
  // Marks the whole table as used, so that each kind is bound and no value is left out for want of
  // a parameter.
  for (std::uint32_t i = 0; i < kEffectParameterCount; ++i) all.push_back({GetEffectParameterTable()[i].name, true});
  TestEffect effect(all);
  C3DVertexShader shader;
  shader.AttachEffect(&effect);
  ASSERT_EQ(shader.GetBoundParameters().size(), 41u);

  C3DLight near, flat;
  near.SetPosition(D3DXVECTOR3(5, 6, 7));
  // The x scale of a light sets its attenuation: 1 / 4 is the 0.25 expected below.
  near.SetScale(D3DXVECTOR3(4, 1, 1));
  CColorARGB diffuse, ambient, specular;
  // Set takes alpha first, then red, green and blue. The vector sent to the effect has alpha last,
  // so this becomes (1, 0, 0, 1).
  diffuse.Set(255, 255, 0, 0);
  ambient.Set(255, 0, 255, 0);
  specular.Set(0, 0, 0, 255);
  near.SetDiffuse(diffuse);
  near.SetAmbient(ambient);
  near.SetSpecular(specular);
  // An x scale of 0 has no reciprocal; the attenuation must come out as 0 and not as a division by
  // zero.
  flat.SetScale(D3DXVECTOR3(0, 1, 1));
  shader.SetLight(0, &near);
  // Slot 1 stays empty between the two lights, which brings out the values for a missing light.
  shader.SetLight(2, &flat);

  // The two matrices differ in scale, so swapping them would show in mtxL, mtxLNS and the products
  // made from them.
  const D3DXMATRIX object = Scaled(2.0f, 10.0f);
  const D3DXMATRIX objectNoScale = Scaled(1.0f, 10.0f);
  shader.SetObject(&object, &objectNoScale, D3DXVECTOR3(10, 0, 0));
  ASSERT_EQ(shader.SetParameters(), S_OK);

  const C3DViewGlobals& view = GetViewGlobals();
  EXPECT_EQ(effect.matrices.size(), 9u);
  EXPECT_TRUE(MatrixIs(effect.matrices["mtxWorld"], view.world));
  EXPECT_TRUE(MatrixIs(effect.matrices["mtxView"], view.view));
  EXPECT_TRUE(MatrixIs(effect.matrices["mtxProjection"], view.projection));
  EXPECT_TRUE(MatrixIs(effect.matrices["mtxL"], object));
  EXPECT_TRUE(MatrixIs(effect.matrices["mtxLNS"], objectNoScale));
  D3DXMATRIX expected;
  // The object matrix comes first. x = 1 goes to 12, then 15 in view space and 30 after
  // projection; the other order would give 26.
  D3DXMatrixMultiply(&expected, &object, &view.worldViewProjection);
  EXPECT_TRUE(MatrixIs(effect.matrices["mtxLWVP"], expected));
  // Stops at view space, without the projection, and uses the matrix without scale.
  D3DXMatrixMultiply(&expected, &objectNoScale, &view.worldView);
  EXPECT_TRUE(MatrixIs(effect.matrices["mtxLWVNS"], expected));
  // The inverse transpose times the transpose of world × view is the identity.
  D3DXMATRIX transposed, product, identity;
  D3DXMatrixTranspose(&transposed, &view.worldView);
  D3DXMatrixMultiply(&product, &effect.matrices["mtxWVInvTrans"], &transposed);
  D3DXMatrixIdentity(&identity);
  EXPECT_TRUE(MatrixIs(product, identity));

  // Camera and object positions carry 0 in w, while the light positions below carry 1.
  EXPECT_TRUE(VectorIs(effect.vectors["v3CameraPos"], 1, 2, 3, 0));
  EXPECT_TRUE(VectorIs(effect.vectors["v3ObjectPos"], 10, 0, 0, 0));
  EXPECT_TRUE(VectorIs(effect.vectors["v3LightPos0"], 5, 6, 7, 1));
  EXPECT_TRUE(VectorIs(effect.vectors["v3LightAttenuation0"], 0.25f, 0.25f, 0.25f, 1));
  EXPECT_TRUE(VectorIs(effect.vectors["af4LightDiffuse0"], 1, 0, 0, 1));
  EXPECT_TRUE(VectorIs(effect.vectors["af4LightAmbient0"], 0, 1, 0, 1));
  EXPECT_TRUE(VectorIs(effect.vectors["af4LightSpecular0"], 0, 0, 1, 0));
  EXPECT_TRUE(VectorIs(effect.vectors["v3LightAttenuation2"], 0, 0, 0, 1)) << "x scale 0";
  // A missing light gives (0, 0, 0, 1) for each of its values, and so does a missing global light.
  for (const char* empty : {"v3LightPos1", "v3LightAttenuation1", "af4LightDiffuse1", "af4LightAmbient1",
                            "af4LightSpecular1", "v3GLightPos0", "af4GLightDiffuse0"}) {
    EXPECT_TRUE(VectorIs(effect.vectors[empty], 0, 0, 0, 1)) << empty;
  }
  // No material is set in this test; the power still gets a value, about 0.608 in all four
  // components.
  const float p = 155.0f / 255.0f;
  EXPECT_TRUE(VectorIs(effect.vectors["af4MatPower"], p, p, p, p));
  EXPECT_TRUE(VectorIs(effect.vectors["af4Constants1"], 0, 1, 0.5f, 3.14159265f));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(effect.vectors.count("Tex" + std::to_string(i)), 0u);
  // The light directions are bound like the rest, yet SetParameters sends nothing for them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(effect.vectors.count("v3LightDir" + std::to_string(i)), 0u);
  // 41 names less 9 matrices, 8 textures and 3 directions leave 21 vectors.
  EXPECT_EQ(effect.vectors.size(), 41u - 9u - 8u - 3u);

  C3DLight global;
  global.SetPosition(D3DXVECTOR3(-1, -2, -3));
  global.SetDiffuse(ambient);
  // The global light is read when the values are set, so the change shows at the next
  // SetParameters without attaching the effect again.
  SetGlobalLight(&global);
  ASSERT_EQ(shader.SetParameters(), S_OK);
  EXPECT_TRUE(VectorIs(effect.vectors["v3GLightPos0"], -1, -2, -3, 1));
  EXPECT_TRUE(VectorIs(effect.vectors["af4GLightDiffuse0"], 0, 1, 0, 1));
  shader.Invalidate(device);
}

// The first technique uses three of the four parameters and leaves out mtxView, which only the
// second one uses. The length of the bound list therefore tells which technique it was built for.
const char kTwoTechniques[] = R"(
matrix mtxWVP;
matrix mtxView;
texture Tex0;
vector af4Constants1;
technique Drawn {
  pass P0 {
    Texture[0] = Tex0;
    VertexShaderConstant[0] = mtxWVP;
    VertexShaderConstant[8] = af4Constants1;
  }
}
technique Other {
  pass P0 {
    Lighting = False;
    VertexShaderConstant[4] = mtxView;
  }
}
)";

// Has no parameters and a different number of techniques, so after a reload both the count and the
// empty bound list show that this text was read.
const char kThreeTechniques[] = R"(
technique A { pass P { Lighting = False; } }
technique B { pass P { Lighting = True; } }
technique C { pass P { Lighting = False; } }
)";

// A missing effect or a failed query gives 0, so a test comparing counts fails there and does not
// crash.
UINT TechniqueCount(ID3DXEffect* effect) {
  D3DXEFFECT_DESC desc;
  if (effect == nullptr || FAILED(effect->GetDesc(&desc))) return 0;
  return desc.Techniques;
}

TEST_F(VertexShaderTest, RealEffectFromMemoryBindsAndSetsValues) {
  C3DVertexShader shader;
  EXPECT_EQ(shader.LoadFromMemory(device, nullptr, 0), E_FAIL) << "no bytes and no earlier copy";
  // The size leaves out the terminating zero of the array; the size checks on the copy count the
  // same way.
  ASSERT_EQ(shader.LoadFromMemory(device, kTwoTechniques, sizeof kTwoTechniques - 1), S_OK);
  ASSERT_NE(shader.GetEffect(), nullptr);
  ASSERT_EQ(shader.GetBoundParameters().size(), 3u);
  EXPECT_EQ(shader.GetBoundParameters()[0].kind, kEffectWorldViewProjection);
  EXPECT_EQ(shader.GetBoundParameters()[1].kind, kEffectTexture0);
  EXPECT_EQ(shader.GetBoundParameters()[2].kind, kEffectConstants);
  EXPECT_EQ(shader.SelectTechnique(2), E_FAIL);

  // The values reach the device's constant registers through the pass.
  ASSERT_EQ(shader.SetParameters(), S_OK);
  UINT passes = 0;
  ASSERT_EQ(shader.GetEffect()->Begin(&passes, 0), S_OK);
  ASSERT_EQ(passes, 1u);
  ASSERT_EQ(shader.GetEffect()->Pass(0), S_OK);
  float constants[4] = {};
  // Register 8 is where the technique Drawn puts af4Constants1.
  ASSERT_EQ(device->GetVertexShaderConstant(8, constants, 1), D3D_OK);
  EXPECT_TRUE(VectorIs(D3DXVECTOR4(constants[0], constants[1], constants[2], constants[3]), 0, 1, 0.5f, D3DX_PI));
  ASSERT_EQ(shader.GetEffect()->End(), S_OK);

  // A copy holds its own bytes; Restore makes the effect again with technique 0.
  C3DVertexShader copy;
  ASSERT_EQ(copy.CopySource(device, shader), S_OK);
  EXPECT_EQ(copy.GetSourceSize(), sizeof kTwoTechniques - 1);
  // CopySource builds a separate effect from the source, unlike the copy constructor, which shares
  // the existing one.
  EXPECT_NE(copy.GetEffect(), shader.GetEffect());
  // Moves away from technique 0, so that the return to it after Restore can be seen.
  ASSERT_EQ(copy.SelectTechnique(1), S_OK);
  ASSERT_EQ(copy.Invalidate(device), S_OK);
  EXPECT_EQ(copy.GetEffect(), nullptr);
  ASSERT_EQ(copy.Restore(device), S_OK);
  ASSERT_NE(copy.GetEffect(), nullptr);
  EXPECT_EQ(copy.GetEffect()->GetTechnique(), 0u);
  // Three entries again match technique 0; the other technique uses just one parameter.
  EXPECT_EQ(copy.GetBoundParameters().size(), 3u);

  // Null bytes remake from the kept copy.
  ASSERT_EQ(copy.LoadFromMemory(device, nullptr, 0), S_OK);
  EXPECT_NE(copy.GetEffect(), nullptr);
  // Clearing the target before reading the source would lose the bytes here, so the size is
  // checked again afterwards.
  EXPECT_EQ(copy.CopySource(device, copy), S_OK) << "a copy from itself";
  EXPECT_EQ(copy.GetSourceSize(), sizeof kTwoTechniques - 1);
}

TEST_F(VertexShaderTest, MalformedEffectLeavesNoEffectObject) {
  C3DVertexShader shader;
  const char bad[] = "technique { pass { NoSuchState = 1; } }";
  // The failed load reports the compiler's error and leaves no effect, yet it keeps the bytes.
  // That is why Restore and CopySource below fail with the same code and not with E_FAIL.
  EXPECT_EQ(shader.LoadFromMemory(device, bad, sizeof bad - 1), D3DXERR_INVALIDDATA);
  EXPECT_EQ(shader.GetEffect(), nullptr);
  EXPECT_EQ(shader.SelectTechnique(0), E_FAIL);
  EXPECT_EQ(shader.Restore(device), D3DXERR_INVALIDDATA) << "the kept bytes fail again";
  C3DVertexShader copy;
  EXPECT_EQ(copy.CopySource(device, shader), D3DXERR_INVALIDDATA);
  EXPECT_EQ(copy.GetEffect(), nullptr);
  C3DVertexShader empty;
  EXPECT_EQ(copy.CopySource(device, empty), E_FAIL) << "a source without bytes or path";
}

TEST_F(VertexShaderTest, RestoreOfAFileEffectReadsTheFileAgain) {
  const std::filesystem::path folder = vektest::BinaryDir() / "vertex_shader_test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "effect.fx";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(file, std::ios::binary) << kTwoTechniques;

  C3DVertexShader shader;
  EXPECT_NE(shader.LoadFromFile(device, (folder / "missing.fx").wstring().c_str()), S_OK);
  ASSERT_EQ(shader.LoadFromFile(device, file.wstring().c_str()), S_OK);
  EXPECT_EQ(TechniqueCount(shader.GetEffect()), 2u);
  // A file effect keeps its path and not its bytes, which is what makes Restore go back to the
  // disk.
  EXPECT_EQ(shader.GetSourceSize(), 0u);

  C3DVertexShader copy;
  ASSERT_EQ(copy.CopySource(device, shader), S_OK);
  EXPECT_EQ(copy.GetSourcePath(), file.wstring());

  ASSERT_EQ(shader.Invalidate(device), S_OK);
  // Replaced while the shader has no effect, so the three techniques found after Restore can only
  // come from the new text.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << kThreeTechniques;
  ASSERT_EQ(shader.Restore(device), S_OK);
  EXPECT_EQ(TechniqueCount(shader.GetEffect()), 3u);
  EXPECT_TRUE(shader.GetBoundParameters().empty());
}

}  // namespace
