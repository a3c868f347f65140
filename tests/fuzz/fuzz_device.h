// The one device of the Direct3D fuzz targets: made once, headless, never presented.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

namespace vekfuzz {

// Creates the device on the first call and returns the same pointer from then on. A failed
// creation is remembered as null and not tried again, so callers check for null before drawing.
inline IDirect3DDevice8* Device() {
  static IDirect3DDevice8* device = [] {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // The handle is a made-up non-null number; no window is created for it here.
    pp.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    pp.Windowed = TRUE;
    IDirect3DDevice8* created = nullptr;
    if (d3d != nullptr) {
      (void)d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.hDeviceWindow,
                              D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &created);
    }
    return created;
  }();
  return device;
}

}  // namespace vekfuzz
