/*
 * Turns Direct3D 8 fixed-function state into GLSL 1.20 programs and feeds them their uniforms.
 * Device state and a decoded vertex format are boiled down to a pipeline key; the key alone
 * decides the text of the generated vertex and fragment shaders, so it can serve to look programs
 * up by hash. Values that do not change the text travel as uniforms: they are computed from the
 * state group by group, and a program uploads a group when its serial differs from the one it last
 * sent. A program can also pair a caller's vertex shader with a generated fragment shader, and
 * then takes that shader's constant registers the same way. Building, updating and destroying
 * programs need a current GL context, and the two update calls write to whichever program is in
 * use.
 */
#include "platform/d3d8/gl_pipeline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/d3d8/format.h"

namespace plat::d3d8 {
namespace {

// Float render states are stored as raw DWORD bits, so they are reinterpreted, not converted:
// 0x3F800000 gives 1.0, where a cast would give 1065353216.0.
float FloatOf(DWORD bits) { return std::bit_cast<float>(bits); }

// Unpacks ARGB bytes into RGBA floats from 0 to 1; out must have room for four. 0x80FF0000 becomes
// 1, 0, 0 and about 0.502.
void ColorOf(D3DCOLOR color, float* out) {
  out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(color & 0xFF) / 255.0f;
  out[3] = static_cast<float>(color >> 24) / 255.0f;
}

void ColorOf(const D3DCOLORVALUE& color, float* out) {
  out[0] = color.r;
  out[1] = color.g;
  out[2] = color.b;
  out[3] = color.a;
}

// Row-vector order: a vector times the product goes through a first and b second. World must
// therefore be passed before view.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX product;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[row][k] * b.m[k][column];
      product.m[row][column] = sum;
    }
  }
  return product;
}

// The transpose of the inverse of the upper 3x3: what carries normals through a row-vector
// transform. A singular matrix keeps normals as they are.
std::array<float, 9> NormalMatrix(const D3DMATRIX& m) {
  const float a = m._11, b = m._12, c = m._13;
  const float d = m._21, e = m._22, f = m._23;
  const float g = m._31, h = m._32, i = m._33;
  // The cofactors are laid out row by row, like the matrix itself. A scale of (2, 1, 1) gives
  // cofactors 1, 2, 2 on the diagonal and a determinant of 2, so normals are scaled by 0.5, 1, 1
  // and stay perpendicular to the stretched surface.
  const float cofactor[9] = {e * i - f * h, f * g - d * i, d * h - e * g, c * h - b * i, a * i - c * g,
                             b * g - a * h, b * f - c * e, c * d - a * f, a * e - b * d};
  const float determinant = a * cofactor[0] + b * cofactor[1] + c * cofactor[2];
  // The determinant shrinks with the cube of the scale: a uniform scale of 1e-6 gives 1e-18 and is
  // still inverted, while 1e-7 gives 1e-21 and counts as singular.
  if (std::fabs(determinant) < 1e-20f) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // (M^-1)^T is the cofactor matrix over the determinant.
  std::array<float, 9> result;
  for (int k = 0; k < 9; ++k) result[k] = cofactor[k] / determinant;
  return result;
}

// Falls back to the material when vertex colours are switched off or the vertex lacks the colour
// asked for. A key made with this does not name a vertex colour that is not there.
std::uint8_t ColorSource(DWORD source, bool colorVertex, bool diffuse, bool specular) {
  if (!colorVertex) return D3DMCS_MATERIAL;
  if (source == D3DMCS_COLOR1 && diffuse) return D3DMCS_COLOR1;
  if (source == D3DMCS_COLOR2 && specular) return D3DMCS_COLOR2;
  return D3DMCS_MATERIAL;
}

// D3DFOG_NONE and unknown values both count as no mode, which lets the caller move on to the next
// source of fog.
bool IsFogMode(DWORD mode) { return mode == D3DFOG_EXP || mode == D3DFOG_EXP2 || mode == D3DFOG_LINEAR; }

// Of the operations SupportedOp lets through, the two selects are the ones that ignore an
// argument. The ignored argument is kept out of the key, so it cannot split equal programs.
bool OpUsesArg1(DWORD op) { return op != D3DTOP_SELECTARG2; }
bool OpUsesArg2(DWORD op) { return op != D3DTOP_SELECTARG1; }

// Operations outside the device's caps blend as MODULATE.
std::uint8_t SupportedOp(DWORD op) {
  // D3DTOP_DISABLE and 0 would come out as MODULATE too, so callers must test for them first.
  switch (op) {
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_ADD:
    case D3DTOP_SUBTRACT: return static_cast<std::uint8_t>(op);
    default: return D3DTOP_MODULATE;
  }
}

// Gives the GLSL operator of the test that lets a pixel pass. A null pointer means that no pixel
// passes. The empty string is no valid operator, so a key must not carry D3DCMP_ALWAYS;
// MakePipelineKey leaves alphaFunc unset for it.
const char* CompareOperator(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER: return nullptr;
    case D3DCMP_LESS: return "<";
    case D3DCMP_EQUAL: return "==";
    case D3DCMP_LESSEQUAL: return "<=";
    case D3DCMP_GREATER: return ">";
    case D3DCMP_NOTEQUAL: return "!=";
    case D3DCMP_GREATEREQUAL: return ">=";
    default: return "";  // always
  }
}

// The names returned are locals that VertexShaderSource declares at the top of main, so the two
// must be renamed together.
std::string SourceColor(std::uint8_t source, const char* material) {
  if (source == D3DMCS_COLOR1) return "vertexDiffuse";
  if (source == D3DMCS_COLOR2) return "vertexSpecular";
  return material;
}

// A stage argument, with its modifiers, as a vec4 expression.
std::string Argument(std::uint8_t arg, int stage, bool sampled) {
  // The result must be one closed expression, because the caller appends .rgb or .a to it. Hence
  // the brackets around the complement.
  std::string base;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "diffuse"; break;
    case D3DTA_CURRENT: base = stage == 0 ? "diffuse" : "current"; break;
    // A stage without a texture reads opaque white, so MODULATE leaves the colour unchanged.
    case D3DTA_TEXTURE: base = sampled ? "texel" + std::to_string(stage) : "vec4(1.0)"; break;
    case D3DTA_TFACTOR: base = "u_textureFactor"; break;
    case D3DTA_SPECULAR: base = "specular"; break;
    default: base = "vec4(0.0)"; break;
  }
  // The alpha is replicated before the complement is taken. Stage 1 with texture, alpha replicate
  // and complement gives (vec4(1.0) - vec4(texel1.a)).
  if (arg & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
  if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// Works for vec3 colours and float alphas alike, since GLSL's min and max take a scalar bound for
// both. Subtraction is a minus b and stops at zero: 0.25 - 0.75 gives 0.
std::string Operation(std::uint8_t op, const std::string& a, const std::string& b) {
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_ADD: return "min(" + a + " + " + b + ", 1.0)";
    case D3DTOP_SUBTRACT: return "max(" + a + " - " + b + ", 0.0)";
    default: return a + " * " + b;
  }
}

// Tells whether the stage really uses an argument such as the texture or the diffuse colour.
// Modifier bits are masked off, arguments the operation ignores do not count, and alpha arguments
// count only if the stage has an alpha operation.
bool StageReads(const PipelineKey::Stage& stage, DWORD select) {
  const auto named = [&](std::uint8_t arg) { return (arg & D3DTA_SELECTMASK) == select; };
  return (OpUsesArg1(stage.colorOp) && named(stage.colorArg1)) || (OpUsesArg2(stage.colorOp) && named(stage.colorArg2)) ||
         (stage.alphaOp != 0 && ((OpUsesArg1(stage.alphaOp) && named(stage.alphaArg1)) ||
                                 (OpUsesArg2(stage.alphaOp) && named(stage.alphaArg2))));
}

// Asked about D3DTA_CURRENT, which in stage 0 stands for the diffuse colour; in a later stage it
// is the result of the stage before.
bool FirstStageReads(const PipelineKey& key, DWORD select) {
  return key.stageCount > 0 && StageReads(key.stages[0], select);
}

bool StagesRead(const PipelineKey& key, DWORD select) {
  for (int s = 0; s < key.stageCount; ++s) {
    if (StageReads(key.stages[s], select)) return true;
  }
  return false;
}

}  // namespace

// Walks the vertex in Direct3D's fixed order: position, normal, point size, diffuse, specular,
// texture coordinates. Each part present moves the offset on, so the order of these steps must not
// change. XYZ, NORMAL and one set of two floats put the normal at 12 and the coordinates at 24.
// Readers take a negative normal or colour offset as absent.
VertexLayout DecodeFvf(DWORD fvf) {
  VertexLayout layout;
  layout.fvf = fvf;
  layout.size = FvfVertexSize(fvf);
  // With a size of zero the rest of the layout keeps its defaults, so callers have to check the
  // size.
  if (layout.size == 0) return layout;
  UINT offset = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZRHW:
      layout.pretransformed = true;
      offset = 16;
      break;
    case D3DFVF_XYZ: offset = 12; break;
    // Blend weights follow the position; vertex blending is not drawn, the weights are skipped.
    default: offset = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2); break;
  }
  if (fvf & D3DFVF_NORMAL) {
    layout.normal = static_cast<int>(offset);
    offset += 12;
  }
  // The point size is not recorded, but its four bytes still push back what follows.
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    layout.diffuse = static_cast<int>(offset);
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    layout.specular = static_cast<int>(offset);
    offset += 4;
  }
  layout.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (UINT i = 0; i < layout.texCount; ++i) {
    // The two-bit codes are not in order of size: 0 means two floats, 1 three, 2 four and 3 one.
    // Set i has its code at bit 16 + 2 * i, so set 1 with code 1 in bits 18 and 19 takes three
    // floats, 12 bytes.
    static constexpr UINT kFloats[4] = {2, 3, 4, 1};
    layout.texOffset[i] = offset;
    layout.texFloats[i] = kFloats[(fvf >> (16 + 2 * i)) & 3];
    offset += 4 * layout.texFloats[i];
  }
  return layout;
}

std::size_t PipelineKeyHash::operator()(const PipelineKey& key) const {
  // The raw bytes of the key are hashed, padding included. Keys that compare equal must be equal
  // byte for byte, or they would land in different buckets.
  unsigned char bytes[sizeof(PipelineKey)];
  std::memcpy(bytes, &key, sizeof bytes);
  std::size_t hash = 1469598103934665603ull;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// Boils the state down to what changes the shader text. Settings that have no effect are left at
// their defaults, so states that draw alike share one program. The textured array says which
// stages have a texture to sample.
PipelineKey MakePipelineKey(const DeviceState& state, const VertexLayout& layout,
                            const std::array<bool, kGlStages>& textured) {
  const auto& rs = state.renderStates;
  PipelineKey key;
  key.pretransformed = layout.pretransformed;
  const bool hasDiffuse = layout.diffuse >= 0;
  const bool hasSpecular = layout.specular >= 0;
  // Screen-space vertices arrive lit.
  key.lighting = !layout.pretransformed && rs[D3DRS_LIGHTING] != FALSE;
  if (key.lighting) {
    key.normal = layout.normal >= 0;
    // The count stops at kGlMaxLights. ComputeUniforms walks the same lights in the same order and
    // stops at the same limit, so light i in the shader is light i in the uniforms.
    for (const auto& [index, slot] : state.lights) {
      if (slot.enabled && key.lightCount < kGlMaxLights) ++key.lightCount;
    }
    key.localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
    key.normalize = key.normal && rs[D3DRS_NORMALIZENORMALS] != FALSE;
    const bool colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
    key.diffuseSource = ColorSource(rs[D3DRS_DIFFUSEMATERIALSOURCE], colorVertex, hasDiffuse, hasSpecular);
    key.ambientSource = ColorSource(rs[D3DRS_AMBIENTMATERIALSOURCE], colorVertex, hasDiffuse, hasSpecular);
    key.specularSource = ColorSource(rs[D3DRS_SPECULARMATERIALSOURCE], colorVertex, hasDiffuse, hasSpecular);
    key.emissiveSource = ColorSource(rs[D3DRS_EMISSIVEMATERIALSOURCE], colorVertex, hasDiffuse, hasSpecular);
  }
  // Without lighting or a specular colour in the vertex there is nothing to add.
  key.specularEnable = rs[D3DRS_SPECULARENABLE] != FALSE && (key.lighting || hasSpecular);
  // Table fog wins over vertex fog, and vertex fog over a factor brought in the specular alpha.
  // With a linear table mode and an exponential vertex mode the key gets linear table fog.
  // Screen-space vertices skip the vertex mode, and if they have no specular colour either, the
  // fog kind stays at its default.
  if (rs[D3DRS_FOGENABLE] != FALSE) {
    if (IsFogMode(rs[D3DRS_FOGTABLEMODE])) {
      key.fog = static_cast<std::uint8_t>(FogKind::Table);
      key.fogMode = static_cast<std::uint8_t>(rs[D3DRS_FOGTABLEMODE]);
    } else if (!layout.pretransformed && IsFogMode(rs[D3DRS_FOGVERTEXMODE])) {
      key.fog = static_cast<std::uint8_t>(FogKind::Vertex);
      key.fogMode = static_cast<std::uint8_t>(rs[D3DRS_FOGVERTEXMODE]);
      key.rangeFog = rs[D3DRS_RANGEFOGENABLE] != FALSE;
    } else if (hasSpecular) {
      // Vertices that bring their own fog carry it in the specular alpha.
      key.fog = static_cast<std::uint8_t>(FogKind::SpecularAlpha);
    }
  }
  for (int s = 0; s < kGlStages; ++s) {
    const auto& ts = state.stageStates[s];
    // The first disabled stage ends the cascade, whatever later stages hold. The stages in use
    // therefore stay contiguous, and loops may run from 0 to stageCount.
    if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] == 0) break;
    PipelineKey::Stage& stage = key.stages[s];
    stage.colorOp = SupportedOp(ts[D3DTSS_COLOROP]);
    // The mask 0x3F keeps the argument selector together with the complement and alpha replicate
    // bits, which Argument decodes.
    if (OpUsesArg1(stage.colorOp)) stage.colorArg1 = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG1] & 0x3F);
    if (OpUsesArg2(stage.colorOp)) stage.colorArg2 = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG2] & 0x3F);
    // An alphaOp left at 0 tells the fragment shader to pass the alpha of the stage before through
    // unchanged.
    if (ts[D3DTSS_ALPHAOP] != D3DTOP_DISABLE && ts[D3DTSS_ALPHAOP] != 0) {
      stage.alphaOp = SupportedOp(ts[D3DTSS_ALPHAOP]);
      if (OpUsesArg1(stage.alphaOp)) stage.alphaArg1 = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG1] & 0x3F);
      if (OpUsesArg2(stage.alphaOp)) stage.alphaArg2 = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG2] & 0x3F);
    }
    // StageReads looks at the operations and arguments, so this has to come after they are filled
    // in. A stage that names a texture but has none bound is not sampled and reads white.
    stage.sampled = StageReads(stage, D3DTA_TEXTURE) && textured[s];
    ++key.stageCount;
  }
  if (rs[D3DRS_ALPHATESTENABLE] != FALSE) {
    const DWORD func = rs[D3DRS_ALPHAFUNC];
    // D3DCMP_ALWAYS and values out of range leave alphaFunc unset, so no test is written into the
    // shader.
    if (func >= D3DCMP_NEVER && func < D3DCMP_ALWAYS) key.alphaFunc = static_cast<std::uint8_t>(func);
  }
  // Vertex colours are fetched only where something reads them.
  bool readsDiffuse = false;
  // Fog carried in the specular alpha needs the vertex colour even if no stage or light uses it.
  bool readsSpecular = key.fog == static_cast<std::uint8_t>(FogKind::SpecularAlpha);
  if (key.lighting) {
    // Under lighting the diffuse colour is worked out from the lights, so the vertex colours
    // matter here where a material source names them.
    for (const std::uint8_t source : {key.diffuseSource, key.ambientSource, key.specularSource, key.emissiveSource}) {
      readsDiffuse = readsDiffuse || source == D3DMCS_COLOR1;
      readsSpecular = readsSpecular || source == D3DMCS_COLOR2;
    }
  } else {
    // The stages start from the diffuse colour: it is read unless the first stage replaces both
    // its colour and its alpha with arguments that do not name it.
    readsDiffuse = key.stageCount == 0 || key.stages[0].alphaOp == 0 || StagesRead(key, D3DTA_DIFFUSE) ||
                   FirstStageReads(key, D3DTA_CURRENT);
    readsSpecular = readsSpecular || key.specularEnable || StagesRead(key, D3DTA_SPECULAR);
  }
  // A colour the vertex lacks, or that nothing reads, is not declared as an attribute; the vertex
  // shader then puts opaque white for diffuse and zero for specular.
  key.diffuse = hasDiffuse && readsDiffuse;
  key.specular = hasSpecular && readsSpecular;
  return key;
}

PipelineKey MakeShaderFragmentKey(const DeviceState& state, const std::array<bool, kGlStages>& textured) {
  // The shader gives both colours; lighting and the vertex parts of the key do not apply.
  // (As screen-space vertices, which are never lit.)
  VertexLayout layout;
  // A made-up screen-space vertex: 16 bytes of position, then the two colours at 16 and 20. It
  // brings MakePipelineKey to treat both colours as present and to skip lighting.
  layout.size = 24;
  layout.pretransformed = true;
  layout.diffuse = 16;
  layout.specular = 20;
  PipelineKey key = MakePipelineKey(state, layout, textured);
  // The values that came from the made-up vertex are replaced by fixed ones. FragmentShaderSource
  // does not look at these three, so they must not make keys differ.
  key.pretransformed = 0;
  key.diffuse = 1;
  key.specular = 1;
  key.fog = static_cast<std::uint8_t>(FogKind::None);
  key.fogMode = 0;
  const auto& rs = state.renderStates;
  // Fog is chosen anew because the made-up specular colour could have picked the specular alpha.
  // For table fog the caller's vertex shader has to write a distance to v_fog, which the mode is
  // applied to per pixel; otherwise v_fog is taken as a finished factor.
  if (rs[D3DRS_FOGENABLE] != FALSE) {
    if (IsFogMode(rs[D3DRS_FOGTABLEMODE])) {
      key.fog = static_cast<std::uint8_t>(FogKind::Table);
      key.fogMode = static_cast<std::uint8_t>(rs[D3DRS_FOGTABLEMODE]);
    } else {
      key.fog = static_cast<std::uint8_t>(FogKind::Vertex);
    }
  }
  return key;
}

// Writes the vertex shader for a key. Attributes, light arrays and fog code appear as the key asks
// for them, and the varyings have to match those FragmentShaderSource declares for the same key.
std::string VertexShaderSource(const PipelineKey& key) {
  std::ostringstream s;
  const auto fog = static_cast<FogKind>(key.fog);
  s << "#version 120\n"
       "attribute vec4 a_position;\n";
  if (key.normal) s << "attribute vec3 a_normal;\n";
  if (key.diffuse) s << "attribute vec4 a_diffuse;\n";
  if (key.specular) s << "attribute vec4 a_specular;\n";
  for (int i = 0; i < key.stageCount; ++i) {
    if (key.stages[i].sampled) s << "attribute vec4 a_tex" << i << ";\nvarying vec2 v_tex" << i << ";\n";
  }
  // These are declared whether or not main uses them. A uniform the linker drops gets location -1,
  // and GlProgram::Update skips it.
  s << "uniform vec4 u_viewport;\n"
       "uniform mat4 u_worldView;\n"
       "uniform mat4 u_projection;\n"
       "varying vec4 v_diffuse;\n"
       "varying vec4 v_specular;\n"
       "varying float v_fog;\n";
  if (key.lighting) {
    s << "uniform mat3 u_normalMatrix;\n"
         "uniform vec4 u_materialDiffuse, u_materialAmbient, u_materialSpecular, u_materialEmissive;\n"
         "uniform float u_materialPower;\n"
         "uniform vec4 u_ambient;\n";
    // GLSL has no arrays of length zero, so without lights the arrays and the loop over them are
    // both left out.
    if (key.lightCount > 0) {
      s << "uniform vec4 u_lightDiffuse[" << int(key.lightCount) << "], u_lightSpecular[" << int(key.lightCount)
        << "], u_lightAmbient[" << int(key.lightCount) << "];\n"
        << "uniform vec4 u_lightPosition[" << int(key.lightCount) << "], u_lightDirection[" << int(key.lightCount)
        << "];\n"
        << "uniform vec4 u_lightAttenuation[" << int(key.lightCount) << "], u_lightSpot[" << int(key.lightCount)
        << "];\n";
    }
  }
  // The factor is 1 for a clear vertex and 0 for a fully fogged one. u_fogParams holds start, end,
  // density and 1 / (end - start). With linear fog from 10 to 50 the last is 0.025, so a distance
  // of 20 gives (50 - 20) * 0.025 = 0.75.
  if (fog == FogKind::Vertex) {
    s << "uniform vec4 u_fogParams;\n"
         "float FogFactor(float d) {\n";
    if (key.fogMode == D3DFOG_LINEAR) s << "  return clamp((u_fogParams.y - d) * u_fogParams.w, 0.0, 1.0);\n";
    if (key.fogMode == D3DFOG_EXP) s << "  return clamp(exp(-u_fogParams.z * d), 0.0, 1.0);\n";
    if (key.fogMode == D3DFOG_EXP2) s << "  float x = u_fogParams.z * d;\n  return clamp(exp(-x * x), 0.0, 1.0);\n";
    s << "}\n";
  }
  s << "void main() {\n";
  // Colours arrive as Direct3D's BGRA bytes.
  s << "  vec4 vertexDiffuse = " << (key.diffuse ? "a_diffuse.zyxw" : "vec4(1.0)") << ";\n"
    << "  vec4 vertexSpecular = " << (key.specular ? "a_specular.zyxw" : "vec4(0.0)") << ";\n";
  // The fourth coordinate of a screen-space vertex is 1/w. Multiplying the position by w leaves
  // its place on the screen unchanged after GL's divide, but makes the varyings interpolate with
  // perspective. A value of zero or less counts as w = 1. The eye's z is set to w so that table
  // fog has a distance to work with.
  if (key.pretransformed) {
    // Screen pixels with Direct3D's centres on integers land on GL's centres at +0.5. Rows are
    // stored top first, as Direct3D counts them.
    s << "  float w = a_position.w > 0.0 ? 1.0 / a_position.w : 1.0;\n"
         "  vec2 p = (a_position.xy + 0.5 - u_viewport.xy) / u_viewport.zw;\n"
         "  gl_Position = vec4(p * 2.0 - 1.0, a_position.z * 2.0 - 1.0, 1.0) * w;\n"
         "  vec4 eye = vec4(0.0, 0.0, w, 1.0);\n";
  } else {
    // Depth 0..1 becomes GL's -1..1, y turns downwards with the stored rows, and the half-pixel
    // shift matches the screen-space vertices.
    s << "  vec4 eye = u_worldView * vec4(a_position.xyz, 1.0);\n"
         "  vec4 clip = u_projection * eye;\n"
         "  gl_Position = vec4(clip.x + clip.w / u_viewport.z, clip.w / u_viewport.w - clip.y,\n"
         "                     2.0 * clip.z - clip.w, clip.w);\n";
  }
  if (key.lighting) {
    // Without normals n is zero, so the diffuse and specular sums stay zero and only ambient and
    // emissive light remain.
    s << "  vec3 n = " << (key.normal ? "u_normalMatrix * a_normal" : "vec3(0.0)") << ";\n";
    // Normalizing a zero vector is undefined in GLSL, so it is passed on as it is.
    if (key.normalize) s << "  n = length(n) > 0.0 ? normalize(n) : n;\n";
    s << "  vec4 matDiffuse = " << SourceColor(key.diffuseSource, "u_materialDiffuse") << ";\n"
      << "  vec4 matAmbient = " << SourceColor(key.ambientSource, "u_materialAmbient") << ";\n"
      << "  vec4 matSpecular = " << SourceColor(key.specularSource, "u_materialSpecular") << ";\n"
      << "  vec4 matEmissive = " << SourceColor(key.emissiveSource, "u_materialEmissive") << ";\n"
      << "  vec3 ambientSum = u_ambient.rgb;\n"
         "  vec3 diffuseSum = vec3(0.0);\n"
         "  vec3 specularSum = vec3(0.0);\n";
    if (key.lightCount > 0) {
      // The w of a light's position holds its type: 3 is directional, 2 a spot. Other lights fade
      // by 1 / (a0 + a1 * d + a2 * d * d) and end at their range in a.w; with 0, 0.5, 0 a distance
      // of 4 gives 0.5. Between the cones of a spot, cosines of 0.9 and 0.7 with rho 0.8 and
      // falloff 2 give 0.5 squared, 0.25. The outer cone is tested first, so equal cones do not
      // divide by zero.
      s << "  vec3 toEye = " << (key.localViewer ? "normalize(-eye.xyz)" : "vec3(0.0, 0.0, -1.0)") << ";\n"
        << "  for (int i = 0; i < " << int(key.lightCount) << "; ++i) {\n"
        << "    vec3 toLight = -u_lightDirection[i].xyz;\n"
           "    float factor = 1.0;\n"
           "    if (u_lightPosition[i].w != 3.0) {\n"
           "      vec3 d = u_lightPosition[i].xyz - eye.xyz;\n"
           "      float dist = length(d);\n"
           "      toLight = dist > 0.0 ? d / dist : vec3(0.0);\n"
           "      vec4 a = u_lightAttenuation[i];\n"
           "      float sum = a.x + a.y * dist + a.z * dist * dist;\n"
           "      factor = dist > a.w ? 0.0 : (sum > 0.0 ? 1.0 / sum : 1.0);\n"
           "      if (u_lightPosition[i].w == 2.0) {\n"
           "        float rho = dot(-toLight, u_lightDirection[i].xyz);\n"
           "        vec4 spot = u_lightSpot[i];\n"
           "        if (rho <= spot.y) factor = 0.0;\n"
           "        else if (rho < spot.x) factor *= pow((rho - spot.y) / (spot.x - spot.y), spot.z);\n"
           "      }\n"
           "    }\n"
           "    float nl = max(dot(n, toLight), 0.0);\n"
           "    ambientSum += factor * u_lightAmbient[i].rgb;\n"
           "    diffuseSum += factor * nl * u_lightDiffuse[i].rgb;\n";
      // The highlight comes from the vector halfway between light and eye, for surfaces that face
      // the light. The lower bound of 1e-8 is there because pow with a base of zero is undefined
      // when the power is zero too.
      if (key.specularEnable) {
        s << "    if (nl > 0.0) {\n"
             "      float nh = max(dot(n, normalize(toLight + toEye)), 1e-8);\n"
             "      specularSum += factor * pow(nh, u_materialPower) * u_lightSpecular[i].rgb;\n"
             "    }\n";
      }
      s << "  }\n";
    }
    // The alpha comes from the diffuse source alone; lights do not change it. The specular alpha
    // keeps the vertex's value, which may be a fog factor.
    s << "  vec4 diffuse = vec4(matAmbient.rgb * ambientSum + matDiffuse.rgb * diffuseSum + matEmissive.rgb,"
         " matDiffuse.a);\n"
         "  vec4 specular = vec4(matSpecular.rgb * specularSum, vertexSpecular.a);\n";
  } else {
    s << "  vec4 diffuse = vertexDiffuse;\n"
         "  vec4 specular = vertexSpecular;\n";
  }
  // Sums above 1 are cut at the vertex, before interpolation, so an overbright 1.4 is passed on as
  // 1.
  s << "  v_diffuse = clamp(diffuse, 0.0, 1.0);\n"
       "  v_specular = clamp(specular, 0.0, 1.0);\n";
  // What v_fog means depends on the kind: a finished factor for vertex fog and specular alpha, but
  // a distance for table fog. The fragment shader has to read it the same way. Range fog takes the
  // true distance, so an eye position of (3, 0, 4) gives 5 where plain depth gives 4.
  switch (fog) {
    case FogKind::Vertex:
      s << "  v_fog = FogFactor(" << (key.rangeFog ? "length(eye.xyz)" : "eye.z") << ");\n";
      break;
    case FogKind::Table: s << "  v_fog = eye.z;\n"; break;
    case FogKind::SpecularAlpha: s << "  v_fog = vertexSpecular.a;\n"; break;
    case FogKind::None: s << "  v_fog = 1.0;\n"; break;
  }
  for (int i = 0; i < key.stageCount; ++i) {
    if (key.stages[i].sampled) s << "  v_tex" << i << " = a_tex" << i << ".xy;\n";
  }
  s << "}\n";
  return s.str();
}

// Writes the fragment shader for a key: texture stages first, then specular, fog and the alpha
// test. The generated vertex shader or a caller's own may feed it, as long as the varyings are
// written.
std::string FragmentShaderSource(const PipelineKey& key) {
  std::ostringstream s;
  const auto fog = static_cast<FogKind>(key.fog);
  s << "#version 120\n"
       "uniform vec4 u_textureFactor;\n"
       "uniform float u_alphaRef;\n"
       "uniform vec4 u_fogColor;\n"
       "uniform vec4 u_fogParams;\n"
       "varying vec4 v_diffuse;\n"
       "varying vec4 v_specular;\n"
       "varying float v_fog;\n";
  for (int i = 0; i < key.stageCount; ++i) {
    if (key.stages[i].sampled) s << "uniform sampler2D u_texture" << i << ";\nvarying vec2 v_tex" << i << ";\n";
  }
  s << "void main() {\n"
       "  vec4 diffuse = v_diffuse;\n"
       "  vec4 specular = v_specular;\n"
       "  vec4 current = diffuse;\n";
  for (int i = 0; i < key.stageCount; ++i) {
    const PipelineKey::Stage& stage = key.stages[i];
    const bool sampled = stage.sampled != 0;
    if (sampled) s << "  vec4 texel" << i << " = texture2D(u_texture" << i << ", v_tex" << i << ");\n";
    // The braces let the stages reuse the names color and alpha. The variable current is replaced
    // after both are worked out, so the alpha expression still sees the result of the stage
    // before.
    s << "  {\n"
      << "    vec3 color = clamp(" << Operation(stage.colorOp, Argument(stage.colorArg1, i, sampled) + ".rgb",
                                               Argument(stage.colorArg2, i, sampled) + ".rgb")
      << ", 0.0, 1.0);\n";
    if (stage.alphaOp != 0) {
      s << "    float alpha = clamp(" << Operation(stage.alphaOp, Argument(stage.alphaArg1, i, sampled) + ".a",
                                                   Argument(stage.alphaArg2, i, sampled) + ".a")
        << ", 0.0, 1.0);\n";
    } else {
      // In stage 0 this is the diffuse alpha, which is why MakePipelineKey counts the diffuse
      // colour as read when the first stage has no alpha operation.
      s << "    float alpha = current.a;\n";
    }
    s << "    current = vec4(color, alpha);\n"
         "  }\n";
  }
  // Added after the last stage, so textures do not darken the highlight, and before fog, so fog
  // covers it. The alpha is left alone.
  if (key.specularEnable) s << "  current.rgb = min(current.rgb + specular.rgb, 1.0);\n";
  switch (fog) {
    case FogKind::None: break;
    // Table fog is worked out per pixel from the interpolated distance, with the same formulas as
    // FogFactor in the vertex shader.
    case FogKind::Table: {
      s << "  float d = v_fog;\n";
      if (key.fogMode == D3DFOG_LINEAR) s << "  float f = clamp((u_fogParams.y - d) * u_fogParams.w, 0.0, 1.0);\n";
      if (key.fogMode == D3DFOG_EXP) s << "  float f = clamp(exp(-u_fogParams.z * d), 0.0, 1.0);\n";
      if (key.fogMode == D3DFOG_EXP2) {
        s << "  float x = u_fogParams.z * d;\n  float f = clamp(exp(-x * x), 0.0, 1.0);\n";
      }
      s << "  current.rgb = mix(u_fogColor.rgb, current.rgb, f);\n";
      break;
    }
    // Here v_fog is a finished factor: 0.25 keeps a quarter of the colour and takes three quarters
    // from the fog.
    default: s << "  current.rgb = mix(u_fogColor.rgb, current.rgb, clamp(v_fog, 0.0, 1.0));\n"; break;
  }
  if (key.alphaFunc != 0) {
    // The operator states when a pixel passes, so the shader discards on its negation. An alpha of
    // 0.5 becomes 128, and GREATER with a reference of 128 therefore drops the pixel.
    const char* op = CompareOperator(key.alphaFunc);
    if (op == nullptr) {
      s << "  discard;\n";
    } else {
      // Direct3D compares the alpha as a byte with the byte reference.
      s << "  if (!(floor(current.a * 255.0 + 0.5) " << op << " u_alphaRef)) discard;\n";
    }
  }
  s << "  gl_FragColor = current;\n"
       "}\n";
  return s.str();
}

// Refreshes one group of values and leaves the others as they were, so the caller has to name each
// group whose state has changed.
void ComputeUniforms(UniformGroup group, const DeviceState& state, UniformValues* values) {
  const auto& rs = state.renderStates;
  switch (group) {
    case kTransformUniforms: {
      const D3DMATRIX worldView = Multiply(state.transforms[D3DTS_WORLD], state.transforms[D3DTS_VIEW]);
      // The rows are copied as they lie and later uploaded without a transpose. GL reads them as
      // columns, so matrix times vector in the shader equals Direct3D's vector times matrix.
      std::memcpy(values->worldView.data(), &worldView, sizeof worldView);
      std::memcpy(values->projection.data(), &state.transforms[D3DTS_PROJECTION], sizeof(D3DMATRIX));
      values->normalMatrix = NormalMatrix(worldView);
      break;
    }
    case kViewportUniforms:
      values->viewport = {static_cast<float>(state.viewport.X), static_cast<float>(state.viewport.Y),
                          static_cast<float>(state.viewport.Width), static_cast<float>(state.viewport.Height)};
      break;
    case kLightUniforms: {
      auto& lights = values->lights;
      // Cleared first because Update uploads kGlMaxLights entries, whatever the number of enabled
      // lights.
      lights = UniformValues::Lights{};
      const D3DMATRIX& view = state.transforms[D3DTS_VIEW];
      int i = 0;
      for (const auto& [index, slot] : state.lights) {
        if (!slot.enabled) continue;
        // Must agree with the light count in MakePipelineKey: disabled lights take no slot, and
        // enabled ones past the limit are dropped.
        if (i == kGlMaxLights) break;
        const D3DLIGHT8& light = slot.light;
        ColorOf(light.Diffuse, &lights.diffuse[4 * i]);
        ColorOf(light.Specular, &lights.specular[4 * i]);
        ColorOf(light.Ambient, &lights.ambient[4 * i]);
        const D3DVECTOR& p = light.Position;
        for (int k = 0; k < 3; ++k) {
          // Lights are given in world space and the shader works in eye space, so the view matrix
          // alone is applied. A view that moves by (0, 0, 10) takes a light at (1, 2, 3) to (1, 2,
          // 13).
          lights.position[4 * i + k] = p.x * view.m[0][k] + p.y * view.m[1][k] + p.z * view.m[2][k] + view.m[3][k];
        }
        lights.position[4 * i + 3] = static_cast<float>(light.Type);
        const D3DVECTOR& d = light.Direction;
        float direction[3];
        // A direction takes the rotation but not the translation row. It is then brought to unit
        // length, because the shader compares its dot products with cosines; a zero direction
        // stays zero.
        for (int k = 0; k < 3; ++k) direction[k] = d.x * view.m[0][k] + d.y * view.m[1][k] + d.z * view.m[2][k];
        const float length =
            std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        for (int k = 0; k < 3; ++k) lights.direction[4 * i + k] = length > 0.0f ? direction[k] / length : 0.0f;
        lights.attenuation[4 * i + 0] = light.Attenuation0;
        lights.attenuation[4 * i + 1] = light.Attenuation1;
        lights.attenuation[4 * i + 2] = light.Attenuation2;
        lights.attenuation[4 * i + 3] = light.Range;
        // Theta and Phi are whole cone angles, hence the halves. The narrower inner cone has the
        // larger cosine, so the shader fades from spot.x down to spot.y.
        lights.spot[4 * i + 0] = std::cos(light.Theta / 2.0f);
        lights.spot[4 * i + 1] = std::cos(light.Phi / 2.0f);
        lights.spot[4 * i + 2] = light.Falloff;
        ++i;
      }
      break;
    }
    case kMaterialUniforms:
      ColorOf(state.material.Diffuse, values->materialDiffuse.data());
      ColorOf(state.material.Ambient, values->materialAmbient.data());
      ColorOf(state.material.Specular, values->materialSpecular.data());
      ColorOf(state.material.Emissive, values->materialEmissive.data());
      values->materialPower = state.material.Power;
      // The global ambient colour is a render state but belongs to the material group, so a change
      // to it has to refresh this group.
      ColorOf(rs[D3DRS_AMBIENT], values->ambient.data());
      break;
    case kFogUniforms: {
      ColorOf(rs[D3DRS_FOGCOLOR], values->fogColor.data());
      const float start = FloatOf(rs[D3DRS_FOGSTART]);
      const float end = FloatOf(rs[D3DRS_FOGEND]);
      // Equal ends make a step: clear before the end, fogged after it.
      const float scale = end != start ? 1.0f / (end - start) : 1e30f;
      // The order is fixed by the shaders, which read the end from y, the density from z and the
      // scale from w.
      values->fogParams = {start, end, FloatOf(rs[D3DRS_FOGDENSITY]), scale};
      break;
    }
    case kFactorUniforms:
      ColorOf(rs[D3DRS_TEXTUREFACTOR], values->textureFactor.data());
      // Kept as a byte value from 0 to 255, not scaled to 1, because the shader compares it with
      // the alpha turned into a byte.
      values->alphaRef = static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF);
      break;
    case kUniformGroupCount: break;
  }
}

// ---- GlProgram ----

GlProgram::~GlProgram() {
  if (m_program != 0) glDeleteProgram(m_program);
}

namespace {

// Returns a shader the caller must delete, or 0 with the reason in log. A failed shader is deleted
// here.
GLuint CompileShader(GLenum type, const std::string& source, std::string* log) {
  const GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  // The buffer starts zeroed so that an empty log still reads as a string. Longer logs are cut to
  // 2047 characters.
  char buffer[2048] = {};
  glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
  *log = std::string(type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + buffer;
  glDeleteShader(shader);
  return 0;
}

}  // namespace

bool GlProgram::Build(const PipelineKey& key, std::string* log) {
  // The position of a name in this list is its attribute index, so the order has to match the
  // indices used to set up the vertex arrays. Names the generated shader does not declare do no
  // harm at link time.
  static constexpr const char* kNames[kAttributeCount] = {"a_position", "a_normal", "a_diffuse",
                                                          "a_specular", "a_tex0",   "a_tex1"};
  return Link(VertexShaderSource(key), FragmentShaderSource(key), std::vector<std::string>(kNames, kNames + kAttributeCount),
              log);
}

bool GlProgram::BuildShader(const std::string& vertexSource, const PipelineKey& fragmentKey,
                            const std::vector<std::string>& attributes, std::string* log) {
  if (!Link(vertexSource, FragmentShaderSource(fragmentKey), attributes, log)) return false;
  // The registers are looked up once, here, because UpdateConstants needs their locations on each
  // change. Registers the linker dropped get -1.
  m_constants.resize(kVertexShaderConstants);
  for (DWORD i = 0; i < kVertexShaderConstants; ++i) m_constants[i] = Location(("c[" + std::to_string(i) + "]").c_str());
  return true;
}

// Sends the registers whose serials differ from those this program last saw. If latest has not
// moved, the whole comparison is skipped, so the caller must raise it with each change of a
// register. The program has to be in use.
void GlProgram::UpdateConstants(const float* values,
                                const std::array<std::uint64_t, kVertexShaderConstants>& serials,
                                std::uint64_t latest) {
  if (m_constantsLatest == latest) return;
  m_constantsLatest = latest;
  // Starts as an empty range. Changes are gathered into one span: if registers 3 and 7 changed, 3
  // to 7 go out in one call, unchanged ones included.
  DWORD first = kVertexShaderConstants;
  DWORD last = 0;
  for (DWORD i = 0; i < kVertexShaderConstants; ++i) {
    if (m_constantsSent[i] == serials[i]) continue;
    m_constantsSent[i] = serials[i];
    first = std::min(first, i);
    last = i;
  }
  if (first == kVertexShaderConstants) return;
  // The program may keep fewer registers than the device has: send those it kept.
  while (first <= last && m_constants[first] < 0) ++first;
  while (last > first && m_constants[last] < 0) --last;
  // If the program kept none of the changed registers, first has run past last. That is tested
  // before the array is read, since first may by then lie past its end.
  if (first > last || m_constants[first] < 0) return;
  // A count above one at an array element's location fills the elements after it. For registers 3
  // to 7 that is five vectors, read from values + 12.
  glUniform4fv(m_constants[first], static_cast<GLsizei>(last - first + 1), values + 4 * first);
}

// Compiles and links both shaders, then looks up the uniforms. On failure m_program holds no
// program and log says which step failed.
bool GlProgram::Link(const std::string& vertexSource, const std::string& fragmentSource,
                     const std::vector<std::string>& attributes, std::string* log) {
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexSource, log);
  if (vertex == 0) return false;
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, log);
  if (fragment == 0) {
    glDeleteShader(vertex);
    return false;
  }
  m_program = glCreateProgram();
  glAttachShader(m_program, vertex);
  glAttachShader(m_program, fragment);
  // Attribute indices take effect at the next link, so they must be bound before glLinkProgram.
  for (GLuint i = 0; i < attributes.size(); ++i) glBindAttribLocation(m_program, i, attributes[i].c_str());
  glLinkProgram(m_program);
  // Attached shaders are merely marked for deletion; GL frees them together with the program.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char buffer[2048] = {};
    glGetProgramInfoLog(m_program, sizeof buffer, nullptr, buffer);
    *log = std::string("link: ") + buffer;
    glDeleteProgram(m_program);
    // Zero keeps the destructor from deleting the program a second time.
    m_program = 0;
    return false;
  }
  // A uniform missing from this program gets -1, which Update takes as nothing to send. The
  // locations are valid after a successful link only.
  m_at.worldView = Location("u_worldView");
  m_at.projection = Location("u_projection");
  m_at.normalMatrix = Location("u_normalMatrix");
  m_at.viewport = Location("u_viewport");
  m_at.lightDiffuse = Location("u_lightDiffuse");
  m_at.lightSpecular = Location("u_lightSpecular");
  m_at.lightAmbient = Location("u_lightAmbient");
  m_at.lightPosition = Location("u_lightPosition");
  m_at.lightDirection = Location("u_lightDirection");
  m_at.lightAttenuation = Location("u_lightAttenuation");
  m_at.lightSpot = Location("u_lightSpot");
  m_at.materialDiffuse = Location("u_materialDiffuse");
  m_at.materialAmbient = Location("u_materialAmbient");
  m_at.materialSpecular = Location("u_materialSpecular");
  m_at.materialEmissive = Location("u_materialEmissive");
  m_at.materialPower = Location("u_materialPower");
  m_at.ambient = Location("u_ambient");
  m_at.fogColor = Location("u_fogColor");
  m_at.fogParams = Location("u_fogParams");
  m_at.textureFactor = Location("u_textureFactor");
  m_at.alphaRef = Location("u_alphaRef");
  // Samplers read the texture units of their stages.
  GLint previous = 0;
  // glUniform1i writes to the program in use, so the new one is bound for a moment and the
  // caller's is put back. The unit numbers stay with the program and need no later update.
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  glUseProgram(m_program);
  for (int i = 0; i < kGlStages; ++i) {
    const GLint sampler = Location(("u_texture" + std::to_string(i)).c_str());
    if (sampler >= 0) glUniform1i(sampler, i);
  }
  glUseProgram(static_cast<GLuint>(previous));
  return true;
}

GLint GlProgram::Location(const char* name) const { return glGetUniformLocation(m_program, name); }

// Uniform values belong to the program object, so each program keeps its own record of the serials
// it has sent. One that was idle while the state changed catches up here. It must be in use when
// this is called.
void GlProgram::Update(const UniformValues& values, const std::array<std::uint64_t, kUniformGroupCount>& serials) {
  for (int group = 0; group < kUniformGroupCount; ++group) {
    if (m_sent[group] == serials[group]) continue;
    m_sent[group] = serials[group];
    switch (group) {
      case kTransformUniforms:
        if (m_at.worldView >= 0) glUniformMatrix4fv(m_at.worldView, 1, GL_FALSE, values.worldView.data());
        if (m_at.projection >= 0) glUniformMatrix4fv(m_at.projection, 1, GL_FALSE, values.projection.data());
        if (m_at.normalMatrix >= 0) glUniformMatrix3fv(m_at.normalMatrix, 1, GL_FALSE, values.normalMatrix.data());
        break;
      case kViewportUniforms:
        if (m_at.viewport >= 0) glUniform4fv(m_at.viewport, 1, values.viewport.data());
        break;
      case kLightUniforms: {
        const auto& l = values.lights;
        // The two lists are paired by index and must keep the same order and length as each other
        // and as the loop below.
        const GLint lights[] = {m_at.lightDiffuse,   m_at.lightSpecular,    m_at.lightAmbient, m_at.lightPosition,
                                m_at.lightDirection, m_at.lightAttenuation, m_at.lightSpot};
        const float* data[] = {l.diffuse.data(),   l.specular.data(),    l.ambient.data(), l.position.data(),
                               l.direction.data(), l.attenuation.data(), l.spot.data()};
        for (int k = 0; k < 7; ++k) {
          if (lights[k] < 0) continue;
          // The program's arrays are as long as its light count; GL ignores the excess.
          glUniform4fv(lights[k], kGlMaxLights, data[k]);
        }
        break;
      }
      case kMaterialUniforms:
        if (m_at.materialDiffuse >= 0) glUniform4fv(m_at.materialDiffuse, 1, values.materialDiffuse.data());
        if (m_at.materialAmbient >= 0) glUniform4fv(m_at.materialAmbient, 1, values.materialAmbient.data());
        if (m_at.materialSpecular >= 0) glUniform4fv(m_at.materialSpecular, 1, values.materialSpecular.data());
        if (m_at.materialEmissive >= 0) glUniform4fv(m_at.materialEmissive, 1, values.materialEmissive.data());
        if (m_at.materialPower >= 0) glUniform1f(m_at.materialPower, values.materialPower);
        if (m_at.ambient >= 0) glUniform4fv(m_at.ambient, 1, values.ambient.data());
        break;
      case kFogUniforms:
        if (m_at.fogColor >= 0) glUniform4fv(m_at.fogColor, 1, values.fogColor.data());
        if (m_at.fogParams >= 0) glUniform4fv(m_at.fogParams, 1, values.fogParams.data());
        break;
      case kFactorUniforms:
        if (m_at.textureFactor >= 0) glUniform4fv(m_at.textureFactor, 1, values.textureFactor.data());
        if (m_at.alphaRef >= 0) glUniform1f(m_at.alphaRef, values.alphaRef);
        break;
      default: break;
    }
  }
}

}  // namespace plat::d3d8
