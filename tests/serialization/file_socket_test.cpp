/*
 * Runs FileSocket against real files in temporary folders, plus one device that refuses data. The
 * tests cover opening, reading back what was written, the error texts with the path in them, and
 * the calls made on a closed stream. Each error check names both the source file that raised it
 * and the full message.
 */
#include "serialization/file_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/serialization/stream_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Widens char by char, which is right only for ASCII paths.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(FileSocket, MissingFileNamesThePath) {
  vektest::TempDir dir;
  const std::string path = (dir / "missing.bin").string();
  EXPECT_STREAM_ERROR(FileSocket(Wide(path), L"rb"), "file_socket.cpp",
                      path + ": FILE NOT FOUND OR COULD NOT BE OPENED");
  // Reopen on a missing file fails the same way.
  vektest::WriteFile(dir / "there.bin", "x");
  FileSocket s(Wide((dir / "there.bin").string()), L"rb");
  EXPECT_STREAM_ERROR(s.Reopen(Wide(path), L"rb"), "file_socket.cpp", path + ": FILE NOT FOUND OR COULD NOT BE OPENED");
}

TEST(FileSocket, BackslashesSeparateFolders) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "spool" / "a.bin", "abc");
  std::string path = dir.str() + "\\spool\\a.bin";
  FileSocket s(Wide(path), L"rb");
  // Larger than the file, so the first Read comes back short with 3 bytes. At the end of the file
  // the next Read raises instead of returning 0.
  char buf[8];
  EXPECT_EQ(s.Read(buf, 8), 3);
  // Errors name the path as the caller gave it.
  EXPECT_STREAM_ERROR(s.Read(buf, 8), "file_socket.cpp", path + ": no data to read");
}

TEST(FileSocket, WritesThenReadsBack) {
  vektest::TempDir dir;
  const std::string path = (dir / "data.bin").string();
  {
    FileSocket out(Wide(path), L"wb");
    out.Write("hello ", 6);
    out.WriteAll("world", 5);
    // The file is read below while this stream is still open; without the flush the text could
    // still sit in the C runtime's buffer.
    out.Flush();
    EXPECT_EQ(vektest::ReadFile(path), "hello world");
  }
  FileSocket in(Wide(path), L"rb");
  EXPECT_EQ(in.Remaining(), 11);
  char buf[16];
  EXPECT_EQ(in.Read(buf, 5), 5);
  EXPECT_EQ(in.Remaining(), 6);
  in.ReadExact(buf, 6, nullptr);
  EXPECT_EQ(std::string(buf, 6), " world");
}

TEST(FileSocket, ReadErrorsNameThePath) {
  vektest::TempDir dir;
  const std::string path = (dir / "short.bin").string();
  vektest::WriteFile(path, "0123456789");
  FileSocket s(Wide(path), L"rb");
  char buf[32];
  const timeval limit{1, 0};
  // A time limit is refused even when the data is there, and nothing is consumed.
  EXPECT_STREAM_ERROR(s.ReadExact(buf, 2, &limit), "file_socket.cpp", "FileSocket does not support timeouts");
  s.ReadExact(buf, 2, nullptr);
  EXPECT_EQ(std::string(buf, 2), "01");
  // Of the 10 bytes 2 are gone, so 8 are left and 9 can't be had.
  EXPECT_STREAM_ERROR(s.ReadExact(buf, 9, nullptr), "file_socket.cpp", path + ": not enough data to read");
  // The failed ReadExact used up the 8 bytes that were left, so even a single byte is now too much
  // to ask. After such an error the stream can't be read on from the old position.
  EXPECT_STREAM_ERROR(s.Read(buf, 1), "file_socket.cpp", path + ": no data to read");
}

TEST(FileSocket, ShortWriteRaises) {
  // The device accepts no byte; a write larger than the C runtime's buffer reaches it at once.
  FileSocket s(L"/dev/full", L"wb");
  const std::string big(1 << 20, 'x');
  EXPECT_STREAM_ERROR(s.Write(big.data(), static_cast<LONG>(big.size())), "file_socket.cpp",
                      "/dev/full: Failure Writing");
}

TEST(FileSocket, ClosedStreamDoesNothing) {
  vektest::TempDir dir;
  const std::string path = (dir / "c.bin").string();
  vektest::WriteFile(path, "abc");
  FileSocket s(Wide(path), L"rb");
  s.Close();
  char buf[4];
  const timeval limit{1, 0};
  // A closed stream returns 0, where an open one at its end raises.
  EXPECT_EQ(s.Read(buf, 3), 0);
  // The time limit that an open stream refuses raises nothing here, so the closed state is tested
  // first.
  s.ReadExact(buf, 3, &limit);
  s.Write("x", 1);
  // Open takes no arguments: it uses the stored path and mode again and starts at the beginning,
  // which is why all 3 bytes can be read.
  s.Open();
  EXPECT_EQ(s.Read(buf, 4), 3);
  // Replaces the stored mode with append, so "d" lands behind "abc". The final "abcd" also shows
  // that the "x" written while closed was dropped.
  s.Reopen(Wide(path), L"ab");
  s.Write("d", 1);
  s.Close();
  EXPECT_EQ(vektest::ReadFile(path), "abcd");
}

}  // namespace
