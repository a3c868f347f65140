/*
 * Implements a Direct3D 8 device as a state keeper in front of a Backend. Setters check their
 * arguments, store the value in m_state and tell the backend only when something changed; draws
 * are checked against that state and then handed over with it. m_lock guards the shared state, and
 * a binding holds a reference on its texture or buffer. Dropped references go into a ReleaseLater,
 * which has to be declared before the lock. The constructor builds the default state, Initialize
 * passes it to the backend, and Reset rebuilds it once default-pool resources and back buffers are
 * released. Free functions choose the backend for new devices and reach into a device for tests.
 */
#include "platform/d3d8/device.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "platform/d3d8/config.h"
#include "platform/d3d8/device_record.h"
#include "platform/d3d8/format.h"

namespace plat::d3d8 {
namespace {

// Usages a vertex or index buffer may carry.
constexpr DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING |
                                D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS | D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES;

// Creates a resource into `out`; running out of memory gives the pool's own error.
template <class Interface, class Make>
HRESULT CreateResource(Interface** out, D3DPOOL pool, Make make) {
  // Only std::bad_alloc is turned into an error code; another exception passes through to the
  // caller. `out` is written only when `make` succeeds, so after a failure it keeps the null that
  // the Create methods stored beforehand.
  try {
    *out = make();
  } catch (const std::bad_alloc&) {
    return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
  }
  return D3D_OK;
}

DWORD FloatBits(float value) { return std::bit_cast<DWORD>(value); }

D3DMATRIX Identity() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof m);
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Compares bit patterns, not values: 0.0f and -0.0f count as different, while a NaN equals itself
// if the bits match. That suits change detection, where a false difference costs just one extra
// backend call. T has to be plain data without padding.
template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The user-pointer draws give stream 0 only.
bool UserStreamFits(const VertexShaderCode* shader, UINT stride) {
  // No shader means the vertex layout comes from a format code, which reads a single stream, so
  // there is no declaration to compare with.
  if (shader == nullptr) return true;
  const VertexDeclaration& declaration = shader->declaration;
  // Starts at 1 because stream 0 is the one the caller's pointer feeds; a declaration that reads a
  // further stream would find no data there.
  for (UINT s = 1; s < kDeclarationStreams; ++s) {
    if (declaration.streamUsed[s]) return false;
  }
  // The stride may exceed what the declaration reads, as with a 32-byte vertex of which 24 bytes
  // are used, but it may not be smaller, or neighbouring vertices would overlap.
  return declaration.streamUsed[0] && stride >= declaration.streamSize[0];
}

// Guards the indexing of stageStates. The enumeration has a hole: D3DTSS_TEXCOORDINDEX is 11 and
// D3DTSS_ADDRESSU is 13, so 12 lies inside the range without naming a state.
bool IsStageStateType(D3DTEXTURESTAGESTATETYPE type) {
  return type >= D3DTSS_COLOROP && type <= D3DTSS_RESULTARG && type != 12;
}

// The mutex lives inside the function and is built on first use, so it is ready even if another
// file's static initializer selects a factory.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

// Returns the shared slot itself, so hold FactoryLock() for as long as the reference is used.
BackendFactory& Factory() {
  static BackendFactory factory;
  return factory;
}

}  // namespace

// References a call drops are released once the device's lock is gone: the last one may end
// the device itself. Declared before the lock, so it runs after the lock's release.
class ReleaseLater {
public:
  ReleaseLater() = default;
  // A copy would release the same references a second time.
  ReleaseLater(const ReleaseLater&) = delete;
  ReleaseLater& operator=(const ReleaseLater&) = delete;
  // The two slots may be empty and need the null test; m_more receives only non-null pointers,
  // because Add filters them first.
  ~ReleaseLater() {
    for (IUnknown* object : m_few) {
      if (object != nullptr) object->Release();
    }
    for (IUnknown* object : m_more) object->Release();
  }
  // Takes over one reference from the caller, who must not release it again. Null is ignored, so a
  // binding that was empty can be passed in unchecked. The first two objects go into the fixed
  // slots and the third and later ones into the vector.
  void Add(IUnknown* object) {
    if (object == nullptr) return;
    for (IUnknown*& slot : m_few) {
      if (slot == nullptr) {
        slot = object;
        return;
      }
    }
    m_more.push_back(object);
  }

private:
  // A binding call drops one object at most, and drawing makes many of them: those take no
  // allocation. Only a reset drops more.
  std::array<IUnknown*, 2> m_few{};
  std::vector<IUnknown*> m_more;
};

// ---- defaults ----

bool IsTransformType(D3DTRANSFORMSTATETYPE type) {
  // Used before a type indexes m_state.transforms. The valid values are not contiguous: view and
  // projection, then the eight texture matrices, then the world matrices from D3DTS_WORLD up to
  // the size of the table. Numbers in the gaps are refused.
  return type == D3DTS_VIEW || type == D3DTS_PROJECTION || (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) ||
         (type >= D3DTS_WORLD && type < kTransformCount);
}

// Builds the state a device has after creation and after a reset. Fields not assigned here keep
// the initial values DeviceState gives them. The presentation parameters must already hold their
// final sizes, since the viewport is taken from them.
DeviceState DefaultDeviceState(const D3DPRESENT_PARAMETERS& presentation) {
  DeviceState state;
  auto& rs = state.renderStates;
  // Depth testing starts on only if the device makes its own depth buffer; without one there is
  // nothing to test against.
  rs[D3DRS_ZENABLE] = presentation.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_VERTEXBLEND] = D3DVBF_DISABLE;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_PATCHEDGESTYLE] = D3DPATCHEDGE_DISCRETE;
  rs[D3DRS_PATCHSEGMENTS] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  // One bit for each of red, green, blue and alpha, so all four channels are written.
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONORDER] = D3DORDER_CUBIC;
  rs[D3DRS_NORMALORDER] = D3DORDER_LINEAR;

  for (DWORD stage = 0; stage < kStageCount; ++stage) {
    auto& ts = state.stageStates[stage];
    // A disabled colour operation ends the texture cascade, so by default stage 0 multiplies
    // texture and current colour and the stages from 1 on do nothing.
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage reads the texture coordinate set with its own number: stage 3 uses set 3.
    ts[D3DTSS_TEXCOORDINDEX] = stage;
    ts[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    ts[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    ts[D3DTSS_MAXANISOTROPY] = 1;
    ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  // Fills the whole table, including the slots in the gaps that IsTransformType refuses.
  state.transforms.fill(Identity());
  state.viewport = D3DVIEWPORT8{0, 0, presentation.BackBufferWidth, presentation.BackBufferHeight, 0.0f, 1.0f};
  return state;
}

// ---- backend selection and test hooks ----

void SetBackendFactory(BackendFactory factory) {
  // Affects only backends made later; a device keeps the one it was built with. An empty factory
  // brings back the RecordingBackend.
  std::scoped_lock lock(FactoryLock());
  Factory() = std::move(factory);
}

std::unique_ptr<Backend> MakeBackend(const BackendParams& params) {
  BackendFactory factory;
  {
    // The factory is copied under the lock but called after it is released. The mutex is not
    // recursive, so a factory that itself called SetBackendFactory would otherwise block forever.
    std::scoped_lock lock(FactoryLock());
    factory = Factory();
  }
  if (!factory) return std::make_unique<RecordingBackend>();
  return factory(params);
}

// The cast gives null both for a null pointer and for a device of another implementation. The
// device keeps ownership of the backend, so the pointer is good only while the device lives.
Backend* GetBackend(IDirect3DDevice8* device) {
  auto* ours = dynamic_cast<Device*>(device);
  return ours != nullptr ? ours->GetBackend() : nullptr;
}

HRESULT SetCooperativeLevel(IDirect3DDevice8* device, HRESULT level) {
  auto* ours = dynamic_cast<Device*>(device);
  return ours != nullptr ? ours->SetCooperativeLevel(level) : D3DERR_INVALIDCALL;
}

HRESULT FailNextCreateTextures(IDirect3DDevice8* device, UINT count, HRESULT code) {
  auto* ours = dynamic_cast<Device*>(device);
  // A success code is refused: CreateTexture would return it together with a null texture, and its
  // caller would take the call as having worked.
  if (ours == nullptr || SUCCEEDED(code)) return D3DERR_INVALIDCALL;
  ours->FailNextCreateTextures(count, code);
  return D3D_OK;
}

HRESULT ReadBackBuffer(IDirect3DDevice8* device, RgbaImage* image) {
  auto* ours = dynamic_cast<Device*>(device);
  if (ours == nullptr || image == nullptr) return D3DERR_INVALIDCALL;
  return ours->ReadBackBuffer(image);
}

// ---- Device ----

Device::Device(Direct3D* direct3d, const D3DDEVICE_CREATION_PARAMETERS& creation,
               const D3DPRESENT_PARAMETERS& presentation, std::unique_ptr<Backend> backend)
    : m_direct3d(direct3d),
      m_creation(creation),
      m_presentation(presentation),
      m_backend(std::move(backend)),
      m_state(DefaultDeviceState(presentation)) {
  // Keeps the parent object alive for as long as the device; the destructor gives this reference
  // back.
  m_direct3d->AddRef();
  MakeBackBuffers();
}

Device::~Device() {
  // Every resource holds a reference, so none is left and nothing is bound any more.
  m_backBuffers.clear();
  // Goes after the back buffers, because UnregisterResource reports a resource's end to m_backend.
  // The parent's reference is released last.
  m_backend.reset();
  m_direct3d->Release();
}

// Separate from the constructor so that a backend failure can be returned as an HRESULT. The
// backend receives the complete default state here; afterwards it hears of single changes.
HRESULT Device::Initialize() {
  std::scoped_lock lock(m_lock);
  return m_backend->Initialize(m_presentation, m_state);
}

// Replaces the back buffer surfaces with new ones described by m_presentation, which must
// therefore be updated first. Clearing the list destroys the old surfaces, so no caller may still
// hold one; Reset checks that before it comes here.
void Device::MakeBackBuffers() {
  m_backBuffers.clear();
  D3DSURFACE_DESC desc;
  desc.Format = m_presentation.BackBufferFormat;
  desc.Type = D3DRTYPE_SURFACE;
  desc.Usage = D3DUSAGE_RENDERTARGET;
  desc.Pool = D3DPOOL_DEFAULT;
  desc.Size = RowPitch(desc.Format, m_presentation.BackBufferWidth) * m_presentation.BackBufferHeight;
  desc.Width = m_presentation.BackBufferWidth;
  desc.Height = m_presentation.BackBufferHeight;
  for (UINT i = 0; i < m_presentation.BackBufferCount; ++i) {
    m_backBuffers.push_back(std::make_unique<Surface>(this, desc));
  }
}

// Answers to IUnknown and IDirect3DDevice8 with the same pointer and a new reference. For another
// id the output is set to null, so the caller isn't left with an old value.
HRESULT Device::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice8) {
    AddRef();
    *object = static_cast<IDirect3DDevice8*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::AddRef() { return m_refs.fetch_add(1) + 1; }

ULONG Device::Release() {
  // The count is taken from the result of the atomic subtraction, not read again: with two threads
  // releasing at once, only one of them sees 0 and deletes. After the delete only the local `left`
  // may be touched.
  const ULONG left = m_refs.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

// Hands out the next id and counts default-pool resources for Reset. Ids simply go up and aren't
// given out again when a resource ends, so the backend can't mistake a new resource for an old
// one.
ResourceId Device::RegisterResource(D3DPOOL pool) {
  std::scoped_lock lock(m_lock);
  if (pool == D3DPOOL_DEFAULT) ++m_defaultPoolResources;
  return m_nextId++;
}

// The pool must be the one given to RegisterResource, or the default-pool count drifts and Reset
// refuses or accepts wrongly. It takes m_lock and calls the backend, so it has to run before the
// destructor drops m_backend.
void Device::UnregisterResource(ResourceId id, D3DPOOL pool) {
  std::scoped_lock lock(m_lock);
  if (pool == D3DPOOL_DEFAULT) --m_defaultPoolResources;
  m_backend->OnResourceDestroyed(id);
}

// Arms CreateTexture to fail: with a count of 2 the next two calls return `code` and the third
// runs normally. A new call replaces what is left of the old count, and 0 switches it off.
void Device::FailNextCreateTextures(UINT count, HRESULT code) {
  std::lock_guard lock(m_lock);
  m_failTextures = count;
  m_failTexturesCode = code;
}

// Sets the level that TestCooperativeLevel reports, limited to the three codes a device can be in.
// Nothing else changes here: state and bindings stay until Reset.
HRESULT Device::SetCooperativeLevel(HRESULT level) {
  if (level != D3D_OK && level != D3DERR_DEVICELOST && level != D3DERR_DEVICENOTRESET) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  m_cooperative = level;
  return D3D_OK;
}

HRESULT Device::ReadBackBuffer(RgbaImage* image) {
  std::scoped_lock lock(m_lock);
  if (Lost()) return D3DERR_DEVICELOST;
  return m_backend->ReadBackBuffer(image);
}

HRESULT Device::TestCooperativeLevel() {
  std::scoped_lock lock(m_lock);
  return m_cooperative;
}

HRESULT Device::GetDirect3D(IDirect3D8** direct3d) {
  if (direct3d == nullptr) return D3DERR_INVALIDCALL;
  m_direct3d->AddRef();
  *direct3d = m_direct3d;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps) {
  if (caps == nullptr) return D3DERR_INVALIDCALL;
  *caps = AdapterCaps();
  return D3D_OK;
}

// Windowed, the answer is the desktop mode; full screen, it is built from the back buffer's size
// and format.
HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode) {
  if (mode == nullptr) return D3DERR_INVALIDCALL;
  const DisplayConfig config = GetDisplayConfig();
  std::scoped_lock lock(m_lock);
  if (m_presentation.Windowed) {
    *mode = config.desktop;
    return D3D_OK;
  }
  *mode = D3DDISPLAYMODE{m_presentation.BackBufferWidth, m_presentation.BackBufferHeight,
                         m_presentation.FullScreen_RefreshRateInHz, m_presentation.BackBufferFormat};
  // The application may have left the rate open. The first listed mode with the same width, height
  // and format then supplies it; if none matches, the default value stays in the result.
  if (mode->RefreshRate == D3DPRESENT_RATE_DEFAULT) {
    for (const D3DDISPLAYMODE& listed : config.modes) {
      if (listed.Width == mode->Width && listed.Height == mode->Height && listed.Format == mode->Format) {
        mode->RefreshRate = listed.RefreshRate;
        break;
      }
    }
  }
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
  if (parameters == nullptr) return D3DERR_INVALIDCALL;
  *parameters = m_creation;
  // Read without the lock, since m_creation is set in the constructor and the methods here do not
  // write it.
  return D3D_OK;
}

// Returns the previous visibility, not an error code. Only the flag in m_state changes; the
// backend gets no call.
BOOL Device::ShowCursor(BOOL show) {
  std::scoped_lock lock(m_lock);
  const BOOL previous = m_state.cursorVisible ? TRUE : FALSE;
  m_state.cursorVisible = show != FALSE;
  return previous;
}

// Puts the defaults back, using m_presentation, so the new parameters must be stored first. The
// caller holds m_lock.
void Device::ResetState(ReleaseLater& dropped) {
  // The state holds plain pointers whose references were added by the Bind methods. They are
  // collected before the assignment below overwrites them, or those references would never be
  // released.
  for (Texture* texture : m_state.textures) dropped.Add(texture);
  for (const StreamSource& stream : m_state.streams) dropped.Add(stream.buffer);
  dropped.Add(m_state.indices);
  // Shader constants, like the shaders, outlive a reset.
  const auto constants = m_state.shaderConstants;
  m_state = DefaultDeviceState(m_presentation);
  m_state.shaderConstants = constants;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
  if (presentationParameters == nullptr) return D3DERR_INVALIDCALL;
  // Declared before the lock, and so destroyed after it: the releases in its destructor can end
  // resources, which call back into UnregisterResource.
  ReleaseLater dropped;
  std::scoped_lock lock(m_lock);
  // A lost device can't be reset yet. The level must first change to D3DERR_DEVICENOTRESET, which
  // callers see through TestCooperativeLevel.
  if (m_cooperative == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  // Works on a copy, so a reset that fails leaves the caller's structure as it was; it is written
  // back only at the end.
  D3DPRESENT_PARAMETERS presentation = *presentationParameters;
  if (const HRESULT hr = CheckPresentation(presentation); FAILED(hr)) return hr;
  bool backBufferHeld = false;
  // The device owns the back buffers itself, so a count other than 0 means that someone outside
  // still holds one from GetBackBuffer.
  for (const auto& surface : m_backBuffers) backBufferHeld = backBufferHeld || surface->References() != 0;
  // Runs before any state is changed, so a refused reset keeps the old presentation and bindings.
  // A default-pool texture that is still bound counts too, because bindings are dropped only in
  // ResetState below; the caller has to unbind it first.
  if (m_defaultPoolResources != 0 || backBufferHeld) {
    // Default-pool objects cannot survive the reset; the caller releases them and resets again.
    m_cooperative = D3DERR_DEVICENOTRESET;
    return D3DERR_INVALIDCALL;
  }
  // This order matters: both ResetState and MakeBackBuffers read m_presentation, and the backend
  // must be given the finished state.
  m_presentation = presentation;
  ResetState(dropped);
  MakeBackBuffers();
  if (const HRESULT hr = m_backend->Reset(m_presentation, m_state); FAILED(hr)) {
    // The old state is already gone at this point, so the device asks for another reset instead of
    // going back to its earlier level.
    m_cooperative = D3DERR_DEVICENOTRESET;
    return hr;
  }
  m_cooperative = D3D_OK;
  *presentationParameters = presentation;
  return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const void*) {
  std::scoped_lock lock(m_lock);
  if (Lost()) return D3DERR_DEVICELOST;
  return m_backend->Present(sourceRect, destRect, destWindowOverride);
}

// The caller receives a reference of its own and must release it, since Reset refuses to run while
// it is held. The index is checked under the lock because a reset may replace the list.
HRESULT Device::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** backBufferSurface) {
  if (backBufferSurface == nullptr || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  if (backBuffer >= m_backBuffers.size()) return D3DERR_INVALIDCALL;
  m_backBuffers[backBuffer]->AddRef();
  *backBufferSurface = m_backBuffers[backBuffer].get();
  return D3D_OK;
}

// ---- resources ----

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  {
    // The planned failure is used up before the arguments are checked, so a call with a bad size
    // consumes one too; a call with a null output pointer does not. The lock covers only the
    // counter and is gone before the texture is made.
    std::lock_guard lock(m_lock);
    if (m_failTextures > 0) {
      --m_failTextures;
      return m_failTexturesCode;
    }
  }
  if (pool > D3DPOOL_SCRATCH || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  if (width > MaxTextureSide(pool) || height > MaxTextureSide(pool)) return D3DERR_INVALIDCALL;
  if (FindTextureFormat(format) == nullptr) return D3DERR_INVALIDCALL;
  // Dynamic is the only usage accepted, and not together with the managed pool.
  if ((usage & ~D3DUSAGE_DYNAMIC) != 0 || ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED)) {
    return D3DERR_INVALIDCALL;
  }
  const UINT fullChain = FullChainLevels(width, height);
  // More levels than the size can be halved into are refused, while 0 asks for the full chain down
  // to 1x1.
  if (levels > fullChain) return D3DERR_INVALIDCALL;
  return CreateResource(texture, pool, [&] {
    return new Texture(this, width, height, levels == 0 ? fullChain : levels, usage, format, pool);
  });
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** vertexBuffer) {
  if (vertexBuffer == nullptr) return D3DERR_INVALIDCALL;
  *vertexBuffer = nullptr;
  // The comparison leaves out D3DPOOL_SCRATCH, which textures may use but buffers may not.
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM || (usage & ~kBufferUsages) != 0) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // A format code of 0 means the layout is left open and is not checked. Otherwise the code must
  // be valid and the buffer must hold at least one vertex: position plus diffuse colour takes 16
  // bytes, so a length of 15 is refused.
  if (fvf != 0 && (FvfVertexSize(fvf) == 0 || length < FvfVertexSize(fvf))) return D3DERR_INVALIDCALL;
  return CreateResource(vertexBuffer, pool, [&] { return new VertexBuffer(this, length, usage, fvf, pool); });
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** indexBuffer) {
  if (indexBuffer == nullptr) return D3DERR_INVALIDCALL;
  *indexBuffer = nullptr;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  // The buffer must hold at least one index, 4 bytes for 32-bit indices and 2 for 16-bit ones.
  if (length < (format == D3DFMT_INDEX32 ? 4u : 2u) || pool > D3DPOOL_SYSTEMMEM || (usage & ~kBufferUsages) != 0) {
    return D3DERR_INVALIDCALL;
  }
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  return CreateResource(indexBuffer, pool, [&] { return new IndexBuffer(this, length, usage, format, pool); });
}

// Copies between texture levels. The requested rectangles are first gathered into a list and
// passed to PixelStore::Copy in a single call. Source and destination must be different surfaces,
// but they may be two levels of the same texture.
HRESULT Device::CopyRects(IDirect3DSurface8* sourceSurface, const RECT* sourceRects, UINT rectCount,
                          IDirect3DSurface8* destinationSurface, const POINT* destPoints) {
  auto* source = dynamic_cast<Surface*>(sourceSurface);
  auto* destination = dynamic_cast<Surface*>(destinationSurface);
  if (source == nullptr || destination == nullptr || source == destination) return D3DERR_INVALIDCALL;
  Texture* from = source->Container();
  Texture* to = destination->Container();
  // A surface without a texture behind it has no pixel store to copy from or to, so it is refused,
  // as is a texture of another device.
  if (from == nullptr || to == nullptr || from->OwnerDevice() != this || to->OwnerDevice() != this) {
    return D3DERR_INVALIDCALL;
  }
  std::vector<PixelStore::CopyPiece> pieces;
  // No rectangles means the whole source level, placed at the first point or at the origin;
  // rectCount is then ignored.
  if (sourceRects == nullptr) {
    const RECT whole{0, 0, static_cast<LONG>(from->Pixels().Width(source->Level())),
                     static_cast<LONG>(from->Pixels().Height(source->Level()))};
    pieces.push_back({whole, destPoints != nullptr ? destPoints[0] : POINT{0, 0}});
  } else {
    if (rectCount == 0) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < rectCount; ++i) {
      const RECT& rect = sourceRects[i];
      // Without points a piece keeps its position: a rectangle from (8, 8) to (16, 16) lands at
      // (8, 8) in the destination.
      pieces.push_back({rect, destPoints != nullptr ? destPoints[i] : POINT{rect.left, rect.top}});
    }
  }
  return PixelStore::Copy(from->Pixels(), source->Level(), to->Pixels(), destination->Level(), pieces);
}

// ---- scene ----

HRESULT Device::BeginScene() {
  std::scoped_lock lock(m_lock);
  if (m_state.inScene) return D3DERR_INVALIDCALL;
  // The scene counts as open only once the backend has accepted it, so after a failure BeginScene
  // can be tried again.
  if (const HRESULT hr = m_backend->BeginScene(); FAILED(hr)) return hr;
  m_state.inScene = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  std::scoped_lock lock(m_lock);
  if (!m_state.inScene) return D3DERR_INVALIDCALL;
  // Cleared before the backend answers: even if its EndScene fails, the scene is closed here and a
  // new one may begin.
  m_state.inScene = false;
  return m_backend->EndScene();
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  // The depth test is written as a negated range so that a NaN, which fails both comparisons, is
  // refused as well.
  if ((count != 0 && rects == nullptr) || flags == 0 ||
      (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 || !(z >= 0.0f && z <= 1.0f)) {
    return D3DERR_INVALIDCALL;
  }
  std::scoped_lock lock(m_lock);
  const bool depth = m_presentation.EnableAutoDepthStencil != FALSE;
  // Clearing depth or stencil needs the automatic depth buffer, and stencil also needs a format
  // with stencil bits. These checks come before the one for a lost device, so wrong arguments give
  // an error in either case.
  if ((flags & D3DCLEAR_ZBUFFER) != 0 && !depth) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) != 0 && !(depth && HasStencil(m_presentation.AutoDepthStencilFormat))) {
    return D3DERR_INVALIDCALL;
  }
  if (Lost()) return D3D_OK;
  return m_backend->Clear(m_state, count, rects, flags, color, z, stencil);
}

// ---- state ----

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (matrix == nullptr || !IsTransformType(state)) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  D3DMATRIX& current = m_state.transforms[state];
  // An unchanged matrix is not reported, which spares the backend the redundant calls of
  // applications that set everything each frame.
  if (SameBytes(current, *matrix)) return D3D_OK;
  current = *matrix;
  m_backend->OnTransform(state, current);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (matrix == nullptr || !IsTransformType(state)) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  *matrix = m_state.transforms[state];
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (matrix == nullptr || !IsTransformType(state)) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  // The given matrix comes first: row vectors pass through it before the current transform.
  const D3DMATRIX current = m_state.transforms[state];
  // With a move by 1 along x given and a scale by 2 current, the last row becomes (2, 0, 0, 1):
  // the origin is first moved to 1 and then scaled to 2. Multiplying the other way round would
  // leave it at 1.
  D3DMATRIX product;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += matrix->m[row][k] * current.m[k][column];
      product.m[row][column] = sum;
    }
  }
  // SetTransform stores the product, compares it and notifies the backend. It locks m_lock again
  // while this method holds it, so the mutex must allow the same thread to lock it twice.
  return SetTransform(state, &product);
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* viewport) {
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  // Added in 64 bits because the sum can wrap in 32: X = 0xFFFFFFFF with a width of 2 would give 1
  // and pass the test below.
  const auto right = static_cast<ULONGLONG>(viewport->X) + viewport->Width;
  const auto bottom = static_cast<ULONGLONG>(viewport->Y) + viewport->Height;
  // The rectangle must be non-empty and lie inside the back buffer, and both depths must be from 0
  // to 1, which also shuts out NaN. MinZ and MaxZ are not compared with each other.
  if (viewport->Width == 0 || viewport->Height == 0 || right > m_presentation.BackBufferWidth ||
      bottom > m_presentation.BackBufferHeight || !(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f) ||
      !(viewport->MaxZ >= 0.0f && viewport->MaxZ <= 1.0f)) {
    return D3DERR_INVALIDCALL;
  }
  if (SameBytes(m_state.viewport, *viewport)) return D3D_OK;
  m_state.viewport = *viewport;
  m_backend->OnViewport(m_state.viewport);
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* viewport) {
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  *viewport = m_state.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* material) {
  if (material == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  if (SameBytes(m_state.material, *material)) return D3D_OK;
  m_state.material = *material;
  m_backend->OnMaterial(m_state.material);
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* material) {
  if (material == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  *material = m_state.material;
  return D3D_OK;
}

// Stores the light's values without touching whether it is enabled; that is LightEnable's part.
// Indices may be sparse, since lights live in a map.
HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
  if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) {
    return D3DERR_INVALIDCALL;
  }
  std::scoped_lock lock(m_lock);
  auto [slot, added] = m_state.lights.try_emplace(index);
  // A slot just created is always reported, even if its initial bytes happened to match, or the
  // backend would not learn that the light exists.
  if (!added && SameBytes(slot->second.light, *light)) return D3D_OK;
  slot->second.light = *light;
  m_backend->OnLight(index, slot->second.light);
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) {
  if (light == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  const auto slot = m_state.lights.find(index);
  if (slot == m_state.lights.end()) return D3DERR_INVALIDCALL;
  *light = slot->second.light;
  return D3D_OK;
}

// An index not yet known gets its default light whatever `enable` says, so even switching it off
// creates the slot and GetLight succeeds afterwards. The backend hears of the light before it
// hears of its switch.
HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  std::scoped_lock lock(m_lock);
  auto [slot, added] = m_state.lights.try_emplace(index);
  if (added) {
    // Enabling a light never set gives it the default: white, directional, along +z.
    D3DLIGHT8& light = slot->second.light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
    m_backend->OnLight(index, light);
  }
  const bool on = enable != FALSE;
  if (slot->second.enabled == on) return D3D_OK;
  slot->second.enabled = on;
  m_backend->OnLightEnable(index, on);
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (enable == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  const auto slot = m_state.lights.find(index);
  if (slot == m_state.lights.end()) return D3DERR_INVALIDCALL;
  *enable = slot->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // Only the index is checked. The value is stored as given, and a number below the limit is
  // accepted even if no render state carries it.
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  DWORD& current = m_state.renderStates[state];
  if (current == value) return D3D_OK;
  current = value;
  m_backend->OnRenderState(state, value);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (value == nullptr || state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  *value = m_state.renderStates[state];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kStageCount || !IsStageStateType(type)) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  DWORD& current = m_state.stageStates[stage][type];
  if (current == value) return D3D_OK;
  current = value;
  m_backend->OnTextureStageState(stage, type, value);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (value == nullptr || stage >= kStageCount || !IsStageStateType(type)) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  *value = m_state.stageStates[stage][type];
  return D3D_OK;
}

// Stage and texture must have been checked, and m_lock must be held. The new texture is referenced
// before it is stored, and the old one is given to `dropped`, so it is still alive while the
// backend is told of the change. Binding the same texture again returns early and leaves the count
// alone.
void Device::BindTexture(DWORD stage, Texture* texture, ReleaseLater& dropped) {
  Texture* previous = m_state.textures[stage];
  if (previous == texture) return;
  if (texture != nullptr) texture->AddRef();
  m_state.textures[stage] = texture;
  m_backend->OnTexture(stage, texture);
  dropped.Add(previous);
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  if (stage >= kStageCount) return D3DERR_INVALIDCALL;
  Texture* ours = nullptr;
  if (texture != nullptr) {
    ours = dynamic_cast<Texture*>(texture);
    // The renderer draws only from the pools it holds.
    if (ours == nullptr || ours->OwnerDevice() != this ||
        (ours->Pool() != D3DPOOL_DEFAULT && ours->Pool() != D3DPOOL_MANAGED)) {
      return D3DERR_INVALIDCALL;
    }
  }
  ReleaseLater dropped;
  std::scoped_lock lock(m_lock);
  BindTexture(stage, ours, dropped);
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
  if (texture == nullptr || stage >= kStageCount) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  Texture* bound = m_state.textures[stage];
  // The caller gets its own reference. An empty stage is no error: it yields a null pointer and
  // D3D_OK.
  if (bound != nullptr) bound->AddRef();
  *texture = bound;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
  // A vertex format code is even; shader handles are odd.
  std::scoped_lock lock(m_lock);
  if ((handle & 1) != 0) {
    const auto shader = m_shaders.find(handle);
    if (shader == m_shaders.end()) return D3DERR_INVALIDCALL;
    // The constants in the declaration are loaded at every call, before the test for an unchanged
    // handle, because the application may have overwritten those registers since the shader was
    // last set.
    for (const ConstantLoad& load : shader->second->declaration.constants) LoadConstants(load.reg, load.value.data(), 1);
    if (m_state.vertexShader == handle) return D3D_OK;
    m_state.vertexShader = handle;
    // A plain pointer into the object m_shaders owns; DeleteVertexShader has to clear it before
    // erasing the entry.
    m_state.shader = shader->second.get();
    m_backend->OnVertexShader(handle);
    return D3D_OK;
  }
  if (FvfVertexSize(handle) == 0) return D3DERR_INVALIDCALL;
  if (m_state.vertexShader == handle) return D3D_OK;
  m_state.vertexShader = handle;
  // With a format code there is no shader object; the null here is what CheckStreams and
  // UserStreamFits use to tell the two cases apart.
  m_state.shader = nullptr;
  m_backend->OnVertexShader(handle);
  return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
  if (handle == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  *handle = m_state.vertexShader;
  return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) {
  if (handle == nullptr) return D3DERR_INVALIDCALL;
  *handle = 0;
  if (declaration == nullptr || function == nullptr || (usage & ~D3DUSAGE_SOFTWAREPROCESSING) != 0) {
    return D3DERR_INVALIDCALL;
  }
  // The caller's streams end at their end tokens; the counts only bound the reading of a
  // stream that lacks one.
  constexpr std::size_t kLongest = 1 << 16;
  auto code = std::make_shared<VertexShaderCode>();
  // Parsing needs nothing from the device, so it is done before the lock is taken. On failure the
  // handle stays 0, as set above.
  if (!ParseVertexShader(declaration, kLongest, function, kLongest, code.get(), nullptr)) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  // Stops before the counter can wrap: 0xFFFFFFFD is the last handle given out and moves the
  // counter to 0xFFFFFFFF, where creation ends. One more step of 2 would arrive at 1 and could
  // repeat a live handle.
  if (m_nextShader > 0xFFFFFFFDu) return E_OUTOFMEMORY;
  const DWORD made = m_nextShader;
  // Steps by 2 to keep handles odd, which is how SetVertexShader tells them from format codes.
  m_nextShader += 2;
  m_shaders.emplace(made, std::move(code));
  *handle = made;
  return D3D_OK;
}

HRESULT Device::DeleteVertexShader(DWORD handle) {
  std::scoped_lock lock(m_lock);
  const auto shader = m_shaders.find(handle);
  if (shader == m_shaders.end()) return D3DERR_INVALIDCALL;
  // If the shader is current, the state is cleared before the entry goes, or m_state.shader would
  // point to freed memory. Until another shader or format is set, CheckDrawable refuses to draw.
  if (m_state.vertexShader == handle) {
    m_state.vertexShader = 0;
    m_state.shader = nullptr;
    m_backend->OnVertexShader(0);
  }
  m_shaders.erase(shader);
  return D3D_OK;
}

// A register is four floats, or 16 bytes: reg 5 with count 2 starts at float 20 and covers 32
// bytes. If a single bit differs, the whole range is copied and reported. The caller holds m_lock
// and has checked the range.
void Device::LoadConstants(DWORD reg, const float* values, DWORD count) {
  float* target = &m_state.shaderConstants[4 * static_cast<std::size_t>(reg)];
  if (std::memcmp(target, values, 16 * static_cast<std::size_t>(count)) == 0) return;
  std::memcpy(target, values, 16 * static_cast<std::size_t>(count));
  m_backend->OnVertexShaderConstant(reg, count);
}

HRESULT Device::SetVertexShaderConstant(DWORD reg, const void* constantData, DWORD constantCount) {
  // Compares the count with the room left instead of adding: reg 4 plus a count of 0xFFFFFFFE
  // would wrap to 2 and look valid.
  if (constantData == nullptr || reg >= kVertexShaderConstants || constantCount > kVertexShaderConstants - reg) {
    return D3DERR_INVALIDCALL;
  }
  if (constantCount == 0) return D3D_OK;
  std::scoped_lock lock(m_lock);
  LoadConstants(reg, static_cast<const float*>(constantData), constantCount);
  return D3D_OK;
}

HRESULT Device::GetVertexShaderConstant(DWORD reg, void* constantData, DWORD constantCount) {
  if (constantData == nullptr || reg >= kVertexShaderConstants || constantCount > kVertexShaderConstants - reg) {
    return D3DERR_INVALIDCALL;
  }
  std::scoped_lock lock(m_lock);
  std::memcpy(constantData, &m_state.shaderConstants[4 * static_cast<std::size_t>(reg)],
              16 * static_cast<std::size_t>(constantCount));
  return D3D_OK;
}

// Works like BindTexture, but a new stride alone is a change too. In that case the same buffer is
// referenced once more and its old reference goes to `dropped`, so the count comes out even.
void Device::BindStream(UINT stream, VertexBuffer* buffer, UINT stride, ReleaseLater& dropped) {
  StreamSource& current = m_state.streams[stream];
  if (current.buffer == buffer && current.stride == stride) return;
  VertexBuffer* previous = current.buffer;
  if (buffer != nullptr) buffer->AddRef();
  current = StreamSource{buffer, stride};
  m_backend->OnStreamSource(stream, buffer, stride);
  dropped.Add(previous);
}

HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer8* streamData, UINT stride) {
  if (streamNumber >= kStreamCount || stride > kMaxStreamStride) return D3DERR_INVALIDCALL;
  VertexBuffer* ours = nullptr;
  if (streamData != nullptr) {
    ours = dynamic_cast<VertexBuffer*>(streamData);
    if (ours == nullptr || ours->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  }
  ReleaseLater dropped;
  std::scoped_lock lock(m_lock);
  BindStream(streamNumber, ours, stride, dropped);
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer8** streamData, UINT* stride) {
  if (streamData == nullptr || stride == nullptr || streamNumber >= kStreamCount) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  const StreamSource& stream = m_state.streams[streamNumber];
  // The reference is taken under the lock, so another thread can't unbind and end the buffer
  // between reading the pointer and counting it.
  if (stream.buffer != nullptr) stream.buffer->AddRef();
  *streamData = stream.buffer;
  *stride = stream.stride;
  return D3D_OK;
}

// Buffer and base vertex form one binding, so a change to either is reported. As in BindStream, a
// buffer that stays bound gains one reference and loses one.
void Device::BindIndices(IndexBuffer* buffer, UINT baseVertexIndex, ReleaseLater& dropped) {
  if (m_state.indices == buffer && m_state.baseVertexIndex == baseVertexIndex) return;
  IndexBuffer* previous = m_state.indices;
  if (buffer != nullptr) buffer->AddRef();
  m_state.indices = buffer;
  m_state.baseVertexIndex = baseVertexIndex;
  m_backend->OnIndices(buffer, baseVertexIndex);
  dropped.Add(previous);
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* indexData, UINT baseVertexIndex) {
  IndexBuffer* ours = nullptr;
  if (indexData != nullptr) {
    ours = dynamic_cast<IndexBuffer*>(indexData);
    if (ours == nullptr || ours->OwnerDevice() != this) return D3DERR_INVALIDCALL;
  }
  ReleaseLater dropped;
  std::scoped_lock lock(m_lock);
  BindIndices(ours, baseVertexIndex, dropped);
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** indexData, UINT* baseVertexIndex) {
  if (indexData == nullptr || baseVertexIndex == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  if (m_state.indices != nullptr) m_state.indices->AddRef();
  *indexData = m_state.indices;
  *baseVertexIndex = m_state.baseVertexIndex;
  return D3D_OK;
}

// ---- drawing ----

HRESULT Device::CheckDrawable(D3DPRIMITIVETYPE type, UINT primitiveCount) const {
  if (!m_state.inScene || m_state.vertexShader == 0) return D3DERR_INVALIDCALL;
  if (primitiveCount == 0 || primitiveCount > kMaxPrimitiveCount) return D3DERR_INVALIDCALL;
  return VertexCountOf(type, primitiveCount) == 0 ? D3DERR_INVALIDCALL : D3D_OK;
}

// Checks that vertices `first` to `first + vertices - 1` lie inside the bound buffers. With first
// 2, 3 vertices and a stride of 16, a buffer needs at least 80 bytes. The arithmetic is in 64
// bits, so large start values do not wrap.
HRESULT Device::CheckStreams(ULONGLONG first, ULONGLONG vertices) const {
  const auto check = [&](UINT s, UINT size) {
    const StreamSource& stream = m_state.streams[s];
    if (stream.buffer == nullptr || stream.stride == 0 || stream.stride < size) return false;
    return (first + vertices) * stream.stride <= stream.buffer->Bytes().Size();
  };
  // A format code reads stream 0 only, so what is bound to other streams doesn't matter.
  if (m_state.shader == nullptr) {
    const StreamSource& stream = m_state.streams[0];
    if (stream.buffer == nullptr || stream.stride == 0) return D3DERR_INVALIDCALL;
    return (first + vertices) * stream.stride <= stream.buffer->Bytes().Size() ? D3D_OK : D3DERR_INVALIDCALL;
  }
  const VertexDeclaration& declaration = m_state.shader->declaration;
  for (UINT s = 0; s < kDeclarationStreams; ++s) {
    // Only streams the declaration reads are checked; each needs a buffer and a stride no smaller
    // than the data read from it.
    if (declaration.streamUsed[s] && !check(s, declaration.streamSize[s])) return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

// The last step of the draw calls, reached after their checks, so a wrong call still gives an
// error on a lost device. Present and ReadBackBuffer differ: they do report the loss.
HRESULT Device::Submit(const DrawCall& call) {
  // A lost device draws nothing and says nothing, as the system expects of Direct3D.
  if (Lost()) return D3D_OK;
  return m_backend->Draw(m_state, call);
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  std::scoped_lock lock(m_lock);
  if (const HRESULT hr = CheckDrawable(type, primitiveCount); FAILED(hr)) return hr;
  if (const HRESULT hr = CheckStreams(startVertex, VertexCountOf(type, primitiveCount)); FAILED(hr)) return hr;
  DrawCall call;
  call.kind = DrawCall::Kind::Primitive;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.startVertex = startVertex;
  return Submit(call);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                     UINT primitiveCount) {
  std::scoped_lock lock(m_lock);
  if (const HRESULT hr = CheckDrawable(type, primitiveCount); FAILED(hr)) return hr;
  if (m_state.indices == nullptr || numVertices == 0) return D3DERR_INVALIDCALL;
  // The end of the index range in bytes, in 64 bits. Two listed triangles from index 6 on, with
  // 16-bit indices, need (6 + 6) * 2 = 24 bytes.
  const ULONGLONG indexEnd = (static_cast<ULONGLONG>(startIndex) + VertexCountOf(type, primitiveCount)) *
                             m_state.indices->IndexSize();
  if (indexEnd > m_state.indices->Bytes().Size()) return D3DERR_INVALIDCALL;
  // The vertex range is the one the caller declares, moved by the base: base 100, minIndex 4 and
  // 20 vertices cover vertices 104 to 123.
  if (const HRESULT hr = CheckStreams(static_cast<ULONGLONG>(m_state.baseVertexIndex) + minIndex, numVertices);
      FAILED(hr)) {
    return hr;
  }
  DrawCall call;
  call.kind = DrawCall::Kind::IndexedPrimitive;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.minIndex = minIndex;
  call.numVertices = numVertices;
  call.startIndex = startIndex;
  call.indexFormat = m_state.indices->Format();
  return Submit(call);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) {
  ReleaseLater dropped;
  std::scoped_lock lock(m_lock);
  if (const HRESULT hr = CheckDrawable(type, primitiveCount); FAILED(hr)) return hr;
  if (vertexData == nullptr || vertexStride == 0 || !UserStreamFits(m_state.shader, vertexStride)) {
    return D3DERR_INVALIDCALL;
  }
  DrawCall call;
  call.kind = DrawCall::Kind::PrimitiveUP;
  call.type = type;
  call.primitiveCount = primitiveCount;
  // Points straight at the caller's memory, so it is valid only during this call.
  call.vertexData = vertexData;
  call.vertexStride = vertexStride;
  const HRESULT hr = Submit(call);
  // Direct3D 8 leaves stream 0 unbound after such a draw. This happens whether or not Submit
  // succeeded, but not when a check above refused the call. The result is kept in `hr` so that it
  // is returned unchanged.
  BindStream(0, nullptr, 0, dropped);
  return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
  ReleaseLater dropped;
  std::scoped_lock lock(m_lock);
  if (const HRESULT hr = CheckDrawable(type, primitiveCount); FAILED(hr)) return hr;
  if (indexData == nullptr || vertexData == nullptr || vertexStride == 0 || numVertices == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) || !UserStreamFits(m_state.shader, vertexStride)) {
    return D3DERR_INVALIDCALL;
  }
  DrawCall call;
  call.kind = DrawCall::Kind::IndexedPrimitiveUP;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.minIndex = minVertexIndex;
  call.numVertices = numVertices;
  call.vertexData = vertexData;
  call.vertexStride = vertexStride;
  call.indexData = indexData;
  call.indexFormat = indexFormat;
  const HRESULT hr = Submit(call);
  // Drops up to two references, the vertex and the index buffer, which just fit the fixed slots of
  // ReleaseLater without an allocation.
  BindStream(0, nullptr, 0, dropped);
  BindIndices(nullptr, 0, dropped);
  return hr;
}

}  // namespace plat::d3d8
