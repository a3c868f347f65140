// The one thin layer through which the disk caches reach their SQLite index: a connection, an SQL
// text built with SQLite's own formatting, and row callbacks.
//
// Texts cross into SQLite in the ANSI code page (UTF-8 here), so what the program stores comes back
// unchanged. The wrapper has no lock: its owners serialise their calls. A database that another
// connection holds busy is waited for, up to about 13.3 s per statement, then the call fails.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <utility>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

class CSQLiteQuery {
public:
  CSQLiteQuery() = default;
  ~CSQLiteQuery();
  CSQLiteQuery(const CSQLiteQuery&) = delete;
  CSQLiteQuery& operator=(const CSQLiteQuery&) = delete;
  CSQLiteQuery(CSQLiteQuery&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
  CSQLiteQuery& operator=(CSQLiteQuery&& other) noexcept;

  // SQLite's own conversions: "%q" doubles single quotes, "%Q" also adds the enclosing quotes and
  // gives NULL for a null text. Every text that comes from outside goes through one of them.
  void Format(const char* format, ...);
  // Null while empty.
  const char* GetText() const { return m_text; }

private:
  char* m_text = nullptr;
};

class CVekExecuteSQLCallback {
public:
  CVekExecuteSQLCallback() = default;
  virtual ~CVekExecuteSQLCallback() = default;
  CVekExecuteSQLCallback(const CVekExecuteSQLCallback&) = delete;
  CVekExecuteSQLCallback& operator=(const CVekExecuteSQLCallback&) = delete;

  // One row: the base keeps the statement for the column readers. False ends the query, which
  // then still succeeds.
  virtual bool OnRow(sqlite3_stmt* statement);

  // Inside OnRow only: false without a current row or for a column past the row's last.
  bool GetInt(UINT column, std::int32_t& value) const;
  bool GetInt64(UINT column, std::int64_t& value) const;
  // A NULL column gives the empty text.
  bool GetText(UINT column, CString& value) const;

private:
  friend class CSQLiteDatabase;
  bool HasColumn(UINT column) const;
  // The column readers end with the query.
  void EndRows() {
    m_statement = nullptr;
    m_columnCount = 0;
  }

  int m_columnCount = 0;
  sqlite3_stmt* m_statement = nullptr;
};

// Keeps column 0 of the last row as a 64-bit number.
class CVekExecuteSQLCallbackCount : public CVekExecuteSQLCallback {
public:
  bool OnRow(sqlite3_stmt* statement) override;
  std::int64_t Count = 0;
};

class CSQLiteDatabase {
public:
  CSQLiteDatabase() = default;
  ~CSQLiteDatabase();
  CSQLiteDatabase(const CSQLiteDatabase&) = delete;
  CSQLiteDatabase& operator=(const CSQLiteDatabase&) = delete;

  // Closes an open connection first, then opens (or creates) the file. False leaves it closed.
  [[nodiscard]] bool Open(const CString& path);
  void Close();
  bool IsOpen() const { return m_db != nullptr; }
  const CString& GetPath() const { return m_path; }

  // Runs every statement of the text; true when all succeeded. False while closed.
  [[nodiscard]] bool Exec(const CSQLiteQuery& sql);
  // Steps one statement, calling OnRow for each row. False while closed, for a text with no
  // statement, or on any error.
  [[nodiscard]] bool Query(const CSQLiteQuery& sql, CVekExecuteSQLCallback& callback);
  // Column 0 of the last row (0 without a row); `count` is unchanged on failure.
  [[nodiscard]] bool QueryCount(const CSQLiteQuery& sql, std::int64_t& count);
  bool TableExists(const char* name);
  // The open file is no database or its pages do not hold together (a busy one is not damaged).
  bool IsDamaged() const;

private:
  sqlite3* m_db = nullptr;
  CString m_path;
};
