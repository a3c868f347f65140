// The sprite of the utility library: textured screen rectangles drawn as pre-transformed quads,
// the texels multiplied by a colour.
//
// Begin saves every device state the sprite changes (blending, alpha test, depth, culling,
// fill, lighting, fog, stage 0 and 1 operations and coordinates, the vertex format, the texture
// of stage 0) and End restores them. Filters and addressing are left as the caller set them.
// The sprite holds no device resources, so OnLostDevice and OnResetDevice only check the call.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"

inline constexpr IID IID_ID3DXSprite{0x56454B38, 0x0002, 0x0001, {0x8D, 0x3D, 0, 0, 0, 0, 0, 0x10}};

struct ID3DXSprite : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
  virtual HRESULT Begin() = 0;
  // Texels of `sourceRect` (null: the whole level 0) scaled, turned by `rotation` radians
  // (clockwise on screen) about `rotationCenter` (in scaled pixels from the top-left corner),
  // then moved to `translation`. Null vectors mean no scaling, centre (0, 0), no move.
  virtual HRESULT Draw(IDirect3DTexture8* texture, const RECT* sourceRect, const D3DXVECTOR2* scaling,
                       const D3DXVECTOR2* rotationCenter, float rotation, const D3DXVECTOR2* translation,
                       D3DCOLOR color) = 0;
  // The rectangle's corners (0, 0)..(w, h) transformed by `transform` (x, y only).
  virtual HRESULT DrawTransform(IDirect3DTexture8* texture, const RECT* sourceRect, const D3DXMATRIX* transform,
                                D3DCOLOR color) = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;

protected:
  ~ID3DXSprite() = default;
};

using LPD3DXSPRITE = ID3DXSprite*;

[[nodiscard]] HRESULT D3DXCreateSprite(IDirect3DDevice8* device, ID3DXSprite** sprite);
