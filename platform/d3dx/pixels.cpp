/*
 * Moves texels between packed or block-compressed memory and an intermediate picture of four bytes
 * per texel, in the order blue, green, red, alpha. ReadTexels fills the picture, Resize and
 * ApplyColorKey work on it, and WriteTexels packs it again, so no pair of formats needs its own
 * converter. Both converters try the compressed formats first, then L8, then the table of bit
 * masks, and return false when the table has no entry. The only shared state is that constant
 * table.
 */
#include "platform/d3dx/pixels.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d8/format.h"
#include "platform/d3dx/d3dx8tex.h"

namespace plat::d3dx {
namespace {

// Bit fields of a packed format: mask of each channel in the word (0 for none).
struct Packed {
  D3DFORMAT format;
  UINT bytes;
  // The masks apply to the word as LoadWord builds it, lowest byte first, so red at 0xFF0000 is
  // the third byte in memory.
  DWORD a, r, g, b;
  DWORD unused;  // bits written as 1, as a display reads them
};

// A new packed format needs only a row here, since reading and writing both work from the masks.
// A8 has no colour masks, so it reads as black with the stored alpha.
constexpr Packed kPacked[] = {
    {D3DFMT_R8G8B8, 3, 0, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8R8G8B8, 4, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_X8R8G8B8, 4, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_R5G6B5, 2, 0, 0xF800, 0x07E0, 0x001F, 0},
    {D3DFMT_X1R5G5B5, 2, 0, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {D3DFMT_A1R5G5B5, 2, 0x8000, 0x7C00, 0x03E0, 0x001F, 0},
    {D3DFMT_A4R4G4B4, 2, 0xF000, 0x0F00, 0x00F0, 0x000F, 0},
    {D3DFMT_A8, 1, 0xFF, 0, 0, 0, 0},
};

const Packed* FindPacked(D3DFORMAT format) {
  for (const Packed& p : kPacked) {
    if (p.format == format) return &p;
  }
  return nullptr;
}

// __builtin_ctz is undefined for 0, so an absent channel needs its own answer.
int Shift(DWORD mask) { return mask == 0 ? 0 : __builtin_ctz(mask); }

// A channel of `mask` widened to 8 bits by repeating its high bits, so full scale stays full.
BYTE Widen(DWORD word, DWORD mask) {
  if (mask == 0) return 0;
  const DWORD bits = static_cast<DWORD>(__builtin_popcount(mask));
  DWORD v = (word & mask) >> Shift(mask);
  // An 8-bit channel is shifted by nothing; a wider one keeps its top 8 bits.
  if (bits >= 8) return static_cast<BYTE>(v >> (bits - 8));
  DWORD out = 0;
  int filled = 0;
  // For 5 bits holding 22 (10110), two rounds give 1011010110 with filled at 10, and dropping the
  // 2 surplus low bits leaves 10110101, or 181. A 1-bit channel repeats eight times and gives 0 or
  // 255.
  while (filled < 8) {
    out = (out << bits) | v;
    filled += static_cast<int>(bits);
  }
  return static_cast<BYTE>(out >> (filled - 8));
}

// An 8-bit value narrowed to the channel, rounded to the nearest level.
DWORD Narrow(BYTE value, DWORD mask) {
  if (mask == 0) return 0;
  const DWORD max = mask >> Shift(mask);
  // Adding 127 before dividing by 255 does the rounding. For a 5-bit channel 181 becomes (181 * 31
  // + 127) / 255 = 22, the level that Widen turned into 181.
  return ((static_cast<DWORD>(value) * max + 127) / 255) << Shift(mask);
}

DWORD LoadWord(const BYTE* p, UINT bytes) {
  DWORD w = 0;
  // Going byte by byte handles 3-byte texels and odd addresses, and reads nothing beyond the
  // texel.
  for (UINT i = 0; i < bytes; ++i) w |= static_cast<DWORD>(p[i]) << (8 * i);
  return w;
}

void StoreWord(BYTE* p, UINT bytes, DWORD w) {
  for (UINT i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(w >> (8 * i));
}

int SquishFlags(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_DXT1: return squish::kDxt1;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return squish::kDxt3;
    // Catches DXT4 and DXT5, which share one block layout; callers test IsDxt first, so
    // uncompressed formats do not get here.
    default: return squish::kDxt5;
  }
}

bool Premultiplied(D3DFORMAT format) { return format == D3DFMT_DXT2 || format == D3DFMT_DXT4; }

// The weights add up to 1, so white stays 255 and the cast cannot overflow. Alpha plays no part.
BYTE Luminance(const BYTE* bgra) {
  return static_cast<BYTE>(std::lround(0.2125 * bgra[2] + 0.7154 * bgra[1] + 0.0721 * bgra[0]));
}

}  // namespace

bool IsDxt(D3DFORMAT format) { return d3d8::IsCompressed(format); }

bool HasAlpha(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
    case D3DFMT_A8P8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return true;
    default: return false;
  }
}

bool ReadTexels(const TexelRect& source, Picture* out) {
  out->width = source.width;
  out->height = source.height;
  // The picture is sized and cleared before the format is looked up, so a false return still
  // leaves it replaced by zeroes.
  out->bgra.assign(static_cast<std::size_t>(source.width) * source.height * 4, 0);
  if (IsDxt(source.format)) {
    const int flags = SquishFlags(source.format);
    const UINT blockBytes = source.format == D3DFMT_DXT1 ? 8 : 16;
    BYTE rgba[16 * 4];
    // Sizes round up to whole blocks: a width of 5 takes (5 + 3) / 4 = 2 blocks.
    for (UINT by = 0; by < (source.height + 3) / 4; ++by) {
      for (UINT bx = 0; bx < (source.width + 3) / 4; ++bx) {
        squish::Decompress(rgba, source.bits + static_cast<std::size_t>(by) * source.pitch + bx * blockBytes, flags);
        for (UINT i = 0; i < 16; ++i) {
          // Texels in a block run row by row, so i = 6 in block (1, 0) lands at x = 4 + 2 = 6, y =
          // 1.
          const UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
          // Edge blocks can reach past the picture; without this test their padding would be
          // written into the next row or past the end.
          if (x >= source.width || y >= source.height) continue;
          BYTE* p = out->Row(y) + x * 4;
          const BYTE* s = rgba + i * 4;
          BYTE r = s[0], g = s[1], b = s[2];
          const BYTE a = s[3];
          if (Premultiplied(source.format)) {
            // Divides the colour by alpha with rounding: 64 at alpha 128 gives (64 * 255 + 64) /
            // 128 = 128. Lossy blocks can hold a colour above its alpha, hence the cap at 255, and
            // alpha 0 must not reach the division.
            auto undo = [a](BYTE c) { return static_cast<BYTE>(a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a)); };
            r = undo(r), g = undo(g), b = undo(b);
          }
          p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
      }
    }
    return true;
  }
  if (source.format == D3DFMT_L8) {
    for (UINT y = 0; y < source.height; ++y) {
      const BYTE* s = source.bits + static_cast<std::size_t>(y) * source.pitch;
      BYTE* d = out->Row(y);
      for (UINT x = 0; x < source.width; ++x, d += 4) d[0] = d[1] = d[2] = s[x], d[3] = 255;
    }
    return true;
  }
  const Packed* packed = FindPacked(source.format);
  if (packed == nullptr) return false;
  for (UINT y = 0; y < source.height; ++y) {
    const BYTE* s = source.bits + static_cast<std::size_t>(y) * source.pitch;
    BYTE* d = out->Row(y);
    for (UINT x = 0; x < source.width; ++x, s += packed->bytes, d += 4) {
      const DWORD w = LoadWord(s, packed->bytes);
      d[0] = Widen(w, packed->b);
      d[1] = Widen(w, packed->g);
      d[2] = Widen(w, packed->r);
      // A format without alpha bits reads as opaque; Widen alone would return 0 and make it
      // transparent.
      d[3] = packed->a != 0 ? Widen(w, packed->a) : 255;
    }
  }
  return true;
}

bool WriteTexels(const Picture& picture, const TexelRect& destination) {
  // Nothing is scaled here, so a picture of another size is refused before the destination is
  // touched.
  if (picture.width != destination.width || picture.height != destination.height) return false;
  if (IsDxt(destination.format)) {
    const int flags = SquishFlags(destination.format);
    const UINT blockBytes = destination.format == D3DFMT_DXT1 ? 8 : 16;
    BYTE rgba[16 * 4];
    for (UINT by = 0; by < (destination.height + 3) / 4; ++by) {
      for (UINT bx = 0; bx < (destination.width + 3) / 4; ++bx) {
        // Bit i is set when texel i lies inside the rectangle, and squish fits the block to those
        // texels only. With a width of 5, the second block of a full-height row has just its first
        // column, giving 0x1111.
        int mask = 0;
        for (UINT i = 0; i < 16; ++i) {
          const UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
          BYTE* t = rgba + i * 4;
          if (x >= destination.width || y >= destination.height) {
            std::memset(t, 0, 4);
            continue;
          }
          mask |= 1 << i;
          const BYTE* p = picture.Row(y) + x * 4;
          t[0] = p[2], t[1] = p[1], t[2] = p[0], t[3] = p[3];
          if (Premultiplied(destination.format)) {
            // Colour is multiplied by the straight alpha before compression: 128 at alpha 128
            // becomes (16384 + 127) / 255 = 64, which ReadTexels turns back into 128.
            for (int c = 0; c < 3; ++c) t[c] = static_cast<BYTE>((t[c] * p[3] + 127) / 255);
          }
        }
        squish::CompressMasked(rgba, mask,
                               destination.bits + static_cast<std::size_t>(by) * destination.pitch + bx * blockBytes,
                               flags | squish::kColourIterativeClusterFit);
      }
    }
    return true;
  }
  if (destination.format == D3DFMT_L8) {
    for (UINT y = 0; y < destination.height; ++y) {
      const BYTE* s = picture.Row(y);
      BYTE* d = destination.bits + static_cast<std::size_t>(y) * destination.pitch;
      for (UINT x = 0; x < destination.width; ++x, s += 4) d[x] = Luminance(s);
    }
    return true;
  }
  const Packed* packed = FindPacked(destination.format);
  if (packed == nullptr) return false;
  for (UINT y = 0; y < destination.height; ++y) {
    const BYTE* s = picture.Row(y);
    BYTE* d = destination.bits + static_cast<std::size_t>(y) * destination.pitch;
    for (UINT x = 0; x < destination.width; ++x, s += 4, d += packed->bytes) {
      // Narrow yields 0 for a missing channel, so the parts can simply be combined. In X8R8G8B8
      // the top byte is therefore 255 whatever alpha the picture has.
      const DWORD w = Narrow(s[0], packed->b) | Narrow(s[1], packed->g) | Narrow(s[2], packed->r) |
                      Narrow(s[3], packed->a) | packed->unused;
      StoreWord(d, packed->bytes, w);
    }
  }
  return true;
}

namespace {

Picture ResizeNone(const Picture& source, UINT width, UINT height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
  // Only the top-left overlap is copied, and the limits keep both row copies within their
  // pictures.
  const UINT w = std::min(width, source.width), h = std::min(height, source.height);
  for (UINT y = 0; y < h; ++y) std::memcpy(out.Row(y), source.Row(y), static_cast<std::size_t>(w) * 4);
  return out;
}

Picture ResizePoint(const Picture& source, UINT width, UINT height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.bgra.resize(static_cast<std::size_t>(width) * height * 4);
  for (UINT y = 0; y < height; ++y) {
    // Samples at the centre of each target texel: shrinking 4 rows to 2 picks 1 * 4 / 4 = 1 and 3
    // * 4 / 4 = 3. As 2y + 1 is below 2 * height, the result stays below the source height.
    const UINT sy = static_cast<UINT>((static_cast<std::uint64_t>(y) * 2 + 1) * source.height / (2ull * height));
    for (UINT x = 0; x < width; ++x) {
      const UINT sx = static_cast<UINT>((static_cast<std::uint64_t>(x) * 2 + 1) * source.width / (2ull * width));
      std::memcpy(out.Row(y) + x * 4, source.Row(sy) + sx * 4, 4);
    }
  }
  return out;
}

// Bilinear between texel centres, clamped at the edges. Colours are weighted by alpha, so
// transparent texels do not bleed their colour.
Picture ResizeLinear(const Picture& source, UINT width, UINT height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.bgra.resize(static_cast<std::size_t>(width) * height * 4);
  for (UINT y = 0; y < height; ++y) {
    // The halves convert between texel centres and indices. Growing 2 rows to 4, y = 1 gives 1.5 *
    // 2 / 4 - 0.5 = 0.25, a quarter of the way from row 0 to row 1.
    double fy = (y + 0.5) * source.height / height - 0.5;
    // Outer centres fall outside the source, such as -0.25 for y = 0 above. The source must have
    // at least one row and column, because height - 1 is unsigned.
    fy = std::clamp(fy, 0.0, static_cast<double>(source.height - 1));
    const UINT y0 = static_cast<UINT>(fy), y1 = std::min(y0 + 1, source.height - 1);
    const double ty = fy - y0;
    for (UINT x = 0; x < width; ++x) {
      double fx = (x + 0.5) * source.width / width - 0.5;
      fx = std::clamp(fx, 0.0, static_cast<double>(source.width - 1));
      const UINT x0 = static_cast<UINT>(fx), x1 = std::min(x0 + 1, source.width - 1);
      const double tx = fx - x0;
      const BYTE* p[4] = {source.Row(y0) + x0 * 4, source.Row(y0) + x1 * 4, source.Row(y1) + x0 * 4,
                          source.Row(y1) + x1 * 4};
      const double w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
      double sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        // Halfway between an opaque red texel and a transparent one, the alpha sum is 127.5 while
        // the colour still divides out to full red.
        const double a = p[i][3] * w[i];
        for (int c = 0; c < 3; ++c) sum[c] += p[i][c] * a;
        sum[3] += a;
      }
      BYTE* d = out.Row(y) + x * 4;
      d[3] = static_cast<BYTE>(std::lround(sum[3]));
      for (int c = 0; c < 3; ++c) {
        d[c] = sum[3] > 0 ? static_cast<BYTE>(std::clamp(std::lround(sum[c] / sum[3]), 0L, 255L)) : 0;
      }
    }
  }
  return out;
}

// Each target texel averages the source area it covers, weighted by coverage and alpha.
Picture ResizeArea(const Picture& source, UINT width, UINT height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.bgra.resize(static_cast<std::size_t>(width) * height * 4);
  // Source texels per target texel, often fractional: 5 columns into 2 gives 2.5.
  const double sx = static_cast<double>(source.width) / width, sy = static_cast<double>(source.height) / height;
  for (UINT y = 0; y < height; ++y) {
    const double top = y * sy, bottom = (y + 1) * sy;
    for (UINT x = 0; x < width; ++x) {
      const double left = x * sx, right = (x + 1) * sx;
      double sum[4] = {0, 0, 0, 0}, area = 0;
      for (UINT v = static_cast<UINT>(top); v < source.height && v < bottom; ++v) {
        // The part of row v inside the target texel. Shrinking 5 rows to 2, the first target row
        // takes rows 0 and 1 whole and half of row 2; the second takes the other half and rows 3
        // and 4.
        const double hy = std::min<double>(v + 1, bottom) - std::max<double>(v, top);
        for (UINT u = static_cast<UINT>(left); u < source.width && u < right; ++u) {
          const double w = hy * (std::min<double>(u + 1, right) - std::max<double>(u, left));
          const BYTE* p = source.Row(v) + u * 4;
          const double a = p[3] * w;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * a;
          sum[3] += a;
          area += w;
        }
      }
      BYTE* d = out.Row(y) + x * 4;
      // Alpha is averaged over the covered area, but colour is divided by the alpha sum, which may
      // be 0 and then gives black.
      d[3] = static_cast<BYTE>(std::lround(sum[3] / area));
      for (int c = 0; c < 3; ++c) {
        d[c] = sum[3] > 0 ? static_cast<BYTE>(std::clamp(std::lround(sum[c] / sum[3]), 0L, 255L)) : 0;
      }
    }
  }
  return out;
}

}  // namespace

Picture Resize(const Picture& source, UINT width, UINT height, DWORD filter) {
  if (source.width == width && source.height == height) return source;
  // The low byte selects the filter; higher bits are ignored.
  switch (filter & 0xFF) {
    case D3DX_FILTER_NONE: return ResizeNone(source, width, height);
    case D3DX_FILTER_POINT: return ResizePoint(source, width, height);
    case D3DX_FILTER_LINEAR: return ResizeLinear(source, width, height);
    default:
      // Area averaging only where it shrinks; growing interpolates.
      if (width <= source.width && height <= source.height) return ResizeArea(source, width, height);
      // Reached also when only one side grows, so 64 x 64 to 32 x 128 is interpolated in both
      // directions.
      return ResizeLinear(source, width, height);
  }
}

void ApplyColorKey(Picture& picture, D3DCOLOR key) {
  if (key == 0) return;
  for (std::size_t i = 0; i + 3 < picture.bgra.size(); i += 4) {
    BYTE* p = &picture.bgra[i];
    // Alpha takes part in the comparison, so key 0xFF000000 clears opaque black but leaves
    // half-transparent black alone.
    const D3DCOLOR c = D3DCOLOR_ARGB(p[3], p[2], p[1], p[0]);
    if (c == key) std::memset(p, 0, 4);
  }
}

}  // namespace plat::d3dx
