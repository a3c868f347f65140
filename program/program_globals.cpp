#include "program/program_globals.h"

// The overlays carry the singleton base second: GCC's inlined view of their destroyer misses the
// virtual destructor's pointer adjustment and warns of a non-heap delete that does not happen.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include "app/history_drop_down.h"
#include "app/vek_menu.h"
#include "avatars/av_xml_parser.h"
#include "avatars/avatar_data_manager.h"
#include "avatars/avatar_manager.h"
#include "city/background_music.h"
#include "city/generator_manager.h"
#include "city/group_object_map.h"
#include "city/quad_area_db.h"
#include "city/screen.h"
#include "city/video_quad_manager.h"
#include "city/village.h"
#include "city/world.h"
#include "controller/interface_comm_layer.h"
#include "controller/quad_tooltip.h"
#include "controller/vek_toolbars.h"
#include "core/debug_log.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "core/singleton.h"
#include "core/system_info.h"
#include "core/vek_xml_parser.h"
#include "core/wnd_hook.h"
#include "core/xml_utils.h"
#include "dialogs/dialogs_mgr.h"
#include "dialogs/history_manager.h"
#include "dialogs/map_legend.h"
#include "dialogs/tooltips_mgr.h"
#include "engine/d3d_app.h"
#include "engine/managers.h"
#include "events/hl_events_mgr.h"
#include "events/hl_events_recorder.h"
#include "events/hl_request_result.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/buddy_data_mgr.h"
#include "groups/groups.h"
#include "if3d/action_manager.h"
#include "if3d/buddies_interface.h"
#include "if3d/group_chat.h"
#include "if3d/image_manager.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "if3d/onload_events.h"
#include "if3d/strings.h"
#include "if3d/text_manager.h"
#include "if3d/texture_manager.h"
#include "if3d/trigger_manager.h"
#include "ifd/ifd_xml_parser.h"
#include "ifd/interfaces3d.h"
#include "net/file_cache.h"
#include "net/file_downloader.h"
#include "net/login_mgr.h"
#include "net/reg_server_xml.h"
#include "net/request_ids.h"
#include "net/texture_cache.h"
#include "net/universe.h"
#include "program/program_globals_com.h"
#include "serialization/connection_manager_wrapper.h"
#include "webview/client_utilities.h"
#include "webview/thread_context.h"
#include "webview/update_timer.h"
#include "webview/vekc_client.h"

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

// The in-scene interfaces and the page renderer's bridge go first (they still reach the scene,
// the controller and the lower layers while they close); the scene world, the locks and the
// event queues late, since nearly every destructor above may still reach them.
struct Singletons {
  bool registered = false;
  Singletons() {
    RegisterSingletonExitOrder<
        CClientUtilities, UpdateTimer, NetworkLock, IF3D::COnLoadEventManager, IF3D::CTextureManager,
        IF3D::CActionManager, IF3D::CTextManager, IF3D::CImageManager, CIFDXMLParser, Vekra::CBuddyDataMgr,
        IF3D::CTriggerManager, CHistoryDropDown, Vekra::CHLEventMsgFlow, CMapLegend, CAVXMLParser, CVekcClient,
        CGroupObjectMap, CBuddiesInterface, IF3D::CStrings, IF3D::CManager, C3DScreenThird, C3DScreenSecond,
        C3DScreenCurrent, Context<ThreadContext>, CVideoQuadManager, CQuadTooltip, MainControllerExitEntry, CVekToolbar,
        CInterfaceCommunicationLayer, CAvatarDataManager, CGeneratorManager, CVekXMLParser, Vekra::CMusicMgr,
        Vekra::CFileDownloader, Vekra::CFileCacheMgr, BitmapSourceProxyExitEntry, ThreadContext, TextureCache, CVillage,
        C3DAvatarManager, C3DInterfaceManager, CGroupChat, IFD::CInterfaces3D, Vekra::CHLEventsRecorder,
        Vekra::CRegServerXMLParser, CStatsManager, CLoginMgr, ConnectionManagerWrapper, CXMLUtils, CFrameRate,
        CSystemInfo, CGlobalLocks, CQuadAreaMgrDB, C3DWorld, C3DLightManager, C3DBoundingSphereManager,
        C3DBoundingBoxManager, CWndHookManager, Vekra::CVekEventMgr, CUniverse, CDialogsMgr, CVekMenu,
        Vekra::CTooltipsMgr, Vekra::CHLRequestResult, CVekDebugLog>();
    registered = true;
  }
};

// Plain members only, so nothing of these two runs at exit.
LastOutSingletons g_lastOutSingletons __attribute__((init_priority(kLastOutSingletonsInitPriority)));
Singletons g_singletons __attribute__((init_priority(kSingletonsInitPriority)));

}  // namespace

bool ProgramSingletonExitOrderRegistered() { return g_lastOutSingletons.registered && g_singletons.registered; }
