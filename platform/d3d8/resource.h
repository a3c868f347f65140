// Textures, their surfaces, vertex and index buffers: system-memory storage that any thread may
// lock and fill while the drawing thread reads what is not locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace plat::d3d8 {

class Device;
using ResourceId = std::uint64_t;

// One mip level as a reader sees it.
struct LevelView {
  D3DFORMAT format;
  UINT width;
  UINT height;
  UINT pitch;  // bytes from one row (of 4x4 blocks, when compressed) to the next
  UINT rows;
  const BYTE* bits;
};

// The levels of a texture. A locked level belongs to its locker until it is unlocked; readers
// skip it meanwhile.
class PixelStore {
public:
  PixelStore(D3DFORMAT format, UINT width, UINT height, UINT levels);

  D3DFORMAT Format() const { return m_format; }
  UINT LevelCount() const { return static_cast<UINT>(m_levels.size()); }
  UINT Width(UINT level) const { return m_levels[level].width; }
  UINT Height(UINT level) const { return m_levels[level].height; }
  UINT Bytes(UINT level) const { return static_cast<UINT>(m_levels[level].bytes.size()); }

  HRESULT Lock(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT Unlock(UINT level);
  // Grows whenever a level may have changed (an unlock after a writing lock, a copy into it).
  std::uint64_t Version() const { return m_version.load(); }

  // Runs `reader(const LevelView&)` while the level is not locked; false (nothing run) when it is.
  template <class Reader>
  bool Read(UINT level, Reader&& reader) const {
    std::scoped_lock lock(m_lock);
    if (level >= m_levels.size() || m_levels[level].locked) return false;
    reader(View(level));
    return true;
  }

  struct CopyPiece {
    RECT source;
    POINT destination;
  };
  // Copies rectangles of one level into a level of another store (or another level of this
  // one) of the same format; every piece is checked before anything is written.
  static HRESULT Copy(PixelStore& source, UINT sourceLevel, PixelStore& destination, UINT destinationLevel,
                      const std::vector<CopyPiece>& pieces);

private:
  struct Level {
    UINT width = 0;
    UINT height = 0;
    UINT pitch = 0;
    UINT rows = 0;
    std::vector<BYTE> bytes;
    bool locked = false;
    bool writing = false;
  };
  LevelView View(UINT level) const;
  bool FitsLevel(UINT level, const RECT& rect) const;

  const D3DFORMAT m_format;
  mutable std::mutex m_lock;
  std::vector<Level> m_levels;
  std::atomic<std::uint64_t> m_version{1};
};

// Bytes of a vertex or index buffer. Locks nest.
class ByteStore {
public:
  explicit ByteStore(UINT size);
  UINT Size() const { return static_cast<UINT>(m_bytes.size()); }
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags);
  HRESULT Unlock();
  std::uint64_t Version() const { return m_version.load(); }

  // Runs `reader(const BYTE* bytes, UINT size)` while the buffer is not locked.
  template <class Reader>
  bool Read(Reader&& reader) const {
    std::scoped_lock lock(m_lock);
    if (m_lockCount != 0) return false;
    reader(m_bytes.data(), static_cast<UINT>(m_bytes.size()));
    return true;
  }

private:
  mutable std::mutex m_lock;
  std::vector<BYTE> m_bytes;
  UINT m_lockCount = 0;
  bool m_writing = false;
  std::atomic<std::uint64_t> m_version{1};
};

// What every resource shares: the reference count, the device reference and its registration.
template <class Interface>
class Resource : public Interface {
public:
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** device) override;
  D3DRESOURCETYPE GetType() override { return m_type; }

  ResourceId Id() const { return m_id; }
  D3DPOOL Pool() const { return m_pool; }
  DWORD Usage() const { return m_usage; }
  Device* OwnerDevice() const { return m_device; }

protected:
  Resource(Device* device, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage);
  virtual ~Resource();
  HRESULT Answer(bool known, void** object);

private:
  Device* const m_device;
  const D3DRESOURCETYPE m_type;
  const D3DPOOL m_pool;
  const DWORD m_usage;
  ResourceId m_id = 0;
  std::atomic<ULONG> m_refs{1};
};

class Texture;

// A texture level or a back buffer. It has no count of its own towards its container: while
// any reference to it exists it holds one reference on the container.
class Surface final : public IDirect3DSurface8 {
public:
  // Level `level` of `texture`.
  Surface(Texture* texture, UINT level);
  // A back buffer of `device`; it has no pixels a caller can lock.
  Surface(Device* device, const D3DSURFACE_DESC& desc);
  ~Surface() = default;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** device) override;
  HRESULT GetContainer(REFIID riid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  ULONG References() const { return m_refs.load(); }
  Texture* Container() const { return m_texture; }
  UINT Level() const { return m_level; }

private:
  IUnknown* ContainerObject() const;

  Texture* const m_texture = nullptr;
  Device* const m_device;
  const UINT m_level = 0;
  const D3DSURFACE_DESC m_desc;
  std::atomic<ULONG> m_refs{0};
};

class Texture final : public Resource<IDirect3DTexture8> {
public:
  // `levels` is the final count (0 already resolved to the full chain).
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  DWORD SetLOD(DWORD lodNew) override;
  DWORD GetLOD() override { return m_lod.load(); }
  DWORD GetLevelCount() override { return m_pixels.LevelCount(); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surfaceLevel) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT* dirtyRect) override;

  D3DFORMAT Format() const { return m_pixels.Format(); }
  PixelStore& Pixels() { return m_pixels; }
  const PixelStore& Pixels() const { return m_pixels; }
  D3DSURFACE_DESC LevelDesc(UINT level) const;
  // Runs `reader(const LevelView&)` on a level that is not locked.
  template <class Reader>
  bool ReadLevel(UINT level, Reader&& reader) const {
    return m_pixels.Read(level, std::forward<Reader>(reader));
  }
  std::uint64_t Version() const { return m_pixels.Version(); }

private:
  bool Lockable() const;

  PixelStore m_pixels;
  std::vector<std::unique_ptr<Surface>> m_surfaces;
  std::atomic<DWORD> m_lod{0};
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer8> {
public:
  VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT Lock(UINT offsetToLock, UINT sizeToLock, BYTE** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  const ByteStore& Bytes() const { return m_bytes; }
  DWORD Fvf() const { return m_fvf; }

private:
  const DWORD m_fvf;
  ByteStore m_bytes;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer8> {
public:
  IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT Lock(UINT offsetToLock, UINT sizeToLock, BYTE** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  const ByteStore& Bytes() const { return m_bytes; }
  D3DFORMAT Format() const { return m_format; }
  UINT IndexSize() const { return m_format == D3DFMT_INDEX32 ? 4 : 2; }

private:
  const D3DFORMAT m_format;
  ByteStore m_bytes;
};

}  // namespace plat::d3d8
