// Outside effect bytes into the engine's effect holder on a recording device: a load ends in an
// effect with a bound list that names only table rows, or in no effect at all; every technique
// that selects sets its parameters and runs its passes.
#include <cstddef>
#include <cstdint>

#include "engine/vertex_shader.h"
#include "tests/fuzz/fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice8* device = vekfuzz::Device();
  if (device == nullptr || size == 0 || size > 65536) return 0;
  C3DVertexShader shader;
  if (FAILED(shader.LoadFromMemory(device, data, static_cast<std::uint32_t>(size)))) {
    if (shader.GetEffect() != nullptr || !shader.GetBoundParameters().empty()) __builtin_trap();
    return 0;
  }
  D3DXEFFECT_DESC desc;
  if (shader.GetEffect() == nullptr || FAILED(shader.GetEffect()->GetDesc(&desc))) __builtin_trap();
  const D3DXMATRIX* none = nullptr;
  shader.SetObject(none, none, D3DXVECTOR3(1, 2, 3));
  (void)device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  for (UINT t = 0; t <= desc.Techniques; ++t) {
    const bool selected = SUCCEEDED(shader.SelectTechnique(t));
    if (t == desc.Techniques && selected) __builtin_trap();
    if (!selected) continue;
    for (const C3DEffectBinding& binding : shader.GetBoundParameters()) {
      if (binding.kind >= kEffectParameterCount) __builtin_trap();
    }
    (void)shader.SetParameters();
    UINT passes = 0;
    if (FAILED(shader.GetEffect()->Begin(&passes, 0))) continue;
    for (UINT p = 0; p < passes; ++p) (void)shader.GetEffect()->Pass(p);
    (void)shader.GetEffect()->End();
  }
  (void)shader.Restore(device);
  (void)device->SetVertexShader(D3DFVF_XYZ);
  return 0;
}
