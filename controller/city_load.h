// The city resource loader of the program, joined to the main controller's requests: every
// universe, city, village, template-city, test-page or upload request the controller opens is
// followed by the one loader, which is driven once per frame by the main view's update.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "city/city_resource_loader.h"
#include "city/city_resource_loader_request.h"
#include "city/city_resource_loader_targets.h"
#include "controller/load_request_sink.h"
#include "core/singleton.h"

class CMainController;

class CCityLoad : public CTVekSingleton<CCityLoad>, public CLoadRequestSink {
public:
  CCityLoad();
  ~CCityLoad() override;
  CCityLoad(const CCityLoad&) = delete;
  CCityLoad& operator=(const CCityLoad&) = delete;

  // Joins the controller's request slots to the loader (its attach and reset hooks).
  void Attach(CMainController& controller);
  // The consumers above the city (interfaces, avatars, thumbnails, the layer's steps).
  // Thumbnails left unset go to the city's own cache.
  void SetHooks(CCityLoadHooks hooks);

  // The frame's step: a request the controller has opened since the last frame is started in the
  // loader once it has been sent, then the loader takes the queued resources.
  void FrameStep();

  // The loader; made at the first request with `slotCount` renderer slots.
  CCityResourceLoader* Loader() const { return m_loader.get(); }
  CCityLoadTargetsOfCity& Targets() { return m_targets; }
  // The record the loader follows; null when none.
  CRequestRecord* CurrentRecord() const { return m_request ? m_request->Record() : nullptr; }
  void SetSlotCount(int count) { m_slotCount = count; }

  // The controller's request slots.
  void AttachLoadRequest(CRequestRecord* record) override;
  void ResetLoadRequest() override;

private:
  // The controller's open load requests, to tell a record that is still open from one closed
  // since it was attached.
  bool IsOpenLoadRecord(CRequestRecord* record) const;
  void Begin(CRequestRecord& record, int mode);
  void MakeLoader();
  void ApplyHooks();

  CMainController* m_controller = nullptr;
  CCityLoadTargetsOfCity m_targets;
  CCityLoadHooks m_hooks;
  std::unique_ptr<CCityResourceLoader> m_loader;
  std::unique_ptr<CRecordLoadRequest> m_request;
  std::vector<CRequestRecord*> m_attached;  // compared only, never read until found open again
  int m_slotCount = 1;
};

// The main view's per-frame call.
void DoCityLoadFrameStep();

// The request the program's loader follows; null when none.
CLoadRequest* CurrentCityLoadRequest();
// The entry delay's work on the loader: each tick applies up to `count` queued thumbnails (the
// number applied); the load is idle once its reply has ended and no thumbnail waits, and its data
// complete once the reply ended without failure.
// Each such tick also counts the entry countdown down while the loader's entry-loading flag is set.
int CityLoaderSteps(CCityResourceLoader* loader, int count);
// The loader's open-request kind (its phase): 8 when none is open or there is no loader.
int CityLoaderOpenRequestKind(CCityResourceLoader* loader);
// The stop's second phase may go on: no loader, or no reply parse still running after a short wait.
bool CityLoaderCanStop(CCityResourceLoader* loader);
inline constexpr std::chrono::milliseconds kLoaderStopWait{10};
// The entry's start of page generation: the loader's slots that hold a page are submitted again
// and the page generator resumes. Its stop: the generator stops, then the loader's loading.
void StartCityGeneration(CCityResourceLoader* loader);
void StopCityGeneration(CCityResourceLoader* loader);
bool CityLoaderIdle(CLoadRequest* request);
bool CityLoaderDataComplete(CLoadRequest* request);
bool CityThumbnailsQueued(CLoadRequest* request);
// Gives the entry sequence the program's loader for the above (entry-loading flag, stop check and
// generation start and stop included).
void InstallCityLoadEntryLinks();
