// The main view's high-level-event dispatcher: one selection on the event's id. The handlers
// written inside the dispatcher are here; the others are the handlers that the rest of the shell
// registers by id (SetMainViewHLHandler).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "app/splash.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "app/main_view_utils.h"
#include "app/vek_menu.h"
#include "engine/d3d_app.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"

// POSIX leaves the declaration of this variable to the program; OpenHelp hands it on so that the
// opener inherits the environment.
extern char** environ;

using namespace Vekra;

namespace {

// HLE_Int_OpenAvatarSelectWnd posts itself again after this delay until the party is ready for the
// window.
constexpr std::int64_t kAvatarSelectRetryMs = 500;
constexpr BYTE kStatRefreshWall = 12;
constexpr int kAvatarPictureQuality = 50;
constexpr UINT kPostFailedText = 62639;

// The gate of DoProcessHLEvent: an id that is not in this table is dropped before the switch, so
// registering a handler or adding a case is not enough without an entry here. The search is linear
// and does not depend on the order.
constexpr std::array<int, 83> kHandledIds = {
    0,   1,   2,   6,   7,   8,   9,   12,  13,  15,  16,  18,  19,  21,  22,  27,  29,  30,  31,  35,  36,
    37,  38,  39,  40,  41,  42,  43,  45,  46,  47,  48,  49,  51,  52,  54,  55,  56,  60,  62,  63,  70,
    74,  84,  88,  89,  91,  92,  93,  94,  95,  96,  97,  98,  111, 112, 117, 119, 120, 124, 127, 128, 130,
    135, 141, 142, 155, 156, 157, 158, 159, 160, 161, 164, 166, 167, 172, 173, 174, 175, 179};

// The ids the switch below deals with entirely itself; every other handled id needs a handler.
constexpr int kInlineIds[] = {HLE_TypingInSearch,
                              HLE_ShowHelp,
                              HLE_SearchTerm,
                              HLE_Int_Search,
                              HLE_AddMyPlaces,
                              HLE_OrganiseMyPlaces,
                              HLE_Int_AutoFocusQuad,
                              HLE_RefreshFocusQuad,
                              HLE_AutoFocusQuad,
                              HLE_Int_SaveAvatarPicture,
                              HLE_Int_OpenAvatarSelectWnd,
                              HLE_Int_ShowBigSplash,
                              HLE_Int_RedrawBringWindowToFront,
                              HLE_Int_RePaint,
                              HLE_StartTour,
                              HLE_StartTaxi,
                              HLE_StopTaxi,
                              HLE_DrawPath,
                              HLE_HidePath,
                              HLE_HideDropDown,
                              HLE_Int_RedrawOnFinishLoadingGroupURL,
                              HLE_Int_RedrawOnFinishLoadingVillageURLHTML};

void PostHL(std::int32_t id, std::int64_t delayMs) {
  CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(id), delayMs);
}

// Opens the help file with the desktop's opener, as an argument vector.
void OpenHelp() {
  const CString folder = CVekSettings::GetInstance()->GetText(VS_ProgramFolder);
  if (folder.IsEmpty()) return;
  const std::string file = plat::NativePath((folder + L"help.chm").GetString());
  // Without a program folder or a help file the command ends silently and no process is started.
  if (!plat::FileExists(plat::Utf8ToWide(file))) return;
  // No shell takes part, so a path with spaces arrives as one argument. The array only borrows the
  // characters of file, which has to live until the spawn has returned.
  const char* argv[] = {"xdg-open", file.c_str(), nullptr};
  pid_t pid = 0;
  // Zero means that the child was started; only then is pid valid, and waiting for it keeps it
  // from staying behind as a zombie.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    // xdg-open hands the file over and ends at once.
    waitpid(pid, nullptr, 0);
  }
}

// An event whose id has no registered handler is dropped without notice.
void Route(CHLEvent* event) {
  if (const MainViewHLHandler* handler = FindMainViewHLHandler(event->GetId())) (*handler)(event);
}

// A boolean parameter; `missing` when the event does not carry it.
bool HLDispatchBool(const CHLEvent* event, const wchar_t* name, bool missing) {
  bool value = missing;
  // The parsed value counts only when the lookup succeeds, so a failed lookup gives the caller's
  // default.
  return GetHLEventBool(event, name, HLBoolRule::NotZero, &value) ? value : missing;
}

float HLDispatchFloat(const CHLEvent* event, const wchar_t* name) {
  float value = 0.0f;
  (void)event->GetParamFloat(name, &value);
  return value;
}

// Ends the user's own movement first, then rides either to a quad or to a free position. An event
// without GoToQuad is taken as a ride to a quad. Both ways end with a pending change to view
// activity 0.
void DoStartTaxi(CHLEvent* event) {
  (void)app::CL(CLOp::StopUserMovement);
  if (HLDispatchBool(event, L"GoToQuad", true)) {
    std::int32_t quad = 0;
    (void)event->GetParamInt(L"QuadId", &quad);
    DestinationQuadId = quad;
    (void)app::CL(CLOp::ResumeTaxiRide, quad);
    // A ride asked for from the map is watched in the 3D view.
    ViewChangePending = true;
    SetViewActivity(0);
  } else {
    const CVector3 position(HLDispatchFloat(event, L"TrgPosX"), HLDispatchFloat(event, L"TrgPosY"),
                            HLDispatchFloat(event, L"TrgPosZ"));
    const CVector3 lookAt(HLDispatchFloat(event, L"TrgLookAtX"), HLDispatchFloat(event, L"TrgLookAtY"),
                          HLDispatchFloat(event, L"TrgLookAtZ"));
    // The target has to be stored before the pending move is continued, as that call is given no
    // position of its own.
    app::SetTaxiTarget(position, lookAt);
    (void)app::CL(CLOp::ContinuePendingMove, 0);
    ViewChangePending = true;
    SetViewActivity(0);
  }
}

// An event without PauseOnly counts as a pause, so the destination is forgotten only when the
// parameter is present and false. The path and the subway map go in both cases, and the map is
// marked for repainting.
void DoStopTaxi(CHLEvent* event) {
  (void)app::CL(CLOp::StopTaxiRide);
  // A pause keeps the destination for the ride to go on.
  if (!HLDispatchBool(event, L"PauseOnly", true)) {
    DestinationQuadId = 0;
    (void)app::CL(CLOp::ClearTaxiDestination);
  }
  SubwayMapShown = false;
  (void)app::CL(CLOp::HidePath);
  MapRepaintNow = MapDirty = true;
}

// The upload's end goes to its handler first; a failure then tells the user.
void DoPostScreenshotFailed(CHLEvent* event) {
  Route(event);
  CString text;
  (void)LoadStringById(kPostFailedText, text);
  ShowVekErrorBox(text, MB_ICONHAND);
}

}  // namespace

bool IsMainViewHLEventHandled(int id) {
  return std::find(kHandledIds.begin(), kHandledIds.end(), id) != kHandledIds.end();
}

// Ids whose case also calls Route, such as HLE_StopLoading and HLE_DrawGoByTaxiBtn, are left out
// of this list because they still need a registered handler.
bool IsMainViewHLEventHandledInline(int id) {
  return std::find(std::begin(kInlineIds), std::end(kInlineIds), id) != std::end(kInlineIds);
}

// Gives an empty text while the search box has no window.
CString CAppForm::SearchText() const {
  CString text;
  if (m_searchEdit.GetSafeHwnd()) m_searchEdit.GetWindowText(text);
  return text;
}

// Only finds the focused quad and posts HLE_AutoFocusQuad with its id; DoHLAutoFocusQuadEvent does
// the work when that event arrives. Nothing is posted during loading, under a modal interface or
// without a focused quad.
void CAppForm::DoHLAutofocusQuad() {
  if (GetLoadingState().IsActive() || app::CL(CLOp::InterfaceModalOpen)) return;
  const int quad = app::CLValue(CLOp::FocusQuadId);
  if (quad == 0) return;
  auto event = std::make_unique<CHLEvent>(HLE_AutoFocusQuad);
  event->SetParamInt(L"QuadId", quad);
  CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

void CAppForm::DoHLAutoFocusQuadEvent(CHLEvent* event) {
  // Tested again because loading or a modal interface may have begun between the posting and the
  // arrival of the event.
  if (GetLoadingState().IsActive() || app::CL(CLOp::InterfaceModalOpen)) return;
  std::int32_t quad = -1;
  (void)event->GetParamInt(L"QuadId", &quad);
  const int focus = app::CLValue(CLOp::FocusQuadId);
  // The focus is moved only if some quad has it and it is a different one; with no focus it is
  // left alone. The action key's action below runs in either case.
  if (focus != 0 && focus != quad) (void)app::CL(CLOp::SetFocusQuad, quad);
  CFrameRate::GetInstance()->WakeUp();
  (void)app::CL(CLOp::DoActionOnActionKey);
  // The 2D overlays drawn over the view follow the new focus.
  m_viewCapture.MarkScreenshotSaved();
  MapRepaintNow = RedrawNeeded = true;
}

// Focus and modal state are restored in the reverse order of their taking, so the view gets the
// focus back only after the modal state has ended.
void CAppForm::DoShowMyPlacesDialog(int id) {
  SetApplicationFocus(false);
  CHLEventsMgr::GetInstance()->DispatchEventTraced(std::make_unique<CHLEvent>(HLE_Int_InModalDialogOn),
                                                    L"DoShowMyPlacesDialog", __LINE__);
  if (id == HLE_AddMyPlaces)
    app::ShowAddToMyPlaces();
  else
    app::ShowOrganizeMyPlaces();
  CHLEventsMgr::GetInstance()->DispatchEventTraced(std::make_unique<CHLEvent>(HLE_Int_InModalDialogOff),
                                                    L"DoShowMyPlacesDialog", __LINE__);
  m_viewCapture.MarkScreenshotSaved();
  SetApplicationFocus(true);
}

void CAppForm::DoProcessHLEvent(CHLEvent* event) {
  if (!event) return;
  const int id = event->GetId();
  // Filters out unknown ids before the origin is read or anything is routed.
  if (id > 179 || !IsMainViewHLEventHandled(id)) return;
  const bool local = event->GetOrigin() == HLE_ORIGIN_LOCAL;
  switch (id) {
    case HLE_StopLoading:
      // Passes the stop on to the other event manager, whose listeners do not see high-level
      // events, before the registered handler runs.
      CVekEventMgr::GetInstance()->PostEvent(StopLoading, false, 0.0f, 0.0f, VEK_LIST_BOTH);
      Route(event);  // the party's tooltips
      return;
    case HLE_TypingInSearch: {
      // A local event comes from typing in this very box, so writing the text back would only
      // disturb it.
      if (local) return;
      CString text;
      (void)event->GetParamString(L"Text", &text);
      if (m_searchEdit.GetSafeHwnd()) m_searchEdit.SetWindowText(text.Left(kSearchBoxLimit));
      return;
    }
    case HLE_ShowHelp: OpenHelp(); return;
    case HLE_Int_Search: DoHLSearch(); return;
    case HLE_SearchTerm: DoHLSearchTerm(event); return;
    case HLE_AddMyPlaces:
    case HLE_OrganiseMyPlaces: DoShowMyPlacesDialog(id); return;
    case HLE_StartTour:
      DestinationQuadId = 0;
      (void)app::CL(CLOp::StartTour);
      return;
    case HLE_StartTaxi: DoStartTaxi(event); return;
    case HLE_StopTaxi: DoStopTaxi(event); return;
    // What the user did here is already on the screen; only a leader's or a recording's acts.
    case HLE_DrawGoByTaxiBtn:
      if (!local) Route(event);
      return;
    case HLE_DrawPath: {
      if (local) return;
      std::int32_t quad = 0;
      (void)event->GetParamInt(L"QuadId", &quad);
      // The quad is stored as destination and pending target before the move is continued. The
      // argument is 1 here, where a taxi ride to a position passes 0.
      DestinationQuadId = quad;
      (void)app::CL(CLOp::SetPendingTargetQuad, quad);
      (void)app::CL(CLOp::ContinuePendingMove, 1);
      return;
    }
    case HLE_HidePath:
      if (local) return;
      (void)app::CL(CLOp::HidePath);
      RouteHidden = true;
      return;
    case HLE_HideDropDown:
      if (local) return;
      KeyboardFocusTarget = 0;
      ViewChangePending = LegendApplyRequest = true;
      return;
    case HLE_Int_AutoFocusQuad: DoHLAutofocusQuad(); return;
    case HLE_RefreshFocusQuad:
      if (CurrentView == 3) return;
      // The statistics and the disabled menu item follow only a refresh that was really carried
      // out.
      if (app::CL(CLOp::DoRefreshFocusQuad)) {
        CStatsManager::GetInstance()->AddMenuSelect(kStatRefreshWall);
        CVekMenu::EnableRefreshWall(false);
      }
      return;
    case HLE_AutoFocusQuad: DoHLAutoFocusQuadEvent(event); return;
    case HLE_Int_SaveAvatarPicture: (void)m_viewCapture.SaveAvatarPicture(CString(), kAvatarPictureQuality); return;
    case HLE_Int_PostScreenShot_Failed: DoPostScreenshotFailed(event); return;
    case HLE_Int_OpenAvatarSelectWnd:
      // Works towards the window in steps, each posting at most one retry. Outside a party it asks
      // for the groups window unless joining is under way; in a party that is not online it asks
      // to stop following after 10 ms. Both try again after 500 ms, and the chain ends when the
      // selection is opened or already open.
      if (app::CL(CLOp::AvatarSelectWindowOpen)) return;
      if (!app::CL(CLOp::InParty)) {
        if (!app::CL(CLOp::PartyJoining)) PostHL(HLE_Int_ShowGroupsWnd, 0);
        PostHL(HLE_Int_OpenAvatarSelectWnd, kAvatarSelectRetryMs);
      } else if (!app::CL(CLOp::PartyOnline)) {
        PostHL(HLE_Int_TryStopFollowing, 10);
        PostHL(HLE_Int_OpenAvatarSelectWnd, kAvatarSelectRetryMs);
      } else {
        (void)OpenAvatarSelection();
      }
      return;
    case HLE_Int_ShowBigSplash: (void)ShowBigSplash(); return;
    case HLE_Int_RedrawOnFinishLoadingGroupURL:
    case HLE_Int_RedrawOnFinishLoadingVillageURLHTML:
      // Acts only while view 3 is current and the city has not been left; a late finish of loading
      // then changes nothing on the screen.
      if (CurrentView != 3 || GetLoadingState().IsOutOfCity()) return;
      (void)app::CL(CLOp::DestroySplashInterface);
      (void)app::CL(CLOp::ShowCityInterface);
      // The splash is taken down and the city interface put up before the view changes, and the
      // frame is drawn at once instead of waiting for the next one.
      SetViewActivity(0);
      SetInterfaceScreenState(26, 1, 0);
      RedrawView(true);
      (void)app::CL(CLOp::ShowMovementButtons, 1);
      (void)RenderFrameNow();
      return;
    case HLE_Int_RePaint: DoRepaint(); return;
    case HLE_Int_RedrawBringWindowToFront:
      ShowLoadingScreen();
      RestoreMainWindow();
      return;
    // Ids that pass the table but have no case of their own are left entirely to their registered
    // handler.
    default: Route(event); return;
  }
}
