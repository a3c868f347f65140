// Textures from image files and back, the device's requirements for a texture, surface copies
// between formats with filtering, mip-chain filtering.
//
// Image files: PNG, JPEG, BMP, packed DIB, TGA (true colour and grey, RLE or not), PPM (P5,
// P6) and DDS (2D textures: DXT1..DXT5 and the device's uncompressed formats, with mip chains).
// Not read: cube and volume DDS files, colour-mapped TGA, GIF, palettes. Filters: the DITHER
// and MIRROR flags are accepted and ignored (edges clamp). Every file is outside
// input: sizes, pitches, mip counts and runs are checked against the data before anything is
// allocated, sides above 16384 are refused, and an unreadable file gives D3DXERR_INVALIDDATA.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"

inline constexpr HRESULT D3DXERR_CANNOTMODIFYINDEXBUFFER = MAKE_DDHRESULT(2900);
inline constexpr HRESULT D3DXERR_INVALIDMESH = MAKE_DDHRESULT(2901);
inline constexpr HRESULT D3DXERR_CANNOTATTRSORT = MAKE_DDHRESULT(2902);
inline constexpr HRESULT D3DXERR_SKINNINGNOTSUPPORTED = MAKE_DDHRESULT(2903);
inline constexpr HRESULT D3DXERR_TOOMANYINFLUENCES = MAKE_DDHRESULT(2904);
inline constexpr HRESULT D3DXERR_INVALIDDATA = MAKE_DDHRESULT(2905);
inline constexpr HRESULT D3DXERR_LOADEDMESHASNODATA = MAKE_DDHRESULT(2906);

inline constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;

inline constexpr DWORD D3DX_FILTER_NONE = 1;
inline constexpr DWORD D3DX_FILTER_POINT = 2;
inline constexpr DWORD D3DX_FILTER_LINEAR = 3;
inline constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
inline constexpr DWORD D3DX_FILTER_BOX = 5;
inline constexpr DWORD D3DX_FILTER_MIRROR_U = 0x00010000;
inline constexpr DWORD D3DX_FILTER_MIRROR_V = 0x00020000;
inline constexpr DWORD D3DX_FILTER_MIRROR_W = 0x00040000;
inline constexpr DWORD D3DX_FILTER_MIRROR = 0x00070000;
inline constexpr DWORD D3DX_FILTER_DITHER = 0x00080000;

enum D3DXIMAGE_FILEFORMAT : DWORD {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6,
  D3DXIFF_FORCE_DWORD = 0x7FFFFFFF,
};

struct D3DXIMAGE_INFO {
  UINT Width = 0;
  UINT Height = 0;
  UINT Depth = 0;
  UINT MipLevels = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
  D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

// Width, height, depth 1, mip levels (1 except DDS), the format that holds the file's texels
// without loss (alpha: A8R8G8B8; opaque: X8R8G8B8; 24-bit BMP: R8G8B8; 16-bit BMP: X1R5G5B5 or
// R5G6B5; grey PNG: L8; DDS: its own), texture, and the file format.
[[nodiscard]] HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);
[[nodiscard]] HRESULT D3DXGetImageInfoFromFileW(LPCWSTR path, D3DXIMAGE_INFO* info);
[[nodiscard]] HRESULT D3DXGetImageInfoFromFileA(LPCSTR path, D3DXIMAGE_INFO* info);

// Adjusts a texture's size, level count and format to what the device creates in `pool`:
// D3DX_DEFAULT (or 0) sizes become 256, D3DX_DEFAULT (or 0) levels the full chain, sides are
// clamped to the device's limit (and rounded to powers of two when the device needs them), DXT
// sides to multiples of 4, and an unavailable format becomes the nearest one the device has.
[[nodiscard]] HRESULT D3DXCheckTextureRequirements(IDirect3DDevice8* device, UINT* width, UINT* height,
                                                   UINT* mipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool);

// D3DX_DEFAULT (or 0) sizes are the image's, rounded up to powers of two; D3DX_DEFAULT (or 0)
// levels a full chain; D3DFMT_UNKNOWN the file's format. The image is resized with `filter`
// (D3DX_DEFAULT: TRIANGLE), the chain made with `mipFilter` (D3DX_DEFAULT: BOX); texels equal
// to `colorKey` (ARGB, 0 for none) become transparent black. A DDS file whose format, size and
// levels fit is copied as it is. `info` (may be null) receives the file's description.
[[nodiscard]] HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size,
                                                          UINT width, UINT height, UINT mipLevels, DWORD usage,
                                                          D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                                          DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                                          PALETTEENTRY* palette, IDirect3DTexture8** texture);
[[nodiscard]] HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice8* device, LPCWSTR path, UINT width, UINT height,
                                                   UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                   DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                   D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                   IDirect3DTexture8** texture);
[[nodiscard]] HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice8* device, LPCWSTR path,
                                                 IDirect3DTexture8** texture);
[[nodiscard]] HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* device, const void* data, UINT size,
                                                        IDirect3DTexture8** texture);

// Level 0 as BMP (24-bit, or 32-bit with an alpha mask for formats with alpha), JPG, TGA (24
// or 32-bit), PPM (P6), DIB (a BMP without its file header); DDS keeps every level and DXT
// blocks as they are. Other formats give D3DERR_INVALIDCALL.
// The file appears whole or not at all.
[[nodiscard]] HRESULT D3DXSaveTextureToFileW(LPCWSTR path, D3DXIMAGE_FILEFORMAT format,
                                             IDirect3DBaseTexture8* texture, const PALETTEENTRY* palette);
[[nodiscard]] HRESULT D3DXSaveTextureToFileA(LPCSTR path, D3DXIMAGE_FILEFORMAT format,
                                             IDirect3DBaseTexture8* texture, const PALETTEENTRY* palette);

// Copies a rectangle (null: the whole surface) between any two of the device's formats,
// resized with `filter` (D3DX_DEFAULT: TRIANGLE); texels equal to `colorKey` become
// transparent black.
[[nodiscard]] HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* destination, const PALETTEENTRY* destPalette,
                                                 const RECT* destRect, IDirect3DSurface8* source,
                                                 const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                                                 DWORD filter, D3DCOLOR colorKey);

// Fills every level below `sourceLevel` (D3DX_DEFAULT: 0) from the one above it with `filter`
// (D3DX_DEFAULT: BOX).
[[nodiscard]] HRESULT D3DXFilterTexture(IDirect3DBaseTexture8* texture, const PALETTEENTRY* palette, UINT sourceLevel,
                                        DWORD filter);
