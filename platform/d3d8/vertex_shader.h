// Vertex shaders of the device: the declaration and vs.1.1 function tokens, checked token by
// token and decoded into a small program, and that program as a GLSL 1.20 vertex shader.
//
// Tokens come from service data (effect files), so nothing is trusted: every token is read
// within the count given, every register checked against its file, and a stream that breaks a
// rule is refused with the reason. Not implemented: tessellator and extension declaration
// tokens, a null function (declaration-only shaders), point size output (accepted, ignored).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8caps.h"

namespace plat::d3d8 {

inline constexpr DWORD kVertexShaderConstants = 96;
inline constexpr DWORD kVertexShaderInputs = 16;
inline constexpr DWORD kVertexShaderTemps = 12;
inline constexpr DWORD kVertexShaderTexCoords = 8;
inline constexpr std::size_t kMaxVertexShaderInstructions = 128;
inline constexpr UINT kDeclarationStreams = 8;

struct VertexElement {
  UINT stream = 0;
  UINT offset = 0;  // bytes into the stream's vertex
  DWORD type = D3DVSDT_FLOAT4;
  DWORD reg = 0;  // v0..v15
};

struct ConstantLoad {
  DWORD reg = 0;
  std::array<float, 4> value{};
};

struct VertexDeclaration {
  std::vector<VertexElement> elements;          // in the order the tokens give them
  std::array<UINT, kDeclarationStreams> streamSize{};  // bytes an element set of each stream spans
  std::array<bool, kDeclarationStreams> streamUsed{};
  std::vector<ConstantLoad> constants;
};

struct ShaderSource {
  DWORD type = D3DSPR_TEMP;
  DWORD number = 0;
  bool relative = false;  // c[a0.x + number]
  bool negate = false;
  std::array<std::uint8_t, 4> swizzle{0, 1, 2, 3};
};

struct ShaderDestination {
  DWORD type = D3DSPR_TEMP;
  DWORD number = 0;
  std::uint8_t mask = 0xF;  // bit 0 = x
};

struct ShaderInstruction {
  DWORD opcode = D3DSIO_NOP;
  ShaderDestination destination;
  std::array<ShaderSource, 3> sources{};
  int sourceCount = 0;
};

struct VertexShaderCode {
  VertexDeclaration declaration;
  DWORD version = 0;
  std::vector<ShaderInstruction> instructions;
  // The tokens as given: two shaders with the same tokens share a GL program.
  std::vector<DWORD> tokens;
  std::uint64_t hash = 0;
};

// Bytes one element of a declaration type takes; 0 for an unknown type.
UINT DeclarationTypeSize(DWORD type);

// Decode what `available` tokens hold up to and including the end token; false with the reason.
[[nodiscard]] bool ParseVertexDeclaration(const DWORD* tokens, std::size_t available, VertexDeclaration* declaration,
                                          std::size_t* used, std::string* error);
[[nodiscard]] bool ParseVertexShaderFunction(const DWORD* tokens, std::size_t available, DWORD* version,
                                             std::vector<ShaderInstruction>* instructions, std::size_t* used,
                                             std::string* error);
// Both together; the code's tokens and hash are filled.
[[nodiscard]] bool ParseVertexShader(const DWORD* declaration, std::size_t declarationAvailable, const DWORD* function,
                                     std::size_t functionAvailable, VertexShaderCode* code, std::string* error);

// What the GL side needs of a translation: the coordinate set each texture stage reads (-1 for
// a stage that samples nothing) and where the fog factor comes from.
struct ShaderOutputs {
  std::vector<int> stageTexCoord;
  bool fogFromDepth = false;  // the clip w (view depth) instead of oFog.x
};

// Inputs the declaration feeds, in attribute order: attribute i is named "a_v<reg>".
std::vector<DWORD> FedInputs(const VertexShaderCode& code);

// A GLSL 1.20 vertex shader of the program. oPos is taken as Direct3D clip space and turned
// into GL's with the pixel-centre shift of the fixed pipeline (uniform u_viewport); constants
// are the uniform array c[96]; colours go to v_diffuse and v_specular clamped, coordinates to
// v_tex<stage>, the fog factor to v_fog.
std::string VertexShaderGlsl(const VertexShaderCode& code, const ShaderOutputs& outputs);

}  // namespace plat::d3d8
