// Room loads: the load request's sorting, the room file and the room address, the room reader's
// outcome, and the command documents that name a city instead of a room.
#include "controller/comm_layer_host.h"
#include "controller/room_loads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "city/city_xml_errors.h"
#include "city/error_box.h"
#include "city/reply_documents.h"
#include "city/village.h"
#include "core/vek_xml_parser.h"
#include "core/xml_names.h"
#include "controller/command_urls.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/place_categories.h"
#include "core/settings.h"
#include "core/url_utils.h"
#include "dialogs/other_dialogs.h"
#include "events/demo_input.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/login_mgr.h"
#include "platform/fs/fs.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"

using namespace Vekra;

// Turns a load request into a room file, a room address or a command that names a city, and
// carries the outcome to the next load step. Each step posts the event for the next one and hands
// over what it found through the globals below. Files and command documents are parsed on a reader
// thread, which fills the pending data and flags and then sets the mode to idle. Room address
// replies have their results taken in the loaded step instead. That step checks the flags in a
// fixed order, and the first one that applies decides where the load goes.
CPendingLoadData PendingLoadData;
CString PendingUrlCommandTooltip;
CRoomLoadFlags RoomLoadFlags;
// Atomic because the reader thread sets it to idle while the layer polls it. The change to idle
// comes after the results are stored, so whoever sees idle may read them.
std::atomic<int> RoomReaderMode{kRoomReaderIdle};
CString CurrentRoomName;
bool RoomDocumentFromFile = false;
bool OpenWebViewAfterEntry = false;

void ClearPendingLoadData() { PendingLoadData = CPendingLoadData(); }

void ResetRoomLoadState() {
  ClearPendingLoadData();
  PendingUrlCommandTooltip.Empty();
  RoomLoadFlags = CRoomLoadFlags();
  RoomReaderMode = kRoomReaderIdle;
  CurrentRoomName.Empty();
  RoomDocumentFromFile = false;
  OpenWebViewAfterEntry = false;
}

namespace {

constexpr int kRoomTextRoomFile = 74;
constexpr int kRoomTextNotFound = 67;
constexpr int kRoomTextAdult = 96;
constexpr int kRoomTextMessageCaption = 125;
constexpr int kRoomFileMajor = 9;
constexpr int kRoomFileOpenMinor = 3845;
constexpr int kRoomFileReadMinor = 3862;

void PostRoomEvent(std::int32_t code) {
  CVekEventMgr::GetInstance()->PostEvent(code, false, 0.0f, 0.0f, VEK_LIST_BOTH);
}

// The queue takes ownership of the event, unlike the modal dispatch below, which hands over a
// stack object that lives only for the call.
void PostRoomHLEvent(std::unique_ptr<CHLEvent> event) {
  (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void DispatchRoomModalEvent(std::int32_t id) {
  CHLEvent event(id);
  CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

void EnableMenusAfterLoad() {
  controller::TheCommLayerHost().UpdateMenusForLoading(true);
}

int RoomLoginState() {
  return controller::TheCommLayerHost().LoginState();
}

bool RoomReaderBusy() { return controller::TheRoomLoadHost().ReaderBusy(); }
bool RoomReaderHasParser() { return controller::TheRoomLoadHost().ReaderHasParser(); }
void ResetRoomReader() {
  controller::TheRoomLoadHost().ResetReader();
  RoomReaderMode = kRoomReaderIdle;
}

CString RoomUrl() { return controller::TheRoomLoadHost().RoomUrl(); }

// A follower or catching-up member goes back to leading, or detaches.
void RoomLeaveFollowing() {
  // Takes one snapshot of the group state, so the test and the choice of action agree. Does
  // nothing for a member who is not following.
  const CCommGroupState group = CommGroupState();
  if (!group.Following()) return;
  CommGroupDo(group.leader ? CommGroupAction::ResumeLeadership : CommGroupAction::Detach);
}

// The flag is set before the event is posted, so whatever handles StopLoading already sees the
// failure.
void RoomLoadFailed() {
  LoadFailed = true;
  PostRoomEvent(StopLoading);
}

void PostHLStopLoading() { PostRoomHLEvent(std::make_unique<CHLEvent>(HLE_StopLoading)); }

// Null when there is no main window; a message box given null simply has no owner.
HWND RoomMainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

}  // namespace

// Accepts text with a dot in it and adds the http prefix when neither http nor https leads. The
// tests run on a lowered copy, so Host.Name/Room gains the prefix but keeps its capitals. Text
// without a dot returns false and is left as it was.
bool CInterfaceCommunicationLayer::NormaliseRoomUrl(CString& url) {
  CString copy(url);
  copy.MakeLower();
  if (copy.Find(L'.') < 0) return false;
  copy.TrimLeft(L' ');
  if (!copy.str().starts_with(L"http://") && !copy.str().starts_with(L"https://")) url = CString(L"http://") + url;
  return true;
}

// Works on a copy, so the caller's text stays as typed. An address that cannot be normalised or is
// not well formed ends the load with StopLoading and leaves LoadFailed alone.
void CInterfaceCommunicationLayer::DoRequestRoomUrl(const CString& url) {
  CString address(url);
  if (NormaliseRoomUrl(address) && IsWellFormedUrl(address)) {
    GetLoadingState().SetType5VillageUrl(address);
    return;
  }
  PostRoomEvent(StopLoading);
}

// Returns false only while start-up or login is not far enough along, after a 15 ms pause that
// keeps repeated tries from spinning. Every later outcome, failures included, returns true.
bool CInterfaceCommunicationLayer::DoRequestLoad() {
  const int login = RoomLoginState();
  if (!StartUpStepsDone || (login != 7 && login != LS_LoggedIn)) {
    plat::Sleep(15);
    return false;
  }
  CString text;
  if (GetLoadingState().Type() == CLoadingState::kUrl) GetLoadingState().GetUrl(&text);
  if (text.IsEmpty()) {
    RoomLoadFailed();
    return true;
  }
  controller::TheRoomLoadHost().PostPreviousCityStats();
  // The prefix must go before the existence check below, which needs a plain path.
  StripFileUrlPrefix(text);
  ClearPendingLoadData();

  if (!text.IsEmpty() && plat::FileExists(text.str())) {
    // A file is first tried as a command document. Only if no command ran from it is it loaded as
    // a room file, and then only when the user agrees to leave shopping mode.
    if (DoTryLoadCommandFile(text)) {
      CVekEventMgr* events = CVekEventMgr::GetInstance();
      // When the command has queued a city restart or load, return without enabling the menus,
      // since loading is still going on.
      if (events->FindEvent(CityRestart, nullptr, nullptr, VEK_LIST_BOTH) ||
          events->FindEvent(RequestCityLoad, nullptr, nullptr, VEK_LIST_BOTH))
        return true;
    } else if (ConfirmExitShoppingMode()) {
      GetLoadingState().SetType4FileUrl(text);
      return true;
    }
    EnableMenusAfterLoad();
    return true;
  }

  if (!text.IsEmpty()) {
    PendingLoadData.commandUrl = std::make_unique<CString>(text);
    // The text is only a candidate command. The flag stays false so that the loaded step does not
    // take it for a command that came from a document.
    PendingLoadData.commandPresent = false;
    // False means that the text was no command that could be run, for instance because its city is
    // unknown; it is then treated as a room address.
    if (DoRunPendingCommandUrl()) {
      EnableMenusAfterLoad();
      return true;
    }
    if (ConfirmExitShoppingMode()) {
      const CCommGroupState group = CommGroupState();
      // A leader also announces the room to the group. The location goes out only when the group
      // is online, and the raw text is sent, before the address is normalised.
      if (group.leader) {
        auto request = std::make_unique<CHLRequestVillageEvent>();
        request->SetVillageUrl(text);
        request->SetCallingAppIgnore(true);
        PostRoomHLEvent(std::move(request));
        if (group.online) CommGroupDo(CommGroupAction::SendLocation, 0, text);
      }
      DoRequestRoomUrl(text);
      return true;
    }
  }
  EnableMenusAfterLoad();
  return true;
}

// Opens a room from disk: prepares the view, reads the whole file, starts the reader and leaves
// the waiting to VillageFileLoading. All paths return true; failures are reported through
// RoomLoadFailed.
bool CInterfaceCommunicationLayer::DoRequestVillageFile() {
  if (!DoEnsureFreeDiskSpace()) return true;
  CurrentView = 3;
  SetApplicationState(5, true, false, 0);
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // Both template retry events make the flag true, and the preparation for the new load is then
  // called with false.
  const bool templateRetry = events->IsCurrent(ReRequestVillageTemplateCityLoad) ||
                             events->IsCurrent(ReRequestVillageTemplateCityUseCachedResourceCPSOnly);
  DoPrepareForNewLoad(!templateRetry);
  SetApplicationState(8, false, true, 0);

  CString path;
  GetLoadingState().GetFileUrl(&path);
  CurrentRoomName = path;
  CVekSettings::GetInstance()->SetText(VS_DefaultXMLPath, path);

  std::string document;
  // A missing file and one that exists but cannot be read show the same text with different minor
  // codes, which tells the two cases apart.
  if (path.IsEmpty() || !plat::FileExists(path.str())) {
    ShowErrorBox(kRoomTextRoomFile, kRoomFileMajor, kRoomFileOpenMinor);
    RoomLoadFailed();
    return true;
  }
  if (!plat::ReadWholeFile(path.str(), document)) {
    ShowErrorBox(kRoomTextRoomFile, kRoomFileMajor, kRoomFileReadMinor);
    RoomLoadFailed();
    return true;
  }
  if (RoomReaderBusy() && !RoomReaderHasParser()) ResetRoomReader();
  if (RoomReaderBusy()) {
    RoomLoadFailed();
    return true;
  }
  // Mode and source must be set before the start: the reader copies the mode as it starts, and the
  // loaded step uses the source to know that the results were already taken on the reader thread.
  RoomReaderMode = kRoomReaderRoom;
  RoomDocumentFromFile = true;
  if (!controller::TheRoomLoadHost().StartReader(document)) {
    RoomReaderMode = kRoomReaderIdle;
    RoomLoadFailed();
    return true;
  }
  events->PostDefaultEvent(VillageFileLoading, VEK_LIST_BOTH);
  return true;
}

// Polls by posting its own event again while the reader is busy, so the event loop keeps running
// during the parse. Once the reader is free it moves on to VillageLoaded.
bool CInterfaceCommunicationLayer::DoVillageFileLoading() {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  if (RoomReaderBusy()) {
    if (!RoomReaderHasParser()) {
      ResetRoomReader();
      PostRoomEvent(StopLoading);
    } else {
      events->PostDefaultEvent(VillageFileLoading, VEK_LIST_BOTH);
    }
    return true;
  }
  PostRoomEvent(VillageLoaded);
  return true;
}

// Sends the request for a room address and returns at once; the timer event posted at the end
// follows the answer. The send result is ignored here.
bool CInterfaceCommunicationLayer::DoRequestVillageURL() {
  if (!DoEnsureFreeDiskSpace()) return true;
  // The present room is kept before the request goes out, because the reply may turn out to be a
  // web page, and the loaded step then puts this room back.
  controller::TheRoomLoadHost().KeepRoomCopy();
  ResetDownloadProgress();
  m_progressLow = m_progressHigh = 0;
  CString url;
  GetLoadingState().GetVillageUrl(&url);
  CurrentRoomName = url;
  RoomDocumentFromFile = false;
  SetCacheBypassMode(0);
  // The reply's command, if any, is read afresh.
  if (CReplyDocumentReader* replies = GetCityDocumentReader().GetReplyReader()) replies->urlCommand = CUrlCommandRecord();
  if (CommGroupState().online) CommGroupDo(CommGroupAction::SendLocation, 0, url);
  (void)controller::TheRoomLoadHost().SendVillageRequest(url.str());
  FrameCap.waitStepCount = CFrameCapValues::kStepCountReduced;
  CVekEventMgr::GetInstance()->PostDefaultEvent(TimerVillageRequestResponce, VEK_LIST_BOTH);
  return true;
}

bool CInterfaceCommunicationLayer::DoVillageRequestTimer() {
  DoStallCheck(TimerVillageRequestResponce, VillageResponce, VillageConnectionError);
  return true;
}

bool CInterfaceCommunicationLayer::DoVillageConnectionError() {
  // The timer event is removed first, so that it cannot fire again while the message box is open.
  CVekEventMgr::GetInstance()->RemoveEvents(TimerVillageRequestResponce);
  CString text = CommText(kRoomTextNotFound);
  std::uint32_t code = 0, detail = 0;
  (void)controller::TheCommLayerHost().LoaderResult(&code, &detail);
  AppendConnectionErrorText(code, text);
  // The modal on and off events must stay paired around the box. They are dispatched rather than
  // posted, so they take effect in step with it.
  DispatchRoomModalEvent(HLE_Int_InModalDialogOn);
  (void)MessageBoxW(nullptr, text, L"Vek Error", MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
  DispatchRoomModalEvent(HLE_Int_InModalDialogOff);
  LoadFailed = true;
  RoomLeaveFollowing();
  PostHLStopLoading();
  return true;
}

// Decides what a finished read leads to, in this order: join a group, open a web page, enter a
// room built on a template city, or run a command. Each flag is cleared as it is used, so the next
// load does not repeat the action.
bool CInterfaceCommunicationLayer::DoVillageLoaded() {
  // A room address's reply was read by the city as it came in: its results are taken here, before
  // the village they name moves to the controller.
  if (!RoomDocumentFromFile) {
    TakeRoomReaderResults(kRoomReaderRoom);
    if (GetVillageReplyFlags().webPage.exchange(false)) RoomLoadFlags.openWebView = true;
  }
  // The room reader has ended: what it read becomes the controller's village.
  if (CMainController::HasInstance()) CMainController::GetInstance()->DoTakeOverParsedVillage();
  SetCacheBypassMode(1);
  CLoadingState& loading = GetLoadingState();

  if (RoomLoadFlags.joinGroup) {
    RoomLoadFlags.joinGroup = false;
    PostRoomHLEvent(std::make_unique<CHLEvent>(HLE_Int_RedrawOnFinishLoadingGroupURL));
    auto join = std::make_unique<CHLJoinGroupRequest>();
    join->SetJoinHere(false);
    join->SetJoinWithoutAsking(false);
    PostRoomHLEvent(std::move(join));
    EnableMenusAfterLoad();
    loading.Reset();
    return true;
  }

  if (RoomLoadFlags.openWebView) {
    RoomLoadFlags.openWebView = false;
    PostRoomHLEvent(std::make_unique<CHLEvent>(HLE_Int_RedrawOnFinishLoadingVillageURLHTML));
    CString url;
    loading.GetUrl(&url);
    if (!url.IsEmpty()) SendUrlRequest(url, RoomLoadFlags.webViewTarget);
    RoomLoadFlags.webViewTarget = false;
    EnableMenusAfterLoad();
    loading.Reset();
    // The reply was a page and not a room, so the kept room returns. It has to be back before
    // RoomUrl is asked, or the group would not be told the restored room's address.
    controller::TheRoomLoadHost().RestoreRoomCopy();
    // The group was sent the page's address when the request went out. Send the real place again:
    // the room's address, an empty location if the room has none, or the city's id.
    if (CommGroupState().online) {
      if (RoomMode) {
        const CString roomUrl = RoomUrl();
        if (!roomUrl.IsEmpty()) {
          CommGroupDo(CommGroupAction::SendLocation, 0, roomUrl);
        } else {
          PostHLStopLoading();
          CommGroupDo(CommGroupAction::SendLocation, 0);
        }
      } else if (InCity) {
        const std::int32_t cityId = controller::TheHost().CurrentCityId();
        CommGroupDo(CommGroupAction::SendLocation, static_cast<std::uint32_t>(cityId));
      }
    }
    return true;
  }

  if (RoomLoadFlags.templateCity) {
    RoomLoadFlags.templateCity = false;
    // A room from a local file while online: a group follow goes to the room's own address,
    // otherwise the member leaves the group. Either way the checks below still run.
    if (CommGroupState().online && loading.Type() == CLoadingState::kVillageFile) {
      if (RoomLoadFlags.groupFollow) {
        DoHLGotoVillage(RoomUrl(), true);
      } else {
        CommGroupDo(CommGroupAction::Leave);
        PostRoomHLEvent(std::make_unique<CHLEvent>(HLE_Int_ShowDisconnectedOnVillageFile));
      }
    }
    const bool adult = controller::TheRoomLoadHost().RoomIsAdult();
    // An adult room without the adult setting is refused: loading stops, the message is shown,
    // following ends and the user goes to the airport.
    if (adult && !CVekSettings::GetInstance()->IsAdult()) {
      PostRoomEvent(StopLoading);
      const CString caption = plat::Format(CommText(kRoomTextMessageCaption).GetString(), kProductName).c_str();
      DispatchRoomModalEvent(HLE_Int_InModalDialogOn);
      (void)MessageBoxW(RoomMainWindow(), CommText(kRoomTextAdult), caption,
                        MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
      DispatchRoomModalEvent(HLE_Int_InModalDialogOff);
      RoomLeaveFollowing();
      DoHLGoToAirport();
      return true;
    }
    DispatchRoomModalEvent(HLE_Int_InModalDialogOn);
    // The answer to the warning decides entry. Refusal returns to state 1, stops loading and ends
    // following.
    const bool entered = controller::TheRoomLoadHost().ShowRoomWarning();
    DispatchRoomModalEvent(HLE_Int_InModalDialogOff);
    if (entered) {
      if (CurrentView != 3) {
        CurrentView = 3;
        SetApplicationState(4, true, false, 0);
      }
      PostRoomEvent(PreRequestVillageTemplateCityLoad);
      return true;
    }
    SetApplicationState(1, false, false, 0);
    PostRoomEvent(StopLoading);
    RoomLeaveFollowing();
    return true;
  }

  // With no command in the document there is no place to enter. The group's location is cleared,
  // and an address that is not a Vek document is passed on as an ordinary URL request.
  if (!PendingLoadData.commandPresent) {
    SetApplicationState(1, false, false, 0);
    PostHLStopLoading();
    if (CommGroupState().online) CommGroupDo(CommGroupAction::SendLocation, 0);
    CString url;
    loading.GetUrl(&url);
    CString address;
    if (!IsVekDocumentUrl(url, &address) && !url.IsEmpty()) SendUrlRequest(url, false);
    return true;
  }
  CString document;
  // A command that itself names a Vek document leads to another room load rather than to a city
  // command.
  if (PendingLoadData.commandUrl && IsVekDocumentUrl(*PendingLoadData.commandUrl, &document)) {
    DoHLGotoVillage(document, false);
    return true;
  }
  PendingLoadData.commandPresent = false;
  if (DoRunPendingCommandUrl()) return true;
  SetApplicationState(1, false, false, 0);
  PostHLStopLoading();
  if (CommGroupState().online) CommGroupDo(CommGroupAction::SendLocation, 0);
  return true;
}

// Applies the room's adult display and name, then turns the load into a city load by storing the
// room's template city id in the loading state.
bool CInterfaceCommunicationLayer::DoPreRequestVillageTemplateCity() {
  DoPrepareForNewLoad(false);
  SetApplicationState(8, false, false, 0);
  controller::RoomLoadHost& host = controller::TheRoomLoadHost();
  host.SetAdultDisplay(host.RoomIsAdult());
  if (CommGroupState().online) host.SendRoomNameToGroup(host.RoomName());
  TemplateCityId = host.RoomTemplateCityId();
  GetLoadingState().SetType2RoomId(TemplateCityId);
  return true;
}

// False covers both an unreadable file and a file without a command that ran; the caller treats
// the two alike.
bool CInterfaceCommunicationLayer::DoTryLoadCommandFile(const CString& path) {
  std::string bytes;
  if (!plat::ReadWholeFile(path.str(), bytes)) return false;
  return DoParseCommandDocument(bytes);
}

// Reads a command document on the reader thread while the caller waits, then runs the command
// found. The pending data is cleared before the start, because the reader writes into it from then
// on.
bool CInterfaceCommunicationLayer::DoParseCommandDocument(const std::string& document) {
  // A reader busy with another document keeps its mode and its results.
  if (document.empty() || RoomReaderBusy()) return false;
  ClearPendingLoadData();
  if (!StartRoomRead(kRoomReaderUrlCommand, document)) return false;
  // A reader that never finishes counts as no command.
  if (!WaitForRoomRead(kRoomReaderUrlCommand, kCommandDocumentPollMs)) {
    std::fprintf(stderr, "vek: the URL-command document was not read within %d ms\n", kCommandDocumentWaitMs);
    return false;
  }
  if (!PendingLoadData.commandPresent) return false;
  PendingLoadData.commandPresent = false;
  return DoRunPendingCommandUrl();
}

// Opens the pending web page, if any, and then runs the pending command. A missing command gives
// false; an empty one restarts the city at the present eye and direction.
bool CInterfaceCommunicationLayer::DoRunPendingCommandUrl() {
  if (PendingLoadData.webViewUrl && !PendingLoadData.webViewUrl->IsEmpty()) {
    OpenWebViewAfterEntry = true;
    PendingAfterEntryAction = true;
    controller::TheRoomLoadHost().OpenInWebView(*PendingLoadData.webViewUrl);
    // Dropped once opened, so that a second run of the same pending data does not open the page
    // again.
    PendingLoadData.webViewUrl.reset();
  }
  if (!PendingLoadData.commandUrl) return false;
  if (!PendingLoadData.commandUrl->IsEmpty()) {
    bool unknownCity = false;
    const bool result = CMainController::GetInstance()->DoTryVekCommand(*PendingLoadData.commandUrl, &unknownCity);
    // Set again after the command, so that the action after entry is still pending whatever the
    // command did to the flag.
    if (OpenWebViewAfterEntry) PendingAfterEntryAction = true;
    // The command text is kept on this path, so the caller can still try it as something else. On
    // the known path it is dropped, even when the command returns false.
    if (unknownCity) return false;
    PendingLoadData.commandUrl.reset();
    if (PendingLoadData.secondWebViewUrl && !PendingLoadData.secondWebViewUrl->IsEmpty()) {
      controller::TheCommLayerHost().StartInWebView(*PendingLoadData.secondWebViewUrl);
      PendingLoadData.secondWebViewUrl.reset();
    }
    return result;
  }
  // Start values are copied from the current view, and leftover taxi, demo and join requests are
  // cleared, so the restart does nothing more than place the user where they were.
  CityStartEye = UserEye;
  CityStartDirection = ViewDirection;
  PendingTaxiPath = false;
  PendingRunDemo = false;
  PendingAfterEntryAction = false;
  PendingTaxiPathQuadId = 0;
  PendingDemoNumber = 0;
  PendingJoinRandom = 0;
  CityStartRefreshOnReturn = 0;
  CityStartMode = kCityStartEyeDirection;
  PostRoomEvent(CityRestart);
  return true;
}

// The mode is set before the start because the reader picks it up there. It must go back to idle
// on failure, or a wait on this mode would run to its limit.
bool StartRoomRead(int mode, const std::string& document) {
  if (RoomReaderBusy()) return false;
  RoomReaderMode = mode;
  if (controller::TheRoomLoadHost().StartReader(document)) return true;
  RoomReaderMode = kRoomReaderIdle;
  return false;
}

// Waits until the mode changes, counting time by polls and not by a clock: with pollMs 20 the
// count runs 0, 20, 40 until it reaches the limit. On timeout the late results are dropped. A mode
// that already differs returns true without sleeping.
bool WaitForRoomRead(int mode, int pollMs) {
  for (int waited = 0; RoomReaderMode == mode; waited += pollMs) {
    if (waited >= kCommandDocumentWaitMs) {
      DropRoomReaderResults();
      return false;
    }
    controller::TheRoomLoadHost().Sleep(pollMs);
  }
  return true;
}

bool CInterfaceCommunicationLayer::DoTryPendingVekCommand() {
  bool unknownCity = false;
  return CMainController::GetInstance()->DoTryVekCommand(DemoInput().pendingUrlCommand, &unknownCity);
}

// ---- the room reader ----

namespace {

struct CRoomReaderThread {
  // The last read's thread is joined only by the next start; at exit it must not be left joinable.
  ~CRoomReaderThread() {
    if (thread.joinable()) thread.join();
  }
  // Guards busy, dropResults and the thread handle, and is held while a finished read stores its
  // results.
  std::mutex lock;
  std::condition_variable ended;
  std::thread thread;
  bool busy = false;
  // Set when the caller stopped waiting: the read's results would land under a UI thread that
  // has moved on.
  bool dropResults = false;
};
// Built on first use and destroyed at exit, when the destructor waits for a read still running.
CRoomReaderThread& RoomReader() {
  static CRoomReaderThread reader;
  return reader;
}

int DocumentKindForMode(int mode) {
  switch (mode) {
    case kRoomReaderUrlCommand: return kXmlDocumentKindUrlCommand;
    case kRoomReaderUserGroup: return kXmlDocumentKindUserGroup;
    default: return kXmlDocumentKindVillage;
  }
}

CReplyDocumentReader* ReplyReader() { return GetCityDocumentReader().GetReplyReader(); }

bool RoomReaderRunning() {
  CRoomReaderThread& reader = RoomReader();
  std::scoped_lock guard(reader.lock);
  return reader.busy;
}

// Runs on the reader thread and owns its copy of the text, so the caller's string may go away
// meanwhile.
void ReadRoomDocument(std::string text, int mode) {
  try {
    (void)CVekXMLParser::GetInstance()->ParseReply(text, DocumentKindForMode(mode));
  } catch (...) {
    // Whatever was read up to the throw is taken; the reader must come free either way.
    std::fprintf(stderr, "vek: the room reader stopped on a document it could not read\n");
  }
  CRoomReaderThread& reader = RoomReader();
  {
    // Holding the lock across the check and the taking makes a drop all or nothing: it comes
    // either before results are stored, and none are, or after the read has ended, when it has no
    // effect.
    std::scoped_lock guard(reader.lock);
    if (!reader.dropResults) TakeRoomReaderResults(mode);
    // The layer polls the mode and reads the results once it is idle. Only its own mode, and
    // before busy drops: a caller that finds the reader free owns the mode it sets.
    int own = mode;
    (void)RoomReaderMode.compare_exchange_strong(own, kRoomReaderIdle);
    reader.busy = false;
  }
  // Notified after the lock is released, so a woken waiter can take it at once.
  reader.ended.notify_all();
}

// Starts a parse in the current RoomReaderMode. False means that a read is running, the text is
// empty or no thread could be made.
bool StartRoomReader(const std::string& document) {
  const int mode = RoomReaderMode.load();
  CRoomReaderThread& reader = RoomReader();
  std::unique_lock guard(reader.lock);
  if (reader.busy) return false;
  // Joining under the lock cannot deadlock: with busy false, the old thread has finished its
  // locked part and has only the notify left. The join is needed because assigning over a joinable
  // thread ends the program.
  if (reader.thread.joinable()) reader.thread.join();
  // A room file may start with a marker byte before its declaration.
  const auto start = FindXMLReplyStart(document);
  // If the start is found at index 1, one leading byte is cut; if none is found, the whole
  // document goes to the parser.
  std::string text = start == std::string::npos ? document : document.substr(start);
  if (text.empty()) return false;
  CVekXMLParser::GetInstance();
  // Results of an earlier reply are cleared before the thread starts, so what is taken afterwards
  // belongs to this document.
  if (CReplyDocumentReader* replies = ReplyReader()) replies->urlCommand = CUrlCommandRecord();
  GetVillageReplyFlags().userGroupRead = false;
  // Set while the lock is held and before the thread exists; even a very short read must wait for
  // this function to finish before it can clear the flag.
  reader.busy = true;
  reader.dropResults = false;
  try {
    // The thread constructor throws when the system cannot provide a thread; busy is then undone
    // so that later starts are not refused.
    reader.thread = std::thread(ReadRoomDocument, std::move(text), mode);
  } catch (...) {
    reader.busy = false;
    return false;
  }
  return true;
}

}  // namespace

// Copies what the parser found into the pending data and load flags. The reader thread calls it
// with the reader's lock held, so it must not take that lock; for a room address the loaded step
// calls it directly.
void TakeRoomReaderResults(int mode) {
  if (CReplyDocumentReader* replies = ReplyReader(); replies && replies->urlCommand.present) {
    const CUrlCommandRecord& command = replies->urlCommand;
    PendingLoadData.commandUrl = std::make_unique<CString>(command.url);
    if (!command.gotoWebViewUrl.IsEmpty()) PendingLoadData.webViewUrl = std::make_unique<CString>(command.gotoWebViewUrl);
    PendingLoadData.commandPresent = true;
    PendingUrlCommandTooltip = command.message;
  }
  // Every room or command read describes the place anew: its groups, or none.
  if (mode == kRoomReaderRoom || mode == kRoomReaderUrlCommand) {
    CReplyDocumentReader* replies = ReplyReader();
    FillPendingPlace(replies && replies->urlCommand.present ? replies->urlCommand : CUrlCommandRecord());
  }
  // Taken once: a later reply of another kind must not join again.
  if (GetVillageReplyFlags().userGroupRead.exchange(false)) RoomLoadFlags.joinGroup = true;
  // Only a room read that delivered a village with a nonzero template city id asks for the city to
  // be loaded.
  if (mode == kRoomReaderRoom && GetCityXmlFlags().villageRead && CVillage::GetInstance()->m_templateCityId != 0)
    RoomLoadFlags.templateCity = true;
}

void DropRoomReaderResults() {
  CRoomReaderThread& reader = RoomReader();
  std::scoped_lock guard(reader.lock);
  // Marks only a running read. The next start clears the mark, so one drop never affects a later
  // document.
  if (reader.busy) reader.dropResults = true;
}

// Waits for the running read and joins its thread; false if it is still running after ms. The wait
// releases the lock, which the reader needs to finish, and the test on busy covers a read that
// ended earlier.
bool WaitForRoomReader(int ms) {
  CRoomReaderThread& reader = RoomReader();
  std::unique_lock guard(reader.lock);
  if (!reader.ended.wait_for(guard, std::chrono::milliseconds(ms), [&] { return !reader.busy; })) return false;
  if (reader.thread.joinable()) reader.thread.join();
  return true;
}

namespace controller::RoomLoadOwn {

bool ReaderBusy() { return RoomReaderRunning(); }
bool ReaderHasParser() { return true; }
// The parse itself is not stopped: its results are discarded, and the reader stays busy until the
// thread ends.
void ResetReader() { DropRoomReaderResults(); }
bool StartReader(const std::string& document) { return StartRoomReader(document); }
void Sleep(int ms) { plat::Sleep(ms); }

void KeepRoomCopy() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->ReloadVillage();
}

void RestoreRoomCopy() {
  if (CMainController::HasInstance()) (void)CMainController::GetInstance()->RestoreKeptRoom();
}

bool SendVillageRequest(const std::wstring& url) { return CMainController::GetInstance()->SendVillageRequest(url); }

namespace {

// Prefers the controller's village when it has a template city or a refresh address, and otherwise
// uses the shared village instance. The room queries below go through here, so they agree on which
// room is meant.
const CVillage& ReadRoom() {
  if (CMainController::HasInstance()) {
    const CVillage& current = CMainController::GetInstance()->GetVillage();
    if (current.m_templateCityId != 0 || !current.m_refreshUrl.IsEmpty()) return current;
  }
  return *CVillage::GetInstance();
}

}  // namespace

CString RoomUrl() { return ReadRoom().m_refreshUrl; }
CString RoomName() { return ReadRoom().m_displayName; }
bool RoomIsAdult() { return ReadRoom().m_isAdult != 0; }
std::int32_t RoomTemplateCityId() { return static_cast<std::int32_t>(ReadRoom().m_templateCityId); }
bool ShowRoomWarning() { return ShowVillageWarningDialog(true); }

}  // namespace controller::RoomLoadOwn
