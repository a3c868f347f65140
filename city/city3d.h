// C3DCity: the city in the scene. So far it holds the page pipeline: the renderer slots with
// their dispatcher thread, the three workers and the load scheduler; it answers the page
// generator for finished pages and the renderer bridge for its slots, and keeps the per-frame
// view values of the city (fog and distance, ground extent, focus and frame times).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <map>
#include <memory>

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

class C3DMaterial;
class C3DObject;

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

private:
  static inline std::atomic<bool> s_present{false};

  std::unique_ptr<CPageSlotTable> m_slots;
  CCityLoaderWorker m_workers[3];
  CQuadScheduler m_scheduler;
  CGroundExtent m_ground;
  int m_focusQuadId = 0;
  float m_focusTime = 0;
  std::array<float, 4> m_frameTimes{};
  std::map<int, boost::weak_ptr<C3DObject>> m_quadObjects;
  bool m_stopped = false;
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
