// The effect text format (platform/d3dx/effect_format.md) read into plain data.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3dx/d3dx8effect.h"

namespace plat::d3dx {

inline constexpr std::size_t kMaxEffectTechniques = 64;
inline constexpr std::size_t kMaxEffectPasses = 16;
inline constexpr std::size_t kMaxEffectParameters = 256;
inline constexpr std::size_t kMaxEffectBytes = 1 << 20;

struct EffectParameter {
  std::string name;
  std::string semantic;
  D3DXPARAMETERTYPE type = D3DXPT_FLOAT;
};

struct EffectState {
  bool stage = false;  // a texture-stage state, else a render state
  DWORD stageIndex = 0;
  DWORD type = 0;
  DWORD value = 0;
};

struct EffectTexture {
  DWORD stage = 0;
  std::size_t parameter = 0;
};

struct EffectConstant {
  DWORD reg = 0;
  bool literal = false;
  std::size_t parameter = 0;
  std::array<float, 4> value{};
};

struct EffectShader {
  bool present = false;
  bool declared = false;
  std::vector<DWORD> declaration;  // up to, not including, the end token
  std::vector<DWORD> constants;    // D3DVSD_CONST tokens of the asm's def lines
  std::vector<DWORD> function;
};

struct EffectPass {
  std::string name;
  std::vector<EffectState> states;
  std::vector<EffectTexture> textures;
  std::vector<EffectConstant> constants;
  EffectShader shader;
};

struct EffectTechnique {
  std::string name;
  std::vector<EffectPass> passes;
};

struct EffectModel {
  std::vector<EffectParameter> parameters;
  std::vector<EffectTechnique> techniques;
};

// False with "effect line N: ..." lines in `errors`.
[[nodiscard]] bool ParseEffect(std::string_view text, EffectModel* model, std::vector<std::string>* errors);

}  // namespace plat::d3dx
