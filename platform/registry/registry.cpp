/*
 * Keeps a Windows-style registry in SQLite, one database file per hive, with a table of key paths
 * and a table of values. RegKey holds just a hive and a normalised path; its calls go through
 * WithHive, which locks the hive, opens its connection when needed and wraps a write in a
 * transaction. RegTransaction holds the same lock and raises depth, so that writes made meanwhile
 * on its thread join its transaction. Keys are looked up anew on use, because another process may
 * have removed them.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/fs/fs.h"
#include "platform/fs/set_aside.h"
#include "platform/registry/sqlite_check.h"
#include "platform/text/convert.h"

namespace plat {
namespace {

// How long a call waits for another process's transaction on the same hive before it gives up.
constexpr int kBusyTimeoutMs = 5000;

// Run at every open, so each statement must be harmless when repeated. NOCASE folds ASCII letters
// only. The data column has no declared type, so SQLite keeps a value in the form it was bound,
// which Decode relies on. The last line stores the root key, whose path is empty.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_key(path TEXT PRIMARY KEY COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS reg_value("
    "  key TEXT NOT NULL COLLATE NOCASE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data,"
    "  PRIMARY KEY(key, name));"
    "INSERT OR IGNORE INTO reg_key(path) VALUES('');";

// The connection of one hive and its transaction state, all guarded by mutex. The mutex is
// recursive because a thread inside a RegTransaction locks it again with every RegKey call.
struct HiveDb {
  std::recursive_mutex mutex;
  std::filesystem::path file;
  sqlite3* db = nullptr;
  int depth = 0;         // nesting of RegTransaction
  bool doomed = false;   // an inner transaction ended without Commit
};

// Never destroyed: a singleton's destructor may still save settings during the static destructors.
HiveDb& Db(Hive hive) {
  // The cast value of a Hive is the index, so it must stay within 0..2.
  static HiveDb* const dbs = new HiveDb[3];
  return dbs[static_cast<int>(hive)];
}

DWORD FromSqlite(int rc) {
  // The low byte holds the primary code, so extended codes fall into the same cases:
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF = 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return ERROR_BADDB;
    default:
      return ERROR_WRITE_FAULT;
  }
}

// One prepared statement that remembers its first error. Once m_rc is set, later binds and steps
// do nothing but keep it, so callers can chain binds and check only the result of Step or Run.
class Stmt {
public:
  Stmt(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
  ~Stmt() { sqlite3_finalize(m_stmt); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return m_rc == SQLITE_OK; }
  DWORD error() const { return FromSqlite(m_rc); }
  Stmt& Text(int i, std::wstring_view s) {
    const std::string utf8 = WideToUtf8(s);
    // SQLITE_TRANSIENT makes SQLite take its own copy, as utf8 dies when this method returns. An
    // empty text binds as '' and not as NULL, which the root key's path needs.
    if (m_rc == SQLITE_OK)
      m_rc = sqlite3_bind_text(m_stmt, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Int(int i, sqlite3_int64 v) {
    if (m_rc == SQLITE_OK) m_rc = sqlite3_bind_int64(m_stmt, i, v);
    return *this;
  }
  Stmt& Blob(int i, std::span<const BYTE> b) {
    // A zero-length blob still has to be a blob, not NULL.
    const void* data = b.empty() ? static_cast<const void*>("") : b.data();
    if (m_rc == SQLITE_OK) m_rc = sqlite3_bind_blob64(m_stmt, i, data, b.size(), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() {
    if (m_rc != SQLITE_OK) return m_rc;
    const int rc = sqlite3_step(m_stmt);
    // ROW and DONE are not kept in m_rc, because any value but SQLITE_OK there would block the
    // next bind or step.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) m_rc = rc;
    return rc;
  }
  DWORD Run() {
    const int rc = Step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : FromSqlite(rc);
  }
  sqlite3_stmt* get() const { return m_stmt; }

private:
  sqlite3_stmt* m_stmt = nullptr;
  int m_rc = SQLITE_OK;
};

DWORD Exec(sqlite3* db, const char* sql) { return FromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

// The hive file is made by us with mode 0600 before SQLite sees it; SQLite gives its journal the
// same mode.
DWORD PrepareFile(const std::filesystem::path& file) {
  if (file.empty()) return ERROR_PATH_NOT_FOUND;
  if (::mkdir(file.parent_path().c_str(), 0700) != 0 && errno != EEXIST) return ERROR_PATH_NOT_FOUND;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  struct stat st {};
  DWORD result = ERROR_SUCCESS;
  // The 0600 given to open counts only for a new file. An existing one with wider rights, say 0644
  // (0644 & 0077 = 044), is narrowed to 0600 here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    result = ERROR_ACCESS_DENIED;
  else if ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0)
    result = ERROR_ACCESS_DENIED;
  ::close(fd);
  return result;
}

void CloseDb(HiveDb& d) {
  if (d.db) sqlite3_close_v2(d.db);
  d.db = nullptr;
  d.file.clear();
}

// Opens the file and makes sure of its tables; ERROR_BADDB for a damaged file.
DWORD OpenHiveFile(const std::filesystem::path& file, sqlite3*& out) {
  if (const DWORD e = PrepareFile(file)) return e;
  sqlite3* db = nullptr;
  // SQLITE_OPEN_CREATE is left out on purpose: PrepareFile has made the file, with the right mode.
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed; closing
    // null does nothing.
    sqlite3_close_v2(db);
    return FromSqlite(rc);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // secure_delete: a replaced value (a password's old form, say) is overwritten, not just freed.
  // The rollback journal lives only during a commit; a write-ahead log would keep old pages.
  DWORD e = IsDamagedDatabase(db) ? ERROR_BADDB : Exec(db, "PRAGMA secure_delete=ON; PRAGMA journal_mode=DELETE;");
  // IMMEDIATE takes the write lock at once, so two processes that set up the same file go one
  // after the other.
  if (!e) e = Exec(db, "BEGIN IMMEDIATE;");
  if (!e) {
    e = Exec(db, kSchema);
    if (!e) e = Exec(db, "COMMIT;");
    if (e) Exec(db, "ROLLBACK;");
  }
  if (e) {
    sqlite3_close_v2(db);
    return e;
  }
  out = db;
  return ERROR_SUCCESS;
}

// Opens (or reopens, when VEK_HOME moved) the hive's connection. Caller holds the hive's mutex. A
// damaged hive is set aside and begun anew, so the user's settings are saved again from now on.
DWORD EnsureOpen(HiveDb& d, Hive hive) {
  const std::filesystem::path file = HiveFile(hive);
  // While a transaction is open the connection is kept even if the path has changed, since closing
  // it would lose the work not yet committed.
  if (d.db && (d.file == file || d.depth > 0)) return ERROR_SUCCESS;
  CloseDb(d);
  sqlite3* db = nullptr;
  DWORD e = OpenHiveFile(file, db);
  // Tried once more, and only if the damaged file could be moved away. After any failure d.db
  // stays null, so the next call tries to open again.
  if (e == ERROR_BADDB && SetAsideDamagedFile(file)) e = OpenHiveFile(file, db);
  if (e) return e;
  d.db = db;
  d.file = file;
  return ERROR_SUCCESS;
}

// Runs `body(db)` on the hive under its lock; a write runs in a transaction of its own unless a
// RegTransaction is open.
template <typename F>
DWORD WithHive(Hive hive, bool write, F&& body) {
  HiveDb& d = Db(hive);
  std::scoped_lock lock(d.mutex);
  if (const DWORD e = EnsureOpen(d, hive)) return e;
  // Inside a RegTransaction the body's changes are neither committed nor rolled back here; that is
  // left to the outermost transaction.
  if (!write || d.depth > 0) return body(d.db);
  if (const DWORD e = Exec(d.db, "BEGIN IMMEDIATE;")) return e;
  DWORD e = body(d.db);
  if (!e) e = Exec(d.db, "COMMIT;");
  // Autocommit is off while a transaction is open. SQLite may have rolled back by itself after
  // some errors, and then there is nothing left to undo.
  if (e && !sqlite3_get_autocommit(d.db)) Exec(d.db, "ROLLBACK;");
  return e;
}

// Key paths are stored without leading or trailing separators; an empty segment is invalid.
std::optional<std::wstring> NormalizePath(std::wstring_view path) {
  while (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
  // "\Software\App\" has become "Software\App" by now, while two separators in a row in the middle
  // are refused. A path of separators alone becomes empty, which is the root.
  if (path.find(L"\\\\") != std::wstring_view::npos) return std::nullopt;
  return std::wstring(path);
}

// The column's NOCASE collation makes the match ignore ASCII case. A missing key gives
// ERROR_FILE_NOT_FOUND, which callers holding an open key turn into ERROR_KEY_DELETED.
DWORD KeyExists(sqlite3* db, const std::wstring& path) {
  Stmt s(db, "SELECT 1 FROM reg_key WHERE path = ?1");
  s.Text(1, path);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(rc);
}

// The size in bytes as UTF-16 with its terminator, whatever the stored form: "abc" gives 3 * 2 + 2
// = 8.
DWORD Utf16Size(std::wstring_view text) { return static_cast<DWORD>(WideToUtf16(text).size() * 2 + 2); }

// One stored value, read back into its typed form.
struct Stored {
  DWORD type = REG_NONE;
  ULONGLONG number = 0;
  std::wstring text;
  std::vector<BYTE> bytes;
  DWORD size = 0;
};

// A row whose data does not fit its type was not written by us: the hive is damaged.
DWORD Decode(sqlite3_stmt* row, Stored& out) {
  const sqlite3_int64 type = sqlite3_column_int64(row, 0);
  // Read before the value itself, because SQLite's getters may convert a column, after which its
  // type is no longer defined.
  const int kind = sqlite3_column_type(row, 1);
  out.type = static_cast<DWORD>(type);
  switch (type) {
    case REG_DWORD: {
      const sqlite3_int64 v = sqlite3_column_int64(row, 1);
      if (kind != SQLITE_INTEGER || v < 0 || v > 0xFFFFFFFFll) return ERROR_BADDB;
      out.number = static_cast<ULONGLONG>(v);
      out.size = 4;
      return ERROR_SUCCESS;
    }
    case REG_QWORD:
      if (kind != SQLITE_INTEGER) return ERROR_BADDB;
      // The cast undoes the one in SetQword: 0xFFFFFFFFFFFFFFFF is stored as -1 and comes back
      // unchanged.
      out.number = static_cast<ULONGLONG>(sqlite3_column_int64(row, 1));
      out.size = 8;
      return ERROR_SUCCESS;
    case REG_SZ:
    case REG_EXPAND_SZ: {
      if (kind != SQLITE_TEXT) return ERROR_BADDB;
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
      // The length comes from SQLite and not from a terminator, so text with an embedded zero
      // character is read whole.
      out.text = Utf8ToWide(std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(row, 1))));
      out.size = Utf16Size(out.text);
      return ERROR_SUCCESS;
    }
    case REG_BINARY: {
      if (kind != SQLITE_BLOB) return ERROR_BADDB;
      const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(row, 1));
      // For an empty blob SQLite returns a null pointer and a length of 0, which makes an empty
      // range.
      out.bytes.assign(p, p + sqlite3_column_bytes(row, 1));
      out.size = static_cast<DWORD>(out.bytes.size());
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_BADDB;
  }
}

DWORD ReadValue(Hive hive, const std::wstring& key, std::wstring_view name, Stored& out) {
  return WithHive(hive, false, [&](sqlite3* db) -> DWORD {
    Stmt s(db, "SELECT type, data FROM reg_value WHERE key = ?1 AND name = ?2");
    s.Text(1, key).Text(2, name);
    const int rc = s.Step();
    if (rc == SQLITE_ROW) return Decode(s.get(), out);
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    // Tell a missing value from a key that another process removed.
    const DWORD k = KeyExists(db, key);
    return k == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : (k ? k : ERROR_FILE_NOT_FOUND);
  });
}

// Stores one value; `bind` binds the data as parameter 4.
template <typename Bind>
DWORD WriteValue(Hive hive, const std::wstring& key, std::wstring_view name, DWORD type, Bind&& bind) {
  return WithHive(hive, true, [&](sqlite3* db) -> DWORD {
    // Checked in the same transaction as the insert, so the key cannot vanish in between. The
    // schema has no foreign key; this check is what keeps a value from being stored under a
    // missing key.
    const DWORD k = KeyExists(db, key);
    if (k) return k == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : k;
    // REPLACE drops the whole old row, so a value may change its type, and a name that differs
    // only in ASCII case takes the old one's place.
    Stmt s(db, "INSERT OR REPLACE INTO reg_value(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    s.Text(1, key).Text(2, name).Int(3, type);
    bind(s);
    return s.Run();
  });
}

}  // namespace

std::optional<Hive> HiveOf(HKEY handle) {
  if (handle == HKEY_CURRENT_USER) return Hive::CurrentUser;
  if (handle == HKEY_LOCAL_MACHINE) return Hive::LocalMachine;
  if (handle == HKEY_CLASSES_ROOT) return Hive::ClassesRoot;
  return std::nullopt;
}

std::filesystem::path HiveFile(Hive hive) {
  const std::wstring root = VekHome();
  // The empty path travels on to PrepareFile, which answers ERROR_PATH_NOT_FOUND.
  if (root.empty()) return {};
  const char* name = hive == Hive::CurrentUser    ? "current_user.db"
                     : hive == Hive::LocalMachine ? "local_machine.db"
                                                  : "classes_root.db";
  return std::filesystem::path(WideToUtf8(root)) / "registry" / name;
}

DWORD RegKey::Open(Hive hive, std::wstring_view path) {
  // Cleared first, so a failed Open leaves the object closed even if it was open on another key
  // before.
  m_open = false;
  const auto normal = NormalizePath(path);
  if (!normal) return ERROR_INVALID_PARAMETER;
  const DWORD e = WithHive(hive, false, [&](sqlite3* db) { return KeyExists(db, *normal); });
  if (e) return e;
  m_hive = hive;
  m_path = *normal;
  m_open = true;
  return ERROR_SUCCESS;
}

DWORD RegKey::Create(Hive hive, std::wstring_view path) {
  m_open = false;
  const auto normal = NormalizePath(path);
  if (!normal) return ERROR_INVALID_PARAMETER;
  const DWORD e = WithHive(hive, true, [&](sqlite3* db) -> DWORD {
    Stmt s(db, "INSERT OR IGNORE INTO reg_key(path) VALUES(?1)");
    if (!s.ok()) return s.error();
    // Stores the key and its parents, which EnumSubkeys counts on. For "A\B\C" end becomes 1, 3
    // and npos, giving "A", "A\B" and the whole path. The search can start at 1 because a
    // normalised path has no leading separator.
    for (std::size_t end = 0; end != std::wstring::npos;) {
      end = normal->find(L'\\', end + 1);
      // A statement that has been stepped refuses new bindings until it is reset.
      sqlite3_reset(s.get());
      s.Text(1, std::wstring_view(*normal).substr(0, end));
      if (const DWORD w = s.Run()) return w;
    }
    return ERROR_SUCCESS;
  });
  if (e) return e;
  m_hive = hive;
  m_path = *normal;
  m_open = true;
  return ERROR_SUCCESS;
}

// Works for values of every known type, and the outputs are written only on success.
DWORD RegKey::QueryInfo(std::wstring_view name, DWORD& type, DWORD& size) const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  Stored v;
  if (const DWORD e = ReadValue(m_hive, m_path, name, v)) return e;
  type = v.type;
  size = v.size;
  return ERROR_SUCCESS;
}

DWORD RegKey::QueryDword(std::wstring_view name, DWORD& value) const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  Stored v;
  if (const DWORD e = ReadValue(m_hive, m_path, name, v)) return e;
  // Types are not converted: a stored QWORD of 5 is refused here, though it would fit.
  if (v.type != REG_DWORD) return ERROR_UNSUPPORTED_TYPE;
  value = static_cast<DWORD>(v.number);
  return ERROR_SUCCESS;
}

DWORD RegKey::QueryQword(std::wstring_view name, ULONGLONG& value) const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  Stored v;
  if (const DWORD e = ReadValue(m_hive, m_path, name, v)) return e;
  if (v.type != REG_QWORD) return ERROR_UNSUPPORTED_TYPE;
  value = v.number;
  return ERROR_SUCCESS;
}

DWORD RegKey::QueryString(std::wstring_view name, std::wstring& value, DWORD maxBytes, DWORD* type) const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  Stored v;
  if (const DWORD e = ReadValue(m_hive, m_path, name, v)) return e;
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
  // The limit includes the terminator, so "abc" needs a maxBytes of at least 8. Nothing is written
  // to value or type when it is exceeded.
  if (v.size > maxBytes) return ERROR_MORE_DATA;
  value = std::move(v.text);
  if (type) *type = v.type;
  return ERROR_SUCCESS;
}

DWORD RegKey::QueryBinary(std::wstring_view name, std::vector<BYTE>& value, DWORD maxBytes) const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  Stored v;
  if (const DWORD e = ReadValue(m_hive, m_path, name, v)) return e;
  if (v.type != REG_BINARY) return ERROR_UNSUPPORTED_TYPE;
  // The limit is the plain byte count here, without a terminator.
  if (v.size > maxBytes) return ERROR_MORE_DATA;
  value = std::move(v.bytes);
  return ERROR_SUCCESS;
}

DWORD RegKey::SetDword(std::wstring_view name, DWORD value) {
  if (!m_open) return ERROR_INVALID_HANDLE;
  return WriteValue(m_hive, m_path, name, REG_DWORD, [&](Stmt& s) { s.Int(4, value); });
}

DWORD RegKey::SetQword(std::wstring_view name, ULONGLONG value) {
  if (!m_open) return ERROR_INVALID_HANDLE;
  return WriteValue(m_hive, m_path, name, REG_QWORD,
                    [&](Stmt& s) { s.Int(4, static_cast<sqlite3_int64>(value)); });
}

DWORD RegKey::SetString(std::wstring_view name, std::wstring_view value, DWORD type) {
  if (!m_open) return ERROR_INVALID_HANDLE;
  // Other types would be stored as text that Decode then reports as damage.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
  return WriteValue(m_hive, m_path, name, type, [&](Stmt& s) { s.Text(4, value); });
}

DWORD RegKey::SetBinary(std::wstring_view name, std::span<const BYTE> value) {
  if (!m_open) return ERROR_INVALID_HANDLE;
  return WriteValue(m_hive, m_path, name, REG_BINARY, [&](Stmt& s) { s.Blob(4, value); });
}

DWORD RegKey::DeleteValue(std::wstring_view name) {
  if (!m_open) return ERROR_INVALID_HANDLE;
  return WithHive(m_hive, true, [&](sqlite3* db) -> DWORD {
    Stmt s(db, "DELETE FROM reg_value WHERE key = ?1 AND name = ?2");
    s.Text(1, m_path).Text(2, name);
    if (const DWORD e = s.Run()) return e;
    // A DELETE that matches nothing still succeeds in SQLite, so the row count tells. The key is
    // not looked up, so a removed key also gives ERROR_FILE_NOT_FOUND.
    return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

DWORD RegKey::EnumValues(std::vector<RegValueInfo>& values) const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  values.clear();
  return WithHive(m_hive, false, [&](sqlite3* db) -> DWORD {
    if (const DWORD k = KeyExists(db, m_path)) return k == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : k;
    // type and data must stay columns 0 and 1, where Decode expects them; the name follows as
    // column 2.
    Stmt s(db, "SELECT type, data, name FROM reg_value WHERE key = ?1 ORDER BY name");
    s.Text(1, m_path);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      Stored v;
      // A bad row ends the listing; the entries before it stay in values.
      if (const DWORD e = Decode(s.get(), v)) return e;
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2));
      const auto length = static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 2));
      values.push_back({Utf8ToWide(std::string_view(name, length)), v.type, v.size});
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
  });
}

DWORD RegKey::EnumSubkeys(std::vector<std::wstring>& names) const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  names.clear();
  return WithHive(m_hive, false, [&](sqlite3* db) -> DWORD {
    if (const DWORD k = KeyExists(db, m_path)) return k == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : k;
    // Every key's parents are stored too, so the direct children are the paths one separator
    // below this one; the root's children are the paths without a separator.
    Stmt s(db,
           "SELECT rest FROM (SELECT CASE WHEN ?1 = '' THEN path ELSE substr(path, length(?1) + 2) END AS rest"
           "  FROM reg_key WHERE path <> '' AND"
           "  (?1 = '' OR substr(path, 1, length(?1) + 1) = (?1 || '\\') COLLATE NOCASE))"
           " WHERE instr(rest, '\\') = 0 ORDER BY rest COLLATE NOCASE");
    // With "A" as ?1, "A\B" passes the prefix test and leaves "B", which is listed; "A\B\C" leaves
    // "B\C" and is dropped for its separator; "AB" fails the prefix test.
    s.Text(1, m_path);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
      const auto length = static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0));
      names.push_back(Utf8ToWide(std::string_view(name, length)));
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
  });
}

DWORD RegKey::Flush() const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  // Writes outside a RegTransaction are committed before their call returns, so nothing waits to
  // be pushed out. What remains is to check that the key still exists.
  const DWORD e = WithHive(m_hive, false, [&](sqlite3* db) { return KeyExists(db, m_path); });
  return e == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : e;
}

namespace {

// Runs `work` on the writable hive with the existing key's normalised path; the root is refused.
template <typename Work>
DWORD OnExistingKey(Hive hive, std::wstring_view path, Work work) {
  const auto normal = NormalizePath(path);
  if (!normal) return ERROR_INVALID_PARAMETER;
  // Keeps the root row in place, which lookups of the empty path depend on.
  if (normal->empty()) return ERROR_ACCESS_DENIED;
  return WithHive(hive, true, [&](sqlite3* db) -> DWORD {
    if (const DWORD k = KeyExists(db, *normal)) return k;
    return work(db, *normal);
  });
}

}  // namespace

DWORD RegDeleteTree(Hive hive, std::wstring_view path) {
  return OnExistingKey(hive, path, [](sqlite3* db, const std::wstring& key) -> DWORD {
    // The key itself and everything whose path continues it after a separator.
    static constexpr const char* kSql[] = {
        "DELETE FROM reg_value WHERE key = ?1 OR substr(key, 1, length(?1) + 1) = (?1 || '\\') COLLATE NOCASE",
        "DELETE FROM reg_key WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = (?1 || '\\') COLLATE NOCASE",
    };
    // Both deletes share one transaction, so outside a RegTransaction a failure of the second also
    // brings the values back. Deleting "A" takes "A\B" along but leaves "AB" alone.
    for (const char* sql : kSql) {
      Stmt s(db, sql);
      s.Text(1, key);
      if (const DWORD e = s.Run()) return e;
    }
    return ERROR_SUCCESS;
  });
}

DWORD RegDeleteKey(Hive hive, std::wstring_view path) {
  return OnExistingKey(hive, path, [](sqlite3* db, const std::wstring& key) -> DWORD {
    Stmt children(db,
                  "SELECT 1 FROM reg_key WHERE substr(path, 1, length(?1) + 1) = (?1 || '\\') COLLATE NOCASE LIMIT 1");
    children.Text(1, key);
    const int rc = children.Step();
    // Subkeys block the deletion, whereas the key's own values do not and are removed with it.
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    for (const char* sql : {"DELETE FROM reg_value WHERE key = ?1", "DELETE FROM reg_key WHERE path = ?1"}) {
      Stmt s(db, sql);
      s.Text(1, key);
      if (const DWORD e = s.Run()) return e;
    }
    return ERROR_SUCCESS;
  });
}

// The lock comes first, as depth, doomed and the connection may be touched only under it. The same
// thread can nest further transactions on the hive.
RegTransaction::RegTransaction(Hive hive) : m_hive(hive), m_lock(Db(hive).mutex) {
  HiveDb& d = Db(hive);
  m_status = EnsureOpen(d, hive);
  // Only the outermost object begins an SQLite transaction. Taking the write lock here means that
  // waiting for another process happens before any work is done.
  if (!m_status && d.depth == 0) {
    m_status = Exec(d.db, "BEGIN IMMEDIATE;");
    d.doomed = false;
  }
  // A failed start counts as done: the destructor then leaves depth alone, and Commit returns the
  // stored status.
  if (m_status)
    m_done = true;
  else
    ++d.depth;
}

RegTransaction::~RegTransaction() {
  if (m_done) return;
  HiveDb& d = Db(m_hive);
  // An inner end without Commit cannot undo just its own part, so it dooms the whole: depth goes
  // from 2 to 1, and the outer Commit then rolls back and returns ERROR_WRITE_FAULT.
  if (--d.depth > 0)
    d.doomed = true;
  else if (!sqlite3_get_autocommit(d.db))
    Exec(d.db, "ROLLBACK;");
}

DWORD RegTransaction::Commit() {
  // A second Commit after a good start gives ERROR_INVALID_HANDLE and changes nothing.
  if (m_done) return m_status ? m_status : ERROR_INVALID_HANDLE;
  m_done = true;
  HiveDb& d = Db(m_hive);
  // For an inner transaction success means only that it agrees; the data is committed when the
  // outermost one commits.
  if (--d.depth > 0) return ERROR_SUCCESS;
  // A failed statement (a full disk, say) may have made SQLite roll back already.
  const DWORD e = d.doomed || sqlite3_get_autocommit(d.db) ? ERROR_WRITE_FAULT : Exec(d.db, "COMMIT;");
  // COMMIT can fail, for instance as busy, and leave the transaction open, which would block the
  // next BEGIN on this connection.
  if (e && !sqlite3_get_autocommit(d.db)) Exec(d.db, "ROLLBACK;");
  return e;
}

void CloseRegistryHives() {
  for (Hive hive : {Hive::ClassesRoot, Hive::CurrentUser, Hive::LocalMachine}) {
    HiveDb& d = Db(hive);
    std::scoped_lock lock(d.mutex);
    // A hive with an open transaction keeps its connection. A closed one is opened again by the
    // next call that needs it.
    if (d.depth == 0) CloseDb(d);
  }
}

}  // namespace plat
