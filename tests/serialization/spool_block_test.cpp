/*
 * Tests SpoolBlock as a record in a file or buffer and as a container that can be appended to.
 * Files are checked both against fixed bytes and by reading them back. Damaged input comes in two
 * kinds: a wrong magic makes ReadFrom return false, while a bad length or missing bytes raise an
 * error. In both kinds the block must end up empty, so the tests fill it with old content first.
 */
#include "serialization/spool_block.h"

#include <gtest/gtest.h>

#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/file_socket.h"
#include "tests/serialization/allocation_probe.h"
#include "tests/serialization/stream_test_util.h"
#include "tests/support/test_support.h"

namespace {

using sertest::Bytes;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The text is often a temporary that is gone when this returns, so the tests rely on SetData
// keeping its own copy.
void SetBlock(SpoolBlock& block, const std::string& data, BYTE flag, LONGLONG value64, LONG value32) {
  block.SetData(reinterpret_cast<const BYTE*>(data.data()), static_cast<LONG>(data.size()));
  block.flag = flag;
  block.value64 = value64;
  block.value32 = value32;
}

// Null data becomes an empty string, because a std::string must not be built from a null pointer.
std::string DataOf(const SpoolBlock& block) {
  return block.Data() ? std::string(reinterpret_cast<const char*>(block.Data()), static_cast<std::size_t>(block.Length()))
                      : std::string();
}

// Leaves value32 out, so a caller that cares about it must test it separately.
void ExpectEmpty(const SpoolBlock& block) {
  EXPECT_EQ(block.Data(), nullptr);
  EXPECT_EQ(block.Length(), 0);
  EXPECT_EQ(block.flag, 0);
  EXPECT_EQ(block.value64, 0);
}

TEST(SpoolBlock, FileRoundTripWithGoldenBytes) {
  vektest::TempDir dir;
  const std::string path = (dir / "stats.spool").string();
  {
    FileSocket out(Wide(path), L"wb");
    SpoolBlock a, b;
    SetBlock(a, "abc", 1, 0x0102030405060708LL, -1);
    SetBlock(b, "", 0, 0, 7);
    ASSERT_TRUE(a.WriteTo(&out));
    ASSERT_TRUE(b.WriteTo(&out));
  }
  // A record takes 21 bytes plus its data: 4 magic, 4 length, 1 flag, 8 value64 and 4 value32.
  // That makes 24 bytes for "abc" and 21 for the empty block.
  EXPECT_EQ(sertest::Hex(vektest::ReadFile(path)),
            "be ba fe ca"                // magic 0xCAFEBABE, little-endian
            " 03 00 00 00 61 62 63"      // length 3, "abc"
            " 01"                        // flag
            " 08 07 06 05 04 03 02 01"   // value64
            " ff ff ff ff"               // value32 -1
            " be ba fe ca 00 00 00 00"   // second block: no data bytes at all
            " 00 00 00 00 00 00 00 00 00 07 00 00 00");

  FileSocket in(Wide(path), L"rb");
  SpoolBlock r;
  ASSERT_TRUE(r.ReadFrom(&in));
  EXPECT_EQ(DataOf(r), "abc");
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.value64, 0x0102030405060708LL);
  EXPECT_EQ(r.value32, -1);
  // Reads into the same object, so the "abc" of the first block must be dropped when the second
  // has no data.
  ASSERT_TRUE(r.ReadFrom(&in));
  EXPECT_EQ(r.Data(), nullptr);
  EXPECT_EQ(r.value32, 7);
  // The end of a spool file shows as the file stream's own error.
  EXPECT_STREAM_ERROR((void)r.ReadFrom(&in), "file_socket.cpp", path + ": no data to read");
}

TEST(SpoolBlock, OtherMagicIsRefused) {
  // The first value is the magic in the opposite byte order and the second differs in one byte.
  // The last is filled up by the bytes behind it, so be ba 03 00 is read as the magic.
  for (const char* magic : {"ca fe ba be", "be ba fe cb", "00 00 00 00", "be ba"}) {
    SCOPED_TRACE(magic);
    BufferSocket s;
    sertest::Fill(s, Bytes(magic) + Bytes("03 00 00 00 61 62 63 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    SpoolBlock block;
    SetBlock(block, "old", 3, 9, 0);
    EXPECT_FALSE(block.ReadFrom(&s));
    ExpectEmpty(block);
  }
  SpoolBlock block;
  EXPECT_FALSE(block.ReadFrom(nullptr));
  EXPECT_FALSE(block.WriteTo(nullptr));
}

// The largest length accepted is 102,400,000. That value passes the range check, so it must fail
// for lack of bytes, and without a buffer of that size being allocated first.
TEST(SpoolBlock, BadLengthsRaiseBeforeAllocating) {
  struct Case {
    const char* afterMagic;
    const char* message;
  } cases[] = {
      {"ff ff ff ff 00", "Bad length in SpoolBlock"},             // -1
      {"01 80 1a 06 00", "Bad length in SpoolBlock"},             // 102,400,001
      {"00 80 1a 06 00 01 02 03 04 05", "Truncated SpoolBlock"},  // 102,400,000 with 6 bytes behind it
      {"02 00 00 00 61 62 01 08", "Truncated SpoolBlock"},        // data there, value64 cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterMagic);
    BufferSocket s;
    sertest::Fill(s, Bytes("be ba fe ca") + Bytes(c.afterMagic));
    SpoolBlock block;
    SetBlock(block, "old", 3, 9, 0);
    // Reset only after the setup, so that the peak measured covers the read alone.
    sertest::ResetLargestAllocation();
    EXPECT_STREAM_ERROR((void)block.ReadFrom(&s), "spool_block.cpp", c.message);
    EXPECT_LT(sertest::LargestAllocation(), sertest::kLargeAllocation);
    // Holds for the last case too, where flag and data had arrived in full before value64 broke
    // off after one of its eight bytes.
    ExpectEmpty(block);
  }
}

TEST(SpoolBlock, AppendJoinsData) {
  SpoolBlock a, b, empty;
  SetBlock(a, "12345", 1, 10, 4);
  SetBlock(b, "678", 2, 20, 5);
  // Appending an empty block changes neither the data nor the flag.
  a.Append(empty);
  EXPECT_EQ(DataOf(a), "12345");
  EXPECT_EQ(a.flag, 1);
  a.Append(b);
  EXPECT_EQ(DataOf(a), "12345678");
  EXPECT_EQ(a.Length(), 8);
  // After a real join the flag is 0, neither 1 nor 2. value64 is now 20 as in the appended block,
  // while value32 keeps the 4 of the receiving one.
  EXPECT_EQ(a.flag, 0);
  EXPECT_EQ(a.value64, 20);
  EXPECT_EQ(a.value32, 4);
  a.Clear();
  ExpectEmpty(a);
  // A cleared block can be used again, and none of the old digits come back.
  a.Append(b);
  EXPECT_EQ(DataOf(a), "678");
}

}  // namespace
