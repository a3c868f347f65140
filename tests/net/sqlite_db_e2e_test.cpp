/*
 * Checks the SQLite wrapper on real database files: opening, table lookup, counts, row callbacks,
 * quoting and waiting for a locked file. Each test starts with a table of three rows, the last
 * with a null name. Statements go in as CSQLiteQuery texts, and Query passes the rows to a
 * callback object that reads columns from the current row. Some tests read the file back with the
 * SQLite shell, so the result does not rest on the wrapper alone. The lock tests add a second
 * connection and a clock that records sleeps.
 */
#include "net/sqlite_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/time/time.h"
#include "tests/net/sqlite_shell.h"
#include "tests/support/test_support.h"

namespace {

// The text is passed as an argument and not as the format, so a percent sign in the SQL keeps its
// meaning.
CSQLiteQuery Sql(const char* text) {
  CSQLiteQuery query;
  query.Format("%s", text);
  return query;
}

// Real time, but sleeps are only recorded; a hook may act at a given sleep.
class RecordingClock : public plat::Clock {
public:
  std::uint64_t MonotonicNanos() override { return m_real.MonotonicNanos(); }
  std::int64_t WallNanos() override { return m_real.WallNanos(); }
  std::uint64_t ProcessStartNanos() override { return m_real.ProcessStartNanos(); }
  // Returns at once, so a long wait costs no time. The sleep is recorded before the hook runs, so
  // the hook gets 1 for the first sleep.
  void Sleep(DWORD ms) override {
    sleeps.push_back(ms);
    if (onSleep) onSleep(sleeps.size());
  }
  std::vector<DWORD> sleeps;
  std::function<void(std::size_t)> onSleep;

private:
  plat::SystemClock m_real;
};

// Collects column 0 as text and stops after `stopAfter` rows.
class TextRows : public CVekExecuteSQLCallback {
public:
  explicit TextRows(std::size_t stopAfter = 1000) : m_stopAfter(stopAfter) {}
  bool OnRow(sqlite3_stmt* statement) override {
    // The base class must see the row first, because GetText reads from the statement it was given
    // there.
    CVekExecuteSQLCallback::OnRow(statement);
    CString text;
    EXPECT_TRUE(GetText(0, text));
    rows.push_back(text);
    // The row is stored before the limit is checked, so a limit of 1 delivers one row and then
    // ends the query.
    return rows.size() < m_stopAfter;
  }
  std::vector<CString> rows;

private:
  std::size_t m_stopAfter;
};

class SQLiteDatabaseTest : public ::testing::Test {
protected:
  // One Exec call runs all four statements of this text.
  void SetUp() override {
    path = CString((dir / "index.db").string().c_str());
    ASSERT_TRUE(db.Open(path));
    ASSERT_TRUE(db.Exec(Sql("create table t(id integer, name text);"
                            "insert into t values(1, 'one'); insert into t values(2, 'two');"
                            "insert into t values(3, NULL);")));
  }
  // Declared first and so destroyed last: the directory outlives the database object that has a
  // file open in it.
  vektest::TempDir dir;
  CString path;
  CSQLiteDatabase db;
};

TEST_F(SQLiteDatabaseTest, TableExistsAnswersForTablesOnly) {
  EXPECT_TRUE(db.TableExists("t"));
  EXPECT_FALSE(db.TableExists("missing"));
  ASSERT_TRUE(db.Exec(Sql("create index t_index on t(name);")));
  EXPECT_FALSE(db.TableExists("t_index"));
  // A name with a quote is still only a name.
  EXPECT_FALSE(db.TableExists("t' or '1'='1"));
  // On a closed database the answer is simply false, the same as for a missing table.
  db.Close();
  EXPECT_FALSE(db.TableExists("t"));
}

// A query that runs but finds no row sets the count to 0. A failed one, or a text without any
// statement, returns false and leaves the count alone. The value 5000000000 does not fit in 32
// bits and shows that the full width is kept.
TEST_F(SQLiteDatabaseTest, QueryCountCases) {
  struct Case {
    const char* sql;
    bool ok;
    std::int64_t count;  // what `count` holds afterwards (it starts at -7)
  } cases[] = {
      {"select count(*) from t", true, 3},
      {"select id from t order by id", true, 3},  // the last row's value stays
      {"select id from t where id > 10", true, 0},
      {"select 5000000000", true, 5000000000LL},
      {"select count(*) from missing", false, -7},
      {"select from", false, -7},
      {"", false, -7},
      {"-- only a comment", false, -7},
  };
  for (const Case& c : cases) {
    std::int64_t count = -7;
    EXPECT_EQ(db.QueryCount(Sql(c.sql), count), c.ok) << c.sql;
    EXPECT_EQ(count, c.count) << c.sql;
  }
  db.Close();
  std::int64_t count = -7;
  EXPECT_FALSE(db.QueryCount(Sql("select 1"), count));
  EXPECT_FALSE(db.Exec(Sql("select 1")));
}

// Ending early by returning false from OnRow is no error, so Query still reports success.
TEST_F(SQLiteDatabaseTest, RowCallbackAnsweringFalseEndsTheQueryWithSuccess) {
  TextRows first(1);
  EXPECT_TRUE(db.Query(Sql("select name from t order by id"), first));
  EXPECT_EQ(first.rows, std::vector<CString>{L"one"});

  TextRows all;
  EXPECT_TRUE(db.Query(Sql("select name from t order by id"), all));
  // The null name of the third row is read as an empty text, and the row is still delivered.
  EXPECT_EQ(all.rows, (std::vector<CString>{L"one", L"two", L""}));
}

TEST_F(SQLiteDatabaseTest, ColumnReadersCheckTheRow) {
  struct Probe : CVekExecuteSQLCallback {
    bool OnRow(sqlite3_stmt* statement) override {
      CVekExecuteSQLCallback::OnRow(statement);
      // A non-empty start value proves that reading a null column both succeeds and clears the
      // text.
      nullText = L"x";
      nullOk = GetText(1, nullText);
      CString unused;
      // The row has two columns, so index 2 is the first one past the end; neither read may
      // succeed.
      pastEnd = GetText(3, unused) || GetText(2, unused);
      std::int32_t narrow = 0;
      std::int64_t wide = 0;
      intOk = GetInt(0, narrow) && GetInt64(0, wide);
      id = narrow;
      return true;
    }
    CString nullText;
    bool nullOk = false, pastEnd = true, intOk = false;
    std::int32_t id = 0;
  } probe;
  ASSERT_TRUE(db.Query(Sql("select id, name from t where id = 3"), probe));
  EXPECT_TRUE(probe.nullOk);
  EXPECT_EQ(probe.nullText, L"");
  EXPECT_FALSE(probe.pastEnd);
  EXPECT_TRUE(probe.intOk);
  EXPECT_EQ(probe.id, 3);
  // Outside a row there is nothing to read.
  CString text;
  // The query has finished, so the probe no longer has a current row and must refuse the read.
  EXPECT_FALSE(probe.GetText(0, text));
}

TEST_F(SQLiteDatabaseTest, QuotedTextsRoundTripAndReachTheFileAsUtf8) {
  const CString name = L"O'Brien \u00fc\u20ac\U0001F600";
  const std::string utf8 = "O'Brien \xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
  CSQLiteQuery insert;
  // %Q adds the surrounding quotes, doubles the one inside the name, and writes NULL without
  // quotes for a null pointer.
  insert.Format("insert into t values(%d, %Q); insert into t values(%d, %Q);", 7, utf8.c_str(), 8, nullptr);
  ASSERT_TRUE(db.Exec(insert));
  CSQLiteQuery select;
  // %q only doubles inner quotes, so the surrounding ones are part of the format here.
  select.Format("select name from t where name = '%q'", utf8.c_str());
  TextRows rows;
  ASSERT_TRUE(db.Query(select, rows));
  EXPECT_EQ(rows.rows, std::vector<CString>{name});

  // Closes the file before another process reads it.
  db.Close();
  const auto shell = vektest::RunSqliteShell(
      (dir / "index.db").string(), "select id, hex(name), typeof(name) from t where id >= 7 order by id;");
  ASSERT_EQ(shell.exitCode, 0) << shell.output;
  // The hex text shows the stored bytes: 27 for the quote, then C3BC, E282AC and F09F9880 for the
  // three characters beyond ASCII. The null row has an empty hex text and the type null.
  EXPECT_EQ(shell.output, "7|4F27427269656E20C3BCE282ACF09F9880|text\n8||null\n");
}

TEST_F(SQLiteDatabaseTest, OpeningAnotherPathLeavesTheFirst) {
  const CString other((dir / "other.db").string().c_str());
  ASSERT_TRUE(db.Open(other));
  EXPECT_EQ(db.GetPath(), other);
  // The table is in the first file, so its absence shows that the object now works on the other
  // one.
  EXPECT_FALSE(db.TableExists("t"));

  // A path that cannot be opened leaves the object closed, not on the earlier file.
  EXPECT_FALSE(db.Open(CString((dir / "no" / "such" / "x.db").string().c_str())));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.GetPath(), L"");
}

// The backslash is taken as a separator and the trailing dot is dropped, so the file is found
// afterwards as FDB in the same directory.
TEST_F(SQLiteDatabaseTest, PathsTakeTheSystemsSeparatorAndTrailingDot) {
  const CString windowsForm = CString(dir.str().c_str()) + L"\\FDB.";
  CSQLiteDatabase other;
  ASSERT_TRUE(other.Open(windowsForm));
  ASSERT_TRUE(other.Exec(Sql("create table x(a);")));
  other.Close();
  const auto shell = vektest::RunSqliteShell((dir / "FDB").string(), ".tables");
  EXPECT_EQ(shell.output, "x\n");
}

// A second connection holds an exclusive lock with an uncommitted fourth row, so statements on db
// find the file busy until the holder commits.
class SQLiteBusyTest : public SQLiteDatabaseTest {
protected:
  void SetUp() override {
    SQLiteDatabaseTest::SetUp();
    ASSERT_TRUE(holder.Open(path));
    ASSERT_TRUE(holder.Exec(Sql("begin exclusive; insert into t values(9, 'nine');")));
  }
  RecordingClock clock;
  CSQLiteDatabase holder;
};

// The waits grow by 10 ms from 10 to 510, which makes 51 sleeps and 13,260 ms in all. After that
// the query fails and leaves the count untouched.
TEST_F(SQLiteBusyTest, QueryGivesUpAfterFiftyOneGrowingSleeps) {
  plat::ScopedClock scoped(clock);
  std::int64_t count = -1;
  EXPECT_FALSE(db.QueryCount(Sql("select count(*) from t"), count));
  EXPECT_EQ(count, -1);
  std::vector<DWORD> expected;
  for (DWORD ms = 10; ms <= 510; ms += 10) expected.push_back(ms);
  EXPECT_EQ(clock.sleeps, expected);
}

TEST_F(SQLiteBusyTest, StatementsGoOnOnceTheOtherConnectionLetsGo) {
  plat::ScopedClock scoped(clock);
  // The holder commits during the third sleep, so the next attempt succeeds and no fourth sleep
  // follows.
  clock.onSleep = [&](std::size_t n) {
    if (n == 3) {
      EXPECT_TRUE(holder.Exec(Sql("commit;")));
    }
  };
  std::int64_t count = 0;
  EXPECT_TRUE(db.QueryCount(Sql("select count(*) from t"), count));
  // The three rows from the setup plus the one that the holder has just committed.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(clock.sleeps, (std::vector<DWORD>{10, 20, 30}));

  // A write waits the same way.
  clock.sleeps.clear();
  ASSERT_TRUE(holder.Exec(Sql("begin exclusive;")));
  // The recorded sleeps were cleared, so the numbers start again at 1 and the lock is released in
  // the second sleep of this wait.
  clock.onSleep = [&](std::size_t n) {
    if (n == 2) {
      EXPECT_TRUE(holder.Exec(Sql("commit;")));
    }
  };
  EXPECT_TRUE(db.Exec(Sql("insert into t values(10, 'ten');")));
  EXPECT_EQ(clock.sleeps, (std::vector<DWORD>{10, 20}));
}

}  // namespace
