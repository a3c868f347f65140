#include "program/program_globals.h"

// The overlays carry the singleton base second: GCC's inlined view of their destroyer misses the
// virtual destructor's pointer adjustment and warns of a non-heap delete that does not happen.
// The warning points into the base's own code, so only that header is covered.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/singleton.h"
#pragma GCC diagnostic pop

#include "app/history_drop_down.h"
#include "app/vek_menu.h"
#include "city/background_music.h"
#include "city/generator_manager.h"
#include "city/group_object_map.h"
#include "city/quad_area_db.h"
#include "city/screen.h"
#include "city/video_quad_manager.h"
#include "city/village.h"
#include "city/world.h"
#include "controller/quad_tooltip.h"
#include "controller/stats_posting.h"
#include "controller/vek_toolbars.h"
#include "core/debug_log.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "core/system_info.h"
#include "core/vek_xml_parser.h"
#include "core/wnd_hook.h"
#include "core/xml_utils.h"
#include "dialogs/history_manager.h"
#include "engine/d3d_app.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "net/file_cache.h"
#include "net/file_downloader.h"
#include "net/login_mgr.h"
#include "net/request_ids.h"
#include "net/texture_cache.h"
#include "net/universe.h"
#include "serialization/connection_manager_wrapper.h"

namespace {

// Each list is in the order of destruction, first destroyed first.
struct LastOutSingletons {
  bool registered = false;
  LastOutSingletons() {
    RegisterSingletonExitOrder<Vekra::CGroups, Vekra::CHLEventsMgr, CVekSettings, CHistoryManager, CVekInterfaceDefs,
                               RIdMgr>();
    registered = true;
  }
};

// The main view's and the scene's singletons take their places among the lower layers' ones.
// The jukebox starter is the scene's music player. The video quads go while the file downloader
// (their download's cancel), the frame-rate governor and the world (their play thread's opening)
// remain; the area registry goes before the world its area pictures leave. The world goes before
// the locks: its video player's texture leaves under the frame lock. The interface, controller
// and page renderer bridge classes are left to register at their first use: tabled in their
// places, the program no longer ends cleanly on a termination signal. The controller's
// shut-down work at exit flushes the statistics posting into the statistics manager's spool: both
// outlive it.
struct Singletons {
  bool registered = false;
  Singletons() {
    RegisterSingletonExitOrder<CStatsPosting, CStatsManager, CHistoryDropDown, Vekra::CHLEventMsgFlow, CGroupObjectMap, C3DScreenThird,
                               C3DScreenSecond, C3DScreenCurrent, CVideoQuadManager, CJukeBoxStarter, CQuadTooltip,
                               CGeneratorManager, CVekXMLParser, Vekra::CMusicMgr, Vekra::CFileDownloader,
                               Vekra::CFileCacheMgr, TextureCache, CVillage, CLoginMgr, ConnectionManagerWrapper,
                               CXMLUtils, CFrameRate, CSystemInfo, CQuadAreaMgrDB, C3DWorld, CGlobalLocks,
                               CWndHookManager, Vekra::CVekEventMgr, CUniverse, CVekMenu, CVekDebugLog>();
    registered = true;
  }
};

// Plain members only, so nothing of these two runs at exit.
LastOutSingletons g_lastOutSingletons __attribute__((init_priority(kLastOutSingletonsInitPriority)));
Singletons g_singletons __attribute__((init_priority(kSingletonsInitPriority)));

}  // namespace

bool ProgramSingletonExitOrderRegistered() { return g_lastOutSingletons.registered && g_singletons.registered; }
