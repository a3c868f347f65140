/*
 * Stores resources on disk in numbered sets, each with a normal and a temporary folder, and holds
 * the opened set in memory. OpenSet loads both folders, StoreTemporary adds deliveries beside the
 * normal entries, and SetAsideObsolete takes outdated entries out of view while their files stay.
 * Commit makes this final by deleting the set-aside files and moving temporary ones to the normal
 * folder; RestoreSetAside followed by DiscardTemporary undoes it. An index by type and language
 * points to the entry keys, so it must change together with the entries.
 */
#include "net/res_cache.h"

#include <cwctype>

#include "core/directory_listing.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"
#include "serialization/connection_manager_wrapper.h"

namespace {

constexpr const wchar_t* kCacheExtension = L"cr";

bool IsTemporaryKey(const std::wstring& key) { return !key.empty() && key[0] == L'T'; }

}  // namespace

// Rebuilds the object field by field. A CompleteResourceCPS keeps its extra fields; an object of
// another derived type comes back as a plain ResourceCPS. Absent data stays absent.
std::unique_ptr<ResourceCPS> CopyResourceObject(const ResourceCPS& resource) {
  std::unique_ptr<ResourceCPS> copy;
  if (const auto* complete = dynamic_cast<const CompleteResourceCPS*>(&resource)) {
    auto made = std::make_unique<CompleteResourceCPS>();
    made->value7 = complete->value7;
    made->value8 = complete->value8;
    made->name = complete->name;
    copy = std::move(made);
  } else {
    copy = std::make_unique<ResourceCPS>();
  }
  copy->type = resource.type;
  copy->id = resource.id;
  copy->language = resource.language;
  copy->timestamp = resource.timestamp;
  copy->value5 = resource.value5;
  if (resource.data.IsPresent()) copy->data.Assign(resource.data.data.get(), resource.data.length);
  return copy;
}

ResCache::~ResCache() = default;

// Type 5, language 1, id 7 gives N5_1_7, or T5_1_7 for the temporary copy, so both can stand in
// one map. IsTemporaryKey relies on that first letter.
std::wstring ResCache::EntryKey(LONG type, LONG language, LONG id, bool temporary) {
  return plat::Format(temporary ? L"T%u_%u_%u" : L"N%u_%u_%u", static_cast<unsigned>(type),
                      static_cast<unsigned>(language), static_cast<unsigned>(id));
}

std::wstring ResCache::IndexKey(LONG type, LONG language) {
  return plat::Format(L"%u_%u", static_cast<unsigned>(type), static_cast<unsigned>(language));
}

std::wstring ResCache::SetFolder(LONG n, bool temporary) const {
  return m_root + plat::Format(L"\\%s%d", temporary ? L"rtemp" : L"r", static_cast<int>(n));
}

// Names language before type, the reverse of the keys: type 5, language 1, id 7 of temporary set 3
// is Lang1_Type5_Res7.cr in folder rtemp3.
std::wstring ResCache::ResourcePath(LONG n, LONG language, LONG type, LONG id, bool temporary) const {
  return SetFolder(n, temporary) + plat::Format(L"\\Lang%d_Type%d_Res%d.%s", static_cast<int>(language),
                                                static_cast<int>(type), static_cast<int>(id), kCacheExtension);
}

// Reverses IndexKey: 5_1 gives type 5 and language 1. Each number ends at its first non-digit, and
// a key with no separator or nothing before it is refused. Either output may be null.
bool ResCache::ParseIndexKey(const std::wstring& key, LONG* type, LONG* language) {
  const std::size_t separator = key.find(L'_');
  if (separator == std::wstring::npos || separator == 0) return false;
  auto digits = [](std::wstring_view text) {
    unsigned long value = 0;
    for (wchar_t c : text) {
      if (c < L'0' || c > L'9') break;
      value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    return static_cast<LONG>(static_cast<unsigned>(value));
  };
  if (type) *type = digits(std::wstring_view(key).substr(0, separator));
  if (language) *language = digits(std::wstring_view(key).substr(separator + 1));
  return true;
}

// The loaded entries belong to the old root, so they go first. If the folder neither exists nor
// can be created, the root stays empty and the disk operations do nothing.
void ResCache::SetRootFolder(const std::wstring& path) {
  Reset();
  m_root.clear();
  if (path.empty()) return;
  if (plat::FolderExists(path) || plat::CreateFolder(path)) m_root = path;
}

// Forgets the opened set in memory only; its files stay.
void ResCache::Reset() {
  m_entries.clear();
  m_index.clear();
  m_setAside.clear();
  m_openSet = 0;
  m_opened = 0;
  m_hasEntries = 0;
}

// A set that is already open is not read again, so files changed from outside show up only after a
// Reset.
bool ResCache::OpenSet(LONG n) {
  if (m_opened && m_openSet == n) return true;
  Reset();
  LoadFolder(SetFolder(n, false), false);
  m_openSet = n;
  // Decided between the two loads, so that leftover temporary files alone do not make the set
  // count as filled.
  m_hasEntries = m_entries.empty() ? 0 : 1;
  LoadFolder(SetFolder(n, true), true);
  m_opened = 1;
  return true;
}

void ResCache::LoadFolder(const std::wstring& folder, bool temporary) {
  if (m_root.empty()) return;
  CDirectoryListing listing;
  listing.SetFolder(CString(folder), false);
  listing.ScanFiles(CString(plat::Format(L"*.%s", kCacheExtension)), false);
  for (const auto& file : listing.GetFiles()) {
    // The key comes from the fields inside the object, not from the file name.
    if (auto resource = ReadResourceFile(file.path.str())) AddEntry(std::move(resource), temporary);
  }
}

// Appends to the list and leaves the entries in memory untouched.
void ResCache::ReadFolderFiles(const std::wstring& folder, const std::wstring& pattern, ResourceList& list) const {
  if (m_root.empty()) return;
  for (const auto& found : plat::FindFiles(plat::JoinPath(folder, pattern))) {
    if (found.IsFolder()) continue;
    if (auto resource = ReadResourceFile(plat::JoinPath(folder, found.name))) list.push_back(std::move(resource));
  }
}

std::unique_ptr<ResourceCPS> ResCache::ReadResourceFile(const std::wstring& path) const {
  const DWORD attributes = plat::FileAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  std::uint64_t size = 0;
  const bool sized = plat::FileSize(path, size);
  std::string bytes;
  // A file that cannot be opened may be busy or unreadable for now; only a damaged one goes.
  if (!plat::ReadWholeFile(path, bytes)) return nullptr;
  // An empty file, or one that yields fewer bytes than its size on disk, is deleted so that it is
  // not tried again.
  if (bytes.empty() || (sized && bytes.size() < size)) {
    (void)plat::DeleteFile(path);
    return nullptr;
  }
  // Refused by size before any decoding; such a file stays on disk, as does one that fails to
  // decode.
  if (bytes.size() > static_cast<std::size_t>(CpsMaxLength) * 2) return nullptr;
  auto object = CpsBytesToObject(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                 nullptr, CpsSecurityEncrypted | CpsSecuritySigned);
  auto* resource = dynamic_cast<ResourceCPS*>(object.get());
  if (!resource) return nullptr;
  // Ownership is released only after the cast has succeeded; until then the decoded object is
  // deleted on return.
  object.release();
  return std::unique_ptr<ResourceCPS>(resource);
}

// Returns 0 when nothing matches. Temporary entries count only on request, and without them a set
// that is not marked as filled answers 0 at once.
LONGLONG ResCache::NewestTimestamp(LONG type, LONG language, bool includeTemporary) const {
  if (!m_opened || !(m_hasEntries || includeTemporary)) return 0;
  LONGLONG newest = 0;
  auto range = m_index.equal_range(IndexKey(type, language));
  for (auto it = range.first; it != range.second; ++it) {
    if (!includeTemporary && IsTemporaryKey(it->second)) continue;
    auto entry = m_entries.find(it->second);
    if (entry != m_entries.end() && entry->second->timestamp > newest) newest = entry->second->timestamp;
  }
  return newest;
}

// An entry missing in memory is still looked for in the normal folder. What is read there is
// returned without being added to the entries.
std::unique_ptr<ResourceCPS> ResCache::FindResource(LONG n, LONG language, LONG type, LONG id) {
  if (LookupsInMemory(n)) {
    auto entry = m_entries.find(EntryKey(type, language, id, false));
    if (entry != m_entries.end()) return CopyResourceObject(*entry->second);
  }
  if (m_root.empty()) return nullptr;
  return ReadResourceFile(ResourcePath(n, language, type, id, false));
}

// Unlike FindResource, a miss in memory is final here. From disk, every matching file is read and
// the first one is returned.
std::unique_ptr<ResourceCPS> ResCache::FindResourceOfType(LONG n, LONG language, LONG type) {
  if (LookupsInMemory(n)) {
    auto range = m_index.equal_range(IndexKey(type, language));
    for (auto it = range.first; it != range.second; ++it) {
      if (IsTemporaryKey(it->second)) continue;
      auto entry = m_entries.find(it->second);
      if (entry != m_entries.end()) return CopyResourceObject(*entry->second);
    }
    return nullptr;
  }
  ResourceList found;
  ReadFolderFiles(SetFolder(n, false),
                  plat::Format(L"Lang%d_Type%d_Res*.%s", static_cast<int>(language), static_cast<int>(type),
                               kCacheExtension),
                  found);
  if (found.empty()) return nullptr;
  return std::move(found.front());
}

void ResCache::ListResources(LONG n, LONG language, LONG type, ResourceList& list) {
  if (LookupsInMemory(n)) {
    auto range = m_index.equal_range(IndexKey(type, language));
    for (auto it = range.first; it != range.second; ++it) {
      if (IsTemporaryKey(it->second)) continue;
      auto entry = m_entries.find(it->second);
      if (entry != m_entries.end()) list.push_back(CopyResourceObject(*entry->second));
    }
    return;
  }
  ReadFolderFiles(SetFolder(n, false),
                  plat::Format(L"Lang%d_Type%d_Res*.%s", static_cast<int>(language), static_cast<int>(type),
                               kCacheExtension),
                  list);
}

// The pointers still belong to the cache and end with their entries, so the list must not outlive
// a replacement, removal or Reset.
void ResCache::ListAll(std::vector<const ResourceCPS*>& list, bool includeTemporary) const {
  if (!m_opened || !(m_hasEntries || includeTemporary)) return;
  for (const auto& [key, resource] : m_entries) {
    const bool temporary = IsTemporaryKey(key);
    if (temporary && !includeTemporary) continue;
    if (includeTemporary) {
      // Looks up the other copy of the same resource, so that one of the two is listed. With the
      // normal copy at 20 and the temporary at 10, the normal one is listed and the temporary one
      // skipped.
      auto other = m_entries.find(EntryKey(resource->type, resource->language, resource->id, !temporary));
      if (other != m_entries.end()) {
        // On equal timestamps the temporary copy is the one delivered last.
        const bool otherWins = temporary ? other->second->timestamp > resource->timestamp
                                         : other->second->timestamp >= resource->timestamp;
        if (otherWins) continue;
      }
    }
    list.push_back(resource.get());
  }
}

// The three lists run in parallel, one position per type. If the newest normal entry of type 5 has
// timestamp 100 in language 0 and 120 in the asked language, the row is 5, 100, 120.
void ResCache::GetTypeSummary(LONG language, std::vector<LONG>& types, std::vector<LONGLONG>& baseTimestamps,
                              std::vector<LONGLONG>& languageTimestamps) const {
  types.clear();
  baseTimestamps.clear();
  languageTimestamps.clear();
  if (!m_opened || !m_hasEntries) return;
  std::set<LONG> seen;
  for (const auto& pair : m_index) {
    LONG type = 0;
    LONG keyLanguage = 0;
    if (ParseIndexKey(pair.first, &type, &keyLanguage) && (keyLanguage == 0 || keyLanguage == language))
      seen.insert(type);
  }
  for (LONG type : seen) {
    const LONGLONG base = NewestTimestamp(type, 0, false);
    const LONGLONG local = NewestTimestamp(type, language, false);
    // The index also holds temporary entries; a type that has nothing else gives 0 twice and is
    // left out.
    if (base == 0 && local == 0) continue;
    types.push_back(type);
    baseTimestamps.push_back(base);
    languageTimestamps.push_back(local);
  }
}

// Writes the envelope bytes as given, not a new encoding of the object. The file comes first, so a
// failed write leaves the entries unchanged.
bool ResCache::StoreTemporary(const ResourceCPS& resource, const BYTE* envelope, std::size_t length) {
  auto copy = CopyResourceObject(resource);
  if (!WriteFile(*copy, envelope, length, true)) return false;
  AddEntry(std::move(copy), true);
  return true;
}

void ResCache::AddEntry(std::unique_ptr<ResourceCPS> resource, bool temporary) {
  const std::wstring key = EntryKey(resource->type, resource->language, resource->id, temporary);
  auto existing = m_entries.find(key);
  if (existing != m_entries.end()) {
    // The same resource again: the newer delivery replaces it under the one index pair.
    existing->second = std::move(resource);
  } else {
    // The index pair is built before the move, because it reads the object that the move hands
    // away.
    m_index.emplace(IndexKey(resource->type, resource->language), key);
    m_entries.emplace(key, std::move(resource));
  }
  // A set-aside entry with this key shares its file path with the new delivery. If it stayed,
  // Commit would delete the file just written.
  if (temporary) m_setAside.erase(key);
}

// Removes the one pair that names this entry; other entries of the same type and language keep
// theirs.
void ResCache::EraseIndexPair(const std::wstring& indexKey, const std::wstring& entryKey) {
  auto range = m_index.equal_range(indexKey);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == entryKey) {
      m_index.erase(it);
      return;
    }
  }
}

bool ResCache::RemoveEntry(const std::wstring& key, bool fromSetAside) {
  EntryMap& map = fromSetAside ? m_setAside : m_entries;
  auto entry = map.find(key);
  if (entry == map.end()) return false;
  const ResourceCPS& resource = *entry->second;
  // The file and the index pair are found through the object's fields, so the map entry must go
  // last. It goes even if the file could not be deleted.
  DeleteFile(resource, IsTemporaryKey(key));
  EraseIndexPair(IndexKey(resource.type, resource.language), key);
  map.erase(entry);
  return true;
}

// Writes into the set that is open now, so OpenSet has to come first; after a Reset the number is
// 0.
bool ResCache::WriteFile(const ResourceCPS& resource, const BYTE* bytes, std::size_t length, bool temporary) {
  // Without a root every path would start at the top of the file system.
  if (m_root.empty()) return false;
  const std::wstring folder = SetFolder(m_openSet, temporary);
  if (!plat::FolderExists(folder) && !plat::CreateFolderTree(folder)) return false;
  return plat::WriteWholeFile(ResourcePath(m_openSet, resource.language, resource.type, resource.id, temporary),
                              std::string_view(reinterpret_cast<const char*>(bytes), bytes ? length : 0));
}

bool ResCache::DeleteFile(const ResourceCPS& resource, bool temporary) {
  if (m_root.empty()) return false;
  return plat::DeleteFile(ResourcePath(m_openSet, resource.language, resource.type, resource.id, temporary));
}

bool ResCache::PromoteFile(const ResourceCPS& resource) {
  if (m_root.empty()) return false;
  const std::wstring folder = SetFolder(m_openSet, false);
  if (!plat::FolderExists(folder) && !plat::CreateFolderTree(folder)) return false;
  return plat::MoveFile(ResourcePath(m_openSet, resource.language, resource.type, resource.id, true),
                        ResourcePath(m_openSet, resource.language, resource.type, resource.id, false), true);
}

// Narrows the given types to the listed resources, keeping one copy of each; entries of other
// types are not touched. Only memory changes, so RestoreSetAside can still bring everything back.
void ResCache::SetAsideObsolete(const std::vector<ResourceKey>& current, const std::set<LONG>& types) {
  std::set<std::wstring> kept;
  for (const ResourceKey& item : current) {
    const std::wstring normalKey = EntryKey(item.type, item.language, item.id, false);
    const std::wstring temporaryKey = EntryKey(item.type, item.language, item.id, true);
    auto normal = m_entries.find(normalKey);
    auto temporary = m_entries.find(temporaryKey);
    // The temporary copy wins only when it is strictly newer: 20 against 10 keeps the temporary
    // one, 10 against 10 the normal one.
    if (normal != m_entries.end() && temporary != m_entries.end())
      kept.insert(temporary->second->timestamp > normal->second->timestamp ? temporaryKey : normalKey);
    else if (normal != m_entries.end())
      kept.insert(normalKey);
    else if (temporary != m_entries.end())
      kept.insert(temporaryKey);
  }
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (types.count(it->second->type) && !kept.count(it->first)) {
      // Must come before the move, which leaves the entry without the object whose type and
      // language are read here.
      EraseIndexPair(IndexKey(it->second->type, it->second->language), it->first);
      m_setAside[it->first] = std::move(it->second);
      it = m_entries.erase(it);
    } else {
      ++it;
    }
  }
}

// Puts entries and index pairs back; no file was touched, so none needs restoring. AddEntry has
// already dropped a set-aside temporary that was delivered again, so its old copy cannot replace
// the new one.
void ResCache::RestoreSetAside() {
  for (auto& [key, resource] : m_setAside) {
    m_index.emplace(IndexKey(resource->type, resource->language), key);
    m_entries[key] = std::move(resource);
  }
  m_setAside.clear();
}

void ResCache::Commit(const std::set<LONG>& types) {
  // While the flag is down, NewestTimestamp, ListAll and GetTypeSummary return nothing from the
  // half-changed maps.
  m_opened = 0;
  std::vector<std::wstring> obsolete;
  for (const auto& pair : m_setAside) obsolete.push_back(pair.first);
  // Deletion must precede promotion. If N5_1_7 was set aside and T5_1_7 replaces it, both end at
  // the same normal path, and deleting later would remove the promoted file.
  for (const auto& key : obsolete) RemoveEntry(key, true);

  // Keys are collected first because promotion changes the index being walked. Temporary entries
  // of types not given stay temporary.
  std::vector<std::wstring> promoted;
  for (const auto& pair : m_index) {
    if (!IsTemporaryKey(pair.second)) continue;
    auto entry = m_entries.find(pair.second);
    if (entry != m_entries.end() && types.count(entry->second->type)) promoted.push_back(pair.second);
  }
  for (const auto& temporaryKey : promoted) {
    auto entry = m_entries.find(temporaryKey);
    ResourceCPS& resource = *entry->second;
    // A file that cannot be moved keeps its temporary entry, to be discarded or retried later.
    if (!PromoteFile(resource)) continue;
    const std::wstring indexKey = IndexKey(resource.type, resource.language);
    const std::wstring normalKey = EntryKey(resource.type, resource.language, resource.id, false);
    // The old normal entry has to go first, since emplace does not overwrite an existing key and
    // the promoted object would be lost.
    if (m_entries.erase(normalKey)) EraseIndexPair(indexKey, normalKey);
    EraseIndexPair(indexKey, temporaryKey);
    m_index.emplace(indexKey, normalKey);
    m_entries.emplace(normalKey, std::move(entry->second));
    m_entries.erase(temporaryKey);
  }
  m_opened = 1;
  m_hasEntries = 1;
}

void ResCache::DeleteListed(const std::wstring& folder, bool recursive) {
  CDirectoryListing listing;
  listing.SetFolder(CString(folder), recursive);
  listing.ScanFiles(CString(plat::Format(L"*.%s", kCacheExtension)), false);
  listing.DeleteAllFiles();
  // A subfolder has a longer path than its parent, so this order removes it first.
  listing.SortFolders(CDirectoryListing::kFolderSortByPathLength, CDirectoryListing::kDescending);
  listing.RemoveFolders();
}

// Call RestoreSetAside before this. Set-aside temporary entries are not looked at here, yet their
// files go with the folder, so restoring them afterwards would bring back entries without files.
void ResCache::DiscardTemporary() {
  if (m_root.empty()) return;
  std::vector<std::wstring> temporary;
  for (const auto& pair : m_entries)
    if (IsTemporaryKey(pair.first)) temporary.push_back(pair.first);
  for (const auto& key : temporary) RemoveEntry(key, false);
  // Also sweeps up temporary files that have no entry, such as those that failed to decode.
  DeleteListed(SetFolder(m_openSet, true), true);
}

void ResCache::ClearAll() {
  if (m_root.empty()) return;
  Reset();
  // The server notes end in .server, which the pattern of DeleteListed does not match, so they are
  // deleted separately.
  for (const auto& found : plat::FindFiles(plat::JoinPath(m_root, L"r*.server")))
    if (!found.IsFolder()) (void)plat::DeleteFile(plat::JoinPath(m_root, found.name));
  DeleteListed(m_root, true);
}

// Empties one set on disk, both folders and its server note, and drops the entries in memory if
// that set is open.
void ResCache::ClearSet(LONG n) {
  if (m_root.empty()) return;
  if (n == m_openSet) Reset();
  DeleteListed(SetFolder(n, false), false);
  DeleteListed(SetFolder(n, true), false);
  (void)plat::DeleteFile(ServerFile(n));
}

std::wstring ResCache::ServerFile(LONG n) const {
  return m_root + plat::Format(L"\\r%d.server", static_cast<int>(n));
}

// The scheme, host and port of an address: the server; its paths are that server's own.
std::wstring ResCache::ServerOf(const std::wstring& url) {
  // The search for the path starts after the scheme, whose own slashes would otherwise end the
  // server part. Without a scheme it starts at 0: Host:8080/a gives host:8080. Lower case makes
  // spellings compare equal.
  const std::size_t scheme = url.find(L"://");
  const std::size_t host = scheme == std::wstring::npos ? 0 : scheme + 3;
  const std::size_t path = url.find_first_of(L"/\\?#", host);
  std::wstring server = url.substr(0, path);
  for (wchar_t& c : server) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return server;
}

// Ties a set to one server and returns true when the set was cleared for a new one. A change of
// path on the same server keeps it.
bool ResCache::FollowServer(LONG n, const std::wstring& serverUrl) {
  if (m_root.empty() || serverUrl.empty()) return false;
  const std::string wanted = plat::WideToUtf8(ServerOf(serverUrl));
  std::string known;
  // A missing or unreadable note counts as a different server, so a set without one is cleared
  // too.
  if (plat::ReadWholeFile(ServerFile(n), known) && known == wanted) return false;
  // Clearing deletes the note as well, so the new one is written afterwards. If that write fails,
  // the next call clears the set again.
  ClearSet(n);
  if (!plat::FolderExists(m_root) && !plat::CreateFolderTree(m_root)) return true;
  (void)plat::WriteWholeFile(ServerFile(n), wanted);
  return true;
}
