// Outside vertex shader tokens (declaration and function) into the device's checks and the GLSL
// translation: the first byte says how many of the words after it are the declaration.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d8/vertex_shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<DWORD> words((size - 1) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
  const std::size_t split = std::min<std::size_t>(data[0], words.size());
  plat::d3d8::VertexShaderCode code;
  std::string error;
  if (!plat::d3d8::ParseVertexShader(words.data(), split, words.data() + split, words.size() - split, &code, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (code.instructions.size() > plat::d3d8::kMaxVertexShaderInstructions) __builtin_trap();
  plat::d3d8::ShaderOutputs outputs;
  outputs.stageTexCoord = {0, 7};
  (void)plat::d3d8::VertexShaderGlsl(code, outputs);
  return 0;
}
