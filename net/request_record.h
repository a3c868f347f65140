// One numbered request of the request layer: what was asked, how it travels and what came back.
// The loading code of the city reads the queues, the reply and the raw result from its own
// threads, so each of those has its own lock; everything else belongs to the thread that sends.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/request_status.h"
#include "net/res_man.h"
#include "net/resource_types.h"
#include "platform/base/base.h"
#include "platform/thread/sync.h"
#include "serialization/resource_messages.h"

enum RequestKind : LONG {
  RK_Universe = 0,
  RK_City = 1,
  RK_Village = 2,
  RK_TemplateCity = 3,
  RK_Data = 4,
  RK_StatsPost = 5,
  RK_TestPage = 6,
  RK_ScreenshotUpload = 7,
  RK_None = 8,
};

// One asked-for resource type. The two values travel only in the request record; the resource
// manager's own item carries the type and the timestamp.
struct RequestTypeItem {
  LONG type = 0;
  LONG value1 = 0;
  LONG value2 = 0;
  LONGLONG timestamp = 0;  // 0: the cache decides
};

class CRequestRecord final : public IRequestStatus {
public:
  static constexpr LONG kSentMark = 8;

  CRequestRecord() = default;
  ~CRequestRecord() { Reset(); }
  CRequestRecord(const CRequestRecord&) = delete;
  CRequestRecord& operator=(const CRequestRecord&) = delete;

  // The listener ends a request on its own thread; the ending is published after its status.
  bool IsDone() const override { return m_done.load(std::memory_order_acquire); }
  LONG GetStatus() const override { return m_status; }

  void SetKind(RequestKind kind);
  void MarkSent() { m_progressMark = kSentMark; }
  void SetRequestData(const std::wstring& address, const std::wstring& key, LONG param1, LONG param2,
                      const BYTE* body, ULONG bodyLength);
  // The list of a city or template-city request; the last item carries the two values.
  void BuildTypeList(LONG value1, LONG value2);
  void SetStatsTypeList();
  std::vector<ResRequestItem> ResManTypeList() const;

  // Takes the object; one of no known type is deleted.
  void AddResourceObject(std::unique_ptr<ResourceCPS> object, bool fromCache);
  // The oldest object of a type index 0 to 57; null when none waits.
  std::unique_ptr<ResourceCPS> TakeResourceObject(ResourceType type);
  LONG NewObjectCount(ResourceType type) const;
  // How many objects of the type wait in its queue, and how many have arrived in all (from the
  // cache or the network).
  std::size_t QueuedObjectCount(ResourceType type) const;
  LONG ArrivedObjectCount(ResourceType type) const;

  // Keeps the reply unless, for a city, template-city or statistics request, its parameters
  // differ from the request's; a refused or null reply leaves no reply kept.
  bool SetReply(std::unique_ptr<ResourceReplyCPS> reply);
  bool HasReply();
  // Runs `read` on the kept reply (null if none) under the reply's lock.
  template <class F>
  void WithReply(F&& read) {
    CSingleLock lock(&m_replyLock, TRUE);
    read(m_reply.get());
  }

  void SetResult(LONG httpStatus, LONG status, std::unique_ptr<BYTE[]> block, ULONG length);
  // Hands over a raw result not yet read; false (and nothing) when none waits.
  bool TakeResult(std::unique_ptr<BYTE[]>& block, ULONG& length);

  // The end reported by the resource manager.
  void MarkEnded(LONG httpStatus, LONG status);
  void Reset();

  RequestKind Kind() const { return m_kind; }
  LONG ProgressMark() const { return m_progressMark; }
  const std::wstring& Address() const { return m_address; }
  const std::wstring& Key() const { return m_key; }
  LONG Param1() const { return m_param1; }
  LONG Param2() const { return m_param2; }
  const std::vector<BYTE>& Body() const { return m_body; }
  const std::vector<RequestTypeItem>& TypeList() const { return m_typeList; }
  LONG Sequence() const { return m_sequence; }
  LONG NextSequence() { return ++m_sequence; }
  LONG RequestId() const { return m_requestId; }
  void SetRequestId(LONG id) { m_requestId = id; }
  LONG HttpStatus() const { return m_httpStatus; }
  LONG ResponseCode() const { return m_responseCode; }
  void SetResponseCode(LONG code) { m_responseCode = code; }

private:
  struct Queue {
    mutable CCriticalSection lock;
    std::deque<std::unique_ptr<ResourceCPS>> objects;
    LONG arrived = 0;
  };

  std::wstring m_address;
  std::wstring m_key;
  LONG m_param1 = 0;
  LONG m_param2 = 0;
  std::vector<BYTE> m_body;
  std::vector<RequestTypeItem> m_typeList;
  LONG m_progressMark = RK_None;
  RequestKind m_kind = RK_None;
  std::atomic<bool> m_done{false};
  LONG m_sequence = 1;
  LONG m_requestId = 0;
  LONG m_status = 0;
  LONG m_httpStatus = 0;
  LONG m_responseCode = 0;
  std::array<Queue, ResourceTypeCount> m_queues;
  std::array<LONG, ResourceTypeCount> m_newCounts{};
  CCriticalSection m_replyLock;
  std::unique_ptr<ResourceReplyCPS> m_reply;
  CCriticalSection m_resultLock;
  bool m_resultReady = false;
  std::unique_ptr<BYTE[]> m_result;
  ULONG m_resultLength = 0;
};
