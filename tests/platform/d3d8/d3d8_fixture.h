// A Direct3D object and a windowed device on the recording backend, with the checks that every
// reference the test took is given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device_record.h"

namespace d3d8test {

// A fixed non-null handle; no window is created for it.
inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000)); }

inline D3DPRESENT_PARAMETERS WindowedParameters(UINT width = 640, UINT height = 480) {
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;  // the default desktop's
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = FakeWindow();
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  return pp;
}

// The reference count an object has, seen through AddRef and Release.
inline ULONG RefCount(IUnknown* object) {
  // Release returns the count that is left, which equals the count before AddRef. The object must
  // still hold at least one reference.
  object->AddRef();
  return object->Release();
}

class DeviceTest : public ::testing::Test {
protected:
  // A failed assertion here can leave d3d or device null, which is why TearDown checks both.
  void SetUp() override {
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    pp = WindowedParameters();
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
              D3D_OK);
    // The cast gives null if the device runs on another kind of backend, and the test then stops
    // before using it. The pointer is borrowed and is not released in TearDown.
    recorder = dynamic_cast<plat::d3d8::RecordingBackend*>(plat::d3d8::GetBackend(device));
    ASSERT_NE(recorder, nullptr);
  }

  void TearDown() override {
    if (device != nullptr) {
      // The device goes before d3d because a Direct3D device holds a reference to the object that
      // created it. In the other order d3d could not reach zero.
      EXPECT_EQ(device->Release(), 0u) << "the test left references to the device";
    }
    if (d3d != nullptr) {
      EXPECT_EQ(d3d->Release(), 0u);
    }
  }

  // The test owns the returned reference. A texture keeps its device referenced, so one left
  // unreleased makes the check in TearDown fail.
  IDirect3DTexture8* MakeTexture(UINT width, UINT height, UINT levels, D3DFORMAT format,
                                 D3DPOOL pool = D3DPOOL_MANAGED, DWORD usage = 0) {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, levels, usage, format, pool, &texture), D3D_OK);
    return texture;
  }

  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  plat::d3d8::RecordingBackend* recorder = nullptr;
  D3DPRESENT_PARAMETERS pp;
};

}  // namespace d3d8test
