/*
 * Checks a set of critical sections and the flag guarded by one of them: taking the flag returns
 * it and clears it, and a section lets its holder in again but keeps other threads out. Two tests
 * build their own object; the last works on the shared instance, so it has to unlock what it
 * locked there.
 */
#include "core/global_locks.h"

#include <gtest/gtest.h>

#include <thread>

TEST(GlobalLocksTest, FlagIsTakenOnceAndStartsClear) {
  CGlobalLocks locks;
  EXPECT_FALSE(locks.TakeFlag());
  locks.SetFlag(true);
  locks.SetFlag(true);
  EXPECT_TRUE(locks.TakeFlag());
  EXPECT_FALSE(locks.TakeFlag());
  // A later clear cancels a set that was not yet taken.
  locks.SetFlag(true);
  locks.SetFlag(false);
  EXPECT_FALSE(locks.TakeFlag());
}

// The flag's own section may already be held by the caller (re-entrant), and while another
// thread holds it the flag cannot be read.
TEST(GlobalLocksTest, FlagSectionIsReentrantAndExcludesOtherThreads) {
  CGlobalLocks locks;
  CCriticalSection& flagSection = locks.Section(CGlobalLocks::kFlag);
  ASSERT_TRUE(flagSection.Lock());
  locks.SetFlag(true);  // would deadlock if the section were not re-entrant

  bool otherGotLock = true;
  std::thread other([&] { otherGotLock = flagSection.Lock(0); });
  other.join();
  EXPECT_FALSE(otherGotLock);
  ASSERT_TRUE(flagSection.Unlock());

  // Once the section is free, another thread can take the flag that this thread set while holding
  // it.
  bool taken = false;
  std::thread taker([&] { taken = locks.TakeFlag(); });
  taker.join();
  EXPECT_TRUE(taken);
}

TEST(GlobalLocksTest, SectionsAreDistinctAndSingletonIsShared) {
  CGlobalLocks* locks = CGlobalLocks::GetInstance();
  EXPECT_EQ(locks, CGlobalLocks::GetInstance());
  ASSERT_TRUE(locks->Section(CGlobalLocks::kRequests).Lock());
  bool others[CGlobalLocks::kSectionCount] = {};
  // The probe needs its own thread, since this one already holds kRequests and would simply enter
  // it again.
  std::thread probe([&] {
    for (std::size_t i = 0; i < CGlobalLocks::kSectionCount; ++i) {
      auto& section = locks->Section(static_cast<CGlobalLocks::ESection>(i));
      others[i] = section.Lock(0);
      if (others[i]) section.Unlock();
    }
  });
  probe.join();
  locks->Section(CGlobalLocks::kRequests).Unlock();
  for (std::size_t i = 0; i < CGlobalLocks::kSectionCount; ++i)
    EXPECT_EQ(others[i], i != CGlobalLocks::kRequests) << "section " << i;
  EXPECT_EQ(CGlobalLocks::kRequests, 12u);
}
