// Whether an SQLite file of ours is damaged, for the hives and the caches' indexes alike.
#pragma once

#include <sqlite3.h>

namespace plat {

// True when SQLite finds the open file is no database or its pages do not hold together. A file
// that is only busy (another connection writing) is not damaged.
bool IsDamagedDatabase(sqlite3* db);

}  // namespace plat
