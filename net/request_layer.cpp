/*
 * Sends the program's requests and routes their answers back to the records that asked for them. A
 * caller creates a handle, passes it to one of the send functions, and the record behind it gets a
 * fresh request id and is registered with the listener under that id. Resource requests travel
 * through ResMan, plain page fetches and uploads through CSimpleRequest. Callbacks carry the
 * request id, by which the listener finds the record, stores the result and posts an event through
 * the installed hooks. InitRequestLayer must run before any send.
 */
#include "net/request_layer.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>

#include "core/global_locks.h"
#include "core/hook_points.h"
#include "core/settings.h"
#include "net/request_ids.h"
#include "net/url_downloader.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"

namespace {

// OnRequestEnded compares the final status with this value to decide whether to call TryGoOnline.
constexpr LONG kDownloadFailure = static_cast<LONG>(0x800C0008);

RequestLayerHooks g_hooks;
const CHookPointDeclaration g_hookPoint("request layer: events and group user id", [] {
  return g_hooks.postEvent && g_hooks.cancelEvents && g_hooks.postHLEvent && g_hooks.groupUserId;
});
// Owns the records. The listener holds plain pointers to them by request id, so a record has to be
// unregistered before it is erased here.
std::map<LONG, std::unique_ptr<CRequestRecord>> g_handles;
LONG g_handleCounter = 0;
boost::shared_ptr<CConnectionListener> g_listener;
std::unique_ptr<ResMan> g_resMan;
// The first carries the village and test pages, the second the screenshot uploads.
std::unique_ptr<CSimpleRequest> g_simple[2];
LONGLONG g_serverTime = 0;
LONGLONG g_serverTimeDifference = 0;  // the local clock's lead over the server's, ms
// Advanced by download threads, read by the user-interface thread's stall checks.
std::atomic<LONGLONG> g_replyNotifications{0};

CCriticalSection& RequestLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kRequests); }

// Without a hook the event is dropped silently, so the layer also runs with no event manager
// attached.
void Post(LONG code) {
  if (g_hooks.postEvent) g_hooks.postEvent(code);
}
void CancelWaiting(LONG code) {
  if (g_hooks.cancelEvents) g_hooks.cancelEvents(code);
}
void PostHL(LONG id, const std::vector<std::pair<std::wstring, LONG>>& params = {}) {
  if (g_hooks.postHLEvent) g_hooks.postHLEvent(id, params);
}

// Must agree with the send functions: CancelTransfer uses it to pick the manager, and a kind
// missing here would have its cancel sent to ResMan instead.
bool TravelsBySimpleRequest(RequestKind kind) {
  return kind == RK_Village || kind == RK_TestPage || kind == RK_ScreenshotUpload;
}

void CancelTransfer(const CRequestRecord& record) {
  const LONG id = record.RequestId();
  if (TravelsBySimpleRequest(record.Kind())) {
    // The record doesn't say which of the two managers took it, so both are asked to cancel the
    // id.
    for (auto& simple : g_simple)
      if (simple) simple->Cancel(id);
  } else if (g_resMan) {
    g_resMan->CancelRequest(id, false);
  }
}

// Gives 0 in a private session and -1 otherwise; the ResMan sends pass it as their identify
// argument.
LONG PrivateFlag() { return CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) == 1.0f ? 0 : -1; }

// Low and High split a 64-bit value into the two halves the request calls take: 0x0000000100000002
// gives Low 2 and High 1. Going through the unsigned type keeps the shift free of sign bits.
LONG Low(LONGLONG v) { return static_cast<LONG>(static_cast<ULONGLONG>(v) & 0xffffffffu); }
LONG High(LONGLONG v) { return static_cast<LONG>(static_cast<ULONGLONG>(v) >> 32); }

// Gives the record its id and registers it before the caller starts the transfer, so that even an
// immediate callback finds the record. It uses g_listener unchecked. Callers that test only
// g_resMan rely on Init creating the listener first and Shutdown dropping it last.
LONG StartSend(CRequestRecord& record) {
  const LONG id = NextRequestId();
  record.SetRequestId(id);
  g_listener->Register(&record, id);
  record.MarkSent();
  return id;
}

bool SendSimple(LONG handle, RequestKind kind, const std::wstring& url, LONG* sentId) {
  CRequestRecord* record = FindRequestRecord(handle);
  if (!record || !g_simple[0] || !g_listener) return false;
  record->SetKind(kind);
  const LONG id = StartSend(*record);
  *sentId = g_simple[0]->Send(id, url.c_str(), nullptr, 0, nullptr);
  // The start counts as successful when the manager answers with the very id it was given.
  return *sentId == id;
}

}  // namespace

// Sends a city or template city request, or answers it from the cache alone. A missing record, a
// missing ResMan or another kind gives false with no event, whereas a non-zero status from ResMan
// also posts the connection error of that kind.
bool SendResourceRequest(LONG handle, RequestKind kind, const std::wstring& address, const std::wstring& key,
                         LONG param1, LONG param2, const BYTE* body, ULONG bodyLength, LONG typeValue1,
                         LONG typeValue2, LONGLONG extraValue, bool cacheOnly, LONG* status,
                         LONG timeoutSeconds) {
  CRequestRecord* record = FindRequestRecord(handle);
  if (!record || !g_resMan || (kind != RK_City && kind != RK_TemplateCity)) return false;
  record->SetKind(kind);
  record->BuildTypeList(typeValue1, typeValue2);
  record->SetRequestData(address, key, param1, param2, body, bodyLength);
  const LONG identify = PrivateFlag();
  const LONG id = StartSend(*record);
  LONG localStatus = 0;
  // ResMan needs somewhere to write its status even when the caller passed null, as the result
  // below is judged by it.
  LONG* out = status ? status : &localStatus;
  *out = 0;
  const std::vector<ResRequestItem> items = record->ResManTypeList();
  if (cacheOnly) {
    g_resMan->ServeFromCache(id, key, param1, param2, items, out);
  } else {
    const CVekSettings* settings = CVekSettings::GetInstance();
    const LONGLONG ruid = settings->GetValue64(VS_RUID);
    // The timeout is stored under the request id, so it is set before the request that it applies
    // to.
    g_resMan->SetRequestTimeout(id, timeoutSeconds);
    g_resMan->RequestResources(id, address, key, record->Sequence(), param1, param2, items, identify,
                               settings->GetValue64(VS_BrowserID), Low(ruid), High(ruid),
                               settings->GetValue64(VS_SessionID), record->Body().data(),
                               static_cast<ULONG>(record->Body().size()), extraValue, out);
  }
  if (*out == 0) return true;
  Post(kind == RK_City ? RLE_CityConnectionError : RLE_TemplateCityConnectionError);
  return false;
}

// Posts statistics for a city already loaded: address, key and parameters come from the city's
// record, while the new record holds the body and the request id. The result is the city's next
// sequence number, returned even when ResMan refuses the request; 0 means that a record or ResMan
// was missing.
LONG SendStatsPost(LONG cityHandle, LONG newHandle, const BYTE* body, ULONG bodyLength, LONGLONG extraValue) {
  CRequestRecord* city = FindRequestRecord(cityHandle);
  CRequestRecord* record = FindRequestRecord(newHandle);
  if (!city || !record || !g_resMan) {
    Post(RLE_PostStatsFailed);
    return 0;
  }
  record->SetKind(RK_StatsPost);
  record->SetStatsTypeList();
  record->SetRequestData(city->Address(), city->Key(), city->Param1(), city->Param2(), body, bodyLength);
  const LONG sequence = city->NextSequence();
  const LONG identify = PrivateFlag();
  const LONG id = StartSend(*record);
  const CVekSettings* settings = CVekSettings::GetInstance();
  // The group user id goes where the other requests put the low half of VS_RUID, with 0 as the
  // high half. Without the hook it is 0.
  const LONG userId = g_hooks.groupUserId ? g_hooks.groupUserId() : 0;
  LONG status = 0;
  g_resMan->RequestResources(id, city->Address(), city->Key(), sequence, city->Param1(), city->Param2(),
                             record->ResManTypeList(), identify, settings->GetValue64(VS_BrowserID), userId, 0,
                             settings->GetValue64(VS_SessionID), record->Body().data(),
                             static_cast<ULONG>(record->Body().size()), extraValue, &status);
  if (status != 0) Post(RLE_PostStatsFailed);
  return sequence;
}

bool SendDataRequest(LONG handle, const std::wstring& address, LONG param1, LONG param2, LONG sequence,
                     const BYTE* body, ULONG bodyLength, LONGLONG extraValue) {
  CRequestRecord* record = FindRequestRecord(handle);
  if (!record || !g_resMan) return false;
  record->SetKind(RK_Data);
  // The record gets no copy of the body; the caller's bytes go straight to ResMan below. A failure
  // is told by the return value alone, with no event.
  record->SetRequestData(address, L"", param1, param2, nullptr, 0);
  const LONG identify = PrivateFlag();
  const LONG id = StartSend(*record);
  const CVekSettings* settings = CVekSettings::GetInstance();
  const LONGLONG ruid = settings->GetValue64(VS_RUID);
  LONG status = 0;
  g_resMan->SendUncachedRequest(id, address, sequence, param1, param2, identify, settings->GetValue64(VS_BrowserID),
                                Low(ruid), High(ruid), settings->GetValue64(VS_SessionID), body, bodyLength,
                                extraValue, &status);
  return status == 0;
}

bool SendVillageRequest(LONG handle, const std::wstring& url) {
  // The village page is awaited whatever the start reported.
  LONG sent = 0;
  if (!FindRequestRecord(handle) || !g_simple[0]) return false;
  SendSimple(handle, RK_Village, url, &sent);
  return true;
}

// True means only that the request started. Whether the page answered comes later as an event from
// OnSimpleConnectionStarted.
bool SendTestPageRequest(LONG handle, const std::wstring& url) {
  LONG sent = 0;
  return SendSimple(handle, RK_TestPage, url, &sent);
}

LONG SendScreenshotUpload(LONG handle, const std::wstring& url, const std::wstring& filePath) {
  CRequestRecord* record = FindRequestRecord(handle);
  if (url.empty() || filePath.empty() || !record || !g_simple[1] || !g_listener) return -1;
  // Opening at the end makes tellg report the file's size.
  std::ifstream file(plat::WideToUtf8(filePath), std::ios::binary | std::ios::ate);
  if (!file) return -1;
  const std::streamoff length = file.tellg();
  // Refuses empty files and a failed tellg, which gives -1. The upper bound leaves room for the
  // extra byte: the largest accepted length, 0x7ffffffe, makes a block of 0x7fffffff bytes.
  if (length <= 0 || length >= 0x7fffffff) return -1;
  std::vector<BYTE> block(static_cast<size_t>(length) + 1, 0);  // the service expects the trailing zero
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(block.data()), length)) return -1;
  // The record is touched only once the file has been read, so each failure above leaves it as it
  // was.
  record->SetKind(RK_ScreenshotUpload);
  const LONG id = StartSend(*record);
  g_simple[1]->Send(id, url.c_str(), block.data(), static_cast<ULONG>(block.size()), nullptr);
  return id;
}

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
  // Read before the move below, which leaves the pointer empty.
  const LONGLONG serverTime = reply ? reply->checkpointTime : 0;
  // When the record doesn't accept the reply, no event is posted and the clock values stay as they
  // were.
  if (!record->SetReply(std::move(reply))) return;
  switch (record->Kind()) {
    case RK_City: Post(RLE_CityReplyResourceSummary); break;
    case RK_TemplateCity: Post(RLE_TemplateCityReplyResourceSummary); break;
    case RK_Universe:
      g_serverTime = serverTime;
      // Local time 10,000 against server time 9,400 gives a lead of 600 ms. A reply without a time
      // sets g_serverTime to 0 but keeps the last known difference.
      if (serverTime != 0) g_serverTimeDifference = plat::WallMilliseconds() - serverTime;
      Post(RLE_UniverseReplyResourceSummary);
      break;
    default: break;
  }
}

// Counts notifications, not bytes; it is atomic because downloads report from their own threads.
void CConnectionListener::OnBytesReceived(LONG, ULONG) { ++g_replyNotifications; }

void CConnectionListener::OnResource(LONG requestId, std::unique_ptr<ResourceCPS> resource, bool fromCache) {
  if (!resource) return;
  // For an id no longer registered, the resource is freed on return.
  if (CRequestRecord* record = Find(requestId)) record->AddResourceObject(std::move(resource), fromCache);
}

void CConnectionListener::OnRequestEnded(LONG requestId, bool, LONG httpStatus, LONG status) {
  CancelWaiting(RLE_TimerInDelayUpdateOnDataCheck);
  if (status == kDownloadFailure) TryGoOnline(false);
  CSingleLock lock(&RequestLock(), TRUE);
  CRequestRecord* record = Find(requestId);
  // A record that was sent again is still found under its earlier id. Comparing the ids keeps the
  // end of the old request from marking the new one as ended.
  if (record && record->RequestId() == requestId) {
    record->MarkEnded(httpStatus, status);
    // Released before the hook is called, so the hook's code doesn't run under this lock.
    lock.Unlock();
    CancelWaiting(RLE_TimerInDelayUpdateOnDataCheck);
  }
}

// Reacts to the response code by kind. The village event is posted for every code, the test page
// counts as responding only on 200, and an upload reports just its failure here, its completion
// being told by OnSimpleConnectionCompleted.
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
  // The result is stored before the event is posted, so whoever handles the event finds it in the
  // record.
  record->SetResult(responseCode, result, std::move(body), length);
  if (record->Kind() == RK_ScreenshotUpload) PostHL(RLH_PostScreenShotResponding);
}

void CConnectionListener::OnSimpleConnectionProgress(LONG requestId, ULONG, ULONG, ULONG statusCode,
                                                     const wchar_t*) {
  // Posted without looking up a record, so progress is reported even for an id that is no longer
  // registered.
  PostHL(RLH_SimpleRequestOnProgress, {{L"RequestID", requestId}, {L"Code", static_cast<LONG>(statusCode)}});
}

void InitRequestLayer() {
  // The listener comes first because ResMan and both simple managers are built with pointers
  // obtained from it.
  g_listener = boost::shared_ptr<CConnectionListener>(new CConnectionListener());
  g_resMan = std::make_unique<ResMan>(g_listener->GetResListenerPtr());
  for (auto& simple : g_simple) simple = std::make_unique<CSimpleRequest>(g_listener->GetFeedbackPtr());
  CancelAllPendingRequests();
}

void ShutdownRequestLayer() {
  // The transports go first, since their callbacks reach the records through the listener, which
  // is dropped last.
  g_resMan.reset();
  for (auto& simple : g_simple) simple.reset();
  {
    CSingleLock lock(&RequestLock(), TRUE);
    g_handles.clear();
  }
  // Handles start at 1 again after a restart, so one kept from before could name a new record.
  // Request ids are not reset and keep counting.
  g_handleCounter = 0;
  g_listener.reset();
  g_serverTime = 0;  // a layer started again has heard no server yet
  g_serverTimeDifference = 0;
}

// Handles begin at 1, which leaves 0 free to mean failure. The record pointer given back stays
// valid until the handle is closed with deletion or the layer shuts down.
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

// Cancels the transfer in either case. With deleteRecord false the record and its handle stay
// usable; an unknown handle gives false.
bool CloseRequestHandle(LONG handle, bool deleteRecord) {
  CRequestRecord* record = FindRequestRecord(handle);
  if (!record) return false;
  CancelTransfer(*record);
  if (deleteRecord) {
    // Comes before the erase because the listener's pointer doesn't own the record; a late
    // callback for this id then finds nothing.
    if (g_listener) g_listener->Unregister(record->RequestId());
    g_handles.erase(handle);
  }
  return true;
}

// Stops the transfers but keeps the records, so the handles remain valid.
void CancelAllPendingRequests() {
  for (auto& [handle, record] : g_handles) CancelTransfer(*record);
}

CConnectionListener* GetConnectionListener() { return g_listener.get(); }
ResMan* GetRequestResMan() { return g_resMan.get(); }
// Null for an index other than 0 or 1, and also while the layer is not initialised.
CSimpleRequest* GetSimpleRequest(int which) { return which == 0 || which == 1 ? g_simple[which].get() : nullptr; }
LONGLONG GetLastServerTime() { return g_serverTime; }
LONGLONG GetServerTimeDifference() { return g_serverTimeDifference; }
LONGLONG GetReplyNotificationCount() { return g_replyNotifications; }
void ResetReplyNotificationCount() { g_replyNotifications = 0; }
