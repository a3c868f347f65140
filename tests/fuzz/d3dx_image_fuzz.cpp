// Outside image files into the utility layer: description and texture creation on a recording
// device must end in a texture or an error, never a crash or an oversized allocation.
#include <cstddef>
#include <cstdint>

#include "platform/d3dx/d3dx8.h"
#include "tests/fuzz/fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  D3DXIMAGE_INFO info;
  const HRESULT described = D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info);
  if (SUCCEEDED(described) && (info.Width == 0 || info.Height == 0 || info.Width > 16384 || info.Height > 16384)) {
    __builtin_trap();
  }
  IDirect3DDevice8* device = vekfuzz::Device();
  if (device == nullptr) return 0;
  // Small explicit sizes keep each run quick; the defaults exercise the rounding and the chain.
  const UINT sizes[2][3] = {{D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT}, {8, 4, 0}};
  for (const auto& s : sizes) {
    if (s[0] == D3DX_DEFAULT && SUCCEEDED(described) && (info.Width > 512 || info.Height > 512)) continue;
    IDirect3DTexture8* texture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, data, static_cast<UINT>(size), s[0], s[1], s[2], 0,
                                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                           0xFF000000, nullptr, nullptr, &texture);
    if (SUCCEEDED(hr) != (texture != nullptr)) __builtin_trap();
    if (texture != nullptr) texture->Release();
  }
  return 0;
}
