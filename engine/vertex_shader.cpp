/*
 * Turns an effect source into a live effect and, for each draw, feeds it the matrices, vectors and
 * light values its technique reads. Both loaders and AttachEffect go through ResetEffect, take the
 * new effect and end in SelectTechnique, which sets the textures and resolves the parameter names
 * into m_bound. SetParameters later walks that list without any name lookup. The source outlives
 * the effect, so Invalidate followed by Restore makes it again, but the texture slots are cleared
 * on the way and have to be filled anew. SetObject and SetLight must come before SetParameters,
 * which reads what they stored.
 */
#include "engine/vertex_shader.h"

#include <cstring>

#include "engine/camera.h"
#include "engine/light.h"
#include "engine/material.h"

namespace {

// Row order matters: ApplyTextureSlots finds a texture name by index (kEffectTexture0 + slot, so
// slot 2 reads row 13, "Tex2"), and ComputeVector relies on the light kinds running in groups of
// three. Inserting or moving a row means changing the enum with it.
constexpr C3DEffectParameterRow kTable[kEffectParameterCount] = {
    {0, "mtxWorld", 0},
    {1, "mtxView", 0},
    {2, "mtxProjection", 0},
    {3, "mtxWVP", 0},
    {4, "mtxL", 0},
    {5, "mtxLNS", 0},
    {6, "mtxLWVP", 0},
    {7, "mtxWVInvTrans", 0},
    {8, "mtxLWVNS", 0},
    {9, "v3CameraPos", 0},
    {10, "v3ObjectPos", 0},
    {11, "Tex0", 0},
    {12, "Tex1", 0},
    {13, "Tex2", 0},
    {14, "Tex3", 0},
    {15, "Tex4", 0},
    {16, "Tex5", 0},
    {17, "Tex6", 0},
    {18, "Tex7", 0},
    {19, "v3LightDir0", 0},
    {20, "v3LightDir1", 0},
    {21, "v3LightDir2", 0},
    {22, "v3LightPos0", 0},
    {23, "v3LightPos1", 0},
    {24, "v3LightPos2", 0},
    {25, "v3LightAttenuation0", 0},
    {26, "v3LightAttenuation1", 0},
    {27, "v3LightAttenuation2", 0},
    {28, "af4LightDiffuse0", 0},
    {29, "af4LightDiffuse1", 0},
    {30, "af4LightDiffuse2", 0},
    {31, "af4LightAmbient0", 0},
    {32, "af4LightAmbient1", 0},
    {33, "af4LightAmbient2", 0},
    {34, "af4LightSpecular0", 0},
    {35, "af4LightSpecular1", 0},
    {36, "af4LightSpecular2", 0},
    {37, "v3GLightPos0", 0},
    {38, "af4GLightDiffuse0", 0},
    {39, "af4MatPower", 0},
    {40, "af4Constants1", 0},
};

const D3DXVECTOR4 kNoLight(0.0f, 0.0f, 0.0f, 1.0f);

D3DXVECTOR4 ColourVector(const CColorARGB& c) { return D3DXVECTOR4(c.fr, c.fg, c.fb, c.fa); }

// D3DXMATRIX's default constructor leaves the elements unset, so this gives SetParameters a filled
// matrix to initialise its static from.
D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

}  // namespace

const C3DEffectParameterRow* GetEffectParameterTable() { return kTable; }

C3DVertexShader::C3DVertexShader() {
  m_materialColor.Set(155, 155, 155, 155);
  D3DXMatrixIdentity(&m_scratchObjectWvp);
  D3DXMatrixIdentity(&m_scratchObjectWv);
  D3DXMatrixIdentity(&m_scratchInverseTranspose);
}

// The bound list can be copied as it is because its identifiers belong to the effect both objects
// now share; a value set through one object is therefore seen by the other. The object matrix
// pointers are not copied, so the copy draws with identity matrices until SetObject is called. A
// later Restore gives the copy an effect of its own.
C3DVertexShader::C3DVertexShader(const C3DVertexShader& other)
    : CTDxEntry<C3DVertexShader>(other),
      m_technique(other.m_technique),
      m_bound(other.m_bound),
      m_effect(other.m_effect),
      m_sourcePath(other.m_sourcePath),
      m_sourceBytes(other.m_sourceBytes),
      m_sourceSize(other.m_sourceSize),
      m_objectPosition(other.m_objectPosition),
      m_scratchObjectWvp(other.m_scratchObjectWvp),
      m_scratchObjectWv(other.m_scratchObjectWv),
      m_scratchInverseTranspose(other.m_scratchInverseTranspose),
      m_materialColor(other.m_materialColor) {
  if (m_effect != nullptr) m_effect->AddRef();
  std::memcpy(m_textures, other.m_textures, sizeof(m_textures));
  std::memcpy(m_lights, other.m_lights, sizeof(m_lights));
}

C3DVertexShader::~C3DVertexShader() { ResetEffect(); }

// Identifiers in m_bound mean nothing without their effect, so the two go together. The source,
// the technique index, the light slots and the object matrix pointers are kept. Calling it again
// without an effect is harmless to the reference count, since the pointer is nulled after Release.
void C3DVertexShader::ResetEffect() {
  if (m_effect != nullptr) {
    m_effect->Release();
    m_effect = nullptr;
  }
  m_objectPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  m_bound.clear();
  m_cursor = 0;
  for (C3DMaterial*& slot : m_textures) slot = nullptr;
}

HRESULT C3DVertexShader::Restore(IDirect3DDevice8* device) {
  if (m_sourceSize != 0 && !m_sourceBytes.empty()) return LoadFromMemory(device, nullptr, 0);
  if (!m_sourcePath.empty()) {
    // LoadFromFile assigns m_sourcePath, so it is handed a separate string and not a pointer into
    // that member.
    const std::wstring path = m_sourcePath;
    return LoadFromFile(device, path.c_str());
  }
  // An effect that came through AttachEffect has no source and ends up here: the result is
  // success, yet there is no effect and SetParameters returns E_FAIL.
  return S_OK;
}

HRESULT C3DVertexShader::Invalidate(IDirect3DDevice8* /*device*/) {
  ResetEffect();
  return S_OK;
}

HRESULT C3DVertexShader::Delete(IDirect3DDevice8* /*device*/) {
  ResetEffect();
  return S_OK;
}

HRESULT C3DVertexShader::LoadFromFile(IDirect3DDevice8* device, const wchar_t* path) {
  // The old effect is dropped before anything is checked, so a null path or a failed load leaves
  // the object without one. The earlier source is replaced only after success, and a later Restore
  // goes back to it.
  ResetEffect();
  if (path == nullptr) return E_INVALIDARG;
  ID3DXEffect* effect = nullptr;
  if (const HRESULT hr = D3DXCreateEffectFromFileW(device, path, &effect, nullptr); FAILED(hr)) return hr;
  m_effect = effect;
  m_sourcePath = path;
  m_sourceBytes.clear();
  m_sourceSize = 0;
  (void)SelectTechnique(0);
  return S_OK;
}

HRESULT C3DVertexShader::LoadFromMemory(IDirect3DDevice8* device, const void* bytes, std::uint32_t size) {
  if (bytes != nullptr) {
    // The caller's bytes may be our own copy (a copy of ourselves).
    std::vector<BYTE> copy(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
    m_sourceBytes.swap(copy);
    m_sourceSize = size;
  }
  // This check stands before ResetEffect, so a call with nothing to compile leaves the current
  // effect in place. Once past it, the new bytes are already stored, and Restore will try them
  // again even if compiling fails here.
  if (m_sourceBytes.empty() || m_sourceSize == 0) return E_FAIL;
  ResetEffect();
  ID3DXEffect* effect = nullptr;
  if (const HRESULT hr = D3DXCreateEffect(device, m_sourceBytes.data(), m_sourceSize, &effect, nullptr); FAILED(hr)) {
    return hr;
  }
  m_effect = effect;
  m_sourcePath.clear();
  (void)SelectTechnique(0);
  return S_OK;
}

// Unlike the copy constructor, this compiles a separate effect, so the two objects' parameter
// values stay independent. Only the source is taken over; this object's texture slots are emptied
// by the load.
HRESULT C3DVertexShader::CopySource(IDirect3DDevice8* device, const C3DVertexShader& other) {
  if (other.m_sourceSize != 0 && !other.m_sourceBytes.empty()) {
    return LoadFromMemory(device, other.m_sourceBytes.data(), other.m_sourceSize);
  }
  if (!other.m_sourcePath.empty()) {
    const std::wstring path = other.m_sourcePath;
    return LoadFromFile(device, path.c_str());
  }
  return E_FAIL;
}

// No AddRef is made: the caller's reference becomes this object's and is given up in ResetEffect.
void C3DVertexShader::AttachEffect(ID3DXEffect* effect) {
  ResetEffect();
  m_effect = effect;
  m_sourcePath.clear();
  m_sourceBytes.clear();
  m_sourceSize = 0;
  (void)SelectTechnique(0);
}

// The bound list is rebuilt only after validation succeeds. Straight after a load the list is
// empty, so if technique 0 fails there, SetParameters still returns S_OK but sets nothing.
HRESULT C3DVertexShader::SelectTechnique(UINT index) {
  if (m_effect == nullptr) return E_FAIL;
  D3DXEFFECT_DESC desc;
  if (FAILED(m_effect->GetDesc(&desc)) || index >= desc.Techniques) return E_FAIL;
  m_technique = index;
  if (FAILED(m_effect->SetTechnique(index))) return E_FAIL;
  if (FAILED(m_effect->Validate())) return E_FAIL;
  ApplyTextureSlots();
  RebuildBoundList();
  return S_OK;
}

void C3DVertexShader::SetTextureSlot(int slot, C3DMaterial* material, bool apply) {
  if (slot < 0 || slot >= kTextureSlots) return;
  m_textures[slot] = material;
  if (apply) ApplyTextureSlots();
}

C3DMaterial* C3DVertexShader::GetTextureSlot(int slot) const {
  if (slot < 0 || slot >= kTextureSlots) return nullptr;
  return m_textures[slot];
}

void C3DVertexShader::ApplyTextureSlots() {
  if (m_effect == nullptr) return;
  for (int slot = 0; slot < kTextureSlots; ++slot) {
    // An empty slot is skipped and not set to null, so the effect keeps whatever texture that
    // parameter already had.
    if (m_textures[slot] == nullptr) continue;
    const char* name = kTable[kEffectTexture0 + slot].name;
    if (!m_effect->IsParameterUsed(name)) continue;
    D3DXPARAMETER_DESC desc;
    if (FAILED(m_effect->GetParameterDesc(name, &desc))) continue;
    m_effect->SetTexture(desc.Identifier, m_textures[slot]->GetTexture());
  }
}

// Needs a non-null m_effect, which SelectTechnique has checked. Names the effect does not use get
// no entry, so SetParameters spends no work on them.
void C3DVertexShader::RebuildBoundList() {
  m_bound.clear();
  m_cursor = 0;
  for (const C3DEffectParameterRow& row : kTable) {
    if (!m_effect->IsParameterUsed(row.name)) continue;
    D3DXPARAMETER_DESC desc;
    if (FAILED(m_effect->GetParameterDesc(row.name, &desc))) continue;
    m_bound.push_back({row.kind, desc.Identifier});
  }
}

// The two matrices are kept as pointers and read only in SetParameters, so they must stay alive
// until then, and changes made to them in between are seen. The position is copied. A null matrix
// stands for the identity.
void C3DVertexShader::SetObject(const D3DXMATRIX* matrix, const D3DXMATRIX* matrixNoScale,
                                const D3DXVECTOR3& position) {
  m_objectMatrix = matrix;
  m_objectMatrixNoScale = matrixNoScale;
  m_objectPosition = position;
}

void C3DVertexShader::SetLight(int slot, C3DLight* light) {
  if (slot < 0 || slot >= kLightSlots) return;
  m_lights[slot] = light;
}

// Handles only the vector kinds: 9, 10 and 22 upwards. The caller has to filter out the others,
// because the unsigned subtraction of kEffectLightPosition0 below would wrap for a smaller kind.
D3DXVECTOR4 C3DVertexShader::ComputeVector(std::uint32_t kind) {
  const C3DViewGlobals& view = GetViewGlobals();
  if (kind == kEffectCameraPosition) return D3DXVECTOR4(view.eye.x, view.eye.y, view.eye.z, 0.0f);
  if (kind == kEffectObjectPosition) {
    return D3DXVECTOR4(m_objectPosition.x, m_objectPosition.y, m_objectPosition.z, 0.0f);
  }
  if (kind == kEffectMaterialPower) return ColourVector(m_materialColor);
  if (kind == kEffectConstants) return D3DXVECTOR4(0.0f, 1.0f, 0.5f, D3DX_PI);
  if (kind == kEffectGlobalLightPosition || kind == kEffectGlobalLightDiffuse) {
    const C3DLight* global = GetGlobalLight();
    if (global == nullptr) return kNoLight;
    if (kind == kEffectGlobalLightDiffuse) return ColourVector(global->m_diffuse);
    return D3DXVECTOR4(global->m_position.x, global->m_position.y, global->m_position.z, 1.0f);
  }
  // Light slots: rows of three, the suffix selecting the slot.
  const std::uint32_t group = (kind - kEffectLightPosition0) / 3;
  // For example, kind 29 ("af4LightDiffuse1") gives 29 - 22 = 7, so group 7 / 3 = 2, diffuse, and
  // slot 7 % 3 = 1.
  C3DLight* light = m_lights[(kind - kEffectLightPosition0) % 3];
  m_lastLight = light;
  if (light == nullptr) return kNoLight;
  switch (group) {
    case 0:
      m_lastLightPosition = D3DXVECTOR4(light->m_position.x, light->m_position.y, light->m_position.z, 1.0f);
      return m_lastLightPosition;
    case 1: {
      // The attenuation is the reciprocal of the light's x scale, repeated in x, y and z: a scale
      // of 4 gives 0.25. A scale of zero gives 0 and avoids the division.
      const float scale = light->m_scale.x;
      const float v = scale != 0.0f ? 1.0f / scale : 0.0f;
      m_lastAttenuation = D3DXVECTOR4(v, v, v, 1.0f);
      return m_lastAttenuation;
    }
    case 2:
      m_lastColour = ColourVector(light->m_diffuse);
      return m_lastColour;
    case 3:
      m_lastColour = ColourVector(light->m_ambient);
      return m_lastColour;
    default:
      m_lastColour = ColourVector(light->m_specular);
      return m_lastColour;
  }
}

// Runs once per draw, after SetObject and SetLight, and takes the camera's matrices as they are at
// that moment. Results of the individual SetMatrix and SetVector calls are not collected, so S_OK
// means only that there was an effect.
HRESULT C3DVertexShader::SetParameters() {
  if (m_effect == nullptr) return E_FAIL;
  const C3DViewGlobals& view = GetViewGlobals();
  static const D3DXMATRIX kIdentity = Identity();
  const D3DXMATRIX& object = m_objectMatrix != nullptr ? *m_objectMatrix : kIdentity;
  const D3DXMATRIX& objectNoScale = m_objectMatrixNoScale != nullptr ? *m_objectMatrixNoScale : kIdentity;
  for (m_cursor = 0; m_cursor < m_bound.size(); ++m_cursor) {
    const C3DEffectBinding& binding = m_bound[m_cursor];
    const D3DXMATRIX* matrix = nullptr;
    switch (binding.kind) {
      case kEffectWorld:
        matrix = &view.world;
        break;
      case kEffectView:
        matrix = &view.view;
        break;
      case kEffectProjection:
        matrix = &view.projection;
        break;
      case kEffectWorldViewProjection:
        matrix = &view.worldViewProjection;
        break;
      case kEffectObject:
        matrix = &object;
        break;
      case kEffectObjectNoScale:
        matrix = &objectNoScale;
        break;
      case kEffectObjectWorldViewProjection:
        // D3DX matrices act on row vectors, so the factor applied first stands on the left:
        // object, then world, view and projection. The product goes into a member because `matrix`
        // must still point to it after the switch.
        D3DXMatrixMultiply(&m_scratchObjectWvp, &object, &view.worldViewProjection);
        matrix = &m_scratchObjectWvp;
        break;
      case kEffectWorldViewInverseTranspose: {
        D3DXMATRIX inverse;
        // A singular world-view (a degenerate camera) leaves the identity in its place.
        if (D3DXMatrixInverse(&inverse, nullptr, &view.worldView) == nullptr) D3DXMatrixIdentity(&inverse);
        // The inverse transpose keeps normals perpendicular to their surfaces when the world-view
        // matrix scales unevenly. The object's own matrix is not part of it.
        D3DXMatrixTranspose(&m_scratchInverseTranspose, &inverse);
        matrix = &m_scratchInverseTranspose;
        break;
      }
      case kEffectObjectNoScaleWorldView:
        D3DXMatrixMultiply(&m_scratchObjectWv, &objectNoScale, &view.worldView);
        matrix = &m_scratchObjectWv;
        break;
      default:
        break;
    }
    if (matrix != nullptr) {
      m_effect->SetMatrix(binding.identifier, matrix);
      continue;
    }
    // Skips kinds 11 to 21. Textures were already set by ApplyTextureSlots, and the light
    // direction kinds 19 to 21 get no value here; letting them through would break ComputeVector's
    // slot arithmetic.
    if (binding.kind >= kEffectTexture0 && binding.kind < kEffectLightPosition0) continue;
    const D3DXVECTOR4 value = ComputeVector(binding.kind);
    m_effect->SetVector(binding.identifier, &value);
  }
  return S_OK;
}
