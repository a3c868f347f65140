// C3DVertexShader: one effect of the utility library (the class name predates effects) with the
// technique in use, the textures bound to its "Tex0".."Tex7" parameters and the engine's named
// parameters that the effect reads. Before each draw the drawing object points it at its
// matrices and position and SetParameters computes and sets every bound value.
//
// The parameter vocabulary is a fixed table of 41 names (GetEffectParameterTable); names are
// resolved once, when a technique is chosen, into a flat list of {kind, identifier}.
//
// The effect keeps its source (bytes, else the file path) so that Restore can make it again after
// a device loss. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/color.h"
#include "engine/dx_manager.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8effect.h"
#include "platform/d3dx/d3dx8math.h"

class C3DLight;
class C3DMaterial;

// Kinds of the named effect parameters; each equals its row in the table.
enum C3DEffectParameterKind : std::uint32_t {
  kEffectWorld = 0,
  kEffectView = 1,
  kEffectProjection = 2,
  kEffectWorldViewProjection = 3,
  kEffectObject = 4,
  kEffectObjectNoScale = 5,
  kEffectObjectWorldViewProjection = 6,
  kEffectWorldViewInverseTranspose = 7,
  kEffectObjectNoScaleWorldView = 8,
  kEffectCameraPosition = 9,
  kEffectObjectPosition = 10,
  kEffectTexture0 = 11,  // .. 18
  kEffectLightDirection0 = 19,  // .. 21
  kEffectLightPosition0 = 22,  // .. 24
  kEffectLightAttenuation0 = 25,  // .. 27
  kEffectLightDiffuse0 = 28,  // .. 30
  kEffectLightAmbient0 = 31,  // .. 33
  kEffectLightSpecular0 = 34,  // .. 36
  kEffectGlobalLightPosition = 37,
  kEffectGlobalLightDiffuse = 38,
  kEffectMaterialPower = 39,
  kEffectConstants = 40,
  kEffectParameterCount = 41,
};

struct C3DEffectParameterRow {
  std::uint32_t kind;
  char name[64];
  std::uint32_t identifier;  // 0 in the table; the effect's own identifier goes in the bound list
};

// The 41 rows, indexed by kind.
const C3DEffectParameterRow* GetEffectParameterTable();

struct C3DEffectBinding {
  std::uint32_t kind = 0;
  DWORD identifier = 0;
};

class C3DVertexShader : public CTDxEntry<C3DVertexShader> {
public:
  static constexpr int kTextureSlots = 8;
  static constexpr int kLightSlots = 3;

  C3DVertexShader();
  // Shares the effect (one more reference) and copies the source, slots and bound list.
  C3DVertexShader(const C3DVertexShader& other);
  C3DVertexShader& operator=(const C3DVertexShader&) = delete;
  virtual ~C3DVertexShader();

  // ---- entry slots ----
  // Makes the effect again from the bytes, else the path, with technique 0; S_OK with neither.
  HRESULT Restore(IDirect3DDevice8* device) override;
  // Both release the effect and clear the slots and the bound list.
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  HRESULT Delete(IDirect3DDevice8* device) override;

  // ---- making the effect ----
  // The D3DX error when the effect cannot be made; S_OK otherwise, whatever technique 0 gives.
  [[nodiscard]] HRESULT LoadFromFile(IDirect3DDevice8* device, const wchar_t* path);
  // Null bytes reuse the copy kept from an earlier call; E_FAIL when there is none.
  [[nodiscard]] HRESULT LoadFromMemory(IDirect3DDevice8* device, const void* bytes, std::uint32_t size);
  // From the other's bytes when it has them, else from its path.
  [[nodiscard]] HRESULT CopySource(IDirect3DDevice8* device, const C3DVertexShader& other);
  // Takes over an effect the caller made (its reference), without a source to restore it from,
  // and selects technique 0.
  void AttachEffect(ID3DXEffect* effect);

  // E_FAIL without an effect, for an index past the techniques, or when the technique does not
  // validate (slots and bound list then stay as they were).
  HRESULT SelectTechnique(UINT index);
  // Slot 0..7; the material is not owned. With `apply` every filled slot is set on the effect.
  void SetTextureSlot(int slot, C3DMaterial* material, bool apply);
  void ApplyTextureSlots();
  // Computes and sets every bound parameter (the camera's view globals, the object, the lights).
  HRESULT SetParameters();

  // Set by the drawing object before SetParameters; the matrices are not owned.
  void SetObject(const D3DXMATRIX* matrix, const D3DXMATRIX* matrixNoScale, const D3DXVECTOR3& position);
  // Slot 0..2; not owned. Empty slots give (0, 0, 0, 1) for every light value.
  void SetLight(int slot, C3DLight* light);
  C3DLight* GetLight(int slot) const { return slot >= 0 && slot < kLightSlots ? m_lights[slot] : nullptr; }

  ID3DXEffect* GetEffect() const { return m_effect; }
  UINT GetTechnique() const { return m_technique; }
  const std::vector<C3DEffectBinding>& GetBoundParameters() const { return m_bound; }
  C3DMaterial* GetTextureSlot(int slot) const;
  const std::wstring& GetSourcePath() const { return m_sourcePath; }
  std::uint32_t GetSourceSize() const { return m_sourceSize; }
  const CColorARGB& GetMaterialColor() const { return m_materialColor; }

private:
  void ResetEffect();
  void RebuildBoundList();
  D3DXVECTOR4 ComputeVector(std::uint32_t kind);

  UINT m_technique = 0;
  C3DMaterial* m_textures[kTextureSlots] = {};
  std::vector<C3DEffectBinding> m_bound;
  std::size_t m_cursor = 0;
  ID3DXEffect* m_effect = nullptr;
  std::wstring m_sourcePath;
  std::vector<BYTE> m_sourceBytes;
  std::uint32_t m_sourceSize = 0;
  const D3DXMATRIX* m_objectMatrix = nullptr;
  const D3DXMATRIX* m_objectMatrixNoScale = nullptr;
  D3DXVECTOR3 m_objectPosition{0.0f, 0.0f, 0.0f};
  C3DLight* m_lights[kLightSlots] = {};
  D3DXMATRIX m_scratchObjectWvp;
  D3DXMATRIX m_scratchObjectWv;
  D3DXMATRIX m_scratchInverseTranspose;
  CColorARGB m_materialColor;
  D3DXVECTOR4 m_lastLightPosition{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 m_lastAttenuation{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 m_lastColour{0.0f, 0.0f, 0.0f, 1.0f};
  C3DLight* m_lastLight = nullptr;
};
