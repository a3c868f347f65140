// The assembler behind D3DXAssembleShader, for the effect reader too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d8/d3d8types.h"

namespace plat::d3dx {

struct AssembledShader {
  std::vector<DWORD> tokens;      // version to end token; empty when there are errors
  std::vector<DWORD> constants;   // D3DVSD_CONST tokens with their values
  std::vector<std::string> errors;  // "line N: ...", numbered from `firstLine`
};

AssembledShader AssembleVertexShader(std::string_view text, int firstLine = 1);

}  // namespace plat::d3dx
