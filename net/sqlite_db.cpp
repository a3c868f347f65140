#include "net/sqlite_db.h"

#include <cstdarg>
#include <string>

#include "platform/fs/fs.h"
#include "platform/registry/sqlite_check.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"

namespace {

// The busy budget of one statement: sleeps of 10, 20, ... 510 ms, then the statement fails.
class BusyWait {
public:
  // False once the budget is spent.
  bool Wait() {
    if (m_waited > kLimitMs) return false;
    m_waited += kStepMs;
    plat::Sleep(m_waited);
    return true;
  }

private:
  static constexpr DWORD kStepMs = 10;
  static constexpr DWORD kLimitMs = 500;
  DWORD m_waited = 0;
};

// SQLite reads the schema while preparing, so a busy file is met here as well as in a step.
int Prepare(sqlite3* db, const char* text, sqlite3_stmt** statement, const char** tail, BusyWait& busy) {
  for (;;) {
    const int rc = sqlite3_prepare_v2(db, text, -1, statement, tail);
    if (rc != SQLITE_BUSY || !busy.Wait()) return rc;
  }
}

// Steps a statement to its end; false on an error or a busy budget spent.
bool Step(sqlite3_stmt* statement, CVekExecuteSQLCallback* callback, BusyWait& busy) {
  for (;;) {
    switch (sqlite3_step(statement)) {
      case SQLITE_BUSY:
        if (!busy.Wait()) return false;
        break;
      case SQLITE_ROW:
        if (callback && !callback->OnRow(statement)) return true;
        break;
      case SQLITE_DONE:
        return true;
      default:
        return false;
    }
  }
}

}  // namespace

CSQLiteQuery::~CSQLiteQuery() { sqlite3_free(m_text); }

CSQLiteQuery& CSQLiteQuery::operator=(CSQLiteQuery&& other) noexcept {
  if (this != &other) {
    sqlite3_free(m_text);
    m_text = std::exchange(other.m_text, nullptr);
  }
  return *this;
}

void CSQLiteQuery::Format(const char* format, ...) {
  sqlite3_free(m_text);
  va_list args;
  va_start(args, format);
  m_text = sqlite3_vmprintf(format, args);
  va_end(args);
}

bool CVekExecuteSQLCallback::OnRow(sqlite3_stmt* statement) {
  m_statement = statement;
  m_columnCount = sqlite3_column_count(statement);
  return true;
}

bool CVekExecuteSQLCallback::HasColumn(UINT column) const {
  return m_statement && column < static_cast<UINT>(m_columnCount);
}

bool CVekExecuteSQLCallback::GetInt(UINT column, std::int32_t& value) const {
  if (!HasColumn(column)) return false;
  value = sqlite3_column_int(m_statement, static_cast<int>(column));
  return true;
}

bool CVekExecuteSQLCallback::GetInt64(UINT column, std::int64_t& value) const {
  if (!HasColumn(column)) return false;
  value = sqlite3_column_int64(m_statement, static_cast<int>(column));
  return true;
}

bool CVekExecuteSQLCallback::GetText(UINT column, CString& value) const {
  if (!HasColumn(column)) return false;
  const unsigned char* text = sqlite3_column_text(m_statement, static_cast<int>(column));
  value = text ? CString(plat::Utf8ToWide(reinterpret_cast<const char*>(text))) : CString();
  return true;
}

bool CVekExecuteSQLCallbackCount::OnRow(sqlite3_stmt* statement) {
  CVekExecuteSQLCallback::OnRow(statement);
  std::int64_t value = 0;
  if (GetInt64(0, value)) Count = value;
  return true;
}

CSQLiteDatabase::~CSQLiteDatabase() { Close(); }

bool CSQLiteDatabase::Open(const CString& path) {
  Close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open(plat::NativePath(path.str()).c_str(), &db);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);  // a half-open handle still holds memory
    return false;
  }
  m_db = db;
  m_path = path;
  return true;
}

void CSQLiteDatabase::Close() {
  if (!m_db) return;
  sqlite3_close(m_db);
  m_db = nullptr;
  m_path.Empty();
}

bool CSQLiteDatabase::Exec(const CSQLiteQuery& sql) {
  if (!m_db || !sql.GetText()) return false;
  // Statement by statement, so that each waits out a busy database as a query does: a cache
  // store must not fail only because another thread was reading the index at that moment.
  const char* rest = sql.GetText();
  while (*rest) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    BusyWait busy;
    if (Prepare(m_db, rest, &statement, &tail, busy) != SQLITE_OK) {
      sqlite3_finalize(statement);
      return false;
    }
    rest = tail;
    if (!statement) continue;  // white space or a comment
    const bool stepped = Step(statement, nullptr, busy);
    if (sqlite3_finalize(statement) != SQLITE_OK || !stepped) return false;
  }
  return true;
}

bool CSQLiteDatabase::Query(const CSQLiteQuery& sql, CVekExecuteSQLCallback& callback) {
  if (!m_db || !sql.GetText()) return false;
  sqlite3_stmt* statement = nullptr;
  BusyWait busy;
  if (Prepare(m_db, sql.GetText(), &statement, nullptr, busy) != SQLITE_OK || !statement) {
    sqlite3_finalize(statement);
    return false;
  }
  const bool stepped = Step(statement, &callback, busy);
  callback.EndRows();
  return sqlite3_finalize(statement) == SQLITE_OK && stepped;
}

bool CSQLiteDatabase::QueryCount(const CSQLiteQuery& sql, std::int64_t& count) {
  CVekExecuteSQLCallbackCount callback;
  if (!Query(sql, callback)) return false;
  count = callback.Count;
  return true;
}

bool CSQLiteDatabase::TableExists(const char* name) {
  CSQLiteQuery sql;
  sql.Format("select count(*) from sqlite_master where type='table' and name='%q'", name);
  std::int64_t count = 0;
  return QueryCount(sql, count) && count > 0;
}

bool CSQLiteDatabase::IsDamaged() const { return m_db && plat::IsDamagedDatabase(m_db); }
