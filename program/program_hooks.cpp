#include "program/program_hooks.h"

#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/shell_services.h"
#include "app/web_view_watch.h"
#include "avatars/avatar_emotes_mgr.h"
#include "avatars/avatar_events.h"
#include "avatars/avatar_hooks.h"
#include "avatars/room_avatar_model.h"
#include "city/error_box.h"
#include "city/room_object.h"
#include "city/skin_table.h"
#include "city/visibility_table.h"
#include "controller/controller_input.h"
#include "controller/demo_services.h"
#include "controller/command_urls.h"
#include "controller/due_hl_events.h"
#include "controller/request_hooks.h"
#include "controller/room_loads.h"
#include "controller/startup_work.h"
#include "controller/stats_posting.h"
#include "controller/startup_work.h"
#include "dialogs/history_manager.h"
#include "dialogs/login_dialogs.h"
#include "dialogs/tooltips_mgr.h"
#include "engine/d3d_app.h"
#include "events/demo_input.h"
#include "events/hl_events_mgr.h"
#include "groups/group_packets_mgr.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "net/texture_cache.h"
#include "net/universe.h"
#include "program/city_build_services.h"
#include "program/city_load_services.h"
#include "program/click_services.h"
#include "program/room_load_host.h"
#include "program/comm_layer_services.h"
#include "program/controller_wiring.h"
#include "program/idle_wiring.h"
#include "program/interface_wiring.h"
#include "program/main_view_wiring.h"
#include "program/shell_services.h"
#include "program/startup_services.h"
#include "program/tooltip_services.h"
#include "program/view_services.h"
#include "webview/main_view_link.h"

void InstallProgramHooks() {
  // Before the controller is made: it reads these links while it starts.
  controller::InstallSystemWorkHost(controller::TheProgramSystemWorkHost());
  InstallShellServices();
  InstallCityLoadServices();
  InstallCommLayerServices();
  InstallDemoAndTooltipServices();
  InstallCityBuildServices();
  InstallDialogAndCityServices();
  RegisterMainViewStateWithEventPump();
  Vekra::RegisterGroupsEventHooks();
  Vekra::RegisterGroupsParamTable();
  // The built-in group settings, which the universe's "Groups" set then overrides row by row: without
  // them a party could not be created (no connect attempts) however complete the universe is.
  CUniverse::GetInstance()->GetGroupsParams().SetDefaults();
  InstallRequestLayerHooks();
  RegisterLoginShellServices();
  RegisterLoginDialogs();
  Vekra::RegisterGroupsLoginHooks();
  Vekra::SetGroupFrameRateHooks({[] { CFrameRate::GetInstance()->WakeUp(); },
                                 [] { return CFrameRate::GetInstance()->GetActiveTime(); },
                                 [](float seconds) { CFrameRate::GetInstance()->AddActiveTime(seconds); }});
  InstallSkinTableInTextureCache();
  SetErrorBoxHooks({[](int index, CString& text) { return LoadStringByIndex(index, text); }, plat::GetCurrentThreadId()});
  InstallVisibilityTableInOctree();
  Vekra::RegisterAvatarEmotesWithUniverse();
  // A long trim keeps the user interface reacting to its one kind of event.
  TextureCache::GetInstance()->SetDueEventsDelivery(
      [](std::int32_t id, std::int32_t recorderMode, std::int32_t applicationState) {
        DoProcessDueEventsOfId(id, recorderMode, applicationState);
      });

  // Avatars: the live avatar create interface the dressing keeps current, and the avatar events.
  RegisterAvatarInterfaceHooks();
  RegisterAvatarEventListener();
  // A played-back demo shows its tooltips in the main bubble and leaves the web view.
  SetDemoViewHooks({&Vekra::DemoTooltipWindow, &ResetWebViewStateForDemo});
  // The bridge's news of the 2D web view, for the main view's web-view watch.
  SetWebViewMainViewHooks({[](bool failed) { WebViewOpenFailed = failed; }, [] { WebViewHideRequested = true; },
                           [] { MainWindowShownAgain = true; },
                           [](const RECT& rect) {
                             const RECT placed = ClampWebViewReturnRect(rect);
                             SetWebViewLastPosition(placed.left, placed.top);
                           }});
  // A village's scene objects are avatars; the party server's updates of them reach the room.
  SetRoomModelHooks({&MakeAvatarRoomModel});
  Vekra::RoomObjectUpdateHooks roomObjects;
  FillRoomObjectUpdateHooks(roomObjects);
  Vekra::SetRoomObjectUpdateHooks(roomObjects);
  Vekra::CHLEventsMgr::GetInstance()->AddListener(&Vekra::OnRoomObjectUpdateEvent, Vekra::ObjectUpdateReceived);

  // ---- the controller's input steps: the quad tooltip and the user-position signals ----
  InstallControllerInputLinks();
  // ---- clicks and picks in the 3D view ----
  InstallClickServices();
  // ---- room files, room addresses and command documents ----
  controller::InstallRoomLoadHost(controller::TheProgramRoomLoadHost());
  // ---- the main view's questions to the controller, the party and the bookmarks ----
  InstallViewServices();
  InstallTooltipPartyQueries();
  InstallIdleWiring();
  // ---- the ride's legs, the statistics records, the highlight and the frame-rate line ----
  InstallControllerWiring();
  // ---- the 3D interface manager's and the avatars' links, the players display ----
  InstallInterfaceWiring();
  // ---- the main view's overlay, history, file, upload and party services, the toolbars ----
  InstallMainViewWiring();
}
