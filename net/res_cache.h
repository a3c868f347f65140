// ResCache: the resources the resource servers delivered, one file per resource on disk and, for
// the one cache set that is open, as objects in memory. Each set has two folders under the root:
// "r<n>" for committed resources and "rtemp<n>" for those of a request still running. A request
// stores what arrives as temporary entries; the resource manager then commits them (they replace
// the committed copies) or rolls the change back.
//
// A cache file holds the envelope bytes exactly as the server sent them; it is read back only
// through the signed and encrypted check, so the key of the servers must be installed
// (CpsSetPublicKey) before a set is opened or a file read. Used from one thread; no locks.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "serialization/resource_messages.h"

// A copy of the resource, of the same class (a CompleteResourceCPS stays one).
std::unique_ptr<ResourceCPS> CopyResourceObject(const ResourceCPS& resource);

class ResCache {
public:
  // (type code, language, resource id) of a resource the server says is current.
  struct ResourceKey {
    LONG type = 0;
    LONG language = 0;
    LONG id = 0;
  };
  using ResourceList = std::vector<std::unique_ptr<ResourceCPS>>;

  ResCache() = default;
  virtual ~ResCache();
  ResCache(const ResCache&) = delete;
  ResCache& operator=(const ResCache&) = delete;

  // Resets; the root becomes `path` when that folder exists or can be made, else stays empty.
  void SetRootFolder(const std::wstring& path);
  void Reset();
  // Loads the committed then the temporary folder of set `n`; nothing is reread when `n` is
  // already open. Never fails: a missing folder gives no entries.
  bool OpenSet(LONG n);

  // The newest timestamp of the entries of that type and language; 0 when none, when no set is
  // open, or when only temporary entries exist and they are not included.
  LONGLONG NewestTimestamp(LONG type, LONG language, bool includeTemporary) const;
  // Copies out of the open set, or read from the committed folder of set `n`; null when absent.
  std::unique_ptr<ResourceCPS> FindResource(LONG n, LONG language, LONG type, LONG id);
  std::unique_ptr<ResourceCPS> FindResourceOfType(LONG n, LONG language, LONG type);
  virtual void ListResources(LONG n, LONG language, LONG type, ResourceList& list);
  // The open set's entries, borrowed (the cache keeps them). With `includeTemporary` a
  // temporary entry wins over the committed one of the same resource unless that is newer.
  void ListAll(std::vector<const ResourceCPS*>& list, bool includeTemporary) const;
  // Per type with committed entries in language 0 or `language`, ascending: the newest
  // committed timestamp of each of the two languages.
  void GetTypeSummary(LONG language, std::vector<LONG>& types, std::vector<LONGLONG>& baseTimestamps,
                      std::vector<LONGLONG>& languageTimestamps) const;

  // Writes the envelope bytes as the resource's temporary file of the open set and adds a copy
  // as a temporary entry; false (nothing added) when the file cannot be written.
  [[nodiscard]] bool StoreTemporary(const ResourceCPS& resource, const BYTE* envelope, std::size_t length);
  void AddEntry(std::unique_ptr<ResourceCPS> resource, bool temporary);
  // Removes the entry, its index pair and its file; false when the key is not there.
  bool RemoveEntry(const std::wstring& key, bool fromSetAside);
  [[nodiscard]] bool WriteFile(const ResourceCPS& resource, const BYTE* bytes, std::size_t length, bool temporary);
  bool DeleteFile(const ResourceCPS& resource, bool temporary);
  // Moves the temporary file into the committed folder, replacing the committed copy.
  [[nodiscard]] bool PromoteFile(const ResourceCPS& resource);

  // Entries of `types` that `current` does not name (and the older of two copies of one it
  // names) leave the entries for the set-aside map; their files stay until the commit.
  void SetAsideObsolete(const std::vector<ResourceKey>& current, const std::set<LONG>& types);
  void RestoreSetAside();
  // Deletes the set-aside entries for good and makes the temporary entries of `types` committed.
  void Commit(const std::set<LONG>& types);
  // Removes every temporary entry and every file of the open set's temporary folder.
  void DiscardTemporary();
  // Deletes every cache file under the root and the folders left empty, the root too.
  void ClearAll();
  void ClearSet(LONG n);
  // A set holds what one server sent: addresses of further servers and that server's timestamps.
  // Before a request to `serverUrl` the set of another (a server that moved) is cleared, as is a
  // set whose server is not known; true when it was cleared.
  bool FollowServer(LONG n, const std::wstring& serverUrl);
  std::wstring ServerFile(LONG n) const;
  static std::wstring ServerOf(const std::wstring& url);

  // "20005_3" gives type 20005 and language 3; false for a key with no "_" or starting with one.
  static bool ParseIndexKey(const std::wstring& key, LONG* type, LONG* language);
  // The resource in the file, checked as signed and encrypted; null when the file is missing,
  // does not verify or holds no resource (the file stays), or is empty or cut short (deleted).
  std::unique_ptr<ResourceCPS> ReadResourceFile(const std::wstring& path) const;

  static std::wstring EntryKey(LONG type, LONG language, LONG id, bool temporary);
  static std::wstring IndexKey(LONG type, LONG language);
  // R\r<n> or R\rtemp<n>, and the resource's file in it.
  std::wstring SetFolder(LONG n, bool temporary) const;
  std::wstring ResourcePath(LONG n, LONG language, LONG type, LONG id, bool temporary) const;

  const std::wstring& RootFolder() const { return m_root; }
  LONG OpenSetNumber() const { return m_openSet; }
  bool IsOpened() const { return m_opened != 0; }
  bool HasEntries() const { return m_hasEntries != 0; }
  std::size_t EntryCount() const { return m_entries.size(); }
  std::size_t SetAsideCount() const { return m_setAside.size(); }
  bool HasEntry(const std::wstring& key) const { return m_entries.count(key) != 0; }

private:
  using EntryMap = std::map<std::wstring, std::unique_ptr<ResourceCPS>>;

  // Loads every cache file of the folder as entries.
  void LoadFolder(const std::wstring& folder, bool temporary);
  void ReadFolderFiles(const std::wstring& folder, const std::wstring& pattern, ResourceList& list) const;
  void EraseIndexPair(const std::wstring& indexKey, const std::wstring& entryKey);
  // Deletes the cache files the listing holds and then its folders, deepest first.
  static void DeleteListed(const std::wstring& folder, bool recursive);
  bool LookupsInMemory(LONG n) const { return m_opened && m_hasEntries && n == m_openSet; }

  EntryMap m_entries;
  std::wstring m_root;
  LONG m_openSet = 0;
  BYTE m_opened = 0;
  BYTE m_hasEntries = 0;
  std::multimap<std::wstring, std::wstring> m_index;
  EntryMap m_setAside;
};
