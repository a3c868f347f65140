/*
 * Runs the file cache on a real temporary folder and checks what it leaves on disk. Store writes
 * the bytes to a numbered .cf file in FilesCache and records it in the SQLite index FDB; Lookup
 * finds the row by URL and also needs the file to be there. The files depend on the index: if it
 * is lost, they are cleared away. The tests read the index with a separate SQLite shell, so that
 * the manager's own reading can't hide a mistake in its writing.
 */
#include "net/file_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "tests/net/sqlite_shell.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Vekra::CFileCacheInfo;
using Vekra::CFileCacheMgr;

// Start of the manual clock in milliseconds. As it moves only on request, update times can be
// compared exactly.
constexpr std::int64_t kNow = 1'700'000'000'000LL;

class FileCacheTest : public ::testing::Test {
protected:
  void SetUp() override { cache.SetRoot(Root()); }

  CString Root() const { return CString(dir.str().c_str()); }
  fs::path Index() const { return dir / "FDB"; }
  fs::path Folder() const { return dir / "FilesCache"; }
  // The default source time of 5 turns up again in the rows the tests read back.
  bool Store(const std::string& bytes, const CString& url, CFileCacheInfo& info, std::int64_t srcTime = 5) {
    return cache.Store(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), url,
                       srcTime, info);
  }
  // Returns the rows as text, with "|" between columns and a line break after each row. A failing
  // shell fails the test but still hands back its output.
  std::string Shell(const std::string& sql) const {
    const auto result = vektest::RunSqliteShell(Index().string(), sql);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
  }

  // Members are destroyed in reverse order, so the manager goes first, then the clock override,
  // and the folder last, when nothing uses it any longer.
  vektest::TempDir dir;
  plat::ManualClock clock{kNow};
  plat::ScopedClock scoped{clock};
  CFileCacheMgr cache;
};

TEST_F(FileCacheTest, FirstStoreCreatesTheIndexTheFolderAndTheFirstFile) {
  // The quote would end an SQL text too early if it weren't handled, and the u with umlaut must
  // reach the index as UTF-8, the two bytes C3 BC.
  const CString url = L"http://music.example/a'b?c=\u00fc";
  CFileCacheInfo info;
  ASSERT_TRUE(Store("tune", url, info, 1234));

  EXPECT_EQ(info.filename, L"00000001.cf");
  // The reported path is joined with backslashes, whatever the platform's own separator.
  EXPECT_EQ(info.path, Root() + L"\\FilesCache\\00000001.cf");
  EXPECT_EQ(info.url, url);
  EXPECT_EQ(info.srcmodify_time, 1234);
  EXPECT_EQ(info.dbupdate_time, kNow);
  EXPECT_EQ(vektest::ReadFile(Folder() / "00000001.cf"), "tune");

  // Row ids start at 2 while file names start at 1, so the first file belongs to id 2. Both sizes
  // are 4, the length of "tune".
  EXPECT_EQ(Shell("select fileid, filesize, datasize, srcmodify_time, dbupdate_time, filename, url from filecache;"),
            "2|4|4|1234|" + std::to_string(kNow) + "|00000001.cf|http://music.example/a'b?c=\xC3\xBC\n");
  EXPECT_EQ(Shell("select name, tbl_name from sqlite_master where sql like 'create index%';"), "filecache_index|filecache\n");

  CFileCacheInfo found;
  ASSERT_TRUE(cache.Lookup(url, found));
  EXPECT_EQ(found.path, info.path);
  EXPECT_EQ(found.filename, info.filename);
  EXPECT_EQ(found.url, url);
  EXPECT_EQ(found.srcmodify_time, 1234);
  EXPECT_EQ(found.dbupdate_time, kNow);
  EXPECT_FALSE(cache.Lookup(L"http://music.example/other", found));
}

TEST_F(FileCacheTest, StoringAnIndexedUrlAgainReusesItsFileAndRow) {
  CFileCacheInfo info;
  ASSERT_TRUE(Store("first version", L"http://x/a", info));
  ASSERT_TRUE(Store("other", L"http://x/b", info));
  // Moves the time on so that the refreshed row can be told from the untouched one.
  clock.AdvanceMs(60'000);
  // The row keeps id 2 and its file name, while size, source time and update time change. The new
  // text has 6 bytes against 13 before, so leftovers of the longer file would show.
  ASSERT_TRUE(Store("second", L"http://x/a", info, 99));
  EXPECT_EQ(info.filename, L"00000001.cf");
  EXPECT_EQ(info.dbupdate_time, kNow + 60'000);
  EXPECT_EQ(vektest::ReadFile(Folder() / "00000001.cf"), "second");
  EXPECT_EQ(Shell("select fileid, filesize, srcmodify_time, dbupdate_time, filename from filecache order by fileid;"),
            "2|6|99|" + std::to_string(kNow + 60'000) + "|00000001.cf\n" + "3|5|5|" + std::to_string(kNow) +
                "|00000002.cf\n");
}

TEST_F(FileCacheTest, ARestartedManagerSkipsNamesTakenAndContinuesTheIds) {
  CFileCacheInfo info;
  ASSERT_TRUE(Store("a", L"http://x/a", info));
  // A new manager on the same root has to learn from disk what is taken: name 1 exists, so it
  // picks 2, and after id 2 in the index comes 3.
  CFileCacheMgr restarted;
  restarted.SetRoot(Root());
  ASSERT_TRUE(restarted.Store(reinterpret_cast<const BYTE*>("b"), 1, L"http://x/b", 0, info));
  EXPECT_EQ(info.filename, L"00000002.cf");
  EXPECT_EQ(Shell("select fileid, filename from filecache order by fileid;"), "2|00000001.cf\n3|00000002.cf\n");
}

TEST_F(FileCacheTest, ALostIndexTakesEveryCachedFileWithIt) {
  // Both operations must notice the loss by themselves. The second round starts on the index that
  // the first one left behind.
  for (const bool byLookup : {true, false}) {
    SCOPED_TRACE(byLookup ? "lookup" : "store");
    CFileCacheInfo info;
    ASSERT_TRUE(Store("kept", L"http://x/a", info));
    // Orphans lie outside FilesCache too, one with its ending in capitals. "deep" survives because
    // of the text file in it, while "er" and "empty" are removed once nothing is left in them.
    vektest::WriteFile(dir / "deep" / "er" / "stray.cf", "orphan");
    vektest::WriteFile(dir / "deep" / "notes.txt", "not ours");
    vektest::WriteFile(dir / "empty" / "x.CF", "orphan");
    fs::remove(Index());

    if (byLookup) {
      EXPECT_FALSE(cache.Lookup(L"http://x/a", info));
      EXPECT_FALSE(fs::exists(Folder())) << "every .cf file goes, and the folders left empty";
    } else {
      ASSERT_TRUE(Store("fresh", L"http://x/b", info));
      // The earlier file was cleared before the new one was written, so the entry the folder
      // yields is the new file.
      EXPECT_EQ(fs::directory_iterator(Folder())->path().filename(), plat::WideToUtf8(info.filename.str()));
    }
    EXPECT_FALSE(fs::exists(dir / "deep" / "er"));
    EXPECT_FALSE(fs::exists(dir / "empty"));
    EXPECT_EQ(vektest::ReadFile(dir / "deep" / "notes.txt"), "not ours");
    // A failed lookup still creates a fresh, empty index; a store leaves its one new row in it.
    EXPECT_EQ(Shell("select count(*) from filecache;"), byLookup ? "0\n" : "1\n");
  }
}

TEST_F(FileCacheTest, ARowWhoseFileVanishedIsDroppedAtLookup) {
  CFileCacheInfo info;
  ASSERT_TRUE(Store("gone soon", L"http://x/a", info));
  ASSERT_TRUE(Store("stays", L"http://x/b", info));
  // Deletes the file behind the manager's back. Lookup then fails and removes the row that points
  // to nothing, leaving the other entry usable.
  fs::remove(Folder() / "00000001.cf");
  EXPECT_FALSE(cache.Lookup(L"http://x/a", info));
  EXPECT_EQ(Shell("select url from filecache;"), "http://x/b\n");
  EXPECT_TRUE(cache.Lookup(L"http://x/b", info));
}

TEST_F(FileCacheTest, StoresWithoutSomethingToStoreTouchNothing) {
  const std::string bytes = "data";
  const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
  CFileCacheMgr noRoot;
  CFileCacheInfo info;
  // The refused calls are: no bytes, a null buffer, an empty URL and a manager without a root.
  EXPECT_FALSE(cache.Store(data, 0, L"http://x/a", 0, info));
  EXPECT_FALSE(cache.Store(nullptr, 4, L"http://x/a", 0, info));
  EXPECT_FALSE(cache.Store(data, 4, L"", 0, info));
  EXPECT_FALSE(noRoot.Store(data, 4, L"http://x/a", 0, info));
  EXPECT_FALSE(noRoot.Lookup(L"http://x/a", info));
  EXPECT_FALSE(cache.Lookup(L"", info));
  // Not even the index or the cache folder may appear, although the manager of the fixture has a
  // root.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(FileCacheTest, ClearEmptiesFilesAndIndexButLeavesTheEngineProfile) {
  CFileCacheInfo info;
  ASSERT_TRUE(Store("a", L"http://x/a", info));
  ASSERT_TRUE(Store("b", L"http://x/b", info));
  // A running page engine's profile lives in the cache folder; its empty folders are its own.
  const fs::path engineFolder = dir.path() / "Vekc" / "default" / "cache2" / "doomed";
  fs::create_directories(engineFolder);
  // The folder with the files goes, but the index file stays and is merely emptied, so the shell
  // can still query it.
  cache.Clear();
  EXPECT_FALSE(fs::exists(Folder()));
  EXPECT_TRUE(fs::is_directory(engineFolder));
  EXPECT_EQ(Shell("select count(*) from filecache;"), "0\n");
  EXPECT_FALSE(cache.Lookup(L"http://x/a", info));
  ASSERT_TRUE(Store("c", L"http://x/c", info));
  // Ids go on from the rows present; with none left, counting begins at 2 again.
  EXPECT_EQ(Shell("select fileid from filecache;"), "2\n");
}

// One manager is shared by all threads, so file names, row ids and index writes have to be kept
// apart inside it. Four threads with five stores each make 20 entries.
TEST(FileCacheThreads, StoresOnSeveralThreadsAtOnceAllSucceed) {
  vektest::TempDir dir;
  CFileCacheMgr cache;
  cache.SetRoot(CString(dir.str().c_str()));
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  // Sized before the threads start, so that a thread touches just its own slot and no lock is
  // needed.
  std::vector<std::vector<std::pair<int, CFileCacheInfo>>> results(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop variable moves on; the rest is taken by
    // reference and lives until after the joins.
    threads.emplace_back([&, t] {
      // Holds the threads back until all four have arrived, which makes it likely that their
      // stores overlap.
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        const std::string bytes = "thread " + std::to_string(t) + " round " + std::to_string(round);
        CString url;
        url.Format(L"http://x/%d/%d", t, round);
        CFileCacheInfo info;
        if (cache.Store(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), url, 0,
                        info)) {
          results[t].emplace_back(round, info);
        } else {
          ++failures[t];
        }
      }
    });
  }
  // The results may be read only after this; until then the threads may still be writing to them.
  for (std::thread& thread : threads) thread.join();

  std::set<CString> names;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    for (const auto& [round, info] : results[t]) {
      names.insert(info.filename);
      // Reading the text back shows that no other store wrote over this file. NativePath is needed
      // because the reported path has backslashes.
      EXPECT_EQ(vektest::ReadFile(plat::NativePath(info.path.str())),
                "thread " + std::to_string(t) + " round " + std::to_string(round));
    }
  }
  EXPECT_EQ(names.size(), std::size_t{kThreads * kRounds});
  const auto shell = vektest::RunSqliteShell((dir / "FDB").string(),
                                             "select count(*), count(distinct fileid), min(fileid), max(fileid) "
                                             "from filecache;");
  // 20 rows with 20 different ids from 2 to 21, so there are no gaps and no duplicates: 21 - 2 + 1
  // = 20.
  EXPECT_EQ(shell.output, "20|20|2|21\n");
}

}  // namespace
