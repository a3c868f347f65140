/*
 * Describes pixel formats and works out the sizes of texture rows, mip chains, vertices and draws.
 * Compression, row pitch and texture names derive from one table through FindTextureFormat, while
 * the display, back-buffer and depth formats are separate lists that a new table row does not
 * extend. The size functions report an unsupported format or code as zero rather than as an error,
 * so callers have to test for it.
 */
#include "platform/d3d8/format.h"

#include <array>

namespace plat::d3d8 {
namespace {

// Each row sets either the bits per pixel or the block size and leaves the other zero;
// IsCompressed and RowPitch choose by that. Keep the array length equal to the number of rows: a
// spare zeroed entry would match D3DFMT_UNKNOWN.
constexpr std::array<FormatInfo, 14> kTextureFormats{{
    {D3DFMT_R8G8B8, "R8G8B8", 24, 0},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", 32, 0},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", 32, 0},
    {D3DFMT_R5G6B5, "R5G6B5", 16, 0},
    {D3DFMT_X1R5G5B5, "X1R5G5B5", 16, 0},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", 16, 0},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", 16, 0},
    {D3DFMT_A8, "A8", 8, 0},
    {D3DFMT_L8, "L8", 8, 0},
    {D3DFMT_DXT1, "DXT1", 0, 8},
    {D3DFMT_DXT2, "DXT2", 0, 16},
    {D3DFMT_DXT3, "DXT3", 0, 16},
    {D3DFMT_DXT4, "DXT4", 0, 16},
    {D3DFMT_DXT5, "DXT5", 0, 16},
}};

}  // namespace

// The pointer refers to the constant table, so it stays valid and must not be freed.
const FormatInfo* FindTextureFormat(D3DFORMAT format) {
  for (const FormatInfo& info : kTextureFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

bool IsCompressed(D3DFORMAT format) {
  const FormatInfo* info = FindTextureFormat(format);
  return info != nullptr && info->blockBytes != 0;
}

bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_X8R8G8B8;
}

bool IsBackBufferFormat(D3DFORMAT format) {
  return IsDisplayFormat(format) || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A8R8G8B8;
}

bool IsDepthFormat(D3DFORMAT format) {
  return format == D3DFMT_D16 || format == D3DFMT_D24X8 || format == D3DFMT_D24S8;
}

bool HasStencil(D3DFORMAT format) { return format == D3DFMT_D24S8; }

const char* FormatName(D3DFORMAT format) {
  if (const FormatInfo* info = FindTextureFormat(format)) return info->name;
  switch (format) {
    case D3DFMT_UNKNOWN: return "UNKNOWN";
    case D3DFMT_D16: return "D16";
    case D3DFMT_D24X8: return "D24X8";
    case D3DFMT_D24S8: return "D24S8";
    case D3DFMT_INDEX16: return "INDEX16";
    case D3DFMT_INDEX32: return "INDEX32";
    case D3DFMT_VERTEXDATA: return "VERTEXDATA";
    default: return "other";
  }
}

UINT RowPitch(D3DFORMAT format, UINT width) {
  const FormatInfo* info = FindTextureFormat(format);
  if (info == nullptr) return 0;
  // Partial blocks count as whole ones: a DXT1 row 5 pixels wide takes (5 + 3) / 4 = 2 blocks, or
  // 16 bytes, and a 1-pixel mip level still takes one block.
  if (info->blockBytes != 0) return ((width + 3) / 4) * info->blockBytes;
  // Rows are packed without padding: three R8G8B8 pixels take 9 bytes, not 12.
  return width * (info->bitsPerPixel / 8);
}

UINT RowCount(D3DFORMAT format, UINT height) { return IsCompressed(format) ? (height + 3) / 4 : height; }

UINT FullChainLevels(UINT width, UINT height) {
  UINT levels = 1;
  // The longer side decides, as the shorter one waits at 1: 256 by 64 needs eight halvings and so
  // has 9 levels. Odd sides round down, 5 to 2 to 1.
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

UINT FvfVertexSize(DWORD fvf) {
  if ((fvf & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2)) != 0) return 0;
  UINT size = 0;
  // The position kinds are values of one field, not separate bits, so they are compared whole.
  // Each blend weight adds 4 bytes to the 12 of XYZ.
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: return 0;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold up to 15, more than the coordinate sets allowed.
  if (texCount > D3DDP_MAXTEXCOORD) return 0;
  for (DWORD i = 0; i < texCount; ++i) {
    static constexpr UINT kFloats[4] = {2, 3, 4, 1};  // indexed by the two size bits of coordinate i
    // Size bits of 0 mean two floats, so a code that leaves them unset gets ordinary 2D
    // coordinates: XYZ, normal and one such set make 12 + 12 + 8 = 32 bytes.
    size += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
  }
  return size;
}

// Strips and fans share vertices, so 10 triangles read 12 as a strip but 30 as a list. Nothing
// here guards against overflow; up to kMaxPrimitiveCount the largest result is 3,145,725, which
// fits. Zero primitives still give 1 or 2 for strips and fans.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

}  // namespace plat::d3d8
