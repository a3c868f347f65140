// CTMap<T>: the program's container of objects by number, from an unsigned 32-bit id to a shared
// pointer of T, in ascending id order. It hands out new ids (highest id + 1) and offers a plain
// walk with a cursor and a snapshot walk that stays valid while entries are removed.
//
// Id 0 stands for no id: new ids never use it and lookups and removals of 0 fail. An entry may hold
// an empty pointer; it counts for the count but not for the highest id, lookups treat it as absent
// and both walks stop at it. Out arguments are written only on success.
//
// A copy (constructor or assignment) holds the same objects under the same ids in maps of its own,
// with the source's highest id and count, so the two maps go their own ways afterwards.
// No lock: a map shared between threads needs its callers to serialise every call.
#pragma once

#include <map>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

template <class T>
class CTMap {
public:
  using Ptr = boost::shared_ptr<T>;
  using Map = std::map<unsigned int, Ptr>;

  CTMap() : m_cursor(m_main.end()), m_snapshotCursor(m_snapshot.end()) {}

  CTMap(const CTMap& other)
      : m_highestId(other.m_highestId),
        m_count(other.m_count),
        m_main(other.m_main),
        m_cursor(m_main.end()),
        m_snapshotCursor(m_snapshot.end()) {}

  CTMap& operator=(const CTMap& other) {
    if (this == &other) return *this;
    Map copy = other.m_main;  // before Clear, in case other's objects live only in this map
    Clear();
    m_main.swap(copy);
    m_highestId = other.m_highestId;
    m_count = other.m_count;
    m_cursor = m_main.end();
    return *this;
  }

  virtual ~CTMap() { Clear(); }

  // A new default-constructed object under `id`; null when the id already has an entry.
  virtual T* CreateWithId(unsigned int id) {
    Ptr object;
    if (!InsertNewUnderGivenId(id, [] { return boost::make_shared<T>(); }, object, true))
      return nullptr;
    return object.get();
  }

  // A new default-constructed object under highest id + 1; 0 when it could not be stored.
  virtual unsigned int CreateNew(T*& out) {
    const unsigned int id = ++m_highestId;
    Ptr object = boost::make_shared<T>();
    if (!InsertUnderNewId(id, object)) return 0;
    out = object.get();
    ++m_count;
    return id;
  }

  virtual bool CreateSharedWithId(unsigned int id, Ptr& out) {
    Ptr object;
    if (!InsertNewUnderGivenId(id, [] { return boost::make_shared<T>(); }, object, false))
      return false;
    out = object;
    return true;
  }

  // Stores a copy of *object under highest id + 1, deletes the caller's object and points the
  // caller's pointer at the stored copy.
  virtual unsigned int AddCopy(T*& object) {
    const unsigned int id = ++m_highestId;
    Ptr copy = boost::make_shared<T>(*object);
    if (!InsertUnderNewId(id, copy)) return 0;
    delete object;
    object = copy.get();
    ++m_count;
    return id;
  }

  // As AddCopy under `id`; false, with the caller's object untouched, when the id has an entry.
  virtual bool AddCopyWithId(T*& object, unsigned int id) {
    Ptr copy;
    const T& source = *object;
    if (!InsertNewUnderGivenId(id, [&source] { return boost::make_shared<T>(source); }, copy, true))
      return false;
    delete object;
    object = copy.get();
    return true;
  }

  // Stores the pointer (it may be empty) under highest id + 1.
  virtual unsigned int AddShared(Ptr object) {
    const unsigned int id = ++m_highestId;
    if (!InsertUnderNewId(id, object)) return 0;
    ++m_count;
    return id;
  }

  virtual bool AddSharedWithId(Ptr object, unsigned int id) {
    if (m_main.count(id)) return false;
    if (id > m_highestId) m_highestId = id;
    m_main.emplace(id, std::move(object));
    ++m_count;
    return true;
  }

  virtual bool Exists(unsigned int id) { return Find(id) != nullptr; }

  virtual bool Get(unsigned int id, T*& out) {
    const Ptr* found = Find(id);
    if (!found) return false;
    out = found->get();
    return true;
  }

  virtual bool GetShared(unsigned int id, Ptr& out) {
    const Ptr* found = Find(id);
    if (!found) return false;
    out = *found;
    return true;
  }

  virtual bool Remove(unsigned int id) {
    if (id == 0) return false;
    auto it = m_main.find(id);
    if (it == m_main.end()) return false;
    if (m_count > 0) --m_count;
    // A walk that was standing here starts again with a First operation.
    if (m_cursor == it) m_cursor = m_main.end();
    m_main.erase(it);
    if (id == m_highestId) RecomputeMaxId();
    return true;
  }

  // Moves the cursor to the first entry; its id, or 0 when there is none or it is empty.
  virtual unsigned int GetFirstId() {
    m_cursor = m_main.begin();
    if (m_cursor == m_main.end() || !m_cursor->second) return 0;
    return m_cursor->first;
  }

  virtual bool GetFirstShared(Ptr& out) {
    m_cursor = m_main.begin();
    return ReadCursor(out);
  }

  virtual bool GetFirst(T*& out) {
    Ptr object;
    if (!GetFirstShared(object)) return false;
    out = object.get();
    return true;
  }

  virtual bool GetNextShared(Ptr& out) {
    if (m_cursor != m_main.end()) ++m_cursor;
    return ReadCursor(out);
  }

  virtual bool GetNext(T*& out) {
    Ptr object;
    if (!GetNextShared(object)) return false;
    out = object.get();
    return true;
  }

  // Copies the entries into the snapshot (an entry left from an unfinished walk keeps its place)
  // and returns the first object. The snapshot keeps its objects alive, so the loop body may
  // remove or add entries; objects added meanwhile are not visited. A caller that leaves the
  // loop early calls ClearSnapshot.
  virtual bool SnapshotFirst(T*& out) {
    for (const auto& [id, object] : m_main) m_snapshot.emplace(id, object);
    m_snapshotCursor = m_snapshot.begin();
    return ReadSnapshotCursor(out);
  }

  virtual bool SnapshotNext(T*& out) {
    if (m_snapshotCursor != m_snapshot.end()) ++m_snapshotCursor;
    return ReadSnapshotCursor(out);
  }

  virtual void ClearSnapshot() {
    m_snapshot.clear();
    m_snapshotCursor = m_snapshot.end();
  }

  // The id at the cursor, empty entry or not; 0 at the end.
  virtual unsigned int GetCurrentId() { return m_cursor == m_main.end() ? 0 : m_cursor->first; }

  // Gives the entries the ids 1, 2, 3 ... in their present order. Empty entries take a number
  // too but do not raise the highest id. The count stays.
  virtual bool Renumber() {
    Map old;
    old.swap(m_main);
    m_cursor = m_main.end();
    m_highestId = 0;
    unsigned int next = 1;
    for (auto& [id, object] : old) {
      if (object) m_highestId = next;
      m_main.emplace_hint(m_main.end(), next, std::move(object));
      ++next;
    }
    return true;
  }

  // Empties both maps; the highest id and the count go back to 0. A snapshot walk in progress
  // ends with its next step.
  void Clear() {
    m_main.clear();
    m_cursor = m_main.end();
    ClearSnapshot();
    m_highestId = 0;
    m_count = 0;
  }

  unsigned int GetHighestId() const { return m_highestId; }
  unsigned int GetCount() const { return m_count; }

private:
  const Ptr* Find(unsigned int id) const {
    if (id == 0) return nullptr;
    auto it = m_main.find(id);
    if (it == m_main.end() || !it->second) return nullptr;
    return &it->second;
  }

  // Creation under a caller's id: refused when the id has an entry; the highest id rises to it.
  // The operations that hand back a raw pointer look the id up again, which fails for id 0; they
  // then leave the map as it was.
  template <class Make>
  bool InsertNewUnderGivenId(unsigned int id, Make make, Ptr& object, bool lookedUpAgain) {
    if (m_main.count(id)) return false;
    object = make();
    if (lookedUpAgain && id == 0) return false;
    if (id > m_highestId) m_highestId = id;
    m_main.emplace(id, object);
    ++m_count;
    return true;
  }

  // The new id can already hold an empty entry (empty entries do not raise the highest id): the
  // object is then not stored and the call fails, while the id stays used up so the next call
  // gets a free one.
  bool InsertUnderNewId(unsigned int id, const Ptr& object) {
    if (id == 0) return false;  // the ids ran out
    return m_main.emplace(id, object).second;
  }

  bool ReadCursor(Ptr& out) {
    if (m_cursor == m_main.end() || !m_cursor->second) return false;
    out = m_cursor->second;
    return true;
  }

  bool ReadSnapshotCursor(T*& out) {
    if (m_snapshotCursor == m_snapshot.end() || !m_snapshotCursor->second) {
      ClearSnapshot();
      return false;
    }
    out = m_snapshotCursor->second.get();
    return true;
  }

  void RecomputeMaxId() {
    m_highestId = 0;
    for (auto it = m_main.rbegin(); it != m_main.rend(); ++it)
      if (it->second) {
        m_highestId = it->first;
        return;
      }
  }

  unsigned int m_highestId = 0;
  unsigned int m_count = 0;
  Map m_main;
  Map m_snapshot;
  typename Map::iterator m_cursor;
  typename Map::iterator m_snapshotCursor;
};
