// The device: keeps every state and resource, checks each call as Direct3D 8 does, and hands
// what is to be drawn to its backend (platform/d3d8/backend.h).
//
// One recursive lock serialises the device's own calls, as a multithreaded Direct3D device
// does; resources lock their own storage, so filling a texture on a worker thread does not wait
// for the drawing thread. Lock order: device, then resource storage.
// Not implemented: pixel shaders, state blocks, clip planes, palettes,
// cube and volume textures, extra swap chains and render-target switching.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/direct3d.h"
#include "platform/d3d8/resource.h"

namespace plat::d3d8 {

std::unique_ptr<Backend> MakeBackend(const BackendParams& params);
class ReleaseLater;

class Device final : public IDirect3DDevice8 {
public:
  Device(Direct3D* direct3d, const D3DDEVICE_CREATION_PARAMETERS& creation,
         const D3DPRESENT_PARAMETERS& presentation, std::unique_ptr<Backend> backend);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Hands the starting state to the backend; the creation fails with its error.
  HRESULT Initialize();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT TestCooperativeLevel() override;
  HRESULT GetDirect3D(IDirect3D8** direct3d) override;
  HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
  BOOL ShowCursor(BOOL show) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const void* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** backBufferSurface) override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture8** texture) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** vertexBuffer) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer8** indexBuffer) override;
  HRESULT CopyRects(IDirect3DSurface8* sourceSurface, const RECT* sourceRects, UINT rectCount,
                    IDirect3DSurface8* destinationSurface, const POINT* destPoints) override;

  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL8* material) override;
  HRESULT GetMaterial(D3DMATERIAL8* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                               UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT vertexStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT vertexStride) override;

  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT GetVertexShader(DWORD* handle) override;
  HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer8* streamData, UINT stride) override;
  HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer8** streamData, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer8* indexData, UINT baseVertexIndex) override;
  HRESULT GetIndices(IDirect3DIndexBuffer8** indexData, UINT* baseVertexIndex) override;
  HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override;
  HRESULT DeleteVertexShader(DWORD handle) override;
  HRESULT SetVertexShaderConstant(DWORD reg, const void* constantData, DWORD constantCount) override;
  HRESULT GetVertexShaderConstant(DWORD reg, void* constantData, DWORD constantCount) override;

  // For the resources of this device.
  ResourceId RegisterResource(D3DPOOL pool);
  void UnregisterResource(ResourceId id, D3DPOOL pool);

  Backend* GetBackend() { return m_backend.get(); }
  HRESULT SetCooperativeLevel(HRESULT level);
  void FailNextCreateTextures(UINT count, HRESULT code);
  HRESULT ReadBackBuffer(RgbaImage* image);

private:
  bool Lost() const { return m_cooperative != D3D_OK; }
  void MakeBackBuffers();
  // The binding's previous object goes to `dropped`.
  void BindTexture(DWORD stage, Texture* texture, ReleaseLater& dropped);
  void BindStream(UINT stream, VertexBuffer* buffer, UINT stride, ReleaseLater& dropped);
  void BindIndices(IndexBuffer* buffer, UINT baseVertexIndex, ReleaseLater& dropped);
  // Drops every binding and returns every state to its default.
  void ResetState(ReleaseLater& dropped);
  HRESULT CheckDrawable(D3DPRIMITIVETYPE type, UINT primitiveCount) const;
  // The streams a shader's declaration reads hold `vertices` from `first` (stream 0 with the FVF).
  HRESULT CheckStreams(ULONGLONG first, ULONGLONG vertices) const;
  void LoadConstants(DWORD reg, const float* values, DWORD count);
  HRESULT Submit(const DrawCall& call);

  std::recursive_mutex m_lock;
  std::atomic<ULONG> m_refs{1};
  Direct3D* const m_direct3d;
  const D3DDEVICE_CREATION_PARAMETERS m_creation;
  D3DPRESENT_PARAMETERS m_presentation;
  std::unique_ptr<Backend> m_backend;
  DeviceState m_state;
  std::vector<std::unique_ptr<Surface>> m_backBuffers;
  HRESULT m_cooperative = D3D_OK;
  ResourceId m_nextId = 1;
  UINT m_defaultPoolResources = 0;
  std::map<DWORD, std::shared_ptr<const VertexShaderCode>> m_shaders;
  DWORD m_nextShader = 1;  // handles are odd and never given twice
  UINT m_failTextures = 0;
  HRESULT m_failTexturesCode = D3D_OK;
};

}  // namespace plat::d3d8
