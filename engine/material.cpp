/*
 * Makes, converts and binds Direct3D 8 textures, and keeps the image description, material record
 * and filters that go with them. Loading and converting build a new texture first and then hand it
 * to ReplaceTexture, which manages the one reference a material holds. A picture of 16-bit pixels
 * can go through three steps in order: CreateTexture makes a single level, CopyPixels fills it,
 * and GenerateMipMaps moves it into a managed chain whose smaller levels are averaged from the
 * larger ones. CopyDownscaled can then take one of those smaller levels as its source. Apply sends
 * the result to the device, using a filter cache shared by all materials.
 */
#include "engine/material.h"

#include <algorithm>
#include <cstring>

#include "core/text_utils.h"
#include "platform/time/time.h"

namespace {

constexpr UINT kMaxTextureSide = 16384;
// Limit for each side of the source in CopyDownscaled: 2048 x 2048 is accepted, 2049 x 10 is
// refused.
constexpr UINT kMaxDownscaleSource = 2048;

bool IsDxt(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
         format == D3DFMT_DXT5;
}

// Maps a byte to 0..1 by dividing by 255, not 256, so that 0xFF becomes exactly 1.0; 0x80 becomes
// about 0.502.
float ByteToUnit(DWORD argb, int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; }

void SetColorValue(D3DCOLORVALUE* value, DWORD argb) {
  value->a = ByteToUnit(argb, 24);
  value->r = ByteToUnit(argb, 16);
  value->g = ByteToUnit(argb, 8);
  value->b = ByteToUnit(argb, 0);
}

// The material's codes are not Direct3D's numbers, so a cast would not do: kFilterPoint is 0,
// which is D3DTEXF_NONE to the device.
D3DTEXTUREFILTERTYPE ToDeviceFilter(DWORD code) {
  switch (code) {
    case C3DMaterial::kFilterPoint: return D3DTEXF_POINT;
    case C3DMaterial::kFilterLinear: return D3DTEXF_LINEAR;
    case C3DMaterial::kFilterAnisotropic: return D3DTEXF_ANISOTROPIC;
    case C3DMaterial::kFilterFlatCubic: return D3DTEXF_FLATCUBIC;
    case C3DMaterial::kFilterGaussianCubic: return D3DTEXF_GAUSSIANCUBIC;
    case C3DMaterial::kFilterNone: return D3DTEXF_NONE;
    default: return D3DTEXF_LINEAR;
  }
}

// The filter values last sent to any stage: min, mag, mip, bias bits. Drawing thread only.
struct FilterCache {
  // Index order follows the arrays in ApplyFilters. The flag is needed because 0 is a legitimate
  // filter or bias value and could not mark an entry as never sent.
  bool valid[4] = {false, false, false, false};
  DWORD value[4] = {0, 0, 0, 0};
};
FilterCache g_filterCache;

// Halvings of a side until it reaches 0: 1 gives 1, 512 gives 10.
UINT Halvings(UINT side) {
  UINT count = 0;
  while (side > 0) {
    side >>= 1;
    ++count;
  }
  return count;
}

// A power of two has one bit set, so clearing its lowest bit leaves nothing: 64 & 63 is 0, while
// 96 & 95 is 64. Zero would pass that test too and is excluded first.
bool IsPowerOfTwo(UINT side) { return side != 0 && (side & (side - 1)) == 0; }

// X1R5G5B5 to R5G6B5: red and blue keep their bits, green gains its top bit as its new low bit so
// that full green stays full.
inline WORD To565(WORD p) {
  // Moves red and green up one place and copies green's top bit from bit 9 to bit 5. White 0x7FFF
  // gives 0xFFC0 | 0x1F | 0x20 = 0xFFFF. The unused top bit of the source is masked away.
  return static_cast<WORD>(((p & 0x7FE0u) << 1) | (p & 0x1Fu) | ((p >> 4) & 0x20u));
}

// Each 5-bit channel lands in the top of its byte with the low three bits 0, so 31 becomes 248 and
// 0x7FFF becomes 0xFFF8F8F8. Alpha is forced to 255 because the source has none.
inline DWORD To8888(WORD p) {
  const DWORD r = (p >> 10) & 0x1F;
  const DWORD g = (p >> 5) & 0x1F;
  const DWORD b = p & 0x1F;
  return 0xFF000000u | (r << 19) | (g << 11) | (b << 3);
}

// Writes `count` texels of one row, starting at texture column `column`; `out` already points at
// that column, hence the `at - column` indexing. `at` moves through left margin, picture and right
// margin, and any of the three may be empty. Needs a sourceWidth of at least 1, because the
// margins read the first and last source pixel.
template <class Out, class Convert>
void WriteRow(Out* out, const WORD* source, UINT sourceWidth, UINT textureWidth, UINT column, UINT count,
              Convert convert) {
  // The picture is centred across the texture width; the margins repeat the edge pixels.
  const UINT left = sourceWidth < textureWidth ? (textureWidth - sourceWidth) / 2 : 0;
  // For a 100-pixel picture in a 128-texel row, `left` is 14: columns 0 to 13 repeat pixel 0, 14
  // to 113 hold the picture and 114 to 127 repeat pixel 99. A picture wider than the texture gets
  // no margin and loses its right-hand end.
  const UINT end = column + count;
  UINT at = column;
  if (at < left) {
    const Out first = convert(source[0]);
    const UINT stop = std::min(left, end);
    for (; at < stop; ++at) out[at - column] = first;
  }
  // Bounded by the window as well as by the picture, so a call covering only some columns writes
  // just its own part and neighbouring calls join up.
  const UINT pictureEnd = std::min(end, left + sourceWidth);
  if (at < pictureEnd) {
    Out* to = out + (at - column);
    const WORD* from = source + (at - left);
    const UINT n = pictureEnd - at;
    for (UINT i = 0; i < n; ++i) to[i] = convert(from[i]);
    at = pictureEnd;
  }
  if (at < end) {
    const Out last = convert(source[sourceWidth - 1]);
    for (; at < end; ++at) out[at - column] = last;
  }
}

// Channel layouts of the formats the box filter below handles: shift and width of each channel.
struct Channels {
  // Entries run red, green, blue, alpha, and those from `count` on are ignored. Bits outside the
  // counted channels come out as 0 in the general path of BoxLevel.
  int count;
  int shift[4];
  int bits[4];
};

bool ChannelsOf(D3DFORMAT format, Channels* c) {
  switch (format) {
    case D3DFMT_R5G6B5: *c = {3, {11, 5, 0, 0}, {5, 6, 5, 0}}; return true;
    case D3DFMT_X1R5G5B5: *c = {3, {10, 5, 0, 0}, {5, 5, 5, 0}}; return true;
    case D3DFMT_A1R5G5B5: *c = {4, {10, 5, 0, 15}, {5, 5, 5, 1}}; return true;
    case D3DFMT_A8R8G8B8:
    // X8R8G8B8 is treated as having four channels, so its spare byte is averaged just as alpha is.
    case D3DFMT_X8R8G8B8: *c = {4, {16, 8, 0, 24}, {8, 8, 8, 8}}; return true;
    default: return false;
  }
}

// Writes each texel as the rounded mean of a 2 x 2 block above it. Texel must be as wide as the
// format: DWORD for the 32-bit layouts, WORD for the others. Both levels have to be locked by the
// caller, and the pitches are in bytes, which is why rows are found through BYTE pointers.
template <class Texel>
void BoxLevel(const BYTE* up, INT upPitch, UINT upWidth, UINT upHeight, BYTE* out, INT outPitch, UINT width,
              UINT height, const Channels& c) {
  // A side of 1 above repeats its one texel; otherwise every block lies inside.
  const UINT dx = upWidth > 1 ? 1 : 0;
  const INT dy = upHeight > 1 ? upPitch : 0;
  // Four channel-sized 5, 6, 5 fields in a 16-bit texel identify R5G6B5; the 6-bit green tells it
  // from X1R5G5B5, which also counts three channels.
  const bool is565 = sizeof(Texel) == 2 && c.count == 3 && c.bits[1] == 6;
  for (UINT y = 0; y < height; ++y) {
    const auto* row0 = reinterpret_cast<const Texel*>(up + std::size_t(2 * y) * upPitch);
    const auto* row1 = reinterpret_cast<const Texel*>(reinterpret_cast<const BYTE*>(row0) + dy);
    auto* target = reinterpret_cast<Texel*>(out + std::size_t(y) * outPitch);
    if (is565) {
      // Green apart from red and blue in one 32-bit word, so four texels add up without overflow;
      // the shift divides each sum in place and the mask drops the remainders.
      auto spread = [](DWORD p) { return (p | (p << 16)) & 0x07E0F81Fu; };
      for (UINT x = 0; x < width; ++x) {
        const UINT x0 = 2 * x, x1 = x0 + dx;
        // The constant adds 2 to each channel sum at its own position (bits 0, 11 and 21), so the
        // division by 4 rounds to nearest: 1 + 1 + 0 + 0 gives 1, and 1 + 0 + 0 + 0 gives 0.
        DWORD sum = spread(row0[x0]) + spread(row0[x1]) + spread(row1[x0]) + spread(row1[x1]) + 0x00401002u;
        sum = (sum >> 2) & 0x07E0F81Fu;
        // Brings green back from bits 21..26 to 5..10, between red and blue, which never moved;
        // the cast drops the upper copy.
        target[x] = static_cast<Texel>(sum | (sum >> 16));
      }
      continue;
    }
    for (UINT x = 0; x < width; ++x) {
      const UINT x0 = 2 * x, x1 = x0 + dx;
      const Texel a = row0[x0], b = row0[x1], d = row1[x0], e = row1[x1];
      DWORD result = 0;
      for (int i = 0; i < c.count; ++i) {
        const DWORD mask = (1u << c.bits[i]) - 1;
        const int s = c.shift[i];
        const DWORD sum = ((a >> s) & mask) + ((b >> s) & mask) + ((d >> s) & mask) + ((e >> s) & mask);
        // Adding 2 before dividing rounds to nearest, with halves going up. For the one-bit alpha
        // of A1R5G5B5 this means the result is opaque once two of the four texels are: (2 + 2) / 4
        // is 1, (1 + 2) / 4 is 0.
        result |= ((sum + 2) / 4) << s;
      }
      target[x] = static_cast<Texel>(result);
    }
  }
}

// Fills every level below 0 from the one above it, averaging 2 x 2 blocks; false for a format it
// does not know (nothing is written then).
bool BoxFilterChain(IDirect3DTexture8* texture, D3DFORMAT format) {
  Channels channels;
  if (!ChannelsOf(format, &channels)) return false;
  const bool wide = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
  // Has to run from large to small, since each pass reads the level the previous pass has just
  // written; level 0 must be filled beforehand.
  for (UINT level = 1; level < texture->GetLevelCount(); ++level) {
    D3DSURFACE_DESC upper;
    D3DSURFACE_DESC lower;
    // A failure here or in a lock also returns false, possibly after some levels were written.
    // GenerateMipMaps then has D3DXFilterTexture build the levels again from level 0.
    if (FAILED(texture->GetLevelDesc(level - 1, &upper)) || FAILED(texture->GetLevelDesc(level, &lower))) return false;
    D3DLOCKED_RECT from;
    D3DLOCKED_RECT to;
    if (FAILED(texture->LockRect(level - 1, &from, nullptr, D3DLOCK_READONLY))) return false;
    if (FAILED(texture->LockRect(level, &to, nullptr, 0))) {
      // The upper level is already locked at this point and would stay locked if the function
      // simply returned.
      texture->UnlockRect(level - 1);
      return false;
    }
    const auto* up = static_cast<const BYTE*>(from.pBits);
    auto* out = static_cast<BYTE*>(to.pBits);
    if (wide) {
      BoxLevel<DWORD>(up, from.Pitch, upper.Width, upper.Height, out, to.Pitch, lower.Width, lower.Height, channels);
    } else {
      BoxLevel<WORD>(up, from.Pitch, upper.Width, upper.Height, out, to.Pitch, lower.Width, lower.Height, channels);
    }
    texture->UnlockRect(level);
    texture->UnlockRect(level - 1);
  }
  return true;
}

}  // namespace

// The texture pointer is null from its member initializer, and ResetValues does not touch it. The
// copy constructor makes no call for the temporary names, because the material it copies from
// already goes back to one built here.
C3DMaterial::C3DMaterial() {
  ResetValues();
  MakeTextureTempNamesOnce();
}

C3DMaterial::C3DMaterial(const C3DMaterial& other)
    : CTDxEntry<C3DMaterial>(other),
      m_texture(other.m_texture),
      m_sourcePath(other.m_sourcePath),
      m_imageInfo(other.m_imageInfo),
      m_material(other.m_material),
      m_preferredFormat(other.m_preferredFormat),
      m_pool(other.m_pool),
      m_diffuse(other.m_diffuse),
      m_ambient(other.m_ambient),
      m_specular(other.m_specular),
      m_emissive(other.m_emissive),
      m_minFilter(other.m_minFilter),
      m_magFilter(other.m_magFilter),
      m_mipFilter(other.m_mipFilter),
      m_mipLodBias(other.m_mipLodBias),
      m_levelCount(other.m_levelCount),
      m_compressed(other.m_compressed),
      m_loaded(other.m_loaded) {
  // Both materials release the texture in their destructors, so the shared pointer needs a
  // reference of its own; without it the second Release would act on a destroyed object.
  if (m_texture != nullptr) m_texture->AddRef();
}

C3DMaterial::~C3DMaterial() { ReplaceTexture(nullptr); }

// Sets the record to white with alpha 0 but the packed colours to 0. The two forms agree only
// after a colour setter has run.
void C3DMaterial::ResetValues() {
  for (D3DCOLORVALUE* value : {&m_material.Diffuse, &m_material.Ambient, &m_material.Specular, &m_material.Emissive}) {
    value->r = value->g = value->b = 1.0f;
    value->a = 0.0f;
  }
  m_material.Power = 0;
  m_diffuse = m_ambient = m_specular = m_emissive = 0;
  m_minFilter = m_magFilter = m_mipFilter = kFilterNone;
  m_mipLodBias = 0;
  m_levelCount = 1;
  // Must differ from D3DPOOL_DEFAULT, which is 0: Invalidate would otherwise drop textures of
  // materials whose pool was never recorded, such as loaded ones.
  m_pool = kPoolNone;
  m_resourceId = 0;
  m_compressed = 0;
}

// Takes over the caller's reference without AddRef, so the caller must not release the texture
// afterwards. Null just lets go of the current one. Passing the texture already held would need an
// extra reference, because the old pointer is released first.
void C3DMaterial::ReplaceTexture(IDirect3DTexture8* texture) {
  if (m_texture != nullptr) m_texture->Release();
  m_texture = texture;
}

// Has to follow every change of m_imageInfo.Format, as IsCompressed reads only the stored flag.
void C3DMaterial::SetCompressedFromFormat() { m_compressed = IsDxt(m_imageInfo.Format) ? 1 : 0; }

// ---- entry slots ----

HRESULT C3DMaterial::Restore(IDirect3DDevice8* /*device*/) { return S_OK; }

HRESULT C3DMaterial::Invalidate(IDirect3DDevice8* /*device*/) {
  // Direct3D 8 cannot reset a device while default-pool resources are alive, so only those are
  // given up.
  if (m_pool == D3DPOOL_DEFAULT) ReplaceTexture(nullptr);
  return S_OK;
}

HRESULT C3DMaterial::Delete(IDirect3DDevice8* /*device*/) { return S_OK; }

std::uint32_t C3DMaterial::GetMemorySize() {
  // Held in 64 bits because the product with the bit count can pass 32: 16384 x 16384 texels of 32
  // bits make 2^33 bits, though the final 2^30 bytes fit. A 256 x 256 image takes 32768 bytes as
  // DXT1 and 131072 as R5G6B5.
  const std::uint64_t texels = std::uint64_t(m_imageInfo.Width) * m_imageInfo.Height;
  if (m_imageInfo.Format == D3DFMT_DXT1) return static_cast<std::uint32_t>(texels / 2);
  if (IsDxt(m_imageInfo.Format)) return 0;
  return static_cast<std::uint32_t>(texels * BitsPerPixel(m_imageInfo.Format) / 8);
}

void C3DMaterial::Describe(CString* text) {
  if (text == nullptr) return;
  const std::uint32_t size = GetMemorySize();
  if (m_imageInfo.Format == D3DFMT_DXT1) {
    text->Format(L"%s %d* %ux%u %u", m_name.GetString(), static_cast<int>(m_resourceId), m_imageInfo.Width,
                 m_imageInfo.Height, size);
  } else {
    text->Format(L"%s %d %ux%u %u", m_name.GetString(), static_cast<int>(m_resourceId), m_imageInfo.Width,
                 m_imageInfo.Height, size);
  }
}

void C3DMaterial::DescribeTexture(CString* text) {
  if (text == nullptr) return;
  CString digits;
  digits.Format(L"%u", GetMemorySize());
  CString grouped;
  // FormatThousands works on text, so the size is first printed as plain digits and then grouped.
  FormatThousands(digits.GetString(), &grouped);
  CString format;
  GetFormatName(m_imageInfo.Format, &format);
  text->Format(L"%d %ux%u [ %s ] %s", static_cast<int>(m_resourceId), m_imageInfo.Width, m_imageInfo.Height,
               grouped.GetString(), format.GetString());
}

void C3DMaterial::GetFormatName(D3DFORMAT format, CString* name) {
  if (name == nullptr) return;
  // Indexed by distance from D3DFMT_R8G8B8, so the order must match the consecutive enum values
  // from 20 to 30: R5G6B5 is 23 and finds entry 3. The DXT and YUV formats are four-character
  // codes far outside that range and go through the switch.
  static const wchar_t* const kNames[] = {L"R8G8B8", L"A8R8G8B8", L"X8R8G8B8", L"R5G6B5", L"X1R5G5B5", L"A1R5G5B5",
                                          L"A4R4G4B4", L"R3G3B2", L"A8", L"A8R3G3B2", L"X4R4G4B4"};
  if (format == D3DFMT_UNKNOWN) {
    *name = L"unknown";
  } else if (format >= D3DFMT_R8G8B8 && format <= D3DFMT_X4R4G4B4) {
    *name = kNames[format - D3DFMT_R8G8B8];
  } else {
    switch (format) {
      case D3DFMT_DXT1: *name = L"DXT1"; break;
      case D3DFMT_DXT2: *name = L"DXT2"; break;
      case D3DFMT_DXT3: *name = L"DXT3"; break;
      case D3DFMT_DXT4: *name = L"DXT4"; break;
      case D3DFMT_DXT5: *name = L"DXT5"; break;
      case D3DFMT_YUY2: *name = L"YUY2"; break;
      case D3DFMT_UYVY: *name = L"UYVY"; break;
      default: *name = L"Other"; break;
    }
  }
}

// The loaders ask this to decide whether an image may be converted to the preferred format. A
// format not listed, such as A8R8G8B8 or any DXT, counts as not opaque and keeps its own layout,
// so its alpha survives.
bool C3DMaterial::IsOpaqueFormat(D3DFORMAT format) {
  switch (static_cast<DWORD>(format)) {
    case 20: case 22: case 23: case 24: case 27: case 30: case 34: case 41: case 50:
    case 60: case 61: case 62: case 63: case 64: case 65: case 70: case 71: case 73:
    case 75: case 77: case 79: case 80: case 100: case 101: case 102:
      return true;
    default:
      return format == D3DFMT_UYVY;
  }
}

// An unlisted format gives 0, which GetMemorySize turns into a size of 0.
UINT C3DMaterial::BitsPerPixel(D3DFORMAT format) {
  switch (static_cast<DWORD>(format)) {
    case 20: return 24;
    case 21: case 22: case 31: case 34: case 62: case 63: case 64: case 65: case 67: case 71:
    case 75: case 77: case 79: case 102:
      return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 51: case 60: case 61:
    case 70: case 73: case 80: case 101:
      return 16;
    case 27: case 28: case 41: case 50: case 52:
      return 8;
    default:
      return 0;
  }
}

// ---- colours and filters ----

void C3DMaterial::SetDiffuseColor(DWORD argb) {
  // Both forms must change together: the getter returns the packed value, but Apply sends only the
  // floating-point record.
  m_diffuse = argb;
  SetColorValue(&m_material.Diffuse, argb);
}

void C3DMaterial::SetAmbientColor(DWORD argb) {
  m_ambient = argb;
  SetColorValue(&m_material.Ambient, argb);
}

HRESULT C3DMaterial::SetColors(DWORD diffuse, DWORD ambient, DWORD specular, DWORD emissive, float power) {
  SetDiffuseColor(diffuse);
  SetAmbientColor(ambient);
  m_specular = specular;
  SetColorValue(&m_material.Specular, specular);
  m_emissive = emissive;
  SetColorValue(&m_material.Emissive, emissive);
  m_material.Power = power;
  return S_OK;
}

void C3DMaterial::SetFiltersFromCaps(IDirect3DDevice8* device) {
  D3DCAPS8 caps;
  // With no device or no readable caps the filters keep their present values.
  if (device == nullptr || FAILED(device->GetDeviceCaps(&caps))) return;
  const DWORD f = caps.TextureFilterCaps;
  // When the device has neither capability the filter is left as it was, so a fresh material stays
  // at kFilterNone.
  auto pick = [f](DWORD* filter, DWORD linearCap, DWORD pointCap) {
    if ((f & linearCap) != 0) {
      *filter = kFilterLinear;
    } else if ((f & pointCap) != 0) {
      *filter = kFilterPoint;
    }
  };
  pick(&m_minFilter, D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
  pick(&m_magFilter, D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
  pick(&m_mipFilter, D3DPTFILTERCAPS_MIPFLINEAR, D3DPTFILTERCAPS_MIPFPOINT);
}

void C3DMaterial::SetPointFilters(IDirect3DDevice8* device) {
  D3DCAPS8 caps;
  if (device == nullptr || FAILED(device->GetDeviceCaps(&caps))) return;
  const DWORD f = caps.TextureFilterCaps;
  // Each filter is switched separately, and one whose point capability is missing keeps its
  // earlier setting.
  if ((f & D3DPTFILTERCAPS_MINFPOINT) != 0) m_minFilter = kFilterPoint;
  if ((f & D3DPTFILTERCAPS_MAGFPOINT) != 0) m_magFilter = kFilterPoint;
  if ((f & D3DPTFILTERCAPS_MIPFPOINT) != 0) m_mipFilter = kFilterPoint;
}

// Stops at the first failing call, so a failed SetMaterial leaves the stage's texture untouched.
// The material record belongs to the whole device, whereas texture and filters belong to `stage`.
// A material without a texture binds null, which clears the stage.
HRESULT C3DMaterial::Apply(IDirect3DDevice8* device, DWORD stage) {
  if (device == nullptr) return E_FAIL;
  HRESULT hr = device->SetMaterial(&m_material);
  if (FAILED(hr)) return hr;
  hr = device->SetTexture(stage, m_texture);
  if (FAILED(hr)) return hr;
  ApplyFilters(device, stage);
  return S_OK;
}

void C3DMaterial::ApplyFilters(IDirect3DDevice8* device, DWORD stage) {
  if (device == nullptr) return;
  DWORD bias = 0;
  // The device expects the float's bit pattern in a DWORD. A conversion would lose the value:
  // -0.5f has to arrive as 0xBF000000.
  std::memcpy(&bias, &m_mipLodBias, sizeof bias);
  const DWORD values[4] = {static_cast<DWORD>(ToDeviceFilter(m_minFilter)), static_cast<DWORD>(ToDeviceFilter(m_magFilter)),
                           static_cast<DWORD>(ToDeviceFilter(m_mipFilter)), bias};
  const D3DTEXTURESTAGESTATETYPE states[4] = {D3DTSS_MINFILTER, D3DTSS_MAGFILTER, D3DTSS_MIPFILTER,
                                              D3DTSS_MIPMAPLODBIAS};
  for (int i = 0; i < 4; ++i) {
    if (stage == 0 && g_filterCache.valid[i] && g_filterCache.value[i] == values[i]) continue;
    device->SetTextureStageState(stage, states[i], values[i]);
    g_filterCache.valid[i] = true;
    g_filterCache.value[i] = values[i];
  }
}

// Clearing the valid flags makes the next ApplyFilters send all four states, even if their values
// are the ones it sent before.
void C3DMaterial::ResetFilterStateCache() { g_filterCache = FilterCache{}; }

bool C3DMaterial::IsPowerOfTwoSize() const {
  const UINT w = m_imageInfo.Width;
  const UINT h = m_imageInfo.Height;
  return IsPowerOfTwo(w) && IsPowerOfTwo(h) && w <= kMaxTextureSide && h <= kMaxTextureSide;
}

// ---- making the texture ----

HRESULT C3DMaterial::LoadFromFile(IDirect3DDevice8* device, const CString& path, bool rejectOdd) {
  // An unreadable description goes on to the load, which then fails on its own.
  D3DXIMAGE_INFO info = m_imageInfo;
  if (FAILED(D3DXGetImageInfoFromFileW(path.GetString(), &info))) {
    info.MipLevels = 1;
  } else if (rejectOdd && ((info.Width & 1) != 0 || (info.Height & 1) != 0)) {
    // Turned away before any texture is made, so a file with an odd side, say 101 x 64, costs only
    // the reading of its description.
    return E_FAIL;
  }
  // D3DFMT_UNKNOWN tells D3DX to take the format from the file; only images without alpha are
  // converted.
  const D3DFORMAT format = IsOpaqueFormat(info.Format) ? m_preferredFormat : D3DFMT_UNKNOWN;
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(D3DXCreateTextureFromFileExW(device, path.GetString(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, format,
                                          D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                          &texture))) {
    return E_FAIL;
  }
  ReplaceTexture(texture);
  m_imageInfo = info;
  m_loaded = 1;
  D3DSURFACE_DESC desc;
  // The device may have settled on another format than the one requested, so the real one is read
  // back; memory size and the compressed flag are worked out from it.
  if (SUCCEEDED(texture->GetLevelDesc(0, &desc))) m_imageInfo.Format = desc.Format;
  m_levelCount = m_imageInfo.MipLevels;
  m_sourcePath = path;
  SetCompressedFromFormat();
  return S_OK;
}

// Unlike LoadFromFile, gives up at once when the description cannot be read, and uses the caller's
// filter both for scaling the image and for mip levels.
HRESULT C3DMaterial::LoadFromFileEx(IDirect3DDevice8* device, const CString& path, bool rejectOdd, DWORD filter) {
  D3DXIMAGE_INFO info;
  if (FAILED(D3DXGetImageInfoFromFileW(path.GetString(), &info))) return E_FAIL;
  if (rejectOdd && ((info.Width & 1) != 0 || (info.Height & 1) != 0)) return E_FAIL;
  const D3DFORMAT format = IsOpaqueFormat(info.Format) ? m_preferredFormat : D3DFMT_UNKNOWN;
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(D3DXCreateTextureFromFileExW(device, path.GetString(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, format,
                                          D3DPOOL_MANAGED, filter, filter, 0, nullptr, nullptr, &texture))) {
    return E_FAIL;
  }
  ReplaceTexture(texture);
  m_imageInfo = info;
  m_loaded = 1;
  D3DSURFACE_DESC desc;
  if (SUCCEEDED(texture->GetLevelDesc(0, &desc))) m_imageInfo.Format = desc.Format;
  m_levelCount = m_imageInfo.MipLevels;
  m_sourcePath = path;
  SetCompressedFromFormat();
  return S_OK;
}

HRESULT C3DMaterial::LoadFromMemory(IDirect3DDevice8* device, const C3DMemoryImage& image, bool usePreferredFormat,
                                    DWORD filter) {
  if (image.data == nullptr || image.size == 0) return E_FAIL;
  D3DXIMAGE_INFO info;
  if (FAILED(D3DXGetImageInfoFromFileInMemory(image.data, image.size, &info))) return E_FAIL;
  // With usePreferredFormat false the file's own format is kept even for opaque images.
  const D3DFORMAT format = usePreferredFormat && IsOpaqueFormat(info.Format) ? m_preferredFormat : D3DFMT_UNKNOWN;
  IDirect3DTexture8* texture = nullptr;
  const HRESULT hr =
      D3DXCreateTextureFromFileInMemoryEx(device, image.data, image.size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                          format, D3DPOOL_MANAGED, filter, filter, 0, nullptr, nullptr, &texture);
  if (FAILED(hr)) return hr;
  ReplaceTexture(texture);
  m_imageInfo = info;
  m_loaded = 1;
  D3DSURFACE_DESC desc;
  if (SUCCEEDED(texture->GetLevelDesc(0, &desc))) m_imageInfo.Format = desc.Format;
  SetCompressedFromFormat();
  return S_OK;
}

HRESULT C3DMaterial::CreateTexture(IDirect3DDevice8* device, UINT width, UINT height, D3DFORMAT format,
                                   bool managed) {
  // Released before the device check, so the old texture is gone even when the call fails straight
  // away.
  ReplaceTexture(nullptr);
  if (device == nullptr) return E_FAIL;
  m_imageInfo.Width = width & 0xFFFF;
  m_imageInfo.Height = height & 0xFFFF;
  m_imageInfo.MipLevels = 1;
  m_imageInfo.Format = format;
  m_imageInfo.Depth = (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 32 : 16;
  D3DPOOL pool = managed ? D3DPOOL_MANAGED : D3DPOOL_SCRATCH;
  m_pool = pool;

  // A pool that would not take the size as asked gives way to the other one.
  UINT checkWidth = width;
  UINT checkHeight = height;
  UINT levels = 1;
  D3DFORMAT checkFormat = format;
  // D3DXCheckTextureRequirements overwrites its arguments with what the device would accept, so a
  // changed size means the request did not fit. Should 100 x 100 come back as 128 x 128, the pool
  // is swapped.
  if (SUCCEEDED(D3DXCheckTextureRequirements(device, &checkWidth, &checkHeight, &levels, 0, &checkFormat, pool)) &&
      (checkWidth != width || checkHeight != height)) {
    const D3DPOOL other = pool == D3DPOOL_MANAGED ? D3DPOOL_SCRATCH : D3DPOOL_MANAGED;
    checkWidth = width;
    checkHeight = height;
    levels = 1;
    checkFormat = format;
    (void)D3DXCheckTextureRequirements(device, &checkWidth, &checkHeight, &levels, 0, &checkFormat, other);
    pool = other;
    m_pool = pool;
  }

  IDirect3DTexture8* texture = nullptr;
  // Created with the size and format originally asked for, not with the adjusted check values;
  // only the pool can have changed.
  const HRESULT hr = device->CreateTexture(width, height, 1, 0, format, pool, &texture);
  if (FAILED(hr)) return hr;
  ReplaceTexture(texture);
  m_loaded = 1;
  D3DSURFACE_DESC desc;
  if (FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;
  m_imageInfo.Format = desc.Format;
  // A substitute format is accepted only from the list below; after any other the call reports
  // failure although the texture is already installed.
  if (desc.Format == format) return S_OK;
  switch (desc.Format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5:
    case D3DFMT_DXT1:
      return S_OK;
    default:
      return E_FAIL;
  }
}

HRESULT C3DMaterial::CopyPixels(IDirect3DDevice8* /*device*/, const BYTE* bits, UINT rowBytes, UINT sourceWidth,
                                UINT sourceHeight, UINT copyWidth, UINT copyHeight, UINT destColumn, UINT destRow) {
  // The rowBytes test keeps WriteRow inside each source row, and the zero tests protect the reads
  // of the first and last pixel and of the last row.
  if (m_texture == nullptr || bits == nullptr || sourceWidth == 0 || sourceHeight == 0 ||
      rowBytes < sourceWidth * sizeof(WORD)) {
    return E_FAIL;
  }
  D3DSURFACE_DESC desc;
  if (FAILED(m_texture->GetLevelDesc(0, &desc))) return E_FAIL;
  D3DLOCKED_RECT locked;
  if (FAILED(m_texture->LockRect(0, &locked, nullptr, 0))) return E_FAIL;

  // The comparison comes first because the subtraction is unsigned and would wrap to a huge count.
  // In a 128-wide texture, copying 64 columns from column 100 is cut to 28, and from column 128 to
  // none.
  const UINT columns = destColumn < desc.Width ? std::min(copyWidth, desc.Width - destColumn) : 0;
  const UINT rows = destRow < desc.Height ? std::min(copyHeight, desc.Height - destRow) : 0;
  auto* target = static_cast<BYTE*>(locked.pBits);
  for (UINT y = 0; y < rows; ++y) {
    // Bottom-up source: the texture's top row is the last row in memory; past the picture's
    // height the top row repeats.
    const UINT sourceRow = y < sourceHeight ? sourceHeight - 1 - y : 0;
    // For a picture 100 rows high, y = 0 reads memory row 99 and y = 99 reads row 0; rows from y =
    // 100 on keep reading row 0.
    const auto* source = reinterpret_cast<const WORD*>(bits + std::size_t(sourceRow) * rowBytes);
    BYTE* out = target + std::size_t(destRow + y) * locked.Pitch;
    switch (desc.Format) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
        // The pointer is moved to destColumn and the same column is passed on, since WriteRow
        // needs the position within the texture to place the margins.
        WriteRow(reinterpret_cast<DWORD*>(out) + destColumn, source, sourceWidth, desc.Width, destColumn, columns,
                 To8888);
        break;
      case D3DFMT_R5G6B5:
        WriteRow(reinterpret_cast<WORD*>(out) + destColumn, source, sourceWidth, desc.Width, destColumn, columns,
                 To565);
        break;
      case D3DFMT_X1R5G5B5:
        WriteRow(reinterpret_cast<WORD*>(out) + destColumn, source, sourceWidth, desc.Width, destColumn, columns,
                 [](WORD p) { return p; });
        break;
      case D3DFMT_A1R5G5B5:
        // Sets the alpha bit, which X1R5G5B5 leaves undefined, so that the pixels are opaque.
        WriteRow(reinterpret_cast<WORD*>(out) + destColumn, source, sourceWidth, desc.Width, destColumn, columns,
                 [](WORD p) { return static_cast<WORD>(p | 0x8000u); });
        break;
      default:
        break;
    }
  }
  return FAILED(m_texture->UnlockRect(0)) ? E_FAIL : S_OK;
}

// Builds a separate managed chain, copies level 0 into it, filters the rest and only then swaps it
// in, so the material keeps its working texture through any failure.
HRESULT C3DMaterial::GenerateMipMaps(IDirect3DDevice8* device, UINT maximumLevels) {
  if (m_texture == nullptr || device == nullptr) return E_FAIL;
  D3DSURFACE_DESC desc;
  if (FAILED(m_texture->GetLevelDesc(0, &desc))) return E_FAIL;
  m_imageInfo.Width = desc.Width;
  m_imageInfo.Height = desc.Height;
  // The longer side sets the full chain: 512 x 256 gives max(10, 9) = 10 levels, and a maximum of
  // 4 cuts that to 4. A maximum of 0 reaches the device as 0, which in Direct3D asks for the full
  // chain.
  const UINT wanted = std::min(std::max(Halvings(desc.Width), Halvings(desc.Height)), maximumLevels);

  IDirect3DTexture8* chain = nullptr;
  UINT levels = wanted;
  // Starting from 10 wanted levels, the attempts ask for 10, 9, 8, 1 and 0. Only memory shortage
  // and rejected parameters are retried, after a short pause; other errors end the call at once.
  for (int attempt = 1;; ++attempt) {
    const HRESULT hr = device->CreateTexture(desc.Width, desc.Height, levels, 0, desc.Format, D3DPOOL_MANAGED, &chain);
    if (SUCCEEDED(hr)) break;
    if (attempt == 5) return E_FAIL;
    if (hr == E_OUTOFMEMORY || hr == D3DERR_INVALIDCALL) {
      plat::Sleep(12);
    } else if (hr == D3DERR_OUTOFVIDEOMEMORY) {
      plat::Sleep(10);
    } else {
      return E_FAIL;
    }
    // Fewer levels twice, then a single level, then whatever chain the device makes.
    if (attempt <= 2) {
      // The test for 0 keeps the unsigned count from wrapping around.
      levels = levels > 0 ? levels - 1 : 0;
    } else if (attempt == 3) {
      levels = 1;
    } else {
      levels = 0;
    }
  }

  // Level 0 as it is: both levels share the format, so a plain copy is the unfiltered one.
  IDirect3DSurface8* from = nullptr;
  IDirect3DSurface8* to = nullptr;
  HRESULT hr = m_texture->GetSurfaceLevel(0, &from);
  if (SUCCEEDED(hr)) hr = chain->GetSurfaceLevel(0, &to);
  // Null rectangles copy the whole surface. CopyRects neither converts nor stretches, which is why
  // the chain was created with level 0's exact size and format.
  if (SUCCEEDED(hr)) hr = device->CopyRects(from, nullptr, 0, to, nullptr);
  // GetSurfaceLevel adds a reference each time. Either pointer can still be null here if an
  // earlier step failed.
  if (from != nullptr) from->Release();
  if (to != nullptr) to->Release();
  // Page textures are made all the time: their formats get the box filter directly, the others
  // go through the utility library.
  if (SUCCEEDED(hr) && chain->GetLevelCount() > 1 && !BoxFilterChain(chain, desc.Format)) {
    // Reached for formats outside ChannelsOf, such as the DXT ones, and when the box filter could
    // not finish. Level 0 is the source for the rest.
    hr = D3DXFilterTexture(chain, nullptr, 0, desc.Format == D3DFMT_DXT1 ? D3DX_FILTER_LINEAR : D3DX_FILTER_BOX);
  }
  if (FAILED(hr)) {
    chain->Release();
    return E_FAIL;
  }
  ReplaceTexture(chain);
  // Asked of the chain itself, because a request for 0 levels does not say how many were made. The
  // pointer stays valid since the material now holds its reference.
  m_levelCount = chain->GetLevelCount();
  m_imageInfo.MipLevels = m_levelCount;
  m_loaded = 1;
  return S_OK;
}

HRESULT C3DMaterial::CopyDownscaled(IDirect3DDevice8* device, UINT maximumSkip, C3DMaterial* target,
                                    bool forceR5G6B5, UINT maximumWidth, UINT maximumHeight) {
  if (m_texture == nullptr || target == nullptr || device == nullptr) return E_FAIL;
  const D3DFORMAT format = forceR5G6B5 ? D3DFMT_R5G6B5 : m_imageInfo.Format;
  UINT width = m_imageInfo.Width;
  UINT height = m_imageInfo.Height;
  if (width > kMaxDownscaleSource || height > kMaxDownscaleSource) return E_FAIL;

  UINT skipped = 0;
  // Both sides must exceed their maximum before any halving starts. From 1024 x 768 with maxima of
  // 200 x 200, the first halving gives 512 x 384; the next would make the height 192, so the loop
  // stops with `skipped` at 1.
  if (maximumWidth < width && maximumHeight < height) {
    while (skipped < maximumSkip) {
      if (width / 2 < maximumWidth || height / 2 < maximumHeight) break;
      width /= 2;
      height /= 2;
      ++skipped;
    }
  }
  // `skipped` doubles as the index of the source level, so that level has to exist; a texture with
  // one level can only be copied at full size.
  if (skipped >= m_texture->GetLevelCount()) return E_FAIL;

  IDirect3DTexture8* copy = nullptr;
  const HRESULT hr = device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &copy);
  if (FAILED(hr)) return hr;
  target->ReplaceTexture(copy);
  target->m_loaded = 1;

  IDirect3DSurface8* from = nullptr;
  IDirect3DSurface8* to = nullptr;
  HRESULT copied = m_texture->GetSurfaceLevel(skipped, &from);
  if (SUCCEEDED(copied)) copied = copy->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(copied)) {
    // The chosen mip level already has the reduced size, so no filter is needed and only the
    // format may change.
    copied = D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0);
  }
  if (from != nullptr) from->Release();
  if (to != nullptr) to->Release();
  if (FAILED(copied)) return E_FAIL;

  target->m_imageInfo.Width = width;
  target->m_imageInfo.Height = height;
  target->m_imageInfo.Depth = m_imageInfo.Depth;
  target->m_imageInfo.MipLevels = 1;
  target->m_imageInfo.Format = format;
  target->m_imageInfo.ResourceType = m_imageInfo.ResourceType;
  target->m_imageInfo.ImageFileFormat = m_imageInfo.ImageFileFormat;
  target->SetCompressedFromFormat();
  return S_OK;
}

// On success the caller receives the only reference and must hand it on or release it; on failure
// `*copy` stays null.
HRESULT C3DMaterial::ConvertedCopy(IDirect3DDevice8* device, D3DFORMAT format, IDirect3DTexture8** copy) {
  *copy = nullptr;
  if (m_texture == nullptr || device == nullptr) return E_FAIL;
  D3DSURFACE_DESC desc;
  if (FAILED(m_texture->GetLevelDesc(0, &desc))) return E_FAIL;
  const UINT levels = m_texture->GetLevelCount();
  IDirect3DTexture8* made = nullptr;
  const HRESULT hr = device->CreateTexture(desc.Width, desc.Height, levels, 0, format, D3DPOOL_MANAGED, &made);
  if (FAILED(hr)) return hr;
  for (UINT level = 0; level < levels; ++level) {
    D3DSURFACE_DESC a;
    D3DSURFACE_DESC b;
    IDirect3DSurface8* from = nullptr;
    IDirect3DSurface8* to = nullptr;
    // Evaluation stops at the first failing part, leaving later surface pointers null; the release
    // code below depends on that. The sizes are compared because the device decides the new
    // chain's dimensions.
    bool ok = SUCCEEDED(m_texture->GetLevelDesc(level, &a)) && SUCCEEDED(made->GetLevelDesc(level, &b)) &&
              a.Width == b.Width && a.Height == b.Height && SUCCEEDED(m_texture->GetSurfaceLevel(level, &from)) &&
              SUCCEEDED(made->GetSurfaceLevel(level, &to));
    if (ok) {
      ok = SUCCEEDED(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0));
    }
    if (from != nullptr) from->Release();
    if (to != nullptr) to->Release();
    if (!ok) {
      made->Release();
      return E_FAIL;
    }
  }
  *copy = made;
  return S_OK;
}

HRESULT C3DMaterial::ConvertFormat(IDirect3DDevice8* device, D3DFORMAT format) {
  if (m_texture == nullptr) return E_FAIL;
  const D3DFORMAT current = m_imageInfo.Format;
  // DXT2 and DXT4 store colours already multiplied by alpha, and the other formats would read them
  // as plain colours, so conversion is allowed only between those two.
  if ((current == D3DFMT_DXT2 || current == D3DFMT_DXT4) && format != D3DFMT_DXT2 && format != D3DFMT_DXT4) {
    return E_FAIL;
  }
  if (IsDxt(format)) {
    D3DSURFACE_DESC desc;
    // DXT stores blocks of 4 x 4 texels, so both sides of level 0 must be multiples of 4: 100
    // passes, 102 does not.
    if (FAILED(m_texture->GetLevelDesc(0, &desc)) || desc.Width % 4 != 0 || desc.Height % 4 != 0) return E_FAIL;
  }
  IDirect3DTexture8* copy = nullptr;
  const HRESULT hr = ConvertedCopy(device, format, &copy);
  if (FAILED(hr)) return hr;
  ReplaceTexture(copy);
  m_loaded = 1;
  m_imageInfo.Format = format;
  SetCompressedFromFormat();
  return S_OK;
}

HRESULT C3DMaterial::ConvertToCompressed(IDirect3DDevice8* device, int index) {
  static const D3DFORMAT kCompressed[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  if (index < 0 || index > 4) return E_FAIL;
  // The 15-bit formats are converted in two passes, by way of R5G6B5. That format has no alpha, so
  // A1R5G5B5 loses its alpha bit before compression.
  if (m_imageInfo.Format == D3DFMT_X1R5G5B5 || m_imageInfo.Format == D3DFMT_A1R5G5B5) {
    const HRESULT hr = ConvertFormat(device, D3DFMT_R5G6B5);
    if (FAILED(hr)) return hr;
  }
  return ConvertFormat(device, kCompressed[index]);
}

// Gives this material pixels of its own, level by level in the source's format, where the copy
// constructor shares one texture. Nothing here changes until the copy has succeeded.
bool C3DMaterial::CopyFrom(IDirect3DDevice8* device, const boost::shared_ptr<C3DMaterial>& source) {
  if (!source || source->m_texture == nullptr) return false;
  D3DSURFACE_DESC desc;
  if (FAILED(source->m_texture->GetLevelDesc(0, &desc))) return false;
  IDirect3DTexture8* copy = nullptr;
  if (FAILED(source->ConvertedCopy(device, desc.Format, &copy))) return false;
  ReplaceTexture(copy);
  m_loaded = 1;
  m_imageInfo = source->m_imageInfo;
  m_material = source->m_material;
  m_diffuse = source->m_diffuse;
  m_ambient = source->m_ambient;
  m_specular = source->m_specular;
  m_emissive = source->m_emissive;
  m_minFilter = source->m_minFilter;
  m_magFilter = source->m_magFilter;
  m_mipFilter = source->m_mipFilter;
  m_mipLodBias = source->m_mipLodBias;
  m_reserved2 = source->m_reserved2;
  SetCompressedFromFormat();
  return true;
}
