/*
 * Runs the menu commands of the main view and the high-level events that ask for the same work.
 * OnFileCommand picks the command by its id. Modal dialogs are bracketed by InModalDialogOn and
 * InModalDialogOff events, and opening, saving and the About box also give up the application
 * focus and take it back at the end. Menu opening and the OpenFileOrUrl event meet in
 * DoOpenFileOrUrl. Saving and the Preferences go through the registered g_fileServices, so
 * SetAppFileServices has to run before those commands can do anything.
 */
#include "app/file_commands.h"

#include <fstream>
#include <iterator>
#include <string>

#include "app/app_doc.h"
#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_dialogs.h"
#include "app/main_view_utils.h"
#include "app/screenshot_upload.h"
#include "app/view_input.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "events/stats_manager.h"
#include "groups/groups.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"

// The size is found by seeking to the end, then the whole file is read in one go and decoded as
// UTF-8. A file of zero bytes counts as read and gives an empty text, not the error message.
CString ReadAboutText(const CString& programFolder) {
  const std::wstring path = programFolder.str() + L"License.txt";
  std::ifstream in(plat::WideToUtf8(path), std::ios::binary);
  std::string bytes;
  if (in) {
    in.seekg(0, std::ios::end);
    // tellg answers -1 when it fails, so the length stays signed and is tested before it becomes a
    // size for resize.
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length >= 0) {
      bytes.resize(static_cast<std::size_t>(length));
      in.read(bytes.data(), length);
      if (in.gcount() == length) return CString(plat::Utf8ToWide(bytes));
    }
  }
  return CString(L"Error reading file " + path);
}

// ---- the commands ----

bool RoomLoadStarted = false;

namespace {

AppFileServices g_fileServices;

constexpr int kOldFollowersText = 197;
constexpr int kFollowerRoomFileText = 198;
constexpr int kRoomFileFilterText = 126;
constexpr BYTE kStatOpen = 1;
constexpr BYTE kStatExit = 3;
constexpr BYTE kStatRefreshPlaces = 11;
constexpr int kOptionStopLoading = 3;
constexpr int kOptionExit = 4;
constexpr int kOptionRefreshPlaces = 5;
constexpr int kOptionRefreshWall = 6;

// The trace gets the line of this function, not of the caller, so posts made here can be told
// apart only by their id.
void PostNow(std::int32_t id) {
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::make_unique<Vekra::CHLEvent>(id), L"FileCommands",
                                                      __LINE__, 0);
}

void SetFocusOfView(bool active) {
  if (CAppForm* view = CAppForm::Instance()) view->SetApplicationFocus(active);
}

// The platform dialog writes the path only on IDOK, so after a cancel the caller's path keeps what
// it held before.
INT_PTR RunSaveDialog(const CString& filter, CString& path) {
  const CString extension = L"vkx";
  const CString initial = L"*.vkx";
  if (g_fileServices.saveFileDialog) return g_fileServices.saveFileDialog(filter, extension, initial, path);
  CFileDialog dialog(FALSE, extension, initial, 0, filter, AfxGetMainWnd());
  const INT_PTR answer = dialog.DoModal();
  if (answer == IDOK) path = dialog.GetPathName();
  return answer;
}

}  // namespace

// Replaces the whole set, so an operation left unset in the new one is gone even if it was
// registered earlier.
void SetAppFileServices(AppFileServices services) { g_fileServices = std::move(services); }

// The leader's case is tested first; a leader without followers on old clients falls through to
// the follower and catch-up test.
void ShowPartyRoomFileWarning() {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  int text = 0;
  if (groups->IsLeaderMode() && groups->CountOldClientFollowers() > 0)
    text = kOldFollowersText;
  else if (groups->IsFollowerMode() || groups->IsCatchupMode())
    text = kFollowerRoomFileText;
  // Leaves before the first modal event is sent, so each On is matched by an Off.
  if (text == 0) return;
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
  (void)::MessageBoxW(nullptr, ProgramText(text).GetString(), ProgramText(kPartyCaptionText).GetString(),
                      MB_OK | MB_ICONWARNING | MB_TASKMODAL);
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
}

// The path is first offered as a group or command document. Only when that is declined does the
// program leave the party and travel, and only then is RoomLoadStarted set. The focus comes back
// to the view on both ways.
void DoOpenFileOrUrl(const CString& path) {
  if (!app::DoTryProcessFileAsUserGroupOrURLCommand(path)) {
    (void)DetachFromPartyToTravel();
    app::DoHLGotoVillage(path, 0);
    RoomLoadStarted = true;
  }
  SetFocusOfView(true);
}

// The menu passes false and the HLE_ShowAbout handler passes true. AboutText is filled before the
// dialog opens and emptied once it has closed.
void ShowAboutBox(bool modalEvents) {
  SetFocusOfView(false);
  if (modalEvents) DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
  AboutText = ReadAboutText(CVekSettings::GetInstance()->GetText(VS_ProgramFolder));
  (void)ShowAboutDialog();
  AboutText.Empty();
  if (modalEvents) DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
  SetFocusOfView(true);
}

void CAppForm::OnFileCommand(UINT id) {
  switch (id) {
    case kCmdFileOpen: {
      CStatsManager::GetInstance()->AddMenuSelect(kStatOpen);
      SetApplicationFocus(false);
      // The warning sends its own modal On and Off, so it has to be finished before the pair
      // around the load dialog begins.
      if (Vekra::CGroups::GetInstance()->IsInGroup()) ShowPartyRoomFileWarning();
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
      (void)ShowLoadRoomFileDialog();
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
      // Opening waits until the dialog's modal state has been ended, because it can start a
      // journey to another room.
      if (OpenNameGiven) DoOpenFileOrUrl(CString(OpenNameBuffer));
      SetApplicationFocus(true);
      break;
    }
    case kCmdFileSaveAs: {
      SetApplicationFocus(false);
      const CString filter = plat::Format(ProgramText(kRoomFileFilterText).GetString(), L"vkx", L".vkx", L".vkx").c_str();
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
      CString path;
      const INT_PTR answer = RunSaveDialog(filter, path);
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
      if (answer == IDOK && !path.IsEmpty() && g_fileServices.saveRoomFile) (void)g_fileServices.saveRoomFile(path);
      SetApplicationFocus(true);
      break;
    }
    case kCmdSaveScreenshot:
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
      (void)m_viewCapture.OnSaveScreenshot();
      DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
      break;
    case kCmdStopLoading:
      // The flag is set before the event is posted, so whoever handles the stop already finds it
      // marked as the user's.
      GetLoadingState().SetUserStopped(true);
      MenuOptionCode = kOptionStopLoading;
      PostNow(Vekra::HLE_StopLoading);
      break;
    case kCmdStopRecording:
      // The view stops the recorder, writes the demo file and takes the item away.
      PostProcessEvent(Vekra::StopRecording);
      break;
    case kCmdExit:
      CStatsManager::GetInstance()->AddMenuSelect(kStatExit);
      MenuOptionCode = kOptionExit;
      PostNow(Vekra::HLE_ExitApp);
      break;
    case kCmdRefreshPlaces:
      // A refusal ends the command before the statistics, the option code or the city are touched.
      if (!app::ConfirmExitShoppingMode()) break;
      CStatsManager::GetInstance()->AddMenuSelect(kStatRefreshPlaces);
      MenuOptionCode = kOptionRefreshPlaces;
      (void)app::CL(CLOp::ReloadCurrentCity);
      break;
    case kCmdRefreshWall:
      MenuOptionCode = kOptionRefreshWall;
      PostNow(Vekra::HLE_RefreshFocusQuad);
      (void)app::CL(CLOp::DoRefreshFocusQuad);
      break;
    case kCmdPreferences:
      if (g_fileServices.doPreferences) g_fileServices.doPreferences();
      break;
    case kCmdAbout: ShowAboutBox(false); break;
    case kCmdUploadScreenshot: DoPostScreenShot(); break;
    case kCmdUploadAvatar: DoPostAvatar(); break;
    default: break;
  }
}

// The upload handlers look the view up when the event arrives instead of keeping a pointer, so
// they do nothing while there is no view.
void InstallFileCommandHandlers() {
  SetMainViewHLHandler(Vekra::HLE_ShowAbout, [](Vekra::CHLEvent*) { ShowAboutBox(true); });
  SetMainViewHLHandler(Vekra::HLE_Int_PostScreenShot, [](Vekra::CHLEvent*) {
    if (CAppForm* view = CAppForm::Instance()) view->RequestScreenshotPost();
  });
  SetMainViewHLHandler(Vekra::HLE_Int_PostAvatarImage, [](Vekra::CHLEvent*) {
    if (CAppForm* view = CAppForm::Instance()) view->RequestAvatarPost();
  });
  SetMainViewHLHandler(Vekra::OpenFileOrUrl, [](Vekra::CHLEvent* event) {
    CString url;
    // An event without a Url parameter, or with an empty one, is dropped.
    if (event && event->GetParamString(L"Url", &url) && !url.IsEmpty()) DoOpenFileOrUrl(url);
  });
}
