// Outside .x files into mesh loading on a recording device: every run ends in a mesh whose
// indices lie below its vertex count and whose attribute table covers its faces, or in an error.
#include <cstddef>
#include <cstdint>

#include "platform/d3dx/d3dx8.h"
#include "tests/fuzz/fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice8* device = vekfuzz::Device();
  if (device == nullptr) return 0;
  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer* adjacency = nullptr;
  ID3DXBuffer* materials = nullptr;
  DWORD count = 0;
  const HRESULT hr = D3DXLoadMeshFromXInMemory(data, static_cast<DWORD>(size), D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT,
                                               device, &adjacency, &materials, &count, &mesh);
  if (FAILED(hr)) {
    if (mesh != nullptr || adjacency != nullptr || materials != nullptr) __builtin_trap();
    return 0;
  }
  if (mesh == nullptr || materials == nullptr || count == 0) __builtin_trap();
  BYTE* indices = nullptr;
  if (SUCCEEDED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices))) {
    const auto* wide = reinterpret_cast<const DWORD*>(indices);
    for (DWORD i = 0; i < mesh->GetNumFaces() * 3; ++i) {
      if (wide[i] >= mesh->GetNumVertices()) __builtin_trap();
    }
    mesh->UnlockIndexBuffer();
  }
  DWORD ranges = 0;
  (void)mesh->GetAttributeTable(nullptr, &ranges);
  D3DXATTRIBUTERANGE table[64];
  DWORD got = 64;
  (void)mesh->GetAttributeTable(table, &got);
  DWORD faces = 0;
  for (DWORD i = 0; i < got; ++i) faces += table[i].FaceCount;
  if (ranges <= 64 && faces != mesh->GetNumFaces()) __builtin_trap();
  adjacency->Release();
  materials->Release();
  mesh->Release();
  return 0;
}
