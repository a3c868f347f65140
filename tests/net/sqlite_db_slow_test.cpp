#include <gtest/gtest.h>

#include "net/sqlite_db.h"
#include "tests/support/test_support.h"

namespace {

CSQLiteQuery Sql(const char* text) {
  CSQLiteQuery query;
  query.Format("%s", text);
  return query;
}

// The whole busy budget on the real clock: about 13 s of sleeping before the query gives up.
TEST(SQLiteDatabaseSlow, QueryFailsWhileAnotherConnectionKeepsTheFileLocked) {
  vektest::TempDir dir;
  const CString path((dir / "index.db").string().c_str());
  CSQLiteDatabase db;
  CSQLiteDatabase holder;
  ASSERT_TRUE(db.Open(path));
  ASSERT_TRUE(db.Exec(Sql("create table t(a); insert into t values(1);")));
  ASSERT_TRUE(holder.Open(path));
  ASSERT_TRUE(holder.Exec(Sql("begin exclusive; insert into t values(2);")));

  std::int64_t count = -1;
  EXPECT_FALSE(db.QueryCount(Sql("select count(*) from t"), count));
  EXPECT_EQ(count, -1);

  ASSERT_TRUE(holder.Exec(Sql("commit;")));
  EXPECT_TRUE(db.QueryCount(Sql("select count(*) from t"), count));
  EXPECT_EQ(count, 2);
}

}  // namespace
