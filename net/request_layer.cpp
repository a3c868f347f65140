#include "net/request_layer.h"

#include <memory>

#include "core/global_locks.h"
#include "net/url_downloader.h"

namespace {

constexpr LONG kDownloadFailure = static_cast<LONG>(0x800C0008);

RequestLayerHooks g_hooks;
std::map<LONG, std::unique_ptr<CRequestRecord>> g_handles;
LONG g_handleCounter = 0;
boost::shared_ptr<CConnectionListener> g_listener;
std::unique_ptr<ResMan> g_resMan;
std::unique_ptr<CSimpleRequest> g_simple[2];
LONGLONG g_serverTime = 0;
LONGLONG g_replyNotifications = 0;

CCriticalSection& RequestLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kRequests); }

void Post(LONG code) {
  if (g_hooks.postEvent) g_hooks.postEvent(code);
}
void CancelWaiting(LONG code) {
  if (g_hooks.cancelEvents) g_hooks.cancelEvents(code);
}
void PostHL(LONG id, const std::vector<std::pair<std::wstring, LONG>>& params = {}) {
  if (g_hooks.postHLEvent) g_hooks.postHLEvent(id, params);
}

bool TravelsBySimpleRequest(RequestKind kind) {
  return kind == RK_Village || kind == RK_TestPage || kind == RK_ScreenshotUpload;
}

void CancelTransfer(const CRequestRecord& record) {
  const LONG id = record.RequestId();
  if (TravelsBySimpleRequest(record.Kind())) {
    for (auto& simple : g_simple)
      if (simple) simple->Cancel(id);
  } else if (g_resMan) {
    g_resMan->CancelRequest(id, false);
  }
}

}  // namespace

void SetRequestLayerHooks(RequestLayerHooks hooks) { g_hooks = std::move(hooks); }

CRequestRecord* CConnectionListener::Find(LONG requestId) const {
  auto it = m_records.find(requestId);
  return it == m_records.end() ? nullptr : it->second;
}

void CConnectionListener::Register(CRequestRecord* record, LONG requestId) {
  if (IsRegistered(requestId)) Unregister(requestId);
  m_records[requestId] = record;
}

void CConnectionListener::Unregister(LONG requestId) {
  CSingleLock lock(&RequestLock(), TRUE);
  m_records.erase(requestId);
}

void CConnectionListener::OnReplyObject(LONG requestId, std::unique_ptr<ResourceReplyCPS> reply) {
  CRequestRecord* record = Find(requestId);
  if (!record) return;
  const LONGLONG serverTime = reply ? reply->checkpointTime : 0;
  if (!record->SetReply(std::move(reply))) return;
  switch (record->Kind()) {
    case RK_City: Post(RLE_CityReplyResourceSummary); break;
    case RK_TemplateCity: Post(RLE_TemplateCityReplyResourceSummary); break;
    case RK_Universe:
      g_serverTime = serverTime;
      Post(RLE_UniverseReplyResourceSummary);
      break;
    default: break;
  }
}

void CConnectionListener::OnBytesReceived(LONG, ULONG) { ++g_replyNotifications; }

void CConnectionListener::OnResource(LONG requestId, std::unique_ptr<ResourceCPS> resource, bool fromCache) {
  if (!resource) return;
  if (CRequestRecord* record = Find(requestId)) record->AddResourceObject(std::move(resource), fromCache);
}

void CConnectionListener::OnRequestEnded(LONG requestId, bool, LONG httpStatus, LONG status) {
  CancelWaiting(RLE_TimerInDelayUpdateOnDataCheck);
  if (status == kDownloadFailure) TryGoOnline(false);
  CSingleLock lock(&RequestLock(), TRUE);
  CRequestRecord* record = Find(requestId);
  if (record && record->RequestId() == requestId) {
    record->MarkEnded(httpStatus, status);
    lock.Unlock();
    CancelWaiting(RLE_TimerInDelayUpdateOnDataCheck);
  }
}

void CConnectionListener::OnSimpleConnectionStarted(LONG requestId, LONG responseCode) {
  CRequestRecord* record = Find(requestId);
  if (!record) return;
  record->SetResponseCode(responseCode);
  switch (record->Kind()) {
    case RK_Village: Post(RLE_VillageResponce); break;
    case RK_TestPage:
      Post(responseCode == 200 ? RLE_RespondingTestStartupWebPage : RLE_CannotConnectTestStartupWebPage);
      break;
    case RK_ScreenshotUpload:
      if (responseCode != 200) PostHL(RLH_PostScreenShotFailed);
      break;
    default: break;
  }
}

void CConnectionListener::OnSimpleConnectionCompleted(LONG requestId, LONG responseCode, HRESULT result,
                                                      std::unique_ptr<BYTE[]> body, ULONG length) {
  CRequestRecord* record = Find(requestId);
  if (!record) return;  // the body is freed on leaving
  record->SetResult(responseCode, result, std::move(body), length);
  if (record->Kind() == RK_ScreenshotUpload) PostHL(RLH_PostScreenShotResponding);
}

void CConnectionListener::OnSimpleConnectionProgress(LONG requestId, ULONG, ULONG, ULONG statusCode,
                                                     const wchar_t*) {
  PostHL(RLH_SimpleRequestOnProgress, {{L"RequestID", requestId}, {L"Code", static_cast<LONG>(statusCode)}});
}

void InitRequestLayer() {
  g_listener = boost::shared_ptr<CConnectionListener>(new CConnectionListener());
  g_resMan = std::make_unique<ResMan>(g_listener->GetResListenerPtr());
  for (auto& simple : g_simple) simple = std::make_unique<CSimpleRequest>(g_listener->GetFeedbackPtr());
  CancelAllPendingRequests();
}

void ShutdownRequestLayer() {
  g_resMan.reset();
  for (auto& simple : g_simple) simple.reset();
  {
    CSingleLock lock(&RequestLock(), TRUE);
    g_handles.clear();
  }
  g_handleCounter = 0;
  g_listener.reset();
}

LONG CreateRequestHandle(CRequestRecord** record) {
  const LONG handle = ++g_handleCounter;
  auto [it, inserted] = g_handles.emplace(handle, std::make_unique<CRequestRecord>());
  if (!inserted) return 0;
  if (record) *record = it->second.get();
  return handle;
}

CRequestRecord* FindRequestRecord(LONG handle) {
  auto it = g_handles.find(handle);
  return it == g_handles.end() ? nullptr : it->second.get();
}

bool CloseRequestHandle(LONG handle, bool deleteRecord) {
  CRequestRecord* record = FindRequestRecord(handle);
  if (!record) return false;
  CancelTransfer(*record);
  if (deleteRecord) {
    if (g_listener) g_listener->Unregister(record->RequestId());
    g_handles.erase(handle);
  }
  return true;
}

void CancelAllPendingRequests() {
  for (auto& [handle, record] : g_handles) CancelTransfer(*record);
}

CConnectionListener* GetConnectionListener() { return g_listener.get(); }
ResMan* GetRequestResMan() { return g_resMan.get(); }
CSimpleRequest* GetSimpleRequest(int which) { return which == 0 || which == 1 ? g_simple[which].get() : nullptr; }
LONGLONG GetLastServerTime() { return g_serverTime; }
LONGLONG GetReplyNotificationCount() { return g_replyNotifications; }
void ResetReplyNotificationCount() { g_replyNotifications = 0; }
