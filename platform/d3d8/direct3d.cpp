/*
 * Answers an application's questions about the single adapter and creates devices for it. The
 * query methods hold no state of their own: they test their arguments against the display
 * configuration, the format predicates and the fixed capability record. CreateDevice is where
 * these come together: it checks the behavior flags, passes a copy of the presentation parameters
 * through CheckPresentation, makes a backend from them, hands that to a new Device and initializes
 * it. The caller's parameters are updated only once all of that has succeeded.
 */
#include "platform/d3d8/direct3d.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/config.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/format.h"
#include "platform/d3d8/vertex_shader.h"

namespace plat::d3d8 {
namespace {

// Reported in the caps and returned by MaxTextureSide, so changing it here keeps the advertised
// and the enforced limit equal.
constexpr UINT kMaxTextureSide = 2048;
// Also bounds a windowed back buffer, which may therefore be wider than the largest texture.
constexpr UINT kMaxOffscreenSide = 16384;

// The alpha twin of a display format may serve as its back buffer.
bool BackBufferSuits(D3DFORMAT display, D3DFORMAT backBuffer) {
  // The argument order matters: an X8R8G8B8 display accepts an A8R8G8B8 back buffer, but an R5G6B5
  // display refuses X1R5G5B5 although both have 16 bits. D3DFMT_UNKNOWN fails here, so a caller
  // that allows it must resolve it first.
  if (!IsBackBufferFormat(backBuffer)) return false;
  return backBuffer == display || (display == D3DFMT_X8R8G8B8 && backBuffer == D3DFMT_A8R8G8B8) ||
         (display == D3DFMT_X1R5G5B5 && backBuffer == D3DFMT_A1R5G5B5);
}

bool IsModeFormat(const DisplayConfig& config, D3DFORMAT format) {
  return std::any_of(config.modes.begin(), config.modes.end(),
                     [&](const D3DDISPLAYMODE& mode) { return mode.Format == format; });
}

void CopyText(char (&target)[MAX_DEVICE_IDENTIFIER_STRING], const std::string& text) {
  // Longer text is cut so that the terminator still fits. Bytes after the terminator are not
  // touched, which is why GetAdapterIdentifier clears the record before copying.
  const std::size_t n = std::min<std::size_t>(text.size(), MAX_DEVICE_IDENTIFIER_STRING - 1);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

}  // namespace

D3DCAPS8 AdapterCaps() {
  D3DCAPS8 caps;
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.AdapterOrdinal = D3DADAPTER_DEFAULT;
  // The dynamic-texture bit goes with CheckDeviceFormat, which accepts D3DUSAGE_DYNAMIC for
  // textures; change both together.
  caps.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES;
  caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  // No hardware transform and lighting, no pure device: the system stays on software vertex
  // processing and the fixed-function paths.
  caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                 D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                 D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                 D3DDEVCAPS_HWRASTERIZATION;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
  caps.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_MIPMAPLODBIAS |
                    D3DPRASTERCAPS_ZBIAS;
  caps.ZCmpCaps = 0xFF;
  caps.AlphaCmpCaps = 0xFF;
  caps.SrcBlendCaps = 0x1FFF;
  caps.DestBlendCaps = 0x1FFF;
  caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                   D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
  // Neither the POW2 nor the SQUAREONLY bit is set, which tells an application that texture sides
  // need be neither powers of two nor equal.
  caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
  caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_INDEPENDENTUV;
  caps.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP |
                  D3DLINECAPS_FOG;
  caps.MaxTextureWidth = kMaxTextureSide;
  caps.MaxTextureHeight = kMaxTextureSide;
  caps.MaxTextureRepeat = 8192;
  caps.MaxTextureAspectRatio = kMaxTextureSide;
  // One means no anisotropic filtering, in line with the filter bits above, which offer only point
  // and linear.
  caps.MaxAnisotropy = 1;
  caps.MaxVertexW = 1e10f;
  caps.FVFCaps = 2;  // texture coordinate sets
  caps.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                       D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_SUBTRACT;
  caps.MaxTextureBlendStages = 2;
  caps.MaxSimultaneousTextures = 2;
  caps.VertexProcessingCaps = D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS;
  caps.MaxActiveLights = 8;
  caps.MaxPointSize = 64.0f;
  caps.MaxPrimitiveCount = kMaxPrimitiveCount;
  // A value above 0xFFFF announces 32-bit indices, matching the D3DFMT_INDEX32 that
  // CheckDeviceFormat accepts.
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = kStreamCount;
  caps.MaxStreamStride = kMaxStreamStride;
  // vs.1.1 runs translated to GLSL; there are no pixel shaders.
  caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
  caps.MaxVertexShaderConst = kVertexShaderConstants;
  return caps;
}

// A side of 4096 is refused for the default and managed pools but passes for system memory. The
// larger bound also applies to a pool value that is not recognized.
UINT MaxTextureSide(D3DPOOL pool) {
  return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED ? kMaxTextureSide : kMaxOffscreenSide;
}

// Edits its argument as it goes, so a failure can leave it partly filled in: an oversized window,
// for one, is refused after its format has been replaced. Pass a copy, as CreateDevice does, when
// the original must survive a failure.
HRESULT CheckPresentation(D3DPRESENT_PARAMETERS& presentation) {
  // One copy serves the whole check, so format, size and mode are judged against the same
  // configuration.
  const DisplayConfig config = GetDisplayConfig();
  if (presentation.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) return D3DERR_INVALIDCALL;
  if (presentation.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  // The range test relies on the swap effects being consecutive values. They start at 1, so a
  // zeroed parameter record fails here.
  if (presentation.SwapEffect < D3DSWAPEFFECT_DISCARD || presentation.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) {
    return D3DERR_INVALIDCALL;
  }
  // The depth format counts only when the automatic surface is requested; otherwise it may hold
  // anything.
  if (presentation.EnableAutoDepthStencil && !IsDepthFormat(presentation.AutoDepthStencilFormat)) {
    return D3DERR_INVALIDCALL;
  }
  if (presentation.Windowed) {
    // In a window, an unknown format means the desktop's. On an X8R8G8B8 desktop, unknown becomes
    // X8R8G8B8, A8R8G8B8 stays as it is, and R5G6B5 is refused.
    D3DFORMAT format = presentation.BackBufferFormat;
    if (format == D3DFMT_UNKNOWN) format = config.desktop.Format;
    if (!BackBufferSuits(config.desktop.Format, format)) return D3DERR_INVALIDCALL;
    presentation.BackBufferFormat = format;
    // Width and height are filled in separately: 640 by 0 on a 1024 by 768 desktop becomes 640 by
    // 768.
    if (presentation.BackBufferWidth == 0) presentation.BackBufferWidth = config.desktop.Width;
    if (presentation.BackBufferHeight == 0) presentation.BackBufferHeight = config.desktop.Height;
    if (presentation.BackBufferWidth > kMaxOffscreenSide || presentation.BackBufferHeight > kMaxOffscreenSide) {
      return D3DERR_INVALIDCALL;
    }
  } else {
    // Full screen gets no defaults for size or format: a zero width or an unknown format has to
    // match a listed mode like any other value, and so normally fails. Only the refresh rate may
    // be left open; 75 Hz, if asked for, needs a mode of that size and format listed at 75.
    const bool listed = std::any_of(config.modes.begin(), config.modes.end(), [&](const D3DDISPLAYMODE& mode) {
      return mode.Width == presentation.BackBufferWidth && mode.Height == presentation.BackBufferHeight &&
             mode.Format == presentation.BackBufferFormat &&
             (presentation.FullScreen_RefreshRateInHz == D3DPRESENT_RATE_DEFAULT ||
              presentation.FullScreen_RefreshRateInHz == mode.RefreshRate);
    });
    if (!listed || !IsDisplayFormat(presentation.BackBufferFormat)) return D3DERR_INVALIDCALL;
  }
  if (presentation.BackBufferCount == 0) presentation.BackBufferCount = 1;
  return D3D_OK;
}

HRESULT Direct3D::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3D8) {
    // The reference is taken on the caller's behalf, who must release it. For an unknown interface
    // the output is nulled instead, so no stale pointer stays behind.
    AddRef();
    *object = static_cast<IDirect3D8*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Direct3D::AddRef() { return m_refs.fetch_add(1) + 1; }

ULONG Direct3D::Release() {
  // The result comes from the atomic operation itself and not from reading m_refs again: once this
  // reference is gone, another thread may drop the last one and delete the object.
  const ULONG left = m_refs.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* identifier) {
  if (adapter != D3DADAPTER_DEFAULT || identifier == nullptr) return D3DERR_INVALIDCALL;
  const DisplayConfig config = GetDisplayConfig();
  *identifier = D3DADAPTER_IDENTIFIER8{};
  CopyText(identifier->Driver, config.driver);
  CopyText(identifier->Description, config.description);
  // A constant, so an application that compares identifiers between runs sees the same adapter.
  identifier->DeviceIdentifier = GUID{0x56454B38, 0x0002, 0x0001, {0x8D, 0x3D, 0, 0, 0, 0, 0, 0x01}};
  return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter) {
  // The return type has no room for an error, so an unknown adapter simply has no modes.
  if (adapter != D3DADAPTER_DEFAULT) return 0;
  return static_cast<UINT>(GetDisplayConfig().modes.size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) {
  if (adapter != D3DADAPTER_DEFAULT || displayMode == nullptr) return D3DERR_INVALIDCALL;
  const DisplayConfig config = GetDisplayConfig();
  // Valid indices run from 0 to the count less one. The bound is checked on the same copy that is
  // read below, so a count the application fetched earlier is not relied on.
  if (mode >= config.modes.size()) return D3DERR_INVALIDCALL;
  *displayMode = config.modes[mode];
  return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) {
  if (adapter != D3DADAPTER_DEFAULT || displayMode == nullptr) return D3DERR_INVALIDCALL;
  *displayMode = GetDisplayConfig().desktop;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) {
  if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  const DisplayConfig config = GetDisplayConfig();
  if (!IsDisplayFormat(displayFormat)) return D3DERR_NOTAVAILABLE;
  // The conditional operator binds loosest, so the && belongs to the full-screen branch alone. A
  // window needs exactly the desktop format; full screen takes the format of any listed mode or of
  // the desktop.
  if (windowed ? displayFormat != config.desktop.Format
               : !IsModeFormat(config, displayFormat) && displayFormat != config.desktop.Format) {
    return D3DERR_NOTAVAILABLE;
  }
  return BackBufferSuits(displayFormat, backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
  if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  bool available = false;
  switch (resourceType) {
    case D3DRTYPE_TEXTURE:
      // Dynamic is the only usage a texture may have, so asking for a render-target or depth
      // texture is answered with "not available".
      available = (usage & ~D3DUSAGE_DYNAMIC) == 0 && FindTextureFormat(checkFormat) != nullptr;
      break;
    case D3DRTYPE_SURFACE:
      // Each branch removes its own usage bit and requires nothing to be left. With depth-stencil
      // (2) and render target (1) both set, usage is 3, the first branch leaves 1, and the
      // combination is refused.
      if (usage & D3DUSAGE_DEPTHSTENCIL) {
        available = (usage & ~D3DUSAGE_DEPTHSTENCIL) == 0 && IsDepthFormat(checkFormat);
      } else if (usage & D3DUSAGE_RENDERTARGET) {
        available = (usage & ~D3DUSAGE_RENDERTARGET) == 0 && IsBackBufferFormat(checkFormat);
      } else {
        available = usage == 0 && FindTextureFormat(checkFormat) != nullptr;
      }
      break;
    case D3DRTYPE_VERTEXBUFFER: available = checkFormat == D3DFMT_VERTEXDATA; break;
    case D3DRTYPE_INDEXBUFFER:
      available = checkFormat == D3DFMT_INDEX16 || checkFormat == D3DFMT_INDEX32;
      break;
    // Cube textures, volumes and other resource types keep the initial false.
    default: break;
  }
  return available ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSampleType) {
  if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  if (!IsBackBufferFormat(surfaceFormat) && !IsDepthFormat(surfaceFormat)) return D3DERR_NOTAVAILABLE;
  return multiSampleType == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
  if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  // Depth and color are tested independently, so a 16-bit R5G6B5 target pairs with a D24S8
  // surface.
  return IsBackBufferFormat(renderTargetFormat) && IsDepthFormat(depthStencilFormat) ? D3D_OK
                                                                                     : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
  if (adapter != D3DADAPTER_DEFAULT || caps == nullptr) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) {
    // No reference rasterizer: leave nothing for a caller that reads the record anyway.
    *caps = D3DCAPS8{};
    caps->DeviceType = type;
    return D3DERR_NOTAVAILABLE;
  }
  *caps = AdapterCaps();
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice8** returnedDevice) {
  if (returnedDevice == nullptr || presentationParameters == nullptr) return D3DERR_INVALIDCALL;
  *returnedDevice = nullptr;
  if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // The mask isolates the three processing flags, which must come down to software alone: setting
  // none of them, or software together with hardware, is refused.
  const DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
  // Hardware or mixed processing needs transform and lighting the device does not offer.
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING || (behaviorFlags & D3DCREATE_PUREDEVICE) != 0) {
    return D3DERR_INVALIDCALL;
  }
  // Defaults are filled into a copy, so the caller's record keeps its values on every failure and
  // receives the completed ones on success.
  D3DPRESENT_PARAMETERS presentation = *presentationParameters;
  if (const HRESULT hr = CheckPresentation(presentation); FAILED(hr)) return hr;

  BackendParams params{presentation, focusWindow, behaviorFlags};
  // Ownership moves into the Device below. If constructing that runs out of memory, the unique_ptr
  // holding the backend at that moment frees it.
  std::unique_ptr<Backend> backend = MakeBackend(params);
  if (!backend) return D3DERR_NOTAVAILABLE;
  Device* device = nullptr;
  try {
    device = new Device(this, D3DDEVICE_CREATION_PARAMETERS{adapter, type, focusWindow, behaviorFlags},
                        presentation, std::move(backend));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (const HRESULT hr = device->Initialize(); FAILED(hr)) {
    // Given up through its reference count, like any COM object, instead of being deleted
    // directly.
    device->Release();
    return hr;
  }
  *presentationParameters = presentation;
  *returnedDevice = device;
  return D3D_OK;
}

}  // namespace plat::d3d8

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  // The version must match exactly. The new object starts with a count of one, which belongs to
  // the caller.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new plat::d3d8::Direct3D();
}
