/*
 * Runs the process list and the priority change against live processes. A child with a known name
 * is looked up and slowed down, and its nice value is read back from /proc, not from the manager
 * under test. The other tests cover a failed lookup and the numbering of records across refreshes.
 */
#include "core/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cwctype>
#include <string>

#include "platform/text/convert.h"
#include "tests/platform/sysinfo/named_child.h"

namespace {

TEST(SystemProcessManager, LowersAChildFoundByNameInAnyLetterCase) {
  const std::string name = vektest::UniqueChildName("vkchild");
  vektest::NamedChild child(name, 1);
  ASSERT_TRUE(child.ready());
  const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
  const int before = vektest::NiceOf(stat);
  // The priority class used below ends as nice 10. From 10 or above the change would not show.
  if (before >= 10) GTEST_SKIP() << "this test runs at a low priority already";

  std::wstring upper = plat::Utf8ToWide(name);
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  CSystemProcessManager manager;
  // An arbitrary start value that shows a successful call does not write to error.
  DWORD error = 777;
  ASSERT_TRUE(manager.SetProcessPriority(upper.c_str(), BELOW_NORMAL_PRIORITY_CLASS, error));
  EXPECT_EQ(error, 777u);
  EXPECT_EQ(vektest::NiceOf(stat), 10);

  bool found = false;
  // No refresh is asked for here, so the records must already be filled once SetProcessPriority
  // returns. The keys are indexes, so the child is found by its process id.
  for (const auto& [index, record] : manager.GetRecords())
    if (record->processId == static_cast<DWORD>(child.pid())) {
      found = true;
      EXPECT_EQ(record->name, plat::Utf8ToWide(name));
      EXPECT_EQ(record->creatingProcessId, static_cast<DWORD>(getpid()));
      EXPECT_EQ(record->index, index);
      EXPECT_GE(record->threadCount, 2u);
    }
  EXPECT_TRUE(found);
}

TEST(SystemProcessManager, UnknownNameGivesFalseAndLeavesTheErrorAlone) {
  CSystemProcessManager manager;
  DWORD error = 777;
  EXPECT_FALSE(manager.SetProcessPriority(L"no-such-program-here", IDLE_PRIORITY_CLASS, error));
  EXPECT_FALSE(manager.SetProcessPriority(nullptr, IDLE_PRIORITY_CLASS, error));
  EXPECT_EQ(error, 777u);
}

TEST(SystemProcessManager, SecondRefreshReusesRecordsByIndex) {
  CSystemProcessManager manager;
  ASSERT_TRUE(manager.RefreshProcesses());
  ASSERT_FALSE(manager.GetRecords().empty());
  const CProcessRecord* first = manager.GetRecords().begin()->second.get();
  EXPECT_EQ(manager.GetRecords().begin()->first, 1);
  ASSERT_TRUE(manager.RefreshProcesses());
  EXPECT_EQ(manager.GetRecords().begin()->second.get(), first);
  // Indexes run from 1 without gaps, in the order of iteration.
  int expected = 1;
  for (const auto& [index, record] : manager.GetRecords()) EXPECT_EQ(index, expected++);
}

}  // namespace
