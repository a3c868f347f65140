// C3DCity: the city in the scene. It builds the scene of the description (standard materials,
// ground, one object per quad, fog and clip planes; city_scene.cpp), drives the page pipeline
// each frame (the renderer slots with their dispatcher thread, the three workers and the load
// scheduler), answers the page generator for finished pages and the renderer bridge for its
// slots, and keeps the per-frame view values of the city.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "city/city.h"
#include "city/city_workers.h"
#include "city/city_xml_errors.h"
#include "city/generator_manager.h"
#include "city/page_slots.h"
#include "city/quad_schedule.h"
#include "city/reply_documents.h"
#include "core/vek_xml_parser.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"

class C3DMaterial;
class C3DObject;
struct C3DVertexNDT1;
struct C3DVertexNDT2;
class CEngineThumbnailTextures;
class CThumbnailCache;

// The render-list layers of the city scene (owner keys). The object layers are those of the
// per-city object manager: opaque, then transparent and ordered.
namespace CitySceneLayers {
inline constexpr std::uint32_t kGround = 10;
inline constexpr std::uint32_t kQuads = 20;
inline constexpr std::uint32_t kObjectsOpaque = 41;
inline constexpr std::uint32_t kObjectsTransparent = 71;
inline constexpr std::uint32_t kHighScenery = 80;
inline constexpr std::uint32_t kGenerateIndicators = 90;
inline constexpr std::uint32_t kVideo = 95;
inline constexpr std::uint32_t kSignage = 30;
inline constexpr std::uint32_t kLabels = 85;
// Every layer the city fills, which leaving the city empties.
inline constexpr std::uint32_t kAll[9] = {kGround,      kQuads,  kSignage, kObjectsOpaque, kObjectsTransparent,
                                          kHighScenery, kLabels, kGenerateIndicators, kVideo};
}  // namespace CitySceneLayers

// Process-wide values of the city scene that other parts read or set.
struct CCitySceneGlobals {
  float inFocusSeconds = 1.0f;       // how long a quad stays in focus before its page goes live
  int generateTimeoutMs = 45000;     // a page generation's time limit
  float perQuadWaitSeconds = 60.0f;  // the longest wait for one quad's page
  int loadedItemCount = 0;
  int quadCount = 0;
  int sceneBusy = 0;  // raised while a scene is built (user-interface thread only)
  std::atomic<bool> wakeWorker3{false};
  bool itemUpdate = false;       // refresh the loaded items from the description when a scene ends
  float schedulingPeriod = 0.2f;  // seconds between scheduling passes ("TexturePoolUpdate")
  std::atomic<bool> thumbnailsMissing{false};  // set by a thumbnail pass that found or made some
  int startupSlowdown = 0;        // while above 0 the visible set looks less far ahead
  bool wireframeDebug = false;   // draw the city as wire frames
  bool forceBlackFloor = false;  // a zero FloorRGB stays black
  bool convertLabelTextures = false;
  D3DFORMAT preferredLabelFormat = D3DFMT_UNKNOWN;
  std::map<int, int> windowQuads;  // gateway window id to quad id
  bool alternativeMode = false;    // the alternative mode skips the city's language stop
};
CCitySceneGlobals& CitySceneGlobals();

// What the scene keeps of one quad; it goes stale when the scene is released.
struct CQuadSceneRecord {
  std::uint32_t itemId = 0;  // in `layer`, 0 when none
  std::uint32_t layer = 0;
  boost::weak_ptr<C3DObject> object;
  int pathNode = 0;
  bool ground = false;
  std::uint32_t labelMaterial = 0;  // in material manager 0
};

// The fog and distance values the city description gives the scene.
struct CCityViewGlobals {
  float distanceOffQuads = 0.2f;
  float fogDensity = 1.0f;
  std::uint32_t fogColour = 0;
  bool fogOn = false;
  float fogStart = 0;
  float fogEnd = 8.0f;
};

// The ground under the city, for the map view: its size and centre on x and z.
struct CGroundExtent {
  float width = 0;
  float depth = 0;
  float centreX = 0;
  float centreZ = 0;
};

class C3DCity : public CCity, public CGeneratorManager::PageData {
public:
  // The worker types, started in this order.
  static constexpr int kWorkerTypes[3] = {kJobLoad, kJobFinish, kJobBuild};

  // Starts the workers and the dispatcher; pages are asked of the page generator unless
  // `request` says otherwise. `slotCount` 0 counts as 1.
  explicit C3DCity(int slotCount, CPageSlotTable::RequestPage request = {});
  ~C3DCity() override;
  C3DCity(const C3DCity&) = delete;
  C3DCity& operator=(const C3DCity&) = delete;

  static bool IsPresent() { return s_present; }
  // The city of the program (the last one made that still lives), null when none.
  static C3DCity* Current() { return s_current.load(); }
  // The loaders' stop (the renderer-slot table's); the loader that derives from the city may add
  // its own work.
  virtual void StopLoading() { m_slots->StopLoading(); }
  // Page generation starts (again) for the city: the slots that hold a page are submitted.
  void StartGenerationWait() { m_slots->StartGenerationWait(); }

  CPageSlotTable& Slots() { return *m_slots; }
  CQuadScheduler& Scheduler() { return m_scheduler; }
  CCityLoaderWorker& Worker(int index) { return m_workers[index]; }

  // The renderer bridge's slot notifications.
  void SlotStateChanged(int slotIndex, int state) { m_slots->SlotStateChanged(slotIndex, state); }
  void RendererAvailabilityChanged(bool available) { m_slots->RendererAvailabilityChanged(available); }
  void OnImageUpdate(CSkinInfo* skin, const CPageImageUpdate& update) { m_slots->OnImageUpdate(skin, update); }

  // The frame's wake step: the worker the page records asked for, and whether a cache load
  // failed since the last frame (the flag is cleared).
  bool WakePendingWorker();
  // The frame's watchdog step over the three workers.
  void WatchWorkers();
  // Ends the workers and the dispatcher (city end and program exit); bounded.
  void StopCityThreads();

  // ---- the scene (city_scene.cpp) ----
  static constexpr int kStandardMaterialCount = 50;
  static constexpr std::uint32_t kWhiteMaterial = 9;

  // Builds the whole scene of the current description; always true.
  bool BuildScene(IDirect3DDevice8* device, HWND parent, float minimumDistance);
  void LoadStandardMaterials(HWND parent);
  void CreateGround(bool reuse, float width, float depth, const D3DXVECTOR3& centre);
  // Mode 0 builds every quad; mode 2 replaces the vertices of the changed quads' objects.
  void CreateQuadObjects(int mode, HWND parent);
  bool FillQuadVertices(C3DVertexNDT1* vertices, const CCityQuad& quad, D3DCOLOR colour, bool& clamp) const;
  bool FillLabelQuadVertices(C3DVertexNDT2* vertices, const CCityQuad& quad, C3DMaterial* label,
                             D3DCOLOR colour) const;
  // The material id in manager 0, 0 for an empty text or when the text cannot be drawn.
  std::uint32_t CreateLabelTexture(CCityQuad& quad, const CString& text);
  void AssignDefaultQuadMaterials(HWND parent);
  void RebuildChangedQuads();
  // The build step that makes the city's engine objects again: the program's resource
  // interface reloads, then the rooms of the village are made through it. Always true.
  bool ReloadCityResources(int number, void* scene);
  bool FinishScene();
  bool UpdateClipPlanes();
  void FrameMove(IDirect3DDevice8* device, float elapsed);
  void AdvanceTimers(float elapsed);
  void ResetPageImageSlots(bool clearRenderer);
  // Frees the renderer slots and, waiting, the page records (a record a worker holds is freed
  // when the worker reports); empties the load queue. Returns 0.
  int ReleaseLoadQueues(IDirect3DDevice8* device, bool wait);
  void ResetCityState();
  // Takes the video control buttons (area kinds 3 to 6) off the quad's image map.
  void ClearQuadAreaMarks(const CCityQuad* quad);

  // ---- page-image records on the quads (city_scene_pages.cpp) ----
  // The finished work of the workers: a loaded page (3) is shown full size (4), a page made near
  // the viewer (14), a copied page (8) and a new thumbnail (11) show as thumbnails (17).
  void CollectFinishedPages();
  // Carries out the budget's grants: all of them, or at most one large, one thumbnail and three
  // releases a frame.
  void ApplyBudget(bool all);
  void ShowLarge(CGenerateQuadSlot& slot);
  void ShowThumbnail(CGenerateQuadSlot& slot);
  void ReleasePage(CGenerateQuadSlot& slot);
  // Moves the record's thumbnail into material manager 1 under the thumbnail base + quad id and,
  // unless a thumbnail is pending, onto the quad; false without one or without a quad.
  bool CopyToThumbnail(CGenerateQuadSlot& slot);
  // Material manager 4 holds each record's page material under the record's id; every frame
  // it follows the records (a new material replaces the old, a released record's goes).
  // `release` takes every one of them out (the city goes).
  static constexpr std::uint32_t kPageMaterialManager = 4;
  void UpdatePageMaterials(bool release = false);
  // Stops the workers' waiting jobs (bounded) and releases every record.
  void StopAndReleaseAllPages();
  // The thumbnail group's budget, from the controller's cache limits: published for every later
  // clearing of the pool and taken up by the pool at once.
  static void SetThumbnailBudget(std::int64_t bytes);
  // The cache limits' value for a graphics memory level (0 to 15): its table in MiB, as bytes.
  static std::int64_t ThumbnailBudgetForLevel(int graphicsLevel);
  // Lets every record finish its work without losing what the quads show: the budget's grants,
  // the finished work and the thumbnails the finishing worker is making (bounded waits).
  void FinishPagesKeepingShown();
  // The controller's save step when the city is left: the records finish keeping what is shown,
  // then the thumbnails go to the city's cache file. False when nothing was written.
  bool SaveThumbnails();
  // Makes the thumbnail of every skin whose page is cached but has none, one after the other on
  // this thread (a skin whose page cannot be read is asked for again); false. With `checkOnly`
  // it only tells whether such a skin exists. False without quads.
  bool MakeAllThumbnails(bool checkOnly);
  // The check, when thumbnails were asked for.
  bool CheckMissingThumbnails();
  bool thumbnailsRequested = false;
  // The first thumbnail id of material manager 1 (past the texture list's groups).
  std::uint32_t thumbnailBase = 150;
  // The city's thumbnail cache files, read and written through the engine's thumbnails of this
  // city; made on first use.
  CThumbnailCache& ThumbnailCache();
  CEngineThumbnailTextures& ThumbnailTextures();

  // ---- what a city load leaves on the city ----
  // The walk map is the process-wide visibility table of the city's PVS resource; it is usable
  // once a resource was accepted, until the city is left, the next city load begins or the octree
  // finds it too small.
  bool LoadWalkMap(const BYTE* data, std::size_t length);
  void ReleaseWalkMap();
  bool IsWalkMapUsable() const { return m_walkMapUsable; }
  void SetWalkMapUsable(bool usable) { m_walkMapUsable = usable; }
  // Set when the city's load brought a welcome screen; cleared when a city load begins.
  bool welcomeScreenPresent = false;

  // ---- generate indicators (city_scene_indicators.cpp) ----
  // The small animated bar under a quad whose page is being loaded or made.
  struct GenerateIndicator {
    boost::shared_ptr<C3DObject> object;
    std::uint32_t itemId = 0;  // in the indicator layer, 0 when not added
    int quadId = 0;
    int state = -1;  // the record's state when last seen
    std::uint32_t material = 0;
  };
  // Every frame: a record that starts (states 0, 1, 4) gets a fresh indicator on its quad, one
  // that leaves states 0 to 8 or is released loses it, and the rest step through their materials.
  void UpdateGenerateIndicators(float elapsed);
  void RemoveAllGenerateIndicators();
  const std::map<int, GenerateIndicator>& generateIndicators() const { return m_indicators; }
  // The four strip vertices of an indicator on the quad; false when its bottom edge has no length.
  static bool FillGenerateIndicatorVertices(C3DVertexNDT1* vertices, const CCityQuad& quad);

  // ---- page scheduling (city_scene_schedule.cpp) ----
  // One page request of the focus list: the quad, its skin and the seconds it may still take.
  struct FocusEntry {
    int quadId = 0;
    CSkinInfo* skin = nullptr;
    float countdown = 0;
  };
  static constexpr std::size_t kFocusListCapacity = 16;
  void SchedulePages(float elapsed);
  // The requests made (at most `limit`, -1: no limit).
  int SchedulePagesPass(int limit);
  void UpdateFocusList(float accumulated);
  // Under the item lock: counts the entries down and takes out those that ended (with whether
  // their page was rendered), for OnPageDone once the lock is released.
  void UpdateFocusListLocked(float accumulated, std::vector<std::pair<FocusEntry, bool>>& ended);
  // Ends a page request: the entry's or the record's skin leaves its renderer slot and its
  // record makes a thumbnail or is released; a rendered page schedules the quad's refresh.
  void OnPageDone(bool rendered, CGenerateQuadSlot* slot, const FocusEntry* entry, bool lockHeld);
  void RefreshVisibleSet(float accumulated);
  void RequestNearbyPages(float elapsed);
  void ServeFocusRequests();
  void DoServeFocusRequests(bool lockHeld);
  bool MakeRoomForFocusQuad(const float viewPoint[3], int quadId);
  bool RefreshFocusQuad();
  // The quad's page is generated again, ahead of the others (room is made for it when no slot is
  // free); false when it cannot be asked for.
  bool RegenerateQuadPage(int quadId);
  // The scheduling timer advances by the seconds; a negative value advances the scheduling and the
  // nearby-page timers by one period each, so the next frame's passes run.
  void AdvanceUpdateTimers(float seconds);
  const std::vector<FocusEntry>& focusList() const { return m_focusList; }
  const std::multimap<float, int>& focusRequests() const { return m_focusRequests; }
  // A fixed point the scheduling looks from instead of the camera (the map views).
  void SetFixedFocusPoint(const float* point);
  // The centre of the quad the user is being carried to (null: none, as on arrival).
  void SetApproachTarget(const float* point) {
    m_approachTargetSet = point != nullptr;
    if (point) std::copy(point, point + 3, m_approachTarget);
  }
  bool GetApproachTarget(float out[3]) const {
    if (m_approachTargetSet) std::copy(m_approachTarget, m_approachTarget + 3, out);
    return m_approachTargetSet;
  }
  // The camera position and view direction the scheduling uses; tests set them directly.
  void SetView(const float eye[3], const float direction[3]);
  bool focusChanged() const { return m_focusChanged; }
  void EnablePageRequests(bool enabled) { m_pageRequestsEnabled = enabled; }
  // Rendered pages whose skin had no new image (tests read it).
  int refreshWithoutImage = 0;

  // The city textures of "textures\textures.txt": material id to file, and the sizes of its
  // two groups.
  std::map<std::uint32_t, CString>& TextureNames() { return m_textureNames; }
  void SetTextureGroups(int first, int second) {
    m_textureGroup1 = first;
    m_textureGroup2 = second;
  }
  int TextureGroup1() const { return m_textureGroup1; }
  int TextureGroup2() const { return m_textureGroup2; }
  // The outer box of the city (minima x, y, z then maxima), for the ground and the far plane.
  void SetOuterBox(const std::array<float, 6>& box) { m_outerBox = box; }
  std::array<float, 6> OuterBox() const;
  const CQuadSceneRecord* FindQuadScene(int quadId) const;
  // The distance of a scene object from the viewer (the page pool's viewer and direction): that
  // of its quad, or, when the quad's skin is shown on other quads too, the smallest over them;
  // kNoObjectDistance without a quad.
  static constexpr float kNoObjectDistance = 10000000.0f;
  float ObjectDistanceToViewer(const C3DObject* object);
  float QuadDistanceToViewer(int quadId);
  const CCityViewGlobals& viewGlobals() const { return m_viewGlobals; }
  float outerVisibility() const { return m_outerVisibility; }
  std::uint32_t labelCounter() const { return m_labelCounter; }
  bool hasGateways() const { return m_hasGateways; }
  IDirect3DDevice8* device() const { return m_device; }
  // The injected sleep of ReleaseLoadQueues' wait (tests count it).
  std::function<void(unsigned ms)> sleep;

  CCityViewGlobals ApplyDescriptionGlobals(float minimumDistance) const;
  // The larger of the city's bounds and the layout's (with `margin` added to the layout's when
  // it is the larger and the margin is positive), per axis.
  CGroundExtent ComputeGroundExtent(const std::array<float, 6>& layoutBox, float margin);
  // Boxes are minima x, y, z then maxima x, y, z.
  static CGroundExtent GroundExtentOf(const std::array<float, 6>& cityBox, const std::array<float, 6>& layoutBox,
                                      float margin);
  const CGroundExtent& groundExtent() const { return m_ground; }
  // Adds the seconds while the same quad keeps the focus and is not live; a new focus restarts.
  void UpdateFocusTime(float seconds, int focusQuadId, bool live);
  float focusTime() const { return m_focusTime; }
  void AccumulateFrameTimes(const std::array<float, 4>& durations);
  const std::array<float, 4>& frameTimes() const { return m_frameTimes; }

  // The scene object that shows a quad (the scene keeps it).
  void SetQuadObject(int quadId, const boost::shared_ptr<C3DObject>& object);
  const std::map<int, boost::weak_ptr<C3DObject>>& GetQuadObjects() const { return m_quadObjects; }
  // Changes whenever a quad's object is set or the objects are cleared, so that an index built
  // over them knows when it is stale (the next place is read into the same city).
  std::uint32_t GetQuadObjectsStamp() const { return m_quadObjectsStamp; }
  // Forgets the objects of the place that is left.
  void ClearQuadObjects();
  // Every live scene object of the quads showing the skin takes the material as its stage-0
  // material, blending off for an opaque one; false when no quad shows the skin.
  bool SetQuadMaterial(int skinId, const boost::shared_ptr<C3DMaterial>& material);

  // ---- reply documents ----
  // What the city's village request delivered.
  struct VillageReply {
    std::string data;        // empty: the request ended without a reply
    bool finished = false;   // the request has finished
    LONG errorCode = 0;
    bool secondCompletion = false;  // the request's second completion byte
    std::wstring url;        // where the reply came from
  };
  static constexpr int kRequestStateEnded = 8;
  // Reads a village reply as a web page, a user group or a village document (on the reply-parse
  // thread), or tells the view that the village failed or loaded.
  void OnVillageReply(const VillageReply& reply);
  // Reads a resource as the document its type gives; false when the parse could not start.
  bool ParseResourceXml(const std::string& data, ResourceType type);
  void DiscardXmlReplyText() { std::string().swap(m_replyText); }
  bool WaitForReplyParse(std::chrono::milliseconds limit) { return m_parseOwner.WaitForParseThread(limit); }
  CReplyDocumentReader& Replies() { return m_replies; }
  bool IsResourceParsed(ResourceType type) const { return m_parsedTypes.count(type) != 0; }
  // The header stamp of the thumbnails cached for the city last requested (0: none cached).
  std::uint64_t cachedThumbnailStamp = 0;
  // The inset map's starting scale, from the settings the controller applies.
  float insetMapScaleStart = 8.0f;
  int requestState = 0;
  bool pageFallback = false;

  // ---- the page generator's finished pages (keys are page record ids, quads are skin ids) ----
  bool IsSlotCancelled(int slotNumber) override;
  std::uint32_t FindPageTextureKey(int quadId) override;
  bool IsStillWaiting(std::uint32_t key, int quadId) override;
  int PageTextureState(std::uint32_t key) override;
  void SetPageTextureState(std::uint32_t key, int state) override;
  bool ApplyPageResult(std::uint32_t key, const PageResult& result) override;
  void AddFailedPage(int quadId) override;
  void RaiseFrameUpdate() override;
  // The renderer released the slot (state 2 of its notifications).
  void PageRequestEnded(int slotNumber, std::int32_t quadId) override;

private:
  bool m_walkMapUsable = false;
  static inline std::atomic<bool> s_present{false};
  static inline std::atomic<C3DCity*> s_current{nullptr};

  std::unique_ptr<CPageSlotTable> m_slots;
  CCityLoaderWorker m_workers[3];
  CQuadScheduler m_scheduler;
  CGroundExtent m_ground;
  int m_focusQuadId = 0;
  float m_focusTime = 0;
  std::array<float, 4> m_frameTimes{};
  std::map<int, boost::weak_ptr<C3DObject>> m_quadObjects;
  std::uint32_t m_quadObjectsStamp = 0;
  bool m_stopped = false;

  // The scene.
  C3DMaterial* MaterialOf(std::uint32_t id) const;
  void BuildScheduleQuads();
  // Rings the page quads of every item shown on several quads (those marked skin-known).
  void LinkQuadsSharingItems();
  IDirect3DDevice8* m_device = nullptr;  // not owned
  CCityViewGlobals m_viewGlobals;
  std::map<int, CQuadSceneRecord> m_quadScenes;
  std::map<int, CPageQuad> m_pageQuads;
  std::map<std::uint32_t, CString> m_textureNames;
  int m_textureGroup1 = 0;
  int m_textureGroup2 = 0;
  std::uint32_t m_labelCounter = 0;
  std::uint32_t m_groundItem = 0;
  C3DMaterial* m_white = nullptr;  // not owned
  std::array<float, 6> m_outerBox{};
  float m_outerVisibility = 0;
  bool m_hasGateways = false;
  float m_pageTimer = 0, m_nearTimer = 0, m_refreshTimer = 0, m_focusTimer = 0, m_statsTimer = 0;
  float m_watchdogTimer = 0;
  bool m_slotsChanged = true;
  bool m_pageRequestsEnabled = true;
  void CreateGenerateIndicator(int slotId, int quadId, int state);
  void RemoveGenerateIndicator(int slotId);
  std::map<int, GenerateIndicator> m_indicators;  // by page record id
  std::map<int, C3DMaterial*> m_pageMaterials;      // by page record id, as manager 4 holds them
  // Page scheduling.
  void ViewPoint(float out[3], float ahead) const;
  // The budget found itself over-committed: one finished record is cancelled.
  void CancelOverCommitted();
  std::vector<FocusEntry> m_focusList;
  std::set<int> m_focusIds;
  std::multimap<float, int> m_focusRequests;
  float m_scheduleTimer = 0, m_nearbyTimer = 0;
  float m_fixedFocus[3] = {0, 0, 0};
  bool m_fixedFocusSet = false;
  bool m_approachTargetSet = false;
  float m_approachTarget[3] = {0, 0, 0};
  bool m_focusChanged = false;
  bool m_visibleSetReset = false;
  bool m_viewSet = false;
  float m_eye[3] = {0, 0, 0};
  float m_direction[3] = {0, 0, 1};
  std::unique_ptr<CEngineThumbnailTextures> m_thumbnailTextures;
  std::unique_ptr<CThumbnailCache> m_thumbnailCache;
  CReplyDocumentReader m_replies;
  std::string m_replyText;
  std::set<ResourceType> m_parsedTypes;
  // Last: a parse still running is waited for before the records it writes go.
  CXMLReplyParseOwner m_parseOwner;
};

// The page request of a skin, as the page generator takes it (slot numbers count from 1).
bool RequestSkinPage(CSkinInfo& skin, int slotIndex, int timeoutMs, BYTE requestValue);

// The reader of the city's documents that start-up registers with the main parser.
CCityDocumentReader& GetCityDocumentReader();
// Start-up: the name tables of the city's documents and the reader, registered with the parser.
void InstallCityDocumentReader();

// Copies a renderer's picture into a 16-bit bottom-up page of the skin's render size: the
// picture's top-left part that fits, the rest black. False when the picture cannot be read.
bool ReadPagePicture(HBITMAP picture, int width, int height, std::vector<BYTE>& pixels);
// The same into `page` (at least width x height x 2 bytes).
bool ReadPagePictureInto(HBITMAP picture, int width, int height, BYTE* page, std::size_t pageBytes);
