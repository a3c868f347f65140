/*
 * Tests folder listing, the tree walk and deletion on real files in a temporary folder. A test
 * builds its files, passes the native folder path with a Windows-style backslash pattern appended,
 * and checks the entries that come back. Expected times and sizes come from outside the library:
 * fixed numbers, coreutils' stat read through a pipe, and std::filesystem. The last error is
 * checked right after the call it belongs to, before another platform call is made.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::wstring ListingW(const fs::path& p) { return plat::Utf8ToWide(p.string()); }

// 100-ns units since 1601 of a "seconds.nanoseconds" text as `stat` prints it.
ULONGLONG FileTimeOfStatText(const std::string& text) {
  // For "1000000000.123456789" the whole seconds give 10000000000000000 units and the fraction
  // 1234567, and the 1601-to-1970 offset brings the sum to 126444736001234567. A short fraction is
  // padded on the right, so ".5" counts as 500000000 ns. Text without a dot is taken as whole
  // seconds.
  const std::size_t dot = text.find('.');
  const long long seconds = std::stoll(text.substr(0, dot));
  const long long nanos = dot == std::string::npos ? 0 : std::stoll((text.substr(dot + 1) + "000000000").substr(0, 9));
  return static_cast<ULONGLONG>(seconds * 10'000'000LL + nanos / 100 + 116444736000000000LL);
}

// The times are in FILETIME units, so they compare directly with FileTimeToUInt64. RunStat fills
// the struct by position, so the field order must match its return statement.
struct StatLine {
  ULONGLONG born, accessed, written, size;
};

// What coreutils' stat reports for a path: birth, access and write times and the size.
StatLine RunStat(const fs::path& path) {
  // The single quotes keep a path with spaces together as one shell argument. The .9 precision
  // asks for all nine decimals, which the 100-ns comparison needs.
  const std::string command = "stat -c '%.9W %.9X %.9Y %s' '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // ASSERT macros work only in functions that return void, so this one goes on after a failure and
  // guards the null pipe itself below.
  EXPECT_NE(pipe, nullptr);
  char line[256] = {};
  const bool got = pipe && fgets(line, sizeof line, pipe);
  if (pipe) pclose(pipe);
  EXPECT_TRUE(got) << command;
  std::istringstream in(line);
  std::string born, accessed, written, size;
  in >> born >> accessed >> written >> size;
  return {FileTimeOfStatText(born), FileTimeOfStatText(accessed), FileTimeOfStatText(written), std::stoull(size)};
}

// utimensat takes the access time first and the write time second. An ASSERT failing here leaves
// only this helper, not the test that called it.
void SetTimes(const fs::path& path, long long accessSeconds, long long writeSeconds, long nanos) {
  const timespec times[2] = {{accessSeconds, nanos}, {writeSeconds, nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(FsListing, PatternListsMatchingEntriesWithSizesAndTimes) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "a.cr", "abc");
  vektest::WriteFile(dir / "B.CR", "");
  // The decoys each miss "*.CR" in their own way: a longer extension, no dot at all, and another
  // extension. The folder x.cr does match, because the pattern looks at names only.
  vektest::WriteFile(dir / "c.cre", "no");
  vektest::WriteFile(dir / "cr", "no");
  vektest::WriteFile(dir / "d.txt", "no");
  fs::create_directory(dir / "x.cr");
  // Past 4 GiB, without using the disk: the size needs all 64 bits.
  const ULONGLONG bigSize = (5ULL << 30) + 7;
  {
    const int fd = open((dir / "big.cr").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data. Cut to 32 bits, the size 5368709127 would
    // come back as 1073741831.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bigSize)), 0);
    close(fd);
  }
  // 2001-09-09 01:46:40.123456789 UTC is 126444736001234567 in 100-ns units since 1601.
  SetTimes(dir / "a.cr", 999'999'000, 1'000'000'000, 123'456'789);

  const std::vector<plat::FindData> found = plat::FindFiles(ListingW(dir.path()) + L"\\*.CR");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // This has to stop the test on a wrong count, since the lines below index found[0] to found[3].
  ASSERT_EQ(found.size(), 4u);
  // The order ignores case. By plain character codes B.CR would come before a.cr; here it follows
  // a.cr and precedes big.cr, because "." sorts before "i".
  const wchar_t* expectedOrder[] = {L"a.cr", L"B.CR", L"big.cr", L"x.cr"};
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].name, expectedOrder[i]);

  EXPECT_EQ(FileTimeToUInt64(found[0].written), 126444736001234567ULL);
  // The access time is 1000 seconds before the write time, so it is 10000000000 units less. In
  // both, the last 89 ns are dropped, as they do not fill a 100-ns unit.
  EXPECT_EQ(FileTimeToUInt64(found[0].accessed), 126444726001234567ULL);
  EXPECT_EQ(found[0].size, 3u);
  EXPECT_EQ(found[1].size, 0u);
  EXPECT_EQ(found[2].size, bigSize);
  EXPECT_EQ(found[0].attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(found[3].IsFolder());
  EXPECT_EQ(found[3].size, 0u);

  for (const plat::FindData& entry : found) {
    const StatLine st = RunStat(dir / plat::WideToUtf8(entry.name));
    EXPECT_EQ(FileTimeToUInt64(entry.written), st.written) << plat::WideToUtf8(entry.name);
    EXPECT_EQ(FileTimeToUInt64(entry.accessed), st.accessed);
    // A birth time that stat gives as 0 converts to exactly the 1970 offset, so only a larger
    // value is a real one.
    if (st.born > 116444736000000000ULL) {
      EXPECT_EQ(FileTimeToUInt64(entry.created), st.born);
    } else {  // no birth time on this file system
      EXPECT_EQ(FileTimeToUInt64(entry.created), st.written);
    }
    // FindFiles gives folders a size of 0, while stat reports the size of the directory itself, so
    // the two are compared for files only.
    if (!entry.IsFolder()) {
      EXPECT_EQ(entry.size, st.size);
    }
  }
  // And std::filesystem agrees on the write time.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::to_sys(fs::last_write_time(dir / "B.CR")).time_since_epoch());
  EXPECT_EQ(FileTimeToUInt64(found[1].written), static_cast<ULONGLONG>(nanos.count() / 100 + 116444736000000000LL));
}

TEST(FsListing, ReadOnlyAttributeAndPlainNames) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "locked.tcf", "x");
  ASSERT_TRUE(plat::SetReadOnly(ListingW(dir / "locked.tcf"), true));
  const auto found = plat::FindFiles(ListingW(dir.path()) + L"\\LOCKED.TCF.");  // a plain name, any case
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, L"locked.tcf");
  // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so it must not be combined with the
  // read-only bit.
  EXPECT_EQ(found[0].attributes, FILE_ATTRIBUTE_READONLY);
}

TEST(FsListing, EmptyAndMissingFolders) {
  vektest::TempDir dir;
  fs::create_directory(dir / "sub");
  const auto all = plat::FindFiles(ListingW(dir.path()) + L"\\*.*");  // never "." or ".."
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, L"sub");

  EXPECT_TRUE(plat::FindFiles(ListingW(dir / "sub") + L"\\*").empty());
  // The two errors tell a folder that exists but holds no match from a folder that is not there,
  // though the list is empty in both cases.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(plat::FindFiles(ListingW(dir / "missing") + L"\\*").empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FsListing, WalkNeverEntersLinkedFolders) {
  vektest::TempDir dir, outside;
  vektest::WriteFile(outside / "precious.txt", "keep");
  vektest::WriteFile(dir / "a" / "b" / "c" / "deep.tcf", "1");
  vektest::WriteFile(dir / "a" / "top.tcf", "2");
  fs::create_directory_symlink(outside.path(), dir / "a" / "b" / "link");
  fs::create_symlink(outside / "precious.txt", dir / "a" / "alias.tcf");

  // The root is passed with a trailing separator, yet the paths that come back have a single slash
  // after it.
  const std::vector<plat::WalkEntry> walk = plat::WalkTree(ListingW(dir.path()) + L"\\");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  std::map<std::wstring, std::size_t> position;
  for (std::size_t i = 0; i < walk.size(); ++i) position[walk[i].path] = i;
  const std::wstring root = ListingW(dir.path());
  // Three folders, two files and two links. Entering the linked folder would add precious.txt as
  // an eighth entry.
  ASSERT_EQ(walk.size(), 7u);
  // count() comes before the lookups with operator[], which would insert a missing path at
  // position 0 and hide that it is absent.
  for (const wchar_t* rel : {L"/a", L"/a/b", L"/a/b/c", L"/a/b/c/deep.tcf", L"/a/top.tcf", L"/a/b/link", L"/a/alias.tcf"})
    EXPECT_EQ(position.count(root + rel), 1u) << plat::WideToUtf8(rel);
  // Each folder comes after everything in it.
  EXPECT_LT(position[root + L"/a/b/c/deep.tcf"], position[root + L"/a/b/c"]);
  EXPECT_LT(position[root + L"/a/b/c"], position[root + L"/a/b"]);
  EXPECT_LT(position[root + L"/a/b/link"], position[root + L"/a/b"]);
  EXPECT_LT(position[root + L"/a/b"], position[root + L"/a"]);

  const plat::FindData& link = walk[position[root + L"/a/b/link"]].data;
  // A linked folder must not count as a folder, or the clearing loop below would send it to
  // RemoveFolder instead of DeleteFile.
  EXPECT_FALSE(link.IsFolder());
  EXPECT_EQ(link.attributes, FILE_ATTRIBUTE_REPARSE_POINT);
  const plat::FindData& alias = walk[position[root + L"/a/alias.tcf"]].data;  // a link to a file is that file
  EXPECT_EQ(alias.attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(alias.size, 4u);

  // Clearing the tree front to back removes the link, not what it points to.
  for (const plat::WalkEntry& entry : walk) {
    // This works in one pass because children come before their folder, so a folder is already
    // empty when its turn comes.
    if (entry.data.IsFolder()) {
      EXPECT_TRUE(plat::RemoveFolder(entry.path)) << GetLastError();
    } else {
      EXPECT_TRUE(plat::DeleteFile(entry.path)) << GetLastError();
    }
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // The alias was listed with its target's size and attributes, but deleting it must still remove
  // only the link.
  EXPECT_EQ(vektest::ReadFile(outside / "precious.txt"), "keep");

  EXPECT_TRUE(plat::WalkTree(ListingW(dir / "missing")).empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
