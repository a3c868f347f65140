/*
 * Reads image files held in memory and writes pictures back out as file bytes. KindOf picks a
 * format from the leading bytes, DescribeImage turns that format's header into a D3DXIMAGE_INFO,
 * and DecodeImage runs the same description first, then fetches pixels. DDS levels are copied out
 * as stored, TGA and PPM are decoded here, and PNG, JPEG, BMP and DIB go through plat::image.
 * EncodePicture handles the BGRA picture formats and EncodeDds prepared levels. Parsers take a
 * pointer and a byte count and must check the count before they read.
 */
#include "platform/d3dx/image_file.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/d3d8/format.h"

namespace plat::d3dx {
namespace {

// ---- little helpers over bounded bytes ----

DWORD Le16(const BYTE* p) { return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8); }
// Le16 returns an unsigned DWORD, so shifting the upper half left by 16 cannot overflow a signed
// int.
DWORD Le32(const BYTE* p) { return Le16(p) | (Le16(p + 2) << 16); }
// Big-endian counterpart, needed for PNG, whose lengths and dimensions are stored high byte first.
// The casts keep a top byte of 0x80 or more from being shifted into the sign bit of an int.
DWORD Be32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}
void PutLe16(std::vector<BYTE>& out, DWORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void PutLe32(std::vector<BYTE>& out, DWORD v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// The parameters are 64-bit so callers can pass header values without wrapping. Both sides are
// checked before the product is formed, and the factor 4 is the BGRA byte count per pixel, so the
// limit applies to the decoded size and not to the file size.
bool SaneSize(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxFileSide && height <= kMaxFileSide &&
         width * height * 4 <= plat::image::kMaxBytes;
}

D3DXIMAGE_INFO MakeInfo(UINT width, UINT height, D3DFORMAT format, D3DXIMAGE_FILEFORMAT kind, UINT levels = 1) {
  D3DXIMAGE_INFO info;
  info.Width = width;
  info.Height = height;
  info.Depth = 1;
  info.MipLevels = levels;
  info.Format = format;
  info.ResourceType = D3DRTYPE_TEXTURE;
  info.ImageFileFormat = kind;
  return info;
}

// The cast comes before the multiplication so that the byte count is computed in size_t rather
// than in 32-bit UINT.
Picture Blank(UINT width, UINT height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return p;
}

// ---- DDS ----

constexpr DWORD kDdsdPitch = 0x8, kDdsdMipMapCount = 0x20000;
constexpr DWORD kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCC = 0x4, kDdpfRgb = 0x40,
                kDdpfLuminance = 0x20000;
constexpr DWORD kDdsCaps2Cubemap = 0x200, kDdsCaps2Volume = 0x200000;
// 4 bytes of magic plus the 124-byte header; the first level's data starts right here.
constexpr std::size_t kDdsHeader = 128;

// One row links a D3D format to its pixel format fields in a DDS header. DdsFormat searches the
// table by fields and EncodeDds searches it by format, so a new row affects both reading and
// writing.
struct DdsMasks {
  D3DFORMAT format;
  DWORD flags, bits, r, g, b, a;
};
constexpr DdsMasks kDdsMasks[] = {
    {D3DFMT_R8G8B8, kDdpfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8R8G8B8, kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, kDdpfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, kDdpfRgb, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_X1R5G5B5, kDdpfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, kDdpfRgb | kDdpfAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_A4R4G4B4, kDdpfRgb | kDdpfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_A8, kDdpfAlpha, 8, 0, 0, 0, 0xFF},
    {D3DFMT_L8, kDdpfLuminance, 8, 0xFF, 0, 0, 0},
};

// `pf` points at the 32-byte pixel format block, which starts with its own size, so flags are at
// +4, the FourCC at +8, the bit count at +12 and the masks from +16. A FourCC decides alone: if it
// is not a DXT code the result is unknown and the masks are not consulted.
D3DFORMAT DdsFormat(const BYTE* pf) {
  const DWORD flags = Le32(pf + 4);
  if (flags & kDdpfFourCC) {
    const auto fourcc = static_cast<D3DFORMAT>(Le32(pf + 8));
    return IsDxt(fourcc) ? fourcc : D3DFMT_UNKNOWN;
  }
  const DWORD bits = Le32(pf + 12), r = Le32(pf + 16), g = Le32(pf + 20), b = Le32(pf + 24), a = Le32(pf + 28);
  for (const DdsMasks& m : kDdsMasks) {
    // Alpha-pixels is left out of the kind, because the mask comparison below settles it. Extra
    // flags in the file do not prevent a match.
    const DWORD kind = m.flags & (kDdpfRgb | kDdpfAlpha | kDdpfLuminance);
    if ((flags & kind) != kind || bits != m.bits) continue;
    if (m.flags & kDdpfRgb) {
      // The alpha mask counts only when the file sets the alpha-pixels flag. A 32-bit file with
      // mask 0xFF000000 but no flag therefore compares as alpha 0 and becomes X8R8G8B8, not
      // A8R8G8B8.
      const DWORD alpha = (flags & kDdpfAlphaPixels) ? a : 0;
      if (r == m.r && g == m.g && b == m.b && alpha == m.a) return m.format;
    } else if (m.flags & kDdpfAlpha) {
      if (a == m.a) return m.format;
    } else if (r == m.r) {
      return m.format;
    }
  }
  return D3DFMT_UNKNOWN;
}

// Checks the header against the data; on success `sizes` holds each level's byte count.
HRESULT ParseDds(const BYTE* data, std::size_t size, D3DXIMAGE_INFO* info, std::vector<std::size_t>* sizes) {
  // The size test must come first, since every fixed offset read below lies within these 128
  // bytes. Offsets count from the magic, so the header size is at 4 and the pixel format block at
  // 76.
  if (size < kDdsHeader || std::memcmp(data, "DDS ", 4) != 0 || Le32(data + 4) != 124 || Le32(data + 76) != 32) {
    return D3DXERR_INVALIDDATA;
  }
  const DWORD flags = Le32(data + 8);
  const DWORD height = Le32(data + 12), width = Le32(data + 16), pitch = Le32(data + 20);
  const DWORD caps2 = Le32(data + 112);
  // Cube maps and volumes hold more than one plain mip chain, which the level loop below does not
  // model.
  if ((caps2 & (kDdsCaps2Cubemap | kDdsCaps2Volume)) != 0 || !SaneSize(width, height)) return D3DXERR_INVALIDDATA;
  const D3DFORMAT format = DdsFormat(data + 76);
  if (format == D3DFMT_UNKNOWN) return D3DXERR_INVALIDDATA;
  // Levels are cut out of the file using RowPitch, so a file declaring any other pitch, such as
  // padded rows, would be sliced at the wrong places. Compressed formats skip the test.
  if (!IsDxt(format) && (flags & kDdsdPitch) != 0 && pitch != d3d8::RowPitch(format, width)) {
    return D3DXERR_INVALIDDATA;
  }
  DWORD levels = (flags & kDdsdMipMapCount) ? Le32(data + 28) : 1;
  if (levels == 0) levels = 1;
  // This bounds the loop and the shifts below before the level count from the file is used.
  if (levels > d3d8::FullChainLevels(width, height)) return D3DXERR_INVALIDDATA;
  std::size_t remaining = size - kDdsHeader;
  sizes->clear();
  for (DWORD level = 0; level < levels; ++level) {
    // Each side halves per level but stops at 1: for 256x64, level 7 is 2x1, because 64 >> 7 is 0.
    const UINT w = std::max<UINT>(1, width >> level), h = std::max<UINT>(1, height >> level);
    const std::size_t bytes =
        static_cast<std::size_t>(d3d8::RowPitch(format, w)) * d3d8::RowCount(format, h);
    // Comparing with what is left, instead of adding up a total, keeps the subtraction from going
    // below zero. Bytes after the last level are ignored.
    if (bytes > remaining) return D3DXERR_INVALIDDATA;
    remaining -= bytes;
    sizes->push_back(bytes);
  }
  *info = MakeInfo(width, height, format, D3DXIFF_DDS, levels);
  return D3D_OK;
}

// ---- PNG, JPEG, BMP headers ----

HRESULT DescribePng(const BYTE* data, std::size_t size, D3DXIMAGE_INFO* info) {
  // 33 bytes cover the 8-byte signature and the whole IHDR chunk: length, type, 13 data bytes and
  // CRC. Width is then at 16, height at 20 and the colour type at 25.
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return D3DXERR_INVALIDDATA;
  const DWORD width = Be32(data + 16), height = Be32(data + 20);
  const BYTE colorType = data[25];
  if (!SaneSize(width, height)) return D3DXERR_INVALIDDATA;
  bool transparency = false;
  // Walks the chunks looking for tRNS, which can give transparency to a picture whose colour type
  // has no alpha channel. PNG requires tRNS to come before IDAT, so the walk can stop at the first
  // IDAT.
  for (std::size_t at = 8; at + 8 <= size;) {
    const std::size_t length = Be32(data + at);
    if (std::memcmp(data + at + 4, "tRNS", 4) == 0) transparency = true;
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0 || length > size - at - 8) break;
    // A chunk is its data plus 12 bytes: 4 of length, 4 of type and 4 of CRC. The break above has
    // already bounded `length` by the bytes that remain.
    at += 12 + length;
  }
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  // Types 4 and 6 are grey and colour with alpha. Transparency is tested before grey, so a type 0
  // file with tRNS is reported as A8R8G8B8 and not as L8, which could not hold the alpha.
  if (colorType == 4 || colorType == 6 || transparency) {
    format = D3DFMT_A8R8G8B8;
  } else if (colorType == 0) {
    format = D3DFMT_L8;
  }
  *info = MakeInfo(width, height, format, D3DXIFF_PNG);
  return D3D_OK;
}

// Steps from marker to marker, starting after the two-byte start marker that KindOf has matched,
// until a frame header gives the size. Reaching the end without one is an error.
HRESULT DescribeJpeg(const BYTE* data, std::size_t size, D3DXIMAGE_INFO* info) {
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return D3DXERR_INVALIDDATA;
    const BYTE marker = data[at + 1];
    // A marker may be preceded by extra 0xFF fill bytes, so move on by one and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone with no length field; reading one would take the next marker's
    // bytes as a length.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker, hence the minimum of 2 here and the
    // step of 2 + length at the end of the loop.
    const std::size_t length = (static_cast<std::size_t>(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || length > size - at - 2) return D3DXERR_INVALIDDATA;
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditioning).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Two length bytes, one precision byte, and two bytes each for height and width make 7.
      // Height comes first, and f[0] is the precision.
      if (length < 7) return D3DXERR_INVALIDDATA;
      const BYTE* f = data + at + 4;
      const DWORD height = (static_cast<DWORD>(f[1]) << 8) | f[2];
      const DWORD width = (static_cast<DWORD>(f[3]) << 8) | f[4];
      if (!SaneSize(width, height)) return D3DXERR_INVALIDDATA;
      *info = MakeInfo(width, height, D3DFMT_X8R8G8B8, D3DXIFF_JPG);
      return D3D_OK;
    }
    at += 2 + length;
  }
  return D3DXERR_INVALIDDATA;
}

// `header` points at the info header that follows the 14-byte file header.
HRESULT DescribeBmpHeader(const BYTE* header, std::size_t size, D3DXIMAGE_FILEFORMAT kind, D3DXIMAGE_INFO* info) {
  if (size < 16) return D3DXERR_INVALIDDATA;
  const DWORD headerSize = Le32(header);
  // 64-bit signed, so that negating the lowest 32-bit height does not overflow.
  std::int64_t width = 0, height = 0;
  DWORD bits = 0, compression = 0, green = 0, alpha = 0;
  // The 12-byte core header stores its dimensions as 16-bit values, so the bit count sits at 10
  // instead of 14.
  if (headerSize == 12) {
    width = Le16(header + 4);
    height = Le16(header + 6);
    bits = Le16(header + 10);
  } else {
    if (headerSize < 40 || size < 40) return D3DXERR_INVALIDDATA;
    width = static_cast<std::int32_t>(Le32(header + 4));
    height = static_cast<std::int32_t>(Le32(header + 8));
    bits = Le16(header + 14);
    compression = Le32(header + 16);
    if (compression == 3 || compression == 6) {
      // Masks follow a 40-byte header, or sit inside a longer one.
      if (size < 52) return D3DXERR_INVALIDDATA;
      // The masks run red, green, blue, alpha from offset 40, which puts green at 44 and alpha at
      // 52. Green alone is enough to tell 5-6-5 from 5-5-5.
      green = Le32(header + 44);
      // With compression 3 and a 40-byte header only three masks follow, so offset 52 would
      // already be palette or pixel data. Alpha is read there only if the header reaches that far
      // or compression 6 announces a fourth mask.
      if (size >= 56 && (headerSize >= 56 || compression == 6)) alpha = Le32(header + 52);
    } else if (headerSize >= 56 && size >= 56) {
      alpha = Le32(header + 52);
    }
  }
  // A negative height marks rows stored top first; only its magnitude is the size, so -64 is
  // reported as 64.
  if (height < 0) height = -height;
  // A negative width is clamped to 0, which SaneSize refuses; cast directly, it would turn into a
  // huge unsigned number.
  if (!SaneSize(static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)), static_cast<std::uint64_t>(height))) {
    return D3DXERR_INVALIDDATA;
  }
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  if (bits == 24) {
    format = D3DFMT_R8G8B8;
  } else if (bits == 16) {
    // Without masks `green` is still 0, which gives 5-5-5, the BMP default for 16 bits.
    format = green == 0x7E0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
  } else if (bits == 32 && alpha != 0) {
    format = D3DFMT_A8R8G8B8;
  } else if (bits != 32 && bits != 8 && bits != 4 && bits != 1) {
    return D3DXERR_INVALIDDATA;
  }
  *info = MakeInfo(static_cast<UINT>(width), static_cast<UINT>(height), format, kind);
  return D3D_OK;
}

// A packed DIB has no signature, so a known header size, a single plane and a valid bit count
// stand in for one. The 40-byte minimum also covers the fields DibAsBmp reads.
bool LooksLikeDib(const BYTE* data, std::size_t size) {
  if (size < 40) return false;
  const DWORD headerSize = Le32(data);
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124) return false;
  const DWORD planes = Le16(data + 12), bits = Le16(data + 14);
  return planes == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// A packed DIB with the file header a BMP reader wants in front.
std::vector<BYTE> DibAsBmp(const BYTE* data, std::size_t size) {
  const DWORD headerSize = Le32(data);
  const DWORD bits = Le16(data + 14), compression = Le32(data + 16);
  DWORD colors = Le32(data + 32);
  // A count of 0 means the full palette for the depth. For 8 bits with a 40-byte header that is
  // 256 entries of 4 bytes, so the pixel offset becomes 14 + 40 + 1024 = 1078.
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  if (colors > 256) colors = 256;
  DWORD offset = 14 + headerSize + colors * 4;
  // Masks take extra room only after a 40-byte header, three DWORDs or four; longer headers
  // already contain them.
  if (headerSize == 40 && (compression == 3 || compression == 6)) offset += compression == 3 ? 12 : 16;
  std::vector<BYTE> bmp;
  bmp.reserve(size + 14);
  bmp.push_back('B');
  bmp.push_back('M');
  PutLe32(bmp, static_cast<DWORD>(std::min<std::size_t>(size + 14, 0xFFFFFFFFu)));
  PutLe32(bmp, 0);
  PutLe32(bmp, offset);
  bmp.insert(bmp.end(), data, data + size);
  return bmp;
}

// ---- TGA ----

struct TgaHeader {
  std::size_t pixelsAt;
  UINT width, height, bits, type;
  bool topDown, rightToLeft;
  D3DFORMAT format;
};

bool ParseTga(const BYTE* data, std::size_t size, TgaHeader* h) {
  if (size < 18) return false;
  const BYTE idLength = data[0], mapType = data[1], type = data[2];
  // Accepts true colour (2) and grey (3) and their run-length forms (10 and 11). Palette images
  // are refused, though a palette attached to a true colour file is still skipped.
  if (mapType > 1 || (type != 2 && type != 3 && type != 10 && type != 11)) return false;
  // Entry sizes round up to whole bytes: 256 entries of 24 bits take 768 bytes, so without an id
  // the pixels start at 18 + 768 = 786.
  const std::size_t mapBytes = mapType == 1 ? Le16(data + 5) * ((data[7] + 7u) / 8) : 0;
  h->width = Le16(data + 12);
  h->height = Le16(data + 14);
  h->bits = data[16];
  h->type = type;
  const BYTE descriptor = data[17];
  h->topDown = (descriptor & 0x20) != 0;
  h->rightToLeft = (descriptor & 0x10) != 0;
  // The low four descriptor bits give the number of alpha bits. With 0, the fourth byte or top bit
  // is padding, and the pixel is reported as having no alpha.
  const UINT alphaBits = descriptor & 0x0F;
  h->pixelsAt = 18 + idLength + mapBytes;
  if (h->pixelsAt > size || h->width == 0 || h->height == 0) return false;
  const bool grey = type == 3 || type == 11;
  if (grey) {
    if (h->bits != 8) return false;
    h->format = D3DFMT_L8;
  } else if (h->bits == 32) {
    h->format = alphaBits != 0 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  } else if (h->bits == 24) {
    h->format = D3DFMT_X8R8G8B8;
  } else if (h->bits == 16 || h->bits == 15) {
    h->format = alphaBits != 0 && h->bits == 16 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
  } else {
    return false;
  }
  return true;
}

void TgaPixel(const TgaHeader& h, const BYTE* s, BYTE* d) {
  switch (h.bits) {
    case 8: d[0] = d[1] = d[2] = s[0], d[3] = 255; break;
    case 15:
    case 16: {
      const DWORD w = Le16(s);
      // Copies the top bits into the low ones so the full range is reached: 31 becomes 248 | 7 =
      // 255 and 16 becomes 128 | 4 = 132. A plain shift would stop at 248.
      auto widen = [](DWORD v) { return static_cast<BYTE>((v << 3) | (v >> 2)); };
      d[0] = widen(w & 0x1F), d[1] = widen((w >> 5) & 0x1F), d[2] = widen((w >> 10) & 0x1F);
      d[3] = h.format == D3DFMT_A1R5G5B5 ? ((w & 0x8000) ? 255 : 0) : 255;
      break;
    }
    case 24: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255; break;
    default: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = h.format == D3DFMT_A8R8G8B8 ? s[3] : 255; break;
  }
}

// Needs a header from ParseTga whose size has passed SaneSize, which DecodeImage ensures by
// calling DescribeImage first. `out` is assigned only after every pixel is placed, so a truncated
// file leaves it unchanged.
HRESULT DecodeTga(const BYTE* data, std::size_t size, const TgaHeader& h, Picture* out) {
  const UINT bytesPerPixel = (h.bits + 7) / 8;
  const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
  const BYTE* p = data + h.pixelsAt;
  const BYTE* end = data + size;
  if (h.type == 2 || h.type == 3) {
    // Raw pixels have a known length, so a short file is refused before the picture is allocated.
    // Run-length data can only be checked packet by packet.
    if (static_cast<std::size_t>(end - p) / bytesPerPixel < count) return D3DXERR_INVALIDDATA;
  }
  Picture picture = Blank(h.width, h.height);
  // Turns a position in file order into a picture position, with row 0 at the top. In a 4x2 file
  // with neither direction bit set, index 0 lands at x 0, y 1.
  auto place = [&](std::size_t index, const BYTE* source) {
    UINT x = static_cast<UINT>(index % h.width), y = static_cast<UINT>(index / h.width);
    if (!h.topDown) y = h.height - 1 - y;
    if (h.rightToLeft) x = h.width - 1 - x;
    TgaPixel(h, source, picture.Row(y) + x * 4);
  };
  if (h.type == 2 || h.type == 3) {
    for (std::size_t i = 0; i < count; ++i) place(i, p + i * bytesPerPixel);
  } else {
    std::size_t i = 0;
    while (i < count) {
      if (p >= end) return D3DXERR_INVALIDDATA;
      const BYTE packet = *p++;
      // The low seven bits hold the run length minus one, and the top bit means one pixel
      // repeated. 0x83 is one stored pixel used four times; 0x02 is three separate pixels.
      const std::size_t run = (packet & 0x7F) + 1u;
      // Runs may cross row ends, as the index is linear, but must not pass the last pixel, where
      // `place` would write outside the picture.
      if (run > count - i) return D3DXERR_INVALIDDATA;
      const std::size_t need = (packet & 0x80) ? bytesPerPixel : run * bytesPerPixel;
      if (static_cast<std::size_t>(end - p) < need) return D3DXERR_INVALIDDATA;
      for (std::size_t k = 0; k < run; ++k) place(i + k, (packet & 0x80) ? p : p + k * bytesPerPixel);
      p += need;
      i += run;
    }
  }
  *out = std::move(picture);
  return D3D_OK;
}

// ---- PPM ----

struct PpmHeader {
  std::size_t pixelsAt;
  UINT width, height, maxValue, channels;
};

// Reads the binary forms, P5 (grey) and P6 (colour). The three numbers are width, height and the
// largest sample value, in that order.
bool ParsePpm(const BYTE* data, std::size_t size, PpmHeader* h) {
  if (size < 3 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return false;
  h->channels = data[1] == '6' ? 3 : 1;
  std::size_t at = 2;
  DWORD values[3] = {};
  for (DWORD& value : values) {
    // Whitespace and comments, then a decimal number.
    while (at < size && (std::isspace(data[at]) || data[at] == '#')) {
      if (data[at] == '#') {
        while (at < size && data[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    if (at >= size || !std::isdigit(data[at])) return false;
    std::uint64_t v = 0;
    while (at < size && std::isdigit(data[at])) {
      v = v * 10 + (data[at++] - '0');
      // Stops long digit strings well before the 64-bit accumulator could wrap.
      if (v > 0xFFFFFF) return false;
    }
    value = static_cast<DWORD>(v);
  }
  // Exactly one whitespace byte separates the last number from the pixels. Skipping more would
  // swallow samples whose values happen to look like whitespace.
  if (at >= size || !std::isspace(data[at])) return false;
  h->pixelsAt = at + 1;
  h->width = values[0];
  h->height = values[1];
  h->maxValue = values[2];
  return h->maxValue > 0 && h->maxValue <= 65535 && SaneSize(h->width, h->height);
}

HRESULT DecodePpm(const BYTE* data, std::size_t size, const PpmHeader& h, Picture* out) {
  // A largest value above 255 means two bytes per sample, high byte first.
  const UINT sampleBytes = h.maxValue > 255 ? 2 : 1;
  const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
  if ((size - h.pixelsAt) / (sampleBytes * h.channels) < count) return D3DXERR_INVALIDDATA;
  Picture picture = Blank(h.width, h.height);
  const BYTE* s = data + h.pixelsAt;
  auto sample = [&]() {
    DWORD v = *s++;
    if (sampleBytes == 2) v = (v << 8) | *s++;
    // Scales to 0..255 with rounding: with a largest value of 15, a sample of 7 gives (1785 + 7) /
    // 15 = 119. Samples above the declared maximum are clamped first, so the result fits a byte.
    return static_cast<BYTE>((std::min(v, h.maxValue) * 255 + h.maxValue / 2) / h.maxValue);
  };
  for (std::size_t i = 0; i < count; ++i) {
    BYTE* d = picture.bgra.data() + i * 4;
    if (h.channels == 3) {
      // The file stores red, green, blue while the picture is BGRA. Comma operators run left to
      // right, and `sample` advances the pointer, so this order must stay.
      d[2] = sample(), d[1] = sample(), d[0] = sample();
    } else {
      d[0] = d[1] = d[2] = sample();
    }
    d[3] = 255;
  }
  *out = std::move(picture);
  return D3D_OK;
}

enum class Kind { Unknown, Png, Jpeg, Bmp, Dib, Dds, Tga, Ppm };

// Signatures are tested first. DIB and TGA have none and are recognised by plausible header
// fields, and TGA goes last because its test is a loose one that other data could pass.
Kind KindOf(const BYTE* data, std::size_t size) {
  static constexpr BYTE kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return Kind::Png;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Kind::Jpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Kind::Bmp;
  if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return Kind::Dds;
  if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6')) return Kind::Ppm;
  if (LooksLikeDib(data, size)) return Kind::Dib;
  TgaHeader tga;
  if (ParseTga(data, size, &tga)) return Kind::Tga;
  return Kind::Unknown;
}

// An uncompressed BMP must hold every row its header promises before the codec allocates for it.
bool BmpRowsFit(const BYTE* data, std::size_t size) {
  if (size < 30) return false;
  const DWORD headerSize = Le32(data + 14);
  if (headerSize == 12 || size < 34) return true;
  const DWORD compression = Le32(data + 30);
  // The other compressions do not store rows at a fixed length, so their size cannot be predicted
  // here and the check passes them on.
  if (compression != 0 && compression != 3 && compression != 6) return true;
  const std::uint64_t width = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(Le32(data + 18))));
  const std::uint64_t height = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(Le32(data + 22))));
  const std::uint64_t bits = Le16(data + 28);
  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which rounds up to 4 DWORDs, or
  // 16 bytes.
  const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
  return static_cast<std::uint64_t>(Le32(data + 10)) + rowBytes * height <= size;
}

HRESULT FromCodec(const BYTE* data, std::size_t size, Picture* out) {
  return plat::image::Decode(data, size, out) == plat::image::Error::None ? D3D_OK : D3DXERR_INVALIDDATA;
}

// Starts at 3 because alpha is the last byte of each BGRA pixel.
void MakeOpaque(Picture& picture) {
  for (std::size_t i = 3; i < picture.bgra.size(); i += 4) picture.bgra[i] = 255;
}

}  // namespace

// Reads headers without decoding pixels. `info` is written only on success; null pointers give
// D3DERR_INVALIDCALL and data that cannot be recognised or accepted gives D3DXERR_INVALIDDATA.
HRESULT DescribeImage(const BYTE* data, std::size_t size, D3DXIMAGE_INFO* info) {
  if (data == nullptr || info == nullptr) return D3DERR_INVALIDCALL;
  switch (KindOf(data, size)) {
    case Kind::Png: return DescribePng(data, size, info);
    case Kind::Jpeg: return DescribeJpeg(data, size, info);
    // KindOf accepts BMP from two bytes, so the size must be tested before 14 is subtracted from
    // an unsigned value.
    case Kind::Bmp: return size < 14 ? D3DXERR_INVALIDDATA : DescribeBmpHeader(data + 14, size - 14, D3DXIFF_BMP, info);
    case Kind::Dib: return DescribeBmpHeader(data, size, D3DXIFF_DIB, info);
    case Kind::Dds: {
      std::vector<std::size_t> sizes;
      return ParseDds(data, size, info, &sizes);
    }
    case Kind::Tga: {
      TgaHeader h;
      // ParseTga only rules out zero dimensions, so the upper limit is applied here, before
      // DecodeTga can allocate.
      if (!ParseTga(data, size, &h) || !SaneSize(h.width, h.height)) return D3DXERR_INVALIDDATA;
      *info = MakeInfo(h.width, h.height, h.format, D3DXIFF_TGA);
      return D3D_OK;
    }
    case Kind::Ppm: {
      PpmHeader h;
      if (!ParsePpm(data, size, &h)) return D3DXERR_INVALIDDATA;
      *info = MakeInfo(h.width, h.height, h.channels == 3 ? D3DFMT_X8R8G8B8 : D3DFMT_L8, D3DXIFF_PPM);
      return D3D_OK;
    }
    case Kind::Unknown: break;
  }
  return D3DXERR_INVALIDDATA;
}

// DDS input fills `levels` and leaves `picture` empty; the other formats fill `picture`. On a
// failure after the description step, `info` may already be set, so callers must go by the result.
HRESULT DecodeImage(const BYTE* data, std::size_t size, ImageData* out) {
  *out = ImageData{};
  HRESULT hr = DescribeImage(data, size, &out->info);
  if (FAILED(hr)) return hr;
  switch (out->info.ImageFileFormat) {
    case D3DXIFF_DDS: {
      std::vector<std::size_t> sizes;
      // Parsed again because DescribeImage discards the level sizes. They add up to no more than
      // the data after the header, which keeps the copies below in bounds.
      hr = ParseDds(data, size, &out->info, &sizes);
      if (FAILED(hr)) return hr;
      const BYTE* p = data + kDdsHeader;
      for (std::size_t bytes : sizes) {
        out->levels.emplace_back(p, p + bytes);
        p += bytes;
      }
      return D3D_OK;
    }
    case D3DXIFF_TGA: {
      TgaHeader h;
      if (!ParseTga(data, size, &h)) return D3DXERR_INVALIDDATA;
      // TGA and PPM return directly: their decoders take the size from the same header and set
      // alpha themselves, so the checks at the end are not needed.
      return DecodeTga(data, size, h, &out->picture);
    }
    case D3DXIFF_PPM: {
      PpmHeader h;
      if (!ParsePpm(data, size, &h)) return D3DXERR_INVALIDDATA;
      return DecodePpm(data, size, h, &out->picture);
    }
    case D3DXIFF_DIB: {
      // The codec wants a complete BMP file, so it gets a copy with a file header in front. `info`
      // still reports D3DXIFF_DIB.
      const std::vector<BYTE> bmp = DibAsBmp(data, size);
      hr = BmpRowsFit(bmp.data(), bmp.size()) ? FromCodec(bmp.data(), bmp.size(), &out->picture) : D3DXERR_INVALIDDATA;
      break;
    }
    case D3DXIFF_BMP:
      hr = BmpRowsFit(data, size) ? FromCodec(data, size, &out->picture) : D3DXERR_INVALIDDATA;
      break;
    default: hr = FromCodec(data, size, &out->picture); break;
  }
  if (FAILED(hr)) return hr;
  // The size in `info` came from this file's own header parsing, so a codec that disagrees would
  // leave callers with a wrong idea of the pixel buffer.
  if (out->picture.width != out->info.Width || out->picture.height != out->info.Height) return D3DXERR_INVALIDDATA;
  // Keeps the pixels consistent with the reported format, whatever the codec left in the fourth
  // byte.
  if (!HasAlpha(out->info.Format)) MakeOpaque(out->picture);
  return D3D_OK;
}

namespace {

// Bottom-up rows; 32 bits with a BITMAPV4HEADER and an alpha mask when alpha is kept.
std::vector<BYTE> EncodeBmp(const Picture& picture, bool alpha) {
  const UINT bytesPerPixel = alpha ? 4 : 3;
  // Rounds up to a multiple of 4, as BMP rows require: 5 pixels of 3 bytes are 15, padded to 16.
  const DWORD rowBytes = (picture.width * bytesPerPixel + 3) & ~3u;
  const DWORD imageBytes = rowBytes * picture.height;
  const DWORD headerBytes = alpha ? 108 : 40;
  std::vector<BYTE> out;
  out.reserve(14 + headerBytes + imageBytes);
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, 14 + headerBytes + imageBytes);
  PutLe32(out, 0);
  PutLe32(out, 14 + headerBytes);
  PutLe32(out, headerBytes);
  PutLe32(out, picture.width);
  PutLe32(out, picture.height);
  PutLe16(out, 1);
  PutLe16(out, bytesPerPixel * 8);
  // 3 announces explicit channel masks, which is how the alpha mask takes effect; 0 is plain
  // uncompressed data.
  PutLe32(out, alpha ? 3 : 0);
  PutLe32(out, imageBytes);
  PutLe32(out, 2835);  // 72 dpi in pixels per metre
  PutLe32(out, 2835);
  PutLe32(out, 0);
  PutLe32(out, 0);
  // Completes the 108-byte header: 40 bytes so far, 16 of masks, 4 for the colour space and 48 of
  // zeros.
  if (alpha) {
    PutLe32(out, 0x00FF0000);
    PutLe32(out, 0x0000FF00);
    PutLe32(out, 0x000000FF);
    PutLe32(out, 0xFF000000);
    PutLe32(out, 0x73524742);  // 'sRGB'
    out.resize(out.size() + 48, 0);  // end points and gamma, unused with sRGB
  }
  // The height was written as positive, which means bottom row first. Testing before decrementing
  // lets the unsigned counter finish at row 0 without wrapping in the test.
  for (UINT y = picture.height; y-- > 0;) {
    const BYTE* s = picture.Row(y);
    const std::size_t start = out.size();
    // BMP also stores blue, green, red, alpha, so pixels are copied unchanged, less the alpha byte
    // at 24 bits.
    for (UINT x = 0; x < picture.width; ++x, s += 4) out.insert(out.end(), s, s + bytesPerPixel);
    out.resize(start + rowBytes, 0);
  }
  return out;
}

// Uncompressed true colour, top row first.
std::vector<BYTE> EncodeTga(const Picture& picture, bool alpha) {
  // Header fields left at zero mean no id, no palette and an origin of 0,0.
  std::vector<BYTE> out(18, 0);
  out[2] = 2;
  out[12] = static_cast<BYTE>(picture.width), out[13] = static_cast<BYTE>(picture.width >> 8);
  out[14] = static_cast<BYTE>(picture.height), out[15] = static_cast<BYTE>(picture.height >> 8);
  out[16] = alpha ? 32 : 24;
  // 0x20 marks the top row as first, matching the loop below, and 8 gives the alpha depth.
  // ParseTga uses those low bits to tell A8R8G8B8 from X8R8G8B8.
  out[17] = static_cast<BYTE>(0x20 | (alpha ? 8 : 0));
  for (UINT y = 0; y < picture.height; ++y) {
    const BYTE* s = picture.Row(y);
    for (UINT x = 0; x < picture.width; ++x, s += 4) out.insert(out.end(), s, s + (alpha ? 4 : 3));
  }
  return out;
}

// PPM has no alpha, so the fourth byte is dropped and the rest is reordered to red, green, blue.
std::vector<BYTE> EncodePpm(const Picture& picture) {
  const std::string header = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  std::vector<BYTE> out(header.begin(), header.end());
  out.reserve(out.size() + static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (std::size_t i = 0; i < picture.bgra.size(); i += 4) {
    out.push_back(picture.bgra[i + 2]);
    out.push_back(picture.bgra[i + 1]);
    out.push_back(picture.bgra[i]);
  }
  return out;
}

}  // namespace

// `alpha` matters for BMP, DIB and TGA; PPM and JPEG are written without it. Formats outside the
// switch, PNG and DDS among them, give D3DERR_INVALIDCALL.
HRESULT EncodePicture(const Picture& picture, bool alpha, D3DXIMAGE_FILEFORMAT format, std::vector<BYTE>* out) {
  if (picture.width == 0 || picture.height == 0) return D3DERR_INVALIDCALL;
  // The TGA header has 16-bit dimensions, and EncodeTga would silently cut off the higher bits.
  if (format == D3DXIFF_TGA && (picture.width > 0xFFFF || picture.height > 0xFFFF)) return D3DERR_INVALIDCALL;
  switch (format) {
    case D3DXIFF_BMP: *out = EncodeBmp(picture, alpha); return D3D_OK;
    case D3DXIFF_DIB: {
      std::vector<BYTE> bmp = EncodeBmp(picture, alpha);
      // A DIB is a BMP without its 14-byte file header, the reverse of what DibAsBmp does.
      out->assign(bmp.begin() + 14, bmp.end());
      return D3D_OK;
    }
    case D3DXIFF_TGA: *out = EncodeTga(picture, alpha); return D3D_OK;
    case D3DXIFF_PPM: *out = EncodePpm(picture); return D3D_OK;
    case D3DXIFF_JPG: {
      plat::image::EncodeOptions options;
      options.jpegQuality = 90;
      options.alpha = false;
      return plat::image::Encode(picture, plat::image::Format::Jpeg, options, out) == plat::image::Error::None
                 ? D3D_OK
                 : E_FAIL;
    }
    default: return D3DERR_INVALIDCALL;
  }
}

// `levels` must run from the largest level down, each tightly packed, because the file stores no
// offsets and ParseDds finds each level by computing the sizes before it.
std::vector<BYTE> EncodeDds(D3DFORMAT format, UINT width, UINT height, const std::vector<std::vector<BYTE>>& levels) {
  constexpr DWORD kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000, kLinearSize = 0x80000;
  constexpr DWORD kCapsTexture = 0x1000, kCapsMipMap = 0x400000, kCapsComplex = 0x8;
  const bool compressed = IsDxt(format);
  DWORD flags = kCaps | kHeight | kWidth | kPixelFormat | (compressed ? kLinearSize : kDdsdPitch);
  if (levels.size() > 1) flags |= kDdsdMipMapCount;
  std::vector<BYTE> out = {'D', 'D', 'S', ' '};
  PutLe32(out, 124);
  PutLe32(out, flags);
  PutLe32(out, height);
  PutLe32(out, width);
  // This field holds the byte size of the first level for compressed formats and the row pitch
  // otherwise; the flag chosen above tells readers which.
  PutLe32(out, compressed ? static_cast<DWORD>(levels.empty() ? 0 : levels[0].size()) : d3d8::RowPitch(format, width));
  PutLe32(out, 0);
  PutLe32(out, static_cast<DWORD>(levels.size()));
  // 32 bytes are written so far; 44 reserved bytes bring the pixel format block to offset 76,
  // where ParseDds looks for it.
  out.resize(out.size() + 44, 0);
  // Pixel format.
  PutLe32(out, 32);
  if (compressed) {
    PutLe32(out, kDdpfFourCC);
    PutLe32(out, format);
    // Fills the bit count and four masks, unused with a FourCC, so the block stays 32 bytes in
    // both branches.
    out.resize(out.size() + 20, 0);
  } else {
    const DdsMasks* masks = nullptr;
    for (const DdsMasks& m : kDdsMasks) {
      if (m.format == format) masks = &m;
    }
    // A format outside the table gets zero flags, bits and masks, which keeps the header at its
    // fixed length.
    const DdsMasks none{format, 0, 0, 0, 0, 0, 0};
    if (masks == nullptr) masks = &none;
    PutLe32(out, masks->flags);
    PutLe32(out, 0);
    PutLe32(out, masks->bits);
    PutLe32(out, masks->r);
    PutLe32(out, masks->g);
    PutLe32(out, masks->b);
    PutLe32(out, masks->a);
  }
  PutLe32(out, kCapsTexture | (levels.size() > 1 ? kCapsMipMap | kCapsComplex : 0));
  // The caps word ends at 112, so these 16 bytes complete the 128-byte header and the level data
  // follows at once.
  out.resize(out.size() + 16, 0);  // caps 2..4 and the reserved word
  for (const std::vector<BYTE>& level : levels) out.insert(out.end(), level.begin(), level.end());
  return out;
}

}  // namespace plat::d3dx
