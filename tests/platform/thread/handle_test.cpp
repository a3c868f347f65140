/*
 * Checks the life of a handle: which calls refuse one that is closed or was never issued, and how
 * a duplicate shares the object behind the original.
 */
#include "platform/thread/handle.h"

#include <gtest/gtest.h>

TEST(Handle, ClosedAndForeignHandlesAreRefused) {
  const HANDLE h = plat::NewHandle(std::make_shared<plat::EventObject>(true, true));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(plat::WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(plat::CloseHandle(h));

  int notAnObject = 0;
  // The handle closed above comes first, so closing twice must fail just as closing a stray
  // address does.
  for (HANDLE bad : {h, HANDLE{nullptr}, INVALID_HANDLE_VALUE, static_cast<HANDLE>(&notAnObject)}) {
    SetLastError(0);
    EXPECT_EQ(plat::WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(plat::CloseHandle(bad));
    EXPECT_EQ(plat::DuplicateHandle(bad), nullptr);
  }
}

TEST(Handle, DuplicateKeepsTheObjectAfterTheOriginalCloses) {
  auto event = std::make_shared<plat::EventObject>(false, false);
  const HANDLE original = plat::NewHandle(event);
  const HANDLE copy = plat::DuplicateHandle(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_EQ(plat::ObjectOf(copy), event);
  // Drops the test's own reference, so once the original is closed the copy's handle is what keeps
  // the event alive.
  event.reset();
  EXPECT_TRUE(plat::CloseHandle(original));

  const auto object = plat::ObjectOf(copy);
  ASSERT_NE(object, nullptr);
  static_cast<plat::EventObject&>(*object).Set();
  EXPECT_EQ(plat::WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForSingleObject(copy, 0), WAIT_TIMEOUT);  // auto reset
  EXPECT_TRUE(plat::CloseHandle(copy));
  EXPECT_EQ(plat::ObjectOf(copy), nullptr);
}
