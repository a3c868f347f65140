/*
 * Keeps the memory behind textures, vertex buffers and index buffers and serves it through
 * Direct3D 8 interfaces. Textures put their levels in a PixelStore and buffers their bytes in a
 * ByteStore; callers lock a store, write through the returned pointer and unlock, and ending a
 * write lock raises the store's version number. Each resource holds a reference on its device
 * until it is destroyed. A surface passes its first and last reference on to its container, a
 * texture or the device, so a held surface keeps that container alive.
 */
#include "platform/d3d8/resource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/d3d8/device.h"
#include "platform/d3d8/format.h"

namespace plat::d3d8 {

// ---- PixelStore ----

PixelStore::PixelStore(D3DFORMAT format, UINT width, UINT height, UINT levels) : m_format(format) {
  m_levels.resize(levels);
  // Each level halves both sides, but not below 1: 16 x 4 is followed by 8 x 2, 4 x 1, 2 x 1 and 1
  // x 1. The memory starts zeroed.
  for (UINT i = 0; i < levels; ++i) {
    Level& level = m_levels[i];
    level.width = std::max(1u, width >> i);
    level.height = std::max(1u, height >> i);
    level.pitch = RowPitch(format, level.width);
    level.rows = RowCount(format, level.height);
    level.bytes.assign(static_cast<std::size_t>(level.pitch) * level.rows, 0);
  }
}

// The view points into the store's memory without copying it, so it must not outlive the store.
// The level is not checked here.
LevelView PixelStore::View(UINT level) const {
  const Level& l = m_levels[level];
  return LevelView{m_format, l.width, l.height, l.pitch, l.rows, l.bytes.data()};
}

// Accepts a non-empty rectangle inside the level, with right and bottom exclusive. The level must
// be valid, which Lock and Copy check before calling.
bool PixelStore::FitsLevel(UINT level, const RECT& rect) const {
  const Level& l = m_levels[level];
  if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom) return false;
  if (static_cast<UINT>(rect.right) > l.width || static_cast<UINT>(rect.bottom) > l.height) return false;
  if (!IsCompressed(m_format)) return true;
  // Block formats address whole 4x4 blocks; only the level's own edge may cut a block.
  const bool rightOk = rect.right % 4 == 0 || static_cast<UINT>(rect.right) == l.width;
  const bool bottomOk = rect.bottom % 4 == 0 || static_cast<UINT>(rect.bottom) == l.height;
  // On a level 10 pixels wide, right edges 4, 8 and 10 pass and 6 fails.
  return rect.left % 4 == 0 && rect.top % 4 == 0 && rightOk && bottomOk;
}

HRESULT PixelStore::Lock(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (locked == nullptr || level >= m_levels.size()) return D3DERR_INVALIDCALL;
  // The mutex guards only the bookkeeping; the locked flag is what keeps a second Lock or a Copy
  // off this level until Unlock.
  std::scoped_lock lock(m_lock);
  Level& l = m_levels[level];
  if (l.locked) return D3DERR_INVALIDCALL;
  std::size_t offset = 0;
  if (rect != nullptr) {
    if (!FitsLevel(level, *rect)) return D3DERR_INVALIDCALL;
    const FormatInfo* info = FindTextureFormat(m_format);
    // Block formats step by whole blocks: with 8-byte blocks and a pitch of 32, left 8 and top 4
    // give 1 * 32 + 2 * 8 = 48.
    if (info->blockBytes != 0) {
      offset = static_cast<std::size_t>(rect->top / 4) * l.pitch + static_cast<std::size_t>(rect->left / 4) * info->blockBytes;
    } else {
      offset = static_cast<std::size_t>(rect->top) * l.pitch + static_cast<std::size_t>(rect->left) * (info->bitsPerPixel / 8);
    }
  }
  l.locked = true;
  // Remembered for Unlock, which raises the version only after a lock that could write.
  l.writing = (flags & D3DLOCK_READONLY) == 0;
  locked->Pitch = static_cast<INT>(l.pitch);
  locked->pBits = l.bytes.data() + offset;
  return D3D_OK;
}

HRESULT PixelStore::Unlock(UINT level) {
  if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  Level& l = m_levels[level];
  if (!l.locked) return D3DERR_INVALIDCALL;
  l.locked = false;
  if (l.writing) ++m_version;
  l.writing = false;
  return D3D_OK;
}

// Copies pieces, unscaled, between two levels of equal format. All pieces are checked before the
// first byte moves, so a refused call leaves the destination unchanged.
HRESULT PixelStore::Copy(PixelStore& source, UINT sourceLevel, PixelStore& destination, UINT destinationLevel,
                         const std::vector<CopyPiece>& pieces) {
  if (source.m_format != destination.m_format) return D3DERR_INVALIDCALL;
  if (&source == &destination && sourceLevel == destinationLevel) return D3DERR_INVALIDCALL;
  std::unique_lock<std::mutex> first(source.m_lock, std::defer_lock);
  std::unique_lock<std::mutex> second(destination.m_lock, std::defer_lock);
  // One store has one mutex, which the same thread must not lock twice. For two stores std::lock
  // takes both without deadlock, even if another thread copies the opposite way.
  if (&source == &destination) {
    first.lock();
  } else {
    std::lock(first, second);
  }
  if (sourceLevel >= source.m_levels.size() || destinationLevel >= destination.m_levels.size()) {
    return D3DERR_INVALIDCALL;
  }
  const Level& from = source.m_levels[sourceLevel];
  Level& to = destination.m_levels[destinationLevel];
  if (from.locked || to.locked) return D3DERR_INVALIDCALL;
  for (const CopyPiece& piece : pieces) {
    const RECT target{piece.destination.x, piece.destination.y,
                      piece.destination.x + (piece.source.right - piece.source.left),
                      piece.destination.y + (piece.source.bottom - piece.source.top)};
    if (!source.FitsLevel(sourceLevel, piece.source) || !destination.FitsLevel(destinationLevel, target)) {
      return D3DERR_INVALIDCALL;
    }
  }
  const FormatInfo* info = FindTextureFormat(source.m_format);
  const bool blocks = info->blockBytes != 0;
  const UINT unit = blocks ? 4 : 1;  // pixels per addressed unit along each axis
  const UINT unitBytes = blocks ? info->blockBytes : info->bitsPerPixel / 8;
  for (const CopyPiece& piece : pieces) {
    // Rounds up so that a partial block at the level's edge counts whole: 10 pixels in units of 4
    // make (10 + 3) / 4 = 3 columns. With a unit of 1 nothing is rounded.
    const UINT columns = (static_cast<UINT>(piece.source.right - piece.source.left) + unit - 1) / unit;
    const UINT rows = (static_cast<UINT>(piece.source.bottom - piece.source.top) + unit - 1) / unit;
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * unitBytes;
    // Rows are copied one at a time because the two levels may differ in pitch.
    for (UINT row = 0; row < rows; ++row) {
      const std::size_t fromOffset = static_cast<std::size_t>(piece.source.top / unit + row) * from.pitch +
                                     static_cast<std::size_t>(piece.source.left / unit) * unitBytes;
      const std::size_t toOffset = static_cast<std::size_t>(piece.destination.y / unit + row) * to.pitch +
                                   static_cast<std::size_t>(piece.destination.x / unit) * unitBytes;
      std::memmove(to.bytes.data() + toOffset, from.bytes.data() + fromOffset, rowBytes);
    }
  }
  // Goes up once per call, however many pieces there were.
  ++destination.m_version;
  return D3D_OK;
}

// ---- ByteStore ----

ByteStore::ByteStore(UINT size) : m_bytes(size, 0) {}

// Unlike in PixelStore, locks may overlap and nest, and each needs its own Unlock. A size of 0
// passes with an offset up to and including the end.
HRESULT ByteStore::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
  if (data == nullptr) return D3DERR_INVALIDCALL;
  std::scoped_lock lock(m_lock);
  const std::size_t total = m_bytes.size();
  if (offset > total || (size != 0 && static_cast<std::size_t>(offset) + size > total)) return D3DERR_INVALIDCALL;
  ++m_lockCount;
  if ((flags & D3DLOCK_READONLY) == 0) m_writing = true;
  *data = m_bytes.data() + offset;
  return D3D_OK;
}

HRESULT ByteStore::Unlock() {
  std::scoped_lock lock(m_lock);
  if (m_lockCount == 0) return D3DERR_INVALIDCALL;
  // The version goes up once, when the last open lock ends, if at least one of the nested locks
  // could write. A read-only lock inside a writing one therefore does not hide the change.
  if (--m_lockCount == 0 && m_writing) {
    ++m_version;
    m_writing = false;
  }
  return D3D_OK;
}

// ---- Resource ----

template <class Interface>
Resource<Interface>::Resource(Device* device, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage)
    : m_device(device), m_type(type), m_pool(pool), m_usage(usage) {
  m_device->AddRef();
  m_id = m_device->RegisterResource(pool);
}

template <class Interface>
Resource<Interface>::~Resource() {
  // Unregistering comes first, since the Release may be the device's last and destroy it.
  m_device->UnregisterResource(m_id, m_pool);
  m_device->Release();
}

template <class Interface>
ULONG Resource<Interface>::AddRef() {
  return m_refs.fetch_add(1) + 1;
}

template <class Interface>
ULONG Resource<Interface>::Release() {
  // The count is kept in a local because the object may be gone when it is returned.
  const ULONG left = m_refs.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

template <class Interface>
HRESULT Resource<Interface>::GetDevice(IDirect3DDevice8** device) {
  if (device == nullptr) return D3DERR_INVALIDCALL;
  m_device->AddRef();
  *device = m_device;
  return D3D_OK;
}

// Shared end of the resource classes' QueryInterface: the class decides whether it knows the id,
// and this fills in the pointer. Success adds a reference the caller must release; an unknown id
// nulls the pointer.
template <class Interface>
HRESULT Resource<Interface>::Answer(bool known, void** object) {
  if (object == nullptr) return E_POINTER;
  if (!known) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  *object = static_cast<Interface*>(this);
  return S_OK;
}

// The member templates are defined in this source file, so each interface in use needs its
// instantiation here.
template class Resource<IDirect3DTexture8>;
template class Resource<IDirect3DVertexBuffer8>;
template class Resource<IDirect3DIndexBuffer8>;

// ---- Surface ----

Surface::Surface(Texture* texture, UINT level)
    : m_texture(texture), m_device(texture->OwnerDevice()), m_level(level), m_desc(texture->LevelDesc(level)) {}

// Made without a texture, so its container is the device, and LockRect and UnlockRect refuse.
Surface::Surface(Device* device, const D3DSURFACE_DESC& desc) : m_device(device), m_desc(desc) {}

IUnknown* Surface::ContainerObject() const {
  if (m_texture != nullptr) return static_cast<IDirect3DTexture8*>(m_texture);
  return static_cast<IDirect3DDevice8*>(m_device);
}

HRESULT Surface::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DSurface8) {
    AddRef();
    *object = static_cast<IDirect3DSurface8*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Only the step from 0 to 1 takes a reference on the container. Two holders of a texture level
// thus count 2 here and 1 on the texture.
ULONG Surface::AddRef() {
  const ULONG count = m_refs.fetch_add(1) + 1;
  if (count == 1) ContainerObject()->AddRef();
  return count;
}

ULONG Surface::Release() {
  // Fetched while the caller's reference still holds the surface, so that no member is read after
  // the count drops.
  IUnknown* container = ContainerObject();
  const ULONG left = m_refs.fetch_sub(1) - 1;
  // The container may delete this surface with itself.
  if (left == 0) container->Release();
  return left;
}

HRESULT Surface::GetDevice(IDirect3DDevice8** device) {
  if (device == nullptr) return D3DERR_INVALIDCALL;
  m_device->AddRef();
  *device = m_device;
  return D3D_OK;
}

HRESULT Surface::GetContainer(REFIID riid, void** container) {
  if (container == nullptr) return D3DERR_INVALIDCALL;
  return ContainerObject()->QueryInterface(riid, container);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = m_desc;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
  if (m_texture == nullptr) return D3DERR_INVALIDCALL;
  return m_texture->LockRect(m_level, lockedRect, rect, flags);
}

HRESULT Surface::UnlockRect() {
  if (m_texture == nullptr) return D3DERR_INVALIDCALL;
  return m_texture->UnlockRect(m_level);
}

// ---- Texture ----

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Resource(device, D3DRTYPE_TEXTURE, pool, usage), m_pixels(format, width, height, levels) {
  // Needs m_pixels to be built already, because each Surface constructor calls LevelDesc, which
  // reads it. The texture owns its surfaces; Surface::Release does not delete them.
  m_surfaces.reserve(levels);
  for (UINT level = 0; level < levels; ++level) m_surfaces.push_back(std::make_unique<Surface>(this, level));
}

HRESULT Texture::QueryInterface(REFIID riid, void** object) {
  return Answer(riid == IID_IUnknown || riid == IID_IDirect3DResource8 || riid == IID_IDirect3DBaseTexture8 ||
                    riid == IID_IDirect3DTexture8,
                object);
}

// Returns the previous value and clamps the new one to the last level: with 4 levels a request of
// 9 stores 3. Outside the managed pool it changes nothing and returns 0.
DWORD Texture::SetLOD(DWORD lodNew) {
  if (Pool() != D3DPOOL_MANAGED) return 0;
  return m_lod.exchange(std::min(lodNew, m_pixels.LevelCount() - 1));
}

D3DSURFACE_DESC Texture::LevelDesc(UINT level) const {
  D3DSURFACE_DESC desc;
  desc.Format = m_pixels.Format();
  desc.Type = D3DRTYPE_SURFACE;
  desc.Usage = Usage();
  desc.Pool = Pool();
  desc.Size = m_pixels.Bytes(level);
  desc.MultiSampleType = D3DMULTISAMPLE_NONE;
  desc.Width = m_pixels.Width(level);
  desc.Height = m_pixels.Height(level);
  return desc;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (desc == nullptr || level >= m_pixels.LevelCount()) return D3DERR_INVALIDCALL;
  *desc = LevelDesc(level);
  return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surfaceLevel) {
  if (surfaceLevel == nullptr || level >= m_surfaces.size()) return D3DERR_INVALIDCALL;
  // This reference keeps the texture, and with it the surface it owns, alive for the caller.
  m_surfaces[level]->AddRef();
  *surfaceLevel = m_surfaces[level].get();
  return D3D_OK;
}

bool Texture::Lockable() const {
  // Default-pool textures live with the renderer; only dynamic ones may be written directly.
  return Pool() != D3DPOOL_DEFAULT || (Usage() & D3DUSAGE_DYNAMIC) != 0;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
  if (!Lockable()) return D3DERR_INVALIDCALL;
  return m_pixels.Lock(level, lockedRect, rect, flags);
}

// Needs no Lockable check: a level that LockRect refused is not locked, so the store's Unlock
// fails.
HRESULT Texture::UnlockRect(UINT level) { return m_pixels.Unlock(level); }

HRESULT Texture::AddDirtyRect(const RECT*) {
  // Every unlock already marks the texture changed.
  return D3D_OK;
}

// ---- VertexBuffer, IndexBuffer ----

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : Resource(device, D3DRTYPE_VERTEXBUFFER, pool, usage), m_fvf(fvf), m_bytes(length) {}

HRESULT VertexBuffer::QueryInterface(REFIID riid, void** object) {
  return Answer(riid == IID_IUnknown || riid == IID_IDirect3DResource8 || riid == IID_IDirect3DVertexBuffer8,
                object);
}

// Pool and usage set no limit here, unlike in Texture::LockRect; the store checks only the pointer
// and the range.
HRESULT VertexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, BYTE** data, DWORD flags) {
  return m_bytes.Lock(offsetToLock, sizeToLock, data, flags);
}

HRESULT VertexBuffer::Unlock() { return m_bytes.Unlock(); }

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  desc->Format = D3DFMT_VERTEXDATA;
  desc->Type = D3DRTYPE_VERTEXBUFFER;
  desc->Usage = Usage();
  desc->Pool = Pool();
  desc->Size = m_bytes.Size();
  desc->FVF = m_fvf;
  return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Resource(device, D3DRTYPE_INDEXBUFFER, pool, usage), m_format(format), m_bytes(length) {}

HRESULT IndexBuffer::QueryInterface(REFIID riid, void** object) {
  return Answer(riid == IID_IUnknown || riid == IID_IDirect3DResource8 || riid == IID_IDirect3DIndexBuffer8,
                object);
}

HRESULT IndexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, BYTE** data, DWORD flags) {
  return m_bytes.Lock(offsetToLock, sizeToLock, data, flags);
}

// Must follow each successful Lock, or the store's lock count stays above 0 and its version does
// not rise.
HRESULT IndexBuffer::Unlock() { return m_bytes.Unlock(); }

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  desc->Format = m_format;
  desc->Type = D3DRTYPE_INDEXBUFFER;
  desc->Usage = Usage();
  desc->Pool = Pool();
  desc->Size = m_bytes.Size();
  return D3D_OK;
}

}  // namespace plat::d3d8
