// Switching between the 3D world, the web view, the map and the loading screen. The request
// handlers only post ChangeView and ChangeMapZoom (so the event recorder and party followers see
// the same switch); the apply handlers change the view when those events are delivered. The
// web-view chain turns a target into a page request of the controller.
#pragma once

#include <cstdint>
#include <functional>

#include "core/geometry.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}
class CGroupUserStatus;

// ---- the view state that the switches write ----
// The view before the current one (4 before the first switch).
extern int PreviousView;
// The map shows the subway map; asked for, the next map repaint turns the request into the flag.
extern bool SubwayMapShown;
extern bool SubwayMapRequested;
// The view-switch step, the map repaint and the small map act on these at the next frame.
extern bool ViewChangePending;
extern bool MapRepaintNow;
extern bool MapDirty;
extern bool MiniMapDirty;
extern bool DistrictBaseStale;
extern int PopupAreaId;
// A page request from a quad or a target waits for the web view; the controller had no page open.
extern bool WebRequestPending;
extern bool WebRequestNew;
// The last web-view target acted on.
extern int LastWebViewTarget;
// The text the status line shows, and the one it composed last.
extern int StatusLineState;
extern int LastStatusState;
// The focus quad's text must be shown in the status line again.
extern bool FocusQuadStatusChanged;
// Asks the per-frame route service to clear the destination and the route.
extern bool RouteClearRequest;
// Statistics context of the map and the web view.
extern int StatsMapZoomCode;
extern int StatsMapFromKey;
extern int StatsMapToKey;
extern int StatsWebViewEntry;

// What the switches need of the controller, the communication layer, the dialogs and the toolbars.
// The program registers them; an unset operation does nothing and answers false or 0.
struct AppViewServices {
  // The focus quad's id (0 for none) and whether it has a usable page address.
  std::function<int()> focusQuadId;
  std::function<bool()> hasFocusQuadUrl;
  // Makes the quad of the controller's quad map the focus quad; false when the map lacks it.
  std::function<bool(int quadId)> setFocusQuad;
  // The centre in x and z of a quad's bounding box, keeping it as the controller's current quad
  // entry; false when the quad map lacks it.
  std::function<bool(int quadId, float& x, float& z)> quadCentre;
  // Moves the user to a position looking at a point (a replayed or followed switch).
  std::function<void(const CVector3& position, const CVector3& lookAt)> moveUserTo;
  // Opens an address: kind 0 an address (with the force flag), 1 the focus quad, 2 the focus
  // quad's image area. 0 shown in the web view, 1 performed in the world, 2 a room document,
  // other values a command text left undone.
  std::function<int(int kind, const CString& url, bool force, CString& result)> openAddress;
  std::function<void()> focusQuadVisited;
  // The controller has a page open in the web view.
  std::function<bool()> pageOpen;
  // The page address kept from the communication layer's last reply; taking it clears the
  // pending flag.
  std::function<CString()> takePendingPageUrl;
  std::function<void()> clearPendingPage;
  // Sets flags in the focus quad's flag word.
  std::function<void(std::uint32_t flags)> addFocusQuadFlags;
  // Shows the focus quad's text in the status line; false when it could not.
  std::function<bool()> showFocusQuadStatus;
  // A taxi ride is under way and has not arrived.
  std::function<bool()> taxiRideUnderWay;
  // The controller's user is hidden, has no city, and where it last reported itself.
  std::function<bool()> userHidden;
  std::function<bool()> noCity;
  std::function<bool(float& x, float& z)> lastReportedPosition;
  // Hides the open non-modal dialog of a kind (0 the party dialog).
  std::function<void(int kind)> hideDialog;
  // The party warning before a room document opens (shown only in a party).
  std::function<void()> showPartyWarning;
  // Marks the main toolbar and the map-view toolbar for redraw and updates them.
  std::function<void(bool mainToolbar, bool mapToolbar)> redrawToolbars;
  // The login manager is logged in (a logged-out auto-login address waits for it).
  std::function<bool()> loggedIn;
  // Keeps an event until the login has finished.
  std::function<void(const Vekra::CHLEvent& event)> executeAfterLogin;
  // A room load was started from an address.
  std::function<void()> roomLoadStarted;
  // The world's video player handles the notifications of its graph.
  std::function<void()> videoGraphEvents;
};
// The video graph's notification message to the main window.
inline constexpr UINT kVideoGraphMessage = 0x8001;
void SetAppViewServices(AppViewServices services);
const AppViewServices& ViewServices();

// The fixed pages of the service.
inline constexpr const wchar_t* kSupportPageUrl = L"https://www.vek.example/support";
inline constexpr const wchar_t* kFaqPageUrl = L"https://www.vek.example/faq";
inline constexpr const wchar_t* kForumPageUrl = L"https://www.vek.example/forum";

// The current view changes here only, with the statistics' activity kind.
void SetViewActivity(int view);

// A district's statistics key: x + z * (integer part of DistrictWidth).
std::uint16_t DistrictKey(int x, int z);

// ---- the request handlers: each posts ChangeView (and ChangeMapZoom) ----
void DoHLSwitchToWebView(int target);
// With an event that asks for a question-and-answer link (UseQA 1), its QAHref.
void DoHLGoToFocusQuad(const Vekra::CHLEvent* event);
void DoHLSwitchToMapView();
void DoHLSwitchToMapCity();
void DoHLSwitchToUserDistrict();
void DoHLSwitchToDestinationDistrict();
void DoHLSwitchToTubeStation();

// ---- the apply handlers ----
void DoProcessHLEvent_ChangeView(Vekra::CHLEvent* event);
void DoProcessHLEvent_ChangeMapZoom(Vekra::CHLEvent* event);
void DoEnter3DView();
void DoGotoWebBrowser(Vekra::CHLEvent* event);
// DoTryGoToUrl (HLE 166) is CAppForm::DoTryGoToUrl: the event id has that name.
// Answers whether the status line must be refreshed.
bool RefreshFocusQuadStatus();

// ---- the own status that a party receives ----
void BuildOwnStatus(CGroupUserStatus& status);
void DoSendStatusPacket();
// Once the server has the user online in a party: the status goes now, in place of a queued send.
void PushPartyStatus();
void DoAnswerUserStatusRequest();

// "Stop recording" on the File menu while input is recorded (RecorderMode 1) or a recording asked
// for on the command line waits for the universe; gone otherwise.
void UpdateRecorderDisplay();

// ---- the View, Help and Go menus' commands handled here ----
// False for a command that is not one of them.
bool DoViewMenuCommand(UINT command);
inline constexpr UINT kCmd3DView = 167;
inline constexpr UINT kCmdLastViewed = 169;
inline constexpr UINT kCmdStraightAhead = 170;
inline constexpr UINT kCmdMapCity = 210;
inline constexpr UINT kCmdCurrentDistrict = 211;
inline constexpr UINT kCmdDestinationDistrict = 212;
inline constexpr UINT kCmdSubwayMap = 213;
inline constexpr UINT kCmdHelp = 207;
inline constexpr UINT kCmdSupport = 245;
inline constexpr UINT kCmdFaq = 50045;
inline constexpr UINT kCmdForum = 50044;
inline constexpr UINT kCmdTakeTour = 193;
inline constexpr UINT kCmdMainGateway = 194;
inline constexpr UINT kCmdStartingPlaces = 195;
inline constexpr UINT kCmdNearestSubway = 216;

// Registers the high-level event handlers above with the main view's dispatcher.
void InstallViewSwitchHandlers();
// Puts the state above back to its start (tests).
void ResetViewSwitchState();
