// The load request the city resource loader follows, read from a request record of the request
// layer: its queues, its reply (the resource summary) and its end.
#pragma once

#include <string>
#include <vector>

#include "city/city_resource_loader.h"
#include "net/request_record.h"

// The loader's start mode for a request kind: 0 universe, 1 city, 2 village file, 3 template city,
// 6 start-up page test, 7 upload; -1 for the kinds it does not follow (data and statistics posts,
// a record not yet sent).
int LoaderModeOfRequestKind(RequestKind kind);

class CRecordLoadRequest final : public CLoadRequest {
public:
  // The record outlives this request (the controller closes its handle only after the loader
  // has been reset).
  explicit CRecordLoadRequest(CRequestRecord& record) : m_record(&record) {}

  CRequestRecord* Record() const { return m_record; }

  // The reply's summary has arrived and so has everything after it: the summary comes first in
  // the stream, and a queue that is empty only because its resources are still on the way must
  // not count as complete.
  bool SummaryReceived() override { return m_record->HasReply() && m_record->IsDone(); }
  bool Ended() override { return m_record->IsDone(); }
  // An ended request failed when its status is not success, or when its reply is an error reply.
  bool FailedFlag() override;
  std::unique_ptr<ResourceCPS> TakeResource(ResourceType type) override { return m_record->TakeResourceObject(type); }
  std::size_t QueueLength(ResourceType type) override { return m_record->QueuedObjectCount(type); }
  LONG ArrivedCount(ResourceType type) override { return m_record->ArrivedObjectCount(type); }
  // Records carry no separate splash description: the summary's counts stand for it.
  bool HasSplashDescription() override { return false; }
  // The reply's stored types, each with the number of resources of that type it announces.
  bool ResourceSummary(std::vector<LONG>& codes, std::vector<LONG>& counts) override;
  bool HasData() override;
  // The raw result of a simple request (village file, test page, upload).
  bool TakePendingReply(std::string& data) override;

private:
  CRequestRecord* m_record;
};
