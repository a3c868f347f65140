/*
 * Keeps what one request asked for and files what comes back: objects in one queue per resource
 * type, one reply and one raw result block. Adding and taking go through the same lock for each of
 * these, and ownership moves with the hand-over, so an object or block is given out once. The done
 * flag is set after the status and any result, so a thread that sees it can read both. Reset
 * returns the record to its idle state for another use and also runs on destruction.
 */
#include "net/request_record.h"

#include "core/settings.h"

// Clears the done flag for a new round. The status, reply and result of an earlier round stay
// until they are overwritten or Reset runs.
void CRequestRecord::SetKind(RequestKind kind) {
  m_progressMark = kind;
  m_kind = kind;
  m_done = false;
}

void CRequestRecord::SetRequestData(const std::wstring& address, const std::wstring& key, LONG param1,
                                    LONG param2, const BYTE* body, ULONG bodyLength) {
  m_address = address;
  m_key = key;
  m_param1 = param1;
  m_param2 = param2;
  if (body && bodyLength)
    m_body.assign(body, body + bodyLength);
  else
    m_body.clear();
}

// Gives 19 items when graphics are supported and 15 when not; the closing 1001 item is the one
// that carries the two values.
void CRequestRecord::BuildTypeList(LONG value1, LONG value2) {
  std::vector<LONG> codes = {2003, 2004, 2005, 2006, 1, 2, 3, 4, 5, 10001, 1};
  if (CVekSettings::GetInstance()->IsGraphicsSupported()) codes.insert(codes.end(), {10000, 10003, 10004, 10002});
  codes.push_back(10005);
  codes.push_back(GetResourceTypeCode(48));
  codes.push_back(GetResourceTypeCode(49));
  m_typeList.clear();
  for (LONG code : codes) m_typeList.push_back({code, 0, 0, 0});
  m_typeList.push_back({1001, value1, value2, 0});
}

void CRequestRecord::SetStatsTypeList() { m_typeList.assign(1, RequestTypeItem{5, 0, 0, 0}); }

std::vector<ResRequestItem> CRequestRecord::ResManTypeList() const {
  std::vector<ResRequestItem> items;
  items.reserve(m_typeList.size());
  for (const RequestTypeItem& item : m_typeList) items.push_back({item.type, item.timestamp});
  return items;
}

void CRequestRecord::AddResourceObject(std::unique_ptr<ResourceCPS> object, bool fromCache) {
  if (!object) return;
  const ResourceType type = FindResourceTypeByCode(object->type);
  if (type < 0 || type >= ResourceTypeCount) return;  // deleted on leaving
  Queue& queue = m_queues[type];
  CSingleLock lock(&queue.lock, TRUE);
  queue.objects.push_back(std::move(object));
  ++queue.arrived;
  // Cached objects count as arrived but not as new: two from the cache and one from the network
  // give 3 arrived and 1 new.
  if (!fromCache) ++m_newCounts[type];
}

// Taking an object shortens the queue but leaves the arrived and new counts as they are.
std::unique_ptr<ResourceCPS> CRequestRecord::TakeResourceObject(ResourceType type) {
  if (type < 0 || type >= ResourceTypeCount) return nullptr;
  Queue& queue = m_queues[type];
  CSingleLock lock(&queue.lock, TRUE);
  if (queue.objects.empty()) return nullptr;
  std::unique_ptr<ResourceCPS> object = std::move(queue.objects.front());
  queue.objects.pop_front();
  return object;
}

LONG CRequestRecord::NewObjectCount(ResourceType type) const {
  return type >= 0 && type < ResourceTypeCount ? m_newCounts[type] : 0;
}

std::size_t CRequestRecord::QueuedObjectCount(ResourceType type) const {
  if (type < 0 || type >= ResourceTypeCount) return 0;
  const Queue& queue = m_queues[type];
  CSingleLock lock(&queue.lock, TRUE);
  return queue.objects.size();
}

LONG CRequestRecord::ArrivedObjectCount(ResourceType type) const {
  if (type < 0 || type >= ResourceTypeCount) return 0;
  const Queue& queue = m_queues[type];
  CSingleLock lock(&queue.lock, TRUE);
  return queue.arrived;
}

bool CRequestRecord::SetReply(std::unique_ptr<ResourceReplyCPS> reply) {
  CSingleLock lock(&m_replyLock, TRUE);
  // The old reply goes before the checks, so a refused one cannot leave an earlier answer in
  // place.
  m_reply.reset();
  if (!reply) return false;
  const bool paramsBound = m_kind == RK_City || m_kind == RK_TemplateCity || m_kind == RK_StatsPost;
  // A city request with parameters 3 and 1 refuses a reply for cache set 3 in language 2.
  if (paramsBound && (reply->cacheSet != m_param1 || reply->language != m_param2)) return false;
  m_reply = std::move(reply);
  return true;
}

bool CRequestRecord::HasReply() {
  CSingleLock lock(&m_replyLock, TRUE);
  return m_reply != nullptr;
}

void CRequestRecord::SetResult(LONG httpStatus, LONG status, std::unique_ptr<BYTE[]> block, ULONG length) {
  m_httpStatus = httpStatus;
  m_status = status;
  {
    CSingleLock lock(&m_resultLock, TRUE);
    m_result = std::move(block);
    // A null block still counts as a result: TakeResult then returns true once, with no block and
    // length 0.
    m_resultLength = m_result ? length : 0;
    m_resultReady = true;
  }
  m_done.store(true, std::memory_order_release);
}

bool CRequestRecord::TakeResult(std::unique_ptr<BYTE[]>& block, ULONG& length) {
  CSingleLock lock(&m_resultLock, TRUE);
  if (!m_resultReady) return false;
  block = std::move(m_result);
  length = m_resultLength;
  m_resultLength = 0;
  m_resultReady = false;
  return true;
}

// Ends the request without making a raw result ready, unlike SetResult.
void CRequestRecord::MarkEnded(LONG httpStatus, LONG status) {
  m_httpStatus = httpStatus;
  m_status = status;
  m_done.store(true, std::memory_order_release);
}

void CRequestRecord::Reset() {
  m_kind = RK_None;
  m_progressMark = RK_None;
  // NextSequence adds before it returns, so the first number it gives after a reset is 2.
  m_sequence = 1;
  m_done = false;
  m_requestId = m_status = m_httpStatus = m_responseCode = 0;
  m_address.clear();
  m_key.clear();
  m_param1 = m_param2 = 0;
  m_body.clear();
  m_typeList.clear();
  for (Queue& queue : m_queues) {
    CSingleLock lock(&queue.lock, TRUE);
    queue.objects.clear();
    queue.arrived = 0;
  }
  m_newCounts.fill(0);
  {
    CSingleLock lock(&m_replyLock, TRUE);
    m_reply.reset();
  }
  CSingleLock lock(&m_resultLock, TRUE);
  m_result.reset();
  m_resultLength = 0;
  m_resultReady = false;
}
