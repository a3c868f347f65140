/*
 * Runs effect texts through the D3DX effect object on a device whose calls are recorded, checking
 * what the parser accepts and what the passes do to device state. The tests share one fixture,
 * which compiles a text and hands back the effect, or the error text when compilation fails. An
 * effect is used in a fixed order: choose a technique, set parameters by identifier, then Begin,
 * Pass by index with a draw after it, and End. Several checks read the device back between these
 * calls to see the states, constants and shader a pass set, and again after End to see them
 * restored.
 */
#include "platform/d3dx/d3dx8effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d8/device_record.h"
#include "platform/d3dx/d3dx8tex.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Two techniques: the first of two passes, the second of one.
const char kTwoTechniques[] = R"(// parameters
matrix mtxWVP : WorldViewProjection;
vector af4Constants1;
float fogScale;
texture Tex0;
texture Tex1;

technique Twice {
  pass First {
    Lighting = false;
    CullMode = None;
    ZFunc = LessEqual;
    ColorOp[0] = Modulate;
    Texture[0] = Tex0;
    VertexShaderConstant[0] = mtxWVP;
    VertexShaderConstant[4] = (1, 2, 3, 4);
    VertexShader = decl { stream 0; v0 = float3; v5 = d3dcolor; } asm {
      vs.1.1
      def c10, 0.5, 0.5, 0.5, 1
      m4x4 oPos, v0, c0
      mov oD0, v5
    };
  }
  pass Second {
    FogEnable = True;
    FogStart = 2.5;
    VertexShaderConstant[5] = af4Constants1;
  }
}
technique Once {
  pass {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    VertexShaderConstant[6] = fogScale;
  }
}
)";

// Compiles effects on the base fixture's device. Effects and error texts are plain results of each
// call, so nothing carries over from one test to the next here.
class EffectTest : public d3d8test::DeviceTest {
protected:
  // Checks the result code against `expected` and returns the effect, which stays null when
  // creation gives none. The caller owns what it gets and must release it.
  ID3DXEffect* Make(const std::string& text, HRESULT expected = D3D_OK, std::string* errors = nullptr) {
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* buffer = nullptr;
    EXPECT_EQ(D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), &effect, &buffer), expected);
    if (buffer != nullptr) {
      // The text is copied into the string before the buffer goes, since the pointer belongs to
      // the buffer.
      if (errors != nullptr) *errors = static_cast<const char*>(buffer->GetBufferPointer());
      buffer->Release();
    }
    return effect;
  }

  // Keeps the log lines that begin with "Draw", in order, so that state changes recorded around
  // them do not affect a count.
  static std::vector<std::string> Draws(const std::vector<std::string>& log) {
    std::vector<std::string> draws;
    for (const std::string& line : log) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (line.rfind("Draw", 0) == 0) draws.push_back(line);
    }
    return draws;
  }
};

TEST_F(EffectTest, TechniquesPassesAndParameters) {
  ID3DXEffect* effect = Make(kTwoTechniques);
  ASSERT_NE(effect, nullptr);
  D3DXEFFECT_DESC desc;
  ASSERT_EQ(effect->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Techniques, 2u);
  // Parameters are counted as declared, whether or not a pass reads them: Tex1 is among the five.
  EXPECT_EQ(desc.Parameters, 5u);

  D3DXPARAMETER_DESC parameter;
  ASSERT_EQ(effect->GetParameterDesc("mtxWVP", &parameter), D3D_OK);
  EXPECT_STREQ(parameter.Name, "mtxWVP");
  EXPECT_STREQ(parameter.Semantic, "WorldViewProjection");
  EXPECT_EQ(parameter.Type, D3DXPT_MATRIX);
  // Identifiers follow the order of declaration and start at 1, so mtxWVP is 1 and Tex1, the
  // fifth, is 5.
  EXPECT_EQ(parameter.Identifier, 1u);
  ASSERT_EQ(effect->GetParameterDesc("Tex1", &parameter), D3D_OK);
  EXPECT_EQ(parameter.Identifier, 5u);
  EXPECT_STREQ(parameter.Semantic, "");
  EXPECT_EQ(effect->GetParameterDesc("mtxView", &parameter), D3DERR_INVALIDCALL);

  // Used means read by a pass of the current technique.
  EXPECT_TRUE(effect->IsParameterUsed("mtxWVP"));
  EXPECT_TRUE(effect->IsParameterUsed("Tex0"));
  // Only the second pass reads this one, so the answer covers all passes of the technique, not
  // just the first.
  EXPECT_TRUE(effect->IsParameterUsed("af4Constants1"));
  EXPECT_FALSE(effect->IsParameterUsed("Tex1"));
  EXPECT_FALSE(effect->IsParameterUsed("fogScale"));
  EXPECT_FALSE(effect->IsParameterUsed("nothing"));

  // Techniques are indexed from 0, unlike parameter identifiers, so with two of them 2 is the
  // first index out of range.
  EXPECT_EQ(effect->SetTechnique(2), D3DERR_INVALIDCALL);
  ASSERT_EQ(effect->SetTechnique(1), D3D_OK);
  EXPECT_EQ(effect->GetTechnique(), 1u);
  EXPECT_TRUE(effect->IsParameterUsed("fogScale"));
  EXPECT_FALSE(effect->IsParameterUsed("mtxWVP"));
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL) << "already begun";
  EXPECT_EQ(effect->SetTechnique(0), D3DERR_INVALIDCALL) << "not between Begin and End";
  // The technique has a single pass, so index 1 is refused even though Begin succeeded.
  EXPECT_EQ(effect->Pass(1), D3DERR_INVALIDCALL);
  ASSERT_EQ(effect->End(), D3D_OK);
  EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL);

  // Setters check the identifier and its type.
  D3DXMATRIX m;
  D3DXVECTOR4 v(1, 2, 3, 4);
  EXPECT_EQ(effect->SetMatrix(1, &m), D3D_OK);
  // Identifier 2 is the vector af4Constants1, and 0 is below the first identifier; neither can
  // take a matrix.
  EXPECT_EQ(effect->SetMatrix(2, &m), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetMatrix(0, &m), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetVector(2, &v), D3D_OK);
  EXPECT_EQ(effect->SetVector(3, &v), D3D_OK) << "a float takes x";
  // One past the last of the five identifiers.
  EXPECT_EQ(effect->SetVector(6, &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetTexture(4, nullptr), D3D_OK);
  EXPECT_EQ(effect->SetTexture(1, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->Validate(), D3D_OK);
  effect->Release();
}

TEST_F(EffectTest, BeginPassEndDrawEachPassAndPutTheStatesBack) {
  ID3DXEffect* effect = Make(kTwoTechniques);
  ASSERT_NE(effect, nullptr);
  IDirect3DTexture8* texture = MakeTexture(4, 4, 1, D3DFMT_A8R8G8B8);
  // Bound to stage 0 before Begin, so that End has a texture other than null, and other than the
  // effect's own, to put back.
  IDirect3DTexture8* before = MakeTexture(4, 4, 1, D3DFMT_A8R8G8B8);
  ASSERT_EQ(effect->SetTexture(4, texture), D3D_OK);
  D3DXMATRIX m;
  // Each element holds 4 * row + column, so a value read back from a constant register tells which
  // element landed there.
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = static_cast<float>(i);
  ASSERT_EQ(effect->SetMatrix(1, &m), D3D_OK);
  const D3DXVECTOR4 v(5, 6, 7, 8);
  ASSERT_EQ(effect->SetVector(2, &v), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
  ASSERT_EQ(device->SetTexture(0, before), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);

  // 16 bytes: three floats and a colour, matching both the effect's declaration (float3, d3dcolor)
  // and the vertex format set above.
  struct Vertex {
    float x, y, z;
    D3DCOLOR color;
  };
  const Vertex strip[4] = {{0, 0, 0, 0xFFFFFFFF}, {1, 0, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}, {1, 1, 0, 0xFFFFFFFF}};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // The log up to here is discarded, so that the count after End concerns the draws of the passes.
  recorder->TakeLog();
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(passes, 2u);
  for (UINT i = 0; i < passes; ++i) {
    ASSERT_EQ(effect->Pass(i), D3D_OK);
    if (i == 0) {
      // The matrix went in transposed, the literal and the def beside it.
      float c[4 * 11];
      // Eleven registers, c0 to c10, reach from the matrix in c0 to c3 over the literal in c4 to
      // the shader's own def in c10.
      ASSERT_EQ(device->GetVertexShaderConstant(0, c, 11), D3D_OK);
      EXPECT_EQ(c[1], 4.0f) << "c0 is the first column";
      // The z of c3 is row 2 of column 3: 4 * 2 + 3 = 11. Untransposed, it would be 14.
      EXPECT_EQ(c[4 * 3 + 2], 11.0f);
      EXPECT_EQ(c[4 * 4 + 3], 4.0f);
      EXPECT_EQ(c[4 * 10 + 0], 0.5f);
      DWORD shader = 0;
      ASSERT_EQ(device->GetVertexShader(&shader), D3D_OK);
      // Direct3D 8 keeps bit 0 clear in vertex format codes and sets it in shader handles, so this
      // tells that a shader replaced the format.
      EXPECT_EQ(shader & 1, 1u);
      DWORD cull = 0;
      ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
      EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));
    } else {
      float c[4];
      ASSERT_EQ(device->GetVertexShaderConstant(5, c, 1), D3D_OK);
      // The vector (5, 6, 7, 8) set by identifier 2 goes to c5, whose z is 7.
      EXPECT_EQ(c[2], 7.0f);
    }
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex)), D3D_OK);
  }
  ASSERT_EQ(effect->End(), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(Draws(recorder->TakeLog()).size(), 2u);

  // Everything the passes changed is as it was.
  DWORD value = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
  EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CW));
  ASSERT_EQ(device->GetRenderState(D3DRS_LIGHTING, &value), D3D_OK);
  EXPECT_EQ(value, static_cast<DWORD>(TRUE));
  ASSERT_EQ(device->GetRenderState(D3DRS_FOGENABLE, &value), D3D_OK);
  EXPECT_EQ(value, static_cast<DWORD>(FALSE));
  ASSERT_EQ(device->GetRenderState(D3DRS_FOGSTART, &value), D3D_OK);
  // Render states are raw DWORDs; 0 is the bit pattern of 0.0f, where the pass had set 2.5.
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(device->GetVertexShader(&value), D3D_OK);
  EXPECT_EQ(value, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  IDirect3DBaseTexture8* bound = nullptr;
  ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, before);
  // GetTexture adds a reference, which has to be given back.
  if (bound != nullptr) bound->Release();

  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  effect->Release();
  texture->Release();
  before->Release();
}

// Without a declaration the shader follows the vertex format of stream 0, one per format.
TEST_F(EffectTest, ShaderWithoutDeclarationFollowsTheVertexFormat) {
  // The registers read are those Direct3D 8 assigns to vertex format parts: v0 position, v5
  // diffuse, v8 the second texture coordinate set.
  ID3DXEffect* effect = Make(R"(technique { pass { VertexShader = asm { vs.1.1
        mov oPos, v0
        mov oD0, v5
        mov oT1, v8 }; } })");
  ASSERT_NE(effect, nullptr);
  IDirect3DVertexBuffer8* buffer = nullptr;
  constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;
  // Four vertices of 44 bytes: position 12, normal 12, diffuse 4 and two coordinate pairs of 8
  // each.
  ASSERT_EQ(device->CreateVertexBuffer(4 * 44, 0, kFvf, D3DPOOL_MANAGED, &buffer), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(0, buffer, 44), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(effect->Pass(0), D3D_OK);
  DWORD first = 0;
  ASSERT_EQ(device->GetVertexShader(&first), D3D_OK);
  EXPECT_EQ(first & 1, 1u);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << "44-byte vertices fit the declaration";
  // The same pass with the same format must find the shader it already has, hence the equal
  // handle.
  ASSERT_EQ(effect->Pass(0), D3D_OK);
  DWORD again = 0;
  ASSERT_EQ(device->GetVertexShader(&again), D3D_OK);
  EXPECT_EQ(again, first) << "made once per format";
  // Screen-space vertices cannot feed a shader.
  ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
  // With the buffer unbound, this pretransformed format is the one the device holds when the pass
  // runs.
  ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  EXPECT_EQ(effect->Pass(0), D3DERR_INVALIDCALL);
  ASSERT_EQ(effect->End(), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  effect->Release();
  buffer->Release();
}

// All three techniques compile; the stage limit shows only in Validate, which judges the current
// technique. Stage 1 passes, while stage 2 through ColorOp and stage 3 through Texture fail.
TEST_F(EffectTest, ValidateRefusesStagesPastTheSecond) {
  ID3DXEffect* effect = Make("texture T;\ntechnique { pass { ColorOp[1] = Add; } }\n"
                             "technique { pass { ColorOp[2] = Add; } }\ntechnique { pass { Texture[3] = T; } }\n");
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->Validate(), D3D_OK);
  ASSERT_EQ(effect->SetTechnique(1), D3D_OK);
  EXPECT_EQ(effect->Validate(), E_FAIL);
  ASSERT_EQ(effect->SetTechnique(2), D3D_OK);
  EXPECT_EQ(effect->Validate(), E_FAIL);
  effect->Release();
}

TEST_F(EffectTest, MalformedEffectsNameTheirLine) {
  std::string unclosed;
  for (int line = 1; line < 12; ++line) unclosed += "// line " + std::to_string(line) + "\n";
  unclosed += "technique Open {\n  pass { Lighting = False; }\n";
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // the first line of the error text
  };
  const Case cases[] = {
      {"unclosed technique at line 12", unclosed, "effect line 12: technique not closed"},
      {"unknown state", "technique {\n pass {\n  Lightning = False;\n }\n}\n",
       "effect line 3: unknown state \"Lightning\""},
      {"assembler error", "technique {\n pass {\n  VertexShader = asm {\n   vs.1.1\n   mov r12, v0\n  };\n }\n}\n",
       "effect line 5: register r12 does not exist"},
      {"asm on the brace's line", "technique { pass { VertexShader = asm { mov oPos, v0 }; } }\n",
       "effect line 1: the shader does not begin with vs.1.1"},
      {"bad value", "technique { pass {\nCullMode = Sideways; } }", "effect line 2: \"Sideways\" is not a value of CullMode"},
      {"stage without index", "technique { pass { ColorOp = Add; } }", "effect line 1: \"ColorOp\" needs a stage"},
      {"unknown parameter", "technique { pass { Texture[0] = Missing; } }", "effect line 1: \"Missing\" is not a texture"},
      {"matrix past c95", "matrix M;\ntechnique { pass { VertexShaderConstant[93] = M; } }",
       "effect line 2: a matrix at c93 runs past c95"},
      {"missing semicolon", "float f\ntechnique { pass { } }", "effect line 2: \";\" expected"},
      {"no technique", "float f;", "effect line 1: no technique"},
      {"declaration the device refuses", "technique { pass { VertexShader = decl { stream 0; v0 = float3; v0 = float2; }"
       " asm { vs.1.1\n mov oPos, v0 }; } }", "effect line 1: the vertex shader is refused"},
      {"stray word", "matrix M;\nshader S;", "effect line 2: \"shader\" is not a parameter or a technique"},
      {"unclosed comment swallows the technique", "/* technique { pass { } }", "effect line 1: no technique"},
  };
  for (const Case& c : cases) {
    std::string errors;
    ID3DXEffect* effect = Make(c.text, D3DXERR_INVALIDDATA, &errors);
    EXPECT_EQ(effect, nullptr) << c.what;
    if (effect != nullptr) effect->Release();
    // Only the beginning has to match, so further lines may follow in the error text; it is
    // printed when the check fails.
    EXPECT_EQ(errors.rfind(c.error, 0), 0u) << c.what << ": " << errors;
  }
  // Without an error buffer the result still says; null data is an invalid argument.
  ID3DXEffect* effect = nullptr;
  EXPECT_EQ(D3DXCreateEffect(device, "x", 1, &effect, nullptr), D3DXERR_INVALIDDATA);
  EXPECT_EQ(D3DXCreateEffect(device, nullptr, 10, &effect, nullptr), E_INVALIDARG);
  EXPECT_EQ(effect, nullptr);
}

TEST_F(EffectTest, TheSampleEffectLoadsFromItsFile) {
  const std::string path = (vektest::SourceDir() / "data/sample/effects/textured_fog.fx").string();
  ID3DXEffect* effect = nullptr;
  ASSERT_EQ(D3DXCreateEffectFromFileA(device, path.c_str(), &effect, nullptr), D3D_OK);
  EXPECT_TRUE(effect->IsParameterUsed("mtxLWVP"));
  EXPECT_TRUE(effect->IsParameterUsed("Tex0"));
  EXPECT_EQ(effect->Validate(), D3D_OK);
  effect->Release();
  // A file that cannot be found has its own result, distinct from the one for text that does not
  // parse.
  EXPECT_EQ(D3DXCreateEffectFromFileA(device, (path + ".missing").c_str(), &effect, nullptr), D3DERR_NOTFOUND);
}

}  // namespace
