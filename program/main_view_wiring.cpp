/*
 * Connects the app layer's service slots to the toolbars, the dialogs, the 3D interface, the
 * tooltips, the history and the login. InstallMainViewWiring runs the installers one after
 * another; an installer of services fills a local struct with small lambdas and moves it into its
 * SetApp...Services call, while event reactions go through SetMainViewHLHandler. The lambdas look
 * their targets up when they are called, not when they are installed, so start-up needs none of
 * the windows yet. Where a target may not exist, they test HasInstance or a null pointer and then
 * do nothing or give an empty answer. The upload's event handlers and its progress box share
 * g_uploadProgress.
 */
#include "program/main_view_wiring.h"

#include "app/app_form.h"
#include "app/file_commands.h"
#include "app/history_drop_down.h"
#include "app/main_view_2d.h"
#include "app/party_chat.h"
#include "app/main_view_state.h"
#include "app/party_commands.h"
#include "app/party_handlers.h"
#include "app/screenshot_upload.h"
#include "app/view_switching.h"
#include "avatars/interface_manager_avatars.h"
#include "city/city3d.h"
#include "city/village.h"
#include "controller/demo_handover.h"
#include "controller/interface_comm_layer.h"
#include "controller/picture_upload.h"
#include "controller/quad_tooltip.h"
#include "controller/toolbar_services.h"
#include "controller/vek_toolbars.h"
#include "controller/web_tab_ctrl.h"
#include "dialogs/dialogs_mgr.h"
#include "dialogs/history_manager.h"
#include "dialogs/toolbar_2d.h"
#include "dialogs/map_legend.h"
#include "dialogs/other_dialogs.h"
#include "dialogs/party_questions.h"
#include "dialogs/tooltips_mgr.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "if3d/buddies_interface.h"
#include "if3d/dialog.h"
#include "if3d/group_chat.h"
#include "if3d/interface_manager.h"
#include "net/login_mgr.h"
#include "program/controller_wiring.h"
#include "program/map_view_wiring.h"
#include "program/view_services.h"

namespace {

// Tests HasInstance first so that merely asking about a window does not bring the manager into
// being. Callers must handle null, which here stands for "no window is open".
C3DInterfaceManager* InterfacesOfMainView() {
  return C3DInterfaceManager::HasInstance() ? C3DInterfaceManager::GetInstance() : nullptr;
}

// The link state goes in before DoUpdate so that this frame's update already works with it. The
// elapsed time is not used, and the answer is whether the picture was redrawn, not whether the
// toolbar is shown.
bool UpdateMainToolbar(bool linkable, float) {
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  toolbar->SetRefreshable(linkable);
  bool shown = false, redrawn = false;
  (void)toolbar->DoUpdate(nullptr, &shown, &redrawn);
  return redrawn;
}

// As for the main toolbar, only the redrawn flag is passed on; the shown flag and DoUpdate's own
// result are dropped.
bool UpdateMapViewToolbar(float) {
  bool shown = false, redrawn = false;
  (void)VekMapView().DoUpdate(&shown, &redrawn);
  return redrawn;
}

// Builds the overlay services from an empty struct, so running it again later would lose whatever
// other installers had added to the installed set, such as drawMainToolbar from the map view
// wiring.
void InstallOverlayServices() {
  AppOverlayServices overlay;
  overlay.focusQuadLinkable = FocusQuadLinkable;
  overlay.updateMainToolbar = UpdateMainToolbar;
  overlay.updateMapViewToolbar = UpdateMapViewToolbar;
  // The controller's input step updates the quad tooltip each frame; the overlay only forbids it
  // while the drop-down is open.
  overlay.updateQuadTooltip = [](bool mayShow) { CQuadTooltip::GetInstance()->SetShowAllowed(mayShow); };
  overlay.interfaceHasFocus = [] { return C3DInterfaceDialog::GetFocusControl() != nullptr; };
  overlay.interfaceTakesEnter = InterfaceTakesEnter;
  overlay.releaseInterfaceFocus = [] { C3DInterfaceDialog::KillFocus(); };
  overlay.legendResetSelection = [] { CMapLegend::GetInstance()->DoResetSelection(); };
  // Typing into 2D controls must not walk the user.
  overlay.selectKeySet = SelectControllerKeySet;
  overlay.releaseToolbars = [] {
    // The main toolbar is released only if it exists already, so that letting go of the buttons
    // does not create it.
    if (CVekToolbar::HasInstance()) CVekToolbar::GetInstance()->ReleaseAll();
    VekMapView().ReleaseAll();
  };
  SetAppOverlayServices(std::move(overlay));
}

void InstallHistoryServices() {
  // The list is built afresh from the history manager at each call, so the drop-down holds a
  // snapshot and no pointers into the history. Without a manager the list is empty.
  SetAppHistoryServices({[] {
    return CHistoryManager::HasInstance() ? HistoryListOf(*CHistoryManager::GetInstance())
                                          : std::vector<HistoryListEntry>();
  }});
  // An open drop-down shows the history as it changes.
  SetHistoryChangedHook([] {
    // The hook only posts an event and does not touch the drop-down itself. Without an event
    // manager there is nobody to deliver it, and the change goes unannounced.
    if (!Vekra::CHLEventsMgr::HasInstance()) return;
    Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(
        std::make_unique<Vekra::CHLEvent>(Vekra::HistoryDropDownRefresh), L"CHistoryManager::RebuildMenu",
        __LINE__, 0);
  });
}

void InstallFileServices() {
  AppFileServices file;
  file.doPreferences = [] {
    // The layer pointer is tested at the time of the call, so a preferences command that comes
    // before the layer exists does nothing.
    if (g_interfaceCommunicationLayer) g_interfaceCommunicationLayer->DoPreferences();
  };
  file.saveRoomFile = [](const CString& path) {
    return CurrentVillage().WriteVillageFile(path.GetString());
  };
  SetAppFileServices(std::move(file));
}

// The progress box while it runs its own loop; a failed upload closes it.
CPostScreenshotDlg* g_uploadProgress = nullptr;

// These handlers run while the progress box is in its modal loop, which is how they reach the box
// through g_uploadProgress. Outside that time the pointer is null and only the request's own steps
// are taken.
void InstallUploadEventHandlers() {
  SetMainViewHLHandler(Vekra::HLE_Int_PostScreenShot_ResponceTimer, [](Vekra::CHLEvent*) { DoPostScreenshotTimer(); });
  SetMainViewHLHandler(Vekra::HLE_Int_PostScreenShot_Responding,
                       [](Vekra::CHLEvent*) { DoPostScreenshotResponce(); });
  // The view tells the user of the failure itself, once the box is gone.
  SetMainViewHLHandler(Vekra::HLE_Int_PostScreenShot_Failed, [](Vekra::CHLEvent*) {
    DoPostScreenshotCancel();
    // The pointer is set before DoModal makes the window, so a non-null pointer alone does not
    // mean there is a box to close; hence the visibility test as well.
    if (g_uploadProgress != nullptr && g_uploadProgress->IsWindowVisible()) g_uploadProgress->DoClose();
  });
  SetMainViewHLHandler(Vekra::HLE_Int_PostScreenShot_UserCancel, [](Vekra::CHLEvent*) { DoPostScreenshotCancel(); });
  // A request's progress shows in the box only when the box is that request's.
  SetMainViewHLHandler(Vekra::HLE_Int_SimpleRequestOnProgress, [](Vekra::CHLEvent* event) {
    if (event == nullptr) return;
    std::int32_t request = -1;
    std::int32_t code = 0;
    (void)event->GetParamInt(L"RequestID", &request);
    (void)event->GetParamInt(L"Code", &code);
    if (g_uploadProgress != nullptr && g_uploadProgress->IsWindowVisible() && request == UploadRequest)
      g_uploadProgress->SetStatus(code);
    // Passed on for every request that reports progress, not just the upload, so it must stay
    // outside the test above.
    app::RequestProgress(event);
  });
}

void InstallFocusHandlers() {
  SetMainViewHLHandler(Vekra::HLE_Int_InFocus, [](Vekra::CHLEvent*) { OnMainWindowFocus(true); });
  SetMainViewHLHandler(Vekra::HLE_Int_OutOfFocus, [](Vekra::CHLEvent*) { OnMainWindowFocus(false); });
}

void InstallUploadServices() {
  InstallUploadEventHandlers();
  AppUploadServices upload;
  // The timeout is handed over as an unsigned DWORD, so callers must give zero or more
  // milliseconds: -1 would arrive as 4294967295.
  upload.postScreenshot = [](const CString& address, const CString& file, int timeoutMs) {
    return static_cast<int>(DoPostScreenshot(address, file, static_cast<DWORD>(timeoutMs)));
  };
  // DoModal returns only when the box has closed. The dialog lives on this stack frame, so the
  // pointer must be cleared before the lambda ends, or a late upload event would reach a destroyed
  // object. The int argument is not used.
  upload.showProgress = [](int) {
    CPostScreenshotDlg dialog;
    dialog.m_nKind = UploadKind;
    g_uploadProgress = &dialog;
    (void)dialog.DoModal();
    g_uploadProgress = nullptr;
  };
  upload.avatarCreateScreenOpen = [] {
    C3DInterfaceManager* interfaces = InterfacesOfMainView();
    return interfaces != nullptr && interfaces->IsAvatarCreateWindowOpen();
  };
  SetAppUploadServices(std::move(upload));
}

void InstallPartyServices() {
  AppPartyServices party;
  // Leaving a party also forgets its players; closing the windows keeps them.
  party.closePartyAndBuddiesWindows = DoClosePartyAndBuddiesWindows;
  party.closePartyWindows = DoResetAfterLeavingParty;
  // Without a main window the login manager is given a null window handle instead of the call
  // being skipped; startLogin below does the same.
  party.startNewUser = [] {
    CWnd* main = AfxGetMainWnd();
    CLoginMgr::GetInstance()->StartNewUser(main ? main->GetSafeHwnd() : nullptr);
  };
  party.takeNamedDemo = TakeControllerNamedDemo;
  SetAppPartyServices(std::move(party));
}

void InstallPartyChatServices() {
  AppPartyChatServices chat;
  chat.addGroupChatLine = [](const CString& line) { CGroupChat::GetInstance()->AddGroupChatLine(line); };
  // The name stays empty when the buddies interface does not exist, and the lookup's result is
  // dropped, so callers learn of a failure only from the text.
  chat.buddyName = [](int id) {
    CString name;
    if (CBuddiesInterface::HasInstance())
      (void)CBuddiesInterface::GetInstance()->GetBuddyName(static_cast<std::uint32_t>(id), name);
    return name;
  };
  // The universe's emote, as the sender's figure defines it.
  chat.findEmote = [](const CString& message, int senderId, ChatEmote& emote, CString& word) {
    // The shared pointer keeps the definition alive while its fields are read. When no emote is
    // found the function returns before touching `emote`, so the caller must not use it after
    // false.
    boost::shared_ptr<AVD::CEmote> definition;
    if (!FindChatEmote(message, static_cast<std::uint32_t>(senderId), definition, word)) return false;
    emote.animationExportName = definition->AnimationExportName.c_str();
    emote.messageSelf = definition->MessageSelf.c_str();
    emote.messageOthers = definition->MessageOthers.c_str();
    emote.attitude = definition->Attitude;
    return true;
  };
  SetAppPartyChatServices(std::move(chat));
}

// Null when there is no tooltips manager; the party handlers below then skip their tooltip without
// an error.
Vekra::CTooltipsMgr* Tooltips() {
  return Vekra::CTooltipsMgr::HasInstance() ? Vekra::CTooltipsMgr::GetInstance() : nullptr;
}

// The players' refresh stays with the interface wiring's party listener (OnGroupNotificationForPlayers):
// refreshPlayers, refreshPlayer and updateOwnAvatarText are left unset so each change refreshes once.
void InstallPartyHandlerServices() {
  AppPartyHandlerServices party;
  party.showJoiningTooltip = [](const CString& text) {
    if (Vekra::CTooltipsMgr* tips = Tooltips()) (void)tips->ShowTooltip(tips->CreateCenteredData(1, text));
  };
  // Unlike hideOpenTooltips below, this also takes away the group tooltips, which need a call of
  // their own.
  party.hideAllTooltips = [] {
    if (Vekra::CTooltipsMgr* tips = Tooltips()) {
      tips->HideAll(false);
      tips->DoHideAllGroupTooltips();
    }
  };
  party.hideOpenTooltips = [] {
    if (Vekra::CTooltipsMgr* tips = Tooltips()) tips->HideAll(false);
  };
  party.hideGroupTooltips = [] {
    if (Vekra::CTooltipsMgr* tips = Tooltips()) tips->DoHideGroupTooltips();
  };
  party.hideTooltip = [](int kind) {
    if (Vekra::CTooltipsMgr* tips = Tooltips()) tips->HideTooltip(kind);
  };
  party.updateMemberTooltip = [](int userId) {
    if (Vekra::CTooltipsMgr* tips = Tooltips()) tips->RefreshLocationTooltip(userId);
  };
  party.showLeaderEnteringCityTooltip = [] {
    if (Vekra::CTooltipsMgr* tips = Tooltips()) tips->ShowWaitingForLoadingLeaderTooltip();
  };
  party.showNewLeaderTooltip = [](const CString& text) {
    if (Vekra::CTooltipsMgr* tips = Tooltips()) tips->ShowNewLeaderTooltip(&text);
  };
  party.groupsWindowOpen = [] {
    C3DInterfaceManager* interfaces = InterfacesOfMainView();
    return interfaces && interfaces->IsGroupsWindowOpen();
  };
  party.showGroupsWindow = [] {
    if (C3DInterfaceManager* interfaces = InterfacesOfMainView()) interfaces->DoShowGroups();
  };
  party.buddiesWindowOpen = [] {
    C3DInterfaceManager* interfaces = InterfacesOfMainView();
    return interfaces && interfaces->IsBuddiesWindowOpen();
  };
  party.showBuddiesWindow = [] {
    if (C3DInterfaceManager* interfaces = InterfacesOfMainView()) interfaces->DoShowBuddies();
  };
  party.refreshBuddiesList = [] {
    if (CBuddiesInterface::HasInstance()) CBuddiesInterface::GetInstance()->DoRefresh();
  };
  party.hidePartyDialog = [] {
    if (CDialogsMgr::HasInstance()) CDialogsMgr::GetInstance()->DoHideDialog(0);
  };
  party.setChatTitle = [](const CString& title) {
    if (CGroupChat::HasInstance()) CGroupChat::GetInstance()->DoSetTitle(title);
  };
  party.updateChatInviteButton = [] {
    if (CGroupChat::HasInstance()) CGroupChat::GetInstance()->DoUpdateInviteLabel();
  };
  party.updateChatFollowButtons = [] {
    // One test covers both label updates, so the follow and leader labels change together or not
    // at all.
    if (!CGroupChat::HasInstance()) return;
    CGroupChat::GetInstance()->DoUpdateFollowLabel();
    CGroupChat::GetInstance()->DoUpdateLeaderLabel();
  };
  party.avatarWindowOpen = [] {
    C3DInterfaceManager* interfaces = InterfacesOfMainView();
    return interfaces && interfaces->IsAvatarWindowShown();
  };
  party.loginInProgress = [] { return CLoginMgr::GetInstance()->IsLoginInProgress(); };
  party.startLogin = [] {
    CWnd* main = AfxGetMainWnd();
    CLoginMgr::GetInstance()->StartLogin(main ? main->GetSafeHwnd() : nullptr);
  };
  // The layer's universe reply was accepted (the upgrade check passes before it is).
  party.startUpComplete = [] { return UniverseAccepted; };
  party.renderFrameNow = [] {
    if (CAppForm* view = CAppForm::Instance()) view->RenderFrameNow();
  };
  // The place the party is told: the loaded village's own address and name, or the loaded city.
  party.villageUrl = [] { return CurrentVillage().m_refreshUrl; };
  party.villageName = [] { return CurrentVillage().m_displayName; };
  // Gives 0 when no city is loaded, so callers must read 0 as "no city".
  party.currentCityId = [] {
    C3DCity* city = C3DCity::Current();
    return city != nullptr ? static_cast<int>(city->Data().cityId) : 0;
  };
  SetAppPartyHandlerServices(std::move(party));
}

// A load the user stops takes away the tooltips of kind 3 a following or catching-up member sees.
void InstallStopLoadingHandler() {
  SetMainViewHLHandler(Vekra::HLE_StopLoading, [](Vekra::CHLEvent*) {
    if (!Vekra::CGroups::HasInstance()) return;
    Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
    // With both modes off the user stopped a load of their own, and the kind 3 tooltips are left
    // alone.
    if (!groups->IsFollowerMode() && !groups->IsCatchupMode()) return;
    if (Vekra::CTooltipsMgr* tips = Tooltips()) tips->HideKind3Tooltips();
  });
}

void InstallToolbarsAndDemo() {
  InstallToolbarServices();
}

}  // namespace

// Null cities are skipped, so positions in the result need not match the history's indexes: with
// three cities of which the second is null, the history's index 2 becomes entry 1. The order is
// kept, and each city's places follow in their own order.
std::vector<HistoryListEntry> HistoryListOf(const CHistoryManager& history) {
  std::vector<HistoryListEntry> entries;
  for (std::size_t i = 0; i < history.GetCityCount(); ++i) {
    const CHistoryCity* city = history.GetCity(i);
    if (city == nullptr) continue;
    HistoryListEntry entry;
    entry.name = city->GetDisplayName();
    city->GetHeaderText(entry.heading);
    city->GetTarget(entry.cityId, entry.url, entry.adult);
    for (const CHistoryPlace& place : city->GetPlaces()) entry.places.push_back({place.GetName(), place.GetQuadId()});
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The mark has to come before the refresh, so that the refresh finds the items in need of drawing.
void RedrawMainToolbar() {
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  toolbar->MarkDirty();
  toolbar->DoRefresh();
}

// The results of both button makers are dropped, so true means only that the view had a window. It
// is still true when the 3D viewport is missing and the map view's buttons were not made.
bool CreateToolbarButtons(CWnd* view) {
  if (view == nullptr || view->GetSafeHwnd() == nullptr) return false;
  // Above the dialog command ids (IDOK, IDCANCEL, ...) the view's commands also carry.
  Toolbar2DState().nextControlId = kFirstControlIdBase;
  (void)CVekToolbar::GetInstance()->DoCreateButtons(view);
  (void)CreateMapViewToolbar(view);
  return true;
}

void InstallMainViewWiring() {
  InstallStopLoadingHandler();
  InstallOverlayServices();
  // Must follow InstallOverlayServices: it reads the installed overlay back, adds drawMainToolbar
  // and stores it again. In the other order the fresh struct would wipe that addition.
  InstallMapViewWiring();
  InstallHistoryServices();
  InstallFileServices();
  InstallUploadServices();
  InstallFocusHandlers();
  InstallPartyServices();
  InstallPartyChatServices();
  InstallPartyHandlerServices();
  InstallToolbarsAndDemo();
}
