// The fixed-function pipeline of the device as GLSL 1.20 programs: a key sums up what a draw's
// states and vertex format ask of the pipeline, each distinct key compiles once, and uniform
// values follow the device's transforms, lights, material, fog and factors with Direct3D's
// conventions (row vectors, left-handed view space, depth 0..1, pixel centres on integers).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/gl_api.h"

namespace plat::d3d8 {

inline constexpr int kGlStages = 2;  // texture stages the pipeline blends; later ones stay off
inline constexpr int kGlMaxLights = 8;

// Fixed attribute locations of every program.
enum GlAttribute : GLuint {
  kPositionAttribute = 0,
  kNormalAttribute,
  kDiffuseAttribute,
  kSpecularAttribute,
  kTex0Attribute,
  kTex1Attribute,
  kAttributeCount
};
// Attribute locations a shader program may use (one per fed input register).
inline constexpr GLuint kGlMaxAttributes = 16;

// Where a vertex keeps its components, decoded from its flexible vertex format.
struct VertexLayout {
  DWORD fvf = 0;
  UINT size = 0;
  bool pretransformed = false;  // x, y, z, rhw in screen pixels
  int normal = -1;              // byte offsets, -1 when absent
  int diffuse = -1;
  int specular = -1;
  UINT texCount = 0;
  std::array<UINT, 8> texOffset{};
  std::array<UINT, 8> texFloats{};
};
VertexLayout DecodeFvf(DWORD fvf);

enum class FogKind : std::uint8_t { None, Vertex, Table, SpecularAlpha };

// Every member is a byte, so keys compare and hash as plain bytes.
struct PipelineKey {
  std::uint8_t pretransformed = 0;
  std::uint8_t normal = 0;
  std::uint8_t diffuse = 0;
  std::uint8_t specular = 0;
  std::uint8_t lighting = 0;
  std::uint8_t lightCount = 0;
  std::uint8_t specularEnable = 0;
  std::uint8_t localViewer = 0;
  std::uint8_t normalize = 0;
  std::uint8_t diffuseSource = 0;  // D3DMATERIALCOLORSOURCE, resolved against the vertex
  std::uint8_t ambientSource = 0;
  std::uint8_t specularSource = 0;
  std::uint8_t emissiveSource = 0;
  std::uint8_t fog = 0;      // FogKind
  std::uint8_t fogMode = 0;  // D3DFOGMODE of a computed fog
  std::uint8_t rangeFog = 0;
  std::uint8_t stageCount = 0;
  struct Stage {
    std::uint8_t colorOp = 0;
    std::uint8_t colorArg1 = 0;
    std::uint8_t colorArg2 = 0;
    std::uint8_t alphaOp = 0;
    std::uint8_t alphaArg1 = 0;
    std::uint8_t alphaArg2 = 0;
    std::uint8_t sampled = 0;  // the stage reads a bound texture
    friend bool operator==(const Stage&, const Stage&) = default;
  };
  std::array<Stage, kGlStages> stages{};
  std::uint8_t alphaFunc = 0;  // D3DCMPFUNC, 0 when every fragment passes

  friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
};
static_assert(std::is_trivially_copyable_v<PipelineKey>);

struct PipelineKeyHash {
  std::size_t operator()(const PipelineKey& key) const;
};

// `textured[s]`: stage s has a texture bound.
PipelineKey MakePipelineKey(const DeviceState& state, const VertexLayout& layout,
                            const std::array<bool, kGlStages>& textured);

// The fragment part of a key for a draw through a vertex shader: the stages, specular, alpha
// test and fog (table fog from the depth, else the shader's fog factor).
PipelineKey MakeShaderFragmentKey(const DeviceState& state, const std::array<bool, kGlStages>& textured);

std::string VertexShaderSource(const PipelineKey& key);
std::string FragmentShaderSource(const PipelineKey& key);

// Uniform values in the form the programs take them.
// Uniform values by group; the factor group carries the texture factor and the alpha reference.
enum UniformGroup {
  kTransformUniforms,
  kViewportUniforms,
  kLightUniforms,
  kMaterialUniforms,
  kFogUniforms,
  kFactorUniforms,
  kUniformGroupCount
};

struct UniformValues {
  // Matrices in Direct3D's memory order, which GLSL reads as the transpose: M * v is v * M.
  std::array<float, 16> worldView{};
  std::array<float, 16> projection{};
  std::array<float, 9> normalMatrix{};
  std::array<float, 4> viewport{};  // x, y, width, height in pixels
  struct Lights {
    std::array<float, 4 * kGlMaxLights> diffuse{};
    std::array<float, 4 * kGlMaxLights> specular{};
    std::array<float, 4 * kGlMaxLights> ambient{};
    std::array<float, 4 * kGlMaxLights> position{};     // view space; w is the light type
    std::array<float, 4 * kGlMaxLights> direction{};    // view space, unit length
    std::array<float, 4 * kGlMaxLights> attenuation{};  // a0, a1, a2, range
    std::array<float, 4 * kGlMaxLights> spot{};         // cos(theta / 2), cos(phi / 2), falloff
  } lights;
  std::array<float, 4> materialDiffuse{};
  std::array<float, 4> materialAmbient{};
  std::array<float, 4> materialSpecular{};
  std::array<float, 4> materialEmissive{};
  float materialPower = 0.0f;
  std::array<float, 4> ambient{};
  std::array<float, 4> fogColor{};
  std::array<float, 4> fogParams{};  // start, end, density, 1 / (end - start)
  std::array<float, 4> textureFactor{};
  float alphaRef = 0.0f;
};

// Computes one group from the device state.
void ComputeUniforms(UniformGroup group, const DeviceState& state, UniformValues* values);

class GlProgram {
public:
  GlProgram() = default;
  ~GlProgram();
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  // Compiles and links; false with the compiler's words in `log`.
  bool Build(const PipelineKey& key, std::string* log);
  // A translated vertex shader with the fragment program of `fragmentKey`; attribute i is
  // named attributes[i].
  bool BuildShader(const std::string& vertexSource, const PipelineKey& fragmentKey,
                   const std::vector<std::string>& attributes, std::string* log);
  GLuint Id() const { return m_program; }
  // Sends each group whose serial differs from the one last sent to this program. The program
  // is in use.
  void Update(const UniformValues& values, const std::array<std::uint64_t, kUniformGroupCount>& serials);
  // Sends the run of shader constants whose serials differ from the ones last sent; `latest`
  // is the newest serial of all, so an unchanged set costs one comparison.
  void UpdateConstants(const float* values, const std::array<std::uint64_t, kVertexShaderConstants>& serials,
                       std::uint64_t latest);

private:
  GLint Location(const char* name) const;
  bool Link(const std::string& vertexSource, const std::string& fragmentSource,
            const std::vector<std::string>& attributes, std::string* log);

  GLuint m_program = 0;
  struct Locations {
    GLint worldView = -1, projection = -1, normalMatrix = -1, viewport = -1;
    GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
          lightAttenuation = -1, lightSpot = -1;
    GLint materialDiffuse = -1, materialAmbient = -1, materialSpecular = -1, materialEmissive = -1,
          materialPower = -1, ambient = -1;
    GLint fogColor = -1, fogParams = -1, textureFactor = -1, alphaRef = -1;
  } m_at;
  std::array<std::uint64_t, kUniformGroupCount> m_sent{};
  std::vector<GLint> m_constants;  // locations of c[0..95]; empty for the fixed pipeline
  std::array<std::uint64_t, kVertexShaderConstants> m_constantsSent{};
  std::uint64_t m_constantsLatest = ~std::uint64_t{0};
};

}  // namespace plat::d3d8
