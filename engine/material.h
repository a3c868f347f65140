// C3DMaterial: one Direct3D texture with the description of its image, a fixed-function material
// record and the filters of the stage it is bound to. Page pictures, thumbnails, avatar skins,
// interface bitmaps, text labels and the screen overlay all use one; they live in the world's
// material managers (CTDxManager<C3DMaterial>).
//
// Textures are made in the managed (or scratch) pool, so they survive a device reset and the
// material needs no Restore. Every making operation leaves the previous texture in place when it
// fails, except CreateTexture, which releases it first.
//
// Page textures and thumbnails are made and filled on the city's worker threads; drawing and the
// filter-state cache belong to the user-interface thread. A material takes no lock of its own and
// is never worked on by two threads at once.
//
// The temporary-file operations (SaveToFile, SaveToMemory, LoadFromBitmap, LoadFromText) and the
// process-wide temporary names live in texture_files.cpp.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "engine/dx_manager.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8tex.h"
#include "platform/text/cstring.h"

namespace Gdiplus {
class Bitmap;
class Brush;
class Font;
class Graphics;
class StringFormat;
}  // namespace Gdiplus

// The bytes of an image file held in memory. Filled by SaveToMemory with new[]; the caller frees
// `data` with delete[].
struct C3DMemoryImage {
  std::uint32_t size = 0;
  BYTE* data = nullptr;
};

class C3DMaterial : public CTDxEntry<C3DMaterial> {
public:
  // The material's own filter codes; any other value binds linear.
  static constexpr DWORD kFilterPoint = 0;
  static constexpr DWORD kFilterLinear = 1;
  static constexpr DWORD kFilterAnisotropic = 2;
  static constexpr DWORD kFilterFlatCubic = 3;
  static constexpr DWORD kFilterGaussianCubic = 4;
  static constexpr DWORD kFilterNone = 5;

  static constexpr DWORD kPoolManaged = D3DPOOL_MANAGED;
  static constexpr DWORD kPoolScratch = D3DPOOL_SCRATCH;
  static constexpr DWORD kPoolNone = 0x7FFFFFFF;

  // Image file kinds of SaveToFile.
  static constexpr int kFileBmp = 0;
  static constexpr int kFileDds = 1;
  static constexpr int kFileTga = 2;
  static constexpr int kFileJpeg = 3;
  static constexpr int kFileDib = 4;
  static constexpr int kFilePpm = 5;

  C3DMaterial();
  // Shares the texture (one more reference) and copies what describes it; name and resource id
  // start empty.
  C3DMaterial(const C3DMaterial& other);
  C3DMaterial& operator=(const C3DMaterial&) = delete;
  virtual ~C3DMaterial();

  // ---- entry slots ----
  HRESULT Restore(IDirect3DDevice8* device) override;
  // Releases the texture only when it lives in the default pool, which no making operation uses.
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  HRESULT Delete(IDirect3DDevice8* device) override;
  // Bytes of level 0: DXT1 half a byte a texel, DXT2..DXT5 0, others by bits per pixel.
  std::uint32_t GetMemorySize() override;
  // "%s %d %ux%u %u" (name, resource id, width, height, memory size); "%d*" for DXT1.
  void Describe(CString* text) override;

  // ---- colours and filters ----
  void SetDiffuseColor(DWORD argb);
  void SetAmbientColor(DWORD argb);
  HRESULT SetColors(DWORD diffuse, DWORD ambient, DWORD specular, DWORD emissive, float power);
  // Each filter becomes linear when the device filters that way, else point when it can.
  void SetFiltersFromCaps(IDirect3DDevice8* device);
  void SetPointFilters(IDirect3DDevice8* device);
  // Binds the material record, the texture and the filter states to a stage. The filter values
  // last sent are remembered process-wide: stage 0 is sent only what changed.
  HRESULT Apply(IDirect3DDevice8* device, DWORD stage);
  void ApplyFilters(IDirect3DDevice8* device, DWORD stage);
  // Forgets the remembered filter values (after a device reset the device is back at defaults).
  static void ResetFilterStateCache();

  // Both sides powers of two (1 counts) no larger than 16384.
  bool IsPowerOfTwoSize() const;

  // ---- making the texture ----
  [[nodiscard]] HRESULT LoadFromFile(IDirect3DDevice8* device, const CString& path, bool rejectOdd);
  [[nodiscard]] HRESULT LoadFromFileEx(IDirect3DDevice8* device, const CString& path, bool rejectOdd, DWORD filter);
  [[nodiscard]] HRESULT LoadFromMemory(IDirect3DDevice8* device, const C3DMemoryImage& image, bool usePreferredFormat,
                                       DWORD filter);
  // One level, managed or scratch pool. Fails, with the texture installed, when the device
  // substitutes a format other than 21, 22, 23, 24, 25 or DXT1.
  [[nodiscard]] HRESULT CreateTexture(IDirect3DDevice8* device, UINT width, UINT height, D3DFORMAT format,
                                      bool managed);
  // Writes a bottom-up picture of 16-bit X1R5G5B5 pixels into level 0, centred across the width
  // with margins that repeat the edge pixels. Nothing is read outside the source.
  [[nodiscard]] HRESULT CopyPixels(IDirect3DDevice8* device, const BYTE* bits, UINT rowBytes, UINT sourceWidth,
                                   UINT sourceHeight, UINT copyWidth, UINT copyHeight, UINT destColumn,
                                   UINT destRow);
  // Recreates the texture with at most `maximumLevels` levels; retries as the device allows.
  [[nodiscard]] HRESULT GenerateMipMaps(IDirect3DDevice8* device, UINT maximumLevels);
  [[nodiscard]] HRESULT CopyDownscaled(IDirect3DDevice8* device, UINT maximumSkip, C3DMaterial* target,
                                       bool forceR5G6B5, UINT maximumWidth, UINT maximumHeight);
  [[nodiscard]] HRESULT ConvertFormat(IDirect3DDevice8* device, D3DFORMAT format);
  // Index 0..4: DXT1..DXT5.
  [[nodiscard]] HRESULT ConvertToCompressed(IDirect3DDevice8* device, int index);
  bool CopyFrom(IDirect3DDevice8* device, const boost::shared_ptr<C3DMaterial>& source);

  // ---- files (texture_files.cpp) ----
  // Kinds kFileBmp..kFilePpm; E_FAIL for any other without writing.
  [[nodiscard]] HRESULT SaveToFile(const CString& path, int kind);
  // The texture as the bytes of a DDS file, written through the rotating temporary names.
  [[nodiscard]] HRESULT SaveToMemory(C3DMemoryImage* image);
  [[nodiscard]] HRESULT LoadFromBitmap(IDirect3DDevice8* device, Gdiplus::Bitmap* bitmap, DWORD filter);
  [[nodiscard]] HRESULT LoadFromText(IDirect3DDevice8* device, Gdiplus::Graphics* measure, const CString& text,
                                     const Gdiplus::Font* font, const Gdiplus::StringFormat* format,
                                     const Gdiplus::Brush* brush);

  // ---- descriptions ----
  // "%d %ux%u [ %s ] %s": resource id, size, memory size in grouped digits, format name.
  void DescribeTexture(CString* text);
  static void GetFormatName(D3DFORMAT format, CString* name);
  static bool IsOpaqueFormat(D3DFORMAT format);
  static UINT BitsPerPixel(D3DFORMAT format);

  // ---- fields ----
  IDirect3DTexture8* GetTexture() const { return m_texture; }
  const CString& GetSourcePath() const { return m_sourcePath; }
  const D3DXIMAGE_INFO& GetImageInfo() const { return m_imageInfo; }
  const D3DMATERIAL8& GetMaterial() const { return m_material; }
  D3DFORMAT GetPreferredFormat() const { return m_preferredFormat; }
  void SetPreferredFormat(D3DFORMAT format) { m_preferredFormat = format; }
  DWORD GetPool() const { return m_pool; }
  DWORD GetDiffuseColor() const { return m_diffuse; }
  DWORD GetAmbientColor() const { return m_ambient; }
  DWORD GetMinFilter() const { return m_minFilter; }
  DWORD GetMagFilter() const { return m_magFilter; }
  DWORD GetMipFilter() const { return m_mipFilter; }
  void SetFilters(DWORD minFilter, DWORD magFilter, DWORD mipFilter) {
    m_minFilter = minFilter;
    m_magFilter = magFilter;
    m_mipFilter = mipFilter;
  }
  float GetMipLodBias() const { return m_mipLodBias; }
  void SetMipLodBias(float bias) { m_mipLodBias = bias; }
  UINT GetLevelCount() const { return m_levelCount; }
  std::uint32_t GetResourceId() const { return m_resourceId; }
  void SetResourceId(std::uint32_t id) { m_resourceId = id; }
  const CString& GetName() const { return m_name; }
  void SetName(const CString& name) { m_name = name; }
  bool IsCompressed() const { return m_compressed != 0; }
  bool IsLoaded() const { return m_loaded != 0; }

private:
  void ResetValues();
  void ReplaceTexture(IDirect3DTexture8* texture);
  // A copy of the texture in `format` with the same size and levels, each level filtered across.
  HRESULT ConvertedCopy(IDirect3DDevice8* device, D3DFORMAT format, IDirect3DTexture8** copy);
  void SetCompressedFromFormat();

  IDirect3DTexture8* m_texture = nullptr;
  CString m_sourcePath;
  D3DXIMAGE_INFO m_imageInfo;
  D3DMATERIAL8 m_material;
  D3DFORMAT m_preferredFormat = D3DFMT_R5G6B5;
  DWORD m_pool = kPoolNone;
  DWORD m_diffuse = 0;
  DWORD m_ambient = 0;
  DWORD m_specular = 0;
  DWORD m_emissive = 0;
  DWORD m_minFilter = kFilterNone;
  DWORD m_magFilter = kFilterNone;
  DWORD m_mipFilter = kFilterNone;
  float m_mipLodBias = 0;
  UINT m_levelCount = 1;
  std::uint16_t m_reserved16 = 0;
  DWORD m_reserved1 = 0;
  DWORD m_reserved2 = 0;
  std::uint32_t m_resourceId = 0;
  CString m_name;
  BYTE m_compressed = 0;
  BYTE m_loaded = 0;
};

// ---- temporary texture files (texture_files.cpp) ----

// Null does nothing; otherwise keeps the folder (creating it, mode 0700, when missing) and makes
// the five temporary DDS names again, position 0.
void SetTextureTempFolder(const wchar_t* folder);
// The world's clean-up: forgets the folder, the current DDS name and the text file name.
void ClearTextureTempNames();
// The current DDS name; the main controller sets it at start-up so the first SaveToMemory removes
// what a previous run left.
CString GetCurrentTempDdsName();
void SetCurrentTempDdsName(const CString& name);
// The DDS name at a position 0..4, and the position in use.
CString GetTempDdsName(int position);
int GetTempDdsPosition();
CString GetTextureTempFolder();
CString GetTextTextureFileName();

// The bitmap that LoadFromText draws into for a text measured `measuredWidth` x `measuredHeight`:
// its size (the text plus a 2-pixel margin on every side, raised to powers of two) and where the
// text's top-left goes. False when a side would pass 16384.
struct CTextTextureLayout {
  UINT width = 0;
  UINT height = 0;
  float x = 0;
  float y = 0;
};
bool ComputeTextTextureLayout(float measuredWidth, float measuredHeight, CTextTextureLayout* layout);

// Called by the first material ever constructed.
void MakeTextureTempNamesOnce();
