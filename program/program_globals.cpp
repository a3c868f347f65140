#include "program/program_globals.h"

#include "core/debug_log.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "core/singleton.h"
#include "core/vek_xml_parser.h"
#include "core/wnd_hook.h"
#include "core/xml_utils.h"
#include "events/hl_events_mgr.h"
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
    RegisterSingletonExitOrder<Vekra::CGroups, Vekra::CHLEventsMgr, CVekSettings, RIdMgr>();
    registered = true;
  }
};

struct Singletons {
  bool registered = false;
  Singletons() {
    RegisterSingletonExitOrder<Vekra::CHLEventMsgFlow, CVekXMLParser, Vekra::CFileDownloader, Vekra::CFileCacheMgr,
                               TextureCache, CLoginMgr, ConnectionManagerWrapper, CXMLUtils, CGlobalLocks,
                               CWndHookManager, Vekra::CVekEventMgr, CUniverse, CVekDebugLog>();
    registered = true;
  }
};

// Plain members only, so nothing of these two runs at exit.
LastOutSingletons g_lastOutSingletons __attribute__((init_priority(kLastOutSingletonsInitPriority)));
Singletons g_singletons __attribute__((init_priority(kSingletonsInitPriority)));

}  // namespace

bool ProgramSingletonExitOrderRegistered() { return g_lastOutSingletons.registered && g_singletons.registered; }
