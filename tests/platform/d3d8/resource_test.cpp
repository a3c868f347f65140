/*
 * Exercises textures, their surfaces, and vertex and index buffers through the device's
 * interfaces: creation checks, locks, copies, level of detail and reference counts. Content tests
 * write a known pattern through one lock and read it back through a later one, so the bytes have
 * to survive the unlock. Since a texture level accepts a single lock at a time, a test must unlock
 * it before filling or reading it again. Many tests compare the last Release with 0, which makes a
 * leaked reference fail in the test that caused it.
 */
#include "platform/d3d8/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/platform/d3d8/d3d8_fixture.h"

using d3d8test::RefCount;

namespace {

// The helpers return a value, so they check with EXPECT; gtest's ASSERT macros work only in
// functions returning void.
class ResourceTest : public d3d8test::DeviceTest {
protected:
  // Fills a whole level with bytes derived from `seed`, through a lock.
  static std::vector<BYTE> Fill(IDirect3DTexture8* texture, UINT level, BYTE seed) {
    D3DSURFACE_DESC desc;
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    // Size counts the bytes of the whole level, for block formats too. One memcpy can fill the
    // level because its rows follow each other without gaps: 32 rows of 128 bytes are the 4096
    // bytes of a 64x32 R5G6B5 level.
    std::vector<BYTE> bytes(desc.Size);
    // The sum wraps at 256. As 7 is odd, the pattern repeats only after 256 bytes, so shifted rows
    // or blocks are likely to show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(seed + i * 7);
    std::memcpy(locked.pBits, bytes.data(), bytes.size());
    EXPECT_EQ(texture->UnlockRect(level), D3D_OK);
    return bytes;
  }

  static std::vector<BYTE> Read(IDirect3DTexture8* texture, UINT level) {
    D3DSURFACE_DESC desc;
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const BYTE* bits = static_cast<const BYTE*>(locked.pBits);
    // The bytes are copied out before the unlock, because pBits is valid only while the level is
    // locked.
    std::vector<BYTE> bytes(bits, bits + desc.Size);
    EXPECT_EQ(texture->UnlockRect(level), D3D_OK);
    return bytes;
  }
};

TEST_F(ResourceTest, LockRoundTripsEveryFormatThroughAFullChain) {
  // 64x32 has seven levels: 64x32 down to 1x1. Pitches are those of level 0.
  struct Case {
    D3DFORMAT format;
    // Bytes from one row to the next, or from one row of blocks to the next: 64 pixels of R8G8B8
    // take 64 * 3 = 192.
    INT pitch;
    // Pitch times rows. R8G8B8 gives 192 * 32 = 6144; DXT1 has 8 rows of blocks and gives 128 * 8
    // = 1024.
    UINT size;
  } cases[] = {
      {D3DFMT_R5G6B5, 128, 4096},   {D3DFMT_X1R5G5B5, 128, 4096}, {D3DFMT_A1R5G5B5, 128, 4096},
      {D3DFMT_A4R4G4B4, 128, 4096}, {D3DFMT_X8R8G8B8, 256, 8192}, {D3DFMT_A8R8G8B8, 256, 8192},
      {D3DFMT_R8G8B8, 192, 6144},   {D3DFMT_L8, 64, 2048},        {D3DFMT_A8, 64, 2048},
      // Block formats: 16 x 8 blocks of 8 or 16 bytes; the pitch spans one row of blocks.
      {D3DFMT_DXT1, 128, 1024},     {D3DFMT_DXT3, 256, 2048},     {D3DFMT_DXT5, 256, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    // Asking for 0 levels requests the full chain down to 1x1.
    IDirect3DTexture8* texture = MakeTexture(64, 32, 0, c.format);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetLevelCount(), 7u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Size, c.size);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, c.pitch);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    std::vector<std::vector<BYTE>> written;
    // All levels are written before the first is read, so levels that share storage by mistake
    // would overwrite each other and fail below. The seeds 0, 31, 62 and so on give the levels
    // different contents.
    for (UINT level = 0; level < 7; ++level) written.push_back(Fill(texture, level, static_cast<BYTE>(level * 31)));
    for (UINT level = 0; level < 7; ++level) {
      EXPECT_EQ(Read(texture, level), written[level]) << "level " << level;
      // The level's surface sees the same pixels.
      IDirect3DSurface8* surface = nullptr;
      ASSERT_EQ(texture->GetSurfaceLevel(level, &surface), D3D_OK);
      ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
      EXPECT_EQ(std::memcmp(locked.pBits, written[level].data(), written[level].size()), 0);
      EXPECT_EQ(surface->UnlockRect(), D3D_OK);
      // The surface's own count falls to 0 here although the texture lives on, so the next pass
      // asks for a surface afresh.
      EXPECT_EQ(surface->Release(), 0u);
    }
    EXPECT_EQ(texture->Release(), 0u);
  }
}

TEST_F(ResourceTest, DescribesEachLevelOfAFullDxt1Chain) {
  IDirect3DTexture8* texture = MakeTexture(256, 128, 0, D3DFMT_DXT1);
  ASSERT_NE(texture, nullptr);
  // Levels smaller than a block still take one whole 8-byte block.
  struct Level {
    // Size is the pitch times the rows of blocks. 256x128 is 64 x 32 blocks, so the pitch is 64 *
    // 8 = 512 and the size 512 * 32 = 16384; 4x2 still fills one block of 8 bytes.
    UINT width, height, size;
    INT pitch;
  } expected[] = {
      {256, 128, 16384, 512}, {128, 64, 4096, 256}, {64, 32, 1024, 128}, {32, 16, 256, 64}, {16, 8, 64, 32},
      {8, 4, 16, 16},         {4, 2, 8, 8},         {2, 1, 8, 8},        {1, 1, 8, 8},
  };
  ASSERT_EQ(texture->GetLevelCount(), std::size(expected));
  for (UINT level = 0; level < std::size(expected); ++level) {
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, expected[level].width) << "level " << level;
    EXPECT_EQ(desc.Height, expected[level].height) << "level " << level;
    EXPECT_EQ(desc.Size, expected[level].size) << "level " << level;
    EXPECT_EQ(desc.Type, D3DRTYPE_SURFACE);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, expected[level].pitch) << "level " << level;
    ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
  }
  D3DSURFACE_DESC desc;
  // The nine levels are numbered 0 to 8, so 9 is the first one past the end.
  EXPECT_EQ(texture->GetLevelDesc(9, &desc), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(ResourceTest, LockedRectanglesPointIntoTheLevel) {
  // 8x8 X8R8G8B8: pixel (2, 3) lies at row 3 * 32 bytes + 2 * 4 bytes.
  IDirect3DTexture8* plain = MakeTexture(8, 8, 1, D3DFMT_X8R8G8B8);
  D3DLOCKED_RECT locked;
  const RECT pixels{2, 3, 6, 5};
  ASSERT_EQ(plain->LockRect(0, &locked, &pixels, 0), D3D_OK);
  // The pitch stays that of the whole level, 8 * 4 = 32, and not the 16 bytes the four-pixel
  // rectangle spans; stepping down a row therefore works the same for part of a level.
  EXPECT_EQ(locked.Pitch, 32);
  static_cast<BYTE*>(locked.pBits)[0] = 0xAB;
  ASSERT_EQ(plain->UnlockRect(0), D3D_OK);
  EXPECT_EQ(Read(plain, 0)[3 * 32 + 2 * 4], 0xAB);

  // 16x16 DXT1: the block at (4, 8) is block (1, 2), at 2 * 32 + 1 * 8 bytes.
  IDirect3DTexture8* blocks = MakeTexture(16, 16, 1, D3DFMT_DXT1);
  // Right and bottom are exclusive, so this covers block columns 1 and 2 and block rows 2 and 3. A
  // row of the level is four blocks, or 32 bytes.
  const RECT block{4, 8, 12, 16};
  ASSERT_EQ(blocks->LockRect(0, &locked, &block, 0), D3D_OK);
  static_cast<BYTE*>(locked.pBits)[0] = 0xCD;
  ASSERT_EQ(blocks->UnlockRect(0), D3D_OK);
  EXPECT_EQ(Read(blocks, 0)[2 * 32 + 8], 0xCD);

  EXPECT_EQ(plain->Release(), 0u);
  EXPECT_EQ(blocks->Release(), 0u);
}

TEST_F(ResourceTest, LockRefusesWhatDirect3DRefuses) {
  // Six is not a multiple of four, so the last block in each direction is only half covered by the
  // level. That is what lets a rectangle end at 6 while one ending at 2 is refused.
  IDirect3DTexture8* blocks = MakeTexture(6, 6, 2, D3DFMT_DXT1);
  // Level 1 is 4x4, which puts a right edge of 5 one pixel outside, and level 2 is the first that
  // does not exist.
  IDirect3DTexture8* plain = MakeTexture(8, 8, 2, D3DFMT_R5G6B5);
  D3DLOCKED_RECT locked;
  struct Case {
    const char* what;
    IDirect3DTexture8* texture;
    UINT level;
    RECT rect;
    HRESULT expected;
  } cases[] = {
      {"block rectangle off the block grid", blocks, 0, {1, 0, 4, 4}, D3DERR_INVALIDCALL},
      {"block rectangle cutting a block inside the level", blocks, 0, {0, 0, 2, 4}, D3DERR_INVALIDCALL},
      {"block rectangle ending at the level's edge", blocks, 0, {4, 4, 6, 6}, D3D_OK},
      {"rectangle beyond the level", plain, 1, {0, 0, 5, 4}, D3DERR_INVALIDCALL},
      {"empty rectangle", plain, 0, {3, 3, 3, 4}, D3DERR_INVALIDCALL},
      {"negative rectangle", plain, 0, {-1, 0, 2, 2}, D3DERR_INVALIDCALL},
      {"level past the chain", plain, 2, {0, 0, 1, 1}, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.texture->LockRect(c.level, &locked, &c.rect, 0), c.expected) << c.what;
    // A granted lock is given back at once, since a lock left open would make the next one on that
    // level fail for the wrong reason.
    if (c.expected == D3D_OK) {
      EXPECT_EQ(c.texture->UnlockRect(c.level), D3D_OK);
    }
  }

  ASSERT_EQ(plain->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(plain->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "a level locks once";
  EXPECT_EQ(plain->LockRect(1, &locked, nullptr, 0), D3D_OK) << "another level is free";
  EXPECT_EQ(plain->UnlockRect(1), D3D_OK);
  EXPECT_EQ(plain->UnlockRect(0), D3D_OK);
  EXPECT_EQ(plain->UnlockRect(0), D3DERR_INVALIDCALL) << "nothing left to unlock";
  // Level 0 is unlocked by now, so the refusal comes from the missing output pointer.
  EXPECT_EQ(plain->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);

  EXPECT_EQ(blocks->Release(), 0u);
  EXPECT_EQ(plain->Release(), 0u);
}

TEST_F(ResourceTest, DefaultPoolTexturesLockOnlyWhenDynamic) {
  IDirect3DTexture8* fixed = MakeTexture(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  // Differs from the texture above only in its usage, which ties the different lock results to
  // D3DUSAGE_DYNAMIC.
  IDirect3DTexture8* dynamic = MakeTexture(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
  D3DLOCKED_RECT locked;
  EXPECT_EQ(fixed->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(dynamic->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_EQ(dynamic->UnlockRect(0), D3D_OK);
  EXPECT_EQ(fixed->Release(), 0u);
  EXPECT_EQ(dynamic->Release(), 0u);
}

// Several cases sit next to a near twin that separates the accepted from the refused: 64x32 allows
// seven levels (64, 32, 16, 8, 4, 2, 1 wide) but not eight, and a width of 4096 is refused in the
// managed pool but accepted in the scratch pool.
TEST_F(ResourceTest, CreateTextureChecksSizeLevelsFormatUsageAndPool) {
  struct Case {
    const char* what;
    UINT width, height, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    HRESULT expected;
  } cases[] = {
      {"page texture", 1024, 512, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3D_OK},
      {"odd size", 513, 511, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3D_OK},
      {"seven levels of 64x32", 64, 32, 7, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, D3D_OK},
      {"eight levels of 64x32", 64, 32, 8, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"zero width", 0, 32, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"beyond the device's limit", 4096, 512, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"large scratch texture", 4096, 512, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SCRATCH, D3D_OK},
      {"format not implemented", 64, 64, 1, 0, D3DFMT_X4R4G4B4, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"palette format", 64, 64, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"render target", 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
      {"dynamic and managed", 64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {"unknown pool", 64, 64, 1, 0, D3DFMT_X8R8G8B8, static_cast<D3DPOOL>(4), D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    // Starts as a non-null marker, so a refused call passes only if it writes null itself.
    IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture), c.expected)
        << c.what;
    if (c.expected == D3D_OK) {
      ASSERT_NE(texture, nullptr);
      EXPECT_EQ(texture->Release(), 0u);
    } else {
      EXPECT_EQ(texture, nullptr) << c.what;
    }
  }
}

TEST_F(ResourceTest, SurfacesKeepTheirTextureAlive) {
  IDirect3DTexture8* texture = MakeTexture(32, 32, 0, D3DFMT_A8R8G8B8);
  IDirect3DSurface8* surface = nullptr;
  // Level 2 of a 32x32 texture is 8x8, the width checked once the caller has let go of the
  // texture.
  ASSERT_EQ(texture->GetSurfaceLevel(2, &surface), D3D_OK);
  EXPECT_EQ(RefCount(texture), 2u);  // the caller's and the surface's
  IDirect3DSurface8* again = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(2, &again), D3D_OK);
  EXPECT_EQ(again, surface);
  // Both pointers name one object with two references, so giving one back leaves 1.
  EXPECT_EQ(again->Release(), 1u);
  EXPECT_EQ(RefCount(texture), 2u) << "one reference for the surface, however many it has";

  void* container = nullptr;
  ASSERT_EQ(surface->GetContainer(IID_IDirect3DTexture8, &container), D3D_OK);
  EXPECT_EQ(container, texture);
  // GetContainer hands out a new reference; keeping it would make the texture's Release below
  // return 2 instead of 1.
  static_cast<IDirect3DTexture8*>(container)->Release();
  EXPECT_EQ(surface->GetContainer(IID_IDirect3DVertexBuffer8, &container), E_NOINTERFACE);

  // The caller's reference goes and the surface's remains, so the texture must stay usable through
  // the surface.
  EXPECT_EQ(texture->Release(), 1u);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 8u);
  // Counted while the texture still holds its reference to the device. The count falling by one
  // after the surface's release is the sign that the texture was destroyed, as its own pointer may
  // no longer be used.
  const ULONG deviceRefs = RefCount(device);
  EXPECT_EQ(surface->Release(), 0u);
  EXPECT_EQ(RefCount(device), deviceRefs - 1) << "the texture went with its last surface";
}

TEST_F(ResourceTest, CopyRectsCopiesLevelsOfOneFormat) {
  IDirect3DTexture8* source = MakeTexture(16, 16, 0, D3DFMT_R5G6B5);
  IDirect3DTexture8* target = MakeTexture(8, 8, 1, D3DFMT_R5G6B5);
  const std::vector<BYTE> level1 = Fill(source, 1, 5);  // 8x8
  IDirect3DSurface8* from = nullptr;
  IDirect3DSurface8* to = nullptr;
  ASSERT_EQ(source->GetSurfaceLevel(1, &from), D3D_OK);
  ASSERT_EQ(target->GetSurfaceLevel(0, &to), D3D_OK);

  // No rectangles and no points means the whole surface, copied to the same place.
  ASSERT_EQ(device->CopyRects(from, nullptr, 0, to, nullptr), D3D_OK);
  EXPECT_EQ(Read(target, 0), level1);

  // One rectangle to another place: rows 0-1 of columns 0-1 land at (6, 6).
  Fill(target, 0, 100);
  const RECT corner{0, 0, 2, 2};
  const POINT at{6, 6};
  ASSERT_EQ(device->CopyRects(from, &corner, 1, to, &at), D3D_OK);
  const std::vector<BYTE> copied = Read(target, 0);
  for (int row = 0; row < 2; ++row) {
    // A row is 8 pixels of 2 bytes, so 16 bytes. Row 0 of the copy starts at 6 * 16 + 6 * 2 = 108
    // in the target and at 0 in the source, and two pixels take 4 bytes.
    EXPECT_EQ(std::memcmp(&copied[(6 + row) * 16 + 6 * 2], &level1[row * 16], 4), 0) << "row " << row;
  }

  // A 2x2 rectangle placed at (7, 7) would reach 9, one past the 8x8 surface in both directions.
  const POINT outside{7, 7};
  EXPECT_EQ(device->CopyRects(from, &corner, 1, to, &outside), D3DERR_INVALIDCALL);
  // Same size as the source level, so the format is the sole reason to refuse the copy.
  IDirect3DTexture8* other = MakeTexture(8, 8, 1, D3DFMT_X8R8G8B8);
  IDirect3DSurface8* otherSurface = nullptr;
  ASSERT_EQ(other->GetSurfaceLevel(0, &otherSurface), D3D_OK);
  EXPECT_EQ(device->CopyRects(from, nullptr, 0, otherSurface, nullptr), D3DERR_INVALIDCALL) << "formats differ";
  D3DLOCKED_RECT locked;
  // Level 1 is the one behind the source surface; locking it through the texture must count for
  // the surface too.
  ASSERT_EQ(source->LockRect(1, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(device->CopyRects(from, nullptr, 0, to, nullptr), D3DERR_INVALIDCALL) << "source is locked";
  // Unlocked before the next check, so that copying a surface onto itself is refused for that and
  // not for the lock.
  ASSERT_EQ(source->UnlockRect(1), D3D_OK);
  EXPECT_EQ(device->CopyRects(from, nullptr, 0, from, nullptr), D3DERR_INVALIDCALL) << "one surface";

  // The different interfaces convert to IUnknown, the base they share, so one loop can give back
  // all the references held here.
  for (IUnknown* object : std::initializer_list<IUnknown*>{from, to, otherSurface, source, target, other}) {
    object->Release();
  }
}

TEST_F(ResourceTest, CopyRectsMovesWholeBlocks) {
  IDirect3DTexture8* source = MakeTexture(8, 8, 1, D3DFMT_DXT1);
  IDirect3DTexture8* target = MakeTexture(8, 8, 1, D3DFMT_DXT1);
  const std::vector<BYTE> blocks = Fill(source, 0, 9);  // 2x2 blocks of 8 bytes, 16 bytes a row
  IDirect3DSurface8* from = nullptr;
  IDirect3DSurface8* to = nullptr;
  ASSERT_EQ(source->GetSurfaceLevel(0, &from), D3D_OK);
  ASSERT_EQ(target->GetSurfaceLevel(0, &to), D3D_OK);
  const RECT topRight{4, 0, 8, 4};
  const POINT bottomLeft{0, 4};
  ASSERT_EQ(device->CopyRects(from, &topRight, 1, to, &bottomLeft), D3D_OK);
  const std::vector<BYTE> copied = Read(target, 0);
  // The top right block is block (1, 0) at byte 8 of the source. The bottom left is block (0, 1),
  // one 16-byte row down, at byte 16 of the target.
  EXPECT_EQ(std::memcmp(&copied[16], &blocks[8], 8), 0);
  // The left edge of 2 is inside a block, although the rectangle is a full block wide.
  const RECT offGrid{2, 0, 6, 4};
  EXPECT_EQ(device->CopyRects(from, &offGrid, 1, to, nullptr), D3DERR_INVALIDCALL);
  for (IUnknown* object : std::initializer_list<IUnknown*>{from, to, source, target}) object->Release();
}

TEST_F(ResourceTest, BuffersLockRangesAndNest) {
  IDirect3DVertexBuffer8* vertices = nullptr;
  // Four vertices of 36 bytes, 144 in all; the offsets below are chosen around these two numbers.
  ASSERT_EQ(device->CreateVertexBuffer(4 * 36, D3DUSAGE_WRITEONLY, 0x152, D3DPOOL_MANAGED, &vertices), D3D_OK);
  D3DVERTEXBUFFER_DESC desc;
  ASSERT_EQ(vertices->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 144u);
  EXPECT_EQ(desc.FVF, 0x152u);
  EXPECT_EQ(desc.Usage, D3DUSAGE_WRITEONLY);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.Type, D3DRTYPE_VERTEXBUFFER);

  BYTE* whole = nullptr;
  BYTE* part = nullptr;
  // A size of 0 at offset 0 locks the whole buffer. Unlike a texture level, a buffer grants a
  // second lock while the first is open, and both pointers lead into the same storage.
  ASSERT_EQ(vertices->Lock(0, 0, &whole, 0), D3D_OK);
  ASSERT_EQ(vertices->Lock(36, 36, &part, 0), D3D_OK);
  EXPECT_EQ(part, whole + 36);
  part[0] = 0x5A;
  EXPECT_EQ(vertices->Unlock(), D3D_OK);
  EXPECT_EQ(vertices->Unlock(), D3D_OK);
  // Each lock needs its own unlock: two were taken and two given back, so a third has nothing to
  // end.
  EXPECT_EQ(vertices->Unlock(), D3DERR_INVALIDCALL);
  // 140 + 8 = 148 runs past the 144 bytes, and the offset 145 below is outside even with a size of
  // 0.
  EXPECT_EQ(vertices->Lock(140, 8, &part, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vertices->Lock(145, 0, &part, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(vertices->Lock(144, 0, &part, D3DLOCK_READONLY), D3D_OK) << "an empty lock at the end";
  EXPECT_EQ(vertices->Unlock(), D3D_OK);
  ASSERT_EQ(vertices->Lock(0, 0, &whole, D3DLOCK_READONLY), D3D_OK);
  // The byte written through the inner lock's pointer, found again at offset 36 by a later lock of
  // the whole buffer.
  EXPECT_EQ(whole[36], 0x5A);
  EXPECT_EQ(vertices->Unlock(), D3D_OK);

  IDirect3DIndexBuffer8* indices = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED, &indices), D3D_OK);
  D3DINDEXBUFFER_DESC indexDesc;
  ASSERT_EQ(indices->GetDesc(&indexDesc), D3D_OK);
  EXPECT_EQ(indexDesc.Format, D3DFMT_INDEX32);
  EXPECT_EQ(indexDesc.Size, 12u);

  EXPECT_EQ(vertices->Release(), 0u);
  EXPECT_EQ(indices->Release(), 0u);
}

TEST_F(ResourceTest, CreateBufferChecksItsArguments) {
  IDirect3DVertexBuffer8* vertices = nullptr;
  IDirect3DIndexBuffer8* indices = nullptr;
  EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vertices), D3DERR_INVALIDCALL);
  // The same format code goes with 36-byte vertices in the test above, so 20 bytes cannot hold
  // one.
  EXPECT_EQ(device->CreateVertexBuffer(20, 0, 0x152, D3DPOOL_MANAGED, &vertices), D3DERR_INVALIDCALL)
      << "shorter than one vertex";
  EXPECT_EQ(device->CreateVertexBuffer(36, 0, 0x153, D3DPOOL_MANAGED, &vertices), D3DERR_INVALIDCALL)
      << "not a vertex format";
  EXPECT_EQ(device->CreateVertexBuffer(36, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vertices), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVertexBuffer(36, 0, 0, D3DPOOL_SCRATCH, &vertices), D3DERR_INVALIDCALL);
  // One byte is less than a single 16-bit index.
  EXPECT_EQ(device->CreateIndexBuffer(1, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateIndexBuffer(8, 0, D3DFMT_A8, D3DPOOL_MANAGED, &indices), D3DERR_INVALIDCALL);
  // Both pointers began as null, so this shows that none of the refused calls stored an object.
  EXPECT_EQ(vertices, nullptr);
  EXPECT_EQ(indices, nullptr);
}

TEST_F(ResourceTest, ResourcesAnswerTheirInterfaces) {
  IDirect3DTexture8* texture = MakeTexture(4, 4, 1, D3DFMT_A8);
  for (const IID& iid : {IID_IUnknown, IID_IDirect3DResource8, IID_IDirect3DBaseTexture8, IID_IDirect3DTexture8}) {
    void* object = nullptr;
    ASSERT_EQ(texture->QueryInterface(iid, &object), S_OK);
    EXPECT_EQ(object, texture);
    // A successful QueryInterface adds a reference. Giving it back each time lets the last Release
    // in this test reach 0.
    static_cast<IUnknown*>(object)->Release();
  }
  // Starts non-null, so the refusal has to clear it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(texture->QueryInterface(IID_IDirect3DIndexBuffer8, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(texture->GetType(), D3DRTYPE_TEXTURE);
  IDirect3DDevice8* owner = nullptr;
  ASSERT_EQ(texture->GetDevice(&owner), D3D_OK);
  EXPECT_EQ(owner, device);
  // GetDevice added a reference to the device, which must be returned here.
  owner->Release();
  EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(ResourceTest, LevelOfDetailAppliesToManagedTexturesOnly) {
  IDirect3DTexture8* managed = MakeTexture(16, 16, 0, D3DFMT_A8R8G8B8);  // five levels
  // SetLOD returns the previous value, so this call gives 0 and the next one gives 2. The levels
  // run from 0 to 4, and a request for 9 is stored as 4.
  EXPECT_EQ(managed->SetLOD(2), 0u);
  EXPECT_EQ(managed->SetLOD(9), 2u);
  EXPECT_EQ(managed->GetLOD(), 4u) << "held to the smallest level";
  IDirect3DTexture8* dynamic = MakeTexture(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
  // Outside the managed pool the call changes nothing, so both the returned and the stored value
  // stay 0.
  EXPECT_EQ(dynamic->SetLOD(2), 0u);
  EXPECT_EQ(dynamic->GetLOD(), 0u);
  EXPECT_EQ(managed->Release(), 0u);
  EXPECT_EQ(dynamic->Release(), 0u);
}

}  // namespace
