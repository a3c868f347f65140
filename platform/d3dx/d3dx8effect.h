// Effects of the utility library: techniques of passes that set device states, textures,
// vertex shader constants and a vs.1.1 vertex shader, read from the text format described in
// platform/d3dx/effect_format.md.
//
// Parameters are named by their 32-bit identifier, the parameter's index + 1. Begin saves every
// render state, stage state and texture that the passes of the technique set, and the vertex
// shader; End puts them back. A pass sets only the states that differ from what Begin read or an
// earlier pass set, so a state the caller changes between Begin and a pass is not set again.
// Not implemented: pixel shaders, state blocks, annotations, effect cloning, lost-device
// handling (the effect holds no default-pool resource).
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"
#include "platform/d3dx/d3dx8mesh.h"

inline constexpr IID IID_ID3DXEffect{0x56454B38, 0x0002, 0x0001, {0x8D, 0x3D, 0, 0, 0, 0, 0, 0x11}};

enum D3DXPARAMETERTYPE : DWORD {
  D3DXPT_DWORD = 0,
  D3DXPT_FLOAT = 1,
  D3DXPT_VECTOR = 2,
  D3DXPT_MATRIX = 3,
  D3DXPT_TEXTURE = 4,
};

struct D3DXEFFECT_DESC {
  UINT Parameters = 0;
  UINT Techniques = 0;
};

struct D3DXPARAMETER_DESC {
  LPCSTR Name = nullptr;      // valid while the effect lives
  LPCSTR Semantic = nullptr;  // "" without one
  D3DXPARAMETERTYPE Type = D3DXPT_DWORD;
  DWORD Identifier = 0;
};

struct ID3DXEffect : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
  virtual HRESULT GetDesc(D3DXEFFECT_DESC* desc) = 0;
  // D3DERR_INVALIDCALL for a name the effect does not declare.
  virtual HRESULT GetParameterDesc(LPCSTR name, D3DXPARAMETER_DESC* desc) = 0;
  // Whether a pass of the current technique reads the parameter.
  virtual BOOL IsParameterUsed(LPCSTR name) = 0;
  virtual HRESULT SetTechnique(UINT technique) = 0;
  virtual UINT GetTechnique() = 0;
  // E_FAIL when a pass of the current technique cannot run on the device (a stage past the
  // second, no vertex shaders).
  virtual HRESULT Validate() = 0;
  virtual HRESULT SetMatrix(DWORD identifier, const D3DXMATRIX* matrix) = 0;
  // A float parameter takes x.
  virtual HRESULT SetVector(DWORD identifier, const D3DXVECTOR4* vector) = 0;
  virtual HRESULT SetTexture(DWORD identifier, IDirect3DBaseTexture8* texture) = 0;
  virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
  virtual HRESULT Pass(UINT pass) = 0;
  virtual HRESULT End() = 0;

protected:
  ~ID3DXEffect() = default;
};

using LPD3DXEFFECT = ID3DXEffect*;

// A malformed effect gives D3DXERR_INVALIDDATA with "effect line N: ..." lines in `errors` (when
// given) and in the log; null data gives E_INVALIDARG. `errors` is null when nothing went wrong.
[[nodiscard]] HRESULT D3DXCreateEffect(IDirect3DDevice8* device, LPCVOID srcData, UINT srcDataSize,
                                       ID3DXEffect** effect, ID3DXBuffer** errors);
[[nodiscard]] HRESULT D3DXCreateEffectFromFileW(IDirect3DDevice8* device, LPCWSTR path, ID3DXEffect** effect,
                                                ID3DXBuffer** errors);
[[nodiscard]] HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice8* device, LPCSTR path, ID3DXEffect** effect,
                                                ID3DXBuffer** errors);
