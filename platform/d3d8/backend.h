// The seam between the device and what draws for it.
//
// The device keeps every state and resource itself, checks each call, and drops a state change
// that sets the value already in place. A backend hears of the changes that remain and receives
// clears, scene brackets, draws and presents, always under the device's lock and in call order;
// draws come on the thread that issues them (the drawing thread). A backend reads pixels and
// vertices from the resources at draw time (Texture::ReadLevel and friends), so textures filled
// on other threads reach it there. Resource destruction is reported from whichever thread
// released the last reference.
//
// Backends: the recording backend (device_record.h), the default, logs what it hears; the
// OpenGL backend (device_gl.h) draws.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/resource.h"
#include "platform/d3d8/rgba_image.h"
#include "platform/d3d8/vertex_shader.h"

namespace plat::d3d8 {

inline constexpr DWORD kRenderStateCount = 256;
inline constexpr DWORD kStageCount = 8;
inline constexpr DWORD kStageStateCount = 29;
inline constexpr DWORD kTransformCount = 512;  // D3DTS_WORLDMATRIX(255) is the last
inline constexpr UINT kStreamCount = 8;

struct StreamSource {
  VertexBuffer* buffer = nullptr;
  UINT stride = 0;
};

struct LightSlot {
  D3DLIGHT8 light;
  bool enabled = false;
};

// Everything a draw depends on. Resource pointers stay valid while bound: the device holds a
// reference on each.
struct DeviceState {
  std::array<DWORD, kRenderStateCount> renderStates{};
  std::array<std::array<DWORD, kStageStateCount>, kStageCount> stageStates{};
  std::array<Texture*, kStageCount> textures{};
  std::array<D3DMATRIX, kTransformCount> transforms{};  // indexed by D3DTRANSFORMSTATETYPE
  D3DVIEWPORT8 viewport;
  D3DMATERIAL8 material;
  std::map<DWORD, LightSlot> lights;
  DWORD vertexShader = 0;  // a flexible vertex format code, or an odd shader handle
  const VertexShaderCode* shader = nullptr;  // the program of a shader handle
  std::array<float, 4 * kVertexShaderConstants> shaderConstants{};
  std::array<StreamSource, kStreamCount> streams{};
  IndexBuffer* indices = nullptr;
  UINT baseVertexIndex = 0;
  bool inScene = false;
  bool cursorVisible = false;
};

// The starting values of a device with these presentation parameters.
DeviceState DefaultDeviceState(const D3DPRESENT_PARAMETERS& presentation);
bool IsTransformType(D3DTRANSFORMSTATETYPE type);

struct DrawCall {
  enum class Kind { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP };
  Kind kind = Kind::Primitive;
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  UINT startVertex = 0;  // Primitive
  UINT minIndex = 0;     // the indexed forms
  UINT numVertices = 0;
  UINT startIndex = 0;
  // The user-pointer forms carry their data; the others draw from the state's stream 0 and indices.
  const void* vertexData = nullptr;
  UINT vertexStride = 0;
  const void* indexData = nullptr;
  D3DFORMAT indexFormat = D3DFMT_INDEX16;
};

class Backend {
public:
  virtual ~Backend() = default;

  // At device creation, and after each Reset with the state back at its defaults. A failure
  // fails the creation or the reset.
  virtual HRESULT Initialize(const D3DPRESENT_PARAMETERS& presentation, const DeviceState& state) = 0;
  virtual HRESULT Reset(const D3DPRESENT_PARAMETERS& presentation, const DeviceState& state) = 0;

  // State changes, each only when the value differs from the one in place.
  virtual void OnRenderState(D3DRENDERSTATETYPE, DWORD) {}
  virtual void OnTextureStageState(DWORD /*stage*/, D3DTEXTURESTAGESTATETYPE, DWORD) {}
  virtual void OnTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX&) {}
  virtual void OnViewport(const D3DVIEWPORT8&) {}
  virtual void OnMaterial(const D3DMATERIAL8&) {}
  virtual void OnLight(DWORD /*index*/, const D3DLIGHT8&) {}
  virtual void OnLightEnable(DWORD /*index*/, bool) {}
  virtual void OnTexture(DWORD /*stage*/, Texture*) {}
  virtual void OnVertexShader(DWORD /*fvfOrHandle*/) {}
  // Registers reg..reg+count-1 of the shader constants changed.
  virtual void OnVertexShaderConstant(DWORD /*reg*/, DWORD /*count*/) {}
  virtual void OnStreamSource(UINT /*stream*/, VertexBuffer*, UINT /*stride*/) {}
  virtual void OnIndices(IndexBuffer*, UINT /*baseVertexIndex*/) {}

  // Not called while the device is lost; the device answers those calls itself.
  virtual HRESULT Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                        float z, DWORD stencil) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT Draw(const DeviceState& state, const DrawCall& call) = 0;
  virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride) = 0;

  // A texture or buffer is gone; whatever the backend keeps for it may go too.
  virtual void OnResourceDestroyed(ResourceId) {}

  // The back buffer as it stands. Not called while the device is lost.
  virtual HRESULT ReadBackBuffer(RgbaImage* /*image*/) { return D3DERR_NOTAVAILABLE; }
};

struct BackendParams {
  D3DPRESENT_PARAMETERS presentation;
  HWND focusWindow = nullptr;
  DWORD behaviorFlags = 0;
};
// Null when no backend can be made here (the device creation then fails with D3DERR_NOTAVAILABLE).
using BackendFactory = std::function<std::unique_ptr<Backend>(const BackendParams&)>;

// The factory of devices created from now on; an empty one selects the recording backend.
void SetBackendFactory(BackendFactory factory);

// The backend of a device made by this layer; null for anything else.
Backend* GetBackend(IDirect3DDevice8* device);

// The back buffer of a device made by this layer, top row first. D3DERR_NOTAVAILABLE when its
// backend keeps no pixels (the recording one), D3DERR_DEVICELOST while the device is lost,
// D3DERR_INVALIDCALL for a device not made here.
HRESULT ReadBackBuffer(IDirect3DDevice8* device, RgbaImage* image);

// Test hook for device loss: from now on TestCooperativeLevel answers `level` (D3D_OK,
// D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET) until a Reset succeeds. D3DERR_INVALIDCALL for
// another code or a device not made here.
HRESULT SetCooperativeLevel(IDirect3DDevice8* device, HRESULT level);

// Test hook for running out of texture memory: the next `count` CreateTexture calls of the
// device fail with `code` (a failure code) before anything is made. D3DERR_INVALIDCALL for a
// success code or a device not made here.
HRESULT FailNextCreateTextures(IDirect3DDevice8* device, UINT count, HRESULT code);

}  // namespace plat::d3d8
