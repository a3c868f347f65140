/*
 * Reads icon and cursor files into BGRA images and keeps the cursor handles behind the Win32
 * calls. LoadCursorFromFileW collects the bytes, ReadCursorFile picks one entry and decodes it as
 * PNG or BMP, and Register turns the image into a handle. One Cursors object under its mutex owns
 * the images and knows the current cursor. SetCursor changes that and tells the hook once the
 * mutex is released.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/image/image.h"
#include "platform/input/input.h"

namespace {

// Cursor files are small; anything above this is not one.
constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;
// Applies to width and height alike, so a decoded cursor takes at most 256 * 256 * 4 = 262,144
// bytes.
constexpr int kMaxSide = 256;

struct Reader {
  const BYTE* data;
  std::size_t size;

  // Written without offset + n, which could wrap for values taken from a damaged file.
  bool Has(std::size_t offset, std::size_t n) const { return offset <= size && n <= size - offset; }
  // U16 and U32 do not check the range themselves; callers must have asked Has first.
  WORD U16(std::size_t at) const { return static_cast<WORD>(data[at] | (data[at + 1] << 8)); }
  DWORD U32(std::size_t at) const {
    return static_cast<DWORD>(data[at]) | (static_cast<DWORD>(data[at + 1]) << 8) |
           (static_cast<DWORD>(data[at + 2]) << 16) | (static_cast<DWORD>(data[at + 3]) << 24);
  }
};

// One directory record of the file. The two words at 4 and 6 are the hot spot in a cursor file,
// while in an icon file the second is the bit depth, so both readings are kept until the type
// decides.
struct Entry {
  int width;
  int height;
  int bits;
  WORD hotX;
  WORD hotY;
  DWORD bytes;
  DWORD offset;
};

// A BMP entry: BITMAPINFOHEADER, palette, colour rows and the AND mask, both bottom row first.
bool ReadBmpEntry(const BYTE* p, std::size_t n, plat::input::CursorImage* out) {
  // Offsets here count from the start of the entry, not of the file.
  const Reader r{p, n};
  if (!r.Has(0, 40)) return false;
  const DWORD headerSize = r.U32(0);
  const auto width = static_cast<LONG>(r.U32(4));
  const auto doubleHeight = static_cast<LONG>(r.U32(8));
  const WORD bits = r.U16(14);
  const DWORD compression = r.U32(16);
  DWORD colours = r.U32(32);
  if (headerSize < 40 || headerSize > n || compression != 0) return false;
  if (width <= 0 || width > kMaxSide || doubleHeight <= 0 || doubleHeight > 2 * kMaxSide) return false;
  // The stored height counts the colour rows and the mask rows together: 64 means a picture 32
  // high. A value of 1 gives 0 and is refused next.
  const int height = doubleHeight / 2;
  if (height <= 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  if (bits <= 8) {
    // 0 stands for a full palette, 16 colours at 4 bits, and a count too large for the depth is
    // treated the same way.
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  } else {
    colours = 0;
  }
  const std::size_t paletteAt = headerSize;
  const std::size_t colourAt = paletteAt + std::size_t{colours} * 4;
  // Rows are padded to 32 bits: 32 pixels of 4 bits take 16 bytes, and a mask row of 48 pixels
  // takes 8.
  const std::size_t colourStride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t maskAt = colourAt + colourStride * height;
  const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  // This check and the one for the mask cover every row the loops below read, so those need no
  // checks of their own.
  if (!r.Has(colourAt, colourStride * height)) return false;
  // 32-bit entries may leave the mask out; the others need it for their transparency.
  const bool hasMask = r.Has(maskAt, maskStride * height);
  if (!hasMask && bits != 32) return false;

  out->width = width;
  out->height = height;
  // Zero-filled, so a pixel whose palette index is out of range stays black.
  out->bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // The file stores the bottom row first and the image wants the top row first, so rows are read
    // from the end.
    const BYTE* row = p + colourAt + colourStride * (height - 1 - y);
    BYTE* dst = out->bgra.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, dst += 4) {
      if (bits == 32) {
        std::memcpy(dst, row + x * 4, 4);
        // Remembers whether any pixel has alpha, which decides below whether the mask is used.
        anyAlpha |= dst[3] != 0;
        continue;
      }
      if (bits == 24) {
        std::memcpy(dst, row + x * 3, 3);
      } else {
        const int perByte = 8 / bits;
        // The leftmost pixel sits in the highest bits: at 4 bits a pixel, x = 0 shifts by 4 and x
        // = 1 by 0.
        const int shift = 8 - bits * (x % perByte + 1);
        const DWORD index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
        if (index < colours) std::memcpy(dst, p + paletteAt + index * 4, 3);
      }
      dst[3] = 0xFF;
    }
  }
  // A 32-bit entry whose alpha is all zero is an old-style one: its mask decides.
  if (hasMask && (bits != 32 || !anyAlpha)) {
    for (int y = 0; y < height; ++y) {
      const BYTE* row = p + maskAt + maskStride * (height - 1 - y);
      BYTE* dst = out->bgra.data() + static_cast<std::size_t>(y) * width * 4;
      // A set mask bit makes the pixel transparent. The highest bit comes first, so x = 10 is read
      // from byte 1 shifted by 5.
      for (int x = 0; x < width; ++x) dst[x * 4 + 3] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 0xFF;
    }
  }
  return true;
}

// Every chunk of a PNG entry lies within the entry and IHDR names a cursor-sized picture; the
// decoder would otherwise reserve what a damaged chunk length claims before noticing it is missing.
bool PngFits(const BYTE* p, std::size_t n) {
  const Reader r{p, n};
  auto be32 = [&](std::size_t at) {
    return (static_cast<DWORD>(p[at]) << 24) | (static_cast<DWORD>(p[at + 1]) << 16) |
           (static_cast<DWORD>(p[at + 2]) << 8) | p[at + 3];
  };
  // Skips the 8-byte signature, which ReadCursorFile has already compared.
  std::size_t at = 8;
  bool first = true;
  while (r.Has(at, 8)) {
    const DWORD length = be32(at);
    // The 4 bytes beyond the length are the chunk's checksum.
    if (!r.Has(at + 8, std::size_t{length} + 4)) return false;
    if (first) {
      // The first chunk must be long enough to hold the width and height read next.
      if (std::memcmp(p + at + 4, "IHDR", 4) != 0 || length < 8) return false;
      const DWORD w = be32(at + 8), h = be32(at + 12);
      if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;
      first = false;
    }
    if (std::memcmp(p + at + 4, "IEND", 4) == 0) return true;
    at += 12 + std::size_t{length};
  }
  // The data ended before an IEND chunk was found.
  return false;
}

// The images are owned here and keyed by handle. The system map remembers the handle made for each
// system id, so loading an id twice gives the same cursor.
struct Cursors {
  std::mutex mutex;
  std::map<HCURSOR, std::unique_ptr<plat::input::CursorImage>> images;
  std::map<WORD, HCURSOR> system;
  HCURSOR current = nullptr;
  plat::input::CursorChanged hook = nullptr;
};

// Never destroyed, so cursor calls made during program exit still work.
Cursors& Cur() {
  static Cursors* cursors = new Cursors();
  return *cursors;
}

// The handle is the address of the image itself, which does not change when the unique_ptr moves
// into the map. Callers hold the mutex.
HCURSOR Register(Cursors& c, std::unique_ptr<plat::input::CursorImage> image) {
  auto handle = reinterpret_cast<HCURSOR>(image.get());
  c.images.emplace(handle, std::move(image));
  return handle;
}

constexpr WORD kSystemIds[] = {32512, 32513, 32514, 32515, 32646, 32648, 32649, 32650};

}  // namespace

namespace plat::input {

bool ReadCursorFile(const void* data, std::size_t size, CursorImage* out) {
  if (!data || !out) return false;
  const Reader r{static_cast<const BYTE*>(data), size};
  if (!r.Has(0, 6) || r.U16(0) != 0) return false;
  const WORD type = r.U16(2);
  const WORD count = r.U16(4);
  // The whole directory of 16 bytes an entry must be present before the loop reads it.
  if ((type != 1 && type != 2) || count == 0 || !r.Has(6, std::size_t{count} * 16)) return false;

  // The entry nearest 32 × 32, the deeper one of equal size.
  const Entry* best = nullptr;
  std::vector<Entry> entries;
  entries.reserve(count);
  for (WORD i = 0; i < count; ++i) {
    const std::size_t at = 6 + std::size_t{i} * 16;
    // Width and height have one byte each, where 0 stands for 256.
    Entry e{r.data[at] ? r.data[at] : 256, r.data[at + 1] ? r.data[at + 1] : 256, r.U16(at + 6),
            r.U16(at + 4), r.U16(at + 6), r.U32(at + 8), r.U32(at + 12)};
    if (type == 2) e.bits = 0;  // a .cur entry holds its hot spot there
    // An entry that reaches past the file is passed over, so the remaining ones can still be used.
    if (!r.Has(e.offset, e.bytes) || e.bytes == 0) continue;
    entries.push_back(e);
  }
  // 16 x 16 and 48 x 48 are both 32 away, so the depth decides between them. If that is equal too,
  // as in cursor files where it was set to 0, the earlier entry stays.
  auto distance = [](const Entry& e) { return std::abs(e.width - 32) + std::abs(e.height - 32); };
  for (const auto& e : entries)
    if (!best || distance(e) < distance(*best) || (distance(e) == distance(*best) && e.bits > best->bits)) best = &e;
  if (!best) return false;

  const BYTE* p = r.data + best->offset;
  CursorImage image;
  static constexpr BYTE kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (best->bytes >= sizeof kPng && std::memcmp(p, kPng, sizeof kPng) == 0) {
    plat::image::Picture picture;
    // Has to come before Decode, which allows far larger pictures than a cursor may have.
    if (!PngFits(p, best->bytes)) return false;
    if (plat::image::Decode(p, best->bytes, &picture) != plat::image::Error::None) return false;
    if (picture.width == 0 || picture.height == 0 || picture.width > kMaxSide || picture.height > kMaxSide)
      return false;
    image.width = static_cast<int>(picture.width);
    image.height = static_cast<int>(picture.height);
    image.bgra = std::move(picture.bgra);
  } else if (!ReadBmpEntry(p, best->bytes, &image)) {
    return false;
  }
  if (type == 2) {
    // Keeps the hot spot inside the picture: 40 in an image 32 wide becomes 31.
    image.hotSpot = POINT{std::min<LONG>(best->hotX, image.width - 1), std::min<LONG>(best->hotY, image.height - 1)};
  } else {
    // An icon has no hot spot, so its middle is used.
    image.hotSpot = POINT{image.width / 2, image.height / 2};
  }
  *out = std::move(image);
  return true;
}

// The table keeps the image; the pointer is good until DestroyCursor removes that handle.
const CursorImage* GetCursorImage(HCURSOR cursor) {
  Cursors& c = Cur();
  std::scoped_lock lock(c.mutex);
  auto it = c.images.find(cursor);
  return it == c.images.end() ? nullptr : it->second.get();
}

void SetCursorChangedHook(CursorChanged hook) {
  Cursors& c = Cur();
  std::scoped_lock lock(c.mutex);
  c.hook = hook;
}

}  // namespace plat::input

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  // Only system cursors are served: the instance must be null and the name a small number passed
  // as a pointer, which is therefore never read as text.
  if (instance || id > 0xFFFF || std::find(std::begin(kSystemIds), std::end(kSystemIds), id) == std::end(kSystemIds)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  Cursors& c = Cur();
  std::scoped_lock lock(c.mutex);
  // The first request for an id creates an empty slot, and the reference lets the new handle be
  // stored in it.
  auto& handle = c.system[static_cast<WORD>(id)];
  if (!handle) {
    // The on-screen layer shows the system's own cursor for the id; the picture is a stand-in.
    auto image = std::make_unique<plat::input::CursorImage>();
    image->width = image->height = 1;
    image->bgra.assign(4, 0);
    // A nonzero id also marks the cursor as one that DestroyCursor refuses.
    image->systemId = static_cast<WORD>(id);
    handle = Register(c, std::move(image));
  }
  return handle;
}

HCURSOR LoadCursorFromFileW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::ifstream file(plat::NativePath(fileName), std::ios::binary);
  if (!file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<BYTE> bytes;
  char buffer[8192];
  // The last read usually comes up short and fails, yet gcount still reports its bytes; the second
  // condition keeps them.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    // Stops at most one buffer past the limit, and the size test below then refuses the file.
    if (bytes.size() > kMaxFileBytes) break;
  }
  auto image = std::make_unique<plat::input::CursorImage>();
  if (bytes.size() > kMaxFileBytes || !plat::input::ReadCursorFile(bytes.data(), bytes.size(), image.get())) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The file is read and decoded before the mutex is taken, so other threads wait only for the
  // registration.
  Cursors& c = Cur();
  std::scoped_lock lock(c.mutex);
  return Register(c, std::move(image));
}

HCURSOR SetCursor(HCURSOR cursor) {
  Cursors& c = Cur();
  plat::input::CursorChanged hook;
  HCURSOR previous;
  {
    std::scoped_lock lock(c.mutex);
    if (cursor && !c.images.count(cursor)) return c.current;  // an unknown handle changes nothing
    // A null cursor is accepted and becomes the current one.
    previous = std::exchange(c.current, cursor);
    hook = c.hook;
  }
  // Called after the mutex is released, so the hook may itself call GetCursor or GetCursorImage
  // without a deadlock. Setting the same cursor again does not call it.
  if (hook && previous != cursor) hook(cursor);
  return previous;
}

HCURSOR GetCursor() {
  Cursors& c = Cur();
  std::scoped_lock lock(c.mutex);
  return c.current;
}

BOOL DestroyCursor(HCURSOR cursor) {
  Cursors& c = Cur();
  std::scoped_lock lock(c.mutex);
  auto it = c.images.find(cursor);
  // Unknown handles, system cursors and the current cursor are refused, so the current handle does
  // not lose its image.
  if (it == c.images.end() || it->second->systemId != 0 || c.current == cursor) return FALSE;
  c.images.erase(it);
  return TRUE;
}
