/*
 * Checks named semaphores within one process: counting and timeouts, the open flags, and which
 * names and files are refused. Each name is backed by a file in the run folder, called "sem." plus
 * the name, and the tests go to these files directly to remove, inspect or plant them. A refused
 * Open returns null and a failed operation PR_FAILURE, with the reason in PR_GetError, which is
 * therefore read straight after the call.
 */
#include "platform/nspr/named_semaphore.h"

#include <gtest/gtest.h>
#include <prerror.h>
#include <pripcsem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "tests/support/test_support.h"

namespace {

using plat::NamedSemaphore;

const PRIntervalTime kSemaphorePatience = PR_SecondsToInterval(10);

// VEK_HOME must be set before this is called, since a path cannot be built from the null that
// getenv returns otherwise.
std::filesystem::path RunFolder() { return std::filesystem::path(std::getenv("VEK_HOME")) / "run"; }

// Names outlive a test within one process: each test starts from none.
void Forget(std::initializer_list<const char*> names) {
  // Removing a file that does not exist returns false rather than throwing, so names never created
  // may be listed.
  for (const char* name : names) std::filesystem::remove(RunFolder() / (std::string("sem.") + name));
}

}  // namespace

TEST(NamedSemaphore, CountsPostsAndTimesOutWhenEmpty) {
  Forget({"semCount"});
  // The initial count of 2 covers exactly the next two waits (2, 1, 0), so the waits in the loop
  // find the semaphore empty.
  auto sem = NamedSemaphore::Open("semCount", PR_SEM_CREATE, 2);
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(sem->TimedWait(PR_INTERVAL_NO_WAIT), PR_SUCCESS);
  EXPECT_EQ(sem->Wait(), PR_SUCCESS);
  for (const PRIntervalTime timeout : {PRIntervalTime{PR_INTERVAL_NO_WAIT}, PR_MillisecondsToInterval(20)}) {
    EXPECT_EQ(sem->TimedWait(timeout), PR_FAILURE);
    EXPECT_EQ(PR_GetError(), PR_IO_TIMEOUT_ERROR);
  }
  EXPECT_EQ(sem->Post(), PR_SUCCESS);
  EXPECT_EQ(sem->TimedWait(kSemaphorePatience), PR_SUCCESS);

  // A waiter on another thread wakes at the post.
  auto waiter = std::async(std::launch::async, [&] { return sem->TimedWait(kSemaphorePatience); });
  // The order does not matter: a post that comes before the wait leaves a count of 1 for the
  // waiter to take. The last check shows that it was taken.
  EXPECT_EQ(sem->Post(), PR_SUCCESS);
  EXPECT_EQ(waiter.get(), PR_SUCCESS);
  EXPECT_EQ(sem->TimedWait(PR_INTERVAL_NO_WAIT), PR_FAILURE);
}

TEST(NamedSemaphore, OpenFlagsDecideBetweenCreatingAndOpening) {
  Forget({"semShared"});
  EXPECT_EQ(NamedSemaphore::Open("semShared", 0, 0), nullptr);
  EXPECT_EQ(PR_GetError(), PR_FILE_NOT_FOUND_ERROR);

  auto created = NamedSemaphore::Open("semShared", PR_SEM_CREATE | PR_SEM_EXCL, 0);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(NamedSemaphore::Open("semShared", PR_SEM_CREATE | PR_SEM_EXCL, 0), nullptr);
  EXPECT_EQ(PR_GetError(), PR_FILE_EXISTS_ERROR);

  // Opening, with or without PR_SEM_CREATE, reaches the same count; the initial count of a later
  // create is ignored.
  auto opened = NamedSemaphore::Open("semShared", 0, 0);
  auto again = NamedSemaphore::Open("semShared", PR_SEM_CREATE, 5);
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(again, nullptr);
  // The 5 given for `again` had no effect, as the count is still the 0 of the first create. The
  // one post below is taken through `opened`, which leaves `again` empty once more.
  EXPECT_EQ(again->TimedWait(PR_INTERVAL_NO_WAIT), PR_FAILURE);
  EXPECT_EQ(created->Post(), PR_SUCCESS);
  EXPECT_EQ(opened->TimedWait(PR_INTERVAL_NO_WAIT), PR_SUCCESS);
  EXPECT_EQ(again->TimedWait(PR_INTERVAL_NO_WAIT), PR_FAILURE);

  // Deleting takes the name away; holders keep the semaphore.
  EXPECT_EQ(NamedSemaphore::Delete("semShared"), PR_SUCCESS);
  EXPECT_EQ(NamedSemaphore::Delete("semShared"), PR_FAILURE);
  EXPECT_EQ(PR_GetError(), PR_FILE_NOT_FOUND_ERROR);
  EXPECT_EQ(NamedSemaphore::Open("semShared", 0, 0), nullptr);
  EXPECT_EQ(opened->Post(), PR_SUCCESS);
  EXPECT_EQ(created->TimedWait(PR_INTERVAL_NO_WAIT), PR_SUCCESS);
  // A new semaphore under the old name is a different one.
  auto fresh = NamedSemaphore::Open("semShared", PR_SEM_CREATE | PR_SEM_EXCL, 0);
  ASSERT_NE(fresh, nullptr);
  // This post reaches the deleted semaphore, so the new one stays at 0 although both were opened
  // under the same name.
  EXPECT_EQ(opened->Post(), PR_SUCCESS);
  EXPECT_EQ(fresh->TimedWait(PR_INTERVAL_NO_WAIT), PR_FAILURE);
}

TEST(NamedSemaphore, NamesStayInsideThePrivateFolder) {
  const std::string names[] = {"", ".hidden", "a/b", "../escape", "with space", "semi;colon", std::string(201, 'x')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NamedSemaphore::Open(name, PR_SEM_CREATE, 0), nullptr);
    EXPECT_EQ(PR_GetError(), PR_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(NamedSemaphore::Delete(name), PR_FAILURE);
  }
  // The name is a valid one here, so the refusal comes from the count: 0x80000000 is one more than
  // the largest signed 32-bit value.
  EXPECT_EQ(NamedSemaphore::Open("semCount", PR_SEM_CREATE, 0x80000000u), nullptr);
  EXPECT_EQ(PR_GetError(), PR_INVALID_ARGUMENT_ERROR);

  // The handle is dropped at once, yet the file is still there to examine: closing a semaphore
  // does not delete its name.
  ASSERT_NE(NamedSemaphore::Open("semClientMemoryRead12", PR_SEM_CREATE, 0), nullptr);
  struct stat folder {};
  struct stat file {};
  ASSERT_EQ(::stat(RunFolder().c_str(), &folder), 0);
  ASSERT_EQ(::stat((RunFolder() / "sem.semClientMemoryRead12").c_str(), &file), 0);
  // The mask strips the file type bits and leaves the permissions, which give access to the owner
  // alone.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  // Nothing half-made is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(RunFolder())) {
    // Searching back from position 0 can match only at the start, so this is a prefix test: 0 for
    // a name that begins with "sem.", npos for others.
    EXPECT_EQ(entry.path().filename().string().rfind("sem.", 0), 0u) << entry.path();
  }
}

TEST(NamedSemaphore, AFileThatIsNotASemaphoreIsRefused) {
  Forget({"semFirst", "semGarbage", "semLink"});
  ASSERT_NE(NamedSemaphore::Open("semFirst", PR_SEM_CREATE, 0), nullptr);  // makes the folder
  vektest::WriteFile(RunFolder() / "sem.semGarbage", "abc");
  // The link leads to a working semaphore, so it is refused for being a link and not for its
  // content.
  std::filesystem::create_symlink(RunFolder() / "sem.semFirst", RunFolder() / "sem.semLink");
  for (const char* name : {"semGarbage", "semLink"}) {
    SCOPED_TRACE(name);
    // PR_SEM_CREATE makes no difference: a file already under the name is refused, not replaced.
    for (const PRIntn flags : {0, PR_SEM_CREATE}) {
      EXPECT_EQ(NamedSemaphore::Open(name, flags, 0), nullptr);
      EXPECT_EQ(PR_GetError(), PR_NO_ACCESS_RIGHTS_ERROR);
    }
  }
}
