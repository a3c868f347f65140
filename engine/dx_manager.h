// The engine's device resources and the typed tables that hold them.
//
// Every resource kind (bounding volumes, lights, materials, meshes, fonts, sprites, interface
// lines ...) implements CTDxEntry<T>; the objects of one kind and owner live in a
// CTDxManager<T>, a map from an unsigned id to a shared pointer of T. The world runs the device
// life cycle over its tables through the six passes; clients keep an id or a shared pointer.
//
// A table is used by one thread at a time and takes no lock. It has one cursor, shared by every
// lookup, add, remove, pass and First/Next walk, so such a walk that is to be continued must not
// be interleaved with other operations on the same table. The snapshot walk keeps a position of
// its own.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "platform/base/base.h"
#include "platform/d3d8/d3d8.h"
#include "platform/text/cstring.h"

// The device operations a resource answers. The table reaches them through T; an entry is never
// destroyed through this base (the owning shared pointer knows T), hence the protected
// destructor.
template <class T>
class CTDxEntry {
public:
  virtual HRESULT OneTimeInit() { return S_OK; }
  virtual HRESULT FrameMove(IDirect3DDevice8* /*device*/, float /*elapsedSeconds*/) { return S_OK; }
  virtual HRESULT Render(IDirect3DDevice8* /*device*/) { return S_OK; }
  virtual HRESULT Restore(IDirect3DDevice8* device) = 0;
  virtual HRESULT Invalidate(IDirect3DDevice8* device) = 0;
  virtual HRESULT Delete(IDirect3DDevice8* device) = 0;
  virtual void SetId(std::uint32_t /*id*/) {}
  virtual std::uint32_t GetMemorySize() { return 0; }
  virtual void Describe(CString* /*text*/) {}

protected:
  CTDxEntry() = default;
  CTDxEntry(const CTDxEntry&) = default;
  CTDxEntry& operator=(const CTDxEntry&) = default;
  ~CTDxEntry() = default;
};

template <class T>
class CTDxManager {
public:
  using Ptr = boost::shared_ptr<T>;
  using Map = std::map<std::uint32_t, Ptr>;

  CTDxManager() : m_main(new Map), m_snapshot(new Map) {
    m_cursor = m_main->end();
    m_snapshotCursor = m_snapshot->end();
  }
  ~CTDxManager() { Clear(); }
  CTDxManager(const CTDxManager&) = delete;
  CTDxManager& operator=(const CTDxManager&) = delete;

  // ---- adding ----

  // A new default T under `id`; null when the id is taken (the existing object stays). Id 0 means
  // no entry: nothing could reach an object stored under it, so it is refused like a taken id.
  virtual T* CreateWithId(std::uint32_t id) {
    if (id == 0 || Find(id)) return nullptr;
    RaiseHighest(id);
    Ptr object(new T());
    (*m_main)[id] = object;
    Find(id);
    ++m_entryCount;
    return object.get();
  }

  // A new default T under the next automatic id, which is returned.
  virtual std::uint32_t CreateNew(T** out) {
    const std::uint32_t id = NextId();
    Ptr object(new T());
    (*m_main)[id] = object;
    Find(id);
    if (out != nullptr) *out = object.get();
    ++m_entryCount;
    return id;
  }

  // Stores a copy of the caller's object under the next automatic id, destroys the caller's
  // object and hands back the stored copy in its place. 0 (nothing stored) without an object.
  virtual std::uint32_t AddCopy(T** object) {
    if (object == nullptr || *object == nullptr) return 0;
    const std::uint32_t id = NextId();
    StoreCopy(object, id);
    return id;
  }

  // As AddCopy under `id`; false, and the caller's object untouched, when the id is taken.
  virtual bool AddCopyWithId(T** object, std::uint32_t id) {
    if (object == nullptr || *object == nullptr || id == 0) return false;
    if (Find(id)) return false;
    RaiseHighest(id);
    StoreCopy(object, id);
    return true;
  }

  // Stores the shared pointer (which may be empty) under the next automatic id. The cursor
  // stays where it was, unless the highest id had to be found again.
  virtual std::uint32_t AddShared(const Ptr& object) {
    const std::uint32_t id = NextId();
    (*m_main)[id] = object;
    ++m_entryCount;
    return id;
  }

  virtual bool AddSharedWithId(const Ptr& object, std::uint32_t id) {
    if (id == 0 || Find(id)) return false;
    RaiseHighest(id);
    (*m_main)[id] = object;
    ++m_entryCount;
    return true;
  }

  // ---- lookups ----

  virtual bool Exists(std::uint32_t id) {
    if (id == 0) return false;
    return Find(id) && m_cursor->second;
  }

  virtual bool Get(std::uint32_t id, T** out) {
    if (id == 0 || !Find(id) || !m_cursor->second) return false;
    if (out != nullptr) *out = m_cursor->second.get();
    return true;
  }

  virtual bool GetShared(std::uint32_t id, Ptr* out) {
    if (id == 0 || !Find(id) || !m_cursor->second) return false;
    if (out != nullptr) *out = m_cursor->second;
    return true;
  }

  // Drops the table's reference; the object gets no Invalidate or Delete from the table. The
  // cursor moves to the following entry. The second argument is not used.
  virtual bool Remove(std::uint32_t id, DWORD /*extra*/ = 0) {
    if (id == 0 || !Find(id)) return false;
    if (m_entryCount > 0) --m_entryCount;
    m_highestStale = true;
    m_cursor = m_main->erase(m_cursor);
    return true;
  }

  // ---- device passes: every entry runs; E_FAIL when any answered other than S_OK ----

  virtual HRESULT InitAll() {
    return Pass([](T& t) { return t.OneTimeInit(); });
  }
  virtual HRESULT FrameMoveAll(IDirect3DDevice8* device, float elapsedSeconds) {
    return Pass([&](T& t) { return t.FrameMove(device, elapsedSeconds); });
  }
  virtual HRESULT RenderAll(IDirect3DDevice8* device) {
    return Pass([&](T& t) { return t.Render(device); });
  }
  virtual HRESULT RestoreAll(IDirect3DDevice8* device) {
    return Pass([&](T& t) { return t.Restore(device); });
  }
  virtual HRESULT InvalidateAll(IDirect3DDevice8* device) {
    return Pass([&](T& t) { return t.Invalidate(device); });
  }
  virtual HRESULT DeleteAll(IDirect3DDevice8* device) {
    return Pass([&](T& t) { return t.Delete(device); });
  }

  // ---- walks ----

  // The cursor walk over the table itself; it ends at the end or at an entry without an object.
  virtual bool First(T** out) {
    m_cursor = m_main->begin();
    return Current(*m_main, m_cursor, out);
  }

  virtual bool Next(T** out) {
    if (m_cursor == m_main->end()) return false;
    ++m_cursor;
    return Current(*m_main, m_cursor, out);
  }

  // The walk over a copy of the table, whose references keep every object of the walk alive, so
  // the walk may remove entries from the table. The copy is emptied when the walk ends; a caller
  // that stops early calls ClearSnapshot, or the copy's entries stay for the next walk. The walk
  // keeps its own position, so other operations on the table in between do not disturb it.
  virtual bool SnapshotFirst(T** out) {
    for (const auto& [id, object] : *m_main) m_snapshot->insert({id, object});
    m_snapshotCursor = m_snapshot->begin();
    if (Current(*m_snapshot, m_snapshotCursor, out)) return true;
    ClearSnapshot();
    return false;
  }

  virtual bool SnapshotNext(T** out) {
    if (m_snapshotCursor != m_snapshot->end()) {
      ++m_snapshotCursor;
      if (Current(*m_snapshot, m_snapshotCursor, out)) return true;
    }
    ClearSnapshot();
    return false;
  }

  virtual void ClearSnapshot() {
    m_snapshot->clear();
    m_snapshotCursor = m_snapshot->end();
  }

  // The id at the position of a snapshot walk; 0 once the walk has ended.
  virtual std::uint32_t GetSnapshotId() {
    return m_snapshotCursor == m_snapshot->end() ? 0 : m_snapshotCursor->first;
  }

  // Tells every object the id it is stored under.
  virtual void AssignIds() {
    for (m_cursor = m_main->begin(); m_cursor != m_main->end(); ++m_cursor) {
      if (m_cursor->second) m_cursor->second->SetId(m_cursor->first);
    }
  }

  // Summed in 64 bits, so the total does not wrap at 4 GB.
  virtual std::uint64_t GetMemorySize() {
    std::uint64_t total = 0;
    for (const auto& entry : *m_main) {
      if (entry.second) total += entry.second->GetMemorySize();
    }
    return total;
  }

  // Appends one new text per object, in id order, each starting as a single space; the caller
  // owns and frees the texts.
  virtual void Describe(std::vector<CString*>* texts) {
    if (texts == nullptr) return;
    for (const auto& entry : *m_main) {
      if (!entry.second) continue;
      CString* text = new CString(L" ");
      entry.second->Describe(text);
      texts->push_back(text);
    }
  }

  // Empties both maps without calling any entry operation; ends any walk.
  void Clear() {
    m_highestStale = false;
    m_highestId = 0;
    m_entryCount = 0;
    m_main->clear();
    m_snapshot->clear();
    m_cursor = m_main->end();
    m_snapshotCursor = m_snapshot->end();
  }

  std::uint32_t GetEntryCount() const { return m_entryCount; }

protected:
  // Raised by every add, lowered by Remove; derived managers cap themselves with it.
  std::uint32_t m_entryCount = 0;

private:
  // Puts the cursor on `id` (or at the end of the table) and tells whether it is there.
  bool Find(std::uint32_t id) {
    m_cursor = m_main->find(id);
    return m_cursor != m_main->end();
  }

  static bool Current(const Map& map, typename Map::iterator at, T** out) {
    if (at == map.end() || !at->second) return false;
    if (out != nullptr) *out = at->second.get();
    return true;
  }

  void RaiseHighest(std::uint32_t id) {
    if (id > m_highestId) m_highestId = id;
  }

  // After a Remove the highest id is found again first, so the highest id can come back once its
  // entry is gone.
  std::uint32_t NextId() {
    if (m_highestStale) {
      m_highestStale = false;
      m_highestId = 0;
        for (m_cursor = m_main->begin(); m_cursor != m_main->end(); ++m_cursor) RaiseHighest(m_cursor->first);
    }
    return ++m_highestId;
  }

  void StoreCopy(T** object, std::uint32_t id) {
    Ptr stored(new T(**object));
    (*m_main)[id] = stored;
    Find(id);
    delete *object;
    *object = stored.get();
    ++m_entryCount;
  }

  template <class Op>
  HRESULT Pass(Op op) {
    // A position of its own, so an entry that looks something up in its table during the pass
    // does not move the pass along; the cursor ends at the end, as after a walk.
    bool failed = false;
    for (auto at = m_main->begin(); at != m_main->end(); ++at) {
      if (at->second && op(*at->second) != S_OK) failed = true;
    }
    m_cursor = m_main->end();
    return failed ? E_FAIL : S_OK;
  }

  typename Map::iterator m_cursor;          // lookups, adds, removes, passes, First/Next
  typename Map::iterator m_snapshotCursor;  // the snapshot walk
  bool m_highestStale = false;
  std::uint32_t m_highestId = 0;
  boost::shared_ptr<Map> m_main;
  boost::shared_ptr<Map> m_snapshot;
};
