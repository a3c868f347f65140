// Formats the layer stores and draws, their memory layout, and vertex-format sizes.
#pragma once

#include "platform/d3d8/d3d8types.h"

namespace plat::d3d8 {

struct FormatInfo {
  D3DFORMAT format;
  const char* name;
  UINT bitsPerPixel;  // 0 for block-compressed formats
  UINT blockBytes;    // bytes per 4x4 block of a compressed format, else 0
};

// The texture formats the layer implements; null for any other.
const FormatInfo* FindTextureFormat(D3DFORMAT format);
bool IsCompressed(D3DFORMAT format);
// Formats a display mode or a back buffer may have (the alpha ones only as back buffers).
bool IsDisplayFormat(D3DFORMAT format);
bool IsBackBufferFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool HasStencil(D3DFORMAT format);
// "R5G6B5", "DXT1", "INDEX16", or the number for anything else.
const char* FormatName(D3DFORMAT format);

// Bytes from one row (of blocks, for compressed formats) to the next, and the number of rows.
UINT RowPitch(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);

// Levels of a full mip chain down to 1x1.
UINT FullChainLevels(UINT width, UINT height);

// A vertex format needs one position kind and no reserved bit; 0 for an invalid code.
UINT FvfVertexSize(DWORD fvf);
// Vertices a draw of `primitives` primitives reads; 0 for an unknown primitive type.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitives);

}  // namespace plat::d3d8
