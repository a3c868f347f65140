// The Direct3D object: one adapter with one hardware device type, fixed-function only.
#pragma once

#include <atomic>

#include "platform/d3d8/d3d8.h"

namespace plat::d3d8 {

class Direct3D final : public IDirect3D8 {
public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) override;
  UINT GetAdapterModeCount(UINT adapter) override;
  HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multiSampleType) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice8** returnedDevice) override;

private:
  std::atomic<ULONG> m_refs{1};
};

inline constexpr UINT kMaxStreamStride = 256;
inline constexpr UINT kMaxPrimitiveCount = 0xFFFFF;

// What the hardware device of the adapter offers.
D3DCAPS8 AdapterCaps();

// Checks presentation parameters against the adapter and fills in what the caller left to the
// device (back-buffer count, and in a window the size and format of the desktop).
HRESULT CheckPresentation(D3DPRESENT_PARAMETERS& presentation);

// Largest texture side of a pool: the device's limit where the renderer holds textures, a
// memory guard for the pools it never draws from.
UINT MaxTextureSide(D3DPOOL pool);

}  // namespace plat::d3d8
