/*
 * Checks an in-memory stream that stores its data in blocks of 4096 bytes: growth, capacity, exact
 * reads, seeking and copying from another stream. The sizes used sit on and around block
 * boundaries, where an index error would show. Pattern supplies data that differs from block to
 * block, and RecordingSource stands between two streams to log how a copy asks for its bytes.
 */
#include "serialization/buffer_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/serialization/stream_test_util.h"

namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // 4096 * 7 is a multiple of 256, so i * 7 alone would give identical blocks. Adding i / 4096
  // shifts them: byte 0 is 0 and byte 4096 is 1, so a read from the wrong block is noticed.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 4096);
  return s;
}

// Passes reads through and records how many bytes each delivered.
class RecordingSource : public SocketInterface {
public:
  explicit RecordingSource(SocketInterface& inner) : m_inner(inner) {}
  void Open() override {}
  void Close() override {}
  LONG Read(void* destination, LONG count) override {
    asked.push_back(count);
    const LONG got = m_inner.Read(destination, count);
    delivered.push_back(got);
    return got;
  }
  void Write(const void*, LONG) override {}
  void WriteAll(const void*, LONG) override {}
  void ReadExact(void*, LONG, const timeval*) override {}
  std::vector<LONG> asked, delivered;

private:
  // Held by reference and not owned, so the inner stream must outlive the recorder.
  SocketInterface& m_inner;
};

TEST(BufferSocket, NewStreamIsEmpty) {
  BufferSocket s;
  char buf[10];
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Read(buf, 10), 0);
  s.Seek(5);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Remaining(), 0);
}

TEST(BufferSocket, GrowsByBlocksAndReadsAcrossThem) {
  BufferSocket s;
  const std::string data = Pattern(4096);
  s.Write(data.data(), 4096);
  EXPECT_EQ(s.Size(), 4096);
  s.Write("x", 1);
  EXPECT_EQ(s.Size(), 4097);
  const std::string more = Pattern(5000);
  s.Write(more.data(), 5000);
  EXPECT_EQ(sertest::Content(s), data + "x" + more);
  EXPECT_EQ(s.Position(), 4096 + 1 + 5000);
}

TEST(BufferSocket, CapacityIsExactlyFourThousandBlocks) {
  BufferSocket s;
  const std::string block(BufferSocket::kBlockSize, 'a');
  for (LONG i = 0; i < BufferSocket::kMaxBlocks; ++i) s.Write(block.data(), BufferSocket::kBlockSize);
  EXPECT_EQ(s.Size(), 16'384'000);
  EXPECT_STREAM_ERROR(s.Write("b", 1), "buffer_socket.cpp", "Out of buffers in BufferSocket");
  // The refused write left the size as it was.
  EXPECT_EQ(s.Size(), 16'384'000);
}

TEST(BufferSocket, ReadExactNeedsEveryByte) {
  BufferSocket s;
  sertest::Fill(s, "0123456789");
  char buf[16];
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(s.Remaining(), 6);
  s.ReadExact(buf, 2, nullptr);
  EXPECT_EQ(std::string(buf, 2), "45");
  // Reads of four and two bytes leave four of the ten, so a request for seven cannot be met.
  EXPECT_STREAM_ERROR(s.ReadExact(buf, 7, nullptr), "buffer_socket.cpp", "Cant read exact in BufferSocket");
}

TEST(BufferSocket, SeekClampsToTheData) {
  struct Case {
    LONG size;
    LONG seekTo;
    LONG position;
  } cases[] = {
      {10, -5, 0}, {10, 3, 3}, {10, 11, 10}, {4096, 5000, 4096}, {8192, 8192, 8192}, {4097, 4096, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " seek " << c.seekTo);
    BufferSocket s;
    sertest::Fill(s, Pattern(static_cast<std::size_t>(c.size)));
    s.Seek(c.seekTo);
    EXPECT_EQ(s.Position(), c.position);
    char buf[4];
    // For size 4097 and position 4096 this is min(4, 1) = 1, the single byte in the second block;
    // at the end of the data it is 0.
    const LONG expected = std::min<LONG>(4, c.size - c.position);
    EXPECT_EQ(s.Read(buf, 4), expected);
    if (expected > 0) {
      EXPECT_EQ(buf[0], Pattern(static_cast<std::size_t>(c.size))[static_cast<std::size_t>(c.position)]);
    }
  }
}

TEST(BufferSocket, CopyFromGoesInRoundsOfOneBlock) {
  for (bool append : {false, true}) {
    BufferSocket source;
    const std::string data = Pattern(8192);
    sertest::Fill(source, data);
    RecordingSource recorder(source);
    BufferSocket target;
    // One byte in front puts the target out of step with the source, so the copied blocks straddle
    // the target's own.
    target.Write("<", 1);
    if (append)
      target.AppendFrom(&recorder);
    else
      EXPECT_EQ(target.CopyFrom(&recorder), 0);
    // 8192 bytes take two full rounds, and a third that delivers 0 ends the copy.
    EXPECT_EQ(recorder.asked, (std::vector<LONG>{4096, 4096, 4096}));
    EXPECT_EQ(recorder.delivered, (std::vector<LONG>{4096, 4096, 0}));
    EXPECT_EQ(sertest::Content(target), "<" + data);
  }
}

}  // namespace
