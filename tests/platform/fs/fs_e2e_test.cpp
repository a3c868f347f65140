/*
 * Runs the plat file functions on real files in a temporary folder and checks the outcome from the
 * other side, with std::filesystem, stat or the test helpers. Paths go in as wide strings, often
 * with backslashes, and must reach the matching POSIX file. Failures are told by a false or empty
 * result and a Windows error code from GetLastError. That code is one shared value which a later
 * call may replace, so it is read directly after the call it belongs to.
 */
#include "platform/fs/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::wstring W(const fs::path& p) { return plat::Utf8ToWide(p.string()); }

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  // st starts zeroed, so a failed stat reports the failure and yields mode 0.
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

}  // namespace

TEST(FsFiles, NamesResolveAsTheSystemBuildsThem) {
  vektest::TempDir dir;
  const std::wstring root = W(dir.path());
  ASSERT_TRUE(plat::CreateFolder(root + L"\\c12"));
  ASSERT_TRUE(plat::WriteWholeFile(root + L"\\c12\\345.tcf", "texture"));
  EXPECT_EQ(vektest::ReadFile(dir / "c12" / "345.tcf"), "texture");

  // Trailing dots are dropped from a name, as Windows does: "FDB." creates FDB, and "FDB..." below
  // finds the same file.
  ASSERT_TRUE(plat::WriteWholeFile(root + L"\\FDB.", "index"));
  EXPECT_EQ(vektest::ReadFile(dir / "FDB"), "index");
  EXPECT_FALSE(fs::exists(dir / "FDB."));
  std::string bytes;
  ASSERT_TRUE(plat::ReadWholeFile(root + L"/FDB", bytes));
  EXPECT_EQ(bytes, "index");
  EXPECT_TRUE(plat::FileExists(root + L"\\FDB..."));
}

TEST(FsFiles, RemoveFolderCodes) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "full" / "f", "x");
  vektest::WriteFile(dir / "file", "x");
  fs::create_directory(dir / "empty");
  struct Case {
    const char* path;
    bool ok;
    DWORD code;
  } cases[] = {
      {"full", false, ERROR_DIR_NOT_EMPTY},
      {"missing", false, ERROR_FILE_NOT_FOUND},
      {"missing/child", false, ERROR_PATH_NOT_FOUND},
      {"file", false, ERROR_DIRECTORY},
      {"empty", true, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    // 12345 is none of the expected codes, so a call that leaves the code alone cannot pass, not
    // even the successful one, which has to set ERROR_SUCCESS. A missing last part gives
    // ERROR_FILE_NOT_FOUND, a missing parent ERROR_PATH_NOT_FOUND.
    SetLastError(12345);
    EXPECT_EQ(plat::RemoveFolder(W(dir.path()) + L"\\" + plat::Utf8ToWide(c.path)), c.ok) << c.path;
    EXPECT_EQ(GetLastError(), c.code) << c.path;
  }
  EXPECT_TRUE(fs::exists(dir / "full" / "f"));
  EXPECT_FALSE(fs::exists(dir / "empty"));
}

TEST(FsFiles, DeleteFileCodes) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "plain", "x");
  vektest::WriteFile(dir / "locked", "x");
  fs::create_directory(dir / "folder");
  // On POSIX, deleting a file needs write permission on its folder and not on the file, so
  // DeleteFile has to look at the read-only state itself.
  ASSERT_TRUE(plat::SetReadOnly(W(dir / "locked"), true));
  struct Case {
    const char* path;
    bool ok;
    DWORD code;
  } cases[] = {
      {"plain", true, ERROR_SUCCESS},
      {"plain", false, ERROR_FILE_NOT_FOUND},
      {"nowhere/plain", false, ERROR_PATH_NOT_FOUND},
      {"folder", false, ERROR_ACCESS_DENIED},
      {"locked", false, ERROR_ACCESS_DENIED},  // even for root, as the read-only attribute demands
  };
  // The order of the cases matters: the first deletes "plain", and the second expects it to be
  // gone.
  for (const auto& c : cases) {
    EXPECT_EQ(plat::DeleteFile(W(dir / c.path)), c.ok) << c.path;
    EXPECT_EQ(GetLastError(), c.code) << c.path;
  }
  EXPECT_TRUE(fs::exists(dir / "locked"));
  EXPECT_TRUE(fs::exists(dir / "folder"));
}

TEST(FsFiles, CreateFolderCodes) {
  vektest::TempDir dir;
  const std::wstring root = W(dir.path());
  EXPECT_TRUE(plat::CreateFolder(root + L"\\new"));
  EXPECT_FALSE(plat::CreateFolder(root + L"\\new"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(plat::CreateFolder(root + L"\\no\\such"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // Creates three levels in one call and accepts the trailing backslash.
  EXPECT_TRUE(plat::CreateFolderTree(root + L"\\x\\y\\z\\"));
  EXPECT_TRUE(fs::is_directory(dir / "x" / "y" / "z"));
  EXPECT_TRUE(plat::CreateFolderTree(root + L"\\x\\y"));  // already there is fine
  vektest::WriteFile(dir / "blocker", "");
  // A plain file in the way fails both as a parent and as the last part; only an existing folder
  // counts as already there.
  EXPECT_FALSE(plat::CreateFolderTree(root + L"\\blocker\\sub"));
  EXPECT_FALSE(plat::CreateFolderTree(root + L"\\blocker"));
}

TEST(FsFiles, AttributesSizeAndReadOnly) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "f", "12345");
  const std::wstring file = W(dir / "f");
  EXPECT_EQ(plat::FileAttributes(file), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(plat::FileAttributes(W(dir.path())), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(plat::FileAttributes(W(dir / "gone")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(plat::FolderExists(W(dir.path())));
  EXPECT_FALSE(plat::FolderExists(file));
  EXPECT_TRUE(plat::FileExists(file));

  std::uint64_t size = 99;
  ASSERT_TRUE(plat::FileSize(file, size));
  EXPECT_EQ(size, 5u);
  // On failure the size keeps its earlier value, here the 5 from the call above.
  EXPECT_FALSE(plat::FileSize(W(dir / "gone"), size));
  EXPECT_EQ(size, 5u);

  EXPECT_TRUE(plat::IsReadableAndWritable(file));
  ASSERT_TRUE(plat::SetReadOnly(file, true));
  EXPECT_EQ(plat::FileAttributes(file), FILE_ATTRIBUTE_READONLY);
  // Read-only means that no write bit is left for owner, group or others.
  EXPECT_EQ(ModeOf(dir / "f") & 0222, 0u);
  EXPECT_FALSE(plat::IsReadableAndWritable(file));
  // The refusal must come before any replacement: the old content is still there afterwards.
  EXPECT_FALSE(plat::WriteWholeFile(file, "over"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(vektest::ReadFile(dir / "f"), "12345");
  ASSERT_TRUE(plat::SetReadOnly(file, false));
  EXPECT_TRUE(plat::IsReadableAndWritable(file));
  EXPECT_FALSE(plat::IsReadableAndWritable(W(dir / "gone")));
}

TEST(FsFiles, MoveWithAndWithoutReplace) {
  vektest::TempDir dir;
  const std::wstring root = W(dir.path());
  vektest::WriteFile(dir / "a", "new");
  vektest::WriteFile(dir / "b", "old");
  // Without replace an existing target gives ERROR_ALREADY_EXISTS, while CopyFile answers
  // ERROR_FILE_EXISTS in the same situation.
  EXPECT_FALSE(plat::MoveFile(root + L"\\a", root + L"\\b", false));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(vektest::ReadFile(dir / "b"), "old");

  EXPECT_TRUE(plat::MoveFile(root + L"\\a", root + L"\\b", true));
  EXPECT_EQ(vektest::ReadFile(dir / "b"), "new");
  EXPECT_FALSE(fs::exists(dir / "a"));

  // "a" moved away above, so here the source is missing; in the next call the source exists and
  // the target's folder is missing.
  EXPECT_FALSE(plat::MoveFile(root + L"\\a", root + L"\\c", true));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(plat::MoveFile(root + L"\\b", root + L"\\no\\c", true));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(plat::MoveFile(root + L"\\b", root + L"\\c", false));
  EXPECT_EQ(vektest::ReadFile(dir / "c"), "new");

  // Never over a read-only file or a folder; a folder moves as a whole.
  vektest::WriteFile(dir / "locked", "keep");
  ASSERT_TRUE(plat::SetReadOnly(W(dir / "locked"), true));
  // A POSIX rename would replace a read-only file without complaint, so MoveFile has to check the
  // target first.
  EXPECT_FALSE(plat::MoveFile(root + L"\\c", root + L"\\locked", true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  vektest::WriteFile(dir / "d1" / "inner", "i");
  fs::create_directory(dir / "d2");
  EXPECT_FALSE(plat::MoveFile(root + L"\\c", root + L"\\d2", true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The target folder is empty, a case in which POSIX rename would succeed; here it is refused all
  // the same.
  EXPECT_FALSE(plat::MoveFile(root + L"\\d1", root + L"\\d2", true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(plat::MoveFile(root + L"\\d1", root + L"\\d3", false));
  EXPECT_EQ(vektest::ReadFile(dir / "d3" / "inner"), "i");
  EXPECT_EQ(vektest::ReadFile(dir / "locked"), "keep");
}

TEST(FsFiles, MoveAcrossFileSystems) {
  vektest::TempDir here;
  const fs::path shm = "/dev/shm";
  struct stat a {}, b {};
  // rename cannot cross file systems, so the move has to copy the data and then delete the source.
  // Different st_dev values show that the two folders really are on different ones; otherwise the
  // test would prove nothing and is skipped.
  if (stat(shm.c_str(), &a) != 0 || stat(here.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  // The process id keeps test runs at the same time from sharing a name in this common folder.
  const fs::path source = shm / ("vek-move-" + std::to_string(getpid()));
  vektest::WriteFile(source, "travels");
  vektest::WriteFile(here / "target", "old");
  EXPECT_TRUE(plat::MoveFile(W(source), W(here / "target"), true));
  EXPECT_EQ(vektest::ReadFile(here / "target"), "travels");
  EXPECT_FALSE(fs::exists(source));
  std::error_code ec;
  // The error_code overload does not throw, and a file that is already gone is the normal case
  // here.
  fs::remove(source, ec);  // left behind only when the move failed
}

TEST(FsFiles, CopyKeepsSourceAndItsState) {
  vektest::TempDir dir;
  const std::wstring root = W(dir.path());
  // The length is given because the content holds a zero byte, at which a plain literal would end.
  vektest::WriteFile(dir / "src", std::string("bin\0ary", 7));
  vektest::WriteFile(dir / "dst", "old");
  // A day in the past, so a copied time cannot be confused with the time of the copy itself.
  const auto written = fs::last_write_time(dir / "src") - std::chrono::hours(24);
  fs::last_write_time(dir / "src", written);
  ASSERT_TRUE(plat::SetReadOnly(W(dir / "src"), true));

  EXPECT_FALSE(plat::CopyFile(root + L"\\src", root + L"\\dst", false));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(vektest::ReadFile(dir / "dst"), "old");
  // dst is still writable here. The copy brings the source's read-only state with it, which is why
  // the later copy onto dst is refused.
  EXPECT_TRUE(plat::CopyFile(root + L"\\src", root + L"\\dst", true));
  EXPECT_EQ(vektest::ReadFile(dir / "dst"), std::string("bin\0ary", 7));
  EXPECT_EQ(fs::last_write_time(dir / "dst"), written);
  EXPECT_EQ(plat::FileAttributes(root + L"\\dst"), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(plat::CopyFile(root + L"\\src", root + L"\\fresh", false));

  // Onto itself or a read-only copy: refused, and nothing is lost.
  EXPECT_FALSE(plat::CopyFile(root + L"\\src", root + L"\\src.", true));
  EXPECT_FALSE(plat::CopyFile(root + L"\\fresh", root + L"\\dst", true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(vektest::ReadFile(dir / "src"), std::string("bin\0ary", 7));
  EXPECT_FALSE(plat::CopyFile(root + L"\\none", root + L"\\x", true));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(plat::CopyFile(root, root + L"\\x", true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(FsFiles, WholeFileWritesReplaceAtOnce) {
  vektest::TempDir dir;
  const std::wstring file = W(dir / "data.bin");
  // A zero byte, a byte that is not valid UTF-8 and a line end: they come back unchanged only if
  // nothing treats the data as text.
  const std::string bytes("\x00\xff\r\n", 4);
  ASSERT_TRUE(plat::WriteWholeFile(file, bytes));
  // The mode set here must survive the next write, even though the content is replaced as a whole.
  ASSERT_EQ(chmod((dir / "data.bin").c_str(), 0640), 0);
  ASSERT_TRUE(plat::WriteWholeFile(file, "second"));
  EXPECT_EQ(ModeOf(dir / "data.bin"), 0640u);
  std::string read;
  ASSERT_TRUE(plat::ReadWholeFile(file, read));
  EXPECT_EQ(read, "second");
  ASSERT_TRUE(plat::WriteWholeFile(file, bytes));
  ASSERT_TRUE(plat::ReadWholeFile(file, read));
  EXPECT_EQ(read, bytes);
  // Nothing of the replacement is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  EXPECT_FALSE(plat::WriteWholeFile(W(dir / "no" / "f"), "x"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(plat::WriteWholeFile(W(dir.path()), "x"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A failed read leaves the caller's string as it was.
  read = "kept";
  EXPECT_FALSE(plat::ReadWholeFile(W(dir / "none"), read));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read, "kept");
}

TEST(FsFiles, TempFilesAreNewAndDistinct) {
  vektest::TempDir dir;
  // The call creates the file as well as choosing its name, so the second call with the same
  // prefix has to find another one.
  const std::wstring a = plat::CreateTempFile(W(dir.path()), L"pac");
  const std::wstring b = plat::CreateTempFile(W(dir.path()), L"pac");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(plat::FileNameOf(a).substr(0, 3), L"pac");
  EXPECT_EQ(fs::file_size(plat::WideToUtf8(a)), 0u);
  EXPECT_TRUE(plat::CreateTempFile(W(dir / "missing"), L"x").empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FsFiles, DiskSpaceMatchesDf) {
  vektest::TempDir dir;
  plat::DiskSpace space;
  ASSERT_TRUE(plat::GetDiskSpace(W(dir.path()), space));
  EXPECT_GT(space.freeToCaller, 0u);
  // Space reserved for the superuser counts as free in total but not for the caller, so the three
  // values can only grow in this order.
  EXPECT_GE(space.totalFree, space.freeToCaller);
  EXPECT_GE(space.total, space.totalFree);
  EXPECT_GT(space.blockSize, 0u);

  // df prints the size in bytes below a header line, which tail drops. The quotes keep a path with
  // spaces in one piece, and stoull skips the padding before the number.
  const std::string command = "df -B1 --output=size '" + dir.str() + "' | tail -n 1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  EXPECT_EQ(space.total, std::stoull(line));

  EXPECT_FALSE(plat::GetDiskSpace(W(dir / "missing" / "deeper"), space));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
