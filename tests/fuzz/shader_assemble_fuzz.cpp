// Outside vs.1.1 text into the assembler: whatever it accepts, the device's token checks accept.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d8/vertex_shader.h"
#include "platform/d3dx/d3dx8shader.h"

// Assembles the input and holds D3DXAssembleShader to one contract: failure gives an error buffer
// alone, success gives tokens and no errors. Accepted tokens must then pass
// ParseVertexShaderFunction, and a breach of either rule traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ID3DXBuffer* constants = nullptr;
  ID3DXBuffer* tokens = nullptr;
  ID3DXBuffer* errors = nullptr;
  const void* text = size != 0 ? static_cast<const void*>(data) : "";
  const HRESULT hr = D3DXAssembleShader(text, static_cast<UINT>(size), 0, &constants, &tokens, &errors);
  if (FAILED(hr)) {
    if (tokens != nullptr || constants != nullptr || errors == nullptr) __builtin_trap();
    errors->Release();
    return 0;
  }
  if (tokens == nullptr || errors != nullptr) __builtin_trap();
  DWORD version = 0;
  std::vector<plat::d3d8::ShaderInstruction> instructions;
  // The parser counts in DWORDs while the buffer reports bytes, hence the division by 4.
  if (!plat::d3d8::ParseVertexShaderFunction(static_cast<const DWORD*>(tokens->GetBufferPointer()),
                                             tokens->GetBufferSize() / 4, &version, &instructions, nullptr, nullptr)) {
    __builtin_trap();
  }
  tokens->Release();
  // Constants are optional even on success, unlike the tokens.
  if (constants != nullptr) constants->Release();
  return 0;
}
