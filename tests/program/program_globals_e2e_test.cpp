#include "program/program_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/history_drop_down.h"
#include "app/vek_menu.h"
#include "city/background_music.h"
#include "city/group_object_map.h"
#include "city/screen.h"
#include "city/media_players.h"
#include "city/world.h"
#include "controller/quad_tooltip.h"
#include "controller/vek_toolbars.h"
#include "core/global_locks.h"
#include "core/singleton.h"
#include "core/system_info.h"
#include "core/xml_utils.h"
#include "dialogs/history_manager.h"
#include "engine/material.h"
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
    std::fprintf(stderr,
                 "at the application object: universe %d locks %d xml %d world %d overlays %d%d%d drop-down %d menu %d "
                 "tooltip %d partners %d music %d machine %d | groups %d events %d history %d defs %d ids %d\n",
                 CUniverse::HasInstance(), CGlobalLocks::HasInstance(), CXMLUtils::HasInstance(),
                 C3DWorld::HasInstance(), C3DScreenCurrent::HasInstance(), C3DScreenSecond::HasInstance(),
                 C3DScreenThird::HasInstance(), CHistoryDropDown::HasInstance(), CVekMenu::HasInstance(),
                 CQuadTooltip::HasInstance(), CGroupObjectMap::HasInstance(), Vekra::CMusicMgr::HasInstance(),
                 CSystemInfo::HasInstance(), Vekra::CGroups::HasInstance(), Vekra::CHLEventsMgr::HasInstance(),
                 CHistoryManager::HasInstance(), CVekInterfaceDefs::HasInstance(), RIdMgr::HasInstance());
  }
};
FirstModuleObject g_firstModuleObject __attribute__((init_priority(kFirstModulesInitPriority)));

// Not in the table: registered at its first use, so it is destroyed before every tabled class
// and after any untabled one made after it. Made first, it sees exactly the tabled ones still live.
class UntabledProbe : public CTVekSingleton<UntabledProbe> {
public:
  ~UntabledProbe() override {
    std::fprintf(stderr, "at the untabled probe: world %d overlays %d%d%d drop-down %d menu %d tooltip %d\n",
                 C3DWorld::HasInstance(), C3DScreenCurrent::HasInstance(), C3DScreenSecond::HasInstance(),
                 C3DScreenThird::HasInstance(), CHistoryDropDown::HasInstance(), CVekMenu::HasInstance(),
                 CQuadTooltip::HasInstance());
  }
};

// The world's video player: its texture leaves under the frame lock, so the locks must still be
// there (asked for after their destroyer ran, they would be made anew and leaked).
class LockProbePlayer : public CVideoGraphPlayer {
public:
  ~LockProbePlayer() override { std::fprintf(stderr, "at the world's video player: locks %d\n", CGlobalLocks::HasInstance()); }
};

[[noreturn]] void CreateInScrambledOrderAndExit() {
  UntabledProbe::GetInstance();
  RIdMgr::GetInstance();
  CUniverse::GetInstance();
  Vekra::CHLEventsMgr::GetInstance();
  CGlobalLocks::GetInstance();
  Vekra::CGroups::GetInstance();
  CXMLUtils::GetInstance();
  CHistoryManager::GetInstance();
  CQuadTooltip::GetInstance();
  C3DScreenThird::GetInstance();
  CVekInterfaceDefs::GetInstance();
  CVekMenu::GetInstance();
  C3DWorld::GetInstance()->SetVideoPlayer(std::make_unique<LockProbePlayer>());
  // The world forgets these names as it goes, after the file-scope objects are gone.
  const std::string folder = testing::TempDir();
  SetTextureTempFolder(std::wstring(folder.begin(), folder.end()).c_str());
  CHistoryDropDown::GetInstance();
  C3DScreenCurrent::GetInstance();
  C3DScreenSecond::GetInstance();
  CSystemInfo::GetInstance();
  Vekra::CMusicMgr::GetInstance();
  CGroupObjectMap::GetInstance();
  g_firstModuleObject.armed = true;
  std::exit(0);
}

TEST(ProgramGlobals, SingletonExitOrderIsRegisteredBeforeMain) { EXPECT_TRUE(ProgramSingletonExitOrderRegistered()); }

TEST(ProgramGlobalsDeathTest, LastSixOutliveTheApplicationObjectWhateverTheCreationOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateInScrambledOrderAndExit(), testing::ExitedWithCode(0),
              "at the untabled probe: world 1 overlays 111 drop-down 1 menu 1 tooltip 1\n"
              "at the world's video player: locks 1\n"
              "at the application object: universe 0 locks 0 xml 0 world 0 overlays 000 drop-down 0 menu 0 tooltip 0 "
              "partners 0 music 0 machine 0 \\| groups 1 events 1 history 1 defs 1 ids 1\n");
}

}  // namespace
