// CMainController: the one object between the main view and the 3D world. The view calls it
// once per frame (DoFrameMove) and to draw (DoRender); its device hooks set the device up and
// derive the quality levels; it answers the small queries of the city, the interface manager
// and the communication layer, shows the controller's message boxes and sends the universe
// request.
//
// Its request slots: one handle per slot, the previous request of a slot closed before the next
// one opens. The city resource loader attaches through hooks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/load_request_sink.h"
#include "controller/quad_movement.h"
#include "controller/user_interface.h"
#include "controller/stats_post_watch.h"
#include "controller/focus_detection.h"
#include "controller/quad_highlight.h"
#include "controller/taxi_legs.h"
#include "controller/user_viewpoint.h"
#include "core/geometry.h"
#include "core/hires_timer.h"
#include "core/singleton.h"
#include "net/request_layer.h"
#include "platform/d3d8/d3d8.h"
#include "platform/text/cstring.h"
#include "webview/bitmap_source_proxy.h"

namespace Vekra {
class CHLEvent;
}
class C3DParticleSystem;
class C3DOctree;
class C3DObject;
class CVillage;

// What the device set-up reads of the device's capabilities (also read by the engine, the city
// and the statistics).
struct CDeviceCapsValues {
  // Magnify point, linear, anisotropic, flat cubic, Gaussian cubic; minify point, linear,
  // anisotropic; mip point, linear.
  std::array<BYTE, 10> textureFilters{};
  std::array<BYTE, 5> compressedFormats{};  // DXT1 to DXT5
  int maxTextureWidth = 0;
  int maxTextureHeight = 0;
  BYTE canManageResources = 0;
  // Non-local video memory, video memory, system memory.
  std::array<BYTE, 3> textureMemory{};
  DWORD vertexShaderVersion = 0;
  DWORD pixelShaderVersion = 0;
  DWORD srcBlendCaps = 0;
  DWORD destBlendCaps = 0;
  BYTE pointSize = 0;
};

// The quality values derived by the device set-up.
struct CGraphicsLevels {
  static constexpr int kDetect = 16;
  BYTE compressedTextures = 0;
  bool firstRunTextureCheckPending = true;
  int compressedFormatIndex = 0;  // 0 = DXT1
  int graphicsLevel = kDetect;
  int networkLevel = 0;
  int detectedLevel = 0;
  bool detectionDone = false;
  ULONGLONG videoMemoryKB = 0;
  int thumbnailLevel = 4;
};

// The machine description the controller writes and the statistics read, in KiB.
struct CSystemInfoValues {
  ULONGLONG totalPhysicalKB = 0;
  ULONGLONG availablePhysicalKB = 0;
  ULONGLONG totalPageFileKB = 0;
  ULONGLONG availablePageFileKB = 0;
  ULONGLONG totalVirtualKB = 0;
  ULONGLONG availableVirtualKB = 0;
  ULONGLONG freeDiskKB = 0;
  ULONGLONG videoMemoryKB = 0;
  CString placeName;
};
CSystemInfoValues& GetSystemInfoValues();

// The cursor of the movement areas (2 and 3) of the 3D view's user interface; 14 elsewhere.
int GetMoveCursor(int activeArea, float forwardFactor, float leftAmount, float rightAmount);

// What lies under the pointer, as the main view's cursor asks each frame.
struct CPointerPick {
  bool overPanel = false;   // one of the movement buttons' panels
  bool focusQuad = false;   // the nearest item is the focus quad
  bool mediaLink = false;   // the quad under it has a media or video link at the pointer (the movie cursor)
  bool walkableFloor = false;  // no item in the way, and the ray meets the ground
};

// The movement host's QuadHitInfo: the ray through view point (x, y) meets the quad's plane, and that
// point goes to GetQuadHitInfo.
bool QuadHitInfoAtPoint(CCityQuad* quad, bool recordStats, int x, int y, CQuadLinkHit* info);

// Where the city's pages were last generated around, whether the user is still there, and the
// squared distances of the checks that found the user outside the generation radius since.
struct CPageGenerationState {
  CVector3 lastPoint;
  bool generated = false;
  float travelSum = 0.0f;
};

class CMainController : public TwodBrowserListener, public CTVekSingleton<CMainController> {
public:
  static constexpr int kKeySlotCount = 30;
  static constexpr std::uint32_t kIdPoolFirst = 54020;
  static constexpr std::uint32_t kIdPoolCount = 10980;
  static constexpr float kUpdateStepCeiling = 0.05f;
  static constexpr D3DCOLOR kDefaultSkyColour = 0xFF35B1FF;

  CMainController();
  ~CMainController() override;
  CMainController(const CMainController&) = delete;
  CMainController& operator=(const CMainController&) = delete;

  void SetLoadRequestSink(CLoadRequestSink* sink) { m_loadRequests = sink; }

  // ---- the 2D web view bridge ----
  void DoReturnToVekBrowser(int code, const wchar_t* url, RECT* webviewRect) override;
  void WebviewShown(bool shown) override;
  // Whether the 2D web view is open; when it is, the view is also asked to take the focus back.
  bool IsTwodBrowserOpen();

  // ---- the object (lifecycle, per-visit state) ----
  void ResetStatsPostWatch() { m_statsPostWatch.Reset(); }
  CStatsPostWatch& GetStatsPostWatch() { return m_statsPostWatch; }
  void DoResetUserState();
  void DoUpdateMemoryStatus();
  void DoApplyTextureCacheLimits();
  // The city's page-image limits for the current graphics level (the thumbnail budget); every
  // later clearing of the page pool takes them up again.
  void DoResetCityCacheLimits();
  // The world entries the start-up work made; the shut-down work removes them from the world.
  void AddWorldEntry(std::uint32_t id) { m_worldEntries.push_back(id); }
  void DoReleaseWorldEntries();

  // ---- per-frame update and rendering ----
  [[nodiscard]] HRESULT DoFrameMove();
  HRESULT DoRender();
  void DoInvalidateDeviceObjects();
  void DoDeleteDeviceObjects();
  void DoEnterCityView();
  void ReleaseSceneObjects(bool removeControllerItems);  // city_scene_release.cpp
  // The controller's part of leaving the place: the visit's end statistics (not when the view
  // closes), the page loading stopped, the city's pages, video quads, load queues and scene
  // released, the world's octree gone.
  void DoLeavePlace(bool viewClosing);
  // The route particles join the render list for the city's layer choice (build step 6).
  bool DoBuildStepParticlePath(bool secondParticleLayer);
  std::uint32_t GetRouteRenderItem(int index) const { return m_routeRenderItems[index]; }
  // One taxi leg's route as particles on the ground: along each piece of the leg's curve, at
  // `height`, one every `spacing` from the piece's start (both ends included when they fall on it).
  void DoEmitRouteParticles(const CBezierPath& leg, float height, float spacing);
  // Every page with content but no thumbnail is marked stale and waiting for a fresh load.
  void DoMarkPageTexturesStale();
  // The move the next frame's user step starts, when one is pending.
  bool GetPendingUserTarget(CVector3* position, CVector3* lookAt = nullptr) const {
    if (position != nullptr) *position = m_userTargetPosition;
    if (lookAt != nullptr) *lookAt = m_userTargetLookAt;
    return m_userTargetPending != 0;
  }
  void DoStopCityLoading();
  // The frame's parts, open to the tests.
  float GetFrameElapsed();
  void DoUpdateTimers(float elapsed);
  bool CanThrottle(bool quiet, bool* keepTooltip);
  float DoThrottleIfIdle(float maxWait);
  void DoIdleWait(float maxWait);
  [[nodiscard]] HRESULT DoUpdateUnderLock();
  void DoUpdateUser(float dt);
  void DoPrepareView();
  void DoUpdateStatusHint();
  // A 32-bit value of the scene avatar of the user; 0 when there is none.
  std::int32_t GetAvatarValue(std::int32_t userId);
  // Clears the mask in the flags of every loaded city item.
  void ClearCityItemFlags(std::uint32_t mask, bool takeLock);
  void DoUpdateViewCone();

  // ---- device set-up ----
  HRESULT RestoreDeviceObjects(IDirect3DDevice8* device, const wchar_t* description);
  HRESULT InitDeviceObjectsOnce(IDirect3DDevice8* device);
  void ReadDeviceCaps(IDirect3DDevice8* device);
  void DetectVideoMemory();
  void ApplyGraphicsLevel();
  void SetUpTextureCache();
  void AutoSizeTextureCache();
  // The automatic limits for bytes already cached and free disk bytes.
  static void AutoCacheLimits(ULONGLONG cachedBytes, ULONGLONG freeDiskBytes, ULONGLONG* sizeLimit,
                              ULONGLONG* reduction);
  // The level for an adapter memory in KB.
  static int GraphicsLevelForVideoMemory(ULONGLONG kb);
  // Xt and the thumbnail level of a graphics level; Xs of a network level.
  static int XtForLevel(int level, bool compressed);
  static int ThumbnailLevelForLevel(int level, bool compressed);
  static int XsForNetworkLevel(int level);

  // ---- world start-up (called once from the view's initial update) ----
  HRESULT InitWorld();

  // ---- messages, status line and service requests ----
  bool CheckDisplayRequirements();
  void ShowGraphicsRequirementsWarning();
  bool DoUpdateFocusStatusText();
  bool RequestUniverse(LONG language, LONG timeOutSeconds, bool cachedOnly);
  void ClearUniverse();
  bool DoSendUniverseRequest(LONG handle, LONG language, LONG timeOutSeconds, bool cachedOnly);
  static std::wstring UniverseServerAddress();
  bool GetStartPageUrl(CString* out);
  // Starts the page-renderer host once per run and gives every network user the proxy.
  bool DoStartPageRenderers();
  bool GetUploadRedirect(CString* out);
  // Each city of the universe with a marked content entry under key 1, other than kind 1, becomes
  // a My Places entry (its text, server text, id and value; default when its gated kind is 1).
  void DoAddUniverseCitiesToMyPlaces();
  void SetPlaceName(const CString& name, const CString& secondText);
  const CString& GetPlaceName() const { return m_placeName; }
  const CString& GetSecondPlaceText() const { return m_secondPlaceText; }
  bool FetchRecorderFile(int resourceId, const CString& fileName, bool tryAirport);

  // ---- queries and small helpers ----
  bool IsInOwnVillage();
  // The user's next target is the viewpoint of the village's first room object, at eye height
  // (the 3D interface's object customising); false without such an object.
  bool DoMoveToFirstRoomObject();
  // The room object (CVillage) is copied into the controller's kept room and then cleared, before
  // another place loads; RestoreKeptRoom gives it back when the kept copy has an address.
  void ReloadVillage();
  bool RestoreKeptRoom();
  const CVillage& KeptRoom();
  // The village the program is in: the city builds its rooms, the queries and the room loads
  // read it. A village reply's parse fills the parse's own village, which this takes over once
  // the parse has ended (only a village with a refresh URL is kept).
  CVillage& GetVillage() { return *m_currentVillage; }
  void DoTakeOverParsedVillage();
  float LoadedShareAhead(float distanceAhead, float radius);
  void DoRecordVisibleQuads();
  // ---- page generation around the user ----
  static constexpr float kDefaultGenerationRadius = 2.0f;
  static constexpr float kDefaultSecondGenerationValue = 1.35f;
  static constexpr float kGenerationTravelLimit = 144.0f;
  // The generation radius and its second value back to their defaults; the setting's radius
  // returns when the settings are next applied.
  void ResetGenerationRadius();
  // Outside the radius of the last generation point the flag clears and the squared distance
  // adds to the travel sum; once the sum passes the limit the generation is centred on UserEye.
  void DoRecentreGeneration();
  void ResetPageGeneration(bool generated) { m_pageGeneration = {m_pageGeneration.lastPoint, generated, 0.0f}; }
  const CPageGenerationState& GetPageGeneration() const { return m_pageGeneration; }

  // ---- command URLs and the web view's opening ----
  // True when the command was accepted and its requests posted; *unknownCity is set when the
  // command names a city the universe does not know. A refused command posts nothing.
  bool DoTryVekCommand(const CString& command, bool* unknownCity);
  // 0 opened as a web page, 1 ran as a command, 2 a room document (*documentOut set, nothing
  // opened), 3 a command for an unknown city (nothing opened).
  int DoOpenUrlOrCommand(const CString& address, CString* documentOut, bool webOnly);
  VekCommandData& GetCommandData() { return m_commandData; }
  // ---- the city build ----
  // Step 0 to 7 of the city build; any other step succeeds without doing anything. Step 1
  // needs the view's graphics object in `data`.
  bool RunCityBuildStep(int step, void* data);

  // ---- the place's categories and tour, after a place has been loaded ----
  void DoRegisterPlaceCategories(bool reset);
  void DoStartPlaceTour();

  // A return from the web view that the recorder replayed or a group agent made.
  void DoProcessReturnFromWebviewEvent(Vekra::CHLEvent* event);

  // ---- key slots ----
  // Refreshes the key slots from the keyboard's key actions.
  void DoPollKeySlots();
  // Acts on the down slots once per frame in a city: tour stop, the action key, Escape.
  void DoProcessKeys();
  bool IsActionKeyLatched() const { return m_actionKeyLatched != 0; }
  // The view's keys go to its 2D side (map, search box, other 2D controls): the 3D key set reads
  // no keys then, so typing and the map's arrows do not move the user.
  void SelectKeySet(bool twoD) {
    m_twoDKeySet = twoD;
    if (!twoD) m_walkLock = !m_mouseLook;
  }
  bool IsTwoDKeySet() const { return m_twoDKeySet; }
  const BYTE* KeySlotsWasDown() const { return m_keyWasDown.data(); }
  float KeySlotHeld(int slot) const { return m_keyHeld[static_cast<std::size_t>(slot)]; }

  // ---- hover ----
  // The hover pick of the frame for the mouse at (x, y); `visibility` is the user interface's
  // requested visibility (1 shown), `nowMs` the wall clock.
  void DoHoverStep(int x, int y, int visibility, std::int64_t nowMs);
  void ResetHover() { m_hoverStored = false; }

  // ---- camera glides ----
  bool MoveUserTo(const CVector3& destination, const CVector3& lookAt, bool useRideSpeed);
  bool MoveToFocusQuadFront(bool useRideSpeed);
  bool DoTurnToFirstLeg();
  // Mode 0 or 1: looks the angle left or right of the heading; mode 2: past the focus quad's
  // centre, toward its corner c2 and away from it in turn.
  void DoBackOffFromFocusQuad(int mode, float angle);
  bool GetQuadViewPoint(std::int32_t quadId, bool facing, CVector3* position, CVector3* lookAt);

  // ---- start placement (controller/start_placement.cpp) ----
  // Where a loaded place puts the user, by the city start state; `refresh` as the place load's.
  void DoPlaceUserAtStart(bool refresh);
  // The default viewpoint, then in front of the city's start quad looking away from it.
  void DoResetViewpoint();
  // The viewing position of the quad, written to the world camera; the default viewpoint when the
  // quad does not exist.
  void DoMoveViewpointToQuad(std::int32_t quadId, bool facing);
  void DoPlaceAtStartQuad();
  bool IsStartPositionBlocked(const CVector3& position);
  static CVector3 GetBoxCentreXZ(const CQuadPlacement& quad);
  bool IsSegmentFree(const CVector3& from, const CVector3& to);
  BYTE GetBackOffSide() const { return m_backOffSide; }

  // ---- request slots ----
  bool SendCityRequest(const std::wstring& address, const std::wstring& key, LONG param1, LONG param2,
                       LONG typeValue1, LONG typeValue2, bool cacheOnly, LONG* requestId);
  bool SendTemplateCityRequest(const std::wstring& address, const std::wstring& key, LONG param1, LONG param2,
                               LONG typeValue1, LONG typeValue2, bool cacheOnly, LONG* requestId);
  LONG SendStatsPost(const BYTE* body, ULONG bodyLength, LONGLONG extraValue);
  bool SendDataRequest(const std::wstring& address, LONG param1, LONG param2, LONG sequence, const BYTE* body,
                       ULONG bodyLength, LONGLONG extraValue);
  bool SendVillageRequest(const std::wstring& url);
  bool SendTestPageRequest(const std::wstring& url);
  // Uploads "post_screenshot.<extension>" of the cache folder; the extension comes from the
  // universe, so only its letters and digits are used and a name that would leave the folder is
  // refused (-1).
  LONG SendScreenshotUpload(const std::wstring& url, const std::wstring& extension);

  void CloseCityRequest();
  void CloseVillageRequest();
  void CloseUniverseRequest();
  void CloseUploadRequest();
  void CloseDataRequest();
  void CloseTestPageRequest();

  LONG CityHandle() const { return m_city; }
  LONG DataHandle() const { return m_data; }
  LONG VillageHandle() const { return m_village; }
  LONG UniverseHandle() const { return m_universe; }
  LONG TestPageHandle() const { return m_testPage; }
  LONG UploadHandle() const { return m_upload; }
  DWORD LastCityRequestTime() const { return m_lastCityRequestTime; }

  // The screenshot file for an extension; empty when refused.
  static std::wstring ScreenshotPath(const std::wstring& cacheFolder, const std::wstring& extension);

  // ---- values other parts read and set ----
  CUserViewpoint& GetViewpoint() { return m_viewpoint; }
  IDirect3DDevice8* GetDevice() const { return m_device; }
  void SetDevice(IDirect3DDevice8* device) { m_device = device; }
  BYTE* KeySlotsDown() { return m_keyDown.data(); }
  float GetFramesPerSecond() const { return m_framesPerSecond; }
  float GetActiveSeconds() const { return m_activeSeconds; }
  float GetActiveFrames() const { return m_activeFrames; }
  float GetUnthrottledTime() const { return m_unthrottledTime; }
  std::int32_t GetIdleSleep() const { return m_idleSleep; }
  void SetIdleSleep(std::int32_t ms) { m_idleSleep = ms; }
  bool GetActivitySeen() const { return m_activitySeen; }
  void SetActivitySeen(bool seen) { m_activitySeen = seen; }
  bool GetLoadingLock() const { return m_loadingLock; }
  void SetLoadingLock(bool locked) { m_loadingLock = locked; }
  float GetActionKeyCooldown() const { return m_actionKeyCooldown; }
  void SetActionKeyCooldown(float seconds) { m_actionKeyCooldown = seconds; }
  std::int32_t GetDeviceFlags() const { return m_deviceFlags; }
  bool AreDeviceObjectsValid() const { return m_deviceObjectsValid; }
  bool IsFirstDeviceInitPending() const { return m_firstDeviceInitPending; }
  void SetGraphicsSettingsChanged(bool changed) { m_graphicsSettingsChanged = changed; }
  const boost::shared_ptr<C3DParticleSystem>& GetParticleSystem() const { return m_particleSystem; }
  void SetUserTarget(const CVector3& position, const CVector3& lookAt);
  // In order: hide-world, no-interface-items, city hint, interface owns the mouse.
  void SetInterfaceViewFlag(int index, bool value) { m_interfaceViewFlags[index] = value ? 1 : 0; }
  void SetSkyColour(D3DCOLOR colour) { m_skyColour = colour; }
  D3DCOLOR GetSkyColour() const { return m_skyColour; }
  CDeviceCapsValues& GetCaps() { return m_caps; }
  CGraphicsLevels& GetLevels() { return m_levels; }
  const CVector3* GetViewCorners() const { return m_viewCorners; }
  float GetPageTextureTime() const { return m_pageTextureTime; }
  bool IsModalDialogOpen() const { return m_modalDialogOpen != 0; }
  void SetModalDialogOpen(bool open) { m_modalDialogOpen = open ? 1 : 0; }
  // The world's octree cell last seen by the view cone (statistics of visible quads).
  std::uint32_t GetLastOctreeCell() const { return m_lastOctreeCell; }

private:
  // Closes the slot's previous handle, opens a new one and hands it to the loader.
  LONG Reopen(LONG& slot, bool resetsLoader);
  // A city's or a template city's request on the city slot.
  bool SendCitySlotRequest(RequestKind kind, const std::wstring& address, const std::wstring& key, LONG param1,
                           LONG param2, LONG typeValue1, LONG typeValue2, bool cacheOnly, LONG* requestId);
  void Close(LONG& slot, bool resetsLoader);
  void DoAccountActiveTime(float t);
  void DoApplyRequestedActiveTime();
  void DoUpdateActiveTime(float dt);
  void DoCullAvatars();

  CLoadRequestSink* m_loadRequests = nullptr;
  VekCommandData m_commandData;
  CStatsPostWatch m_statsPostWatch;
  CUserViewpoint m_viewpoint;
  CVector3 m_lastProbePosition;
  // The request slots.
  LONG m_city = 0;
  LONG m_data = 0;
  LONG m_village = 0;
  std::unique_ptr<CVillage> m_keptRoom;
  std::unique_ptr<CVillage> m_currentVillage;
  CPageGenerationState m_pageGeneration;
  LONG m_universe = 0;
  LONG m_testPage = 0;
  LONG m_upload = 0;
  DWORD m_lastCityRequestTime = 0;
  // The key slots.
  std::array<BYTE, kKeySlotCount> m_keyDown{};
  std::array<BYTE, kKeySlotCount> m_keyWasDown{};
  std::array<float, kKeySlotCount> m_keyHeld{};
  BYTE m_firstDeviceInitPending = 1;
  BYTE m_renderersStarted = 0;
  BYTE m_graphicsSettingsChanged = 0;
  float m_unthrottledTime = 0.0f;
  float m_framesPerSecond = 0.0f;
  float m_activeFrames = 0.0f;
  float m_activeSeconds = 0.1f;
  float m_actionKeyCooldown = 0.0f;
  std::int32_t m_deviceFlags = 0;
  CMatrix3x3 m_viewRotation;
  CMatrix3x3 m_probeRotation;
  CVector3 m_viewCorners[3];
  CVector3 m_pickRay[2];
  CCityQuad* m_taxiDestination = nullptr;
  CString m_placeName;
  CString m_secondPlaceText;
  BYTE m_activitySeen = 0;
  BYTE m_deviceObjectsValid = 0;
  BYTE m_loadingLock = 0;
  DWORD m_fpsSampleTime = 0;
  DWORD m_fpsWindowStart = 0;
  DWORD m_fpsFrameCount = 0;
  float m_routeDistance = 0.0f;
  std::uint16_t m_routePointCount = 0;
  std::uint16_t m_rideSegmentCount = 0;
  std::uint16_t m_routeSegmentShown = 0;
  float m_taxiStartDelay = 0.0f;
  float m_taxiTurnElapsed = 0.0f;
  float m_taxiTurnDuration = 0.0f;
  std::int32_t m_pendingMoveKind = 2;
  std::int32_t m_pendingMoveQuad = 0;
  std::int32_t m_focusQuadId = 0;
  std::int32_t m_idleSleep = 0;
  CVector3 m_pendingMoveEye, m_pendingMoveTarget;
  CVector3 m_signalledEye, m_signalledTarget, m_signalledVelocity;
  BYTE m_positionCheckRequested = 0;
  BYTE m_userAtRest = 1;
  BYTE m_demoOfferDone = 0;
  BYTE m_loadActiveAtLastCheck = 0;
  BYTE m_modalDialogOpen = 0;
  BYTE m_startTooltipDeferred = 0;
  BYTE m_demoAllowed = 0;
  boost::shared_ptr<C3DParticleSystem> m_particleSystem;
  std::vector<std::int32_t> m_walkByQuads;
  std::array<CCityQuad*, 6> m_probeQuads{};
  BYTE m_backOffSide = 1;
  CHiResTimer m_frameTimer;
  CHiResTimer m_updateTimer;
  CHiResTimer m_waitTimer;
  float m_pageTextureTime = 0.0f;
  BYTE m_groundTestResult = 0;
  std::int16_t m_groundTestX = -1, m_groundTestY = -1;
  std::int64_t m_lastPositionSignal = 0;
  std::int64_t m_inactivityStart = 0;
  std::uint32_t m_routeRenderItems[2] = {0, 0};
  BYTE m_particlesNeedRestore = 1;
  BYTE m_pointSizeSupported = 0;
  std::array<BYTE, 4> m_interfaceViewFlags{};
  BYTE m_actionKeyLatched = 0;
  bool m_twoDKeySet = false;
  BYTE m_userTargetPending = 0;
  CVector3 m_userTargetPosition;
  CVector3 m_userTargetLookAt;
  // Beyond the object's table: the device, the sky colour, the capabilities and levels, and the
  // view cone's last octree cell.
  IDirect3DDevice8* m_device = nullptr;  // not owned
  D3DCOLOR m_skyColour = kDefaultSkyColour;
  CDeviceCapsValues m_caps;
  CGraphicsLevels m_levels;
  std::uint32_t m_lastOctreeCell = 0xFFFFFFFFu;
  bool m_missingCellReported = false;
  std::vector<std::uint32_t> m_worldEntries;
  // The hover's stored mouse position and time, the forced mark and the last visibility.
  bool m_hoverStored = false;
  int m_hoverX = 0, m_hoverY = 0;
  std::int64_t m_hoverTime = 0;
  bool m_hoverForced = false;
  int m_hoverVisibility = 0;

  // Statistics posting, uploads, documents, demo hand-over, toolbars, system work, cache clean-up
public:
  // The settings into the values read every frame, the speeds and the texture cache's limits.
  void DoApplySettings();
  void DoResetTempFilePaths();
  void DoMakeTexturePathsAbsolute();
  // Shows the missing-file box when the list cannot be read whole; the table is then empty.
  void DoLoadTexturesList();
  static void DoRegisterControllerListeners(void (*listener)(Vekra::CHLEvent*));
  // The start-up work (false) or the shut-down work (true).
  void DoStartOrShutDown(bool shutDown);
  // What construction and destruction run when the program has turned the system work on.
  void DoSystemWorkAtConstruction();
  void DoSystemWorkAtDestruction();
  // Cache clean-up: stops page generation and loading, then deletes the cache by kinds. The
  // program must end afterwards.
  void DoClearCache();
  void DeleteCacheFiles(const CString& extension, bool withSubFolders);
  void DoClearRendererCacheFolders();
  void DeleteTtvFiles() { DeleteCacheFiles(CString(L".ttv"), false); }

private:
  void DoShutDownWork();
  // Clicks, movement buttons, tooltip, listener, action key, inactivity, visit statistics
public:
  // ---- moving to a quad (quad_movement.cpp) ----
  void SetPendingTargetQuad(std::int32_t id);
  void SetPendingTargetPosition(const CVector3& position, const CVector3& lookAt);
  // Mode 0 goes now, 1 resumes a ride, 2 turns toward its first leg.
  bool DoContinuePendingMove(int mode);
  bool DoMoveToQuad(std::int32_t id, bool goNow);
  bool DoMoveToPendingPosition();
  bool FindUserWindow(int* windowId, const CVector3& point);
  void DoPlanTaxiRide(int startWindow, int endWindow, bool startNow, bool targetIsQuad);
  bool DoPreStartMovementToQuad();
  void DoMoveUserToFocusWindowCheckAll();
  void DoStopUserMovement();
  void DoStopTaxiRide();
  void DoStopAnyUserMovement(bool markMoved);
  void DoStartTour();
  // The running tour's step: after each stop's interval the next stop of the tour map is ridden to;
  // a missing stop ends the tour. Nothing while a ride runs.
  void DoTourStep(float dt);
  void ClearStopFlag();
  bool IsUserAtFocusQuad();
  void DoRefreshFocusQuad();
  bool DoRefreshFocusQuadIfFlagged();
  int GetPendingTargetKind() const { return m_pendingMoveKind; }
  std::int32_t GetPendingTargetQuad() const { return m_pendingMoveQuad; }
  CCityQuad* GetMoveTargetQuad() const { return m_taxiDestination; }
  CQuadMoveState& GetQuadMoveState() { return m_quadMove; }
  // ---- clicks in the 3D view (mouse_clicks.cpp) ----
  void DoActOnMouseClick(bool right);
  void DoClickOnGround(bool right);
  void ClearKeyStates();
  // ---- the high-level-event listener (hl_listener.cpp) ----
  // Registers OnHLEvent for the controller's ids, once.
  static void RegisterHLListener();
  static void OnHLEvent(Vekra::CHLEvent* event);
  void DoProcessHLEvent_UserPosition(Vekra::CHLEvent* event);
  void DoProcessHLEvent_UserStopped(Vekra::CHLEvent* event);
  void DoProcessHLEvent_HighlightQuad(Vekra::CHLEvent* event);
  void DoProcessHLEvent_VisibilityTest(Vekra::CHLEvent* event);
  void DoProcessHLEvent_CityStartPos(Vekra::CHLEvent* event);
  void SetUserTarget(const CVector3& position, const CVector3& lookAt, bool force);
  void DoHLSignalStopTaxi(bool pauseOnly, bool now);
  void DoHLSignalReturnFromWebview(std::int32_t action, const CString& url);
  bool IsPositionTimerSignalled() const { return m_positionCheckRequested != 0; }
  std::int64_t GetInactivityStart() const { return m_inactivityStart; }
  void SetInactivityStart(std::int64_t ms) { m_inactivityStart = ms; }
  // ---- the action key and the web view (action_key.cpp) ----
  void DoActionOnActionKey();
  bool DoShowWebView();
  // ---- inactivity demo, start tooltip, position signals (inactivity.cpp) ----
  void DoCheckIfSignalUserPosition();
  void DoCheckInactivityForDemo();
  void DoHLSignalUserPosition(std::int64_t sinceLast);
  void DoHLSignalUserStopped(std::int64_t sinceLast);
  // Remembers whether a load runs; true while one does.
  bool DoTrackLoadForDemo();
  void DoCheckShowStartTooltip();
  CVector3 GetSignalledVelocity() const { return m_signalledVelocity; }
  void SetDemoAllowed(bool allowed) { m_demoAllowed = allowed ? 1 : 0; }
  bool IsDemoOfferDone() const { return m_demoOfferDone != 0; }
  bool IsStartTooltipDeferred() const { return m_startTooltipDeferred != 0; }
  // The demo a command named to be played once the place is entered: its id, the mark cleared.
  // False when none is pending.
  static bool TakeNamedDemo(int& demoId);
  // ---- the movement buttons (user_interface.cpp) ----
  CUserInterface& GetUserInterface() { return m_userInterface; }
  // The buttons' movement cursor (7-10), 14 while no movement area is active.
  int GetMovementCursor() const;
  // The same pick a click makes, at the pointer (the movement host's CursorPoint), without acting.
  // Also keeps the pointer as the controller's last cursor point (the quad tooltip asks whether
  // the focus quad lies under it).
  CPointerPick PickUnderPointer();
  // ---- the link under a hit point of a quad (mouse_clicks.cpp) ----
  // The page pixel under `hit` and the area link there. With `recordStats` (and the session not
  // private) the hit's u/v become the next wall selection's click position and the link's id its
  // link id. False without an area manager, a loaded page size or a link at the pixel; the pixel
  // is filled whenever the page size is known.
  bool GetQuadHitInfo(CCityQuad* quad, const CVector3& hit, CQuadLinkHit* info, bool recordStats);
  // The movement buttons for the device's back buffer (none without a device).
  void DoCreateUserInterfacePanels();
  bool DoActOnUserInterface(float dt, bool click, bool right, bool forceWalk);
  void DoTurnByAngle(bool left, float angle);
  void DoStepBack(float duration, float distance);
  // Direction 0 left, 1 right, 2 straight.
  void DoWalkStep(int direction, float turn, float distance, float dt);
  void RestoreFrameCapping();
  void OnEnter3DView();
  void OnEnterWebView();
  void OnEnterMapView();
  // Per frame: the walk factors from the mouse; the buttons' animations and the walk's step.
  void DoTrackMouse();
  void DoUpdateMouse(float dt);
  // ---- visit statistics (visit_stats.cpp) ----
  void DoTrackQuadViews(float dt);
  // The visit's first record: the machine and the device as the statistics describe them, and
  // the place whose entry starts the visit.
  void DoSendVisitStart(LONG placeId);
  void DoSendVisitEnd();
  // At the program's end: the session's closing record (the per-city tally) is queued.
  void DoEndStatsSession();
  void SetActiveCounts(float frames, float seconds) {
    m_activeFrames = frames;
    m_activeSeconds = seconds;
  }

private:
  // The user glides the last stretch itself (3 to a quad, 4 to a point).
  void BeginFinalGlide(int taxiState);
  CQuadMoveState m_quadMove;
  CUserInterface m_userInterface;
  // Ride legs, focus quad, statistics records, toolbars
public:
  // ---- the ride's legs and windows (ride_legs.cpp) ----
  // The window of the quad nearest its front; at equal distance the one nearer `eye` (the
  // user's eye without it). False when no window serves the quad or the quad is missing.
  bool FindNearestWindow(int* outWindowId, std::int32_t quadId);
  bool FindNearestWindow(int* outWindowId, std::int32_t quadId, const CVector3& eye);
  bool IsWindowOfQuad(std::int32_t quadId, int windowId);
  // The legs between the first `count` nodes of the ride path; a missing link shows the city-data
  // box and gives false (the ride does not start).
  bool BuildTaxiLegs(const std::vector<CVector3>& points, const std::vector<int>& windows, int count);
  void ClearTaxiLegs();
  void ClearParticles();
  const CTaxiLegs& GetTaxiLegs() const { return m_taxiLegs; }
  // The ride's route for the map: each leg's curve as start, two control points and end.
  std::vector<std::array<CVector3, 4>> GetRouteSegments() const;
  // The ride's step of the frame, by TaxiState.
  void DoTaxiStep(float dt);
  void DoStartRouteTurn();
  void DoFollowRoute(float dt);
  float GetTaxiTurnDuration() const { return m_taxiTurnDuration; }
  std::uint16_t GetRouteSegmentShown() const { return m_routeSegmentShown; }
  std::uint16_t GetRideSegmentCount() const { return m_rideSegmentCount; }
  CCityQuad* GetRideEndQuad() const { return m_rideEndQuad; }
  void SetMoveTargetQuad(CCityQuad* quad) { m_taxiDestination = quad; }
  // ---- focus detection (focus_detection.cpp) ----
  // The probes of the frame: off the walls, the focus quad ahead, the statistics' views.
  void DoDetectFocusQuad(float dt);
  struct CQuadFocusTimes {
    std::int32_t count = 0;
    float total = 0.0f;
    float current = 0.0f;
  };
  const CQuadFocusTimes* GetQuadFocusTimes(std::int32_t id) const {
    const auto found = m_quadFocusTimes.find(id);
    return found == m_quadFocusTimes.end() ? nullptr : &found->second;
  }
  // The focus times of the visit, by quad id (tests).
  void SetQuadFocusTimes(std::map<std::int32_t, CQuadFocusTimes> times) { m_quadFocusTimes = std::move(times); }
  std::int32_t GetFocusQuadId() const { return m_focusQuadId; }
  std::int32_t GetStatsFocusId() const { return m_statsFocusId; }
  bool IsStatsFirstView() const { return m_statsFirstView; }
  const CVector3& GetLastProbePosition() const { return m_lastProbePosition; }
  void SetLastProbePosition(const CVector3& position) { m_lastProbePosition = position; }
  // The user sphere at `point` meets an object's walk-by zone: the viewpoint is kept off it and
  // *outObject names it. False at the last probe position (nothing asked) or without such zone.
  bool DoWalkByAdjust(const CVector3& point, C3DObject** outObject);
  // Up to six walk-by zones around the eye, each adjusting the viewpoint in turn.
  void DoWalkByZones();
  // ---- statistics records and the city map (stats_records.cpp) ----
  // Callers test "SessionPrivate" first; the city map does not depend on it.
  void DoRecordQuadSelectStart();
  void DoRecordSelectArrival();
  void DoRecordTaxiStart(CCityQuad* quad, const CVector3& target);
  void DoRecordTaxiEnd(CCityQuad* quad);
  void DoRecordWebviewEntry(CCityQuad* quad);
  void DoOpenCityMap();
  // ---- the hover highlight (quad_highlight.cpp) ----
  CQuadHighlight& GetQuadHighlight() { return m_quadHighlight; }
  // The quad owning the nearest octree item on the pick segment origin → origin + direction ×
  // 1000; null when nothing or an item without a quad is hit (`hit` tells them apart).
  CCityQuad* QuadUnderRay(const CVector3& origin, const CVector3& direction, bool* hit = nullptr);
  // The same through view client point (x, y) of the device's viewport.
  CCityQuad* QuadUnderPoint(int x, int y, bool* hit = nullptr);

private:
  // One probe's answer: whether it hit anything, the quad (null when the item is no quad), its
  // geometry, and the point in front of the quad when the probe reached within the user radius.
  struct FocusProbe {
    bool hit = false;
    CCityQuad* quad = nullptr;
    CFocusQuadGeometry geometry;
    bool corrected = false;
    CVector3 point;
  };
  FocusProbe ProbeQuads(const CVector3& start, const CVector3& end);
  // False when the probe hit an item without a quad (the city-data box, once per city).
  bool ApplyFocusProbe(const FocusProbe& probe, int index, int minor);
  bool ReportFocusProbeWithoutQuad(int minor);
  void RecordFocusView(CCityQuad* quad, const CFocusQuadGeometry& geometry);
  // `quadNear`: a probe of this frame met a quad.
  void DoProbeNearest(bool quadNear);

  CTaxiLegs m_taxiLegs;
  CCityQuad* m_rideEndQuad = nullptr;
  std::map<std::int32_t, CQuadFocusTimes> m_quadFocusTimes;
  std::int32_t m_statsFocusId = 0;
  bool m_statsFirstView = false;
  std::int32_t m_focusBoxShownForCity = -1;
  // What the probes read, as the last detection found and left it; `steady` when that detection
  // changed none of it, so repeating it, with the scene unchanged, would do the same again.
  struct FocusInputs {
    CVector3 eye, direction, lastProbe;
    std::int32_t statsFocusId = 0;
    std::int32_t focusQuadId = 0;
    CCityQuad* focusQuad = nullptr;
    float keepOff = 0.0f;
    float eyeHeight = 0.0f;
    bool statsPrivate = false;
    const void* octree = nullptr;
    std::uint64_t geometry = 0;
    bool operator==(const FocusInputs&) const = default;
  };
  FocusInputs CurrentFocusInputs() const;
  bool m_focusSteady = false;
  FocusInputs m_focusSteadyInputs;
  CQuadHighlight m_quadHighlight;

  // ---- what the view, the shell and the interface manager ask of the controller (view_requests.cpp) ----
public:
  // A recording starts: while the demo recorder records, the viewpoint becomes its first go-to.
  void DoRecordStartLocation();
  // The start tooltip that waited for the city is shown once the city can show it.
  void ResumeUserInput() { DoCheckShowStartTooltip(); }
  // False while the universe request is missing or has not finished.
  bool UniverseRequestFinished() const;
  // HLE 161: the upload's progress; code 4 with its request id marks the request finished.
  void DoProcessHLEvent_RequestProgress(Vekra::CHLEvent* event);
  void DoRequestProgress(Vekra::CHLEvent* event) { DoProcessHLEvent_RequestProgress(event); }
  // The destination and route cleared: the ride's flags, its legs, target and particles.
  void ClearTaxiDestination();
  void HidePath() { ClearParticles(); }
  // The web view could not open: in a city the page stays on its wall and the user is taken back
  // to the 3D view (true); outside one false.
  bool CanStillShowPage();
  // The next return to the 3D view keeps the user where it stands (no step back from the wall).
  void KeepPosition() { m_keepPosition = true; }
  bool TakeKeepPosition();
  // The key slots start afresh at the next poll: keys held while the view was away do not act.
  void MarkInputForReset() { m_inputResetPending = true; }
  bool IsInputResetPending() const { return m_inputResetPending; }
  // Set while the main window has lost the focus.
  void SetInactive(bool inactive) { m_inactive = inactive; }
  bool IsInactive() const { return m_inactive; }
  // The 3D key set: walking locked to the keys unless the mouse looks around.
  void SetMouseLook(bool on) { m_mouseLook = on; }
  bool IsMouseLook() const { return m_mouseLook; }
  bool IsWalkLocked() const { return m_walkLock; }
  // Whether nothing stands between the pointer at (x, y) and the city's ground; the answer is kept
  // for the point and the camera it was made with.
  bool IsCursorOverGround(int x, int y) const;
  // In the city, whether the focus quad's page may be followed: its loaded item is not updating.
  // The focus-changed flag is raised once when the page becomes unfollowable and once when that ends.
  bool IsFocusQuadLinkable();

private:
  bool m_keepPosition = false;
  bool m_inputResetPending = false;
  bool m_inactive = false;
  bool m_mouseLook = false;
  bool m_walkLock = true;
  struct GroundPointCache {
    bool valid = false;
    int x = 0;
    int y = 0;
    CVector3 origin;
    CVector3 direction;
    bool answer = false;
  };
  mutable GroundPointCache m_groundPoint;

  // ---- the focus quad's page and the current page (focus_page.cpp) ----
public:
  // The page the web view shows for a quad: its address and the quad's id (0 for none).
  struct CCurrentPage {
    CString url;
    std::int32_t quadId = 0;
  };
  // A focus quad of kind 0 with an address, not marked unusable.
  bool HasFocusQuadUrl();
  // 3 with status message 27 when the focus quad has no page; otherwise the page goes into the
  // history, is opened (DoOpenUrlOrCommand's answer) and becomes the current page.
  int DoOpenFocusQuadPage(CString* documentOut);
  // An address of the focus quad's image area: 3 without a focus quad, else DoOpenUrlOrCommand's
  // answer, the address becoming the current page of the focus quad.
  int DoOpenQuadUrl(const CString& address, CString* documentOut);
  void RememberCurrentPage(CCityQuad* quad);
  const CCurrentPage& GetCurrentPage() const { return m_currentPage; }

  // ---- the frame's device texts and the controller's end (view_requests.cpp) ----
  // The frame statistics and device description texts of the view's last frame, kept for the
  // statistics and the About text.
  void SetDeviceDescription(const CString& frameStats, const CString& device) {
    m_frameStatsText = frameStats;
    m_deviceDescription = device;
  }
  const CString& GetFrameStatsText() const { return m_frameStatsText; }
  const CString& GetDeviceDescription() const { return m_deviceDescription; }
  // True: the exit steps, once; false: the reset, after which the universe is asked for again.
  void Shutdown(bool final);

private:
  CString m_frameStatsText;
  CString m_deviceDescription;
  void SetCurrentPage(const CString& url, std::int32_t quadId);
  CCurrentPage m_currentPage;
};

// The view's request to open an address: kind 1 the focus quad's page, 2 an address of its image
// area, 0 the address itself (`force`: as a web page, never a command). 0 shown in the web view,
// 1 ran as a command, 2 a room document (*result its address), 3 nothing opened.
int OpenAddressForView(int kind, const CString& url, bool force, CString& result);
