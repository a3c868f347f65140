/*
 * Checks named shared memory segments: how the flags choose between creating and opening, how
 * separate mappings see the same bytes, and what is refused. Each segment is backed by a file,
 * whose path the tests use to read and change its mode. The first test follows one name from
 * creation to deletion and expects it to be absent at the start.
 */
#include "platform/nspr/shared_memory.h"

#include <gtest/gtest.h>
#include <prerror.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using plat::SharedMemory;

TEST(SharedMemory, FlagsDecideBetweenCreatingAndOpeningAndMappingsShareTheBytes) {
  EXPECT_EQ(SharedMemory::Open("seg-a", 64, 0), nullptr);
  EXPECT_EQ(PR_GetError(), PR_FILE_NOT_FOUND_ERROR);

  auto made = SharedMemory::Open("seg-a", 64, PR_SHM_CREATE | PR_SHM_EXCL);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::memcmp(made->data(), std::string(64, '\0').data(), 64), 0);
  struct stat st {};
  ASSERT_EQ(::stat(SharedMemory::PathOf("seg-a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 64);

  EXPECT_EQ(SharedMemory::Open("seg-a", 64, PR_SHM_CREATE | PR_SHM_EXCL), nullptr);
  EXPECT_EQ(PR_GetError(), PR_FILE_EXISTS_ERROR);
  // Without PR_SHM_EXCL an existing segment is opened instead of refused. This gives a second
  // mapping, through which the bytes written by way of `made` can be read.
  auto opened = SharedMemory::Open("seg-a", 64, PR_SHM_CREATE);
  ASSERT_NE(opened, nullptr);
  std::memcpy(made->data(), "heartbeat", 9);
  EXPECT_EQ(std::memcmp(opened->data(), "heartbeat", 9), 0);

  // Another size than the segment's is refused rather than mapped past its end.
  EXPECT_EQ(SharedMemory::Open("seg-a", 4096, 0), nullptr);
  EXPECT_EQ(PR_GetError(), PR_NO_ACCESS_RIGHTS_ERROR);

  EXPECT_EQ(SharedMemory::Delete("seg-a"), PR_SUCCESS);
  EXPECT_EQ(SharedMemory::Open("seg-a", 64, 0), nullptr);
  std::memcpy(made->data(), "still", 5);  // the mappings live on
  EXPECT_EQ(std::memcmp(opened->data(), "still", 5), 0);
}

TEST(SharedMemory, NamesAndFilesThatAreNotOursAreRefused) {
  for (const char* name : {"", ".hidden", "../escape", "a/b", "sp ace"}) {
    EXPECT_EQ(SharedMemory::Open(name, 16, PR_SHM_CREATE), nullptr) << name;
    EXPECT_EQ(PR_GetError(), PR_INVALID_ARGUMENT_ERROR) << name;
  }
  // The name is valid, so it is the size of 0 that is refused.
  EXPECT_EQ(SharedMemory::Open("zero", 0, PR_SHM_CREATE), nullptr);
  // A file others may read is not taken for a segment.
  auto made = SharedMemory::Open("loose", 16, PR_SHM_CREATE);
  ASSERT_NE(made, nullptr);
  // 0644 lets group and others read, where a segment is made with 0600. Name and size still match,
  // so the mode alone causes the refusal.
  ASSERT_EQ(::chmod(SharedMemory::PathOf("loose").c_str(), 0644), 0);
  EXPECT_EQ(SharedMemory::Open("loose", 16, 0), nullptr);
  EXPECT_EQ(PR_GetError(), PR_NO_ACCESS_RIGHTS_ERROR);
}

}  // namespace
