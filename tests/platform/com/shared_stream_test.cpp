// Streams over shared memory: what each side sees once the memory is shared, and the memory a
// peer may not hand over.
#include "platform/com/shared_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/com/errors.h"
#include "tests/platform/com/test_interfaces.h"

namespace {

using comtest::PatternBytes;
using comtest::StreamBytes;
namespace detail = plat::com::detail;

// One mebibyte, above the largest stream that Received shares here (300001 bytes), so the limit
// comes into play just where a test passes kCap + 1 or a smaller cap of its own.
constexpr std::uint64_t kCap = 1u << 20;

// The caller owns the one reference returned. The write leaves the position at the end of the
// bytes, so a test that cares about the position has to seek before it shares the stream.
IStream* SharedStreamOf(const std::vector<BYTE>& bytes) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateStreamOnSharedMemory(&stream), S_OK);
  ULONG written = 0;
  EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  EXPECT_EQ(written, bytes.size());
  return stream;
}

// The other side of a share, as a peer builds it from the descriptor.
IStream* Received(IStream* sent) {
  int fd = -1;
  std::uint64_t size = 0, position = 0;
  EXPECT_EQ(detail::ShareStream(sent, kCap, fd, size, position), S_OK);
  IUnknown* unknown = nullptr;
  // Building the stream does not consume the descriptor: the caller closes it afterwards, and the
  // stream has to work without it.
  EXPECT_EQ(detail::StreamFromSharedMemory(fd, size, position, kCap, &unknown), S_OK);
  ::close(fd);
  IStream* stream = nullptr;
  // A refused share leaves unknown null, so this returns null and the callers assert on that
  // before they use the stream.
  if (unknown) {
    // QueryInterface adds a reference for the IStream pointer and Release drops the one that came
    // with unknown, which leaves the caller exactly one to give back.
    unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
    unknown->Release();
  }
  return stream;
}

// Returns void because the ASSERT macros need it. A failed assertion leaves this helper but not
// the test that called it.
void WriteAt(IStream* stream, std::int64_t at, const std::vector<BYTE>& bytes) {
  LARGE_INTEGER move{};
  move.QuadPart = at;
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
}

TEST(SharedStream, GrowsReadsAndSeeksAsAMemoryStream) {
  IStream* stream = SharedStreamOf(PatternBytes(10000));
  WriteAt(stream, 20000, {7});  // past the end: the gap reads as zeros
  std::vector<BYTE> expected = PatternBytes(10000);
  // One byte written at 20000 makes the size 20001. resize fills indexes 10000 to 20000 with
  // zeros, then the last one becomes 7.
  expected.resize(20001);
  expected[20000] = 7;
  EXPECT_EQ(StreamBytes(stream), expected);
  ULARGE_INTEGER size{};
  size.QuadPart = 3;
  ASSERT_EQ(stream->SetSize(size), S_OK);
  size.QuadPart = 6;
  ASSERT_EQ(stream->SetSize(size), S_OK);
  // Cutting to 3 and growing to 6 must give three pattern bytes and three zeros. Pattern bytes at
  // indexes 3 to 5 would mean that the cut had kept the old content.
  expected.assign(expected.begin(), expected.begin() + 3);
  expected.resize(6);
  EXPECT_EQ(StreamBytes(stream), expected);
  stream->Release();
}

TEST(SharedStream, EachSideKeepsWhatWasSharedWhateverTheOtherWrites) {
  const std::vector<BYTE> bytes = PatternBytes(300000);
  IStream* sent = SharedStreamOf(bytes);
  LARGE_INTEGER at{};
  // A position that is neither the start nor the end shows that the share carries it across.
  at.QuadPart = 11;
  sent->Seek(at, STREAM_SEEK_SET, nullptr);
  IStream* received = Received(sent);
  ASSERT_NE(received, nullptr);
  ULARGE_INTEGER position{};
  // A zero move from the current position reports it without changing it. This has to come before
  // StreamBytes, which seeks to the start and reads to the end.
  received->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position);
  EXPECT_EQ(position.QuadPart, 11u);
  EXPECT_EQ(StreamBytes(received), bytes);

  WriteAt(sent, 0, {1, 2, 3});
  // Two bytes at 299999 replace the last shared byte and append one more, so the receiver's stream
  // grows to 300001 bytes while the sender's keeps its 300000.
  WriteAt(received, 299999, {9, 9});
  std::vector<BYTE> senderView = bytes, receiverView = bytes;
  senderView[0] = 1, senderView[1] = 2, senderView[2] = 3;
  receiverView[299999] = 9;
  receiverView.push_back(9);
  // Neither view may hold the other's bytes: the sender's changes are at the front, the receiver's
  // at the back, so a leak in either direction shows up.
  EXPECT_EQ(StreamBytes(sent), senderView);
  EXPECT_EQ(StreamBytes(received), receiverView);

  // Shared again after the writes, each passes on its own bytes.
  IStream* again = Received(received);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(StreamBytes(again), receiverView);
  again->Release();
  received->Release();
  sent->Release();
}

// The count includes the descriptor that the directory iterator itself opens. Both calls include
// it, so it cancels out when two counts are compared.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(SharedStream, ReceivedStreamsHoldNoDescriptor) {
  IStream* sent = SharedStreamOf(PatternBytes(5000));
  int fd = -1;
  std::uint64_t size = 0, position = 0;
  ASSERT_EQ(detail::ShareStream(sent, kCap, fd, size, position), S_OK);
  // Counted while fd is still open, so that it stands in both counts. With twenty streams, one
  // descriptor kept per stream would raise the second count by twenty.
  const std::size_t before = OpenDescriptors();
  std::vector<IUnknown*> received(20);
  for (IUnknown*& r : received) ASSERT_EQ(detail::StreamFromSharedMemory(fd, size, 0, kCap, &r), S_OK);
  EXPECT_EQ(OpenDescriptors(), before);
  ::close(fd);
  // With the descriptor closed and the sender gone, the received streams must keep the memory
  // alive by themselves for the reads that follow.
  sent->Release();
  for (IUnknown* r : received) {
    EXPECT_EQ(StreamBytes(r), PatternBytes(5000));
    r->Release();
  }
}

TEST(SharedStream, OnlySealedMemoryOfTheStatedSizeIsAccepted) {
  const int unsealed = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(::ftruncate(unsealed, 4096), 0);
  const int growable = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(::ftruncate(growable, 4096), 0);
  // The grow seal is left out on purpose. This memory differs from the accepted case in that one
  // seal.
  ASSERT_EQ(::fcntl(growable, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_WRITE), 0);
  const int sealed = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(::ftruncate(sealed, 4096), 0);
  ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Given the same 4096 bytes as the memory files, so that the refusal comes from the kind of file
  // and not from its size.
  ASSERT_EQ(::ftruncate(::fileno(file), 4096), 0);

  struct Case {
    const char* what;
    int fd;
    std::uint64_t size;
    HRESULT expected;
  };
  const Case cases[] = {
      {"unsealed memory (could be cut short under the reader)", unsealed, 4096, RPC_E_INVALID_DATA},
      {"memory that may still grow", growable, 4096, RPC_E_INVALID_DATA},
      {"a pipe", pipeEnds[0], 4096, RPC_E_INVALID_DATA},
      {"a plain file", ::fileno(file), 4096, RPC_E_INVALID_DATA},
      {"a size other than the memory's", sealed, 4095, RPC_E_INVALID_DATA},
      {"a size beyond the cap", sealed, kCap + 1, RPC_E_INVALID_DATA},
      {"sealed memory of its size", sealed, 4096, S_OK},
  };
  for (const Case& c : cases) {
    // A non-null marker, so the null check below proves that a refusal clears the out pointer and
    // does not merely leave it alone.
    IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(detail::StreamFromSharedMemory(c.fd, c.size, 0, kCap, &unknown), c.expected)
        << c.what;
    if (c.expected == S_OK) {
      // ftruncate extends a file with zeros, and nothing was written before sealing.
      EXPECT_EQ(StreamBytes(unknown), std::vector<BYTE>(4096, 0));
      unknown->Release();
    } else {
      EXPECT_EQ(unknown, nullptr) << c.what;
    }
  }
  ::close(unsealed);
  ::close(growable);
  ::close(sealed);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  std::fclose(file);
}

TEST(SharedStream, OtherStreamsAndOversizedOnesAreNotShared) {
  IStream* plain = comtest::StreamOf(PatternBytes(10));
  int fd = -1;
  std::uint64_t size = 0, position = 0;
  EXPECT_EQ(detail::ShareStream(plain, kCap, fd, size, position), E_NOINTERFACE);
  plain->Release();
  IStream* big = SharedStreamOf(PatternBytes(100));
  // The stream holds 100 bytes against a cap of 99, one byte too many.
  EXPECT_EQ(detail::ShareStream(big, 99, fd, size, position), E_OUTOFMEMORY);
  // Still the initial value after both refusals, so a failed share leaves no descriptor to close.
  EXPECT_EQ(fd, -1);
  big->Release();
}

}  // namespace
