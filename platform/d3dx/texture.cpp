/*
 * Loads image files into textures, copies and scales texels between surfaces, and saves textures
 * to disk. The loaders that take a path read the whole file and hand its bytes to the in-memory
 * loader, which decodes them, settles size, format and level count against the device, creates the
 * texture and fills it. Apart from DDS levels copied as stored, texels travel as a Picture: a
 * level is decoded into one, cropped, keyed or resized there, and encoded back. Smaller mip levels
 * are then filtered down from that picture. No state is kept between calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>

#include "platform/d3d8/direct3d.h"
#include "platform/d3d8/format.h"
#include "platform/d3d8/resource.h"
#include "platform/d3dx/d3dx8tex.h"
#include "platform/d3dx/image_file.h"
#include "platform/fs/fs.h"

namespace plat::d3dx {
namespace {

// Zero counts as unset just like D3DX_DEFAULT, so a width, level count or filter of 0 takes the
// fallback and is not refused.
bool IsDefault(UINT value) { return value == D3DX_DEFAULT || value == 0; }

// Rounds up by doubling: 300 gives 512, 256 stays 256, and 0 gives 1. The bound at 1 << 30 keeps
// the shift from running out of bits and looping forever; larger inputs come back as 1 << 30.
UINT NextPowerOfTwo(UINT value) {
  UINT p = 1;
  while (p < value && p < (1u << 30)) p <<= 1;
  return p;
}

DWORD ImageFilter(DWORD filter) { return IsDefault(filter) ? D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER : filter; }
DWORD MipFilter(DWORD filter) { return IsDefault(filter) ? D3DX_FILTER_BOX : filter; }

// The low byte holds one filter kind, not a set of bits, so it is tested as a range; above it only
// the mirror and dither flags may be set. Resolve defaults with ImageFilter or MipFilter first,
// because 0 and D3DX_DEFAULT both fail here.
bool ValidFilter(DWORD filter) {
  const DWORD kind = filter & 0xFF;
  return kind >= D3DX_FILTER_NONE && kind <= D3DX_FILTER_BOX &&
         (filter & ~(0xFFu | D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER)) == 0;
}

// Gives null both for a null pointer and for an object of some other class, so callers need a
// single test.
d3d8::Texture* Internal(IDirect3DBaseTexture8* texture) { return dynamic_cast<d3d8::Texture*>(texture); }

// Reads a whole level into a picture; false while it is locked by someone else.
bool ReadLevel(const d3d8::Texture& texture, UINT level, Picture* out) {
  // Two results are kept apart: `read` tells whether the texture gave access to the level, `ok`
  // whether its texels could be decoded. `ok` starts false so that a callback that never runs
  // counts as failure.
  bool ok = false;
  const bool read = texture.ReadLevel(level, [&](const d3d8::LevelView& view) {
    TexelRect rect{view.format, view.width, view.height, view.pitch, const_cast<BYTE*>(view.bits)};
    ok = ReadTexels(rect, out);
  });
  return read && ok;
}

// Writes a whole level from a picture of its size; any pool, since this layer fills what the
// renderer later reads.
HRESULT WriteLevel(d3d8::Texture& texture, UINT level, const Picture& picture) {
  D3DLOCKED_RECT locked;
  HRESULT hr = texture.Pixels().Lock(level, &locked, nullptr, 0);
  if (FAILED(hr)) return hr;
  const TexelRect rect{texture.Format(), texture.Pixels().Width(level), texture.Pixels().Height(level),
                       static_cast<UINT>(locked.Pitch), static_cast<BYTE*>(locked.pBits)};
  // The outcome is held back until after Unlock, since returning here would leave the level
  // locked. A failed encoding then takes precedence over the result of Unlock.
  const bool ok = WriteTexels(picture, rect);
  hr = texture.Pixels().Unlock(level);
  return ok ? hr : D3DERR_INVALIDCALL;
}

// Fills the levels after `first` from the one before each, with `filter`.
HRESULT FillChain(d3d8::Texture& texture, UINT first, Picture previous, DWORD filter) {
  // Level `first` must already be written, with `previous` as its picture. Each step shrinks the
  // picture in memory and does not read back the encoded level, so rounding to the texture's
  // format does not build up down the chain. When `first` is the last level the loop does nothing
  // and the call succeeds.
  for (UINT level = first + 1; level < texture.GetLevelCount(); ++level) {
    previous = Resize(previous, texture.Pixels().Width(level), texture.Pixels().Height(level), filter);
    const HRESULT hr = WriteLevel(texture, level, previous);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

// The nearest format the device may offer for one it does not have, best first.
std::vector<D3DFORMAT> Substitutes(D3DFORMAT format) {
  // The caller takes the first entry the device accepts, so the order within each list matters.
  // The alpha formats named here are offered only formats that also carry alpha, even at fewer
  // colour bits: A8R8G8B8 goes to A4R4G4B4 before A1R5G5B5.
  switch (format) {
    case D3DFMT_R8G8B8: return {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
    case D3DFMT_X8R8G8B8: return {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    case D3DFMT_A8R8G8B8: return {D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5};
    case D3DFMT_R5G6B5: return {D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    case D3DFMT_X1R5G5B5: return {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8};
    case D3DFMT_A1R5G5B5: return {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};
    case D3DFMT_A4R4G4B4: return {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5};
    case D3DFMT_R3G3B2:
    case D3DFMT_X4R4G4B4: return {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8};
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
    case D3DFMT_A8P8: return {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4};
    case D3DFMT_L8:
    case D3DFMT_P8: return {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    case D3DFMT_A8: return {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4};
    case D3DFMT_DXT1: return {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    // For an alpha format both entries are A8R8G8B8, so the second is a mere repeat; for an opaque
    // one it is a real second choice.
    default: return {HasAlpha(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
  }
}

// Replaces the contents of `bytes`. An empty file is a success with no bytes, so callers test for
// that themselves.
HRESULT ReadWholeFile(LPCWSTR path, std::vector<BYTE>* bytes) {
  if (path == nullptr) return D3DERR_INVALIDCALL;
  std::ifstream file(plat::NativePath(path), std::ios::binary);
  if (!file) return D3DERR_NOTFOUND;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) return D3DXERR_INVALIDDATA;
  return D3D_OK;
}

// Converts by the current C locale. The first mbsrtowcs call has no destination and only counts,
// the second fills the string; null text gives an empty string.
std::wstring Widen(LPCSTR text) {
  std::wstring out;
  if (text == nullptr) return out;
  std::mbstate_t state{};
  const char* source = text;
  const std::size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
  if (length == static_cast<std::size_t>(-1)) {
    // Text that is not valid in the locale is taken byte by byte, each byte becoming the character
    // of the same number, so 0xE9 becomes U+00E9. Without the unsigned cast, bytes from 0x80 up
    // could turn negative and widen to wrong characters.
    for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
  }
  // `length` leaves out the terminator, so the second call stops when the string is full;
  // std::wstring supplies its own terminator.
  out.resize(length);
  source = text;
  std::mbsrtowcs(out.data(), &source, length, &state);
  return out;
}

// Writes beside the target and renames, so readers see the whole file or none.
HRESULT WriteWholeFile(const std::string& path, const std::vector<BYTE>& bytes) {
  // The temporary file sits in the target's folder because rename cannot cross file systems.
  // mkstemp overwrites the XXXXXX in place, hence the writable buffer.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return D3DERR_INVALIDCALL;
  const BYTE* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t written = ::write(fd, p, left);
    // An interrupted write is retried from the same position. Short writes are normal too: the
    // pointer and the remaining count advance by what was taken. A result of zero counts as
    // failure, or the loop might never end.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    p += written;
    left -= static_cast<std::size_t>(written);
  }
  // mkstemp creates the file readable by its owner alone, so the mode is widened before the file
  // gets its final name. `ok` stands last in both lines so that fchmod and close run even after a
  // failed write; otherwise the descriptor would leak.
  ok = ::fchmod(fd, 0644) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // After any earlier failure the rename is skipped, so an existing target keeps its old contents
  // and only the temporary file is removed.
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

}  // namespace
}  // namespace plat::d3dx

using namespace plat::d3dx;

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  if (data == nullptr || size == 0 || info == nullptr) return D3DERR_INVALIDCALL;
  return DescribeImage(static_cast<const BYTE*>(data), size, info);
}

HRESULT D3DXGetImageInfoFromFileW(LPCWSTR path, D3DXIMAGE_INFO* info) {
  if (info == nullptr) return D3DERR_INVALIDCALL;
  std::vector<BYTE> bytes;
  const HRESULT hr = ReadWholeFile(path, &bytes);
  if (FAILED(hr)) return hr;
  if (bytes.empty()) return D3DXERR_INVALIDDATA;
  return DescribeImage(bytes.data(), bytes.size(), info);
}

HRESULT D3DXGetImageInfoFromFileA(LPCSTR path, D3DXIMAGE_INFO* info) {
  // Null has to be caught here: Widen turns it into an empty string, which the wide version could
  // not tell from a real path.
  if (path == nullptr) return D3DERR_INVALIDCALL;
  return D3DXGetImageInfoFromFileW(Widen(path).c_str(), info);
}

// Adjusts the caller's wishes in place to what the device can do; a null pointer leaves that
// property out. The order matters: the format decides whether sides are rounded to blocks, and the
// final sides decide how many levels a full chain has.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* mipLevels,
                                     DWORD usage, D3DFORMAT* format, D3DPOOL pool) {
  if (device == nullptr) return D3DERR_INVALIDCALL;
  D3DCAPS8 caps;
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;

  if (format != nullptr) {
    D3DFORMAT wanted = *format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : *format;
    IDirect3D8* d3d = nullptr;
    D3DDISPLAYMODE mode;
    D3DDEVICE_CREATION_PARAMETERS creation;
    // If any of these queries fails, the wanted format is passed on without being checked.
    if (SUCCEEDED(device->GetDirect3D(&d3d)) && SUCCEEDED(device->GetDisplayMode(&mode)) &&
        SUCCEEDED(device->GetCreationParameters(&creation))) {
      auto available = [&](D3DFORMAT f) {
        // Availability depends on the display format and on `usage`, so a format that serves for a
        // plain texture may be refused for another use.
        return SUCCEEDED(d3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format, usage,
                                                D3DRTYPE_TEXTURE, f));
      };
      if (!available(wanted)) {
        D3DFORMAT chosen = D3DFMT_UNKNOWN;
        for (D3DFORMAT candidate : Substitutes(wanted)) {
          if (available(candidate)) {
            chosen = candidate;
            break;
          }
        }
        // When no substitute is available either, the answer falls back to A8R8G8B8 and the call
        // still succeeds.
        wanted = chosen == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : chosen;
      }
    }
    // GetDirect3D added a reference, which must be given back even when a later query failed.
    if (d3d != nullptr) d3d->Release();
    *format = wanted;
  }
  // Looks at the format just settled, not the one asked for, since a substitute may no longer be
  // compressed.
  const bool dxt = format != nullptr && IsDxt(*format);

  const UINT maxWidth = std::min<UINT>(caps.MaxTextureWidth, plat::d3d8::MaxTextureSide(pool));
  const UINT maxHeight = std::min<UINT>(caps.MaxTextureHeight, plat::d3d8::MaxTextureSide(pool));
  const bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  // Fits one side in a fixed order: default, power of two, block size, device limit. With powers
  // of two required and a limit of 256, 300 becomes 512 and is halved to 256. Without that
  // requirement an oversized side drops straight to the limit. The final max keeps a side from
  // ending at 0.
  auto fit = [&](UINT* side, UINT max) {
    if (side == nullptr) return;
    UINT v = IsDefault(*side) ? 256 : *side;
    if (pow2) v = NextPowerOfTwo(v);
    // DXT stores blocks of 4x4 texels, so 301 becomes 304. Sides up to 4 stay as they are, since
    // they fit in a single block.
    if (dxt && v > 4) v = (v + 3) & ~3u;
    while (v > max) v = pow2 ? v / 2 : max;
    *side = std::max<UINT>(v, 1);
  };
  fit(width, maxWidth);
  fit(height, maxHeight);

  if (mipLevels != nullptr) {
    // Counts from the sides as fitted above. A side the caller left out is taken as 256, the same
    // value `fit` uses for a default. Requests beyond the full chain are cut down to it, and a
    // device without mipmaps gets one level whatever was asked.
    const UINT full = plat::d3d8::FullChainLevels(width != nullptr ? *width : 256, height != nullptr ? *height : 256);
    if ((caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) == 0) {
      *mipLevels = 1;
    } else {
      *mipLevels = IsDefault(*mipLevels) ? full : std::min(*mipLevels, full);
    }
  }
  return D3D_OK;
}

// Decodes first, so that the image can supply any size or format the caller left open, then lets
// the device adjust those values before the texture is created. The new texture reaches the caller
// only once all its levels are filled.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY*, IDirect3DTexture8** texture) {
  // Cleared before any check, so that no failure leaves a stale pointer with the caller.
  if (texture != nullptr) *texture = nullptr;
  if (device == nullptr || data == nullptr || size == 0 || texture == nullptr) return D3DERR_INVALIDCALL;
  filter = ImageFilter(filter);
  mipFilter = MipFilter(mipFilter);
  if (!ValidFilter(filter) || !ValidFilter(mipFilter)) return D3DERR_INVALIDCALL;

  ImageData image;
  HRESULT hr = DecodeImage(static_cast<const BYTE*>(data), size, &image);
  if (FAILED(hr)) return hr;
  // Describes the image as decoded, not the texture made from it, and stays filled in even if a
  // later step fails.
  if (info != nullptr) *info = image.info;

  // An open side is rounded up whether or not the device requires powers of two: a 300x200 image
  // asks for 512x256.
  if (IsDefault(width)) width = NextPowerOfTwo(image.info.Width);
  if (IsDefault(height)) height = NextPowerOfTwo(image.info.Height);
  if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
  // The image's own format is only a wish; the requirements check may replace it.
  if (format == D3DFMT_UNKNOWN) format = image.info.Format;
  hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool);
  if (FAILED(hr)) return hr;

  IDirect3DTexture8* created = nullptr;
  hr = device->CreateTexture(width, height, mipLevels, usage, format, pool, &created);
  if (FAILED(hr)) return hr;
  plat::d3d8::Texture* target = Internal(created);
  // From here on `created` holds a reference that every failing path must release.
  if (target == nullptr) {
    created->Release();
    return D3DERR_INVALIDCALL;
  }

  // A DDS file of the size and format asked for is copied as stored; levels it lacks are
  // filtered from its last one.
  const UINT levels = target->GetLevelCount();
  // The comparison uses the settled values, so a 300x200 DDS file loaded at default size has
  // become 512x256 and goes through the other branch. A colour key rules out the direct copy
  // because it changes texels, which needs them decoded.
  if (image.stored() && image.info.Format == format && image.info.Width == width && image.info.Height == height &&
      colorKey == 0) {
    // With 3 levels in the file and 9 in the texture, levels 0 to 2 are copied and 3 to 8 are
    // filtered from level 2. Levels beyond the texture's count are ignored. Both branches count on
    // a stored image having at least one level.
    const UINT stored = std::min<UINT>(levels, static_cast<UINT>(image.levels.size()));
    for (UINT level = 0; level < stored && SUCCEEDED(hr); ++level) {
      D3DLOCKED_RECT locked;
      hr = target->Pixels().Lock(level, &locked, nullptr, 0);
      if (FAILED(hr)) break;
      // The smaller of the two sizes bounds the copy, so neither buffer is overrun. The level
      // moves in one piece, which relies on the locked pitch matching the row size in the file.
      std::memcpy(locked.pBits, image.levels[level].data(),
                  std::min<std::size_t>(image.levels[level].size(), target->Pixels().Bytes(level)));
      hr = target->Pixels().Unlock(level);
    }
    Picture last;
    if (SUCCEEDED(hr) && stored < levels) {
      // The last stored level exists only in encoded form, so it is decoded back from the texture
      // to start the filtering.
      hr = ReadLevel(*target, stored - 1, &last) ? FillChain(*target, stored - 1, std::move(last), mipFilter)
                                                 : D3DERR_INVALIDCALL;
    }
  } else {
    Picture picture;
    // A DDS image that cannot be copied as stored contributes only its top level; the smaller ones
    // are filtered anew from the scaled result.
    if (image.stored()) {
      std::vector<BYTE>& bits = image.levels[0];
      const TexelRect rect{image.info.Format, image.info.Width, image.info.Height,
                           plat::d3d8::RowPitch(image.info.Format, image.info.Width), bits.data()};
      if (!ReadTexels(rect, &picture)) hr = D3DXERR_INVALIDDATA;
    } else {
      picture = std::move(image.picture);
    }
    if (SUCCEEDED(hr)) {
      // The key must be applied before resizing, since filtering blends neighbouring texels and
      // the key colour would no longer match exactly.
      ApplyColorKey(picture, colorKey);
      picture = Resize(picture, width, height, filter);
      hr = WriteLevel(*target, 0, picture);
    }
    if (SUCCEEDED(hr)) hr = FillChain(*target, 0, std::move(picture), mipFilter);
  }
  if (FAILED(hr)) {
    created->Release();
    return hr;
  }
  *texture = created;
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice8* device, LPCWSTR path, UINT width, UINT height, UINT mipLevels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture8** texture) {
  // Cleared here as well, because a file that cannot be read returns before the in-memory loader
  // gets to do it.
  if (texture != nullptr) *texture = nullptr;
  if (device == nullptr || texture == nullptr) return D3DERR_INVALIDCALL;
  std::vector<BYTE> bytes;
  const HRESULT hr = ReadWholeFile(path, &bytes);
  if (FAILED(hr)) return hr;
  // Reports an empty file as bad data; the in-memory loader would call a size of 0 an invalid
  // call.
  if (bytes.empty()) return D3DXERR_INVALIDDATA;
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), width, height,
                                             mipLevels, usage, format, pool, filter, mipFilter, colorKey, info,
                                             palette, texture);
}

// Leaves everything open: sides come from the image rounded up to powers of two, the format from
// the image, and the chain is as full as the device allows.
HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice8* device, LPCWSTR path, IDirect3DTexture8** texture) {
  return D3DXCreateTextureFromFileExW(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* device, const void* data, UINT size,
                                          IDirect3DTexture8** texture) {
  return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                             nullptr, texture);
}

// DDS keeps every level in the texture's own format; the other formats hold one picture, so only
// level 0 is decoded and written. The file is not touched until all its bytes are ready, so a
// failed read or encoding leaves an existing one as it was.
HRESULT D3DXSaveTextureToFileW(LPCWSTR path, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture8* texture,
                               const PALETTEENTRY*) {
  plat::d3d8::Texture* source = Internal(texture);
  if (path == nullptr || source == nullptr) return D3DERR_INVALIDCALL;
  std::vector<BYTE> bytes;
  if (format == D3DXIFF_DDS) {
    std::vector<std::vector<BYTE>> levels;
    for (UINT level = 0; level < source->GetLevelCount(); ++level) {
      std::vector<BYTE> copy;
      if (!source->ReadLevel(level, [&](const plat::d3d8::LevelView& view) {
            // The size is counted in stored rows, not in height, because one row of a compressed
            // format covers four lines of texels.
            copy.assign(view.bits, view.bits + static_cast<std::size_t>(view.pitch) * view.rows);
          })) {
        return D3DERR_INVALIDCALL;
      }
      levels.push_back(std::move(copy));
    }
    bytes = EncodeDds(source->Format(), source->Pixels().Width(0), source->Pixels().Height(0), levels);
  } else {
    Picture picture;
    if (!ReadLevel(*source, 0, &picture)) return D3DERR_INVALIDCALL;
    // A Picture has four channels whatever it was read from, so the source format has to tell the
    // encoder whether alpha counts.
    const HRESULT hr = EncodePicture(picture, HasAlpha(source->Format()), format, &bytes);
    if (FAILED(hr)) return hr;
  }
  return WriteWholeFile(plat::NativePath(path), bytes);
}

HRESULT D3DXSaveTextureToFileA(LPCSTR path, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture8* texture,
                               const PALETTEENTRY* palette) {
  if (path == nullptr) return D3DERR_INVALIDCALL;
  return D3DXSaveTextureToFileW(Widen(path).c_str(), format, texture, palette);
}

namespace {

// Names a surface by its texture and level, with the level's size in texels. The texture pointer
// is borrowed and is not released through this struct.
struct SurfaceLevel {
  plat::d3d8::Texture* texture = nullptr;
  UINT level = 0;
  UINT width = 0;
  UINT height = 0;
};

// Fails for null, for a surface of another class and for one that belongs to no texture; `out` is
// then left unchanged.
bool Resolve(IDirect3DSurface8* surface, SurfaceLevel* out) {
  auto* s = dynamic_cast<plat::d3d8::Surface*>(surface);
  if (s == nullptr || s->Container() == nullptr) return false;
  out->texture = s->Container();
  out->level = s->Level();
  out->width = out->texture->Pixels().Width(out->level);
  out->height = out->texture->Pixels().Height(out->level);
  return true;
}

// Right and bottom are exclusive, so {0, 0, 64, 64} covers a 64x64 level, and an empty or reversed
// rectangle is refused. The sign and order tests come first, which makes right and bottom positive
// before they are cast to UINT.
bool Inside(const RECT& r, UINT width, UINT height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= width &&
         static_cast<UINT>(r.bottom) <= height;
}

// Does no checks of its own: `r` must have passed Inside for this picture. A pixel takes four
// bytes, so a left edge of 8 starts 32 bytes into the row.
Picture Crop(const Picture& picture, const RECT& r) {
  Picture out;
  out.width = static_cast<UINT>(r.right - r.left);
  out.height = static_cast<UINT>(r.bottom - r.top);
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (UINT y = 0; y < out.height; ++y) {
    std::memcpy(out.Row(y), picture.Row(static_cast<UINT>(r.top) + y) + static_cast<std::size_t>(r.left) * 4,
                static_cast<std::size_t>(out.width) * 4);
  }
  return out;
}

}  // namespace

// Both surfaces must be texture levels, and a null rectangle means the whole level. The source is
// read completely before the destination is locked, so both may be the same level, even with
// overlapping rectangles.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* destination, const PALETTEENTRY*, const RECT* destRect,
                                   IDirect3DSurface8* source, const PALETTEENTRY*, const RECT* sourceRect,
                                   DWORD filter, D3DCOLOR colorKey) {
  SurfaceLevel to, from;
  if (!Resolve(destination, &to) || !Resolve(source, &from)) return D3DERR_INVALIDCALL;
  filter = ImageFilter(filter);
  if (!ValidFilter(filter)) return D3DERR_INVALIDCALL;
  const RECT fromRect = sourceRect != nullptr ? *sourceRect : RECT{0, 0, static_cast<LONG>(from.width),
                                                                   static_cast<LONG>(from.height)};
  const RECT toRect = destRect != nullptr ? *destRect : RECT{0, 0, static_cast<LONG>(to.width),
                                                             static_cast<LONG>(to.height)};
  if (!Inside(fromRect, from.width, from.height) || !Inside(toRect, to.width, to.height)) return D3DERR_INVALIDCALL;

  Picture whole;
  if (!ReadLevel(*from.texture, from.level, &whole)) return D3DERR_INVALIDCALL;
  Picture piece = Crop(whole, fromRect);
  // Applied after cropping, to spare texels that are not used, and before resizing, while the key
  // colour is still unblended.
  ApplyColorKey(piece, colorKey);
  piece = Resize(piece, static_cast<UINT>(toRect.right - toRect.left), static_cast<UINT>(toRect.bottom - toRect.top),
                 filter);

  // When the piece covers the whole level it already has the size WriteLevel needs, and reading
  // the old contents can be skipped.
  const bool full = toRect.left == 0 && toRect.top == 0 && static_cast<UINT>(toRect.right) == to.width &&
                    static_cast<UINT>(toRect.bottom) == to.height;
  if (full) return WriteLevel(*to.texture, to.level, piece);
  // A part of a level: the rest is kept (whole blocks are encoded again when compressed).
  Picture target;
  if (!ReadLevel(*to.texture, to.level, &target)) return D3DERR_INVALIDCALL;
  for (UINT y = 0; y < piece.height; ++y) {
    std::memcpy(target.Row(static_cast<UINT>(toRect.top) + y) + static_cast<std::size_t>(toRect.left) * 4,
                piece.Row(y), static_cast<std::size_t>(piece.width) * 4);
  }
  return WriteLevel(*to.texture, to.level, target);
}

// Rebuilds the levels below `sourceLevel` and leaves that level and those above it alone. If it is
// the last level there is nothing to do and the call succeeds.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture8* texture, const PALETTEENTRY*, UINT sourceLevel, DWORD filter) {
  plat::d3d8::Texture* target = Internal(texture);
  if (target == nullptr) return D3DERR_INVALIDCALL;
  if (sourceLevel == D3DX_DEFAULT) sourceLevel = 0;
  filter = MipFilter(filter);
  if (!ValidFilter(filter) || sourceLevel >= target->GetLevelCount()) return D3DERR_INVALIDCALL;
  Picture picture;
  if (!ReadLevel(*target, sourceLevel, &picture)) return D3DERR_INVALIDCALL;
  return FillChain(*target, sourceLevel, std::move(picture), filter);
}
