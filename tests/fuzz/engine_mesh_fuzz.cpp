// Outside .x bytes into the city's two mesh resources on a recording device: each load ends in a
// drawable mesh or in an error that leaves the mesh empty, and no level of a progressive mesh is
// out of reach.
#include <cstddef>
#include <cstdint>

#include "engine/mesh_opt.h"
#include "engine/pmesh.h"
#include "tests/fuzz/fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice8* device = vekfuzz::Device();
  if (device == nullptr || size > 65536) return 0;
  const auto bytes = static_cast<DWORD>(size);

  C3DOptMesh optimised;
  optimised.SetDrawMode(size % 3);
  if (FAILED(optimised.SetSource(device, data, bytes))) {
    if (optimised.GetDeviceMesh() != nullptr) __builtin_trap();
  } else {
    if (optimised.GetSystemMesh() == nullptr || (optimised.GetFVF() & 0x150) != 0x150) __builtin_trap();
    (void)device->SetVertexShader(optimised.GetFVF());
    for (DWORD subset = 0; subset < optimised.GetMaterialCount(); ++subset) (void)optimised.DrawSubset(device, subset);
  }

  C3DProMesh progressive;
  if (FAILED(progressive.SetSource(device, data, bytes))) {
    if (progressive.GetFullMesh() != nullptr || progressive.GetPieceCount() != 0) __builtin_trap();
  } else {
    const DWORD top = progressive.GetMaxVertices();
    for (DWORD count : {top / 2, top / 8, DWORD{1}, top}) progressive.SetVertexCount(count);
    (void)device->SetVertexShader(progressive.GetFVF());
    for (DWORD i = 0; i < progressive.GetAttributeTable().size(); ++i) (void)progressive.DrawSubset(device, i);
  }
  (void)device->SetStreamSource(0, nullptr, 0);
  (void)device->SetIndices(nullptr, 0);
  return 0;
}
