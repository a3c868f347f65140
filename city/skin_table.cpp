/*
 * Keeps one record per skin id in an ordered map and guards each access to the map with one global
 * lock. Add, Find and the removals work on the map directly, while Update and ForEach run a
 * callback with the lock held. The last function hands the lookup and the walk to the texture
 * cache as two callbacks.
 */
#include "city/skin_table.h"

#include "core/global_locks.h"
#include "platform/thread/sync.h"

namespace {

CCriticalSection& TableLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kLoadedItemsMap); }

}  // namespace

CSkinInfo& CSkinTable::Add(int skinId) {
  CSingleLock lock(&TableLock(), TRUE);
  // An unknown id gets an empty slot here, filled below; a known id keeps its record and contents.
  std::unique_ptr<CSkinInfo>& slot = m_skins[skinId];
  if (!slot) {
    slot = std::make_unique<CSkinInfo>();
    slot->skinId = skinId;
  }
  return *slot;
}

void CSkinTable::Remove(int skinId) {
  CSingleLock lock(&TableLock(), TRUE);
  m_skins.erase(skinId);
}

void CSkinTable::Clear() {
  CSingleLock lock(&TableLock(), TRUE);
  m_skins.clear();
}

void CSkinTable::ForEach(const std::function<void(CSkinInfo& skin)>& visit) {
  CSingleLock lock(&TableLock(), TRUE);
  // The callback must not remove the record it is visiting, since that would invalidate the loop's
  // iterator.
  for (auto& [id, skin] : m_skins) visit(*skin);
}

bool CSkinTable::Find(int skinId, CSkinInfo*& record) {
  CSingleLock lock(&TableLock(), TRUE);
  const auto found = m_skins.find(skinId);
  if (found == m_skins.end()) return false;
  // The pointer outlives the lock and is valid only until Remove or Clear destroys the record.
  record = found->second.get();
  return true;
}

bool CSkinTable::Update(int skinId, const std::function<void(CSkinInfo& skin)>& change) {
  CSingleLock lock(&TableLock(), TRUE);
  const auto found = m_skins.find(skinId);
  if (found == m_skins.end()) return false;
  change(*found->second);
  return true;
}

bool FindLoadedCityItem(int skinId, CSkinInfo*& record) { return CSkinTable::GetInstance()->Find(skinId, record); }

void InstallSkinTableInTextureCache() {
  TextureCache::GetInstance()->SetLoadedRecords(
      [](std::uint32_t skinId, CTextureRecord*& record) {
        CSkinInfo* skin = nullptr;
        if (!FindLoadedCityItem(static_cast<int>(skinId), skin)) return false;
        record = skin;
        return true;
      },
      [](const std::function<void(CTextureRecord&)>& visit) {
        CSkinTable::GetInstance()->ForEach([&visit](CSkinInfo& skin) { visit(skin); });
      });
}
