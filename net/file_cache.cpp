/*
 * Keeps downloaded files on disk next to an SQLite index that maps a URL to a file name. The
 * manager opens an index object for one operation and closes it before returning, holding its own
 * lock throughout so that a file and its row change together. Lookup answers only when both row
 * and file exist, while Store writes the file first and the row second. The index turns records
 * into SQL text, and a row callback turns result columns back into records. Nested calls take the
 * same locks again, so those locks must allow re-entry by the thread holding them.
 */
#include "net/file_cache.h"

#include <string_view>

#include "core/directory_listing.h"
#include "core/time_utils.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace Vekra {

namespace {

// SQL statements are built from narrow text. Storing and looking up convert a URL in the same way,
// which is what lets the comparison in the database match.
std::string Ansi(const CString& text) { return plat::WideToUtf8(text.view()); }

}  // namespace

// ---- rows ----

bool CFileCacheFindSQLCallBack::OnRow(sqlite3_stmt* statement) {
  CVekExecuteSQLCallback::OnRow(statement);
  CFileCacheRecord record;
  std::int64_t wide = 0;
  std::int32_t narrow = 0;
  // Only the columns the statement has are read; the others keep their empty values.
  if (GetInt64(0, wide)) record.fileid = static_cast<std::uint64_t>(wide);
  // The two scratch variables serve several columns, and each value is copied out right after a
  // successful read. The column numbers follow the select list in FindByUrl, so both must change
  // together.
  if (GetInt(1, narrow)) record.filesize = static_cast<std::uint32_t>(narrow);
  if (GetInt(2, narrow)) record.datasize = static_cast<std::uint32_t>(narrow);
  if (GetInt64(3, wide)) record.srcmodify_time = wide;
  if (GetInt64(4, wide)) record.dbupdate_time = wide;
  GetText(5, record.filename);
  GetText(6, record.url);
  m_records.push_back(std::move(record));
  return true;
}

// ---- the index ----

bool CFileCacheDB::Open(const CString& root, bool& created) {
  if (root.IsEmpty()) return false;
  CSingleLock lock(&m_lock, TRUE);
  CString path;
  path.Format(L"%s\\FDB.", root.GetString());
  if (!m_db.Open(path)) return false;
  m_root = root;
  // Set before the table check because CreateTable refuses to work while this is false. A failure
  // further down leaves the database open, so callers call Close even when Open returned false.
  m_open = true;
  created = false;
  // `created` becomes true only when this connection's own create statement succeeded. The manager
  // takes it as the order to delete the cached files.
  if (!m_db.TableExists(kTable) && !CreateTable(created)) return false;
  return ReadLastFileId();
}

void CFileCacheDB::Close() {
  CSingleLock lock(&m_lock, TRUE);
  m_db.Close();
  m_open = false;
}

bool CFileCacheDB::ReadLastFileId() {
  CSQLiteQuery sql;
  sql.Format("select max(fileid) from %s;", kTable);
  std::int64_t last = 0;  // an empty table gives NULL, read as 0
  if (!m_db.QueryCount(sql, last)) return false;
  // This holds the last id used, not the next one, since Insert increments before use. With a
  // largest id of 7 the next row gets 8; an empty table gives 1, so its first row gets 2.
  m_nextFileId = last == 0 ? 1 : static_cast<std::uint64_t>(last);
  return true;
}

bool CFileCacheDB::CreateTable() {
  bool made = false;
  return CreateTable(made);
}

bool CFileCacheDB::CreateTable(bool& made) {
  CSingleLock lock(&m_lock, TRUE);
  if (!m_open) return false;
  CSQLiteQuery create;
  // SQLite assigns ids by itself only for a column declared "integer primary key", so with
  // "bigint" the code has to supply each fileid. The char lengths are not enforced by SQLite.
  create.Format(
      "create table %s(                fileid bigint primary key,                filesize int, "
      "                datasize int,                 srcmodify_time bigint,                 dbupdate_time "
      "bigint,                 filename char(32),                 url char(2048));",
      kTable);
  // Two threads may find the index missing at once: the one whose create fails uses the other's
  // table and must not take the files on disk for orphans.
  made = m_db.Exec(create);
  if (!m_db.TableExists(kTable)) return false;
  CSQLiteQuery index;
  // Lookups search by URL, and the index spares them a scan of the whole table. "if not exists"
  // lets the thread that lost the race for the table succeed here too.
  index.Format("create index if not exists %s_index on %s(url);", kTable, kTable);
  return m_db.Exec(index);
}

bool CFileCacheDB::Reset() {
  CSingleLock lock(&m_lock, TRUE);
  if (!m_open) return false;
  CSQLiteQuery drop;
  // SQLite drops a table's indexes along with it, so CreateTable has to build both again.
  drop.Format("drop table %q;", kTable);
  (void)m_db.Exec(drop);
  (void)CreateTable();
  return true;
}

bool CFileCacheDB::FindByUrl(const CString& url, CFileCacheRecord& record) {
  CSingleLock lock(&m_lock, TRUE);
  if (!m_open) return false;
  const std::string ansiUrl = Ansi(url);
  CSQLiteQuery sql;
  // %Q puts the text in quotes and doubles each quote inside it, so a URL containing a ' stays one
  // SQL string.
  sql.Format(
      "select fileid,                  filesize, datasize,                  srcmodify_time, dbupdate_time,"
      "                  filename, url                  from %q                  where url = %Q;",
      kTable, ansiUrl.c_str());
  CFileCacheFindSQLCallBack rows;
  // A failed query and an unknown URL give the same answer, and `record` is left untouched in both
  // cases.
  if (!m_db.Query(sql, rows) || rows.m_records.empty()) return false;
  record = rows.m_records.front();
  return true;
}

std::uint64_t CFileCacheDB::Insert(const CFileCacheRecord& record) {
  CSingleLock lock(&m_lock, TRUE);
  if (!m_open) return 0;
  CFileCacheRecord found;
  // The index on url is not unique, so this search is what keeps one row per URL. The row's
  // existing id is carried over because Update selects by id.
  if (FindByUrl(record.url, found)) {
    CFileCacheRecord update = record;
    update.fileid = found.fileid;
    return Update(update);
  }
  // Read afresh rather than trusting the value seen at Open: another store may have added rows
  // since, and two rows with one id would fail the second download.
  if (!ReadLastFileId()) return 0;
  const std::uint64_t fileid = ++m_nextFileId;
  // The numbers are formatted apart and go into the statement through %s unquoted, which works
  // because they hold only digits, signs and commas. Free text goes through %Q instead.
  CString values;
  values.Format(L"%I64u, %u, %u, %I64i, %I64i", fileid, record.filesize, record.datasize, record.srcmodify_time,
                record.dbupdate_time);
  const std::string ansiValues = Ansi(values);
  const std::string filename = Ansi(record.filename);
  const std::string url = Ansi(record.url);
  CSQLiteQuery sql;
  sql.Format(
      "insert into %q (                  fileid, filesize, datasize,                  srcmodify_time, "
      "dbupdate_time,                  filename, url)                 values ( %s, %Q, %Q);",
      kTable, ansiValues.c_str(), filename.c_str(), url.c_str());
  return m_db.Exec(sql) ? fileid : 0;
}

// Overwrites every column but the id, so the caller must pass a complete record. SQLite also
// reports success when no row matches, so a returned id means that the statement ran, not that a
// row changed.
std::uint64_t CFileCacheDB::Update(const CFileCacheRecord& record) {
  CSingleLock lock(&m_lock, TRUE);
  if (!m_open) return 0;
  CString times;
  times.Format(L"srcmodify_time = %I64i, dbupdate_time = %I64i", record.srcmodify_time, record.dbupdate_time);
  CString where;
  where.Format(L"fileid = %I64u;", record.fileid);
  const std::string ansiTimes = Ansi(times);
  const std::string ansiWhere = Ansi(where);
  const std::string filename = Ansi(record.filename);
  const std::string url = Ansi(record.url);
  CSQLiteQuery sql;
  sql.Format(
      "update %q set                  filesize = %u,                  datasize = %u,                  %s,"
      "                  filename = %Q,                  url = %Q                 where %s",
      kTable, record.filesize, record.datasize, ansiTimes.c_str(), filename.c_str(), url.c_str(), ansiWhere.c_str());
  return m_db.Exec(sql) ? record.fileid : 0;
}

bool CFileCacheDB::Delete(std::uint64_t fileid) {
  CSingleLock lock(&m_lock, TRUE);
  if (!m_open) return false;
  CSQLiteQuery sql;
  sql.Format("delete from %q where fileid = %llu;", kTable, static_cast<unsigned long long>(fileid));
  return m_db.Exec(sql);
}

// ---- the manager ----

void CFileCacheMgr::SetRoot(const CString& root) {
  if (root.IsEmpty()) return;
  CSingleLock lock(&m_lock, TRUE);
  m_root = root;
}

CString CFileCacheMgr::GetRoot() const {
  CSingleLock lock(&m_lock, TRUE);
  return m_root;
}

CString CFileCacheMgr::FolderOf(const CString& root) const { return root + L"\\" + kFolder; }

bool CFileCacheMgr::Lookup(const CString& url, CFileCacheInfo& info) {
  const CString root = GetRoot();
  if (root.IsEmpty() || url.IsEmpty()) return false;
  // Held from the open on: a new index wipes the files as orphans, which must not catch another
  // thread's store between its file and its row.
  CSingleLock lock(&m_lock, TRUE);
  CFileCacheDB db;
  bool created = false;
  if (!db.Open(root, created)) {
    db.Close();
    return false;
  }
  if (created) {
    // A new index knows none of the files on disk: they are orphans now.
    DeleteCacheFiles();
    db.Close();
    return false;
  }
  CFileCacheRecord record;
  if (!db.FindByUrl(url, record)) {
    db.Close();
    return false;
  }
  const CString path = FolderOf(root) + L"\\" + record.filename;
  // A file can vanish while its row stays. With the row removed, the next Store of this URL starts
  // over with a new name and a new row.
  if (!plat::FileExists(path.str())) {
    (void)db.Delete(record.fileid);
    db.Close();
    return false;
  }
  db.Close();
  info.url = record.url;
  info.path = path;
  info.filename = record.filename;
  info.srcmodify_time = record.srcmodify_time;
  // Age is not judged here: the caller gets the time of the last write and decides whether the
  // copy is still fresh.
  info.dbupdate_time = record.dbupdate_time;
  return true;
}

bool CFileCacheMgr::Store(const BYTE* data, std::uint32_t size, const CString& url, std::int64_t srcTime, CFileCacheInfo& info) {
  const CString root = GetRoot();
  if (root.IsEmpty() || size == 0 || !data || url.IsEmpty()) return false;
  CSingleLock lock(&m_lock, TRUE);  // see Lookup
  CFileCacheDB db;
  bool created = false;
  if (!db.Open(root, created)) {
    db.Close();
    return false;
  }
  CFileCacheRecord record;
  bool found = false;
  if (created) {
    DeleteCacheFiles();
  } else {
    found = db.FindByUrl(url, record);
  }
  const CString folder = FolderOf(root);
  if (!plat::FolderExists(folder.str()) && !plat::CreateFolderTree(folder.str())) {
    db.Close();
    return false;
  }

  // A known URL keeps its file name, so the new bytes replace the old file. For a new one the
  // counter, which starts at 0 in each manager, is raised until a name is free: with 00000001.cf
  // and 00000002.cf on disk the result is 00000003.cf.
  if (!found) {
    CString name;
    do {
      ++m_nameCounter;
      name.Format(L"%08I64x%s", m_nameCounter, kExtension);
    } while (plat::FileExists((folder + L"\\" + name).str()));
    record.filename = name;
  }
  record.filesize = size;
  record.datasize = size;
  record.srcmodify_time = srcTime;
  record.dbupdate_time = static_cast<std::int64_t>(GetTimeMs64());
  record.url = url;

  const CString path = folder + L"\\" + record.filename;
  // The file goes before the row. If the process ends in between, what remains is a file that no
  // row names, which is not served and whose name the search above steps over.
  if (!plat::WriteWholeFile(path.str(), std::string_view(reinterpret_cast<const char*>(data), size))) {
    db.Close();
    return false;
  }
  if (found) {
    // The old row describes bytes that have just been replaced, so when it cannot be updated both
    // the row and the file go.
    if (db.Update(record) == 0) {
      (void)db.Delete(record.fileid);
      db.Close();
      (void)plat::DeleteFile(path.str());
      return false;
    }
  } else if (db.Insert(record) == 0) {
    db.Close();
    (void)plat::DeleteFile(path.str());
    return false;
  }
  db.Close();
  info.url = url;
  info.path = path;
  info.filename = record.filename;
  info.srcmodify_time = record.srcmodify_time;
  info.dbupdate_time = record.dbupdate_time;
  return true;
}

void CFileCacheMgr::Clear() {
  CSingleLock lock(&m_lock, TRUE);
  // Files go first: should the index then fail to open, its rows point at missing files, and
  // Lookup removes each when its URL is asked for.
  DeleteCacheFiles();
  CFileCacheDB db;
  bool created = false;
  if (db.Open(GetRoot(), created)) (void)db.Reset();
  db.Close();
}

// Lookup, Store and Clear call this with the manager's lock held, so no other thread's store is
// between its file and its row. The scan starts at the root, not at the cache folder, so files
// with the cache extension elsewhere below the root go too.
void CFileCacheMgr::DeleteCacheFiles() {
  const CString root = GetRoot();
  if (root.IsEmpty()) return;
  CDirectoryListing listing;
  listing.SetFolder(root, true);
  CString pattern;
  pattern.Format(L"*%s", kExtension);
  (void)listing.ScanFiles(pattern, false);
  listing.DeleteAllFiles();
  // The folders are listed deepest first, the root last; the root stays.
  listing.LeaveOutSubfolder(kPageEngineFolderName);
  listing.RemoveFolders(root);
}

}  // namespace Vekra
