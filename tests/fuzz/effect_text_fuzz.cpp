// Outside effect text into D3DXCreateEffect on a recording device: an effect or an error text,
// never both; a made effect runs each technique's passes.
#include <cstddef>
#include <cstdint>

#include "platform/d3dx/d3dx8effect.h"
#include "tests/fuzz/fuzz_device.h"

// Compiles the input as an effect and traps unless the outputs match the result: failure leaves
// only an error buffer, success only an effect with at least one technique. Each technique must
// then select, begin and end without error, while Validate and Pass may fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice8* device = vekfuzz::Device();
  if (device == nullptr || size == 0) return 0;
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCreateEffect(device, data, static_cast<UINT>(size), &effect, &errors);
  if (FAILED(hr)) {
    if (effect != nullptr || errors == nullptr) __builtin_trap();
    errors->Release();
    return 0;
  }
  if (effect == nullptr || errors != nullptr) __builtin_trap();
  D3DXEFFECT_DESC desc;
  if (FAILED(effect->GetDesc(&desc)) || desc.Techniques == 0) __builtin_trap();
  (void)device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  for (UINT t = 0; t < desc.Techniques; ++t) {
    if (FAILED(effect->SetTechnique(t))) __builtin_trap();
    (void)effect->Validate();
    UINT passes = 0;
    // Begin fills in the pass count that bounds the loop below.
    if (FAILED(effect->Begin(&passes, 0))) __builtin_trap();
    for (UINT p = 0; p < passes; ++p) (void)effect->Pass(p);
    if (FAILED(effect->End())) __builtin_trap();
  }
  // The device is shared by later inputs, so nothing made here may stay behind.
  effect->Release();
  (void)device->SetVertexShader(D3DFVF_XYZ);
  return 0;
}
