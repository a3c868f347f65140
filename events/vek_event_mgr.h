// The low-level event queue: numbered process events, some with timers in seconds of frame time,
// that any thread may post and that the main view executes one by one in its frame loop.
//
// Thread safety: one lock guards both lists and every event in them. PostEvent holds it from its
// uniqueness check to its append, so a unique code posted by two threads at once is queued once.
// The pass takes it for each read or change of an event and lets it go while the callback runs,
// so the callback may post, find and remove events freely.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include "core/singleton.h"

// The codes in order; a code is its position in this list.
#define VEK_EVENT_CODES(X) \
  /*   0 */ X(StopLoading) X(RequestUniverse) X(ReRequestUniverse) \
  /*   3 */ X(ReRequestUniverseUseCachedResourceCPSOnly) X(UniverseLoaded) X(UniverseReplyResourceSummary) \
  /*   6 */ X(TimerUniverseRequestResourceSummary) X(UniverseConnectionError) \
  /*   8 */ X(UniverseConnectionErrorSetProxy) X(RequestCityLoad) X(ReRequestCityLoad) \
  /*  11 */ X(ReRequestCityUseCachedResourceCPSOnly) X(CityReplyResourceSummary) \
  /*  13 */ X(TimerCityRequestResourceSummary) X(CityConnectionError) X(ForcedCityConnectionError) \
  /*  16 */ X(RequestLoad) X(RequestVillageFile) X(VillageFileLoading) X(RequestVillageURL) \
  /*  20 */ X(TimerVillageRequestResponce) X(VillageResponce) X(VillageConnectionError) X(VillageLoaded) \
  /*  24 */ X(PreRequestVillageTemplateCityLoad) X(RequestVillageTemplateCityLoad) \
  /*  26 */ X(ReRequestVillageTemplateCityLoad) X(ReRequestVillageTemplateCityUseCachedResourceCPSOnly) \
  /*  28 */ X(TemplateCityReplyResourceSummary) X(TimerTemplateCityRequestResourceSummary) \
  /*  30 */ X(TemplateCityConnectionError) X(ForcedTemplateCityConnectionError) X(UserRegistration) \
  /*  33 */ X(UserReRegistration) X(CityLoaded_NoThumbnails) X(CityLoaded) X(CreateCity) \
  /*  37 */ X(TemplateCityLoaded_NoThumbnails) X(TemplateCityLoaded) X(TemplateCreateCity) \
  /*  40 */ X(TimerMinCityInDelayWait) X(TimerMaxCityInDelayWait) X(TimerInDelayUpdate) \
  /*  43 */ X(TimerInDelayUpdateOnDataCheck) X(EnterCity) X(EnterCity3DVisible) X(None) \
  /*  47 */ X(InCityLoadDelaySleep) X(CitySplashPageLoaded) X(Loaded_CityData) X(Loaded_ContentList) \
  /*  51 */ X(Loaded_LocationList) X(Loaded_PathData) X(Loaded_ContentChange) X(Verified_City) \
  /*  55 */ X(CC_Start_TextureCache) X(CC_Init3D) X(CC_CreateTreeAndQuads) X(CC_LoadThumbnails) \
  /*  59 */ X(CC_Use3DResources) X(CC_3DCheck) X(CC_CreateWalkBys) X(CC_ParticlePath) X(CC_3DUserInterface) \
  /*  64 */ X(CC_SetInCity_Delay) X(CityRestart) X(ChangeInstallerSlide) X(TimerInCityStatsUpdate) \
  /*  68 */ X(SendStatsNowIfReady) X(PostStatsFailed) X(PostStatsCompleted) X(CityRefreshLoadCompleted) \
  /*  72 */ X(CityRefreshLoadFailed) X(AskUserStopPlayback) X(PlayDefaultDemo) X(CallDoTryVekCommand) \
  /*  76 */ X(PlaybackStopped) X(ShowStartToolTip) X(HideStartToolTip) X(ShowClickToStopToolTip) \
  /*  80 */ X(TooltipWasHidden) X(StartRecording) X(StartPlayback) X(StopRecording) X(GoingToStartInWebView) \
  /*  85 */ X(GoingToStartInVek) X(GoingToStartInVek_UniverseConnectionError) X(TestStartupWebPage) \
  /*  88 */ X(TimerTestStartupWebPage) X(RespondingTestStartupWebPage) X(CannotConnectTestStartupWebPage) \
  /*  91 */ X(BringWindowToFront) X(UpdateMouseIcon) X(RefreshFocusQuad)

namespace Vekra {

enum VekEventCode : std::int32_t {
#define VEK_EVENT_ENUM(name) name,
  VEK_EVENT_CODES(VEK_EVENT_ENUM)
#undef VEK_EVENT_ENUM
  VekEventCodeCount
};
static_assert(None == 46 && RefreshFocusQuad == 93);

struct VekEventCodeRow {
  bool unique;           // not posted while one of the code is queued in the lists checked
  bool persistent;       // survives a StopLoading post
  bool keptDuringReset;  // still promoted while a StopLoading is current
  bool fourthFlag;       // carried; the queue does not read it
  float defaultDelay;    // seconds, for PostDefaultEvent
  const wchar_t* name;
};

// The code's row; a code outside the table gets a row with no flags, no delay and no name.
const VekEventCodeRow& GetVekEventCodeRow(std::int32_t code);

// List selectors of PostEvent and FindEvent.
inline constexpr std::int32_t VEK_LIST_CURRENT = 0;
inline constexpr std::int32_t VEK_LIST_PENDING = 1;
inline constexpr std::int32_t VEK_LIST_BOTH = 2;

struct CVekEvent {
  std::int32_t code = None;
  bool timed = false;  // waits until its timer has run down
  float timer = 0;     // seconds left
  float total = 0;     // the full delay as posted
};

// The one consumer of the queue (the main view).
class CVekEventProcessCallback {
public:
  virtual ~CVekEventProcessCallback() = default;
  // True: the event is done and removed; false: it stays and is offered again at the next pass.
  virtual bool ProcessEvent(std::int32_t code);
};

class CVekEventMgr : public CTVekSingleton<CVekEventMgr> {
public:
  // Appends to the pending list unless the code is unique and already queued in `lists`. Code 0
  // (StopLoading) instead neutralises the queued StopLoading events and the events that do not
  // survive a reset, then queues itself.
  void PostEvent(std::int32_t code, bool timed, float delay, float total, std::int32_t lists);
  void PostDefaultEvent(std::int32_t code, std::int32_t lists);
  // The first event of the code (current list first); its timer and total go to the outputs that
  // are not null.
  bool FindEvent(std::int32_t code, float* timer, float* total, std::int32_t lists);
  // Rewrites every queued event of the code to an untimed None, which the next pass delivers.
  void RemoveEvents(std::int32_t code);
  void ClearCurrent();
  bool IsCurrent(std::int32_t code);
  void FlushNonPersistent();
  // Moves the pending events into the current list; while a StopLoading is current (or was just
  // promoted) the events that may not pass during a reset are discarded instead.
  void PromotePending();
  // One pass: promotes, counts timers down by `elapsedSeconds` and offers the due events to the
  // callback in order. A refused StopLoading ends the pass. A call made from inside the callback
  // does nothing.
  void ProcessEvents(float elapsedSeconds);

  // Not owned; null removes it (events are then dropped as they come due).
  void SetEventProcessCallback(CVekEventProcessCallback* callback);

private:
  bool IsCurrentLocked(std::int32_t code) const;
  bool IsQueuedLocked(std::int32_t code, std::int32_t lists) const;
  void RemoveEventsLocked(std::int32_t code);
  void FlushNonPersistentLocked();

  std::mutex m_lock;
  std::list<CVekEvent> m_current;
  std::list<CVekEvent> m_pending;
  CVekEventProcessCallback* m_callback = nullptr;
  bool m_inPass = false;  // user-interface thread only
};

}  // namespace Vekra
