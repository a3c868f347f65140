#include "program/program_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "app/history_drop_down.h"
#include "app/vek_menu.h"
#include "city/background_music.h"
#include "city/generator_manager.h"
#include "city/group_object_map.h"
#include "city/quad_area_db.h"
#include "city/room_object.h"
#include "city/screen.h"
#include "city/media_players.h"
#include "city/video_download_manager.h"
#include "city/video_quad_manager.h"
#include "city/village.h"
#include "city/world.h"
#include "core/area_records.h"
#include "controller/quad_tooltip.h"
#include "controller/vek_toolbars.h"
#include "core/global_locks.h"
#include "core/singleton.h"
#include "core/system_info.h"
#include "core/xml_utils.h"
#include "dialogs/history_manager.h"
#include "engine/d3d_app.h"
#include "engine/entity_object.h"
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
                 "tooltip %d partners %d music %d machine %d video quads %d jukebox %d generator %d village %d "
                 "areas %d frame rate %d | groups %d events %d history %d defs %d ids %d\n",
                 CUniverse::HasInstance(), CGlobalLocks::HasInstance(), CXMLUtils::HasInstance(),
                 C3DWorld::HasInstance(), C3DScreenCurrent::HasInstance(), C3DScreenSecond::HasInstance(),
                 C3DScreenThird::HasInstance(), CHistoryDropDown::HasInstance(), CVekMenu::HasInstance(),
                 CQuadTooltip::HasInstance(), CGroupObjectMap::HasInstance(), Vekra::CMusicMgr::HasInstance(),
                 CSystemInfo::HasInstance(), CVideoQuadManager::HasInstance(), CJukeBoxStarter::HasInstance(),
                 CGeneratorManager::HasInstance(), CVillage::HasInstance(), CQuadAreaMgrDB::HasInstance(),
                 CFrameRate::HasInstance(), Vekra::CGroups::HasInstance(), Vekra::CHLEventsMgr::HasInstance(),
                 CHistoryManager::HasInstance(), CVekInterfaceDefs::HasInstance(), RIdMgr::HasInstance());
  }
};
FirstModuleObject g_firstModuleObject __attribute__((init_priority(kFirstModulesInitPriority)));

// Not in the table: registered at its first use, so it is destroyed before every tabled class
// and after any untabled one made after it. Made first, it sees exactly the tabled ones still live.
class UntabledProbe : public CTVekSingleton<UntabledProbe> {
public:
  ~UntabledProbe() override {
    std::fprintf(stderr,
                 "at the untabled probe: world %d overlays %d%d%d drop-down %d menu %d tooltip %d video quads %d "
                 "jukebox %d generator %d village %d areas %d frame rate %d\n",
                 C3DWorld::HasInstance(), C3DScreenCurrent::HasInstance(), C3DScreenSecond::HasInstance(),
                 C3DScreenThird::HasInstance(), CHistoryDropDown::HasInstance(), CVekMenu::HasInstance(),
                 CQuadTooltip::HasInstance(), CVideoQuadManager::HasInstance(), CJukeBoxStarter::HasInstance(),
                 CGeneratorManager::HasInstance(), CVillage::HasInstance(), CQuadAreaMgrDB::HasInstance(),
                 CFrameRate::HasInstance());
  }
};

// Reports where it is destroyed: held by the video quads' request, by an area manager in the
// registry, and so on, it shows which of its neighbours in the table are still there.
class ReportingArea : public CQuadArea {
public:
  explicit ReportingArea(void (*report)()) : m_report(report) {}
  ~ReportingArea() override { m_report(); }

private:
  void (*m_report)();
};

void ReportAtTheVideoQuads() {
  std::fprintf(stderr, "at the video quads: overlays %d%d%d jukebox %d tooltip %d generator %d frame rate %d\n",
               C3DScreenCurrent::HasInstance(), C3DScreenSecond::HasInstance(), C3DScreenThird::HasInstance(),
               CJukeBoxStarter::HasInstance(), CQuadTooltip::HasInstance(), CGeneratorManager::HasInstance(),
               CFrameRate::HasInstance());
}

void ReportAtTheAreaRegistry() {
  std::fprintf(stderr, "at the area registry: village %d frame rate %d machine %d world %d locks %d\n",
               CVillage::HasInstance(), CFrameRate::HasInstance(), CSystemInfo::HasInstance(), C3DWorld::HasInstance(),
               CGlobalLocks::HasInstance());
}

// Goes with the page generator's availability listener.
struct GeneratorWitness {
  ~GeneratorWitness() {
    std::fprintf(stderr, "at the page generator: jukebox %d tooltip %d music %d village %d\n",
                 CJukeBoxStarter::HasInstance(), CQuadTooltip::HasInstance(), Vekra::CMusicMgr::HasInstance(),
                 CVillage::HasInstance());
  }
};

class ReportingRoomModel : public CRoomModel {
public:
  ~ReportingRoomModel() override {
    std::fprintf(stderr, "at the village's room: generator %d music %d machine %d areas %d world %d\n",
                 CGeneratorManager::HasInstance(), Vekra::CMusicMgr::HasInstance(), CSystemInfo::HasInstance(),
                 CQuadAreaMgrDB::HasInstance(), C3DWorld::HasInstance());
  }
  void SetUp() override {}
  void SetPlacement(const CVector3&, const CVector3&, const CVector3&) override {}
  bool HasPart(int) const override { return false; }
  void SetPartValues(int, const CRoomModelPart&) override {}
  void ApplyItems() override {}
};

boost::shared_ptr<CRoomModel> MakeReportingRoomModel(int, const CString&, void*, void*) {
  return boost::make_shared<ReportingRoomModel>();
}

// The world's video player: its texture leaves under the frame lock, so the locks must still be
// there (asked for after their destroyer ran, they would be made anew and leaked).
class LockProbePlayer : public CVideoGraphPlayer {
public:
  ~LockProbePlayer() override {
    std::fprintf(stderr, "at the world's video player: areas %d locks %d\n", CQuadAreaMgrDB::HasInstance(),
                 CGlobalLocks::HasInstance());
  }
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
  CVideoQuadManager::GetInstance()->GetRequest()->Set(
      false, 1, boost::make_shared<ReportingArea>(&ReportAtTheVideoQuads), CString(L"v.mpg"), 0);
  // An area whose picture is in the render list leaves it when the registry goes; the list's
  // remover, heap-held for its text, must still be there then.
  CEntryPictureSlot::SetRenderList({[](const boost::shared_ptr<C3DVisibleEntity>&, std::uint32_t) { return 7u; },
                                    [text = std::string(40, 'x')](std::uint32_t id, std::uint32_t) {
                                      std::fprintf(stderr, "its picture %u leaves the render list: %zu\n", id,
                                                   text.size());
                                    }});
  CVillage::GetInstance()->AddRoomObject(CObject3DInfo{});
  SetRoomModelHooks({&MakeReportingRoomModel});
  CVillage::GetInstance()->LoadRooms(0, nullptr, nullptr);
  CGeneratorManager::GetInstance()->SetAvailabilityListener(
      [witness = std::make_shared<GeneratorWitness>()](bool) { (void)witness; });
  CJukeBoxStarter::GetInstance();
  CFrameRate::GetInstance();
  {
    // std::exit leaves locals alive: only the registry may hold these.
    auto area = boost::make_shared<ReportingArea>(&ReportAtTheAreaRegistry);
    area->GetPictureSlot().Set(3, boost::make_shared<C3DObject>());
    auto manager = boost::make_shared<CQuadAreaMgr>();
    (void)manager->GetAreas().AddShared(area);
    (void)CQuadAreaMgrDB::GetInstance()->GetManagers().AddShared(manager);
  }
  g_firstModuleObject.armed = true;
  std::exit(0);
}

TEST(ProgramGlobals, SingletonExitOrderIsRegisteredBeforeMain) { EXPECT_TRUE(ProgramSingletonExitOrderRegistered()); }

TEST(ProgramGlobalsDeathTest, LastSixOutliveTheApplicationObjectWhateverTheCreationOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateInScrambledOrderAndExit(), testing::ExitedWithCode(0),
              "at the untabled probe: world 1 overlays 111 drop-down 1 menu 1 tooltip 1 video quads 1 jukebox 1 "
              "generator 1 village 1 areas 1 frame rate 1\n"
              "at the video quads: overlays 000 jukebox 1 tooltip 1 generator 1 frame rate 1\n"
              "at the page generator: jukebox 0 tooltip 0 music 1 village 1\n"
              "at the village's room: generator 0 music 0 machine 1 areas 1 world 1\n"
              "at the area registry: village 0 frame rate 0 machine 0 world 1 locks 1\n"
              "its picture 7 leaves the render list: 40\n"
              "at the world's video player: areas 0 locks 1\n"
              "at the application object: universe 0 locks 0 xml 0 world 0 overlays 000 drop-down 0 menu 0 tooltip 0 "
              "partners 0 music 0 machine 0 video quads 0 jukebox 0 generator 0 village 0 areas 0 frame rate 0 \\| "
              "groups 1 events 1 history 1 defs 1 ids 1\n");
}

}  // namespace
