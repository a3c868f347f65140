#include "program/program_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/global_locks.h"
#include "core/xml_utils.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "net/request_ids.h"
#include "net/universe.h"

namespace {

// Stands where the application object stands: built between the two halves of the table, so
// its destructor runs at exit after every ordinary singleton and before the last six.
struct FirstModuleObject {
  bool armed = false;
  ~FirstModuleObject() {
    if (!armed) return;
    std::fprintf(stderr, "at the application object: universe %d locks %d xml %d | groups %d events %d ids %d\n",
                 CUniverse::HasInstance(), CGlobalLocks::HasInstance(), CXMLUtils::HasInstance(),
                 Vekra::CGroups::HasInstance(), Vekra::CHLEventsMgr::HasInstance(), RIdMgr::HasInstance());
  }
};
FirstModuleObject g_firstModuleObject __attribute__((init_priority(kFirstModulesInitPriority)));

[[noreturn]] void CreateInScrambledOrderAndExit() {
  RIdMgr::GetInstance();
  CUniverse::GetInstance();
  Vekra::CHLEventsMgr::GetInstance();
  CGlobalLocks::GetInstance();
  Vekra::CGroups::GetInstance();
  CXMLUtils::GetInstance();
  g_firstModuleObject.armed = true;
  std::exit(0);
}

TEST(ProgramGlobals, SingletonExitOrderIsRegisteredBeforeMain) { EXPECT_TRUE(ProgramSingletonExitOrderRegistered()); }

TEST(ProgramGlobalsDeathTest, LastSixOutliveTheApplicationObjectWhateverTheCreationOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateInScrambledOrderAndExit(), testing::ExitedWithCode(0),
              "at the application object: universe 0 locks 0 xml 0 \\| groups 1 events 1 ids 1\n");
}

}  // namespace
