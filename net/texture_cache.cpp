/*
 * Keeps textures as gzip files in one folder per city, with an SQLite table that records the size,
 * URL, dimensions and times of each. Open comes first, since it sets the cache folder and the id
 * counter; SetCity then trims the cache, ties the stored rows to the loaded records and sets the
 * folder for new files. Store writes a file before its row, and ReadTextureFile checks a file
 * against its record and drops the entry when they disagree. The cache lock guards the index and
 * the state, the file lock the files.
 */
#include "net/texture_cache.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/directory_listing.h"
#include "core/folder_size.h"
#include "core/global_locks.h"
#include "core/hook_points.h"
#include "core/text_utils.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/thread/sync.h"
#include "platform/time/time.h"
#include "platform/ui/window.h"

namespace {

// Ten words of four bytes. Texture files and the entries of the old catalog share this layout.
constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kCatalogHeaderBytes = 16;
constexpr char kCatalogMagic[8] = {'l', 'u', 'm', 'o', 'n', 'i', 'x', '\0'};
// A URL longer than this is no page URL; such a header is taken for a damaged file.
constexpr std::uint32_t kMaxUrlBytes = 65'536;
constexpr std::size_t kEvictCommitEvery = 50;
constexpr std::uint64_t kProgressStep = 1'048'576;
constexpr int kClearBatch = 200;

// Where both locks are needed, the cache lock is taken first and the file lock inside it. Taking
// them the other way round could leave two threads waiting for each other.
CCriticalSection& CacheLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kTextureCache); }
CCriticalSection& FileLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kShortValues); }

std::string Ansi(const CString& text) { return plat::WideToUtf8(text.view()); }

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
// GetWord reverses this.
void PutWord(BYTE* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

std::uint32_t GetWord(const BYTE* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Reads up to `size` bytes; answers how many came.
std::size_t ReadUpTo(gzFile file, BYTE* into, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    // gzread takes an unsigned length but answers with an int, so a chunk must stay below 2 GB.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size - total, 1U << 30));
    const int got = gzread(file, into + total, chunk);
    // Zero means the end of the file and a negative value an error. Both only end the loop, and
    // the caller learns of them from the short count.
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

bool ReadExactly(gzFile file, void* into, std::size_t size) {
  return ReadUpTo(file, static_cast<BYTE*>(into), size) == size;
}

const CHookPointDeclaration g_recordsHookPoint("texture cache: the city's loaded records",
                                               [] { return TextureCache::GetInstance()->HasLoadedRecords(); });
const CHookPointDeclaration g_deliveryHookPoint("texture cache: event delivery during a trim",
                                                [] { return TextureCache::GetInstance()->HasDueEventsDelivery(); });

}  // namespace

// ---- rows ----

bool TextureRowCollector::OnRow(sqlite3_stmt* statement) {
  // The base keeps the statement for the column readers. Without this call they would all answer
  // false and the row would keep its defaults.
  CVekExecuteSQLCallback::OnRow(statement);
  Row row;
  // The column numbers follow the select lists in LoadCityEntries and MatchLoadedTextures, which
  // must stay the same as each other.
  std::int64_t value = 0;
  if (GetInt64(0, value)) row.textureId = value;
  if (GetInt64(1, value)) row.fileSize = static_cast<std::uint32_t>(value);
  if (GetInt64(2, value)) row.dataSize = static_cast<std::uint32_t>(value);
  if (GetInt64(3, value)) row.skinId = static_cast<std::uint32_t>(value);
  if (GetInt64(4, value)) row.cityId = static_cast<std::uint32_t>(value);
  GetText(5, row.path);
  if (GetInt64(6, value)) row.modificationTime = value;
  rows.push_back(std::move(row));
  return true;
}

bool TextureEvictRowCollector::OnRow(sqlite3_stmt* statement) {
  // Columns 0 to 2 are the id, path and file size, in the order of the select in Evict.
  CVekExecuteSQLCallback::OnRow(statement);
  Row row;
  std::int64_t value = 0;
  if (GetInt64(0, value)) row.textureId = value;
  GetText(1, row.path);
  if (GetInt64(2, value)) row.fileSize = static_cast<std::uint32_t>(value);
  rows.push_back(std::move(row));
  return true;
}

// ---- set-up ----

TextureCache::~TextureCache() {
  // Stamps still pending are dropped, not written. Whoever wants them in the index calls
  // FlushAccessTimes before the cache goes.
  m_pendingStamps.clear();
  m_database.Close();
}

void TextureCache::SetLoadedRecords(FindRecord find, ForEachRecord forEach) {
  CSingleLock lock(&CacheLock(), TRUE);
  m_findRecord = std::move(find);
  m_forEachRecord = std::move(forEach);
}

void TextureCache::SetDueEventsDelivery(DeliverDueEvents deliver) {
  CSingleLock lock(&CacheLock(), TRUE);
  m_deliverDueEvents = std::move(deliver);
}

bool TextureCache::HasLoadedRecords() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return m_findRecord && m_forEachRecord;
}

bool TextureCache::HasDueEventsDelivery() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return static_cast<bool>(m_deliverDueEvents);
}

// Whole seconds, so 1,999 ms gives 1, and textures used within the same second get equal access
// times.
std::int64_t TextureCache::Now() { return plat::WallMilliseconds() / 1000; }

bool TextureCache::Exec(const CSQLiteQuery& sql) { return m_database.Exec(sql); }

CString TextureCache::FullPath(const CString& relative) const {
  CString path;
  path.Format(L"%s\\%s", m_cacheFolder.GetString(), relative.GetString());
  return path;
}

bool TextureCache::CreateTable() {
  CSQLiteQuery sql;
  sql.Format(
      "create table %s(textureid bigint primary key, width int, height int, isindented int, filesize int, "
      "datasize int, cityid int, skinid int, modification_time bigint, access_time bigint, path char(32), "
      "url char(2048));",
      kTable);
  return Exec(sql);
}

// Covers the four columns that MatchLoadedTextures compares, so that its query for each record
// need not scan the table.
bool TextureCache::CreateIndex() {
  CSQLiteQuery sql;
  sql.Format("create index %s_index on %s(width,height,isindented,url);", kTable, kTable);
  return Exec(sql);
}

bool TextureCache::Open(const CString& folder, bool& created) {
  if (folder.IsEmpty()) return false;
  CSingleLock lock(&CacheLock(), TRUE);
  CString path;
  path.Format(L"%s\\TDB.", folder.GetString());
  // Set before the database is opened, so it holds even when that fails. GetTotalSize can then
  // still measure the folder.
  m_cacheFolder = folder;
  if (!m_database.Open(path)) return false;
  if (m_database.IsDamaged()) {
    // Only a cache: a damaged index is made anew, and the files it listed are cleared with it.
    m_database.Close();
    // The connection is closed before its file is removed. The journal has to go as well, since
    // SQLite could otherwise roll an old journal back into the new file.
    const std::string file = plat::NativePath(path.str());
    ::unlink(file.c_str());
    ::unlink((file + "-journal").c_str());
    if (!m_database.Open(path)) return false;
  }
  created = false;
  // The result of CreateTable is ignored because the second look for the table decides. The index
  // is made only together with a new table.
  if (!m_database.TableExists(kTable)) {
    (void)CreateTable();
    if (!m_database.TableExists(kTable) || !CreateIndex()) return false;
    created = true;
  }
  CSQLiteQuery sql;
  sql.Format("select max(textureid) from %s;", kTable);
  std::int64_t last = 0;
  if (!m_database.QueryCount(sql, last)) last = 0;
  // Insert raises the counter before using it: with a highest id of 57 the next row gets 58, and
  // after an empty table, whose maximum reads as 0, the first row gets 2. Id 0 stays free to mean
  // that a record has no row.
  m_nextId = last == 0 ? 1 : last;
  return true;
}

// The catalog is tried first because clearing would delete the files it lists. A successful import
// deletes the catalog, so a second call finds none and clears the cache.
bool TextureCache::ImportOrClear(HWND window) { return importCatalog() || Clear(false, window); }

bool TextureCache::SetCity(std::uint32_t cityId, HWND progressWindow, bool isVillage, std::int32_t eventFirst,
                           std::int32_t eventSecond) {
  // A failed trim does not keep the city from being entered; the answer tells.
  const bool trimmed = Evict(progressWindow, eventFirst, eventSecond);
  // Comes after the trim, so that no record is tied to a row the trim is about to delete. Both
  // calls take the cache lock themselves, which is why it is taken here only afterwards.
  LoadCityEntries(cityId);
  CSingleLock lock(&CacheLock(), TRUE);
  m_currentCity = cityId;
  // City 7 gets the folder "c7", a village with the same id "v7", so the files of the two stay
  // apart.
  m_cityFolder.Format(isVillage ? L"v%u" : L"c%u", cityId);
  CString folder;
  folder.Format(L"%s\\%s", m_cacheFolder.GetString(), m_cityFolder.GetString());
  // The folder must exist before the first Store, because gzopen creates a file but not the
  // folders above it.
  const bool folderReady = plat::FolderExists(folder.str()) || plat::CreateFolderTree(folder.str());
  return trimmed && folderReady;
}

// ---- settings and state ----

void TextureCache::SetSizeBound(std::uint64_t bytes) {
  CSingleLock lock(&CacheLock(), TRUE);
  m_sizeBound = bytes;
}

void TextureCache::SetReduction(std::uint64_t bytes) {
  CSingleLock lock(&CacheLock(), TRUE);
  m_reduction = bytes;
}

std::uint64_t TextureCache::GetSizeBound() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return m_sizeBound;
}

std::uint64_t TextureCache::GetReduction() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return m_reduction;
}

void TextureCache::SetAccessTracking(bool on) {
  CSingleLock lock(&CacheLock(), TRUE);
  m_accessTracking = on;
}

void TextureCache::GetProgress(std::uint32_t& done, std::uint32_t& total) const {
  CSingleLock lock(&CacheLock(), TRUE);
  done = m_progressDone;
  total = m_progressTotal;
}

std::uint32_t TextureCache::GetReadCount() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return m_readCount;
}

std::uint32_t TextureCache::GetStoreCount() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return m_storeCount;
}

std::uint32_t TextureCache::GetCurrentCity() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return m_currentCity;
}

CString TextureCache::GetCityFolder() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return m_cityFolder;
}

CString TextureCache::GetCacheFolder() const {
  CSingleLock lock(&CacheLock(), TRUE);
  return m_cacheFolder;
}

// ---- size and trimming ----

std::uint64_t TextureCache::GetTotalSize(bool lockHeld) {
  // With lockHeld the lock object is made without locking, because the caller already holds the
  // section. The other methods with this parameter work the same way.
  CSingleLock lock(&CacheLock(), !lockHeld);
  CSQLiteQuery sql;
  sql.Format("select sum(filesize) from %s;", kTable);
  std::int64_t total = 0;
  // The sum over an empty table is NULL, which reads as 0. The slower walk through the folder is
  // used only when the query itself fails, as it does while the database is closed.
  if (m_database.QueryCount(sql, total)) return static_cast<std::uint64_t>(total);
  if (m_cacheFolder.IsEmpty()) return 0;
  return FolderSize(m_cacheFolder);
}

bool TextureCache::IsOverLimit(std::uint64_t& amount, bool lockHeld) {
  CSingleLock lock(&CacheLock(), !lockHeld);
  const std::uint64_t total = GetTotalSize(true);
  // A total equal to the bound already counts as over. With a bound of 1,000 and a total of 1,050,
  // the amount becomes 1,050 + 100 - 1,000 = 150, which leaves 900.
  if (total < m_sizeBound) return false;
  // Down to nine tenths of the bound; the reduction the controller set stays as it was.
  amount = total + m_sizeBound / 10 - m_sizeBound;
  return true;
}

// Deletes rows from the longest unused on until the sizes noted in them add up to the amount.
// Access times still pending in memory do not affect the order; only flushed ones do.
bool TextureCache::Evict(HWND window, std::int32_t eventFirst, std::int32_t eventSecond) {
  std::uint64_t amount = 0;
  if (!IsOverLimit(amount, false)) return true;

  CSingleLock lock(&CacheLock(), TRUE);
  TextureEvictRowCollector collector;
  CSQLiteQuery select;
  select.Format("select textureid, path, filesize from %Q order by access_time asc", kTable);
  // All rows are collected before the first delete, so no select is still open while the table
  // changes and the transactions begin and end.
  if (!m_database.Query(select, collector)) return false;
  CSQLiteQuery begin;
  begin.Format("begin transaction;");
  CSQLiteQuery commit;
  commit.Format("commit transaction;");
  // Every row is tried; the answer says whether every statement succeeded.
  bool ok = Exec(begin);
  std::uint64_t freed = 0;
  std::uint64_t chunk = 0;
  for (std::size_t i = 0; i < collector.rows.size(); ++i) {
    const TextureEvictRowCollector::Row& row = collector.rows[i];
    // Commits before rows 50, 100 and so on. Row 0 is left out because its transaction has only
    // just begun.
    if (i > 0 && i % kEvictCommitEvery == 0) {
      // Other connections to the index get their turn.
      ok = Exec(commit) && ok;
      plat::Sleep(5);
      ok = Exec(begin) && ok;
    }
    // The call stands left of the && so that it runs even after an earlier failure. The commits
    // below are written the same way, so the transaction is ended in any case.
    ok = DeleteEntry(row.path, row.textureId, true) && ok;
    freed += row.fileSize;
    chunk += row.fileSize;
    if (freed >= amount) return Exec(commit) && ok;
    // One row moves the progress by one step at most, and the rest carries over. Two files of
    // 700,000 bytes make 1,400,000: one step is counted and 351,424 stays for the next rows.
    if (chunk >= kProgressStep) {
      chunk -= kProgressStep;
      ++m_progressDone;
      // SendMessageW returns only after the window has handled the message. This call and the
      // event delivery below both run with the cache lock held and the transaction open, so
      // neither may wait for a thread that needs the cache.
      if (window) (void)SendMessageW(window, WM_PAINT, 0, 0);
      if (m_deliverDueEvents) m_deliverDueEvents(kTrimEventId, eventFirst, eventSecond);
    }
  }
  // Reached when the rows run out before the amount is freed. That alone is no failure.
  return Exec(commit) && ok;
}

bool TextureCache::DeleteEntry(const CString& path, std::int64_t textureId, bool lockHeld) {
  CSingleLock lock(&CacheLock(), !lockHeld);
  // An entry without a path has only its row to delete. An empty path would otherwise name the
  // cache folder itself.
  if (!path.IsEmpty()) {
    CSingleLock files(&FileLock(), TRUE);
    const CString full = FullPath(path);
    // A read-only file is kept on purpose.
    if (plat::FileExists(full.str()) && plat::IsReadableAndWritable(full.str())) (void)plat::DeleteFile(full.str());
  }
  CString where;
  where.Format(L"textureid = %I64i;", textureId);
  // The condition holds nothing but a formatted number, so it goes in through %s without quoting.
  // It also brings the semicolon that ends the statement.
  const std::string ansiWhere = Ansi(where);
  CSQLiteQuery sql;
  sql.Format("delete from %s where %s", kTable, ansiWhere.c_str());
  return Exec(sql);
}

bool TextureCache::RemoveEntry(CTextureRecord* record, bool lockHeld) {
  if (!record) return false;
  CSingleLock lock(&CacheLock(), !lockHeld);
  // Must come before the fields are cleared, because the path and the id name what to delete. The
  // fields are cleared even when the delete fails; with id 0 the record counts as not stored, and
  // the next Store gives it a new file and row.
  const bool deleted = DeleteEntry(record->cache.path, record->cache.textureId, true);
  record->cache.textureId = 0;
  record->cache.modificationTime = 0;
  record->cache.skinId = 0;
  record->cache.fileSize = 0;
  record->cache.dataSize = 0;
  record->cache.path.Empty();
  return deleted;
}

// ---- entering a city ----

void TextureCache::CopyRow(const TextureRowCollector::Row& row, CTextureRecord& record) {
  record.cache.textureId = row.textureId;
  record.cache.fileSize = row.fileSize;
  record.cache.dataSize = row.dataSize;
  record.cache.skinId = row.skinId;
  record.cache.cityId = row.cityId;
  record.cache.path = row.path;
  record.cache.modificationTime = row.modificationTime;
}

// Ties the rows of this city to loaded records by skin id. Rows without a loaded record stay in
// the index untouched, and records left without a row are then tried by URL.
void TextureCache::LoadCityEntries(std::uint32_t cityId) {
  {
    CSingleLock lock(&CacheLock(), TRUE);
    TextureRowCollector collector;
    CSQLiteQuery sql;
    sql.Format(
        "select textureid, filesize, datasize, skinid, cityid, path, modification_time from %Q where cityid = %u;",
        kTable, cityId);
    (void)m_database.Query(sql, collector);
    for (const TextureRowCollector::Row& row : collector.rows) {
      CTextureRecord* record = nullptr;
      if (m_findRecord && m_findRecord(row.skinId, record) && record) CopyRow(row, *record);
    }
  }
  // Called after the block above has released the cache lock, since it takes the lock itself.
  MatchLoadedTextures();
}

// Looks for textures stored under another city or skin id: a row fits when width, height,
// indentation and URL all agree. Records that already have a row or have no URL are passed over.
void TextureCache::MatchLoadedTextures() {
  CSingleLock lock(&CacheLock(), TRUE);
  if (!m_forEachRecord) return;
  m_forEachRecord([this](CTextureRecord& record) {
    if (record.cache.textureId != 0 || record.url.IsEmpty()) return;
    const std::string url = Ansi(record.url);
    TextureRowCollector collector;
    CSQLiteQuery sql;
    sql.Format(
        "select textureid, filesize, datasize, skinid, cityid, path, modification_time from %Q where (width = %u "
        "and height = %u and isindented = %u and url = %Q);",
        kTable, static_cast<unsigned>(record.width), static_cast<unsigned>(record.height),
        static_cast<unsigned>(record.indented), url.c_str());
    (void)m_database.Query(sql, collector);
    // If several rows fit, each is copied in turn and the record keeps the last.
    for (const TextureRowCollector::Row& row : collector.rows) {
      CopyRow(row, record);
      // Only the row is changed here; the record keeps the city id just copied. With city 0 the
      // row no longer answers the city query and is found by its URL instead.
      if (record.cache.cityId != 0) {
        // The file is no longer tied to the city that stored it. The id takes all 64 bits.
        CSQLiteQuery release;
        release.Format("update %Q set cityid = 0, skinid = 0 where textureid = %lld", kTable,
                       static_cast<long long>(record.cache.textureId));
        (void)Exec(release);
      }
    }
  });
}

// ---- storing ----

bool TextureCache::Store(CTextureRecord* record, const BYTE* data, std::uint64_t length, bool lockHeld, bool& error) {
  error = false;
  if (!record) return false;
  CSingleLock lock(&CacheLock(), !lockHeld);
  // Id 0 means that no row exists: the record gets a new file name and an insert. Otherwise the
  // file is written again under its old name and its row updated.
  const bool isNew = record->cache.textureId == 0;
  if (isNew) AllocateFileName(record);
  // Set before the file is written, because the time goes into the file's header.
  record->cache.modificationTime = record->timestamp;
  const bool written = WriteTextureFile(record, data, length, error);
  // Counts attempts, failed ones included.
  ++m_storeCount;
  if (!written) {
    // A row must never point at a file that is not whole; a new file no row knows goes too.
    if (isNew && !record->cache.path.IsEmpty()) {
      CSingleLock files(&FileLock(), TRUE);
      (void)plat::DeleteFile(FullPath(record->cache.path).str());
    }
    return false;
  }
  if (isNew) {
    Insert(record, m_currentCity, true);
  } else {
    Update(record, true);
  }
  return true;
}

// Tries names until one is free on disk. For skin 45 in folder c12 these are 45, 451, 452 and so
// on, each with the extension. Skin 451 may find its first name taken that way and simply moves
// on. Nothing reserves the name before the file is written.
void TextureCache::AllocateFileName(CTextureRecord* record) {
  if (!record) return;
  const unsigned skin = static_cast<unsigned>(record->skinId);
  CString name;
  name.Format(L"%s\\%u%s", m_cityFolder.GetString(), skin, kExtension);
  for (unsigned n = 1; plat::FileExists(FullPath(name).str()); ++n)
    name.Format(L"%s\\%u%u%s", m_cityFolder.GetString(), skin, n, kExtension);
  record->cache.path = name;
}

// Writes header, URL and data as one gzip stream and notes both sizes in the record once all of it
// is on disk. The row is left to the caller.
bool TextureCache::WriteTextureFile(CTextureRecord* record, const BYTE* data, std::uint64_t length, bool& error) {
  error = false;
  if (!record || record->url.IsEmpty()) return false;
  // The header keeps the length in 32 bits.
  if (length > UINT32_MAX || (length > 0 && !data)) return false;
  char* utf8 = nullptr;
  if (!CStringToUtf8(record->url, &utf8)) {
    delete[] utf8;
    return false;
  }
  const std::string url(utf8);
  delete[] utf8;

  // Word n lies at byte 4 * n, so the data length at 20 is word 5 and the URL length at 36 is word
  // 9, the indexes the reader uses. Words 0, 2, 3 and 4 stay zero. A time is cut to its low 32
  // bits.
  BYTE header[kHeaderBytes] = {};
  PutWord(header + 4, static_cast<std::uint32_t>(record->cache.modificationTime));
  PutWord(header + 20, static_cast<std::uint32_t>(length));
  PutWord(header + 24, static_cast<std::uint32_t>(record->width));
  PutWord(header + 28, static_cast<std::uint32_t>(record->height));
  PutWord(header + 32, static_cast<std::uint32_t>(record->indented));
  PutWord(header + 36, static_cast<std::uint32_t>(url.size()));

  CSingleLock files(&FileLock(), TRUE);
  const CString path = FullPath(record->cache.path);
  // Mode "wb1" replaces an existing file and uses the fastest compression level.
  gzFile file = gzopen(plat::NativePath(path.str()).c_str(), "wb1");
  if (!file) return false;
  if (gzwrite(file, header, kHeaderBytes) != static_cast<int>(kHeaderBytes) ||
      (!url.empty() && gzwrite(file, url.data(), static_cast<unsigned>(url.size())) != static_cast<int>(url.size()))) {
    (void)gzclose(file);
    return false;
  }
  std::uint64_t written = 0;
  while (written < length) {
    // gzwrite also answers with an int, hence the limit: 3,000,000,000 bytes go out as two chunks
    // of 1,073,741,824 and one of 852,516,352.
    const unsigned chunk = static_cast<unsigned>(std::min<std::uint64_t>(length - written, 1U << 30));
    const int put = gzwrite(file, data + written, chunk);
    if (put <= 0) break;
    written += static_cast<std::uint64_t>(put);
  }
  // gzclose writes out what zlib still holds, so a full disk may show only here. Its result counts
  // as much as those of the writes.
  const bool closed = gzclose(file) == Z_OK;
  if (written != length || !closed) {
    // Only a failure from the data onwards sets error. A file that cannot be opened, or whose
    // header or URL cannot be written, gives false alone.
    error = true;
    return false;
  }
  std::uint64_t size = 0;
  if (!plat::FileSize(path.str(), size)) {
    error = true;
    return false;
  }
  // dataSize is the length before compression, which a read must reach; fileSize is the space
  // taken on disk, which the trimming adds up.
  record->cache.dataSize = static_cast<std::uint32_t>(length);
  record->cache.fileSize = static_cast<std::uint32_t>(size);
  return true;
}

// Gives the record the next id and writes its row. The file must already be in place, since its
// path and sizes are taken from the record.
void TextureCache::Insert(CTextureRecord* record, std::uint32_t cityId, bool lockHeld) {
  if (!record) return;
  CSingleLock lock(&CacheLock(), !lockHeld);
  record->cache.textureId = ++m_nextId;
  record->cache.cityId = cityId;
  record->cache.skinId = static_cast<std::uint32_t>(record->skinId);
  record->cache.modificationTime = record->timestamp;
  record->cache.stored = true;
  const std::int64_t now = Now();
  m_lastTime = now;
  CString values;
  // Ten numbers in the order of the first ten columns listed below. Path and URL are texts and go
  // in separately through %Q, which quotes them.
  values.Format(L"%I64i, %u, %u, %u, %u, %u, %u, %u, %I64i, %I64i", record->cache.textureId,
                static_cast<unsigned>(record->width), static_cast<unsigned>(record->height),
                static_cast<unsigned>(record->indented), record->cache.fileSize, record->cache.dataSize,
                record->cache.cityId, record->cache.skinId, record->cache.modificationTime, now);
  const std::string ansiValues = Ansi(values);
  const std::string path = Ansi(record->cache.path);
  const std::string url = Ansi(record->url);
  CSQLiteQuery sql;
  sql.Format(
      "insert into %Q ( textureid, width, height, isindented, filesize, datasize, cityid, skinid, "
      "modification_time, access_time, path, url)values (%s, %Q, %Q)",
      kTable, ansiValues.c_str(), path.c_str(), url.c_str());
  (void)Exec(sql);
}

// Rewrites the sizes, city, times and path; dimensions, indentation, URL and skin id stay as
// inserted. The new access time makes a rewritten texture one of the last to be trimmed.
void TextureCache::Update(CTextureRecord* record, bool lockHeld) {
  if (!record) return;
  CSingleLock lock(&CacheLock(), !lockHeld);
  const std::int64_t now = Now();
  m_lastTime = now;
  record->cache.modificationTime = record->timestamp;
  ++record->cache.updateCounter;
  CString set;
  set.Format(L"    filesize = %u,     datasize = %u,     cityid = %u,     modification_time = %I64i,     access_time = %I64i",
             record->cache.fileSize, record->cache.dataSize, record->cache.cityId, record->cache.modificationTime, now);
  CString where;
  where.Format(L"textureid = %I64i;", record->cache.textureId);
  const std::string ansiSet = Ansi(set);
  const std::string ansiWhere = Ansi(where);
  const std::string path = Ansi(record->cache.path);
  CSQLiteQuery sql;
  sql.Format("update %Q set %s, path = %Q where %s", kTable, ansiSet.c_str(), path.c_str(), ansiWhere.c_str());
  (void)Exec(sql);
}

// ---- reading ----

bool TextureCache::ReadTextureFile(CTextureRecord* record, std::vector<BYTE>& buffer, std::uint32_t& read, bool check,
                                   bool lockHeld) {
  // Without check only the header and the URL are read, and `read` becomes 0, yet the buffer must
  // not be empty in that case either.
  if (!record || record->cache.path.IsEmpty() || buffer.empty() || (check && record->cache.dataSize == 0))
    return false;
  CSingleLock lock(&CacheLock(), !lockHeld);
  const CString path = FullPath(record->cache.path);
  std::uint64_t onDisk = 0;
  // A row whose file is missing or empty is of no use, so the entry goes and the next Store starts
  // afresh.
  if (!plat::FileExists(path.str()) || !plat::FileSize(path.str(), onDisk) || onDisk == 0) {
    (void)RemoveEntry(record, true);
    return false;
  }

  CSingleLock files(&FileLock(), TRUE);
  gzFile file = gzopen(plat::NativePath(path.str()).c_str(), "rb");
  if (!file) {
    // DeleteEntry, which RemoveEntry calls, takes the file lock itself, so it is released first.
    // The other failure paths below do the same.
    files.Unlock();
    (void)RemoveEntry(record, true);
    return false;
  }
  BYTE header[kHeaderBytes];
  bool ok = ReadExactly(file, header, kHeaderBytes);
  if (ok) {
    for (std::size_t i = 0; i < record->cache.header.size(); ++i) record->cache.header[i] = GetWord(header + 4 * i);
  }
  // Word 9 is the length of the URL that follows the header. It is checked against the limit
  // before the string is resized, so a damaged header cannot ask for gigabytes.
  const std::uint32_t urlBytes = ok ? record->cache.header[9] : 0;
  std::string utf8;
  CString fileUrl;
  if (ok && urlBytes > kMaxUrlBytes) ok = false;
  if (ok) {
    utf8.resize(urlBytes);
    ok = ReadExactly(file, utf8.data(), urlBytes) && Utf8ToCString(utf8.c_str(), fileUrl);
  }
  if (!ok) {
    (void)gzclose(file);
    files.Unlock();
    (void)RemoveEntry(record, true);
    return false;
  }

  std::uint32_t count = 0;
  if (check) {
    if (fileUrl != record->url) {
      // Another texture's file under this name.
      (void)gzclose(file);
      files.Unlock();
      (void)RemoveEntry(record, true);
      return false;
    }
    const std::uint32_t dataSize = record->cache.dataSize;
    // A texture past the callers' buffer is read whole when its header and its record agree on
    // its size.
    if (dataSize > buffer.size() && record->cache.header[5] == dataSize && dataSize <= kMaxDataSize)
      buffer.resize(dataSize);
    // Reads no more than the buffer holds. If the buffer was not enlarged, the count falls short:
    // 4,096 bytes of a recorded 5,000 count as an incomplete file, and the entry is removed.
    count = static_cast<std::uint32_t>(ReadUpTo(file, buffer.data(), std::min<std::size_t>(buffer.size(), dataSize)));
  } else {
    // Without check the file is the source, and the record takes its URL from it.
    record->url = fileUrl;
  }
  (void)gzclose(file);

  if (!check || count == record->cache.dataSize) {
    read = count;
    ++m_readCount;
    files.Unlock();
    if (check && m_accessTracking) TouchAccess(record, true);
    return true;
  }
  read = count;
  // Frees the caller's buffer along with the partial data. It must be given a size again before
  // the next read, since an empty buffer is refused at the top.
  std::vector<BYTE>().swap(buffer);
  files.Unlock();
  (void)RemoveEntry(record, true);
  return false;
}

// Notes the use in memory only, so that a read costs no database write. The map is keyed by id, so
// many reads of one texture leave a single stamp with the latest time.
void TextureCache::TouchAccess(CTextureRecord* record, bool lockHeld) {
  if (!record || record->cache.textureId == 0) return;
  CSingleLock lock(&CacheLock(), !lockHeld);
  const std::int64_t now = Now();
  m_lastTime = now;
  record->cache.header[0] = static_cast<std::uint32_t>(now);
  m_pendingStamps[record->cache.textureId] = TextureAccessStamp{now, record->cache.textureId};
}

void TextureCache::FlushAccessTimes(bool lockHeld) {
  CSingleLock lock(&CacheLock(), !lockHeld);
  if (m_pendingStamps.empty()) return;
  // One transaction around all updates means one commit to disk instead of one for each stamp.
  CSQLiteQuery begin;
  begin.Format("begin transaction;");
  (void)Exec(begin);
  for (auto it = m_pendingStamps.begin(); it != m_pendingStamps.end();) {
    CString set;
    set.Format(L"access_time = %I64i", it->second.accessTime);
    CString where;
    where.Format(L"textureid = %I64i;", it->second.textureId);
    const std::string ansiSet = Ansi(set);
    const std::string ansiWhere = Ansi(where);
    CSQLiteQuery sql;
    sql.Format("update %s set %s where %s", kTable, ansiSet.c_str(), ansiWhere.c_str());
    (void)Exec(sql);
    // The stamp goes whether or not its update succeeded. For a row deleted in the meantime the
    // update simply matches nothing.
    it = m_pendingStamps.erase(it);
  }
  CSQLiteQuery commit;
  commit.Format("commit transaction;");
  (void)Exec(commit);
}

// ---- clearing and the old catalog ----

bool TextureCache::Clear(bool lockHeld, HWND progressWindow) {
  CSingleLock lock(&CacheLock(), !lockHeld);
  // Without a folder there is nothing to clear, and that counts as success.
  if (m_cacheFolder.IsEmpty()) return true;
  {
    // The file lock covers the deletion of files and folders and is released before the table is
    // made anew.
    CSingleLock files(&FileLock(), TRUE);
    CDirectoryListing listing;
    listing.SetFolder(m_cacheFolder, true);
    CString pattern;
    pattern.Format(L"*%s", kExtension);
    (void)listing.ScanFiles(pattern, true);
    (void)listing.SortFiles(CDirectoryListing::kSortByPathLength, CDirectoryListing::kDescending);
    if (progressWindow) {
      m_progressTotal = static_cast<std::uint32_t>(listing.GetFiles().size());
      m_progressDone = 0;
      // Deletes in batches so that the window can show progress: 450 files that can all be deleted
      // give 200, 400 and 450. A batch that deletes nothing ends the loop, so files that refuse to
      // go cannot keep it running.
      for (;;) {
        const int deleted = listing.DeleteFiles(kClearBatch);
        if (deleted <= 0) break;
        m_progressDone += static_cast<std::uint32_t>(deleted);
        (void)SendMessageW(progressWindow, WM_PAINT, 0, 0);
      }
    } else {
      (void)listing.DeleteAllFiles();
    }

    // A subfolder's path is longer than its parent's, so the longest come first and a folder is
    // empty of subfolders when its turn comes.
    CDirectoryListing folders;
    folders.SetFolder(m_cacheFolder, true);
    (void)folders.SortFolders(CDirectoryListing::kFolderSortByPathLength, CDirectoryListing::kDescending);
    // The index lies in the cache folder itself, which stays.
    folders.LeaveOutSubfolder(kPageEngineFolderName);
    (void)folders.RemoveFolders(m_cacheFolder.GetString());
  }
  // Dropping the table drops its index too, which frees the index name for CreateIndex. The id
  // counter keeps counting, and loaded records keep their old ids until a read finds no file and
  // resets them.
  CSQLiteQuery drop;
  drop.Format("drop table %q;", kTable);
  (void)Exec(drop);  // fails when the table was gone already; the new one is what counts
  (void)CreateTable();
  return m_database.TableExists(kTable) && CreateIndex();
}

// Turns the entries of the old catalog into rows without opening the texture files. False means
// that no usable catalog was found; a catalog that breaks off midway still gives true, with the
// entries before the break kept.
bool TextureCache::importCatalog() {
  CSingleLock lock(&CacheLock(), TRUE);
  CString catalogPath;
  catalogPath.Format(L"%s\\catalog.dat", m_cacheFolder.GetString());
  std::string bytes;
  if (m_cacheFolder.IsEmpty() || !plat::FileExists(catalogPath.str()) || !plat::ReadWholeFile(catalogPath.str(), bytes))
    return false;
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size < kCatalogHeaderBytes || std::memcmp(data, kCatalogMagic, sizeof kCatalogMagic) != 0 ||
      GetWord(data + 8) != 1)
    return false;
  const std::uint32_t entries = GetWord(data + 12);

  CSQLiteQuery begin;
  begin.Format("begin transaction;");
  (void)Exec(begin);
  std::size_t at = kCatalogHeaderBytes;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Every length is checked against what the file still holds: a short entry ends the import.
    if (size - at < kHeaderBytes) break;
    std::uint32_t words[10];
    for (int w = 0; w < 10; ++w) words[w] = GetWord(data + at + 4 * w);
    const std::uint32_t urlBytes = words[9];
    // The test above has made sure that a whole header is left, so this subtraction cannot wrap.
    // Adding urlBytes to the position instead could overflow where size_t has 32 bits.
    if (size - at - kHeaderBytes < urlBytes) break;
    const std::string utf8(bytes, at + kHeaderBytes, urlBytes);
    // The first entry starts at 16; with a URL of 30 bytes the next one starts at 16 + 40 + 30 =
    // 86.
    at += kHeaderBytes + urlBytes;

    CTextureRecord record;
    // Word 4 names the file in eight hexadecimal digits: 0x1A2B gives "00001a2b.tcf", directly in
    // the cache folder.
    record.cache.path.Format(L"%08x.tcf", words[4]);
    (void)Utf8ToCString(utf8.c_str(), record.url);
    record.width = static_cast<int>(words[6]);
    record.height = static_cast<int>(words[7]);
    // The mask keeps pixels * 2 within 32 bits. When word 5 is zero, 256 by 128 gives 32,768
    // pixels and a data size of 65,536, from which the file size is estimated as 13,762.
    const std::uint32_t pixels = (words[6] * words[7]) & 0x7FFFFFFFu;
    record.cache.dataSize = words[5] != 0 ? words[5] : pixels * 2;
    record.timestamp = static_cast<std::int32_t>(words[1]);
    record.cache.modificationTime = record.timestamp;
    record.indented = 0;
    if (record.cache.dataSize != 0 || pixels != 0) {
      // The old catalog knew no file sizes; pixels compress to about a fifth.
      record.cache.fileSize = static_cast<std::uint32_t>(record.cache.dataSize * 0.21);
      // City 0 ties the row to no city, so MatchLoadedTextures has to find it by its dimensions
      // and URL.
      Insert(&record, 0, true);
    }
  }
  // The rows are committed before the catalog is deleted, since the catalog is their only source.
  CSQLiteQuery commit;
  commit.Format("commit transaction;");
  (void)Exec(commit);
  plat::Sleep(5);
  (void)plat::DeleteFile(catalogPath.str());
  return true;
}
