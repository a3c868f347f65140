// The numbered request handles of the program and the one connection listener that files every
// answer of both transports (the resource manager and the two simple-request managers) in the
// record of its request. The events it raises belong to a later library, so they leave through
// hooks that the controller installs.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/request_record.h"
#include "net/res_man.h"
#include "net/simple_request.h"

// Low-level event codes raised by the request layer.
enum RequestLayerEvent : LONG {
  RLE_UniverseReplyResourceSummary = 5,
  RLE_CityReplyResourceSummary = 12,
  RLE_CityConnectionError = 14,
  RLE_VillageResponce = 21,
  RLE_TemplateCityReplyResourceSummary = 28,
  RLE_TemplateCityConnectionError = 30,
  RLE_TimerInDelayUpdateOnDataCheck = 43,
  RLE_PostStatsFailed = 69,
  RLE_RespondingTestStartupWebPage = 89,
  RLE_CannotConnectTestStartupWebPage = 90,
};

// High-level event ids raised by the request layer.
enum RequestLayerHLEvent : LONG {
  RLH_PostScreenShotResponding = 158,
  RLH_PostScreenShotFailed = 159,
  RLH_SimpleRequestOnProgress = 161,
};

struct RequestLayerHooks {
  // Value 0, no timer, not queued again while one of the code waits.
  std::function<void(LONG code)> postEvent;
  std::function<void(LONG code)> cancelEvents;
  std::function<void(LONG id, const std::vector<std::pair<std::wstring, LONG>>& params)> postHLEvent;
  // The user id that the group connection holds (0 when none is known).
  std::function<LONG()> groupUserId;
};
void SetRequestLayerHooks(RequestLayerHooks hooks);

class CConnectionListener : public ResRequestListener,
                            public CSimpleRequestListenerFeedBack,
                            public boost::enable_shared_from_this<CConnectionListener> {
public:
  void Register(CRequestRecord* record, LONG requestId);
  void Unregister(LONG requestId);
  bool IsRegistered(LONG requestId) const { return m_records.count(requestId) != 0; }

  void OnReplyObject(LONG requestId, std::unique_ptr<ResourceReplyCPS> reply) override;
  void OnBytesReceived(LONG requestId, ULONG byteCount) override;
  void OnResource(LONG requestId, std::unique_ptr<ResourceCPS> resource, bool fromCache) override;
  void OnRequestEnded(LONG requestId, bool cacheHasEntries, LONG httpStatus, LONG status) override;
  boost::shared_ptr<ResRequestListener> GetResListenerPtr() override { return shared_from_this(); }
  boost::shared_ptr<CSimpleRequestListenerFeedBack> GetFeedbackPtr() override { return shared_from_this(); }

  void OnSimpleConnectionStarted(LONG requestId, LONG responseCode) override;
  void OnSimpleConnectionCompleted(LONG requestId, LONG responseCode, HRESULT result, std::unique_ptr<BYTE[]> body,
                                   ULONG length) override;
  void OnSimpleConnectionProgress(LONG requestId, ULONG progress, ULONG progressMax, ULONG statusCode,
                                  const wchar_t* statusText) override;

private:
  CRequestRecord* Find(LONG requestId) const;

  std::map<LONG, CRequestRecord*> m_records;  // not owned
};

void InitRequestLayer();
void ShutdownRequestLayer();
LONG CreateRequestHandle(CRequestRecord** record);
CRequestRecord* FindRequestRecord(LONG handle);
bool CloseRequestHandle(LONG handle, bool deleteRecord);
void CancelAllPendingRequests();

// The send operations; each fails for an unknown handle without changing anything.
// `timeoutSeconds` (above 0) bounds the whole transfer of a request sent to the server.
bool SendResourceRequest(LONG handle, RequestKind kind, const std::wstring& address, const std::wstring& key,
                         LONG param1, LONG param2, const BYTE* body, ULONG bodyLength, LONG typeValue1,
                         LONG typeValue2, LONGLONG extraValue, bool cacheOnly, LONG* status,
                         LONG timeoutSeconds = 0);
// The sequence number used, or 0.
LONG SendStatsPost(LONG cityHandle, LONG newHandle, const BYTE* body, ULONG bodyLength, LONGLONG extraValue);
bool SendDataRequest(LONG handle, const std::wstring& address, LONG param1, LONG param2, LONG sequence,
                     const BYTE* body, ULONG bodyLength, LONGLONG extraValue);
bool SendVillageRequest(LONG handle, const std::wstring& url);
bool SendTestPageRequest(LONG handle, const std::wstring& url);
// Posts the file followed by one zero byte; the request id, or -1 (nothing sent) when the file
// is missing, unreadable or empty.
LONG SendScreenshotUpload(LONG handle, const std::wstring& url, const std::wstring& filePath);

// The layer's program-wide objects; null before InitRequestLayer and after shut-down.
CConnectionListener* GetConnectionListener();
ResMan* GetRequestResMan();
CSimpleRequest* GetSimpleRequest(int which);  // 0 or 1
// The server time of the last universe reply and the count of reply notifications.
LONGLONG GetLastServerTime();
// The local clock's lead over the server's at that reply (ms), 0 until a reply carried a time.
LONGLONG GetServerTimeDifference();
LONGLONG GetReplyNotificationCount();
void ResetReplyNotificationCount();
