/*
 * Runs SQLite's own check on an open database and turns its first row or error code into a yes or
 * no.
 */
#include "platform/registry/sqlite_check.h"

#include <string_view>

namespace plat {

bool IsDamagedDatabase(sqlite3* db) {
  sqlite3_stmt* check = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1);", -1, &check, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(check);
  bool damaged = false;
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    damaged = text == nullptr || std::string_view(text) != "ok";
  } else {
    // The low byte drops the extended part, so 267 (1 * 256 + 11) counts as SQLITE_CORRUPT.
    damaged = (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
  }
  sqlite3_finalize(check);
  return damaged;
}

}  // namespace plat
