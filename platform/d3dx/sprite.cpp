/*
 * Draws textured rectangles on a Direct3D 8 device as blended, pre-transformed quads. Draw builds
 * a matrix from scale, rotation and translation and passes it to DrawTransform, which computes the
 * four corners on the CPU and submits them. Begin saves the device states it is about to change
 * and End puts them back, so many draws between the two share one save and restore. A draw outside
 * such a pair makes its own.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/d3dx8core.h"

namespace plat::d3dx {
namespace {

// The member order is fixed by kSpriteFvf: position with rhw, diffuse colour, then one texture
// coordinate pair. DrawPrimitiveUP reads these bytes directly.
struct SpriteVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct RenderSetting {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// Begin saves and sets each entry and End restores it, so a state added here needs no other
// change.
constexpr RenderSetting kRenderStates[] = {
    {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_ZENABLE, D3DZB_FALSE},   {D3DRS_ZWRITEENABLE, FALSE},         {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_LIGHTING, FALSE},            {D3DRS_FOGENABLE, FALSE},
};

struct StageSetting {
  DWORD stage;
  D3DTEXTURESTAGESTATETYPE type;
  DWORD value;
};
// Stage 0 multiplies the texture by the vertex colour, in colour and alpha alike, so opaque white
// leaves the texture unchanged. Disabling stage 1 ends the blending chain there.
constexpr StageSetting kStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_TEXCOORDINDEX, 0},
    {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

class Sprite final : public ID3DXSprite {
public:
  // The sprite keeps the device alive with a reference of its own, given back in Release.
  explicit Sprite(IDirect3DDevice8* device) : m_device(device) { m_device->AddRef(); }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXSprite) {
      *object = static_cast<ID3DXSprite*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone by the return.
    const ULONG left = --m_refs;
    if (left == 0) {
      // Must come before the device is released, since End still calls it to restore the states.
      if (m_begun) End();
      m_device->Release();
      delete this;
    }
    return left;
  }

  HRESULT GetDevice(IDirect3DDevice8** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
  }

  HRESULT Begin() override {
    // A second Begin would save the sprite's own states over the caller's, and End could then no
    // longer restore them.
    if (m_begun) return D3DERR_INVALIDCALL;
    m_savedRender.clear();
    m_savedStage.clear();
    for (const RenderSetting& s : kRenderStates) {
      DWORD value = 0;
      m_device->GetRenderState(s.state, &value);
      m_savedRender.push_back({s.state, value});
      m_device->SetRenderState(s.state, s.value);
    }
    for (const StageSetting& s : kStageStates) {
      DWORD value = 0;
      m_device->GetTextureStageState(s.stage, s.type, &value);
      m_savedStage.push_back({s.stage, s.type, value});
      m_device->SetTextureStageState(s.stage, s.type, s.value);
    }
    m_device->GetVertexShader(&m_savedShader);
    m_savedTexture = nullptr;
    // GetTexture adds a reference to what it returns. It is held until End has put the texture
    // back.
    m_device->GetTexture(0, &m_savedTexture);
    m_begun = true;
    return D3D_OK;
  }

  HRESULT End() override {
    if (!m_begun) return D3DERR_INVALIDCALL;
    for (const RenderSetting& s : m_savedRender) m_device->SetRenderState(s.state, s.value);
    for (const StageSetting& s : m_savedStage) m_device->SetTextureStageState(s.stage, s.type, s.value);
    m_device->SetVertexShader(m_savedShader);
    m_device->SetTexture(0, m_savedTexture);
    if (m_savedTexture != nullptr) m_savedTexture->Release();
    m_savedTexture = nullptr;
    m_begun = false;
    return D3D_OK;
  }

  HRESULT Draw(IDirect3DTexture8* texture, const RECT* sourceRect, const D3DXVECTOR2* scaling,
               const D3DXVECTOR2* rotationCenter, float rotation, const D3DXVECTOR2* translation,
               D3DCOLOR color) override {
    // Scale, turn about the centre, then move: S × T(−c) × R × T(c) × T(t).
    D3DXMATRIX m, step;
    // Vectors are rows, so the leftmost matrix acts first. The rotation centre is therefore in
    // scaled units: at scale 2, a centre of (10, 10) is the sprite's own point (5, 5).
    D3DXMatrixScaling(&m, scaling != nullptr ? scaling->x : 1.0f, scaling != nullptr ? scaling->y : 1.0f, 1.0f);
    const float cx = rotationCenter != nullptr ? rotationCenter->x : 0.0f;
    const float cy = rotationCenter != nullptr ? rotationCenter->y : 0.0f;
    if (rotation != 0.0f) {
      m *= *D3DXMatrixTranslation(&step, -cx, -cy, 0.0f);
      m *= *D3DXMatrixRotationZ(&step, rotation);
      m *= *D3DXMatrixTranslation(&step, cx, cy, 0.0f);
    }
    if (translation != nullptr) m *= *D3DXMatrixTranslation(&step, translation->x, translation->y, 0.0f);
    return DrawTransform(texture, sourceRect, &m, color);
  }

  HRESULT DrawTransform(IDirect3DTexture8* texture, const RECT* sourceRect, const D3DXMATRIX* transform,
                        D3DCOLOR color) override {
    if (texture == nullptr || transform == nullptr) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return hr;
    const RECT r = sourceRect != nullptr ? *sourceRect
                                         : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // An empty or inverted rectangle counts as success and draws nothing.
    if (r.right <= r.left || r.bottom <= r.top) return D3D_OK;
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    // Texture coordinates are fractions of the top level: columns 32 to 64 of a 128 wide texture
    // give 0.25 to 0.5.
    const float u0 = r.left / static_cast<float>(desc.Width), u1 = r.right / static_cast<float>(desc.Width);
    const float v0 = r.top / static_cast<float>(desc.Height), v1 = r.bottom / static_cast<float>(desc.Height);
    // Strip order: top left, top right, bottom left, bottom right. Positions start at 0, 0
    // wherever the source rectangle lies in the texture.
    const float corners[4][4] = {{0, 0, u0, v0}, {w, 0, u1, v0}, {0, h, u0, v1}, {w, h, u1, v1}};
    SpriteVertex quad[4];
    for (int i = 0; i < 4; ++i) {
      D3DXVECTOR3 p(corners[i][0], corners[i][1], 0.0f);
      D3DXVec3TransformCoord(&p, &p, transform);
      // Half a pixel back, so texel centres land on pixel centres.
      quad[i] = SpriteVertex{p.x - 0.5f, p.y - 0.5f, 0.0f, 1.0f, color, corners[i][2], corners[i][3]};
    }
    // Remembered before Begin changes m_begun, so that End runs only for a pair opened here.
    const bool implicit = !m_begun;
    if (implicit) Begin();
    m_device->SetTexture(0, texture);
    m_device->SetVertexShader(kSpriteFvf);
    hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpriteVertex));
    if (implicit) End();
    return hr;
  }

  // Vertices are passed from memory with each draw, so there is no vertex buffer to give up or
  // rebuild.
  HRESULT OnLostDevice() override { return D3D_OK; }
  HRESULT OnResetDevice() override { return D3D_OK; }

private:
  ~Sprite() = default;

  IDirect3DDevice8* const m_device;
  // Starts at 1, the reference that D3DXCreateSprite hands to its caller.
  std::atomic<ULONG> m_refs{1};
  bool m_begun = false;
  // Holds the caller's values between Begin and End, in the same pair form as the table, so End
  // can replay them directly.
  std::vector<RenderSetting> m_savedRender;
  std::vector<StageSetting> m_savedStage;
  DWORD m_savedShader = 0;
  IDirect3DBaseTexture8* m_savedTexture = nullptr;
};

}  // namespace
}  // namespace plat::d3dx

HRESULT D3DXCreateSprite(IDirect3DDevice8* device, ID3DXSprite** sprite) {
  if (device == nullptr || sprite == nullptr) return D3DERR_INVALIDCALL;
  *sprite = new plat::d3dx::Sprite(device);
  return D3D_OK;
}
