// The main view: the form view of the main window and, at the same time, the Direct3D application
// of the program and the one consumer of process events. There is no render thread: every idle
// pass of the application renders one frame of it on the user-interface thread.
#pragma once

#include <map>
#include <memory>

#include "app/screenshots.h"
#include "core/host_slot.h"
#include "engine/d3d_app.h"
#include "events/hl_event.h"
#include "events/vek_event_mgr.h"
#include "platform/ui/afxwin.h"

// The ids the main view handles; every other id it ignores.
bool IsMainViewHLEventHandled(int id);
// Handled without a registered handler; the other handled ids reach FindMainViewHLHandler.
bool IsMainViewHLEventHandledInline(int id);

// The menu item of the "Show / Hide Avatar" popup that shows an avatar opacity; 0 for none.
UINT AvatarVisibilityMenuItem(int opacity);
// The "Show / Hide Avatar" items and the full page view of the focus quad.
inline constexpr UINT kCmdAvatarHide = 50036;
inline constexpr UINT kCmdAvatar90Percent = 50037;
inline constexpr UINT kCmdAvatar75Percent = 50038;
inline constexpr UINT kCmdAvatar50Percent = 50039;
inline constexpr UINT kCmdAvatarShow = 50041;
inline constexpr UINT kCmdFullPageView = 189;
// The opacity an avatar visibility item sets; -1 for any other command.
int AvatarVisibilityOfMenuItem(UINT item);

namespace Gdiplus {
class Bitmap;
}
struct MapMark;
struct ChatEmote;

// Forgets that this run has shown a city (tests of the first-of-a-run rules).
void ResetFirstCityVisibleOfRun();
// Whether a city has been shown in this run.
bool FirstCityVisibleOfRun();
// Forgets that this run has recorded the demo's opening tooltip (tests of the same rule).
void ResetDemoRecordedOfRun();

// The longest text the search box takes.
inline constexpr int kSearchBoxLimit = 100;

// The graphics-driver box, which the program owns (the dialogs sit above the view's layer).
class DriverCheckHost {
public:
  // Shows the box modally: the rule's message and help link; OK only when the program can go on;
  // `below` pixels down from its own place (under the splash).
  virtual void ShowDriverCheckBox(const CString& message, const CString& link, bool canGoOn, int below) = 0;

protected:
  ~DriverCheckHost() = default;
};
inline DriverCheckHost* InstallDriverCheckHost(DriverCheckHost& host) { return HostSlot<DriverCheckHost>::Install(host); }
inline DriverCheckHost& TheDriverCheckHost() { return HostSlot<DriverCheckHost>::Get("the graphics-driver check"); }

class CAppForm : public CFormView, public CD3DApplication, public Vekra::CVekEventProcessCallback {
  DECLARE_DYNCREATE(CAppForm)

public:
  CAppForm();
  ~CAppForm() override;

  // The one view; null before it is made and after it is gone.
  static CAppForm* Instance();
  // True while the view handles a city or load request (process events 9 and 16).
  bool IsRequestStarting() const { return m_loadingRequest; }

  void OnInitialUpdate() override;
  void PostNcDestroy() override;
  void DoDataExchange(CDataExchange* dx) override;

  // ---- the Direct3D frame's operations ----
  HRESULT AdjustWindowForChange() override;
  HRESULT ConfirmDevice(D3DCAPS8* caps, DWORD behavior, D3DFORMAT format) override;
  HRESULT OneTimeSceneInit() override;
  HRESULT InitDeviceObjects() override;
  HRESULT RestoreDeviceObjects() override;
  HRESULT FrameMove() override;
  HRESULT Render() override;
  HRESULT InvalidateDeviceObjects() override;
  HRESULT DeleteDeviceObjects() override;

  // ---- process events ----
  bool ProcessEvent(std::int32_t code) override;

  // The per-frame update, under the frame lock: S_OK, or E_FAIL when the controller's step failed.
  HRESULT DoUpdateFrameMove();
  // The idle pass's frame part (steps 3 to 7 of the pass); false when the main window is gone.
  bool DoIdleFrame(CWnd* mainWindow);
  // The window's focus gained or lost: a taxi ride under way stops with the loss and goes on with
  // the return.
  void SetApplicationFocus(bool active);
  // Checks the graphics driver against the universe's driver rules (phase 0 at start and for a
  // new universe, 1 when the device objects are invalidated) and acts on the answer.
  void DoCheckVideoDriver(int phase);
  static void AddBuiltInDriverRules();
  // Repaints the 2D layer and brings the main window back at its stored place.
  void RestoreMainWindow();
  // Stores the window's place when it moved (every frame).
  void DoWindowPositionCheck();
  // Serves a requested repaint, and one for each change of the screen state or the view.
  void DoDeferredRepaint();
  // Acts on what the renderer bridge reported about the web view (every frame).
  void DoWebViewWatch();
  // Takes the user from the web view into the view the return kind (0-5) names.
  void DoReturnFromWebView(int kind);

  // ---- helpers of the process events ----
  // Stores the interface screen state through the communication layer.
  void SetInterfaceScreenState(int state, int a, int b);
  // The loading screen as the current view, in state 4.
  void ShowLoadingScreen();
  void OnCityEntered();
  // State 9, shown at least 2000 ms from the splash's first showing.
  void ShowCitySplash();

  // Computes the loading page's progress from the screen state, the items loaded, the minimum
  // delay and the request's own progress; `frameSeconds` 0 updates at once, else at most 15
  // times a second.
  void UpdateLoadingProgress(float frameSeconds);
  float LoadingProgress() const { return m_loadingProgress; }
  // Opens the in-scene loading page of the screen state; whether one is shown.
  bool ShowLoadingPage();
  // The picture behind the loading page (loading screen and map view only): grey, with the
  // splash picture in the middle of the viewport when no loading page covers it. Null otherwise.
  Gdiplus::Bitmap* DrawLoadingBackground();
  // The loading page's progress outside the painted frames; `skipToolbar` leaves the small-map
  // button alone.
  void UpdateLoadingScreen(bool skipToolbar);

  // ---- the 2D layer over the 3D view ----
  // Repaints the 2D parts of the current view: on the loading screen the loading background goes
  // into the second screen overlay; elsewhere the overlays of other views are hidden. `force`
  // redraws the background.
  void RepaintMainView(bool force, bool repaintMap);
  // Repaints the map when it is due and puts it into the third screen overlay (the map view) or
  // hides that overlay (elsewhere, where only the small map on the toolbar is painted).
  void RepaintMapScreen();
  // Draws the legend's categories and the map key into the map screen image; with `showNow` the
  // image goes into the third screen overlay at once, since no repaint of the map may follow.
  void DrawMapKey(bool showNow);
  // `full` repaints with force and map; otherwise the background is redrawn only when it is due.
  void RedrawView(bool full);
  // Asks the next frame for a repaint (the state setter's deferred repaint).
  void RequestRepaint(bool full) {
    m_repaintRequested = true;
    m_repaintFull = m_repaintFull || full;
  }
  bool RepaintRequested() const { return m_repaintRequested; }
  // The frame's out-of-city step: the key service and, on the loading screen, the progress.
  void DoOutOfCityUpdate(float elapsedSeconds);

  // ---- high-level events ----
  void DoProcessHLEvent(Vekra::CHLEvent* event);
  // Asks for the full-page view of the focus quad (nothing during a load or without one).
  void DoHLAutofocusQuad();
  // HLE_AutoFocusQuad: the posted quad becomes the focus quad and the action key acts on it.
  void DoHLAutoFocusQuadEvent(Vekra::CHLEvent* event);
  CString SearchText() const;

  // ---- the city search ----
  // Marks every quad the text finds in SearchMarks and SearchHits; answers their count.
  static int SearchCityQuads(const CString& searchText);
  // On the district map: the found quad as the controller's current quad entry, the district
  // map kept for a quad of the user's district and left for the whole city otherwise. Answers
  // whether the whole city is shown now (false, doing nothing, off the district map).
  static bool SelectSearchResultOnMap(int quadId);
  // The map legend's marking of a category's quads (by primary or secondary category).
  static void MarkCategoryQuads(std::map<int, MapMark>& marks, int category, bool clear, bool useColour,
                                const DWORD* colour, bool suppressed);

  // Copies the box's text into SearchedText; true (with SearchedText emptied) while the box shows
  // its hint.
  bool IsSearchHint();
  // HLE 45 and pending option 22: posts the box's term and shows the city map.
  void DoHLSearch();
  // HLE 15: puts the term into the box and asks the next frame for the search.
  void DoHLSearchTerm(Vekra::CHLEvent* event);
  // The frame's search: marks what the term finds and acts on the number of results.
  void DoStartSearch();
  bool SearchRequested() const { return m_searchRequested; }
  // Runs once after CurrentView changed (ViewChangePending).
  void OnViewChanged();
  // A click in the search box: emptied, enabled and focused.
  void FocusSearchBox();

  // ---- the per-frame 2D step ----
  // The view change, the route flags, the time per view, the map hover, the overlay and the key
  // set, every frame (the per-frame services only in a city).
  void UpdateMainView2D();
  // The search box's redraw, the drop-down or the status line and map, then the toolbars.
  void UpdateMainViewOverlay();
  // The search box's state and the time spent in the current view (with the 3D world's keys).
  void DoViewTimeService(float frameSeconds);
  // The toolbars' step (also the out-of-city one): nothing behind the web view or with the
  // drop-down open.
  void DoToolbarStep();
  // The search box's EN_CHANGE and EN_SETFOCUS, and the hidden default button's click (Enter).
  void OnSearchChange();
  void OnSearchSetFocus();
  void OnFindButton();
  // Posts what the box holds (not its hint) as HLE_TypingInSearch.
  void DoHLTyping();
  // The view goes: the toolbars' and the 2D screens' pictures and drawing objects are released.
  void ReleaseScreenResources();

  // ---- uploads (HLE 155 and 156 ask, the next frame runs them) ----
  // Saves the screenshot (0) or the avatar picture (1) to the cache folder and uploads it with the
  // account's query behind the progress dialog; only in a city with no load under way.
  void DoPostScreenShotNow(int kind);
  // The avatar picture, only from the avatar create screen (else a box says so).
  void DoPostAvatarNow();
  void RequestScreenshotPost() { m_postScreenshotRequested = true; }

  // ---- the party chat ----
  // A chat line (whisper state 0), a whisper the user sent (1) or received (2); a chat word that
  // names an emote plays it.
  static void AddChatMessage(int senderId, const CString& name, int receiverId, const CString& message, int state);
  static void DoExecuteEmote(const ChatEmote& emote, int userId, bool command);
  // The emote's message for the chat with "%1" as the performer's nick name; empty when hidden.
  static void GetEmoteChatText(const ChatEmote& emote, int userId, CString& line);
  // Whether a member's place (and with it an emote's message) is kept from the user: members out
  // of the party, nowhere, in the web view, off the 3D world, or in it beyond the emote range.
  // `flag` (an attitude) shows any member of the party who is somewhere.
  static bool IsMemberPlaceHidden(int memberId, bool flag);
  // HLE 142: with no load and no city the user goes to the airport city (true).
  static bool DoProcessIntHLEvent_GoToAirportIfInBadState();
  // HLE 120: the browser id, city, place and time that travel with a party join.
  static void DoProcessIntHLEvent_RequestExtJoinGroupData();
  void RequestAvatarPost() { m_postAvatarRequested = true; }
  // Draws and presents one 3D frame at once, outside the idle loop (a new screen image shows
  // without waiting); false while the device waits for its check or is missing, and with
  // `deviceLost` set when the drawing failed.
  bool RenderFrameNow(bool* deviceLost = nullptr);
  // HLE 124: after a frame drawn at once, the status line, the main toolbar, the drop-down, the
  // search box and the menu bar are drawn again.
  void DoRepaint();
  // The darkened still of the view behind the avatar selection, then the selection window; its
  // result.
  bool OpenAvatarSelection();
  // The Parties menu's party items and their states.
  void OnPartyMenuCommand(UINT id);
  void OnUpdatePartyItem(CCmdUI* item);
  void OnAvatarVisibilityCommand(UINT id);
  void OnUpdateAvatarVisibility(CCmdUI* item);
  void OnFullPageView(UINT id);

  // The legend's rows (the height it takes is handed to the legend), and the index among them of
  // the item of a category (0 for none).
  static int CountLegendRows();
  static int FindLegendItem(int category, int& item);

  // HLE 18 and 19: a My Places dialog, modal, with the focus away from the view.
  void ResumeRideStoppedByFocus();
  void DoShowMyPlacesDialog(int id);

  CViewCapture& ViewCapture() { return m_viewCapture; }
  HWND ViewportWindow() const { return m_viewport; }
  bool IsInitialUpdateDone() const { return m_initialUpdateDone; }
  int RenderCalls() const { return m_renderCalls; }
  int FramesDrawn() const { return m_framesDrawn; }

  // Chooses the cursor from the interface, the scene and the view and sets it (process event
  // UpdateMouseIcon, each frame outside a city).
  static void UpdateMouseIcon();

  // ---- mouse input ----
  // The frame's input step: reads the cursor, makes the stored click this frame's click at the
  // mouse position of this frame and takes the pending menu option.
  void DoInputFrame(CWnd* mainWindow);
  // Signals the mouse position to the party when it moved, and again when the timer asks for it
  // and it has stopped.
  void DoCheckIfSignalMousePosition(CWnd* mainWindow);
  static void DoHLSignalMousePointerPos(POINT at);
  // Hands this frame's click to the router and clears it; performs the pending menu option.
  void DoRouteClick();
  // The wheel steps in every mode; during input playback also a recorded menu or toolbar command.
  void DoActOnPendingMenuOption();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnViewportClicked();
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnNcMouseMove(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  void OnMenuSelect(UINT item, UINT flags, HMENU menu);
  // The view has the keyboard again: the 2D layer and the map repaint.
  void OnSetFocus(CWnd* old);
  // WM_PAINT: the paint work of the main view, then the whole client area is valid.
  void OnPaint();
  // Draws a frame at once and repaints the 2D layer over it; while the device is lost the
  // "Restoring the screen" text stands in for the viewport and the search box.
  void OnPaintMainView();

  // HLE 166: opens an address in the web view, as a command in the world or as a room document;
  // an address that needs a login waits for it.
  static void DoTryGoToUrl(Vekra::CHLEvent* event);
  // The 3D world's controls: the viewport takes the keyboard, the search box is emptied and off.
  void EnterWorldControls();
  // Hands key messages to the dialog navigation and the viewport's hook (see the .cpp).
  BOOL PreTranslateMessage(MSG* message) override;

  // ---- File, View, Options and Help commands (Open, Save as, Stop loading, Exit, Refresh places,
  // Refresh wall, Preferences, About) ----
  void OnFileCommand(UINT id);
  // Rooms, Cities, Options, Help and Parties commands: pages, bookmarks, demo, party windows and
  // listing, a random party, avatar customisation.
  void OnPartyCommand(UINT id);

  // ---- View, Help, Go and Options menu commands ----
  // View and Help menus, main gateway and nearest subway.
  void OnViewCommand(UINT id);
  // Go > Move: forwards (183) to shuffle right (188).
  void OnMoveCommand(UINT id);
  // Options > Movement speed: slow (50042), medium (203), fast (204), very fast (205).
  void OnMoveSpeedCommand(UINT id);

  DECLARE_MESSAGE_MAP()

private:
  bool m_initialUpdateDone = false;
  bool m_firstRenderSkipped = false;
  bool m_destroying = false;
  // A wait inside the frame step pumps messages, and a close among them destroys the window: the
  // view (and with it the device) goes only once the step has returned.
  bool m_inIdleFrame = false;
  bool m_deleteAfterFrame = false;
  bool m_deviceCheckMark = false;
  bool m_deviceInvalidated = false;
  bool m_minimised = false;
  bool m_afterRestore = false;
  // A device lost in a city: the loading screen shows until the restore returns to the city.
  bool m_cityReentry = false;
  bool m_firstPass = true;
  bool m_cityFrameMarker = false;
  HWND m_viewport = nullptr;
  CEdit m_searchEdit;
  RECT m_lastKnownRect{};
  bool m_lastKnownSet = false;
  bool m_stopLoadingInProgress = false;
  float m_loadingProgress = 0.0f;
  std::unique_ptr<Gdiplus::Bitmap> m_loadingBackground;
  float m_progressThrottle = 0.0f;
  bool m_fullRepaint = false;
  int m_paintedView = -1;
  bool m_repaintRequested = false;
  bool m_repaintFull = false;
  // The state and view the last frame saw: the communication layer changes them too.
  int m_seenState = -1;
  int m_seenView = -1;
  bool m_loadingRequest = false;
  LONGLONG m_citySplashShownAt = 0;
  int m_renderCalls = 0;
  int m_framesDrawn = 0;
  LONGLONG m_focusLostAt = 0;
  LONGLONG m_outOfFocusTotalMs = 0;
  bool m_rideStoppedByFocus = false;
  CViewCapture m_viewCapture;
  bool m_searchRequested = false;
  bool m_startupRepaintArmed = false;
  bool m_postScreenshotRequested = false;
  bool m_postAvatarRequested = false;

  void EnableSearchBox(bool enable);
  // The 2D parts drawn over the frame after a repaint: the main toolbar, the open drop-down, the
  // search box (shown in the world and the map) and the menu bar.
  void RedrawOverlayParts();
};
