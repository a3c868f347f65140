/*
 * Drives the texture cache against a real temporary folder and judges it from outside: the sqlite3
 * shell reads the index TDB, zcat and python3 unpack the texture files, and the file system shows
 * what was left or removed. The fixture joins the cache to a hand-moved clock, a map standing for
 * the loaded skins and a list of event deliveries. A typical test opens the cache, enters a city,
 * which makes the folder that stores go into, then stores, reads, trims or clears. Rows are also
 * planted through the shell, behind the cache's back, to set up states that storing alone would
 * not give.
 */
#include "net/texture_cache.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/time/time.h"
#include "platform/ui/window.h"
#include "tests/net/sqlite_shell.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The manual clock starts here. It counts milliseconds, while the index and the file header hold
// access times in seconds, hence the second constant: 1,700,000,000.
constexpr std::int64_t kNowMs = 1'700'000'000'000LL;
constexpr std::int64_t kNowSeconds = kNowMs / 1000;
constexpr std::uint32_t kCity = 12;

// Standard output of a program run with an argument vector.
std::string RunProgram(std::vector<std::string> args) {
  // Stays empty when the pipe or the spawn fails, and the exit status is not passed on, so a
  // missing or failing program shows up as an output that differs from the expected one. Standard
  // error is not captured.
  std::string output;
  int fds[2];
  if (::pipe(fds) != 0) return output;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  // The arguments are taken by value because argv needs writable char pointers; they point into
  // args, which lives until the function returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's copy of the write end must be closed by now, or the read below would never see
  // the end of the stream.
  if (rc == 0) {
    char buffer[65536];
    // Reading to the end comes before waiting: a child with more output than the pipe holds would
    // block in its write and never exit.
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    int status = 0;
    // Reaps the child so that no zombie stays behind, and waits again if a signal interrupts the
    // call.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(fds[0]);
  return output;
}

// Lays 32-bit words out lowest byte first, whatever the byte order of the host: 16 becomes 10 00
// 00 00 in hex.
std::string Words(std::initializer_list<std::uint32_t> words) {
  std::string bytes;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(w >> (8 * i)));
  return bytes;
}

// A repeatable pattern that differs by seed: seed 1 starts 1, 32, 63. The term i >> 8 keeps blocks
// of 256 bytes from being equal, so a block read twice or out of place in a large texture shows up
// in the comparison.
std::vector<BYTE> Pixels(std::size_t size, unsigned seed) {
  std::vector<BYTE> pixels(size);
  for (std::size_t i = 0; i < size; ++i) pixels[i] = static_cast<BYTE>((i * 31 + seed) ^ (i >> 8));
  return pixels;
}

// Members are destroyed in reverse order, so the folder and the clock, declared first, outlive the
// cache that uses them. The callbacks hold a pointer to the fixture and look into loaded at the
// time of the call, so a test may fill the map after SetUp.
class TextureCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    cache.SetLoadedRecords(
        [this](std::uint32_t skinId, CTextureRecord*& record) {
          // An id that is not loaded gives false and leaves the caller's pointer untouched. For a
          // hit the pointer goes into a map node, which stays valid while other records are added.
          const auto found = loaded.find(static_cast<int>(skinId));
          if (found == loaded.end()) return false;
          record = &found->second;
          return true;
        },
        [this](const std::function<void(CTextureRecord&)>& visit) {
          for (auto& [id, record] : loaded) visit(record);
        });
    cache.SetDueEventsDelivery([this](std::int32_t id, std::int32_t first, std::int32_t second) {
      deliveries.push_back({id, first, second});
    });
  }

  CString Root() const { return CString(dir.str().c_str()); }
  fs::path Index() const { return dir / "TDB"; }

  // Returns nothing because ASSERT macros need a void function. A failure here ends only this
  // helper; the test that called it runs on, already marked as failed.
  void OpenAndEnter(std::uint32_t city = kCity) {
    bool created = false;
    ASSERT_TRUE(cache.Open(Root(), created));
    ASSERT_TRUE(cache.SetCity(city, nullptr, false, 0, 0));
  }

  // A separate process opens the index, so it sees only what the cache has committed. Columns come
  // back separated by a bar, rows end in a newline, and error text is part of the output, so an
  // SQL error also spoils the comparison.
  std::string Shell(const std::string& sql) const {
    const auto result = vektest::RunSqliteShell(Index().string(), sql);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
  }

  // Leaves the record's cache entry at its defaults, as for a skin that has no file yet.
  static CTextureRecord Record(int skinId, const CString& url, int width, int height, int indented = 0,
                               std::int64_t timestamp = 77) {
    CTextureRecord record;
    record.skinId = skinId;
    record.url = url;
    record.width = width;
    record.height = height;
    record.indented = indented;
    record.timestamp = timestamp;
    return record;
  }

  // On success the cache fills in record.cache (id, path, sizes), which is why the record is
  // passed by reference and later handed to ReadTextureFile.
  bool Store(CTextureRecord& record, const std::vector<BYTE>& pixels, bool* errorOut = nullptr) {
    bool error = false;
    const bool stored = cache.Store(&record, pixels.data(), pixels.size(), false, error);
    if (errorOut) *errorOut = error;
    return stored;
  }

  vektest::TempDir dir;
  plat::ManualClock clock{kNowMs};
  plat::ScopedClock scoped{clock};
  TextureCache cache;
  std::map<int, CTextureRecord> loaded;
  struct Delivery {
    std::int32_t id, first, second;
  };
  std::vector<Delivery> deliveries;
};

TEST_F(TextureCacheTest, OpenMakesTheTableWithItsColumnsAndIndex) {
  bool created = false;
  ASSERT_TRUE(cache.Open(Root(), created));
  EXPECT_TRUE(created);
  EXPECT_EQ(Shell("select name || ' ' || lower(type) from pragma_table_info('texturetable') order by cid;"),
            "textureid bigint\nwidth int\nheight int\nisindented int\nfilesize int\ndatasize int\ncityid int\n"
            "skinid int\nmodification_time bigint\naccess_time bigint\npath char(32)\nurl char(2048)\n");
  EXPECT_EQ(Shell("select pk from pragma_table_info('texturetable') where name = 'textureid';"), "1\n");
  EXPECT_EQ(Shell("select name from pragma_index_list('texturetable') where name not like 'sqlite_%';"),
            "texturetable_index\n");
  // These are the columns by which a page is recognised when unclaimed files are lent to skins, in
  // the same order of size, indentation and URL.
  EXPECT_EQ(Shell("select name from pragma_index_info('texturetable_index') order by seqno;"),
            "width\nheight\nisindented\nurl\n");

  TextureCache again;
  // A second cache on the same folder finds the table in place, so created must be set back to
  // false, although it still holds true from the first call.
  ASSERT_TRUE(again.Open(Root(), created));
  EXPECT_FALSE(created);
  EXPECT_FALSE(cache.Open(CString(), created));
}

// An index SQLite cannot read is only a cache: it is made anew (and reported as made, so the
// caller clears the files it listed), never kept with caching off for good.
TEST_F(TextureCacheTest, ADamagedIndexIsMadeAnew) {
  // One content is no database at all; the other has the right 16-byte signature and then junk.
  // The explicit length 16 keeps the zero byte, at which the string constructor would otherwise
  // stop after 15.
  for (const std::string& bytes : {std::string(8192, 'x'), std::string("SQLite format 3\0", 16) + std::string(200, '\x01')}) {
    vektest::WriteFile(Index(), bytes);
    bool created = false;
    TextureCache fresh;
    ASSERT_TRUE(fresh.Open(Root(), created));
    EXPECT_TRUE(created);
    EXPECT_EQ(Shell("select count(*) from texturetable;"), "0\n");
  }
}

// Two skins with one id in one city (a skin replaced under its old id) get two files; the file
// is a gzip stream that zcat reads as the header words, the URL in UTF-8 and the pixels.
TEST_F(TextureCacheTest, StoresTwoTexturesOfOneSkinIdAndWritesTheFileFormat) {
  OpenAndEnter();
  const CString urlA = L"http://pages.example/caf\u00e9?a='1'";
  CTextureRecord a = Record(345, urlA, 4, 2, 1, 0x100000005LL);
  CTextureRecord b = Record(345, L"http://pages.example/other", 4, 2);
  const std::vector<BYTE> pixelsA = Pixels(16, 1);
  const std::vector<BYTE> pixelsB = Pixels(16, 2);
  bool error = true;
  ASSERT_TRUE(Store(a, pixelsA, &error));
  EXPECT_FALSE(error);
  ASSERT_TRUE(Store(b, pixelsB));

  // Ids in an empty index start at 2, so the two stores get 2 and 3.
  EXPECT_EQ(a.cache.textureId, 2);
  EXPECT_EQ(b.cache.textureId, 3);
  EXPECT_EQ(a.cache.path, L"c12\\345.tcf");
  // The name 345.tcf is taken by the first texture, so a 1 is appended to the skin id: 3451.tcf.
  EXPECT_EQ(b.cache.path, L"c12\\3451.tcf");
  EXPECT_EQ(a.cache.cityId, kCity);
  EXPECT_EQ(a.cache.skinId, 345u);
  // The value is 2^32 + 5. Record and row keep it whole, while the file header has only its low
  // word, the 5 in the second place of the expected words below.
  EXPECT_EQ(a.cache.modificationTime, 0x100000005LL);
  EXPECT_TRUE(a.cache.stored);
  EXPECT_EQ(a.cache.dataSize, 16u);
  EXPECT_EQ(cache.GetStoreCount(), 2u);
  const fs::path fileA = dir / "c12" / "345.tcf";
  ASSERT_TRUE(fs::exists(fileA));
  ASSERT_TRUE(fs::exists(dir / "c12" / "3451.tcf"));
  EXPECT_EQ(a.cache.fileSize, fs::file_size(fileA));

  // The e with an accent takes two bytes in UTF-8, so the length word in the header is 32, one
  // more than the number of characters.
  const std::string urlUtf8 = "http://pages.example/caf\xC3\xA9?a='1'";
  const std::string expected =
      Words({0, 5, 0, 0, 0, 16, 4, 2, 1, static_cast<std::uint32_t>(urlUtf8.size())}) + urlUtf8 +
      std::string(pixelsA.begin(), pixelsA.end());
  EXPECT_EQ(RunProgram({"zcat", fileA.string()}), expected);
  // Spells out the ten header words as hex, so that the byte order is checked without relying on
  // Words, which built the expectation above. The last word, 20000000, is the URL length 32.
  EXPECT_EQ(RunProgram({"python3", "-c",
                        "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read()[:40].hex().encode())",
                        fileA.string()}),
            "00000000050000000000000000000000000000001000000004000000020000000100000020000000");

  // The quotes in the URL must survive the way into the table, and 4294967301 shows that the
  // modification time is not cut to 32 bits. The access time is that of the store.
  EXPECT_EQ(Shell("select textureid, width, height, isindented, filesize, datasize, cityid, skinid, "
                  "modification_time, access_time, path, url from texturetable where textureid = 2;"),
            "2|4|2|1|" + std::to_string(a.cache.fileSize) + "|16|12|345|4294967301|" + std::to_string(kNowSeconds) +
                "|c12\\345.tcf|" + urlUtf8 + "\n");

  // Read back as the city does: a 1 MB buffer, the URL checked.
  CTextureRecord reader = Record(345, urlA, 4, 2, 1);
  // Reading starts from the cache entry: it tells where the file lies and how much data to expect.
  reader.cache = a.cache;
  std::vector<BYTE> buffer(TextureCache::kReadBufferSize);
  std::uint32_t read = 0;
  ASSERT_TRUE(cache.ReadTextureFile(&reader, buffer, read, true, false));
  EXPECT_EQ(read, 16u);
  EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 16), pixelsA);
  // Word 5 of the header is the data size and word 9 the URL length in bytes; the read leaves the
  // header in the record.
  EXPECT_EQ(reader.cache.header[5], 16u);
  EXPECT_EQ(reader.cache.header[9], urlUtf8.size());
  EXPECT_EQ(cache.GetReadCount(), 1u);

  // Without the check the record takes the file's URL and no pixels are read.
  CTextureRecord adopt = Record(345, L"", 4, 2);
  adopt.cache = b.cache;
  ASSERT_TRUE(cache.ReadTextureFile(&adopt, buffer, read, false, false));
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(adopt.url, L"http://pages.example/other");
}

TEST_F(TextureCacheTest, StoringAStoredTextureAgainUpdatesItsRow) {
  OpenAndEnter();
  CTextureRecord a = Record(5, L"http://x/a", 2, 2, 0, 10);
  ASSERT_TRUE(Store(a, Pixels(8, 1)));
  // Moves the clock one minute on, so the second store can be told from the first by its access
  // time.
  clock.AdvanceMs(60'000);
  a.timestamp = 11;
  const std::vector<BYTE> newer = Pixels(8, 9);
  ASSERT_TRUE(Store(a, newer));
  // The record already has an id, so the second store keeps id and path and raises the update
  // counter instead of adding a row.
  EXPECT_EQ(a.cache.textureId, 2);
  EXPECT_EQ(a.cache.updateCounter, 1u);
  // SQLite lets plain columns stand beside count(*) and takes them from a row of the group; with a
  // count of 1 that can only be the updated row.
  EXPECT_EQ(Shell("select count(*), modification_time, access_time, path from texturetable;"),
            "1|11|" + std::to_string(kNowSeconds + 60) + "|c12\\5.tcf\n");
  std::vector<BYTE> buffer(64);
  std::uint32_t read = 0;
  ASSERT_TRUE(cache.ReadTextureFile(&a, buffer, read, true, false));
  EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + read), newer);
}

// Every file that cannot serve its record removes its row and the record's cache entry.
TEST_F(TextureCacheTest, UnusableFilesRemoveTheirRows) {
  // Each case stores a sound texture and then spoils either the record or the file. The flag
  // bufferFreed tells whether the failed read also empties the caller's buffer; in this table only
  // the case with too few pixels does that.
  struct Case {
    const char* name;
    void (*spoil)(CTextureRecord& record, const fs::path& file);
    bool bufferFreed;
  };
  const Case cases[] = {
      {"another URL", [](CTextureRecord& r, const fs::path&) { r.url = L"http://x/changed"; }, false},
      {"missing file", [](CTextureRecord&, const fs::path& f) { fs::remove(f); }, false},
      {"empty file", [](CTextureRecord&, const fs::path& f) { vektest::WriteFile(f, ""); }, false},
      {"not gzip, too short", [](CTextureRecord&, const fs::path& f) { vektest::WriteFile(f, "abc"); }, false},
      {"fewer pixels than the record says", [](CTextureRecord& r, const fs::path&) { r.cache.dataSize += 2; }, true},
  };
  OpenAndEnter();
  int skin = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTextureRecord record = Record(skin++, L"http://x/page", 2, 2);
    ASSERT_TRUE(Store(record, Pixels(8, 3)));
    // Id and path are saved now because the failed read clears them in the record, and both are
    // needed to look for the row and the file afterwards.
    const std::int64_t id = record.cache.textureId;
    const fs::path file = dir / plat::NativePath(record.cache.path.str());
    c.spoil(record, file);
    std::vector<BYTE> buffer(64);
    std::uint32_t read = 0;
    EXPECT_FALSE(cache.ReadTextureFile(&record, buffer, read, true, false));
    EXPECT_EQ(record.cache.textureId, 0);
    EXPECT_TRUE(record.cache.path.IsEmpty());
    EXPECT_EQ(record.cache.dataSize, 0u);
    EXPECT_EQ(buffer.empty(), c.bufferFreed);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Shell("select count(*) from texturetable where textureid = " + std::to_string(id) + ";"), "0\n");
  }
  // Failed reads are not counted.
  EXPECT_EQ(cache.GetReadCount(), 0u);
}

TEST_F(TextureCacheTest, ATwoMegabyteTextureIsReadWholeAndStaysCached) {
  OpenAndEnter();
  CTextureRecord record = Record(9, L"http://x/big", 1024, 1024);
  const std::vector<BYTE> pixels = Pixels(1024 * 1024 * 2, 5);
  ASSERT_TRUE(Store(record, pixels));
  std::vector<BYTE> buffer(TextureCache::kReadBufferSize);
  std::uint32_t read = 0;
  ASSERT_TRUE(cache.ReadTextureFile(&record, buffer, read, true, false));
  EXPECT_EQ(read, pixels.size());
  // Comparing vectors compares their lengths too, so the read must leave the buffer at exactly
  // 2,097,152 bytes, the size of this texture.
  EXPECT_EQ(buffer, pixels);
  EXPECT_EQ(record.cache.textureId, 2);
  EXPECT_EQ(Shell("select count(*) from texturetable;"), "1\n");

  // A record that does not agree with the header gets no larger buffer: the file is not used.
  record.cache.dataSize = 3 * 1024 * 1024;
  // The record now claims 3 MB while the file's header still says 2 MB. The mismatch fails the
  // read, empties the buffer and removes the row.
  std::vector<BYTE> small(TextureCache::kReadBufferSize);
  EXPECT_FALSE(cache.ReadTextureFile(&record, small, read, true, false));
  EXPECT_TRUE(small.empty());
  EXPECT_EQ(Shell("select count(*) from texturetable;"), "0\n");
}

TEST_F(TextureCacheTest, AStoreThatCannotWriteAddsNoRow) {
  OpenAndEnter();
  // Entering the city made this folder; taking it away afterwards leaves the store no place to
  // write its file.
  fs::remove_all(dir / "c12");
  CTextureRecord record = Record(4, L"http://x/a", 2, 2);
  bool error = false;
  EXPECT_FALSE(Store(record, Pixels(8, 1), &error));
  EXPECT_EQ(record.cache.textureId, 0);
  EXPECT_EQ(Shell("select count(*) from texturetable;"), "0\n");

  // Nor does a record without a URL.
  fs::create_directory(dir / "c12");
  // The folder is back, so the missing URL is the only reason for the store to fail, and it must
  // not leave a file behind either.
  CTextureRecord noUrl = Record(4, L"", 2, 2);
  EXPECT_FALSE(Store(noUrl, Pixels(8, 1), &error));
  EXPECT_EQ(Shell("select count(*) from texturetable;"), "0\n");
  EXPECT_TRUE(fs::is_empty(dir / "c12"));
}

// Entering a city gives its skins their files by skin id, then lends unclaimed files of the same
// page (size, indentation, URL) to skins still without one and frees them from their city.
TEST_F(TextureCacheTest, EnteringACityMatchesRowsToLoadedRecords) {
  bool created = false;
  ASSERT_TRUE(cache.Open(Root(), created));
  // Id 4294967301 is 5 in its low 32 bits: a 32-bit format would free row 5 instead.
  Shell(
      "insert into texturetable values (3, 8, 8, 0, 50, 128, 12, 345, 9, 100, 'c12\\345.tcf', 'http://x/own');"
      "insert into texturetable values (5, 16, 16, 1, 60, 512, 8, 7, 9, 100, 'c8\\7.tcf', 'http://x/shared');"
      "insert into texturetable values (4294967301, 16, 16, 1, 70, 512, 7, 9, 33, 100, 'c7\\9.tcf', "
      "'http://x/shared');");
  ASSERT_TRUE(cache.Open(Root(), created));  // the ids go on from the largest in the table
  // Skin 345 has a row under its own id in city 12. Skin 346 has none there, but two rows from
  // cities 8 and 7 hold the same page in the same size and indentation.
  loaded[345] = Record(345, L"http://x/own", 8, 8);
  loaded[346] = Record(346, L"http://x/shared", 16, 16, 1);
  loaded[347] = Record(347, L"http://x/shared", 16, 16, 0);  // other indentation: no match
  ASSERT_TRUE(cache.SetCity(kCity, nullptr, false, 0, 0));

  EXPECT_EQ(loaded[345].cache.textureId, 3);
  EXPECT_EQ(loaded[345].cache.path, L"c12\\345.tcf");
  EXPECT_EQ(loaded[345].cache.fileSize, 50u);
  EXPECT_EQ(loaded[345].cache.dataSize, 128u);
  EXPECT_EQ(loaded[345].cache.modificationTime, 9);
  // Both rows of the page match; the last one read stays with the record.
  EXPECT_EQ(loaded[346].cache.textureId, 4294967301LL);
  EXPECT_EQ(loaded[346].cache.path, L"c7\\9.tcf");
  EXPECT_EQ(loaded[347].cache.textureId, 0);
  // Both matching rows are freed to city 0 and skin 0, also row 5, which the record did not keep.
  // Row 3 stays with its city.
  EXPECT_EQ(Shell("select textureid, cityid, skinid from texturetable order by textureid;"),
            "3|12|345\n5|0|0\n4294967301|0|0\n");

  // The next store continues after the largest id.
  CTextureRecord fresh = Record(400, L"http://x/new", 2, 2);
  ASSERT_TRUE(Store(fresh, Pixels(8, 1)));
  EXPECT_EQ(fresh.cache.textureId, 4294967302LL);
  EXPECT_EQ(cache.GetCityFolder(), L"c12");
  EXPECT_TRUE(fs::is_directory(dir / "c12"));
  // The third argument selects the folder prefix: c12 for false before, v3 for true here.
  ASSERT_TRUE(cache.SetCity(3, nullptr, true, 0, 0));
  EXPECT_EQ(cache.GetCityFolder(), L"v3");
  EXPECT_TRUE(fs::is_directory(dir / "v3"));
}

class TextureCacheEvictTest : public TextureCacheTest {
protected:
  // `count` rows of `size` bytes; row i was last used at time (i * 7) % count, so the order of
  // use differs from the order of ids. Every row has a small file on disk.
  void AddRows(int count, std::uint32_t size) {
    // One transaction for all rows, since SQLite would otherwise commit each insert by itself.
    std::string sql = "begin;";
    for (int i = 0; i < count; ++i) {
      const std::string path = "c1\\" + std::to_string(i) + ".tcf";
      // The access times are a permutation of 0 to count - 1 only if count is not a multiple of 7;
      // with 41 rows, times 0 to 4 belong to rows 0, 6, 12, 18 and 24. The size exists only in the
      // row, as the file on disk has one byte.
      sql += "insert into texturetable values (" + std::to_string(i + 2) + ", 1, 1, 0, " + std::to_string(size) +
             ", 2, 1, " + std::to_string(i) + ", 0, " + std::to_string((i * 7) % count) + ", '" + path + "', 'u');";
      vektest::WriteFile(dir / "c1" / (std::to_string(i) + ".tcf"), "x");
    }
    Shell(sql + "commit;");
  }
  // The access times of the rows left, in order.
  std::string AccessTimesLeft() const { return Shell("select group_concat(access_time) from (select access_time from texturetable order by access_time);"); }
  // The range excludes its end: Expected(5, 41) lists 5 to 40.
  std::string Expected(int from, int to) const {
    std::string text;
    for (int t = from; t < to; ++t) text += (text.empty() ? "" : ",") + std::to_string(t);
    return text + "\n";
  }
};

TEST_F(TextureCacheEvictTest, TrimsToNineTenthsOfTheBoundOldestFirst) {
  bool created = false;
  ASSERT_TRUE(cache.Open(Root(), created));
  constexpr std::uint32_t kHundredMB = 100u * 1'048'576u;
  // The total is 4,299,161,600 bytes, just above 2^32. A 32-bit sum would wrap round to about 4 MB
  // and look far below the bound.
  AddRows(41, kHundredMB);  // 4100 MB
  cache.SetSizeBound(4000ULL * 1'048'576ULL);
  cache.SetReduction(600ULL * 1'048'576ULL);
  std::uint64_t amount = 0;
  ASSERT_TRUE(cache.IsOverLimit(amount, false));
  // The amount is the total less nine tenths of the bound: 4100 - 3600 = 500 MB.
  EXPECT_EQ(amount, 500ULL * 1'048'576ULL);
  EXPECT_EQ(cache.GetReduction(), 600ULL * 1'048'576ULL);  // the controller's setting stays

  ASSERT_TRUE(cache.Evict(nullptr, 3, 6));
  // The five oldest rows make exactly the amount; the trim stops at the fifth.
  EXPECT_EQ(AccessTimesLeft(), Expected(5, 41));
  // The files must go together with their rows: missing are those whose access time was below 5.
  for (int i = 0; i < 41; ++i)
    EXPECT_EQ(fs::exists(dir / "c1" / (std::to_string(i) + ".tcf")), (i * 7) % 41 >= 5) << i;
  // A step of progress and an event delivery for each row that did not end the trim.
  ASSERT_EQ(deliveries.size(), 4u);
  EXPECT_EQ(deliveries[0].id, 62);
  // The last two arguments of Evict come back unchanged in the delivery.
  EXPECT_EQ(deliveries[0].first, 3);
  EXPECT_EQ(deliveries[0].second, 6);
  std::uint32_t done = 0, total = 0;
  cache.GetProgress(done, total);
  EXPECT_EQ(done, 4u);
  // The 3600 MB left are below the bound of 4000 MB, so a second trim would not start.
  EXPECT_FALSE(cache.IsOverLimit(amount, false));
}

TEST_F(TextureCacheEvictTest, TrimsFromTheBoundOnAndAcrossCommitBatches) {
  struct Case {
    std::uint64_t bound;
    int left;  // rows left of 120 rows of 1000 bytes
  };
  // The 120 rows make 120,000 bytes. Trimming starts when the total reaches the bound and goes
  // down to nine tenths of it: a bound of 60,000 gives a target of 54,000, so 54 rows stay.
  const Case cases[] = {
      {120'000, 108},  // exactly at the bound: down to 108,000
      {120'001, 120},  // one byte more than the total: nothing
      {60'000, 54},    // 66 deletions, past a commit after the 50th
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    vektest::TempDir own;
    // This cache has no delivery callback and its rows have no files on disk; the trim must work
    // without either.
    TextureCache fresh;
    bool created = false;
    ASSERT_TRUE(fresh.Open(CString(own.str().c_str()), created));
    std::string sql = "begin;";
    for (int i = 0; i < 120; ++i)
      sql += "insert into texturetable values (" + std::to_string(i + 2) + ", 1, 1, 0, 1000, 2, 1, 0, 0, " +
             std::to_string(i) + ", 'c1\\" + std::to_string(i) + ".tcf', 'u');";
    ASSERT_EQ(vektest::RunSqliteShell((own / "TDB").string(), sql + "commit;").exitCode, 0);
    fresh.SetSizeBound(c.bound);
    ASSERT_TRUE(fresh.Evict(nullptr, 0, 0));
    // Access times equal the row numbers, so if the oldest go first, the smallest time left is the
    // number of rows deleted: 12, 0 and 66.
    EXPECT_EQ(vektest::RunSqliteShell((own / "TDB").string(), "select count(*), min(access_time) from texturetable;").output,
              std::to_string(c.left) + "|" + std::to_string(120 - c.left) + "\n");
  }
}

TEST_F(TextureCacheTest, ReadsStampTheAccessTimeOnlyWhileTracking) {
  OpenAndEnter();
  CTextureRecord a = Record(1, L"http://x/a", 2, 2);
  CTextureRecord b = Record(2, L"http://x/b", 2, 2);
  ASSERT_TRUE(Store(a, Pixels(8, 1)));
  ASSERT_TRUE(Store(b, Pixels(8, 2)));
  clock.AdvanceMs(100'000);
  std::vector<BYTE> buffer(64);
  std::uint32_t read = 0;
  ASSERT_TRUE(cache.ReadTextureFile(&a, buffer, read, true, false));
  // While tracking is on, a read puts the current time in seconds into word 0 of the record's
  // header; the stored file has 0 there.
  EXPECT_EQ(a.cache.header[0], static_cast<std::uint32_t>(kNowSeconds + 100));
  cache.SetAccessTracking(false);
  ASSERT_TRUE(cache.ReadTextureFile(&b, buffer, read, true, false));
  EXPECT_EQ(b.cache.header[0], 0u);
  // Nothing reaches the table before the flush.
  EXPECT_EQ(Shell("select access_time from texturetable order by textureid;"),
            std::to_string(kNowSeconds) + "\n" + std::to_string(kNowSeconds) + "\n");
  // The flush writes the stamp of the first read although tracking was switched off since then.
  // The second texture was read without tracking and keeps the time of its store.
  cache.FlushAccessTimes();
  EXPECT_EQ(Shell("select access_time from texturetable order by textureid;"),
            std::to_string(kNowSeconds + 100) + "\n" + std::to_string(kNowSeconds) + "\n");
}

// ---- the old catalog ----

// tests/fixtures/texture_cache/catalog_v1.dat, 140 bytes:
//   16-byte header: "lumonix\0", version 1, 2 entries;
//   entry 1 (40 + 24 bytes): words 0, 0xFFFFFFF0 (time -16), 0, 0, 0x1a2b (file number), 0 (no data
//     length: 300 x 200 x 2 is taken), 300, 200, 1, 24; then "http://old.example/café" in UTF-8;
//   entry 2 (40 + 20 bytes): words 0, 1234, 0, 0, 7, 5000, 0, 0, 0, 20; then "http://old.example/b".
std::string Catalog() { return vektest::ReadFile(vektest::FixturePath("texture_cache/catalog_v1.dat")); }

TEST_F(TextureCacheTest, ImportsTheOldCatalogOnce) {
  bool created = false;
  ASSERT_TRUE(cache.Open(Root(), created));
  vektest::WriteFile(dir / "catalog.dat", Catalog());
  ASSERT_TRUE(cache.ImportOrClear(nullptr));
  // Imported rows get ids from 2 on, city 0 and skin 0, like freed files. The file number becomes
  // eight hex digits: 0x1a2b gives 00001a2b.tcf. The file size is 21 percent of the data size:
  // 120,000 gives 25,200 and 5,000 gives 1,050. The time word is read as signed, hence -16. No
  // texture files exist here, so the import does not depend on them.
  EXPECT_EQ(Shell("select textureid, width, height, isindented, filesize, datasize, cityid, skinid, "
                  "modification_time, path, url from texturetable order by textureid;"),
            "2|300|200|0|25200|120000|0|0|-16|00001a2b.tcf|http://old.example/caf\xC3\xA9\n"
            "3|0|0|0|1050|5000|0|0|1234|00000007.tcf|http://old.example/b\n");
  // Removing the catalog is what makes the import happen only once.
  EXPECT_FALSE(fs::exists(dir / "catalog.dat"));
}

TEST_F(TextureCacheTest, ImportsTheCompleteEntriesOfACutCatalog) {
  std::string hugeUrl = Catalog().substr(0, 80);
  // Offset 52 is the tenth word of entry 1, its URL length. Four bytes replace four, so the file
  // stays 80 bytes long and the claimed length goes far past its end.
  hugeUrl.replace(16 + 36, 4, Words({0xFFFFFFFFu}));  // entry 1 claims a URL of 4 GB
  struct Case {
    const char* name;
    std::string bytes;
    int rows;
  };
  // The header takes 16 bytes, entry 1 ends at 80, the fixed words of entry 2 at 120 and its URL
  // at 140. An entry counts only if its last byte is there, and the header's count of 2 does not
  // make a short file an error.
  const Case cases[] = {
      {"inside the second URL", Catalog().substr(0, 139), 1},
      {"inside the second header", Catalog().substr(0, 100), 1},
      {"after the first entry", Catalog().substr(0, 80), 1},
      {"inside the first URL", Catalog().substr(0, 79), 0},
      {"only the header", Catalog().substr(0, 16), 0},
      {"a URL longer than the file", hugeUrl, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vektest::TempDir own;
    TextureCache fresh;
    bool created = false;
    ASSERT_TRUE(fresh.Open(CString(own.str().c_str()), created));
    vektest::WriteFile(own / "catalog.dat", c.bytes);
    // A cut catalog still counts as imported: the call succeeds and the file is removed, even when
    // no row came out of it.
    EXPECT_TRUE(fresh.importCatalog());
    EXPECT_EQ(vektest::RunSqliteShell((own / "TDB").string(), "select count(*) from texturetable;").output,
              std::to_string(c.rows) + "\n");
    EXPECT_FALSE(fs::exists(own / "catalog.dat"));
  }
}

TEST_F(TextureCacheTest, ACatalogThatDoesNotMatchClearsTheCache) {
  std::string version2 = Catalog();
  // The version follows the eight bytes of the magic, so it lies at offset 8.
  version2.replace(8, 4, Words({2}));
  std::string badMagic = Catalog();
  badMagic[0] = 'L';
  // The last content is one byte short of the 16-byte header. Unlike a file cut after the header,
  // it is refused.
  for (const std::string& bytes : {version2, badMagic, Catalog().substr(0, 15)}) {
    vektest::TempDir own;
    TextureCache fresh;
    bool created = false;
    ASSERT_TRUE(fresh.Open(CString(own.str().c_str()), created));
    ASSERT_TRUE(fresh.SetCity(kCity, nullptr, false, 0, 0));
    CTextureRecord record = Record(1, L"http://x/a", 2, 2);
    bool error = false;
    // Puts a row, a file and a city folder in place, so that the clearing has something to remove.
    // The temporary pixels live until the end of the call.
    ASSERT_TRUE(fresh.Store(&record, Pixels(8, 1).data(), 8, false, error));
    vektest::WriteFile(own / "catalog.dat", bytes);
    EXPECT_FALSE(fresh.importCatalog());
    // The refused import makes this call clear the cache, and a clearing that works counts as
    // success.
    ASSERT_TRUE(fresh.ImportOrClear(nullptr));
    EXPECT_EQ(vektest::RunSqliteShell((own / "TDB").string(), "select count(*) from texturetable;").output, "0\n");
    EXPECT_FALSE(fs::exists(own / "c12"));
    EXPECT_TRUE(fs::exists(own / "TDB"));
    EXPECT_EQ(vektest::ReadFile(own / "catalog.dat"), bytes);  // left in place
  }
}

// ---- clearing ----

int g_paints = 0;
// Counts in a global because a window procedure has no access to the test. The message still goes
// on to DefWindowProcW, which validates the window; otherwise WM_PAINT would keep coming.
LRESULT CALLBACK CountPaints(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) ++g_paints;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(TextureCacheTest, ClearDeletesEveryTextureAndCityFolderAndEmptiesTheIndexButNotTheEngineProfile) {
  OpenAndEnter(1);
  for (int i = 0; i < 3; ++i) {
    CTextureRecord record = Record(i, L"http://x/" + CString(std::to_wstring(i).c_str()), 2, 2);
    ASSERT_TRUE(Store(record, Pixels(8, i)));
  }
  // The second city uses the other folder prefix, so the clearing has to find both c1 and v2. With
  // three textures in the first and one here, the progress total is 4.
  ASSERT_TRUE(cache.SetCity(2, nullptr, true, 0, 0));
  CTextureRecord village = Record(1, L"http://x/v", 2, 2);
  ASSERT_TRUE(Store(village, Pixels(8, 1)));
  vektest::WriteFile(dir / "keep.txt", "not a texture");
  // A running page engine's profile lives in the cache folder; its empty folders are its own.
  fs::create_directories(dir / "Vekc" / "default" / "cache2" / "doomed");

  WNDCLASSW wc{};
  wc.lpfnWndProc = CountPaints;
  wc.lpszClassName = L"VekTextureCacheProgress";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Reset after the window is made, so that paints from its creation do not count.
  g_paints = 0;
  ASSERT_TRUE(cache.Clear(false, window));
  // Four files are deleted but the window is painted once, so progress is not drawn for each file.
  EXPECT_EQ(g_paints, 1);
  std::uint32_t done = 0, total = 0;
  cache.GetProgress(done, total);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(total, 4u);
  // The window goes first, because a class cannot be unregistered while a window of it exists.
  DestroyWindow(window);
  UnregisterClassW(wc.lpszClassName, nullptr);

  EXPECT_FALSE(fs::exists(dir / "c1"));
  EXPECT_FALSE(fs::exists(dir / "v2"));
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(dir / "Vekc" / "default" / "cache2" / "doomed"));
  EXPECT_TRUE(fs::exists(Index()));
  EXPECT_EQ(Shell("select count(*) from texturetable;"), "0\n");
  // The table must still have its search index after the clearing, not only be empty.
  EXPECT_EQ(Shell("select name from pragma_index_list('texturetable') where name not like 'sqlite_%';"),
            "texturetable_index\n");
}

TEST_F(TextureCacheTest, FailuresAreReported) {
  // The city's folder cannot be made where a file of its name lies.
  bool created = false;
  ASSERT_TRUE(cache.Open(Root(), created));
  vektest::WriteFile(dir / "c12", "a file, not a folder");
  EXPECT_FALSE(cache.SetCity(kCity, nullptr, false, 0, 0));
  // One failed city does not block the cache: the next one has a free folder name and is entered.
  EXPECT_TRUE(cache.SetCity(kCity + 1, nullptr, false, 0, 0));

  // Over the bound (the files of the folder count) with rows that cannot be listed.
  Shell("drop table texturetable;");
  // With the table gone the total comes from the files in the folder, and the index file alone is
  // larger than one byte, so the trim starts and then fails on listing the rows.
  cache.SetSizeBound(1);
  EXPECT_FALSE(cache.Evict(nullptr, 0, 0));
  // The same city was entered a moment ago; only the missing table makes it fail now.
  EXPECT_FALSE(cache.SetCity(kCity + 1, nullptr, false, 0, 0));

  // An index that cannot be opened cannot be cleared either.
  vektest::TempDir blocked;
  // A folder under the index's name keeps SQLite from opening or creating the file.
  fs::create_directory(blocked / "TDB");
  TextureCache unopened;
  EXPECT_FALSE(unopened.Open(CString(blocked.str().c_str()), created));
  EXPECT_FALSE(unopened.ImportOrClear(nullptr));
}

TEST_F(TextureCacheTest, TheTotalSizeFallsBackToTheFilesDirectlyInTheCacheFolder) {
  OpenAndEnter(1);
  CTextureRecord record = Record(1, L"http://x/a", 2, 2);
  ASSERT_TRUE(Store(record, Pixels(8, 1)));
  // With the table in place the total is the sum of the file sizes in its rows.
  EXPECT_EQ(cache.GetTotalSize(false), record.cache.fileSize);

  vektest::WriteFile(dir / "loose.tcf", std::string(7, 'x'));
  Shell("drop table texturetable;");
  // The fallback counts the index file and the 7 loose bytes but not the texture in c1, since it
  // does not go into subfolders.
  EXPECT_EQ(cache.GetTotalSize(false), fs::file_size(Index()) + 7);

  TextureCache closed;  // no folder: nothing to count
  EXPECT_EQ(closed.GetTotalSize(false), 0u);
}

}  // namespace
