// The download file cache: files fetched by URL, kept on disk below the cache root, so that a URL
// asked for again is served from the disk.
//
// On disk: the index "FDB" in the root (an SQLite database with the table "filecache") and the
// folder "FilesCache" with one ".cf" file per URL. Every operation opens the index, works and
// closes it again; two threads meet in SQLite's file locking. There is no size limit and no
// eviction: entries stay until the cache is cleared, and a store of a URL replaces its entry.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <cstdint>
#include <vector>

#include "core/singleton.h"
#include "net/sqlite_db.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/thread/sync.h"

namespace Vekra {

// One row of the index.
struct CFileCacheRecord {
  std::uint64_t fileid = 0;
  std::uint32_t filesize = 0;
  std::uint32_t datasize = 0;  // always equal to filesize
  std::int64_t srcmodify_time = 0;  // when the download completed, ms since 1970 (UTC)
  std::int64_t dbupdate_time = 0;   // when the row was last written, ms since 1970 (UTC)
  CString filename;          // the file's name in "FilesCache"
  CString url;               // exactly as requested
};

// What a lookup or a store answers.
struct CFileCacheInfo {
  CString url;
  CString path;  // root\FilesCache\filename
  CString filename;
  std::int64_t srcmodify_time = 0;
  std::int64_t dbupdate_time = 0;
};

// Collects every row of a query over the table's columns, in the table's order.
class CFileCacheFindSQLCallBack : public CVekExecuteSQLCallback {
public:
  bool OnRow(sqlite3_stmt* statement) override;
  std::vector<CFileCacheRecord> m_records;
};

// The index, opened by one operation of the manager and closed before that operation returns.
// Every call other than Open answers false (or 0) while it is not open.
class CFileCacheDB {
public:
  static constexpr const char* kTable = "filecache";

  CFileCacheDB() = default;
  virtual ~CFileCacheDB() = default;

  // Opens (or creates) root\FDB; `created` tells that the table had to be made.
  [[nodiscard]] bool Open(const CString& root, bool& created);
  void Close();
  bool IsOpen() const { return m_open; }

  [[nodiscard]] bool CreateTable();
  // Drops the table and makes it anew.
  bool Reset();
  [[nodiscard]] bool FindByUrl(const CString& url, CFileCacheRecord& record);
  // A URL already indexed is updated instead. Runs under the manager's lock (a store), so the id
  // is taken from the table at that moment. The row's fileid, 0 on failure.
  [[nodiscard]] std::uint64_t Insert(const CFileCacheRecord& record);
  // The record's fileid, 0 on failure.
  [[nodiscard]] std::uint64_t Update(const CFileCacheRecord& record);
  [[nodiscard]] bool Delete(std::uint64_t fileid);

private:
  // `made` tells whether this connection made the table (not another one just before it).
  bool CreateTable(bool& made);
  // The largest fileid of the table, or 1 for an empty table.
  bool ReadLastFileId();

  CCriticalSection m_lock;
  CSQLiteDatabase m_db;
  bool m_open = false;
  std::uint64_t m_nextFileId = 0;
  CString m_root;
};

// Held by a shared pointer, so that a download thread still running at exit keeps what it uses.
class CFileCacheMgr : public CTVekSingletonPtr<CFileCacheMgr>, public boost::enable_shared_from_this<CFileCacheMgr> {
public:
  static constexpr const wchar_t* kFolder = L"FilesCache";
  static constexpr const wchar_t* kExtension = L".cf";

  // An empty text changes nothing. Until a root is set every operation fails.
  void SetRoot(const CString& root);
  CString GetRoot() const;

  // The file of the URL, when it is indexed and still on disk. A lost index is made anew and the
  // files it no longer knows are deleted; a row whose file vanished is removed.
  bool Lookup(const CString& url, CFileCacheInfo& info);
  // Writes the bytes as the URL's file and indexes it with the download time `srcTime`.
  bool Store(const BYTE* data, std::uint32_t size, const CString& url, std::int64_t srcTime, CFileCacheInfo& info);
  // Deletes every cached file and empties the index.
  void Clear();
  // Every ".cf" file in the root and below it, then every folder below the root left empty.
  void DeleteCacheFiles();

private:
  CString FolderOf(const CString& root) const;

  mutable CCriticalSection m_lock;  // the root, the name counter, and one store's name, file and row
  CString m_root;
  std::uint64_t m_nameCounter = 0;
};

}  // namespace Vekra
